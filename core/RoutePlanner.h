#pragma once

// Which AI connections may take a job and in which order they are tried.

#include "base/Date.h"
#include "core/AIConnection.h"
#include "core/AgentJob.h"
#include "core/RoutingSettings.h"
#include "core/UsageLedger.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bw {

// Connection id to the input plus output tokens of its usage in the last seven days.
using RecentTokens = std::map<std::string, std::int64_t>;
// Connection id to, per kind of job, the median seconds of its succeeded jobs in the last thirty days.
using TypicalSeconds = std::map<std::string, std::map<AgentJobType, double>>;

// The recent record of usage and speed that the routing strategies read.
struct RoutingHistory {
    RecentTokens recentTokens;
    TypicalSeconds typicalSeconds;

    static constexpr std::int64_t recentTokensWindowSeconds = 604'800;   // 7 days
    static constexpr std::int64_t typicalSecondsWindowSeconds = 2'592'000; // 30 days

    // Builds the history at `now` from usage entries and job records: tokens of the entries created at or
    // after now minus 7 days; the median duration (finish minus start) of the succeeded jobs finished at or
    // after now minus 30 days, per connection and kind.
    static RoutingHistory fromRecords(const std::vector<UsageEntry>& entries, const std::vector<AgentJob>& jobs,
                                      Date now);
    // The element at position count / 2 of the sorted values (the upper middle for an even count); nothing
    // for no values.
    static std::optional<double> median(std::vector<double> values);

    bool operator==(const RoutingHistory&) const = default;
};

namespace RoutePlanner {

// The start of the calendar month that contains `date`.
Date monthStart(Date date, const Calendar& calendar);

// The enabled connections that may still spend this month: no budget, or a budget strictly above this
// month's cost. Keeps the given order.
std::vector<AIConnection> connectionsWithinBudget(const std::vector<AIConnection>& connections,
                                                  const std::map<std::string, UsageSummary>& usage);

// When every connection has an active limit, the earliest time one is back; otherwise nothing.
std::optional<Date> firstAvailableAfter(const std::vector<AIConnection>& connections,
                                        const std::vector<ConnectionLimit>& limits, Date now);

// The connections to try, in order: those without an active limit, ordered by the strategy, with the job
// kind's preferred connection (if it is among them) moved first and given the route's model.
std::vector<AIConnection> plan(const std::vector<AIConnection>& candidates, AgentJobType jobType,
                               RoutingStrategy strategy, const std::optional<JobRoute>& route,
                               const std::vector<ConnectionLimit>& limits, const RecentTokens& recentTokens,
                               const TypicalSeconds& typicalSeconds, Date now);

// The same connections ordered by the strategy: plans before API keys (cheapest key first); spreadPlans
// puts the least-used plan first; fastest orders the whole list by typical duration for the kind.
std::vector<AIConnection> orderByStrategy(const std::vector<AIConnection>& connections, AgentJobType jobType,
                                          RoutingStrategy strategy, const RecentTokens& recentTokens,
                                          const TypicalSeconds& typicalSeconds);

} // namespace RoutePlanner

} // namespace bw
