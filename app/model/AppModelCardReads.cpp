// What the recommendation cards read: the selection's rules and where accepted work stands. Read only the
// model's state, except toggleSelection, which changes the selection.

#include "app/model/AppModel.h"
#include "app/model/PendingWork.h"
#include "core/PortfolioEntry.h"
#include "core/Recommendation.h"
#include "core/Roadmap.h"
#include "core/WorkOutcome.h"

#include <algorithm>

namespace bw {

// Progress is found by matching the recommendation's brief lineage against roadmap items and
// outcomes. The selection holds only ids, so its product is derived: selectionEntry looks it up,
// canSelectRecommendation compares against it, and toggleSelection applies that test before
// adding, so a toggle never mixes products.
std::optional<WorkProgress> AppModel::workProgress(const Recommendation& recommendation) const {
    // Past this check a result is returned even if neither lookup matches; its fields then keep
    // their defaults.
    if (recommendation.status != RecommendationStatus::accepted || !recommendation.briefLineageID) return std::nullopt;
    const Uuid& lineage = *recommendation.briefLineageID;
    WorkProgress progress;
    const auto item = std::find_if(roadmapItems().begin(), roadmapItems().end(),
                                   [&](const RoadmapItem& candidate) { return candidate.lineageID == lineage; });
    if (item != roadmapItems().end()) {
        progress.stage = item->stage;
        progress.shippedAt = item->shippedAt;
    }
    const auto outcome = std::find_if(outcomes().begin(), outcomes().end(),
                                      [&](const WorkOutcome& candidate) { return candidate.lineageID == lineage; });
    if (outcome != outcomes().end()) progress.verdict = outcome->verdict;
    return progress;
}

std::optional<PortfolioEntry> AppModel::selectionEntry() const {
    for (const Recommendation& recommendation : recommendations()) {
        // The first selected recommendation in list order decides, even when its product has no
        // entry.
        if (selection().contains(recommendation.id)) return entry(recommendation.productID);
    }
    return std::nullopt;
}

bool AppModel::canSelectRecommendation(const Recommendation& recommendation) const {
    if (recommendation.hasBrief() || recommendation.status == RecommendationStatus::declined) return false;
    if (selection().empty()) return true;
    const std::optional<PortfolioEntry> current = selectionEntry();
    // If the selection is not empty but yields no product entry, nothing more can be added.
    return current && current->product.id == recommendation.productID;
}

void AppModel::toggleSelection(const Recommendation& recommendation) {
    IDSet next = selection();
    // Removal comes first and skips the rules, so a selected recommendation that has since been
    // declined or given a brief can still be deselected.
    if (next.erase(recommendation.id) == 0) {
        if (!canSelectRecommendation(recommendation)) return;
        next.insert(recommendation.id);
    }
    setSelection(std::move(next));
}

} // namespace bw
