#include "agents/GeminiAPIProvider.h"
#include "core/TokenCount.h"
#include "agents/tests/ProviderTestSupport.h"

#include "base/JsonCoding.h"

#include <gtest/gtest.h>

using namespace bw;
using namespace bw::testsupport;

namespace gemini_api_provider_tests {

constexpr const char* key = "gemini-test-key-42";

GeminiAPIProvider makeProvider(const LoopbackServer& server, std::string model = "gemini-test") {
    return GeminiAPIProvider(apiConnection(AIProvider::gemini, std::move(model)), key,
                             std::make_shared<CurlHttpSession>(), server.baseUrl());
}

std::string expectedBody(const Variant& variant) {
    std::string parts = "[";
    if (variant.images) {
        parts += std::string(R"({"inlineData":{"mimeType":"image/png","data":")") + pngBase64 + R"("}},)" +
                 R"({"inlineData":{"mimeType":"image/jpeg","data":")" + jpegBase64 + R"("}},)";
    }
    parts += std::string(R"({"text":")") + promptJSON + R"("}])";
    std::string body = R"({"contents":[{"role":"user","parts":)" + parts + R"(}],"systemInstruction":{"parts":[{"text":")";
    if (variant.webAccess) {
        body += std::string(systemWithSchemaJSON) + R"("}]},"tools":[{"googleSearch":{}},{"urlContext":{}}]})";
    } else {
        body += R"(Be brief."}]},"generationConfig":{"responseMimeType":"application/json","responseJsonSchema":{"type":"object"}}})";
    }
    return body;
}

constexpr const char* successReply =
    R"({"modelVersion":"gemini-test-001","candidates":[{"finishReason":"STOP","content":{"parts":[)"
    R"({"text":"thinking {about} it","thought":true},{"text":"{\"a\":"},{"text":"1}"}]}}],)"
    R"("usageMetadata":{"promptTokenCount":100,"toolUsePromptTokenCount":20,"candidatesTokenCount":30,"thoughtsTokenCount":40}})";


TEST(GeminiAPIProvider, SendsTheExactRequestOfEachVariant) {
    for (const auto& variant : variants) {
        SCOPED_TRACE(variant.name);
        LoopbackServer server;
        server.on({"POST", "/v1beta/models/gemini-test:generateContent"}, {.status = 200, .body = successReply});
        auto result = run(makeProvider(server), sampleRequest(variant));
        ASSERT_TRUE(std::holds_alternative<AgentResponse>(result));

        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        const auto& sent = requests[0];
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.path, "/v1beta/models/gemini-test:generateContent");
        EXPECT_EQ(sent.query, "");
        EXPECT_EQ(sent.header("content-type"), "application/json");
        EXPECT_EQ(sent.header("x-goog-api-key"), key);
        EXPECT_EQ(sent.body, expectedBody(variant));
    }
}

TEST(GeminiAPIProvider, ModelNameIsOnePathSegment) {
    LoopbackServer server;
    auto result = run(makeProvider(server, "../models/x?y"), sampleRequest(variants[0]));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/v1beta/models/..%2Fmodels%2Fx%3Fy:generateContent");
    EXPECT_EQ(server.requests()[0].query, "");
    EXPECT_EQ(result, Result(agentFailure(AgentError::Kind::failed, "Gemini request failed: HTTP 404")));
}

TEST(GeminiAPIProvider, SchemaIsReadOnlyWithoutWebAccess) {
    LoopbackServer server;
    server.on({"POST", "/v1beta/models/gemini-test:generateContent"}, {.status = 200, .body = successReply});
    auto request = sampleRequest(variants[0]);
    request.schema = "not json";
    EXPECT_THROW(makeProvider(server).perform(request), DecodingError);
    EXPECT_TRUE(server.requests().empty());
    request.webAccess = true;
    EXPECT_TRUE(std::holds_alternative<AgentResponse>(run(makeProvider(server), request)));
}

TEST(GeminiAPIProvider, ReadsCannedReplies) {
    const std::vector<CannedReply> cases = {
        {"success: thoughts dropped, usage summed", 200, successReply,
         response(R"({"a":1})", "gemini-test-001", 120, 70)},
        {"no model version, counts not integers", 200,
         R"({"candidates":[{"content":{"parts":[{"text":"{}"}]}}],"usageMetadata":{"promptTokenCount":"1","candidatesTokenCount":2.0}})",
         response("{}", "gemini-test", 0, 0)},
        {"prompt blocked even with candidates", 200,
         R"({"promptFeedback":{"blockReason":null},"candidates":[{"content":{"parts":[{"text":"{}"}]}}]})",
         agentFailure(AgentError::Kind::refused, "The AI declined this request.")},
        {"recitation", 200, R"({"candidates":[{"finishReason":"RECITATION","content":{"parts":[{"text":"{}"}]}}]})",
         agentFailure(AgentError::Kind::refused, "The AI declined this request.")},
        {"cut off", 200, R"({"candidates":[{"finishReason":"MAX_TOKENS","content":{"parts":[{"text":"{}"}]}}]})",
         agentFailure(AgentError::Kind::invalidOutput, "The response was too long and was cut off.")},
        {"only a thought", 200, R"({"candidates":[{"content":{"parts":[{"text":"{}","thought":true}]}}]})",
         agentFailure(AgentError::Kind::invalidOutput, "Gemini returned no usable result.")},
        {"not an object", 200, "3", agentFailure(AgentError::Kind::invalidOutput, "Gemini returned an unreadable response.")},
        {"quota", 429, R"({"error":{"code":429,"message":"Quota exceeded; retry in 30s","status":"RESOURCE_EXHAUSTED"}})",
         agentFailure(AgentError::Kind::limitReached, "Gemini rate limit reached: Quota exceeded; retry in 30s")},
        {"bad key", 400, R"({"error":{"message":"API key not valid. Please pass a valid API key."}})",
         agentFailure(AgentError::Kind::signInRequired,
                      "Gemini rejected the API key: API key not valid. Please pass a valid API key.")},
        {"error that is a plain string", 500, R"({"error":"boom"})",
         agentFailure(AgentError::Kind::failed, "Gemini request failed: HTTP 500")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        server.on({"POST", "/v1beta/models/gemini-test:generateContent"}, {.status = c.status, .body = c.body});
        EXPECT_EQ(run(makeProvider(server), sampleRequest(variants[0])), c.expected);
    }
}

// Token counts come from the service; each count and each sum is held to the range of one job.
TEST(GeminiAPIProvider, TokenCountsAreHeldToTheRangeOfAJob) {
    const std::string max = "9223372036854775807";
    const std::string body = R"({"candidates":[{"content":{"parts":[{"text":"{}"}]}}],"usageMetadata":{)"
                             R"("promptTokenCount":)" + max + R"(,"toolUsePromptTokenCount":)" + max +
                             R"(,"candidatesTokenCount":)" + max + R"(,"thoughtsTokenCount":)" + max + "}}";
    const auto result = GeminiAPIProvider::parseReply(bytes(body), "gemini-test");
    EXPECT_EQ(result.inputTokens, tokensPerJobLimit);
    EXPECT_EQ(result.outputTokens, tokensPerJobLimit);
}

TEST(GeminiAPIProvider, ListsTextModels) {
    LoopbackServer server;
    server.on({"GET", "/v1beta/models", "pageSize=200"},
              {.status = 200,
               .body = R"({"models":[)"
                       R"({"name":"models/gemini-pro","displayName":"Gemini Pro","supportedGenerationMethods":["generateContent"]},)"
                       R"({"name":"models/gemini-flash","supportedGenerationMethods":["countTokens","generateContent"]},)"
                       R"({"name":"models/gemini-flash-tts","supportedGenerationMethods":["generateContent"]},)"
                       R"({"name":"models/gemini-live-1","supportedGenerationMethods":["generateContent"]},)"
                       R"({"name":"models/gemini-computer-use","supportedGenerationMethods":["generateContent"]},)"
                       R"({"name":"models/gemini-embed","supportedGenerationMethods":["embedContent"]},)"
                       R"({"name":"models/gemma-3","supportedGenerationMethods":["generateContent"]},)"
                       R"({"name":"models/gemini-nomethods"}]})"});
    EXPECT_EQ(makeProvider(server).models(),
              (std::vector<ModelOption>{{"gemini-pro", "Gemini Pro"}, {"gemini-flash", "gemini-flash"}}));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("x-goog-api-key"), key);
}

} // namespace gemini_api_provider_tests
