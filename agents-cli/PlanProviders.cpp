#include "agents-cli/PlanProviders.h"

#include "agents-cli/ClaudeCodeProvider.h"
#include "agents-cli/CodexProvider.h"

namespace bw {

PlanProviderMaker planProviderMaker() {
    return [](const AIConnection& connection) -> std::shared_ptr<const AgentProvider> {
        switch (connection.provider) {
        case AIProvider::anthropic: return std::make_shared<ClaudeCodeProvider>(connection);
        case AIProvider::openAI: return std::make_shared<CodexProvider>(connection);
        default: return nullptr;
        }
    };
}

ProviderFactory makeProviderFactory(APIKeyStore keyStore, std::shared_ptr<HttpSession> transport,
                                    APIBaseAddresses addresses) {
    return ProviderFactory(std::move(keyStore), std::move(transport), planProviderMaker(), std::move(addresses));
}

} // namespace bw
