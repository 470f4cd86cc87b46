#include "core/Roadmap.h"
#include "core/WorkOutcome.h"
#include "store/ModelMapping.h"
#include "store/PortfolioStore.h"

namespace bw {

void PortfolioStore::insertReleases(const std::vector<Release>& releases) {
    write([&](Connection& c) {
        for (const Release& release : releases) records::insertIgnoringConflicts(c, release);
    });
}

std::vector<Release> PortfolioStore::fetchReleases() {
    return read([](Connection& c) { return records::fetchAll<Release>(c, "ORDER BY releasedAt DESC"); });
}

std::vector<RoadmapItem> PortfolioStore::fetchRoadmapItems() {
    return read([](Connection& c) { return records::fetchAll<RoadmapItem>(c); });
}

void PortfolioStore::setRoadmapStage(WorkStage stage, const Uuid& lineageID, const Uuid& productID,
                                     std::optional<Date> shippedAt, const std::optional<Uuid>& releaseID, Date now) {
    write([&](Connection& c) {
        const RoadmapItem item = records::fetchByKey<RoadmapItem>(c, lineageID)
                                     .value_or(RoadmapItem::planned(lineageID, productID))
                                     .movedTo(stage, now, shippedAt, releaseID);
        records::save(c, item);
        // Any move makes an earlier measurement stale.
        records::deleteByKey<WorkOutcome>(c, lineageID);
    });
}

void PortfolioStore::saveOutcome(const WorkOutcome& outcome) {
    write([&](Connection& c) { records::save(c, outcome); });
}

std::vector<WorkOutcome> PortfolioStore::fetchOutcomes() {
    return read([](Connection& c) { return records::fetchAll<WorkOutcome>(c, "ORDER BY measuredAt DESC"); });
}

} // namespace bw
