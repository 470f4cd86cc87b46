#include "agents/AgentRouter.h"

#include "core/TokenCount.h"

namespace bw::AgentRouter {

namespace {

// The answer with its token counts held to the range of one job, whatever the provider claimed.
AgentResponse withClampedCounts(AgentResponse response) {
    response.inputTokens = clampedTokenCount(response.inputTokens);
    response.outputTokens = clampedTokenCount(response.outputTokens);
    return response;
}

} // namespace

AgentOutcome routeAgentRequest(const AgentRequest& request, const AgentProviderList& providers,
                               const std::function<void(const AgentFailure&)>& onFailure, std::stop_token stop) {
    if (providers.empty()) {
        throw AgentFailure(std::nullopt, AgentError::notConfigured("Turn on an AI connection in AI Usage first."));
    }
    std::optional<AgentFailure> held;
    bool triedAndFailed = false;
    for (std::size_t index = 0; index < providers.size(); ++index) {
        const AgentProvider& provider = *providers[index];
        auto availability = provider.availability(stop);
        if (!availability.isReady()) {
            if (!held) {
                const auto& connection = provider.connection();
                held.emplace(connection,
                             AgentError::notConfigured(connection.key().subtitle() + ": " + availability.text));
            }
            continue;
        }
        const AIConnection connection = provider.connection();
        std::optional<AgentFailure> failure;
        try {
            return {connection, withClampedCounts(provider.perform(request, stop))};
        } catch (const AgentError& error) {
            failure.emplace(connection, error);
        } catch (const std::exception& error) {
            failure.emplace(connection, AgentError::failed(error.what()));
        }
        if (onFailure) onFailure(*failure);
        if (!failure->error.allowsFallback() || index + 1 == providers.size() || stop.stop_requested()) {
            throw *failure;
        }
        held = std::move(failure);
        triedAndFailed = true;
    }
    if (!held) {
        throw AgentFailure(std::nullopt, AgentError::notConfigured("Turn on an AI connection in AI Usage first."));
    }
    if (!triedAndFailed && onFailure) onFailure(*held);
    throw *held;
}

} // namespace bw::AgentRouter
