#pragma once

// Builds the provider for one AI connection, shared by the job performer and the application.

#include "agents/APIKeyStore.h"
#include "agents/APITransport.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace bw {

// Makes the provider of a plan connection (Claude or OpenAI reached through its command-line tool). The
// command-line providers live in a component of their own, so whoever assembles the application hands the
// factory this function.
using PlanProviderMaker = std::function<std::shared_ptr<const AgentProvider>(const AIConnection&)>;

class ProviderFactory {
public:
    // Throws std::invalid_argument without a plan provider maker.
    ProviderFactory(APIKeyStore keyStore, std::shared_ptr<HttpSession> transport, PlanProviderMaker planProviders,
                    APIBaseAddresses addresses = {});

    // Never fails. Claude and OpenAI in plan mode get the command-line providers, in API-key mode the API
    // providers; Gemini, DeepSeek and Kimi get their API providers in either mode. Without a key given, an API
    // provider gets the key saved under the provider's stored value, or an empty key when none is saved.
    std::shared_ptr<const AgentProvider> provider(const AIConnection& connection,
                                                  const std::optional<std::string>& apiKey = std::nullopt) const;

    const APIKeyStore& keyStore() const { return keyStore_; }

private:
    APIKeyStore keyStore_;
    std::shared_ptr<HttpSession> transport_;
    PlanProviderMaker planProviders_;
    APIBaseAddresses addresses_;
};

} // namespace bw
