#include "agents/OpenAIAPIProvider.h"
#include "agents/tests/ProviderTestSupport.h"

#include "base/JsonCoding.h"

#include <gtest/gtest.h>

using namespace bw;
using namespace bw::testsupport;

namespace openai_api_provider_tests {

constexpr const char* key = "sk-openai-test-key";

OpenAIAPIProvider makeProvider(const LoopbackServer& server) {
    return OpenAIAPIProvider(apiConnection(AIProvider::openAI, "gpt-test"), key, std::make_shared<CurlHttpSession>(),
                             server.baseUrl());
}

std::string expectedBody(const Variant& variant) {
    std::string input;
    if (variant.images) {
        input = std::string(R"([{"role":"user","content":[)") +
                R"({"type":"input_image","image_url":"data:image/png;base64,)" + pngBase64 + R"("},)" +
                R"({"type":"input_image","image_url":"data:image/jpeg;base64,)" + jpegBase64 + R"("},)" +
                R"({"type":"input_text","text":")" + promptJSON + R"("}]}])";
    } else {
        input = std::string("\"") + promptJSON + "\"";
    }
    std::string body = R"({"model":"gpt-test","instructions":"Be brief.","input":)" + input +
                       R"(,"max_output_tokens":32000,"reasoning":{"effort":"high"},"store":false,)" +
                       R"("text":{"format":{"type":"json_schema","name":"result","strict":true,"schema":{"type":"object"}}})";
    if (variant.webAccess) body += R"(,"tools":[{"type":"web_search"}])";
    return body + "}";
}

constexpr const char* successReply =
    R"({"model":"gpt-x","status":"completed","output":[{"type":"reasoning","content":[{"type":"output_text","text":"ignored"}]},)"
    R"({"type":"message","content":[{"type":"output_text","text":"{\"a\":"}]},)"
    R"({"type":"message","content":[{"type":"output_text","text":"1}"}]}],"usage":{"input_tokens":12,"output_tokens":34}})";


TEST(OpenAIAPIProvider, SendsTheExactRequestOfEachVariant) {
    for (const auto& variant : variants) {
        SCOPED_TRACE(variant.name);
        LoopbackServer server;
        server.on({"POST", "/v1/responses"}, {.status = 200, .body = successReply});
        auto result = run(makeProvider(server), sampleRequest(variant));
        ASSERT_TRUE(std::holds_alternative<AgentResponse>(result));

        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        const auto& sent = requests[0];
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.path, "/v1/responses");
        EXPECT_EQ(sent.query, "");
        EXPECT_EQ(sent.header("content-type"), "application/json");
        EXPECT_EQ(sent.header("authorization"), std::string("Bearer ") + key);
        EXPECT_EQ(sent.body, expectedBody(variant));
    }
}

TEST(OpenAIAPIProvider, ReadsCannedReplies) {
    const std::vector<CannedReply> cases = {
        {"success: message texts joined, usage read", 200, successReply, response(R"({"a":1})", "gpt-x", 12, 34)},
        {"usage missing or not integers", 200,
         R"({"output":[{"type":"message","content":[{"type":"output_text","text":"{}"}]}],"usage":{"input_tokens":"12"}})",
         response("{}", "", 0, 0)},
        {"refusal after output text", 200,
         R"({"output":[{"type":"message","content":[{"type":"output_text","text":"{}"},{"type":"refusal","refusal":"No."}]}]})",
         agentFailure(AgentError::Kind::refused, "The AI declined this request.")},
        {"incomplete even with text", 200,
         R"({"status":"incomplete","output":[{"type":"message","content":[{"type":"output_text","text":"{}"}]}]})",
         agentFailure(AgentError::Kind::invalidOutput, "The response was incomplete and was cut off.")},
        {"no text", 200, R"({"output":[{"type":"web_search_call"}]})",
         agentFailure(AgentError::Kind::invalidOutput, "OpenAI returned no text.")},
        {"not an object", 200, R"("text")",
         agentFailure(AgentError::Kind::invalidOutput, "OpenAI returned an unreadable response.")},
        {"rate limit", 429, R"({"error":{"message":"Rate limit reached for gpt-test. Please try again in 20s."}})",
         agentFailure(AgentError::Kind::limitReached,
                      "OpenAI rate limit reached: Rate limit reached for gpt-test. Please try again in 20s.")},
        {"key rejected, key blanked out of the message", 401,
         std::string(R"({"error":{"message":"Incorrect API key provided: )") + key + R"(."}})",
         agentFailure(AgentError::Kind::signInRequired,
                      "OpenAI rejected the API key: Incorrect API key provided: [API key].")},
        {"out of credit", 402, "Payment Required",
         agentFailure(AgentError::Kind::failed, "OpenAI says the account is out of credit: HTTP 402")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        server.on({"POST", "/v1/responses"}, {.status = c.status, .body = c.body});
        EXPECT_EQ(run(makeProvider(server), sampleRequest(variants[0])), c.expected);
    }
}

TEST(OpenAIAPIProvider, InvalidSchemaFailsBeforeSending) {
    LoopbackServer server;
    auto request = sampleRequest(variants[0]);
    request.schema = "";
    EXPECT_THROW(makeProvider(server).perform(request), DecodingError);
    EXPECT_TRUE(server.requests().empty());
}

TEST(OpenAIAPIProvider, ChatModelFilter) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"gpt-5", true},
        {"gpt-4.1-mini", true},
        {"o3", true},
        {"o4-mini", true},
        {"gpt-4o-2024-08-06", false},
        {"o3-2025-04-16", false},
        {"gpt-4o-audio-preview", false},
        {"gpt-realtime", false},
        {"gpt-image-1", false},
        {"gpt-4o-search-preview", false},
        {"gpt-3.5-turbo-instruct", false},
        {"gpt-4o-mini-tts", false},
        {"omni-moderation-latest", false},
        {"text-embedding-3-small", false},
        {"davinci-002", false},
        {"chatgpt-4o-latest", false},
    };
    for (const auto& [id, expected] : cases) EXPECT_EQ(OpenAIAPIProvider::isChatModel(id), expected) << id;
}

TEST(OpenAIAPIProvider, ListsChatModelsNewestFirst) {
    LoopbackServer server;
    server.on({"GET", "/v1/models"},
              {.status = 200,
               .body = R"({"data":[{"id":"gpt-a","created":5},{"id":"o1"},{"id":"gpt-b","created":9},)"
                       R"({"id":"gpt-c","created":5},{"id":"tts-1","created":99},{"id":"gpt-d","created":"7"}]})"});
    EXPECT_EQ(makeProvider(server).models(),
              (std::vector<ModelOption>{{"gpt-b", "gpt-b"}, {"gpt-a", "gpt-a"}, {"gpt-c", "gpt-c"}, {"o1", "o1"},
                                        {"gpt-d", "gpt-d"}}));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("authorization"), std::string("Bearer ") + key);
}

} // namespace openai_api_provider_tests
