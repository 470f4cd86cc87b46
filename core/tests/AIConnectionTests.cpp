#include "core/AIConnection.h"

#include "base/JsonCoding.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

ConnectionKey key(AIProvider provider, ConnectionMode mode) {
    return ConnectionKey{provider, mode};
}

TEST(ConnectionKeyTest, BuiltInSlotsInCatalogueOrderWithTheirTexts) {
    struct Row {
        std::string id;
        std::string subtitle;
        std::string account;
    };
    const std::vector<Row> expected = {
        {"anthropic.plan", "Claude plan", "Your subscription, through Claude Code"},
        {"openAI.plan", "OpenAI plan", "Your ChatGPT plan, through Codex"},
        {"anthropic.apiKey", "Claude API", "Your Anthropic API key"},
        {"openAI.apiKey", "OpenAI API", "Your OpenAI API key"},
        {"gemini.apiKey", "Gemini API", "Your Google AI Studio API key"},
        {"deepSeek.apiKey", "DeepSeek API", "Your DeepSeek API key"},
        {"kimi.apiKey", "Kimi API", "Your Kimi (Moonshot) API key"},
    };
    const auto& keys = ConnectionKey::builtIn();
    ASSERT_EQ(keys.size(), expected.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(keys[i].id(), expected[i].id);
        EXPECT_EQ(keys[i].subtitle(), expected[i].subtitle);
        EXPECT_EQ(keys[i].accountDescription(), expected[i].account);
    }
    // The account text of the providers without a plan does not depend on the mode.
    EXPECT_EQ(key(AIProvider::gemini, ConnectionMode::plan).accountDescription(), "Your Google AI Studio API key");
    EXPECT_EQ(key(AIProvider::gemini, ConnectionMode::plan).subtitle(), "Gemini plan");
}

TEST(AIProviderTest, CapabilitiesFollowTheProviderAndModel) {
    struct Case {
        AIProvider provider;
        std::string model;
        bool readsImages;
    };
    const std::vector<Case> cases = {
        {AIProvider::deepSeek, "deepseek-v4-pro", false},
        {AIProvider::deepSeek, "deepseek-flash", true},
        {AIProvider::deepSeek, "my-flash-model", true},
        {AIProvider::deepSeek, "deepseek-Flash", false},
        {AIProvider::kimi, "", true},
        {AIProvider::anthropic, "anything", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        EXPECT_EQ(canReadImages(c.provider, c.model), c.readsImages);
    }
    EXPECT_TRUE(canSearchWeb(AIProvider::gemini));
    EXPECT_FALSE(canSearchWeb(AIProvider::deepSeek));
    EXPECT_FALSE(canSearchWeb(AIProvider::kimi));
    EXPECT_TRUE(offersPlan(AIProvider::openAI));
    EXPECT_FALSE(offersPlan(AIProvider::gemini));
    EXPECT_EQ(parseAIProvider("openAI"), AIProvider::openAI);
    EXPECT_EQ(parseAIProvider("openai"), std::nullopt);
    EXPECT_EQ(title(ConnectionMode::apiKey), "API key");
}

TEST(AIConnectionTest, DefaultsTurnPlansOnAndKeysOffWithTheirPrices) {
    const auto plan = AIConnection::defaultConnection(key(AIProvider::openAI, ConnectionMode::plan));
    EXPECT_EQ(plan, (AIConnection{"openAI.plan", AIProvider::openAI, ConnectionMode::plan, true, "", "", std::nullopt,
                                  std::nullopt, std::nullopt}));
    const auto deepSeek = AIConnection::defaultConnection(key(AIProvider::deepSeek, ConnectionMode::apiKey));
    EXPECT_EQ(deepSeek, (AIConnection{"deepSeek.apiKey", AIProvider::deepSeek, ConnectionMode::apiKey, false,
                                      "deepseek-v4-pro", "", std::nullopt, 1.32, 3.96}));
    const auto kimi = AIConnection::defaultConnection(key(AIProvider::kimi, ConnectionMode::apiKey));
    EXPECT_EQ(kimi.model, "kimi-k3.1-pro");
    EXPECT_FALSE(kimi.inputPricePerMTok);
}

TEST(AIConnectionTest, EstimatedCost) {
    auto api = AIConnection::make(key(AIProvider::anthropic, ConnectionMode::apiKey), true, "m", "", std::nullopt, 4.0,
                                  20.0);
    auto planWithPrices = AIConnection::make(key(AIProvider::anthropic, ConnectionMode::plan), true, "", "",
                                             std::nullopt, 4.0, 20.0);
    auto onePrice = AIConnection::make(key(AIProvider::gemini, ConnectionMode::apiKey), true, "", "", std::nullopt,
                                       4.0, std::nullopt);
    EXPECT_EQ(api.estimatedCost(0, 0), 0.0);
    ASSERT_TRUE(api.estimatedCost(1000, 500));
    EXPECT_DOUBLE_EQ(*api.estimatedCost(1000, 500), 0.014);
    EXPECT_EQ(planWithPrices.estimatedCost(1000, 500), std::nullopt);
    EXPECT_EQ(onePrice.estimatedCost(1000, 500), std::nullopt);
}

TEST(AIConnectionTest, GroupedByProviderPutsPlansFirst) {
    std::vector<AIConnection> builtIn;
    for (const auto& k : ConnectionKey::builtIn()) builtIn.push_back(AIConnection::defaultConnection(k));
    const auto groups = AIConnection::groupedByProvider(builtIn);
    ASSERT_EQ(groups.size(), 5u);
    EXPECT_EQ(groups[0].provider, AIProvider::anthropic);
    ASSERT_EQ(groups[0].connections.size(), 2u);
    EXPECT_EQ(groups[0].connections[0].id, "anthropic.plan");
    EXPECT_EQ(groups[0].connections[1].id, "anthropic.apiKey");
    EXPECT_EQ(groups[1].connections[0].id, "openAI.plan");
    EXPECT_EQ(groups[4].provider, AIProvider::kimi);
    EXPECT_EQ(groups[4].connections.size(), 1u);

    // An API key given before the plan of the same provider still comes after it; absent providers give no group.
    const auto reordered = AIConnection::groupedByProvider({builtIn[3], builtIn[1]});
    ASSERT_EQ(reordered.size(), 1u);
    EXPECT_EQ(reordered[0].connections[0].id, "openAI.plan");
    EXPECT_EQ(reordered[0].connections[1].id, "openAI.apiKey");
}

TEST(ProviderPolicyTest, Notes) {
    EXPECT_EQ(ProviderPolicy::providerNote(key(AIProvider::openAI, ConnectionMode::apiKey)), std::nullopt);
    EXPECT_EQ(ProviderPolicy::providerNote(key(AIProvider::openAI, ConnectionMode::plan)),
              "For your own testing until OpenAI's rules are confirmed.");
    EXPECT_EQ(ProviderPolicy::providerNote(key(AIProvider::kimi, ConnectionMode::plan)),
              ProviderPolicy::providerNote(key(AIProvider::kimi, ConnectionMode::apiKey)));
    EXPECT_TRUE(ProviderPolicy::providerNote(key(AIProvider::deepSeek, ConnectionMode::apiKey)));
    EXPECT_EQ(ProviderPolicy::providerNote(key(AIProvider::anthropic, ConnectionMode::apiKey)), std::nullopt);
}

TEST(AIConnectionCodingTest, RoundTripsAndLeavesAbsentNumbersOut) {
    const auto connection = AIConnection::make(key(AIProvider::kimi, ConnectionMode::apiKey), true, "k", "/bin/x",
                                               12.5, std::nullopt, 2.0);
    const Json encoded = json::encodeValue(connection);
    EXPECT_EQ(json::dump(encoded), R"({"id":"kimi.apiKey","provider":"kimi","mode":"apiKey","isEnabled":true,)"
                                   R"("model":"k","executablePath":"/bin/x","monthlyBudgetUSD":12.5,)"
                                   R"("outputPricePerMTok":2.0})");
    EXPECT_EQ(json::decodeValue<AIConnection>(encoded, "value"), connection);
}

TEST(AIConnectionCodingTest, RejectsMissingFieldsAndUnknownCases) {
    const std::string valid =
        R"({"id":"a","provider":"gemini","mode":"apiKey","isEnabled":false,"model":"","executablePath":""})";
    EXPECT_NO_THROW(json::decodeText<AIConnection>(valid));
    const std::vector<std::string> invalid = {
        R"({"provider":"gemini","mode":"apiKey","isEnabled":false,"model":"","executablePath":""})",
        R"({"id":"a","provider":"gemini","mode":"apiKey","isEnabled":false,"model":""})",
        R"({"id":"a","provider":"google","mode":"apiKey","isEnabled":false,"model":"","executablePath":""})",
        R"({"id":"a","provider":"gemini","mode":"key","isEnabled":false,"model":"","executablePath":""})",
    };
    for (const auto& text : invalid) {
        SCOPED_TRACE(text);
        EXPECT_THROW(json::decodeText<AIConnection>(text), DecodingError);
    }
}

} // namespace
} // namespace bw
