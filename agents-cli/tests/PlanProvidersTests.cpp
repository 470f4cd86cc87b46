#include "agents-cli/PlanProviders.h"

#include "agents-cli/ClaudeCodeProvider.h"
#include "agents-cli/CodexProvider.h"
#include "agents/AnthropicAPIProvider.h"
#include "agents/OpenAIAPIProvider.h"
#include "platform/SecretStore.h"

#include <gtest/gtest.h>

using namespace bw;

TEST(PlanProviders, FactoryGivesTheToolForPlansAndTheAPIForKeys) {
    auto secrets = std::make_shared<InMemorySecretStore>();
    auto factory = makeProviderFactory(APIKeyStore{"com.brackenwright.api-key", secrets}, nullptr);
    struct Case {
        ConnectionKey key;
        bool claudeCode, codex, anthropicAPI, openAIAPI;
    };
    const Case cases[] = {
        {{AIProvider::anthropic, ConnectionMode::plan}, true, false, false, false},
        {{AIProvider::openAI, ConnectionMode::plan}, false, true, false, false},
        {{AIProvider::anthropic, ConnectionMode::apiKey}, false, false, true, false},
        {{AIProvider::openAI, ConnectionMode::apiKey}, false, false, false, true},
    };
    for (const auto& c : cases) {
        auto provider = factory.provider(AIConnection::defaultConnection(c.key));
        ASSERT_TRUE(provider) << c.key.id();
        EXPECT_EQ(dynamic_cast<const ClaudeCodeProvider*>(provider.get()) != nullptr, c.claudeCode) << c.key.id();
        EXPECT_EQ(dynamic_cast<const CodexProvider*>(provider.get()) != nullptr, c.codex) << c.key.id();
        EXPECT_EQ(dynamic_cast<const AnthropicAPIProvider*>(provider.get()) != nullptr, c.anthropicAPI) << c.key.id();
        EXPECT_EQ(dynamic_cast<const OpenAIAPIProvider*>(provider.get()) != nullptr, c.openAIAPI) << c.key.id();
        EXPECT_EQ(provider->connection().id, c.key.id());
    }
}
