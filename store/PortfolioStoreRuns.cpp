// Research runs: the owner's schedule, the run record, its findings and recommendations, and the repair of
// runs that a quit left running.

#include "core/Finding.h"
#include "core/ProductRun.h"
#include "core/Recommendation.h"
#include "core/RunSchedule.h"
#include "store/ModelMapping.h"
#include "store/PortfolioStore.h"

namespace bw {

void PortfolioStore::saveSchedule(const RunSchedule& schedule) {
    write([&](Connection& c) { records::save(c, schedule); });
}

// Returns the very record that was inserted. The caller keeps it, changes it as the run proceeds
// and passes it to updateRun, which finds the row by its id.
ProductRun PortfolioStore::startRun(const Uuid& productID, RunTrigger trigger, Date now) {
    const ProductRun run = ProductRun::started(Uuid::random(), productID, trigger, now);
    write([&](Connection& c) { records::insert(c, run); });
    return run;
}

void PortfolioStore::updateRun(const ProductRun& run) {
    write([&](Connection& c) { records::update(c, run); });
}

// Treats each run marked running as abandoned, including one that is really under way, so it must
// be called before any new run starts. Runs with another status are not touched, and a second call
// finds nothing left to repair.
void PortfolioStore::repairInterruptedRuns(const Clock& clock) {
    write([&](Connection& c) {
        auto running = records::fetchAll<ProductRun>(c, "WHERE \"status\" = ?", {toSql(RunStatus::running)});
        for (ProductRun& run : running) {
            run.status = RunStatus::interrupted;
            // The real end is unknown, so the time of the repair stands in for it.
            run.finishedAt = clock();
            run.errorMessage = std::string(interruptedRunMessage);
            records::update(c, run);
        }
    });
}

// An empty list opens no write. Otherwise the findings share one write, and each must have a new
// key.
void PortfolioStore::insertFindings(const std::vector<Finding>& findings) {
    if (findings.empty()) return;
    write([&](Connection& c) {
        for (const Finding& finding : findings) records::insert(c, finding);
    });
}

void PortfolioStore::insertRecommendations(const std::vector<Recommendation>& recommendations) {
    if (recommendations.empty()) return;
    write([&](Connection& c) {
        for (const Recommendation& recommendation : recommendations) records::insert(c, recommendation);
    });
}

std::vector<Finding> PortfolioStore::fetchFindings() {
    return read([](Connection& c) { return records::fetchAll<Finding>(c, "ORDER BY \"createdAt\" DESC"); });
}

std::vector<ProductRun> PortfolioStore::fetchRecentRuns(std::int64_t limit) {
    // SQLite reads a negative limit as none at all.
    const std::int64_t rows = limit < 0 ? 0 : limit;
    return read([&](Connection& c) {
        return records::fetchAll<ProductRun>(c, "ORDER BY \"startedAt\" DESC LIMIT ?", {toSql(rows)});
    });
}

} // namespace bw
