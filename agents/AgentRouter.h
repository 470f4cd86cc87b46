#pragma once

#include "agents/AgentProvider.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace bw {

struct AgentOutcome {
    AIConnection connection; // the connection that answered
    AgentResponse response;

    bool operator==(const AgentOutcome&) const = default;
};

// Why no connection answered. Without a connection when the failure concerns none in particular.
class AgentFailure : public Error {
public:
    AgentFailure(std::optional<AIConnection> connection, AgentError error)
        : Error(error.message()), connection(std::move(connection)), error(std::move(error)) {}

    std::optional<AIConnection> connection;
    AgentError error;

    std::string message() const { return error.message(); }
};

using AgentProviderList = std::vector<std::shared_ptr<const AgentProvider>>;

namespace AgentRouter {

// Tries the providers strictly in order until one answers. Every failure of a connection that was tried
// reaches onFailure once (before the next connection is asked); when no connection could be tried at all,
// the first one's unavailability is reported once. Throws AgentFailure: the most recent failure of a tried
// connection, or the first unavailability. invalidOutput and refused end the walk at once, and so does a
// stop request.
AgentOutcome routeAgentRequest(const AgentRequest& request, const AgentProviderList& providers,
                               const std::function<void(const AgentFailure&)>& onFailure, std::stop_token stop = {});

} // namespace AgentRouter

} // namespace bw
