/*
 * Holds what is needed to choose a connection for a job: the owner's strategy, routes per job
 * type, limits on connections and statistics on past use. Settings, routes and limits are saved
 * and read as plain records. The history is computed afresh on each call from usage entries and
 * finished jobs, and is not stored.
 */
#include "base/Saturating.h"
#include "core/TokenCount.h"
#include "core/AgentJob.h"
#include "core/RoutePlanner.h"
#include "core/RoutingSettings.h"
#include "store/ModelMapping.h"
#include "store/PortfolioStore.h"

#include <algorithm>
#include <chrono>

namespace bw {

// Without a saved row the default strategy is returned but not written, so the table stays empty
// until saveRoutingSettings.
RoutingSettings PortfolioStore::fetchRoutingSettings() {
    return read([](Connection& c) {
        return records::fetchOne<RoutingSettings>(c).value_or(RoutingSettings{.id = 1, .strategy = RoutingStrategy::plansFirst});
    });
}

void PortfolioStore::saveRoutingSettings(const RoutingSettings& settings) {
    write([&](Connection& c) { records::save(c, settings); });
}

std::vector<JobRoute> PortfolioStore::fetchJobRoutes() {
    return read([](Connection& c) { return records::fetchAll<JobRoute>(c); });
}

// No route means the job type goes back to having none of its own. When a route is given, its own
// key decides the row and jobType is not looked at.
void PortfolioStore::setJobRoute(const std::optional<JobRoute>& route, AgentJobType jobType) {
    write([&](Connection& c) {
        if (route) {
            records::save(c, *route);
        } else {
            records::deleteByKey<JobRoute>(c, jobType);
        }
    });
}

std::vector<ConnectionLimit> PortfolioStore::fetchConnectionLimits() {
    return read([](Connection& c) { return records::fetchAll<ConnectionLimit>(c); });
}

void PortfolioStore::saveConnectionLimit(const ConnectionLimit& limit) {
    write([&](Connection& c) { records::save(c, limit); });
}

bool PortfolioStore::clearConnectionLimit(std::string_view connectionID) {
    return write([&](Connection& c) { return records::deleteByKey<ConnectionLimit>(c, std::string(connectionID)); });
}

// Failed and unfinished jobs don't count; without a succeeded job for this product and type the
// result is empty.
std::optional<Date> PortfolioStore::lastSuccessfulJobDate(AgentJobType jobType, const Uuid& productID) {
    return read([&](Connection& c) -> std::optional<Date> {
        auto row = c.queryOne("SELECT finishedAt FROM agentJob WHERE type = ? AND productID = ? AND status = ? "
                              "ORDER BY finishedAt DESC LIMIT 1",
                              {toSql(jobType), toSql(productID), toSql(AgentJobStatus::succeeded)});
        if (!row) return std::nullopt;
        return readColumn<Date>(*row, "finishedAt");
    });
}

RoutingHistory PortfolioStore::fetchRoutingHistory(Date now) {
    // Only the columns the two statistics need are read (and checked), so that the job performer's call
    // stays cheap however long the history grows.
    const Date tokensFrom = now - std::chrono::seconds(RoutingHistory::recentTokensWindowSeconds);
    const Date jobsFrom = now - std::chrono::seconds(RoutingHistory::typicalSecondsWindowSeconds);
    return read([&](Connection& c) {
        RoutingHistory history;
        for (const Row& row : c.query("SELECT connectionID, inputTokens, outputTokens FROM usageEntry WHERE createdAt >= ?",
                                      {toSql(tokensFrom)})) {
            auto& total = history.recentTokens[readColumn<std::string>(row, "connectionID")];
            // Each count is clamped before it is added, and the additions stop at the largest
            // value, since signed overflow would be undefined. A connection seen for the first
            // time starts at zero.
            total = saturatingAdd(total, saturatingAdd(clampedTokenCount(readColumn<std::int64_t>(row, "inputTokens")),
                                                       clampedTokenCount(readColumn<std::int64_t>(row, "outputTokens"))));
        }

        // A median needs all values of its group at once, so durations are gathered per connection
        // and job type before any is computed.
        std::map<std::string, std::map<AgentJobType, std::vector<double>>> durations;
        // A job with a NULL finishedAt fails the comparison in SQL, so the date read below is
        // present.
        for (const Row& row : c.query("SELECT connectionID, type, startedAt, finishedAt FROM agentJob "
                                      "WHERE finishedAt >= ? AND status = ?",
                                      {toSql(jobsFrom), toSql(AgentJobStatus::succeeded)})) {
            const auto seconds = std::chrono::duration<double>(readColumn<Date>(row, "finishedAt") -
                                                               readColumn<Date>(row, "startedAt"))
                                     .count();
            durations[readColumn<std::string>(row, "connectionID")][readColumn<AgentJobType>(row, "type")].push_back(
                seconds);
        }
        for (auto& [connectionID, byType] : durations) {
            for (auto& [type, values] : byType) {
                // A group exists only because a duration was pushed into it, so the median has a
                // value to dereference. Durations of 10, 40 and 20 seconds give 20. The values are
                // moved out, so durations is spent after this loop.
                history.typicalSeconds[connectionID][type] = *RoutingHistory::median(std::move(values));
            }
        }
        return history;
    });
}

} // namespace bw
