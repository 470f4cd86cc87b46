#include "agents/APITransport.h"
#include "agents/AnthropicAPIProvider.h"
#include "agents/ChatCompletionsProvider.h"
#include "agents/GeminiAPIProvider.h"
#include "agents/OpenAIAPIProvider.h"
#include "agents/tests/ProviderTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace bw;
using namespace bw::testsupport;

TEST(APITransport, StatusErrors) {
    const std::string busy =
        "Gemini is too busy to answer right now. Try again in a few minutes, or choose another model for this connection.";
    struct Case {
        int status;
        std::string body;
        AgentError expected;
    };
    const std::vector<Case> cases = {
        {400, R"({"error":{"message":"x-api-key header is required"}})",
         AgentError::failed("Gemini request failed: x-api-key header is required")},
        {400, R"({"error":{"message":"The api Key is invalid"}})",
         AgentError::signInRequired("Gemini rejected the API key: The api Key is invalid")},
        {401, "", AgentError::signInRequired("Gemini rejected the API key: HTTP 401")},
        {403, R"({"error":{"message":"Forbidden"}})", AgentError::signInRequired("Gemini rejected the API key: Forbidden")},
        {402, R"({"error":{"message":"No credit"}})",
         AgentError::failed("Gemini says the account is out of credit: No credit")},
        {429, "<html>Too many</html>", AgentError::limitReached("Gemini rate limit reached: HTTP 429")},
        {503, "", AgentError::failed(busy)},
        {529, R"({"error":{"message":"Overloaded"}})", AgentError::failed(busy)},
        {0, "", AgentError::failed("Gemini request failed: HTTP 0")},
        {0, R"({"error":{"message":"proxy said no"}})", AgentError::failed("Gemini request failed: proxy said no")},
        {404, R"({"error":"not found"})", AgentError::failed("Gemini request failed: HTTP 404")},
        {500, R"({"error":{"message":7}})", AgentError::failed("Gemini request failed: HTTP 500")},
        {502, R"([{"error":{"message":"list"}}])", AgentError::failed("Gemini request failed: HTTP 502")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(statusError(c.status, bytes(c.body), "Gemini"), c.expected) << c.status << " " << c.body;
    }
}

TEST(APITransport, KeyNeverAppearsInAnErrorText) {
    const std::string key = "sk-live-0123456789";
    const auto error = statusError(401, bytes(R"({"error":{"message":"Key sk-live-0123456789 is revoked"}})"), "OpenAI", key);
    EXPECT_EQ(error.message(), "OpenAI rejected the API key: Key [API key] is revoked");
}

TEST(APITransport, ErrorsAreClassedOnTheServicesOwnWordsBeforeTheKeyIsBlanked) {
    const std::string key = "sk-live-0123456789";
    struct Case {
        const char* message;
        AgentError expected;
    };
    const std::vector<Case> cases = {
        // The blank put in the key's place names an API key; the service's own words do not.
        {"Unknown model sk-live-0123456789", AgentError::failed("OpenAI request failed: Unknown model [API key]")},
        {"Invalid API key sk-live-0123456789",
         AgentError::signInRequired("OpenAI rejected the API key: Invalid API key [API key]")},
    };
    for (const auto& c : cases) {
        const std::string body = std::string(R"({"error":{"message":")") + c.message + "\"}}";
        EXPECT_EQ(statusError(400, bytes(body), "OpenAI", key), c.expected) << c.message;
    }
}

TEST(APITransport, DeeplyNestedRepliesAreRefusedWhileReading) {
    // 200 KB of arrays nested 100,000 deep, where each service's reader would copy or write it out.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    const std::string modelEntry = R"({"id":"m","name":"models/gemini-m","nested":)" + deep + "}";
    const std::string modelList = R"({"data":[)" + modelEntry + R"(],"models":[)" + modelEntry + "]}";
    LoopbackServer server;
    for (const char* path : {"/v1/models", "/v1beta/models", "/models"}) server.on({"GET", path}, {.body = modelList});
    server.on({"POST", "/v1/messages"}, {.body = R"({"stop_reason":"pause_turn","content":)" + deep + "}"});
    server.on({"POST", "/v1/responses"}, {.body = R"({"output":[)" + deep + "]}"});
    server.on({"POST", "/v1beta/models/m:generateContent"}, {.body = R"({"candidates":[{"content":)" + deep + "}]}"});
    server.on({"POST", "/chat/completions"}, {.body = R"({"choices":[{"message":)" + deep + "}]}"});

    auto http = std::make_shared<CurlHttpSession>();
    APIBaseAddresses addresses;
    addresses.deepSeek = server.baseUrl();
    std::vector<std::unique_ptr<AgentProvider>> providers;
    providers.push_back(std::make_unique<AnthropicAPIProvider>(apiConnection(AIProvider::anthropic, "m"), "k", http,
                                                               server.baseUrl()));
    providers.push_back(
        std::make_unique<OpenAIAPIProvider>(apiConnection(AIProvider::openAI, "m"), "k", http, server.baseUrl()));
    providers.push_back(
        std::make_unique<GeminiAPIProvider>(apiConnection(AIProvider::gemini, "m"), "k", http, server.baseUrl()));
    providers.push_back(
        std::make_unique<ChatCompletionsProvider>(apiConnection(AIProvider::deepSeek, "m"), "k", http, addresses));
    for (const auto& provider : providers) {
        SCOPED_TRACE(storedValue(provider->connection().provider));
        EXPECT_TRUE(provider->models().empty());
        // The JSON reader's own error, as for any reply that is not JSON.
        EXPECT_EQ(run(*provider, sampleRequest(variants[0])),
                  Result(Failure{std::nullopt, "The data could not be read: it is nested too deeply."}));
    }
}

TEST(APITransport, CapabilityChecks) {
    const auto web = sampleRequest(variants[1]);
    const auto images = sampleRequest(variants[2]);
    struct Case {
        AIProvider provider;
        const char* model;
        const AgentRequest* request;
        std::optional<std::string> failure;
    };
    const std::vector<Case> cases = {
        {AIProvider::deepSeek, "deepseek-flash", &web,
         "DeepSeek can't search the web, which this job needs. Turn on another AI connection for it."},
        {AIProvider::kimi, "kimi-k2", &web,
         "Kimi can't search the web, which this job needs. Turn on another AI connection for it."},
        {AIProvider::deepSeek, "deepseek-chat", &images,
         "DeepSeek's deepseek-chat model can't read screenshots, which this job needs."},
        {AIProvider::deepSeek, "deepseek-v4-flash", &images, std::nullopt},
        {AIProvider::kimi, "kimi-k2", &images, std::nullopt},
        {AIProvider::gemini, "gemini-x", &web, std::nullopt},
        {AIProvider::anthropic, "", &images, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        try {
            checkCapabilities(*c.request, apiConnection(c.provider, c.model));
            EXPECT_FALSE(c.failure);
        } catch (const AgentError& error) {
            ASSERT_TRUE(c.failure);
            EXPECT_EQ(error, AgentError::notConfigured(*c.failure));
        }
    }
}

TEST(APITransport, AvailabilityAndModelListsFollowTheKey) {
    LoopbackServer server;
    server.on({"GET", "/v1/models"}, {.status = 200, .body = R"({"data":[{"id":"gpt-5"}]})"});
    auto http = std::make_shared<CurlHttpSession>();
    auto connection = apiConnection(AIProvider::openAI, "gpt-5");

    const OpenAIAPIProvider noKey(connection, "", http, server.baseUrl());
    EXPECT_EQ(noKey.availability(), ProviderAvailability::unavailable("Add an API key"));
    EXPECT_TRUE(noKey.models().empty());
    EXPECT_TRUE(server.requests().empty());

    const OpenAIAPIProvider spaceKey(connection, " ", http, server.baseUrl());
    EXPECT_EQ(spaceKey.availability(), ProviderAvailability::ready("API key saved"));
    EXPECT_EQ(spaceKey.models(), (std::vector<ModelOption>{{"gpt-5", "gpt-5"}}));
}

TEST(APITransport, ModelListFailuresGiveAnEmptyList) {
    struct Case {
        const char* name;
        LoopbackServer::Reply reply;
    };
    const std::vector<Case> cases = {
        {"status other than 200", {.status = 201, .body = R"({"data":[{"id":"gpt-5"}]})"}},
        {"not JSON", {.status = 200, .body = "<html>"}},
        {"not an object", {.status = 200, .body = R"([{"id":"gpt-5"}])"}},
        {"no list", {.status = 200, .body = R"({"models":[{"id":"gpt-5"}]})"}},
        {"list of other things", {.status = 200, .body = R"({"data":[{"id":"gpt-5"},"gpt-6"]})"}},
        {"connection closed", {.closeWithoutReply = true}},
    };
    for (const auto& c : cases) {
        LoopbackServer server;
        server.on({"GET", "/v1/models"}, c.reply);
        EXPECT_TRUE(OpenAIAPIProvider(apiConnection(AIProvider::openAI, "m"), "k", std::make_shared<CurlHttpSession>(),
                                      server.baseUrl())
                        .models()
                        .empty())
            << c.name;
    }
}

TEST(APITransport, TransportFailuresPassUnchanged) {
    LoopbackServer server;
    server.on({"POST", "/v1/responses"}, {.closeWithoutReply = true});
    const OpenAIAPIProvider provider(apiConnection(AIProvider::openAI, "m"), "k", std::make_shared<CurlHttpSession>(),
                                     server.baseUrl());
    EXPECT_THROW(provider.perform(sampleRequest(variants[0])), HttpError);
}

TEST(APITransport, PlainHttpOnlyToLoopbackAndRedirectsAreNotFollowed) {
    const AnthropicAPIProvider remote(apiConnection(AIProvider::anthropic, "m"), "k", std::make_shared<CurlHttpSession>(),
                                      "http://example.com");
    try {
        remote.perform(sampleRequest(variants[0]));
        FAIL();
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::insecure);
    }

    LoopbackServer target;
    LoopbackServer server;
    server.on({"POST", "/v1/messages"}, {.status = 307, .headers = {{"Location", target.url("/v1/messages")}}});
    const AnthropicAPIProvider provider(apiConnection(AIProvider::anthropic, "m"), "secret-key-1234",
                                        std::make_shared<CurlHttpSession>(), server.baseUrl());
    EXPECT_EQ(run(provider, sampleRequest(variants[0])),
              Result(agentFailure(AgentError::Kind::failed, "Anthropic request failed: HTTP 307")));
    EXPECT_TRUE(target.requests().empty());
}

TEST(APITransport, StopRequestEndsARequestPromptly) {
    LoopbackServer server;
    server.on({"POST", "/v1beta/models/g:generateContent"}, {.status = 200, .body = "{}", .delay = std::chrono::seconds(30)});
    const GeminiAPIProvider provider(apiConnection(AIProvider::gemini, "g"), "k", std::make_shared<CurlHttpSession>(),
                                     server.baseUrl());
    std::stop_source stop;
    std::thread stopper([&] {
        while (server.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    try {
        provider.perform(sampleRequest(variants[0]), stop.get_token());
        ADD_FAILURE() << "expected a cancellation";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::cancelled);
    }
    stopper.join();
    // Far less than the server's delay: the request was abandoned, not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}
