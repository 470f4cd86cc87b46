#include "core/RoutePlanner.h"

#include "base/Saturating.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace bw {

namespace {

// Input plus output price per million tokens; nothing when either is missing or not a finite number.
std::optional<double> price(const AIConnection& connection) {
    if (!connection.inputPricePerMTok || !connection.outputPricePerMTok) return std::nullopt;
    const double sum = *connection.inputPricePerMTok + *connection.outputPricePerMTok;
    if (!std::isfinite(sum)) return std::nullopt;
    return sum;
}

std::optional<double> typicalSecondsOf(const TypicalSeconds& typicalSeconds, const std::string& id,
                                       AgentJobType jobType) {
    const auto byConnection = typicalSeconds.find(id);
    if (byConnection == typicalSeconds.end()) return std::nullopt;
    const auto byKind = byConnection->second.find(jobType);
    if (byKind == byConnection->second.end() || std::isnan(byKind->second)) return std::nullopt;
    return byKind->second;
}

// Present values before absent ones, smaller present values first.
bool lessPresentFirst(const std::optional<double>& a, const std::optional<double>& b) {
    if (a && b) return *a < *b;
    return a.has_value() && !b.has_value();
}

bool hasActiveLimit(const AIConnection& connection, const std::vector<ConnectionLimit>& limits, Date now) {
    return std::any_of(limits.begin(), limits.end(), [&](const ConnectionLimit& limit) {
        return limit.connectionID == connection.id && limit.isActive(now);
    });
}

} // namespace

std::optional<double> RoutingHistory::median(std::vector<double> values) {
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

RoutingHistory RoutingHistory::fromRecords(const std::vector<UsageEntry>& entries, const std::vector<AgentJob>& jobs,
                                           Date now) {
    RoutingHistory history;
    const Date tokensFrom = now - std::chrono::seconds(recentTokensWindowSeconds);
    for (const auto& entry : entries) {
        if (entry.createdAt < tokensFrom) continue;
        auto& total = history.recentTokens[entry.connectionID];
        total = saturatingAdd(total, saturatingAdd(entry.inputTokens, entry.outputTokens));
    }

    const Date jobsFrom = now - std::chrono::seconds(typicalSecondsWindowSeconds);
    std::map<std::string, std::map<AgentJobType, std::vector<double>>> durations;
    for (const auto& job : jobs) {
        if (job.status != AgentJobStatus::succeeded || job.finishedAt < jobsFrom) continue;
        const double seconds = std::chrono::duration<double>(job.finishedAt - job.startedAt).count();
        durations[job.connectionID][job.type].push_back(seconds);
    }
    for (auto& [connectionID, byKind] : durations) {
        for (auto& [kind, values] : byKind) {
            history.typicalSeconds[connectionID][kind] = *median(std::move(values));
        }
    }
    return history;
}

namespace RoutePlanner {

Date monthStart(Date date, const Calendar& calendar) {
    return calendar.startOfMonth(date);
}

std::vector<AIConnection> connectionsWithinBudget(const std::vector<AIConnection>& connections,
                                                  const std::map<std::string, UsageSummary>& usage) {
    std::vector<AIConnection> result;
    for (const auto& connection : connections) {
        if (!connection.isEnabled) continue;
        if (connection.monthlyBudgetUSD) {
            const auto summary = usage.find(connection.id);
            const double spent = summary == usage.end() ? 0.0 : summary->second.costUSD;
            if (!(*connection.monthlyBudgetUSD > spent)) continue;
        }
        result.push_back(connection);
    }
    return result;
}

std::optional<Date> firstAvailableAfter(const std::vector<AIConnection>& connections,
                                        const std::vector<ConnectionLimit>& limits, Date now) {
    if (connections.empty()) return std::nullopt;
    std::optional<Date> earliest;
    for (const auto& connection : connections) {
        const auto limit = std::find_if(limits.begin(), limits.end(), [&](const ConnectionLimit& candidate) {
            return candidate.connectionID == connection.id;
        });
        if (limit == limits.end() || !limit->isActive(now)) return std::nullopt;
        if (!earliest || limit->availableAfter < *earliest) earliest = limit->availableAfter;
    }
    return earliest;
}

std::vector<AIConnection> orderByStrategy(const std::vector<AIConnection>& connections, AgentJobType jobType,
                                          RoutingStrategy strategy, const RecentTokens& recentTokens,
                                          const TypicalSeconds& typicalSeconds) {
    // Stable sorts keep the given positions for equal keys.
    std::vector<AIConnection> plans;
    std::vector<AIConnection> keys;
    for (const auto& connection : connections) {
        (connection.mode == ConnectionMode::plan ? plans : keys).push_back(connection);
    }

    std::stable_sort(keys.begin(), keys.end(), [](const AIConnection& a, const AIConnection& b) {
        return lessPresentFirst(price(a), price(b));
    });

    if (strategy == RoutingStrategy::spreadPlans) {
        const auto tokens = [&](const AIConnection& connection) {
            const auto found = recentTokens.find(connection.id);
            return found == recentTokens.end() ? std::int64_t{0} : found->second;
        };
        std::stable_sort(plans.begin(), plans.end(),
                         [&](const AIConnection& a, const AIConnection& b) { return tokens(a) < tokens(b); });
    }

    std::vector<AIConnection> ordered = std::move(plans);
    ordered.insert(ordered.end(), keys.begin(), keys.end());

    if (strategy == RoutingStrategy::fastest) {
        std::stable_sort(ordered.begin(), ordered.end(), [&](const AIConnection& a, const AIConnection& b) {
            return lessPresentFirst(typicalSecondsOf(typicalSeconds, a.id, jobType),
                                    typicalSecondsOf(typicalSeconds, b.id, jobType));
        });
    }
    return ordered;
}

std::vector<AIConnection> plan(const std::vector<AIConnection>& candidates, AgentJobType jobType,
                               RoutingStrategy strategy, const std::optional<JobRoute>& route,
                               const std::vector<ConnectionLimit>& limits, const RecentTokens& recentTokens,
                               const TypicalSeconds& typicalSeconds, Date now) {
    std::vector<AIConnection> available;
    for (const auto& connection : candidates) {
        if (!hasActiveLimit(connection, limits, now)) available.push_back(connection);
    }

    std::vector<AIConnection> ordered = orderByStrategy(available, jobType, strategy, recentTokens, typicalSeconds);

    if (route) {
        const auto preferred = std::find_if(ordered.begin(), ordered.end(), [&](const AIConnection& connection) {
            return connection.id == route->connectionID;
        });
        if (preferred != ordered.end()) {
            AIConnection first = *preferred;
            ordered.erase(preferred);
            if (!route->model.empty()) first.model = route->model;
            ordered.insert(ordered.begin(), std::move(first));
        }
    }
    return ordered;
}

} // namespace RoutePlanner

} // namespace bw
