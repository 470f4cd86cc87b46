/*
 * Tracks work from plan to measured result: releases, the stage of each roadmap item and the
 * outcome measured for it. Items and outcomes share the lineage id as key, and changing a stage
 * discards the outcome, so an outcome has to be saved after the move it measures.
 */
#include "core/Roadmap.h"
#include "core/WorkOutcome.h"
#include "store/ModelMapping.h"
#include "store/PortfolioStore.h"

namespace bw {

// A release that conflicts with a stored one is skipped and the rest still go in, so a full list
// can be passed again.
void PortfolioStore::insertReleases(const std::vector<Release>& releases) {
    write([&](Connection& c) {
        for (const Release& release : releases) records::insertIgnoringConflicts(c, release);
    });
}

std::vector<UnreleasedVersion> PortfolioStore::fetchUnreleasedVersions(const Uuid& productID, std::int64_t limit) {
    // SQLite reads a negative limit as none; a count below one asks for nothing.
    if (limit <= 0) return {};
    return read([&](Connection& c) {
        std::vector<UnreleasedVersion> found;
        // The inner SELECT takes the product's newest reviews first, and just those are filtered
        // and grouped. So limit counts reviews, not versions, and the date is the earliest within
        // that window. With limit 3 and reviews of 2.0 on day 9, 2.1 on day 8, and 2.0 on days 7
        // and 1, where 2.1 is released, the result is 2.0 with day 7.
        for (const Row& row : c.query(
                 "SELECT \"surfaceID\", \"appVersion\", MIN(\"reviewedAt\") AS \"firstReviewedAt\" FROM "
                 "(SELECT \"surfaceID\", \"appVersion\", \"reviewedAt\" FROM \"userVoiceItem\" WHERE \"productID\" = ? "
                 "ORDER BY \"reviewedAt\" DESC LIMIT ?) AS \"newest\" "
                 "WHERE \"appVersion\" IS NOT NULL AND \"appVersion\" <> '' AND NOT EXISTS (SELECT 1 FROM \"release\" "
                 "WHERE \"release\".\"surfaceID\" = \"newest\".\"surfaceID\" AND \"release\".\"version\" = "
                 "\"newest\".\"appVersion\") "
                 "GROUP BY \"surfaceID\", \"appVersion\"",
                 {toSql(productID), toSql(limit)})) {
            found.push_back(UnreleasedVersion{readColumn<Uuid>(row, "surfaceID"), readColumn<std::string>(row, "appVersion"),
                                              readColumn<Date>(row, "firstReviewedAt")});
        }
        return found;
    });
}

std::vector<Release> PortfolioStore::fetchReleases() {
    return read([](Connection& c) { return records::fetchAll<Release>(c, "ORDER BY releasedAt DESC"); });
}

std::vector<RoadmapItem> PortfolioStore::fetchRoadmapItems() {
    return read([](Connection& c) { return records::fetchAll<RoadmapItem>(c); });
}

// An item without a row starts as planned, and productID matters just in that case. Moving an item
// to the stage it already has still deletes its outcome.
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
