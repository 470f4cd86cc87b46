#pragma once

// Which of the owner's AI connections serve a job kind, and in what order; where a job would go, how long it
// usually takes, and when the connections come back from their limits. Everything is read afresh from the
// store on every call.

#include "agents/AgentRouter.h"
#include "core/JobPreview.h"
#include "evolution/JobPerformer.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace bw {

class PortfolioStore;

class AgentRoutes {
public:
    // Builds the provider of one connection (in the application: the provider factory with the keyring's
    // key). Called from any thread; a connection it has no provider for may give none.
    using ProviderMaker = std::function<std::shared_ptr<const AgentProvider>(const AIConnection&)>;

    // `locale` names the locale of the time in the all-limited sentence ("" = the process's locale).
    // Throws std::invalid_argument without a store or a provider maker.
    AgentRoutes(std::shared_ptr<PortfolioStore> store, ProviderMaker makeProvider, EngineEnvironment environment = {},
                std::string locale = {});

    // The providers to try for a job kind, best first (possibly none): the connections usable this month that
    // are not at a limit, ordered by the owner's strategy with the kind's pinned route first. Throws the
    // store's errors, and an AgentFailure without connection (limitReached, with the sentence naming when the
    // first is back) when every usable connection is at its limit.
    AgentProviderList providers(AgentJobType jobType) const;
    // The enabled connections within this month's budget, in catalogue order.
    std::vector<AIConnection> usableConnections(Date now) const;

    // The first two ready destinations of a job kind, or the routing error as the problem. Never throws.
    JobPreview preview(AgentJobType jobType, std::stop_token stop = {}) const;
    // One provider as a destination: its connection with the model's name, or the model its last run used.
    // Never throws.
    JobDestination destination(const AgentProvider& provider, std::stop_token stop = {}) const;
    // The typical seconds of a job kind on the connection that would take it first; nothing without a record
    // or on any error.
    std::optional<double> typicalDuration(AgentJobType jobType) const;
    // When every usable connection is at a limit, the earliest time one is back; otherwise nothing. Throws
    // the store's errors.
    std::optional<Date> nextAvailableDate() const;

    // "Every AI connection you've turned on has reached a limit. The first should be back around <time>."
    // with the time in the locale's short time style, in the calendar's zone.
    static std::string allLimitedSentence(Date backAt, const Calendar& calendar, const std::string& locale);

    // The job providers function of every job performer built on these routes.
    JobPerformer::Providers jobProviders() const;

private:
    std::shared_ptr<PortfolioStore> store_;
    ProviderMaker makeProvider_;
    EngineEnvironment environment_;
    std::string locale_;
};

} // namespace bw
