// The roadmap's look-ups and its one write: the stage of a brief lineage, followed by the measurement of
// shipped work.

#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "app/model/HeldRecommendations.h"
#include "app/model/OperationFrame.h"
#include "app/model/Lookup.h"
#include "app/model/ModelEngines.h"
#include "app/model/RoadmapListing.h"
#include "core/DesignBrief.h"
#include "core/HandoffBuilder.h"
#include "core/Roadmap.h"
#include "core/WorkOutcome.h"
#include "store/PortfolioStore.h"

#include <qcoro/qcorotask.h>

namespace bw {

namespace {

// Answers roadmap questions from the model's loaded lists and moves a brief lineage to a new
// stage. The lanes, the listing and the lineage index are each built on first use and kept in the
// model; the listing builds on the lanes, and the per-lineage look-ups go through the index. A
// stage change runs as awaited work on the store, then measures outcomes if the write succeeded,
// and ends with a reload.
void measureOutcomes(ModelEngines* engines, Date now) { engines->measureOutcomes(now); }

} // namespace

std::shared_ptr<const RoadmapListing> AppModel::roadmapListing() const {
    if (!roadmapListing_) {
        const HeldRecommendations& index = heldIndex();
        roadmapListing_ = std::make_shared<const RoadmapListing>(
            makeRoadmapListing(*roadmapLanes(), recommendations(),
                               index.positions(recommendations(), index.acceptedWithoutBrief()), entries()));
    }
    // Callers share ownership, so a listing they hold stays valid even if the model drops its own
    // pointer.
    return roadmapListing_;
}

std::shared_ptr<const RoadmapLanes> AppModel::roadmapLanes() const {
    if (!roadmapLanes_) roadmapLanes_ = std::make_shared<const RoadmapLanes>(makeRoadmapLanes(briefs(), roadmapItems()));
    return roadmapLanes_;
}

// Maps a lineage to positions in the loaded lists, not to copies. The index is therefore valid
// only for the lists it was built from and must not outlive a change to them.
const AppModel::LineagePlaces& AppModel::lineagePlaces() const {
    if (!lineagePlaces_) {
        LineagePlaces places;
        // emplace keeps the first entry, so if two items share a lineage, the earlier one in the
        // list wins.
        for (std::size_t at = 0; at < roadmapItems().size(); ++at) places.item.emplace(roadmapItems()[at].lineageID, at);
        for (std::size_t at = 0; at < outcomes().size(); ++at) places.outcome.emplace(outcomes()[at].lineageID, at);
        // A lineage can have several handoffs; their positions stay in list order.
        for (std::size_t at = 0; at < handoffs().size(); ++at) places.handoffs[handoffs()[at].lineageID].push_back(at);
        lineagePlaces_ = std::move(places);
    }
    return *lineagePlaces_;
}

std::optional<RoadmapItem> AppModel::roadmapItemForLineage(const Uuid& lineageID) const {
    const auto found = lineagePlaces().item.find(lineageID);
    return found == lineagePlaces().item.end() ? std::nullopt : std::optional(roadmapItems()[found->second]);
}

std::optional<WorkOutcome> AppModel::outcomeForLineage(const Uuid& lineageID) const {
    const auto found = lineagePlaces().outcome.find(lineageID);
    return found == lineagePlaces().outcome.end() ? std::nullopt : std::optional(outcomes()[found->second]);
}

std::optional<Release> AppModel::releaseWithID(const Uuid& releaseID) const {
    return firstMatchingID(releases(), releaseID);
}

std::vector<Release> AppModel::releasesForProduct(const Uuid& productID) const {
    std::vector<Release> found;
    for (const Release& release : releases()) {
        if (release.productID == productID) found.push_back(release);
    }
    return found;
}

std::optional<Release> AppModel::suggestedShippingRelease(const Uuid& lineageID) const {
    const std::optional<RoadmapItem> item = roadmapItemForLineage(lineageID);
    if (!item || item->stage != WorkStage::inProgress || !item->startedAt) return std::nullopt;
    for (const Release& release : releasesForProduct(item->productID)) {
        // Strictly later than the start, and the first match in list order wins: with a start at
        // 100 and releases listed at 90, 120, 110, the result is 120.
        if (release.releasedAt > *item->startedAt) return release;
    }
    return std::nullopt;
}

QCoro::Task<void> AppModel::setBriefStage(WorkStage stage, DesignBrief brief, std::optional<Date> shippedAt,
                                          std::optional<Uuid> releaseID) {
    const std::shared_ptr<PortfolioStore> db = store();
    const Date moment = now();
    const bool staged = co_await routedWork(*this, &PortfolioStore::setRoadmapStage, db, stage, brief.lineageID,
                                            brief.productID, shippedAt, releaseID, moment);
    // Outcomes are measured only after the stage is stored; a failed write skips this but still
    // reloads.
    if (staged) {
        ModelEngines* engineSet = &engines();
        // The clock is read again because time passed while the write was awaited.
        const Date measuredAt = now();
        co_await routedWork(*this, &measureOutcomes, engineSet, measuredAt);
    }
    co_await reload();
}

} // namespace bw
