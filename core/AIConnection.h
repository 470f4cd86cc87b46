#pragma once

// The owner's AI connections: the providers, the two ways of reaching one, the seven built-in connection
// slots, the settings of one connection with its defaults, and the cost of one call.

#include "base/Enum.h"
#include "base/Json.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

enum class AIProvider { anthropic, openAI, gemini, deepSeek, kimi };
template <>
inline constexpr std::array allCases<AIProvider> = {AIProvider::anthropic, AIProvider::openAI, AIProvider::gemini,
                                                    AIProvider::deepSeek, AIProvider::kimi};
std::string_view storedValue(AIProvider provider);
std::optional<AIProvider> parseAIProvider(std::string_view text);
// "Claude", "OpenAI", "Gemini", "DeepSeek", "Kimi".
std::string displayName(AIProvider provider);
// True for the providers that have a plan slot (anthropic, openAI).
bool offersPlan(AIProvider provider);
bool canSearchWeb(AIProvider provider);
// Every provider reads images except DeepSeek, which does only with a model whose name contains "flash".
bool canReadImages(AIProvider provider, std::string_view model);

enum class ConnectionMode { plan, apiKey };
template <>
inline constexpr std::array allCases<ConnectionMode> = {ConnectionMode::plan, ConnectionMode::apiKey};
std::string_view storedValue(ConnectionMode mode);
std::optional<ConnectionMode> parseConnectionMode(std::string_view text);
// "Plan", "API key".
std::string title(ConnectionMode mode);

// One connection slot: a provider reached in one mode.
struct ConnectionKey {
    AIProvider provider = AIProvider::anthropic;
    ConnectionMode mode = ConnectionMode::plan;

    // "<provider>.<mode>" by stored values, e.g. "anthropic.plan".
    std::string id() const;
    // The provider's display name and " plan" or " API": "Claude plan", "DeepSeek API".
    std::string subtitle() const;
    // Which of the owner's accounts the connection uses.
    std::string accountDescription() const;

    // The seven slots the system knows, in catalogue order: the Claude and OpenAI plans, then the API keys of
    // Claude, OpenAI, Gemini, DeepSeek and Kimi.
    static const std::vector<ConnectionKey>& builtIn();

    bool operator==(const ConnectionKey&) const = default;
};

struct ProviderConnections;

// The settings of one connection.
struct AIConnection {
    std::string id;
    AIProvider provider = AIProvider::anthropic;
    ConnectionMode mode = ConnectionMode::plan;
    bool isEnabled = false;
    std::string model;          // empty: no model named (a plan then uses its tool's default)
    std::string executablePath; // plan connections: the chosen tool; empty: look it up on the machine
    std::optional<double> monthlyBudgetUSD;
    std::optional<double> inputPricePerMTok;
    std::optional<double> outputPricePerMTok;

    ConnectionKey key() const { return {provider, mode}; }

    // A connection for a slot; id, provider and mode come from the key.
    static AIConnection make(const ConnectionKey& key, bool isEnabled, std::string model, std::string executablePath,
                             std::optional<double> monthlyBudgetUSD, std::optional<double> inputPricePerMTok,
                             std::optional<double> outputPricePerMTok);
    // The slot's settings before the owner changes anything: plans on, API keys off with their default models
    // and prices.
    static AIConnection defaultConnection(const ConnectionKey& key);

    // US dollars for one call; absent for plan connections and for API-key connections without both prices.
    std::optional<double> estimatedCost(std::int64_t inputTokens, std::int64_t outputTokens) const;

    // One group per provider that has connections, in provider order; plans before API keys within a group,
    // otherwise in the given order.
    static std::vector<ProviderConnections> groupedByProvider(const std::vector<AIConnection>& connections);

    bool operator==(const AIConnection&) const = default;
};

// One provider with its connections, for screens that group by provider.
struct ProviderConnections {
    AIProvider provider = AIProvider::anthropic;
    std::vector<AIConnection> connections;

    bool operator==(const ProviderConnections&) const = default;
};

Json encodeJson(const AIConnection& connection);
AIConnection decodeJson(const Json& json, JsonTag<AIConnection>);

namespace ProviderPolicy {
// A short warning shown with the connection, or nothing.
std::optional<std::string> providerNote(const ConnectionKey& key);
} // namespace ProviderPolicy

} // namespace bw
