// The product-level operations: AI drafting of a product's goal and profile, deleting a product, the
// portfolio view's filter, the sample products and the owner's edits of a product's capabilities. Changes
// to products refresh only the portfolio entries; capability edits reload the whole model.

#include "app/model/AIServices.h"
#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "app/model/ModelEngines.h"
#include "app/model/OperationFrame.h"
#include "core/PortfolioEntry.h"
#include "core/ProductCapability.h"
#include "core/ProductProfile.h"
#include "store/PortfolioStore.h"
#include "store/ScreenLibrary.h"

#include <qcoro/qcorotask.h>

namespace bw {

namespace {

constexpr const char* draftSavedTitle = "Draft saved";
constexpr const char* draftKeptNotice =
    "Your confirmed goal and any profile you wrote were kept. Only AI-written parts were updated.";

// The work the operations below hand to the workers (named functions: see onWorker).

// One folder per code location, in order: the folder its bookmark names, else its stored path.
DraftSaveOutcome draftOnWorker(ModelEngines* engines, const PortfolioEntry& entry) {
    std::vector<std::filesystem::path> folders;
    folders.reserve(entry.locations.size());
    for (const CodeLocation& location : entry.locations) folders.push_back(AIServices::resolveFolder(location));
    return engines->draftProduct(entry, folders, {});
}

void addSamples(const std::shared_ptr<PortfolioStore>& store, Date now) { store->addSampleProducts(now); }

} // namespace

QCoro::Task<void> AppModel::refreshEntries() {
    const std::shared_ptr<PortfolioStore> db = store();
    std::vector<PortfolioEntry> fresh = co_await onWorker(workers(), &PortfolioStore::fetchPortfolioEntries, db);
    setEntries(std::move(fresh));
}

QCoro::Task<void> AppModel::draftProduct(PortfolioEntry entry) {
    const BusyMark mark(*this, BusySet::draftingProducts, entry.id());
    if (!mark.claimed()) co_return;

    ModelEngines* drafter = &engines();
    const std::optional<DraftSaveOutcome> outcome = co_await routedWork(*this, &draftOnWorker, drafter, entry);
    if (outcome) {
        const bool refreshed = co_await routed(*this, &AppModel::refreshEntries, this);
        if (refreshed && (outcome->keptConfirmedGoal || outcome->keptOwnerProfile))
            showNotice(draftSavedTitle, draftKeptNotice);
    }
    // The job changed usage and limits, whatever its outcome.
    co_await reloadConnections();
}

QCoro::Task<void> AppModel::deleteProduct(Uuid productID) {
    co_await routed(*this, &AppModel::purgeProduct, this, productID);
}

std::vector<PortfolioEntry> AppModel::filteredEntries() const {
    const std::optional<SurfaceKind>& filter = platformFilter();
    if (!filter) return entries();
    std::vector<PortfolioEntry> filtered;
    for (const PortfolioEntry& candidate : entries()) {
        if (candidate.hasSurface(*filter)) filtered.push_back(candidate);
    }
    return filtered;
}

bool AppModel::hasSampleProducts() const {
    for (const PortfolioEntry& candidate : entries()) {
        if (candidate.product.isSample) return true;
    }
    return false;
}

QCoro::Task<void> AppModel::addSampleProducts() {
    const std::shared_ptr<PortfolioStore> db = store();
    const Date moment = now();
    const bool added = co_await routedWork(*this, &addSamples, db, moment);
    if (added) co_await routed(*this, &AppModel::refreshEntries, this);
}

QCoro::Task<void> AppModel::removeSampleProducts() {
    co_await routed(*this, &AppModel::purgeSampleProducts, this);
}

QCoro::Task<void> AppModel::addCapability(ProductCapability capability) {
    const std::shared_ptr<PortfolioStore> db = store();
    co_await routedWork(*this, &PortfolioStore::saveCapability, db, capability);
    co_await reload();
}

QCoro::Task<void> AppModel::removeCapability(ProductCapability capability) {
    const std::shared_ptr<PortfolioStore> db = store();
    co_await routedWork(*this, &PortfolioStore::dismissCapability, db, capability);
    co_await reload();
}

} // namespace bw
