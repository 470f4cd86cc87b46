// One product's slice of the model's lists, a recommendation's brief, and saving a product's research
// schedule. The look-ups keep the order of the list they read; a product's recommendations come from the held
// list's index.

#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "app/model/OperationFrame.h"
#include "app/model/HeldRecommendations.h"
#include "app/model/Lookup.h"
#include "core/DesignBrief.h"
#include "core/Finding.h"
#include "core/PortfolioEntry.h"
#include "core/ProductRun.h"
#include "core/Recommendation.h"
#include "core/RunSchedule.h"
#include "store/PortfolioStore.h"

#include <qcoro/qcorotask.h>

namespace bw {

std::optional<PortfolioEntry> AppModel::entry(const Uuid& productID) const {
    if (const PortfolioEntry* found = findEntry(productID)) return *found;
    return std::nullopt;
}

// The briefs are newest first, so the first of the lineage is its latest version.
std::optional<DesignBrief> AppModel::briefForRecommendation(const Recommendation& recommendation) const {
    if (!recommendation.briefLineageID) return std::nullopt;
    return firstMatchingID(briefs(), *recommendation.briefLineageID, &DesignBrief::lineageID);
}

// From the held list's index: what the product's rows cost, not a walk over every held recommendation.
std::vector<Recommendation> AppModel::recommendationsForProduct(const Uuid& productID) const {
    const std::vector<Recommendation>& held = recommendations();
    std::vector<Recommendation> rows;
    for (const std::size_t at : heldIndex().productPositions(held, productID)) rows.push_back(held[at]);
    return rows;
}

std::size_t AppModel::productRecommendationCount(const Uuid& productID) const {
    return heldIndex().productRows(productID);
}

std::uint64_t AppModel::productRecommendationsRevision(const Uuid& productID) const {
    return heldIndex().productRevision(productID);
}

std::vector<Finding> AppModel::findingsForProduct(const Uuid& productID) const {
    return ofProduct(findings(), productID);
}

std::vector<ProductRun> AppModel::runsForProduct(const Uuid& productID) const { return ofProduct(runs(), productID); }

// Posting notices needs no permission on this desktop, so nothing is asked after the save.
QCoro::Task<void> AppModel::saveSchedule(RunSchedule schedule) {
    const std::shared_ptr<PortfolioStore> db = store();
    const bool saved = co_await routedWork(*this, &PortfolioStore::saveSchedule, db, schedule);
    if (saved) co_await routed(*this, &AppModel::refreshEntries, this);
}

} // namespace bw
