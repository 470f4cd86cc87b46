#include "agents/ProviderFactory.h"

#include "agents/AnthropicAPIProvider.h"
#include "agents/ChatCompletionsProvider.h"
#include "agents/GeminiAPIProvider.h"
#include "agents/OpenAIAPIProvider.h"

#include <gtest/gtest.h>

#include <typeindex>

using namespace bw;

namespace {

class StandInPlanProvider final : public AgentProvider {
public:
    explicit StandInPlanProvider(AIConnection connection) : connection_(std::move(connection)) {}
    const AIConnection& connection() const override { return connection_; }
    ProviderAvailability availability(std::stop_token) const override { return ProviderAvailability::ready("plan"); }
    AgentResponse perform(const AgentRequest&, std::stop_token) const override { return {}; }

private:
    AIConnection connection_;
};

ProviderFactory makeFactory(const APIKeyStore& keys) {
    return ProviderFactory(keys, std::make_shared<CurlHttpSession>(), [](const AIConnection& connection) {
        return std::make_shared<StandInPlanProvider>(connection);
    });
}

} // namespace

TEST(ProviderFactory, ChoosesTheProviderByProviderAndMode) {
    const APIKeyStore keys{APIKeyStore::applicationService, std::make_shared<InMemorySecretStore>()};
    const auto factory = makeFactory(keys);
    struct Case {
        AIProvider provider;
        ConnectionMode mode;
        std::type_index expected;
    };
    const std::vector<Case> cases = {
        {AIProvider::anthropic, ConnectionMode::plan, typeid(StandInPlanProvider)},
        {AIProvider::openAI, ConnectionMode::plan, typeid(StandInPlanProvider)},
        {AIProvider::anthropic, ConnectionMode::apiKey, typeid(AnthropicAPIProvider)},
        {AIProvider::openAI, ConnectionMode::apiKey, typeid(OpenAIAPIProvider)},
        {AIProvider::gemini, ConnectionMode::apiKey, typeid(GeminiAPIProvider)},
        {AIProvider::gemini, ConnectionMode::plan, typeid(GeminiAPIProvider)},
        {AIProvider::deepSeek, ConnectionMode::apiKey, typeid(ChatCompletionsProvider)},
        {AIProvider::kimi, ConnectionMode::plan, typeid(ChatCompletionsProvider)},
    };
    for (const auto& c : cases) {
        const auto connection = AIConnection::defaultConnection({c.provider, c.mode});
        const auto provider = factory.provider(connection);
        ASSERT_TRUE(provider);
        EXPECT_EQ(std::type_index(typeid(*provider)), c.expected) << connection.id;
        EXPECT_EQ(provider->connection(), connection);
    }
    const auto kimi = factory.provider(AIConnection::defaultConnection({AIProvider::kimi, ConnectionMode::apiKey}));
    EXPECT_EQ(dynamic_cast<const ChatCompletionsProvider&>(*kimi).service().name, "Kimi");
}

TEST(ProviderFactory, APIProvidersGetTheGivenOrTheSavedKey) {
    const APIKeyStore keys{APIKeyStore::applicationService, std::make_shared<InMemorySecretStore>()};
    keys.saveAPIKey("sk-saved", "deepSeek");
    const auto factory = makeFactory(keys);
    const auto deepSeek = AIConnection::defaultConnection({AIProvider::deepSeek, ConnectionMode::apiKey});
    const auto gemini = AIConnection::defaultConnection({AIProvider::gemini, ConnectionMode::apiKey});

    auto key = [](const std::shared_ptr<const AgentProvider>& provider) {
        return dynamic_cast<const APIProvider&>(*provider).apiKey();
    };
    EXPECT_EQ(key(factory.provider(deepSeek)), "sk-saved");
    EXPECT_EQ(key(factory.provider(deepSeek, "sk-typed")), "sk-typed");
    EXPECT_EQ(key(factory.provider(gemini)), "");
    EXPECT_EQ(factory.provider(gemini)->availability(), ProviderAvailability::unavailable("Add an API key"));
}

TEST(ProviderFactory, NeedsAPlanProviderMaker) {
    const APIKeyStore keys{APIKeyStore::applicationService, std::make_shared<InMemorySecretStore>()};
    EXPECT_THROW(ProviderFactory(keys, nullptr, nullptr), std::invalid_argument);
}
