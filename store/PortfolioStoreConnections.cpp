#include "core/AIConnection.h"
#include "core/TokenCount.h"
#include "core/AgentJob.h"
#include "core/ReviewSyncState.h"
#include "core/RoutingSettings.h"
#include "core/UsageLedger.h"
#include "store/ModelMapping.h"
#include "store/PortfolioStore.h"

namespace bw {

std::vector<AIConnection> PortfolioStore::fetchConnections() {
    auto stored = read([](Connection& c) { return records::fetchAll<AIConnection>(c); });
    std::map<std::string, AIConnection> byID;
    for (AIConnection& connection : stored) byID.emplace(connection.id, std::move(connection));
    std::vector<AIConnection> connections;
    for (const ConnectionKey& key : ConnectionKey::builtIn()) {
        auto found = byID.find(key.id());
        connections.push_back(found != byID.end() ? found->second : AIConnection::defaultConnection(key));
    }
    return connections;
}

void PortfolioStore::saveConnection(const AIConnection& connection) {
    write([&](Connection& c) { records::save(c, connection); });
}

void PortfolioStore::insertUsage(const AgentJob& job, const std::optional<UsageEntry>& usage) {
    write([&](Connection& c) {
        // The job first: its usage row refers to it.
        records::insert(c, job);
        if (usage) records::insert(c, *usage);
    });
}

bool PortfolioStore::insertAnsweredJob(const AgentJob& job, const UsageEntry& usage) {
    return write([&](Connection& c) {
        records::insert(c, job);
        records::insert(c, usage);
        // The tokens are spent whatever becomes of the limit: a removal that fails is undone on its own, and
        // the limit simply runs out at its time.
        c.execute("SAVEPOINT clearLimit");
        try {
            const bool removed = records::deleteByKey<ConnectionLimit>(c, job.connectionID);
            c.execute("RELEASE clearLimit");
            return removed;
        } catch (const DatabaseError&) {
            // SQLite ends the whole transaction on some failures (a full disk, say); then nothing can be kept.
            if (!c.isInTransaction()) throw;
            c.execute("ROLLBACK TO clearLimit");
            c.execute("RELEASE clearLimit");
            return false;
        }
    });
}

std::map<std::string, UsageSummary> PortfolioStore::fetchUsageByConnection(Date since) {
    return read([&](Connection& c) {
        std::map<std::string, UsageSummary> summaries;
        // Summed by the database; a missing cost counts as nothing (TOTAL treats NULL as 0 and gives a real).
        // Each count is held to the per-job range before it is summed, as replies' counts are when they
        // arrive, so that no stored value (an older row, a hand-edited file) can overflow SUM, which fails
        // the whole read; billions of rows would be needed to reach the integer limit.
        // "+connectionID" keeps SQLite from walking the whole connection index for the grouping: the date
        // range on the createdAt index is what keeps this read small.
        const std::string limit = std::to_string(tokensPerJobLimit);
        const std::string clamped = "MIN(MAX(COALESCE(%1, 0), 0), " + limit + ")";
        const auto sumOf = [&](std::string_view column) {
            std::string term = clamped;
            term.replace(term.find("%1"), 2, column);
            return "SUM(" + term + ") AS " + std::string(column);
        };
        const std::string sql = "SELECT connectionID, COUNT(*) AS runs, " + sumOf("inputTokens") + ", " +
                                sumOf("outputTokens") +
                                ", TOTAL(costUSD) AS costUSD FROM usageEntry WHERE createdAt >= ? GROUP BY "
                                "+connectionID";
        for (const Row& row : c.query(sql, {toSql(since)})) {
            UsageSummary summary;
            summary.connectionID = readColumn<std::string>(row, "connectionID");
            summary.runs = readColumn<std::int64_t>(row, "runs");
            summary.inputTokens = readColumn<std::int64_t>(row, "inputTokens");
            summary.outputTokens = readColumn<std::int64_t>(row, "outputTokens");
            summary.costUSD = readColumn<double>(row, "costUSD");
            summaries.emplace(summary.connectionID, std::move(summary));
        }
        return summaries;
    });
}

std::optional<std::string> PortfolioStore::lastUsedModel(std::string_view connectionID) {
    return read([&](Connection& c) -> std::optional<std::string> {
        auto row = c.queryOne("SELECT model FROM usageEntry WHERE connectionID = ? ORDER BY createdAt DESC LIMIT 1",
                              {toSql(connectionID)});
        if (!row) return std::nullopt;
        return readColumn<std::string>(*row, "model");
    });
}

std::vector<AgentJob> PortfolioStore::fetchRecentJobs(std::int64_t limit) {
    if (limit <= 0) return {};
    return read([&](Connection& c) {
        return records::fetchAll<AgentJob>(c, "ORDER BY finishedAt DESC LIMIT ?", {toSql(limit)});
    });
}

std::optional<AppStoreConnectSettings> PortfolioStore::fetchAppStoreConnectSettings() {
    return read([](Connection& c) { return records::fetchOne<AppStoreConnectSettings>(c); });
}

void PortfolioStore::saveAppStoreConnectSettings(const std::optional<AppStoreConnectSettings>& settings) {
    write([&](Connection& c) {
        if (settings) {
            records::save(c, *settings);
        } else {
            c.execute("DELETE FROM appStoreConnectSettings");
        }
    });
}

} // namespace bw
