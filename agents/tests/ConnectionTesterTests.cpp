#include "agents/ConnectionTester.h"

#include "agents/AnthropicAPIProvider.h"
#include "base/Hashing.h"
#include "platform/testing/LoopbackServer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

using namespace bw;
namespace CT = bw::ConnectionTester;

namespace {

AIConnection connectionFor(AIProvider provider, ConnectionMode mode, std::string model = "m") {
    auto connection = AIConnection::defaultConnection({provider, mode});
    connection.model = std::move(model);
    return connection;
}

// Answers each check by its prompt: a JSON text, an error, or no answer until stopped.
class ScriptedProvider final : public AgentProvider {
public:
    struct Answer {
        std::optional<std::string> json{};
        std::optional<AgentError> error{};
        bool hang = false;
        std::string model = "model-1";
    };

    ScriptedProvider(AIConnection connection, std::map<CT::Kind, Answer> answers)
        : connection_(std::move(connection)), answers_(std::move(answers)) {}

    const AIConnection& connection() const override { return connection_; }
    ProviderAvailability availability(std::stop_token) const override { return ProviderAvailability::ready(""); }
    AgentResponse perform(const AgentRequest& request, std::stop_token stop) const override {
        for (auto kind : allCases<CT::Kind>) {
            if (CT::request(kind).prompt != request.prompt) continue;
            const auto& answer = answers_.at(kind);
            if (answer.hang) {
                std::mutex mutex;
                std::condition_variable_any stopped;
                std::unique_lock lock(mutex);
                stopped.wait(lock, stop, [] { return false; });
                throw AgentError::failed("Stopped.");
            }
            if (answer.error) throw *answer.error;
            return {std::vector<std::uint8_t>(answer.json->begin(), answer.json->end()), answer.model, 1, 1,
                    UsageAccuracy::exact};
        }
        throw std::logic_error("unexpected request");
    }

private:
    AIConnection connection_;
    std::map<CT::Kind, Answer> answers_;
};

// Each reading is 1.5 seconds after the one before.
CT::MonotonicNow steppingClock() {
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    return [now] {
        *now += std::chrono::milliseconds(1500);
        return *now;
    };
}

struct Run {
    std::vector<std::string> events;
    std::vector<ConnectionCheck> results;
};

Run runChecks(const AgentProvider& provider, double limit = 90, std::stop_source* stopOnStart = nullptr) {
    Run run;
    run.results = CT::check(
        provider,
        [&](const std::string& label) {
            run.events.push_back("start " + label);
            if (stopOnStart) stopOnStart->request_stop();
        },
        [&](const ConnectionCheck& check) { run.events.push_back("result " + check.name); }, limit,
        stopOnStart ? stopOnStart->get_token() : std::stop_token{}, steppingClock());
    return run;
}

const std::string notInForm = "It replied, but not in the form Brackenwright needs.";

} // namespace

TEST(ConnectionTester, KindsForAConnection) {
    using K = CT::Kind;
    struct Case {
        AIConnection connection;
        std::vector<K> expected;
    };
    const std::vector<Case> cases = {
        {connectionFor(AIProvider::anthropic, ConnectionMode::plan), {K::reply}},
        {connectionFor(AIProvider::openAI, ConnectionMode::plan), {K::reply}},
        {connectionFor(AIProvider::anthropic, ConnectionMode::apiKey), {K::reply, K::web, K::images}},
        {connectionFor(AIProvider::openAI, ConnectionMode::apiKey), {K::reply, K::web, K::images}},
        {connectionFor(AIProvider::gemini, ConnectionMode::apiKey), {K::reply, K::web, K::images}},
        {connectionFor(AIProvider::kimi, ConnectionMode::apiKey), {K::reply, K::images}},
        {connectionFor(AIProvider::deepSeek, ConnectionMode::apiKey, "deepseek-v4-flash"), {K::reply, K::images}},
        {connectionFor(AIProvider::deepSeek, ConnectionMode::apiKey, "deepseek-chat"), {K::reply}},
    };
    for (const auto& c : cases) EXPECT_EQ(CT::kinds(c.connection), c.expected) << c.connection.id << " " << c.connection.model;
}

TEST(ConnectionTester, Requests) {
    const auto reply = CT::request(CT::Kind::reply);
    EXPECT_EQ(reply.type, AgentJobType::refineIdea);
    EXPECT_EQ(reply.system, "This is a connection test from Brackenwright. Answer briefly.");
    EXPECT_EQ(reply.prompt, "Reply with the single word ok.");
    EXPECT_EQ(reply.schemaName, "connection_test");
    EXPECT_EQ(reply.schema,
              R"({"type":"object","properties":{"word":{"type":"string"}},"required":["word"],"additionalProperties":false})");
    EXPECT_FALSE(reply.webAccess);
    EXPECT_TRUE(reply.images.empty());

    const auto web = CT::request(CT::Kind::web);
    EXPECT_TRUE(web.webAccess);
    EXPECT_NE(web.schema.find(R"("required":["answer"])"), std::string::npos);

    const auto images = CT::request(CT::Kind::images);
    ASSERT_EQ(images.images.size(), 1u);
    EXPECT_EQ(images.images[0].mediaType, "image/png");
    EXPECT_EQ(images.prompt, "What is the main color of this image? Answer with one word.");
    EXPECT_NE(images.schema.find(R"("properties":{"color":)"), std::string::npos);
}

TEST(ConnectionTester, TestImageIsASmallRedPNG) {
    const auto& image = CT::testImage();
    ASSERT_EQ(image.size(), 99u);
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin(), image.begin() + 8),
              (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    EXPECT_EQ(base64Encode(image).size(), 132u);
    EXPECT_EQ(&CT::testImage(), &image);
}

TEST(ConnectionTester, Checks) {
    using K = CT::Kind;
    using A = ScriptedProvider::Answer;
    const auto anthropic = connectionFor(AIProvider::anthropic, ConnectionMode::apiKey);
    struct Case {
        const char* name;
        AIConnection connection;
        std::map<K, A> answers;
        std::vector<ConnectionCheck> expected;
    };
    const std::vector<Case> cases = {
        {"all pass",
         anthropic,
         {{K::reply, {R"({"word":"ok"})"}}, {K::web, {R"({"answer":"Tahoe"})", {}, false, ""}}, {K::images, {R"({"color":"red"})"}}},
         {{"Structured reply", true, "Worked in 1.5s, model-1"},
          {"Web search", true, "Worked in 1.5s"},
          {"Reading screenshots", true, "Worked in 1.5s, model-1"}}},
        {"a plan gets one check even when it passes",
         connectionFor(AIProvider::openAI, ConnectionMode::plan),
         {{K::reply, {R"({"word":"sure"})"}}},
         {{"Structured reply", true, "Worked in 1.5s, model-1"}}},
        {"an error on the reply check ends the run",
         anthropic,
         {{K::reply, {std::nullopt, AgentError::signInRequired("Anthropic rejected the API key: bad")}}},
         {{"Structured reply", false, "Anthropic rejected the API key: bad"}}},
        {"a reply in the wrong form goes on; later failures do not stop",
         anthropic,
         {{K::reply, {R"({"word":" 	 "})"}},
          {K::web, {std::nullopt, AgentError::refused()}},
          {K::images, {R"({"color":1})"}}},
         {{"Structured reply", false, notInForm},
          {"Web search", false, "The AI declined this request."},
          {"Reading screenshots", false, notInForm}}},
        {"answers that are not objects with the property",
         connectionFor(AIProvider::kimi, ConnectionMode::apiKey),
         {{K::reply, {"not json"}}, {K::images, {R"({"colour":"red"})"}}},
         {{"Structured reply", false, notInForm}, {"Reading screenshots", false, notInForm}}},
        {"a line break is not blank",
         connectionFor(AIProvider::kimi, ConnectionMode::apiKey),
         {{K::reply, {R"({"word":"\n"})"}}, {K::images, {R"(["red"])"}}},
         {{"Structured reply", true, "Worked in 1.5s, model-1"}, {"Reading screenshots", false, notInForm}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScriptedProvider provider(c.connection, c.answers);
        const auto run = runChecks(provider);
        EXPECT_EQ(run.results, c.expected);
        std::vector<std::string> events;
        for (const auto& check : c.expected) {
            events.push_back("start " + check.name);
            events.push_back("result " + check.name);
        }
        EXPECT_EQ(run.events, events);
    }
}

TEST(ConnectionTester, TimeLimitStopsTheCheckAndTheRun) {
    const ScriptedProvider provider(connectionFor(AIProvider::anthropic, ConnectionMode::apiKey),
                                    {{CT::Kind::reply, {std::nullopt, std::nullopt, true}}});
    const auto run = runChecks(provider, 1.9);
    EXPECT_EQ(run.results, (std::vector<ConnectionCheck>{
                               {"Structured reply", false,
                                "No reply after 1 seconds, so this check was stopped. The provider may be busy: try "
                                "again, or choose another model."}}));
    EXPECT_EQ(CT::TimedOut(90).sentence(), "No reply after 90 seconds, so this check was stopped. The provider may be "
                                           "busy: try again, or choose another model.");
}

TEST(ConnectionTester, StopRequestEndsTheRunPromptly) {
    const ScriptedProvider provider(connectionFor(AIProvider::anthropic, ConnectionMode::apiKey),
                                    {{CT::Kind::reply, {std::nullopt, std::nullopt, true}}});
    std::stop_source stop;
    const auto run = runChecks(provider, 3600, &stop);
    EXPECT_EQ(run.results, (std::vector<ConnectionCheck>{{"Structured reply", false, "Stopped."}}));
}

TEST(ConnectionTester, TimeLimitEndsARealRequest) {
    LoopbackServer server;
    server.on({"POST", "/v1/messages"}, {.status = 200, .body = "{}", .delay = std::chrono::seconds(30)});
    const AnthropicAPIProvider provider(connectionFor(AIProvider::anthropic, ConnectionMode::apiKey), "k",
                                        std::make_shared<CurlHttpSession>(), server.baseUrl());
    const auto started = std::chrono::steady_clock::now();
    const auto run = runChecks(provider, 0.2);
    ASSERT_EQ(run.results.size(), 1u);
    EXPECT_EQ(run.results[0].detail.rfind("No reply after 0 seconds", 0), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}
