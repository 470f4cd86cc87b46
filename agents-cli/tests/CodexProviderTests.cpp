#include "agents-cli/CodexProvider.h"

#include "agents-cli/tests/FakeTool.h"
#include "agents/AgentRouter.h"

#include <gtest/gtest.h>

#include <memory>

using namespace bw;
namespace fs = std::filesystem;

namespace codex_provider_tests {

const std::string kSchema = R"({"type":"object","required":["answer"]})";
const std::string kEvents = "{\"type\":\"thread.started\",\"thread_id\":\"t1\"}\n"
                            "{\"type\":\"turn.started\"}\n"
                            "{\"type\":\"item.completed\",\"item\":{\"type\":\"reasoning\",\"text\":\"thinking\"}}\n"
                            "{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"{\\\"answer\\\":\\\"yes\\\"}\"}}\n"
                            "{\"type\":\"turn.completed\",\"usage\":{\"input_tokens\":10,\"cached_input_tokens\":4,\"output_tokens\":3}}\n";

AIConnection planConnection(const std::string& executable, const std::string& model = "",
                            AIProvider provider = AIProvider::openAI) {
    auto connection = AIConnection::defaultConnection({provider, ConnectionMode::plan});
    connection.executablePath = executable;
    connection.model = model;
    return connection;
}

AgentRequest request(bool web, std::vector<AgentImage> images = {}) {
    AgentRequest r;
    r.type = AgentJobType::reviewExperience;
    r.system = "System line one\nlast system line";
    r.prompt = "first prompt line\n'quoted' $(touch x)";
    r.schemaName = "experience_review";
    r.schema = kSchema;
    r.webAccess = web;
    r.images = std::move(images);
    return r;
}

template <class F>
AgentError agentErrorOf(F&& body) {
    try {
        body();
    } catch (const AgentError& error) {
        return error;
    }
    ADD_FAILURE() << "expected an AgentError";
    return AgentError::failed("none");
}

std::string bytesText(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }


TEST(CodexProvider, ArgumentsFilesAndInputOfEachVariant) {
    const AgentImage png{{0x89, 'P', 'N', 'G', 0x00, 0x01}, "image/png"};
    const AgentImage other{{0xff, 0xd8, 0x00, 0xff}, "image/webp"};
    struct Case {
        const char* name;
        std::string model;
        AgentRequest request;
        std::vector<std::string> imageFiles; // expected names, in order
    };
    const Case cases[] = {
        {"plain", "", request(false), {}},
        {"web", "", request(true), {}},
        {"images", "", request(false, {png, other}), {"screen-1.png", "screen-2.jpg"}},
        {"model", "gpt-5-codex", request(false), {}},
        {"everything", " m ", request(true, {other}), {"screen-1.jpg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::FakeTool tool("codex");
        tool.write("events.jsonl", kEvents);
        tool.scenario("exec:stdout-file events.jsonl\n");
        CodexProvider provider(planConnection(tool.path(), c.model));
        auto response = provider.perform(c.request);
        EXPECT_EQ(response.jsonText(), R"({"answer":"yes"})");
        EXPECT_EQ(response.model, c.model.empty() ? "Codex default" : c.model);

        auto call = tool.lastCall();
        const std::string folder = call.workingFolder();
        EXPECT_TRUE(fs::path(folder).filename().string().starts_with("Brackenwright-run-")) << folder;
        std::vector<std::string> expected{"exec"};
        for (const auto& name : c.imageFiles) expected.insert(expected.end(), {"--image", folder + "/" + name});
        expected.insert(expected.end(), {"-c", c.request.webAccess ? "web_search=\"live\"" : "web_search=\"disabled\"",
                                         "--json", "--output-schema", folder + "/schema.json", "--sandbox", "read-only",
                                         "--skip-git-repo-check", "--ephemeral", "--cd", folder});
        if (!c.model.empty()) expected.insert(expected.end(), {"--model", c.model});
        expected.push_back("-");
        EXPECT_EQ(call.arguments(), expected);
        EXPECT_EQ(call.input(), "System line one\nlast system line\n\nfirst prompt line\n'quoted' $(touch x)");

        // The schema and screenshots were in the folder while the tool ran, and went with it.
        std::vector<std::string> files{"schema.json"};
        files.insert(files.end(), c.imageFiles.begin(), c.imageFiles.end());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(call.fileNames(), files);
        EXPECT_EQ(call.file("schema.json"), kSchema);
        for (std::size_t i = 0; i < c.imageFiles.size(); ++i) {
            EXPECT_EQ(call.file(c.imageFiles[i]), bytesText(c.request.images[i].data));
        }
        EXPECT_FALSE(fs::exists(folder));
    }
}

TEST(CodexProvider, EventStreams) {
    const std::string signIn = "Codex needs you to sign in. Run codex login in the terminal, then try again.";
    auto message = [](const std::string& text) {
        return "{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"" + text + "\"}}\n";
    };
    const std::string reconnecting =
        "{\"type\":\"error\",\"message\":\"Reconnecting... 2/5 (stream disconnected before completion: rate limit)\"}\n";
    struct Case {
        const char* name;
        std::string stdoutText;
        std::string stderrText;
        int status;
        std::optional<std::string> json;
        std::optional<AgentError> error;
    };
    const Case cases[] = {
        {"second message wins", message("{1}") + "progress text\n" + message("{2}"), "", 0, "{2}", {}},
        {"message without text clears", message("{1}") + R"({"type":"item.completed","item":{"type":"agent_message"}})" "\n",
         "boom", 0, {}, AgentError::failed("Codex failed: boom")},
        {"nothing said", "", "", 1, {}, AgentError::failed("Codex failed: No response")},
        {"empty message", message(""), "", 0, {}, AgentError::failed("Codex failed: No response")},
        {"non-zero exit", message("{1}"), "", 2, {}, AgentError::failed("Codex failed: No response")},
        {"error event first", message("{1}") + R"({"type":"error","message":"You've hit a rate limit"})" "\n", "", 0, {},
         AgentError::limitReached("Codex has reached a usage limit. You've hit a rate limit")},
        {"turn failed", R"({"type":"turn.failed","error":{"message":"not logged in"}})" "\n", "", 1, {},
         AgentError::signInRequired(signIn)},
        {"last error wins", R"({"type":"error","message":"quota"})" "\n" R"({"type":"turn.failed","error":{"message":"bad"}})" "\n",
         "", 1, {}, AgentError::failed("Codex failed: bad")},
        {"reconnecting is progress", reconnecting + reconnecting + message("{ok}"), "", 0, "{ok}", {}},
        {"reconnecting then failure", reconnecting + R"({"type":"error","message":"stream error: unexpected status 500"})" "\n",
         "", 1, {}, AgentError::failed("Codex failed: stream error: unexpected status 500")},
        {"reconnecting does not clear an error",
         R"({"type":"error","message":"usage limit reached"})" "\n" + reconnecting + message("{ok}"), "", 0, {},
         AgentError::limitReached("Codex has reached a usage limit. usage limit reached")},
        // With no answer the last notice says why, ahead of standard error.
        {"only reconnecting", reconnecting, "", 1, {},
         AgentError::limitReached("Codex has reached a usage limit. Reconnecting... 2/5 (stream disconnected before "
                                  "completion: rate limit)")},
        {"reconnecting and no answer",
         "{\"type\":\"error\",\"message\":\"Reconnecting... 1/5 (x)\"}\n"
         "{\"type\":\"error\",\"message\":\"Reconnecting... waiting for network (offline)\"}\n",
         "stderr noise", 1, {}, AgentError::failed("Codex failed: Reconnecting... waiting for network (offline)")},
        {"reconnecting then an empty answer", reconnecting + message(""), "", 0, {},
         AgentError::limitReached("Codex has reached a usage limit. Reconnecting... 2/5 (stream disconnected before "
                                  "completion: rate limit)")},
        {"odd shapes skipped", "[1]\n{\"type\":5}\n{\"type\":\"error\",\"message\":7}\n{\"type\":\"item.completed\"}\n" +
                                   message("{x}"),
         "", 0, "{x}", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.json) {
            auto response = CodexProvider::decodeEvents(c.stdoutText, c.stderrText, c.status, "");
            EXPECT_EQ(response.jsonText(), *c.json);
            EXPECT_EQ(response.model, "Codex default");
            EXPECT_EQ(response.accuracy, UsageAccuracy::reported);
        } else {
            EXPECT_EQ(agentErrorOf([&] { CodexProvider::decodeEvents(c.stdoutText, c.stderrText, c.status, ""); }), *c.error);
        }
    }
}

TEST(CodexProvider, TokensAddUpOverTurns) {
    const std::string stream = R"({"type":"turn.completed","usage":{"input_tokens":10,"output_tokens":3}})" "\n"
                               R"({"type":"turn.completed","usage":{"input_tokens":5,"output_tokens":4}})" "\n"
                               R"({"type":"turn.completed"})" "\n"
                               R"({"type":"turn.completed","usage":{"input_tokens":"9","output_tokens":1.5}})" "\n"
                               R"({"type":"item.completed","item":{"type":"agent_message","text":"{}"}})" "\n";
    auto response = CodexProvider::decodeEvents(stream, "", 0, "gpt-5");
    EXPECT_EQ(response.inputTokens, 15);
    EXPECT_EQ(response.outputTokens, 7);
    EXPECT_EQ(response.model, "gpt-5");
}

TEST(CodexProvider, AvailabilityAndModelList) {
    fake::FakeTool tool("codex");
    tool.write("models.json", R"({"models":[
        {"slug":"c","display_name":"Gamma","visibility":"list"},
        {"slug":"b","visibility":"list","priority":2},
        {"slug":"hidden","visibility":"hide","priority":0},
        {"display_name":"No slug","visibility":"list","priority":1},
        {"slug":"a","display_name":"Alpha","visibility":"list","priority":1},
        {"slug":"d","visibility":"list","priority":"1"},
        {"slug":"e"}]})");
    tool.scenario("login:exit 0\ndebug:stdout-file models.json\n");
    CodexProvider provider(planConnection(tool.path()));
    EXPECT_EQ(provider.availability(), ProviderAvailability::ready("Signed in"));
    EXPECT_EQ(tool.lastCall().arguments(), (std::vector<std::string>{"login", "status"}));
    EXPECT_EQ(provider.models(),
              (std::vector<ModelOption>{{"a", "Alpha"}, {"b", "b"}, {"c", "Gamma"}, {"d", "d"}}));
    EXPECT_EQ(tool.lastCall().arguments(), (std::vector<std::string>{"debug", "models"}));

    tool.scenario("exit 1\ndebug:stdout-file models.json\n");
    EXPECT_EQ(provider.availability(), ProviderAvailability::unavailable("Sign in to Codex first"));
    EXPECT_TRUE(provider.models().empty());

    for (const char* listing : {"not json", "[]", R"({"models":{}})", R"({"models":[1]})", R"({"other":[]})"}) {
        EXPECT_TRUE(CodexProvider::parseModelList(listing).empty()) << listing;
    }

    auto notProgram = tool.folder() / "codex.scenario";
    CodexProvider missing(planConnection(notProgram.string()));
    EXPECT_EQ(missing.availability(), ProviderAvailability::unavailable("Codex isn't installed"));
    EXPECT_TRUE(missing.models().empty());
    EXPECT_EQ(agentErrorOf([&] { missing.perform(request(false)); }), AgentError::notConfigured("Codex isn't installed."));
}

TEST(CodexProvider, ToolWaitingForANetworkIsEndedByTheTimeLimit) {
    fake::FakeTool tool("codex");
    tool.write("events.jsonl", "{\"type\":\"error\",\"message\":\"Reconnecting... 1/5 (stream disconnected)\"}\n");
    tool.scenario("exec:stdout-file events.jsonl\nexec:sleep 30\n");
    CodexProvider provider(planConnection(tool.path()), CLITimeLimits{20, 3});
    EXPECT_EQ(agentErrorOf([&] { provider.perform(request(true)); }),
              AgentError::failed("Codex took too long and was stopped."));
    EXPECT_FALSE(fs::exists(tool.lastCall().workingFolder()));
}

TEST(CLIProviders, RouterFallsBackFromAClaudeLimitToCodex) {
    fake::FakeTool claude("claude");
    claude.write("probe.json", R"({"loggedIn":true})");
    claude.write("result.json", R"({"type":"result","is_error":true,"result":"You've hit your limit · resets 5pm"})");
    claude.scenario("auth:stdout-file probe.json\n-p:stdout-file result.json\n-p:exit 1\n");
    fake::FakeTool codex("codex");
    codex.write("events.jsonl",
                "{\"type\":\"error\",\"message\":\"Reconnecting... 1/5 (stream disconnected before completion)\"}\n" + kEvents);
    codex.scenario("exec:stdout-file events.jsonl\n");

    AgentProviderList providers{
        std::make_shared<ClaudeCodeProvider>(planConnection(claude.path(), "", AIProvider::anthropic)),
        std::make_shared<CodexProvider>(planConnection(codex.path()))};
    std::vector<AgentFailure> reported;
    auto outcome = AgentRouter::routeAgentRequest(request(false), providers,
                                                  [&](const AgentFailure& failure) { reported.push_back(failure); });
    EXPECT_EQ(outcome.connection.provider, AIProvider::openAI);
    EXPECT_EQ(outcome.response.jsonText(), R"({"answer":"yes"})");
    EXPECT_EQ(outcome.response.inputTokens, 10);
    EXPECT_EQ(outcome.response.outputTokens, 3);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].connection->provider, AIProvider::anthropic);
    EXPECT_EQ(reported[0].error,
              AgentError::limitReached("Claude Code has reached a usage limit. You've hit your limit · resets 5pm"));
    EXPECT_EQ(claude.calls().size(), 2u); // probe, job
    EXPECT_EQ(codex.calls().size(), 2u);
}

} // namespace codex_provider_tests
