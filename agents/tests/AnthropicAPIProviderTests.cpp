#include "agents/AnthropicAPIProvider.h"
#include "core/TokenCount.h"
#include "agents/tests/ProviderTestSupport.h"

#include "base/JsonCoding.h"

#include <gtest/gtest.h>

using namespace bw;
using namespace bw::testsupport;

namespace anthropic_api_provider_tests {

namespace {

constexpr const char* key = "sk-ant-test-key-123";

AnthropicAPIProvider makeProvider(const LoopbackServer& server) {
    return AnthropicAPIProvider(apiConnection(AIProvider::anthropic, "claude-test"), key,
                                std::make_shared<CurlHttpSession>(), server.baseUrl() + "/");
}

std::string userMessage(bool images) {
    if (!images) return std::string(R"({"role":"user","content":")") + promptJSON + R"("})";
    return std::string(R"({"role":"user","content":[)") +
           R"({"type":"image","source":{"type":"base64","media_type":"image/png","data":")" + pngBase64 + R"("}},)" +
           R"({"type":"image","source":{"type":"base64","media_type":"image/jpeg","data":")" + jpegBase64 + R"("}},)" +
           R"({"type":"text","text":")" + promptJSON + R"("}]})";
}

std::string expectedBody(const Variant& variant, const std::string& messages) {
    std::string body = R"({"model":"claude-test","max_tokens":16000,"messages":)" + messages + R"(,"fallbacks":"default",)";
    if (variant.webAccess) {
        body += std::string(R"("system":")") + systemWithSchemaJSON + R"(","output_config":{"effort":"high"},)" +
                R"("tools":[{"type":"web_search_20260209","name":"web_search","max_uses":8},)" +
                R"({"type":"web_fetch_20260209","name":"web_fetch","max_uses":8}]})";
    } else {
        body += R"("system":"Be brief.","output_config":{"effort":"high","format":{"type":"json_schema","schema":{"type":"object"}}}})";
    }
    return body;
}

constexpr const char* finalReply =
    R"({"model":"claude-x","stop_reason":"end_turn","content":[{"type":"text","text":"{\"a\":1}"}],)"
    R"("usage":{"input_tokens":10,"cache_read_input_tokens":5,"output_tokens":7}})";
constexpr const char* pausedReply =
    R"({"stop_reason":"pause_turn","content":[{"type":"server_tool_use","id":"t1","name":"web_search"}],)"
    R"("usage":{"input_tokens":100,"cache_creation_input_tokens":1,"output_tokens":20}})";

} // namespace

TEST(AnthropicAPIProvider, SendsTheExactRequestOfEachVariant) {
    for (const auto& variant : variants) {
        SCOPED_TRACE(variant.name);
        LoopbackServer server;
        server.on({"POST", "/v1/messages"}, {.status = 200, .body = finalReply});
        auto result = run(makeProvider(server), sampleRequest(variant));
        ASSERT_TRUE(std::holds_alternative<AgentResponse>(result));

        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        const auto& sent = requests[0];
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.path, "/v1/messages");
        EXPECT_EQ(sent.query, "");
        EXPECT_EQ(sent.header("content-type"), "application/json");
        EXPECT_EQ(sent.header("x-api-key"), key);
        EXPECT_EQ(sent.header("anthropic-version"), "2026-10-21");
        EXPECT_EQ(sent.header("anthropic-beta"), "server-side-fallback-2026-07-01");
        EXPECT_EQ(sent.header("authorization"), std::nullopt);
        EXPECT_EQ(sent.body, expectedBody(variant, "[" + userMessage(variant.images) + "]"));
    }
}

TEST(AnthropicAPIProvider, ReadsCannedReplies) {
    const std::vector<CannedReply> cases = {
        {"success with usage", 200, finalReply, response(R"({"a":1})", "claude-x", 15, 7)},
        {"usage figures that are not integers count as 0", 200,
         R"({"content":[{"type":"text","text":"{}"}],"usage":{"input_tokens":1.5,"cache_read_input_tokens":"3","cache_creation_input_tokens":2,"output_tokens":null}})",
         response("{}", "", 2, 0)},
        {"text blocks joined, other blocks ignored", 200,
         R"({"content":[{"type":"text","text":"{\"a\":"},{"type":"web_search_tool_result","text":"x"},{"type":"text","text":"2}"}]})",
         response(R"({"a":2})", "", 0, 0)},
        {"refusal", 200, R"({"stop_reason":"refusal","content":[{"type":"text","text":"{}"}]})",
         agentFailure(AgentError::Kind::refused, "The AI declined this request.")},
        {"cut off", 200, R"({"stop_reason":"max_tokens","content":[{"type":"text","text":"{\"a\""}]})",
         agentFailure(AgentError::Kind::invalidOutput, "The response was too long and was cut off.")},
        {"no text", 200, R"({"stop_reason":"end_turn","content":[{"type":"text","text":""}]})",
         agentFailure(AgentError::Kind::invalidOutput, "Anthropic returned no text.")},
        {"not an object", 200, "[1]",
         agentFailure(AgentError::Kind::invalidOutput, "Anthropic returned an unreadable response.")},
        {"rate limit", 429, R"({"type":"error","error":{"type":"rate_limit_error","message":"Rate limit of 50 requests per minute exceeded"}})",
         agentFailure(AgentError::Kind::limitReached,
                      "Anthropic rate limit reached: Rate limit of 50 requests per minute exceeded")},
        {"error body", 400, R"({"type":"error","error":{"type":"invalid_request_error","message":"max_tokens: too large"}})",
         agentFailure(AgentError::Kind::failed, "Anthropic request failed: max_tokens: too large")},
        {"overloaded", 529, R"({"error":{"message":"Overloaded"}})",
         agentFailure(AgentError::Kind::failed,
                      "Anthropic is too busy to answer right now. Try again in a few minutes, or choose another model "
                      "for this connection.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        server.on({"POST", "/v1/messages"}, {.status = c.status, .body = c.body});
        EXPECT_EQ(run(makeProvider(server), sampleRequest(variants[0])), c.expected);
    }
}

TEST(AnthropicAPIProvider, WithWebAccessTheObjectIsTakenFromProse) {
    const auto body = bytes(R"({"content":[{"type":"text","text":"Here it is: {\"a\":{\"b\":1}} done."}]})");
    EXPECT_EQ(AnthropicAPIProvider::parseReply(body, true).jsonText(), R"({"a":{"b":1}})");
    EXPECT_EQ(AnthropicAPIProvider::parseReply(body, false).jsonText(), R"(Here it is: {"a":{"b":1}} done.)");
    try {
        AnthropicAPIProvider::parseReply(bytes(R"({"content":[{"type":"text","text":"no object"}]})"), true);
        FAIL();
    } catch (const AgentError& error) {
        EXPECT_EQ(error, AgentError::invalidOutput("Anthropic returned no usable result."));
    }
    EXPECT_THROW(AnthropicAPIProvider::parseReply(bytes("not json"), false), DecodingError);
}

TEST(AnthropicAPIProvider, ContinuesPausedTurnsAndCountsTheirUsage) {
    LoopbackServer server;
    server.onSequence({"POST", "/v1/messages"}, {{.status = 200, .body = pausedReply},
                                                 {.status = 200, .body = pausedReply},
                                                 {.status = 200, .body = pausedReply},
                                                 {.status = 200, .body = pausedReply},
                                                 {.status = 200, .body = pausedReply},
                                                 {.status = 200, .body = finalReply}});
    auto result = run(makeProvider(server), sampleRequest(variants[1]));
    // Five paused replies of 101 input and 20 output tokens, then the final reply's 15 and 7.
    EXPECT_EQ(result, Result(response(R"({"a":1})", "claude-x", 5 * 101 + 15, 5 * 20 + 7)));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 6u);
    const std::string assistant =
        R"({"role":"assistant","content":[{"type":"server_tool_use","id":"t1","name":"web_search"}]})";
    EXPECT_EQ(requests[1].body, expectedBody(variants[1], "[" + userMessage(false) + "," + assistant + "]"));
    std::string six = "[" + userMessage(false);
    for (int i = 0; i < 5; ++i) six += "," + assistant;
    EXPECT_EQ(requests[5].body, expectedBody(variants[1], six + "]"));
}

TEST(AnthropicAPIProvider, GivesUpAfterTheSixthPausedReply) {
    LoopbackServer server;
    server.on({"POST", "/v1/messages"}, {.status = 200, .body = pausedReply});
    EXPECT_EQ(run(makeProvider(server), sampleRequest(variants[1])),
              Result(agentFailure(AgentError::Kind::failed, "Anthropic web research did not finish.")));
    EXPECT_EQ(server.requests().size(), 6u);
}

// Token counts come from the service; each count and each sum is held to the range of one job.
TEST(AnthropicAPIProvider, TokenCountsAreHeldToTheRangeOfAJob) {
    const std::string max = "9223372036854775807";
    const std::string huge = R"({"model":"m","stop_reason":"end_turn","content":[{"type":"text","text":"{}"}],)"
                             R"("usage":{"input_tokens":)" + max + R"(,"cache_read_input_tokens":)" + max +
                             R"(,"output_tokens":1}})";
    EXPECT_EQ(AnthropicAPIProvider::parseReply(bytes(huge), false).inputTokens, tokensPerJobLimit);
    const std::string negative = R"({"model":"m","stop_reason":"end_turn","content":[{"type":"text","text":"{}"}],)"
                                 R"("usage":{"input_tokens":-9000000000000000000,"cache_read_input_tokens":40,)"
                                 R"("output_tokens":-1}})";
    EXPECT_EQ(AnthropicAPIProvider::parseReply(bytes(negative), false).inputTokens, 40);
    EXPECT_EQ(AnthropicAPIProvider::parseReply(bytes(negative), false).outputTokens, 0);

    const std::string hugePause = R"({"stop_reason":"pause_turn","content":[],)"
                                  R"("usage":{"input_tokens":)" + max + R"(,"output_tokens":)" + max + "}}";
    LoopbackServer server;
    server.onSequence({"POST", "/v1/messages"},
                      {{.status = 200, .body = hugePause}, {.status = 200, .body = hugePause}, {.status = 200, .body = finalReply}});
    EXPECT_EQ(run(makeProvider(server), sampleRequest(variants[1])),
              Result(response(R"({"a":1})", "claude-x", tokensPerJobLimit, tokensPerJobLimit)));
}

TEST(AnthropicAPIProvider, ErrorDuringContinuationEndsTheJob) {
    LoopbackServer server;
    server.onSequence({"POST", "/v1/messages"},
                      {{.status = 200, .body = pausedReply}, {.status = 401, .body = R"({"error":{"message":"invalid x-api-key"}})"}});
    EXPECT_EQ(run(makeProvider(server), sampleRequest(variants[1])),
              Result(agentFailure(AgentError::Kind::signInRequired, "Anthropic rejected the API key: invalid x-api-key")));
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(AnthropicAPIProvider, InvalidSchemaFailsBeforeSending) {
    LoopbackServer server;
    auto request = sampleRequest(variants[1]);
    request.schema = "{not json";
    EXPECT_THROW(makeProvider(server).perform(request), DecodingError);
    EXPECT_TRUE(server.requests().empty());
}

TEST(AnthropicAPIProvider, ListsModelsInTheServiceOrder) {
    LoopbackServer server;
    server.on({"GET", "/v1/models", "limit=100"},
              {.status = 200,
               .body = R"({"data":[{"id":"claude-b","display_name":"Claude B"},{"display_name":"no id"},{"id":"claude-a"},{"id":7}]})"});
    const auto models = makeProvider(server).models();
    EXPECT_EQ(models, (std::vector<ModelOption>{{"claude-b", "Claude B"}, {"claude-a", "claude-a"}}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("x-api-key"), key);
    EXPECT_EQ(requests[0].header("anthropic-version"), "2026-10-21");
    EXPECT_EQ(requests[0].header("anthropic-beta"), std::nullopt);
}

} // namespace anthropic_api_provider_tests
