// The decision board: the multi-selection of one product's recommendations, and the decisions on them
// (moving within Awaiting, parking, accepting, restoring, adjusting, declining). Every decision is one store
// operation; what it does to the stored recommendations is the store's rule. Afterwards the model follows up
// on the selection and the inspector, whether the store succeeded or not, and reloads.

#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "app/model/HeldRecommendations.h"
#include "app/model/OperationFrame.h"
#include "app/model/Editor.h"
#include "app/model/Lookup.h"
#include "app/model/PendingWork.h"
#include "core/PortfolioEntry.h"
#include "core/Recommendation.h"
#include "store/PortfolioStore.h"

#include <qcoro/qcorotask.h>

#include <algorithm>

namespace bw {

namespace {

// Keeps the set of selected recommendation ids and carries out the owner's decisions. The
// selection stays within one product because toggleSelection asks canSelectRecommendation before
// it adds an id, which is what lets selectionEntry read the product off a single id. Accepting,
// declining and parking wait for the store, then take the decided ids out of the selection, see to
// the inspector and reload. Moving a card may restore it first, and the reorder then relies on the
// list that restore has reloaded.
std::vector<Uuid> idsOf(const std::vector<Recommendation>& recommendations) {
    std::vector<Uuid> ids;
    ids.reserve(recommendations.size());
    for (const Recommendation& recommendation : recommendations) ids.push_back(recommendation.id);
    return ids;
}

bool isAnyOf(const std::optional<Recommendation>& shown, const std::vector<Uuid>& ids) {
    // The test of shown comes first: with nothing in the inspector the answer is false and
    // shown->id is never read.
    return shown && std::find(ids.begin(), ids.end(), shown->id) != ids.end();
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// The selection.

bool AppModel::canSelectRecommendation(const Recommendation& recommendation) const {
    // An accepted recommendation without a brief still passes these checks, so a selection can mix
    // accepted and proposed ones; canAcceptSelection allows for that.
    if (recommendation.hasBrief()) return false;
    if (recommendation.status == RecommendationStatus::declined) return false;
    const std::optional<PortfolioEntry> product = selectionEntry();
    // With nothing selected there is no product to match, so the first pick decides the product
    // for the picks that follow.
    if (!product) return true;
    return recommendation.productID == product->id();
}

void AppModel::toggleSelection(const Recommendation& recommendation) {
    IDSet updated = selection();
    // erase returns how many ids it removed. 1 means the recommendation was selected and is now
    // out, without asking canSelectRecommendation, so one that was declined or got a brief in the
    // meantime can still be deselected. 0 means it was not selected, and the code goes on to add
    // it.
    if (updated.erase(recommendation.id) > 0) {
        setSelection(std::move(updated));
        return;
    }
    if (!canSelectRecommendation(recommendation)) return;
    updated.insert(recommendation.id);
    setSelection(std::move(updated));
}

std::optional<PortfolioEntry> AppModel::selectionEntry() const {
    if (selection().empty()) return std::nullopt;
    // Every selected id belongs to one product, so any of them tells which. Asked by every card shown at each
    // change: found through the index, not by walking the history.
    const HeldRecommendations::Place* selected = heldIndex().find(*selection().begin());
    // A selected id that the index does not know gives the same answer as an empty selection: no
    // product.
    if (!selected) return std::nullopt;
    return entry(selected->productID);
}

// One recommendation that can still be accepted is enough. An empty selection answers false, since
// any_of over nothing is false.
bool AppModel::canAcceptSelection() const {
    const std::vector<Recommendation>& held = recommendations();
    return std::any_of(selection().begin(), selection().end(), [&](const Uuid& id) {
        const HeldRecommendations::Place* place = heldIndex().find(id);
        if (!place || place->status == RecommendationStatus::accepted) return false;
        // The index gives the place, and the held list gives the recommendation itself. The size
        // check has to stay in front of held[at], because a position at or past the end counts as
        // not found.
        const std::size_t at = HeldRecommendations::locate(held, id, *place);
        return at < held.size() && !held[at].hasBrief();
    });
}

void AppModel::clearSelection() { setSelection({}); }

void AppModel::declineSelection() {
    std::vector<Recommendation> selected;
    // Walks the held recommendations instead of the selected ids, so the list follows the model's
    // order and an id without a held recommendation drops out. The selection is left as it is
    // here; declineRecommendations removes the ids once the decline is carried out.
    for (const Recommendation& candidate : recommendations()) {
        if (selection().contains(candidate.id)) selected.push_back(candidate);
    }
    setEditor(Editor::decline(std::move(selected)));
}

void AppModel::createCombinedBrief() {
    const std::optional<PortfolioEntry> product = selectionEntry();
    if (!product) return;
    std::vector<Recommendation> selected;
    for (const Recommendation& candidate : recommendations()) {
        if (selection().contains(candidate.id)) selected.push_back(candidate);
    }
    PendingBrief pending;
    pending.productID = product->id();
    // The request carries the ids in priority order, which the selection, being a set of ids, does
    // not record.
    pending.recommendationIDs = idsOf(PriorityOrder::sorted(std::move(selected)));
    requestBrief(std::move(pending));
}

void AppModel::removeFromSelection(const std::vector<Uuid>& ids) {
    if (selection().empty()) return;
    IDSet updated = selection();
    // Erasing an id that is not selected does nothing, so callers can pass every id they decided
    // on.
    for (const Uuid& id : ids) updated.erase(id);
    setSelection(std::move(updated));
}

bool AppModel::isDeclinedLater(const Recommendation& first, const Recommendation& second) {
    // Puts the latest decline first. A recommendation without a decline date counts as the
    // earliest possible one and goes last; two equal dates give false both ways, as a sort needs.
    return first.declinedAt.value_or(Date::min()) > second.declinedAt.value_or(Date::min());
}

// ---------------------------------------------------------------------------------------------------------
// Decisions.

QCoro::Task<void> AppModel::moveRecommendation(Uuid droppedID, Uuid targetID) {
    const std::optional<Recommendation> dropped = firstMatchingID(recommendations(), droppedID);
    if (!dropped) co_return;
    // Only the proposed list can be reordered, so a recommendation with another status has to be
    // restored before it gets a place there. One that already has a brief stays where it is.
    if (dropped->status != RecommendationStatus::proposed) {
        if (dropped->hasBrief()) co_return;
        // A failed restore is shown by the restore; the reorder then works on the list as reloaded.
        co_await restoreRecommendation(droppedID);
    }
    co_await reorderProposed(droppedID, targetID);
}

QCoro::Task<void> AppModel::reorderProposed(Uuid droppedID, Uuid targetID) {
    const std::vector<Uuid> current = idsOf(proposedRecommendations());
    const std::vector<Uuid> reordered = PriorityOrder::moving(droppedID, targetID, current);
    // A drop that leaves the order as it was costs neither a store operation nor a reload.
    if (reordered == current) co_return;

    const std::shared_ptr<PortfolioStore> db = store();
    // The store gets the whole proposed list in its new order, not just the moved id.
    co_await routedWork(*this, &PortfolioStore::saveOwnerRanks, db, reordered);
    co_await reload();
}

QCoro::Task<void> AppModel::parkRecommendations(Uuid recommendationID, RatingLevel priority, std::string note) {
    const std::shared_ptr<PortfolioStore> db = store();
    // Read before the wait, so the time passed on is that of the decision and not of the moment a
    // worker gets to it.
    const Date moment = now();
    co_await routedWork(*this, &PortfolioStore::parkRecommendation, db, recommendationID, priority, note, moment);
    removeFromSelection({recommendationID});
    // Parking closes the inspector, whichever recommendation it shows.
    setSelectedRecommendation(std::nullopt);
    co_await reload();
}

QCoro::Task<void> AppModel::acceptRecommendations(std::vector<Uuid> ids) {
    const std::shared_ptr<PortfolioStore> db = store();
    co_await routedWork(*this, &PortfolioStore::acceptRecommendations, db, ids);
    removeFromSelection(ids);
    // Unlike parking, accepting leaves the inspector open when it shows a recommendation outside
    // these ids.
    if (isAnyOf(selectedRecommendation(), ids)) setSelectedRecommendation(std::nullopt);
    co_await reload();
}

QCoro::Task<void> AppModel::restoreRecommendation(Uuid recommendationID) {
    const std::shared_ptr<PortfolioStore> db = store();
    co_await routedWork(*this, &PortfolioStore::restoreRecommendation, db, recommendationID);
    // Restoring leaves the selection alone; only the inspector is closed, and only if it shows
    // this recommendation.
    if (isAnyOf(selectedRecommendation(), {recommendationID})) setSelectedRecommendation(std::nullopt);
    co_await reload();
}

QCoro::Task<void> AppModel::saveAdjustedRecommendation(Recommendation recommendation, bool accept) {
    const std::shared_ptr<PortfolioStore> db = store();
    co_await routedWork(*this, &PortfolioStore::saveAdjustedRecommendation, db, recommendation, accept);
    // A plain adjustment keeps the recommendation selected; only accepting takes it out.
    if (accept) removeFromSelection({recommendation.id});
    // The reload has to come before the lookup below, which reads the reloaded list; the other way
    // round the inspector would get the old copy. If the recommendation is gone after the reload,
    // the lookup finds nothing and the inspector closes.
    co_await reload();
    // The inspector goes on showing the recommendation as it is now stored.
    if (isAnyOf(selectedRecommendation(), {recommendation.id}))
        setSelectedRecommendation(firstMatchingID(recommendations(), recommendation.id));
}

QCoro::Task<void> AppModel::declineRecommendations(std::vector<Recommendation> chosen, DeclineReason reason,
                                                   std::string note) {
    // Only the ids are needed from here on: for the store, the selection and the inspector check.
    const std::vector<Uuid> ids = idsOf(chosen);
    const Date moment = now();
    const std::shared_ptr<PortfolioStore> db = store();
    co_await routedWork(*this, &PortfolioStore::declineRecommendations, db, ids, reason, note, moment);
    removeFromSelection(ids);
    if (isAnyOf(selectedRecommendation(), ids)) setSelectedRecommendation(std::nullopt);
    co_await reload();
}

} // namespace bw
