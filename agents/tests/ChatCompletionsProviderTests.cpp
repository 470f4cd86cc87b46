#include "agents/ChatCompletionsProvider.h"
#include "agents/tests/ProviderTestSupport.h"

#include "base/JsonCoding.h"

#include <gtest/gtest.h>

using namespace bw;
using namespace bw::testsupport;

namespace chat_completions_provider_tests {

namespace {

constexpr const char* key = "sk-chat-test-key";

APIBaseAddresses addressesOf(const LoopbackServer& server) {
    APIBaseAddresses addresses;
    addresses.deepSeek = server.baseUrl();
    addresses.kimi = server.baseUrl() + "/";
    return addresses;
}

ChatCompletionsProvider makeProvider(const LoopbackServer& server, AIProvider provider, std::string model) {
    return ChatCompletionsProvider(apiConnection(provider, std::move(model)), key, std::make_shared<CurlHttpSession>(),
                                   addressesOf(server));
}

std::string userContent(bool images) {
    if (!images) return std::string("\"") + promptJSON + "\"";
    return std::string("[") + R"({"type":"image_url","image_url":{"url":"data:image/png;base64,)" + pngBase64 + R"("}},)" +
           R"({"type":"image_url","image_url":{"url":"data:image/jpeg;base64,)" + jpegBase64 + R"("}},)" +
           R"({"type":"text","text":")" + promptJSON + R"("}])";
}

constexpr const char* successReply =
    R"({"model":"served-model","choices":[{"finish_reason":"stop","message":{"content":"```json\n{\"a\":1}\n```"}},)"
    R"({"message":{"content":"{\"second\":true}"}}],"usage":{"prompt_tokens":21,"completion_tokens":4}})";

} // namespace

TEST(ChatCompletionsProvider, SendsTheExactRequestOfEachVariant) {
    struct Service {
        AIProvider provider;
        const char* model;
        const char* path;
        std::string responseFormat;
        std::string system;
    };
    const std::vector<Service> services = {
        {AIProvider::kimi, "kimi-k2", "/v1/chat/completions",
         R"({"type":"json_schema","json_schema":{"name":"result","strict":true,"schema":{"type":"object"}}})",
         "Be brief."},
        {AIProvider::deepSeek, "deepseek-v4-flash", "/chat/completions", R"({"type":"json_object"})",
         systemWithSchemaJSON},
    };
    for (const auto& service : services) {
        for (const auto& variant : variants) {
            SCOPED_TRACE(std::string(service.model) + " " + variant.name);
            LoopbackServer server;
            server.on({"POST", service.path}, {.status = 200, .body = successReply});
            auto result = run(makeProvider(server, service.provider, service.model), sampleRequest(variant));
            const auto requests = server.requests();
            if (variant.webAccess) {
                // Neither service searches the web: the job fails before anything is sent.
                const std::string name = service.provider == AIProvider::kimi ? "Kimi" : "DeepSeek";
                EXPECT_EQ(result, Result(agentFailure(AgentError::Kind::notConfigured,
                                                      name + " can't search the web, which this job needs. Turn on "
                                                             "another AI connection for it.")));
                EXPECT_TRUE(requests.empty());
                continue;
            }
            ASSERT_TRUE(std::holds_alternative<AgentResponse>(result));
            ASSERT_EQ(requests.size(), 1u);
            const auto& sent = requests[0];
            EXPECT_EQ(sent.method, "POST");
            EXPECT_EQ(sent.path, service.path);
            EXPECT_EQ(sent.query, "");
            EXPECT_EQ(sent.header("content-type"), "application/json");
            EXPECT_EQ(sent.header("authorization"), std::string("Bearer ") + key);
            EXPECT_EQ(sent.body, std::string(R"({"model":")") + service.model + R"(","response_format":)" +
                                     service.responseFormat + R"(,"messages":[{"role":"system","content":")" +
                                     service.system + R"("},{"role":"user","content":)" + userContent(variant.images) +
                                     "}]}");
        }
    }
}

TEST(ChatCompletionsProvider, DeepSeekReadsImagesOnlyWithAFlashModel) {
    LoopbackServer server;
    server.on({"POST", "/chat/completions"}, {.status = 200, .body = successReply});
    EXPECT_EQ(run(makeProvider(server, AIProvider::deepSeek, "deepseek-chat"), sampleRequest(variants[2])),
              Result(agentFailure(AgentError::Kind::notConfigured,
                                  "DeepSeek's deepseek-chat model can't read screenshots, which this job needs.")));
    EXPECT_TRUE(server.requests().empty());
    // "Flash" in capitals does not count.
    EXPECT_TRUE(std::holds_alternative<Failure>(
        run(makeProvider(server, AIProvider::deepSeek, "deepseek-Flash"), sampleRequest(variants[2]))));
    EXPECT_TRUE(server.requests().empty());
}

TEST(ChatCompletionsProvider, SchemaIsReadOnlyWhereTheServiceEnforcesIt) {
    LoopbackServer server;
    server.on({"POST", "/chat/completions"}, {.status = 200, .body = successReply});
    auto request = sampleRequest(variants[0]);
    request.schema = "{broken";
    EXPECT_THROW(makeProvider(server, AIProvider::kimi, "kimi-k2").perform(request), DecodingError);
    EXPECT_TRUE(server.requests().empty());

    EXPECT_TRUE(std::holds_alternative<AgentResponse>(run(makeProvider(server, AIProvider::deepSeek, "deepseek-chat"), request)));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].body.find(R"(JSON Schema:\n{broken")"), std::string::npos);
}

TEST(ChatCompletionsProvider, ReadsCannedReplies) {
    const std::vector<CannedReply> cases = {
        {"success: fenced object of the first choice", 200, successReply, response(R"({"a":1})", "served-model", 21, 4)},
        {"usage missing", 200, R"({"choices":[{"message":{"content":"{}"}}]})", response("{}", "", 0, 0)},
        {"content filter", 200, R"({"choices":[{"finish_reason":"content_filter","message":{"content":"{}"}}]})",
         agentFailure(AgentError::Kind::refused, "The AI declined this request.")},
        {"cut off even with a whole object", 200,
         R"({"choices":[{"finish_reason":"length","message":{"content":"{}"}}]})",
         agentFailure(AgentError::Kind::invalidOutput, "The response was too long and was cut off.")},
        {"no choices", 200, R"({"model":"m"})",
         agentFailure(AgentError::Kind::invalidOutput, "Kimi returned no usable result.")},
        {"not an object", 200, "null", agentFailure(AgentError::Kind::invalidOutput, "Kimi returned an unreadable response.")},
        {"rate limit", 429, "slow down",
         agentFailure(AgentError::Kind::limitReached, "Kimi rate limit reached: HTTP 429")},
        {"error body naming the key", 400, R"({"error":{"message":"Invalid api KEY format"}})",
         agentFailure(AgentError::Kind::signInRequired, "Kimi rejected the API key: Invalid api KEY format")},
        {"error body", 500, R"({"error":{"message":"internal"}})",
         agentFailure(AgentError::Kind::failed, "Kimi request failed: internal")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        server.on({"POST", "/v1/chat/completions"}, {.status = c.status, .body = c.body});
        EXPECT_EQ(run(makeProvider(server, AIProvider::kimi, "kimi-k2"), sampleRequest(variants[0])), c.expected);
    }
}

TEST(ChatCompletionsProvider, ListsModelsOfEachService) {
    LoopbackServer server;
    const std::string list = R"({"data":[{"id":"b-model"},{"name":"no id"},{"id":"a-model"}]})";
    server.on({"GET", "/models"}, {.status = 200, .body = list});
    server.on({"GET", "/v1/models"}, {.status = 200, .body = list});
    const std::vector<ModelOption> expected{{"b-model", "b-model"}, {"a-model", "a-model"}};
    EXPECT_EQ(makeProvider(server, AIProvider::deepSeek, "x").models(), expected);
    EXPECT_EQ(makeProvider(server, AIProvider::kimi, "x").models(), expected);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/models");
    EXPECT_EQ(requests[1].path, "/v1/models");
    EXPECT_EQ(requests[1].header("authorization"), std::string("Bearer ") + key);
}

} // namespace chat_completions_provider_tests
