#include "agents/AgentRouter.h"
#include "core/TokenCount.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace bw;

namespace {

// A provider whose availability and answer are scripted.
class FakeProvider : public AgentProvider {
public:
    enum class Result { answer, agentError, otherError };

    FakeProvider(ConnectionKey key, ProviderAvailability availability, Result result,
                 std::optional<AgentError> error = std::nullopt, std::vector<std::string>* log = nullptr)
        : connection_(AIConnection::defaultConnection(key)), availability_(std::move(availability)), result_(result),
          error_(std::move(error)), log_(log) {}

    const AIConnection& connection() const override { return connection_; }
    ProviderAvailability availability(std::stop_token) const override {
        if (log_) log_->push_back(connection_.id + " availability");
        return availability_;
    }
    AgentResponse perform(const AgentRequest&, std::stop_token) const override {
        if (log_) log_->push_back(connection_.id + " perform");
        switch (result_) {
        case Result::answer: return AgentResponse{{'{', '}'}, connection_.id, 1, 2, UsageAccuracy::exact};
        case Result::agentError: throw *error_;
        case Result::otherError: throw std::runtime_error("The network connection was lost.");
        }
        return {};
    }

private:
    AIConnection connection_;
    ProviderAvailability availability_;
    Result result_;
    std::optional<AgentError> error_;
    std::vector<std::string>* log_;
};

const ConnectionKey claudePlan{AIProvider::anthropic, ConnectionMode::plan};
const ConnectionKey codexPlan{AIProvider::openAI, ConnectionMode::plan};
const ConnectionKey geminiAPI{AIProvider::gemini, ConnectionMode::apiKey};

struct Step {
    ConnectionKey key;
    ProviderAvailability availability;
    FakeProvider::Result result;
    std::optional<AgentError> error;
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
    std::optional<std::string> answeredBy;          // connection id of the outcome
    std::vector<std::string> reported;              // messages seen by onFailure, in order
    std::optional<std::string> failureMessage;      // message the walk fails with
    std::optional<std::string> failureConnection;   // its connection id
    std::vector<std::string> calls;                 // provider calls in order
};

const auto ready = ProviderAvailability::ready("Signed in");
const auto missing = ProviderAvailability::unavailable("Install the tool first.");
const auto A = FakeProvider::Result::answer;
const auto E = FakeProvider::Result::agentError;

} // namespace

TEST(AgentRouter, Scenarios) {
    const Scenario scenarios[] = {
        {"empty list", {}, std::nullopt, {}, "Turn on an AI connection in AI Usage first.", std::nullopt, {}},
        {"single unavailable",
         {{claudePlan, missing, A, {}}},
         std::nullopt,
         {"Claude plan: Install the tool first."},
         "Claude plan: Install the tool first.",
         "anthropic.plan",
         {"anthropic.plan availability"}},
        {"limit then answer",
         {{claudePlan, ready, E, AgentError::limitReached("Usage limit reached.")}, {codexPlan, ready, A, {}}},
         "openAI.plan",
         {"Usage limit reached."},
         std::nullopt,
         std::nullopt,
         {"anthropic.plan availability", "anthropic.plan perform", "openAI.plan availability", "openAI.plan perform"}},
        {"invalid output stops at once",
         {{claudePlan, ready, E, AgentError::invalidOutput("The reply was cut off.")}, {codexPlan, ready, A, {}}},
         std::nullopt,
         {"The reply was cut off."},
         "The reply was cut off.",
         "anthropic.plan",
         {"anthropic.plan availability", "anthropic.plan perform"}},
        {"refusal stops at once",
         {{claudePlan, ready, E, AgentError::refused()}, {codexPlan, ready, A, {}}},
         std::nullopt,
         {"The AI declined this request."},
         "The AI declined this request.",
         "anthropic.plan",
         {"anthropic.plan availability", "anthropic.plan perform"}},
        {"both unavailable reports the first once",
         {{claudePlan, missing, A, {}}, {codexPlan, ProviderAvailability::unavailable("Sign in."), A, {}}},
         std::nullopt,
         {"Claude plan: Install the tool first."},
         "Claude plan: Install the tool first.",
         "anthropic.plan",
         {"anthropic.plan availability", "openAI.plan availability"}},
        {"unavailable, failed, unavailable",
         {{claudePlan, missing, A, {}},
          {codexPlan, ready, E, AgentError::failed("The tool crashed.")},
          {geminiAPI, missing, A, {}}},
         std::nullopt,
         {"The tool crashed."},
         "The tool crashed.",
         "openAI.plan",
         {"anthropic.plan availability", "openAI.plan availability", "openAI.plan perform", "gemini.apiKey availability"}},
        {"sign-in then limit on the last",
         {{claudePlan, ready, E, AgentError::signInRequired("Sign in to Claude.")},
          {codexPlan, ready, E, AgentError::limitReached("Rate limit.")}},
         std::nullopt,
         {"Sign in to Claude.", "Rate limit."},
         "Rate limit.",
         "openAI.plan",
         {"anthropic.plan availability", "anthropic.plan perform", "openAI.plan availability", "openAI.plan perform"}},
        {"other error becomes failed",
         {{claudePlan, ready, FakeProvider::Result::otherError, {}}},
         std::nullopt,
         {"The network connection was lost."},
         "The network connection was lost.",
         "anthropic.plan",
         {"anthropic.plan availability", "anthropic.plan perform"}},
        {"ready provider tried after a held unavailability",
         {{claudePlan, missing, A, {}}, {codexPlan, ready, A, {}}},
         "openAI.plan",
         {},
         std::nullopt,
         std::nullopt,
         {"anthropic.plan availability", "openAI.plan availability", "openAI.plan perform"}},
    };

    for (const auto& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        std::vector<std::string> calls;
        AgentProviderList providers;
        for (const auto& step : scenario.steps) {
            providers.push_back(std::make_shared<FakeProvider>(step.key, step.availability, step.result, step.error, &calls));
        }
        std::vector<std::string> reported;
        auto onFailure = [&](const AgentFailure& failure) { reported.push_back(failure.message()); };
        try {
            auto outcome = AgentRouter::routeAgentRequest(AgentRequest{}, providers, onFailure);
            ASSERT_TRUE(scenario.answeredBy);
            EXPECT_EQ(outcome.connection.id, *scenario.answeredBy);
            EXPECT_EQ(outcome.response.model, *scenario.answeredBy);
        } catch (const AgentFailure& failure) {
            ASSERT_TRUE(scenario.failureMessage) << failure.message();
            EXPECT_EQ(failure.message(), *scenario.failureMessage);
            EXPECT_EQ(failure.connection ? std::optional<std::string>(failure.connection->id) : std::nullopt,
                      scenario.failureConnection);
        }
        EXPECT_EQ(reported, scenario.reported);
        EXPECT_EQ(calls, scenario.calls);
    }
}

TEST(AgentJSON, ExtractObject) {
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"Here you go: {\"a\": {\"b\": 1}} Hope that helps.", R"({"a": {"b": 1}})"},
        {"```json\n{\"a\":1}\n```", R"({"a":1})"},
        {"no braces", std::nullopt},
        {"only { open", std::nullopt},
        {"} before {", std::nullopt},
        {"{\"a\":1} and {\"b\":2}", R"({"a":1} and {"b":2})"},
    };
    for (const auto& c : cases) {
        auto bytes = AgentJSON::extractObject(c.text);
        auto text = bytes ? std::optional<std::string>(std::string(bytes->begin(), bytes->end())) : std::nullopt;
        EXPECT_EQ(text, c.expected) << c.text;
    }
}

TEST(AgentVocabulary, SmallRules) {
    EXPECT_EQ((AgentImage{{}, "image/png"}).fileExtension(), "png");
    EXPECT_EQ((AgentImage{{}, "IMAGE/PNG"}).fileExtension(), "jpg");
    EXPECT_EQ((AgentImage{{}, "image/jpeg"}).fileExtension(), "jpg");
    EXPECT_EQ(AgentError::refused().message(), "The AI declined this request.");
    EXPECT_EQ(AgentError::failed("x").message(), "x");
    EXPECT_FALSE(AgentError::invalidOutput("x").allowsFallback());
    EXPECT_TRUE(AgentError::limitReached("x").allowsFallback());
    EXPECT_NE(ProviderAvailability::ready("x"), ProviderAvailability::unavailable("x"));
}

namespace {

// A provider that claims whatever token counts it is given, as a command-line tool's output can.
class CountingProvider : public AgentProvider {
public:
    CountingProvider(std::int64_t input, std::int64_t output) : input_(input), output_(output) {}
    const AIConnection& connection() const override { return connection_; }
    ProviderAvailability availability(std::stop_token) const override { return ready; }
    AgentResponse perform(const AgentRequest&, std::stop_token) const override {
        return AgentResponse{{'{', '}'}, "m", input_, output_, UsageAccuracy::reported};
    }

private:
    AIConnection connection_ = AIConnection::defaultConnection(codexPlan);
    std::int64_t input_, output_;
};

} // namespace

TEST(AgentRouter, AnswersCarryTokenCountsHeldToTheRangeOfAJob) {
    const struct {
        std::int64_t input, output, expectedInput, expectedOutput;
    } cases[] = {
        {12, 34, 12, 34},
        {-5, INT64_MIN, 0, 0},
        {(std::int64_t{1} << 62) + 1, INT64_MAX, tokensPerJobLimit, tokensPerJobLimit},
        {tokensPerJobLimit, tokensPerJobLimit + 1, tokensPerJobLimit, tokensPerJobLimit},
    };
    for (const auto& c : cases) {
        AgentProviderList providers;
        providers.push_back(std::make_shared<CountingProvider>(c.input, c.output));
        const auto outcome = AgentRouter::routeAgentRequest(AgentRequest{}, providers, {}, {});
        EXPECT_EQ(outcome.response.inputTokens, c.expectedInput) << c.input;
        EXPECT_EQ(outcome.response.outputTokens, c.expectedOutput) << c.output;
    }
}
