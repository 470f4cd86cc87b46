// What the main window, the sidebar and the portfolio read of the model: derived from its state alone.

#include "agents/AgentProvider.h"
#include "app/model/AppModel.h"
#include "app/model/HeldRecommendations.h"
#include "core/BuildStandard.h"
#include "core/DesignBrief.h"
#include "core/PortfolioEntry.h"
#include "core/Recommendation.h"
#include "core/SetupProgress.h"
#include "core/StandardsCheck.h"

#include <algorithm>
#include <iterator>
#include <map>

namespace bw {

namespace {

std::vector<Recommendation> withStatus(const std::vector<Recommendation>& all, RecommendationStatus status) {
    std::vector<Recommendation> result;
    std::copy_if(all.begin(), all.end(), std::back_inserter(result),
                 [status](const Recommendation& recommendation) { return recommendation.status == status; });
    return result;
}

} // namespace

const std::vector<std::size_t>& AppModel::proposedOrder() const {
    // Kept with the held list: made on the worker that read it, or once after a change.
    return heldIndex().proposedOrder(recommendations());
}

std::vector<Recommendation> AppModel::proposedRecommendations() const {
    std::vector<Recommendation> result;
    const std::vector<std::size_t>& order = proposedOrder();
    result.reserve(order.size());
    for (const std::size_t index : order) result.push_back(recommendations()[index]);
    return result;
}

std::vector<Recommendation> AppModel::parkedRecommendations() const {
    return withStatus(recommendations(), RecommendationStatus::parked);
}

std::int64_t AppModel::proposedRecommendationCount() const {
    if (hasReadRecommendations()) return heldIndex().proposed();
    std::int64_t waiting = 0;
    for (const PortfolioEntry& entry : entries()) waiting += entry.waitingRecommendations;
    return waiting;
}

std::int64_t AppModel::parkedRecommendationCount() const {
    return hasReadRecommendations() ? heldIndex().parked() : parkedBeforeRead_;
}

bool AppModel::hasReadRecommendations() const { return heldIndex().isRead(); }

std::vector<Recommendation> AppModel::acceptedRecommendationsWithoutBrief() const {
    std::vector<Recommendation> result;
    const HeldRecommendations& index = heldIndex();
    for (const std::size_t at : index.positions(recommendations(), index.acceptedWithoutBrief())) {
        result.push_back(recommendations()[at]);
    }
    return result;
}

std::size_t AppModel::acceptedWithoutBriefCount() const { return heldIndex().acceptedWithoutBrief().size(); }

std::vector<DesignBrief> AppModel::latestBriefs() const {
    // The briefs are newest first, so the first one met of a lineage is its latest version.
    std::set<Uuid> met;
    std::vector<DesignBrief> result;
    for (const DesignBrief& brief : briefs()) {
        if (met.insert(brief.lineageID).second) result.push_back(brief);
    }
    return result;
}

std::size_t AppModel::latestBriefCount() const {
    if (latestBriefCount_) return *latestBriefCount_;
    std::vector<Uuid> lineages;
    lineages.reserve(briefs().size());
    for (const DesignBrief& brief : briefs()) lineages.push_back(brief.lineageID);
    std::sort(lineages.begin(), lineages.end());
    latestBriefCount_ =
        static_cast<std::size_t>(std::distance(lineages.begin(), std::unique(lineages.begin(), lineages.end())));
    return *latestBriefCount_;
}

std::vector<PortfolioEntry> AppModel::productsFailingStandards() const {
    // A product fails only by a standard in force that its latest check found a gap in, the EU pack's
    // standards for its market included.
    std::vector<PortfolioEntry> result;
    if (!hasActiveStandards()) return result;
    for (const PortfolioEntry& candidate : nonSampleEntries()) {
        if (standardsStatus(candidate.id()).hasGaps()) result.push_back(candidate);
    }
    return result;
}

bool AppModel::isRecommendationAccepted(const Uuid& recommendationID) const {
    const HeldRecommendations::Place* place = heldIndex().find(recommendationID);
    return place && place->status == RecommendationStatus::accepted;
}

} // namespace bw
