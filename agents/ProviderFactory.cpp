#include "agents/ProviderFactory.h"

#include "agents/AnthropicAPIProvider.h"
#include "agents/ChatCompletionsProvider.h"
#include "agents/GeminiAPIProvider.h"
#include "agents/OpenAIAPIProvider.h"

#include <stdexcept>

namespace bw {

ProviderFactory::ProviderFactory(APIKeyStore keyStore, std::shared_ptr<HttpSession> transport,
                                 PlanProviderMaker planProviders, APIBaseAddresses addresses)
    : keyStore_(std::move(keyStore)), transport_(transport ? std::move(transport) : defaultHttpSession()),
      planProviders_(std::move(planProviders)), addresses_(std::move(addresses)) {
    if (!planProviders_) throw std::invalid_argument("ProviderFactory needs a maker for plan providers");
}

std::shared_ptr<const AgentProvider> ProviderFactory::provider(const AIConnection& connection,
                                                               const std::optional<std::string>& apiKey) const {
    const bool commandLine = connection.mode == ConnectionMode::plan &&
                             (connection.provider == AIProvider::anthropic || connection.provider == AIProvider::openAI);
    if (commandLine) return planProviders_(connection);

    std::string key = apiKey ? *apiKey : keyStore_.readAPIKey(std::string(storedValue(connection.provider))).value_or("");
    switch (connection.provider) {
    case AIProvider::anthropic:
        return std::make_shared<AnthropicAPIProvider>(connection, std::move(key), transport_, addresses_.anthropic);
    case AIProvider::openAI:
        return std::make_shared<OpenAIAPIProvider>(connection, std::move(key), transport_, addresses_.openAI);
    case AIProvider::gemini:
        return std::make_shared<GeminiAPIProvider>(connection, std::move(key), transport_, addresses_.gemini);
    case AIProvider::deepSeek:
    case AIProvider::kimi:
        return std::make_shared<ChatCompletionsProvider>(connection, std::move(key), transport_, addresses_);
    }
    return std::make_shared<ChatCompletionsProvider>(connection, std::move(key), transport_, addresses_);
}

} // namespace bw
