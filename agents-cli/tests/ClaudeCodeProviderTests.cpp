#include "agents-cli/ClaudeCodeProvider.h"

#include "agents-cli/tests/FakeTool.h"
#include "base/Hashing.h"
#include "base/JsonCoding.h"

#include <gtest/gtest.h>

using namespace bw;
namespace fs = std::filesystem;

namespace {

const std::string kSchema = R"({"type":"object","properties":{"answer":{"type":"string"}}})";
const std::string kResult =
    R"({"type":"result","is_error":false,"structured_output":{"answer":"yes","n":[1,2]},)"
    R"("usage":{"input_tokens":3,"cache_creation_input_tokens":100,"cache_read_input_tokens":20,"output_tokens":50},)"
    R"("modelUsage":{"claude-a":{"outputTokens":10},"claude-b":{"outputTokens":250}}})";

AIConnection planConnection(const std::string& executable, const std::string& model = "") {
    auto connection = AIConnection::defaultConnection({AIProvider::anthropic, ConnectionMode::plan});
    connection.executablePath = executable;
    connection.model = model;
    return connection;
}

AgentRequest request(bool web, std::vector<AgentImage> images = {}) {
    AgentRequest r;
    r.type = AgentJobType::researchGoal;
    r.system = "You are careful.\nAnswer in JSON.";
    r.prompt = "Is it \"good\"?\n$(touch x) don't";
    r.schemaName = "research_findings";
    r.schema = kSchema;
    r.webAccess = web;
    r.images = std::move(images);
    return r;
}

std::vector<std::string> fixedArguments(const std::string& format, const std::string& tools) {
    return {"-p", "--output-format", format, "--json-schema", kSchema, "--tools", tools, "--no-session-persistence",
            "--setting-sources", "", "--strict-mcp-config", "--effort", "high", "--system-prompt",
            "You are careful.\nAnswer in JSON."};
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

} // namespace

TEST(ClaudeCodeProvider, ArgumentsAndInputOfEachVariant) {
    const AgentImage png{{0x89, 'P', 'N', 'G', 0x00, 0xff}, "image/png"};
    const AgentImage jpeg{{0xff, 0xd8, 0xff, 0x00}, "image/jpeg"};
    struct Case {
        const char* name;
        std::string model;
        AgentRequest request;
        std::vector<std::string> arguments;
    };
    auto withTail = [](std::vector<std::string> arguments, std::vector<std::string> tail) {
        arguments.insert(arguments.end(), tail.begin(), tail.end());
        return arguments;
    };
    const Case cases[] = {
        {"plain", "", request(false), fixedArguments("json", "")},
        {"web", "", request(true), withTail(fixedArguments("json", "WebSearch,WebFetch"), {"--allowedTools", "WebSearch,WebFetch"})},
        {"images", "", request(false, {png, jpeg}),
         withTail(fixedArguments("stream-json", ""), {"--input-format", "stream-json", "--verbose"})},
        {"model", "opus", request(false), withTail(fixedArguments("json", ""), {"--model", "opus"})},
        {"everything", " sonnet", request(true, {jpeg}),
         withTail(fixedArguments("stream-json", "WebSearch,WebFetch"),
                  {"--allowedTools", "WebSearch,WebFetch", "--input-format", "stream-json", "--verbose", "--model", " sonnet"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::FakeTool tool("claude");
        const bool streamed = !c.request.images.empty();
        tool.write("result.json", streamed ? "{\"type\":\"system\",\"subtype\":\"init\"}\n" + kResult + "\n" : kResult);
        tool.scenario("-p:stdout-file result.json\n");
        ClaudeCodeProvider provider(planConnection(tool.path(), c.model));
        auto response = provider.perform(c.request);
        EXPECT_EQ(response.jsonText(), R"({"answer":"yes","n":[1,2]})");

        auto call = tool.lastCall();
        EXPECT_EQ(call.arguments(), c.arguments);
        fs::path runFolder = call.workingFolder();
        EXPECT_TRUE(runFolder.filename().string().starts_with("Brackenwright-run-")) << runFolder;
        EXPECT_FALSE(fs::exists(runFolder));
        if (!streamed) {
            EXPECT_EQ(call.input(), c.request.prompt);
            continue;
        }
        // One input line: the images in order, then the prompt.
        auto input = call.input();
        ASSERT_FALSE(input.empty());
        EXPECT_EQ(input.back(), '\n');
        EXPECT_EQ(input.find('\n'), input.size() - 1);
        auto message = json::parse(input);
        EXPECT_EQ(message["type"], "user");
        EXPECT_EQ(message["message"]["role"], "user");
        const auto& content = message["message"]["content"];
        ASSERT_EQ(content.size(), c.request.images.size() + 1);
        for (std::size_t i = 0; i < c.request.images.size(); ++i) {
            EXPECT_EQ(content[i]["type"], "image");
            EXPECT_EQ(content[i]["source"]["type"], "base64");
            EXPECT_EQ(content[i]["source"]["media_type"], c.request.images[i].mediaType);
            EXPECT_EQ(content[i]["source"]["data"], base64Encode(c.request.images[i].data));
        }
        EXPECT_EQ(content.back()["type"], "text");
        EXPECT_EQ(content.back()["text"], c.request.prompt);
    }
}

TEST(ClaudeCodeProvider, ResponseCarriesUsageAndTheBusiestModel) {
    auto response = ClaudeCodeProvider::decodeResult(kResult, "");
    EXPECT_EQ(response.inputTokens, 123);
    EXPECT_EQ(response.outputTokens, 50);
    EXPECT_EQ(response.model, "claude-b");
    EXPECT_EQ(response.accuracy, UsageAccuracy::reported);

    struct Case {
        std::string document;
        std::int64_t input;
        std::int64_t output;
        std::string model;
    };
    const Case cases[] = {
        {R"({"structured_output":[],"usage":{"input_tokens":7}})", 7, 0, ""},
        {R"({"structured_output":{},"usage":"none","modelUsage":{"b":{"outputTokens":5},"a":{"outputTokens":5}}})", 0, 0, "b"},
        {R"({"structured_output":{},"usage":{"input_tokens":1.5,"output_tokens":"9"},"modelUsage":{"z":{},"y":{"outputTokens":1}}})",
         0, 0, "y"},
        {R"({"structured_output":{},"modelUsage":[1]})", 0, 0, ""},
    };
    for (const auto& c : cases) {
        auto r = ClaudeCodeProvider::decodeResult(c.document, "");
        EXPECT_EQ(r.inputTokens, c.input) << c.document;
        EXPECT_EQ(r.outputTokens, c.output) << c.document;
        EXPECT_EQ(r.model, c.model) << c.document;
    }
}

TEST(ClaudeCodeProvider, FailuresOfTheResult) {
    const std::string longText(1000, 'z');
    // Output nested 100,000 deep is not read as JSON (writing it out again would recurse once per level).
    const std::string deep =
        R"({"structured_output":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
    const std::string signIn = "Claude Code needs you to sign in. Run claude auth login in the terminal, then try again.";
    struct Case {
        std::string document;
        std::string stderrText;
        AgentError expected;
    };
    const Case cases[] = {
        {R"({"is_error":true,"result":"You've hit your limit · resets 5pm"})", "",
         AgentError::limitReached("Claude Code has reached a usage limit. You've hit your limit · resets 5pm")},
        {R"({"is_error":true,"result":"Quota exceeded. Please run /login"})", "", AgentError::signInRequired(signIn)},
        {R"({"is_error":true})", "", AgentError::failed("Claude Code failed: Unknown error")},
        {R"({"is_error":true,"result":42})", "", AgentError::failed("Claude Code failed: Unknown error")},
        {R"({"is_error":false,"structured_output":"text"})", "",
         AgentError::invalidOutput("Claude Code returned no structured output.")},
        {R"({"result":"fine"})", "", AgentError::invalidOutput("Claude Code returned no structured output.")},
        {"", "Error: Invalid API key · Please run /login", AgentError::signInRequired(signIn)},
        {"[1,2]", "", AgentError::failed("Claude Code failed: [1,2]")},
        {"", "", AgentError::failed("Claude Code failed: ")},
        {longText, "", AgentError::failed("Claude Code failed: " + std::string(400, 'z'))},
        {deep, "", AgentError::failed("Claude Code failed: " + deep.substr(0, 400))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(agentErrorOf([&] { ClaudeCodeProvider::decodeResult(c.document, c.stderrText); }), c.expected)
            << c.document;
    }
}

TEST(ClaudeCodeProvider, ResultLineIsTheLastResultEvent) {
    const std::string stream = "{\"type\":\"result\",\"n\":1}\r\nprogress text\n\n{\"type\":\"assistant\"}\u2028"
                               "{\"type\":\"result\",\"n\":2}\n{\"type\":\"user\"}\n";
    EXPECT_EQ(ClaudeCodeProvider::resultDocument(stream, true), "{\"type\":\"result\",\"n\":2}");
    EXPECT_EQ(ClaudeCodeProvider::resultDocument("no events\n", true), "no events\n");
    EXPECT_EQ(ClaudeCodeProvider::resultDocument(stream, false), stream);
}

TEST(CLIErrors, Classification) {
    struct Case {
        std::string text;
        AgentError expected;
    };
    const std::string thousand = std::string(600, 'a') + std::string(400, 'b');
    const std::string accents = std::string(199, 'x') + "e\u0301" + "tail";
    const Case cases[] = {
        {"Please AUTHENTICATE", AgentError::signInRequired("T needs you to sign in. Run t login in the terminal, then try again.")},
        {"OAuth token expired; rate limit", AgentError::signInRequired("T needs you to sign in. Run t login in the terminal, then try again.")},
        {"Rate Limit exceeded", AgentError::limitReached("T has reached a usage limit. Rate Limit exceeded")},
        {"monthly QUOTA used", AgentError::limitReached("T has reached a usage limit. monthly QUOTA used")},
        {accents + " usage limit", AgentError::limitReached("T has reached a usage limit. " + accents.substr(0, 199) + "e\u0301")},
        {thousand, AgentError::failed("T failed: " + thousand.substr(0, 400))},
        {"network down", AgentError::failed("T failed: network down")},
    };
    for (const auto& c : cases) EXPECT_EQ(classifyCLIError(c.text, "T", "t login"), c.expected) << c.text;
}

TEST(ClaudeCodeProvider, AvailabilityFromTheSignInProbe) {
    struct Case {
        std::string probeOutput;
        ProviderAvailability expected;
    };
    const Case cases[] = {
        {R"({"loggedIn":true,"authMethod":"claude.ai"})", ProviderAvailability::ready("Signed in")},
        {R"({"loggedIn":false})", ProviderAvailability::unavailable("Run claude auth login in the terminal")},
        {"{}", ProviderAvailability::unavailable("Run claude auth login in the terminal")},
        {R"({"loggedIn":"true"})", ProviderAvailability::unavailable("Run claude auth login in the terminal")},
        {"", ProviderAvailability::unavailable("Claude Code didn't respond")},
        {"Logged in as someone", ProviderAvailability::unavailable("Claude Code didn't respond")},
        {"[true]", ProviderAvailability::unavailable("Claude Code didn't respond")},
    };
    for (const auto& c : cases) {
        fake::FakeTool tool("claude");
        tool.write("probe.json", c.probeOutput);
        tool.scenario("auth:stdout-file probe.json\nauth:exit 1\n"); // the exit status is not consulted
        EXPECT_EQ(ClaudeCodeProvider(planConnection(tool.path())).availability(), c.expected) << c.probeOutput;
        auto call = tool.lastCall();
        EXPECT_EQ(call.arguments(), (std::vector<std::string>{"auth", "status"}));
        EXPECT_EQ(call.input(), "");
        EXPECT_EQ(call.workingFolder(), fs::current_path().string());
    }
}

TEST(ClaudeCodeProvider, ConfiguredPathThatIsNoProgramCountsAsNotInstalled) {
    fake::FakeTool tool("claude");
    auto notProgram = tool.folder() / "notes.txt";
    tool.write("notes.txt", "not a program");
    ClaudeCodeProvider provider(planConnection(notProgram.string()));
    EXPECT_EQ(provider.availability(), ProviderAvailability::unavailable("Claude Code isn't installed"));
    EXPECT_EQ(agentErrorOf([&] { provider.perform(request(false)); }),
              AgentError::notConfigured("Claude Code isn't installed."));
    EXPECT_TRUE(tool.calls().empty());
}

TEST(ClaudeCodeProvider, ModelsAreFixedAndRunNothing) {
    fake::FakeTool tool("claude");
    ClaudeCodeProvider provider(planConnection(tool.path()));
    EXPECT_EQ(provider.models(), (std::vector<ModelOption>{{"fable", "Claude Fable (latest)"},
                                                           {"opus", "Claude Opus (latest)"},
                                                           {"sonnet", "Claude Sonnet (latest)"},
                                                           {"haiku", "Claude Haiku (latest)"}}));
    EXPECT_TRUE(tool.calls().empty());
}

TEST(ClaudeCodeProvider, JobPastItsLimitIsStoppedAndItsFolderRemoved) {
    fake::FakeTool tool("claude");
    tool.write("result.json", kResult);
    tool.scenario("stdout-file result.json\nsleep 30\n");
    // Long enough for the tool to start and record its call on a busy machine.
    ClaudeCodeProvider provider(planConnection(tool.path()), CLITimeLimits{20, 3});
    EXPECT_EQ(agentErrorOf([&] { provider.perform(request(false)); }),
              AgentError::failed("Claude Code took too long and was stopped."));
    EXPECT_FALSE(fs::exists(tool.lastCall().workingFolder()));
}

TEST(ClaudeCodeProvider, ToolErrorsReachTheOwnerClassified) {
    fake::FakeTool tool("claude");
    tool.write("err.txt", "Error: not logged in\n");
    tool.scenario("stderr-file err.txt\nexit 1\n");
    EXPECT_EQ(agentErrorOf([&] { ClaudeCodeProvider(planConnection(tool.path())).perform(request(false)); }).kind(),
              AgentError::Kind::signInRequired);
}
