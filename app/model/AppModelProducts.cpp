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

    std::exception_ptr failure;
    try {
        ModelEngines* drafter = &engines();
        const DraftSaveOutcome outcome = co_await onWorker(workers(), &draftOnWorker, drafter, entry);
        co_await refreshEntries();
        if (outcome.keptConfirmedGoal || outcome.keptOwnerProfile) showNotice(draftSavedTitle, draftKeptNotice);
    } catch (...) {
        failure = std::current_exception();
    }
    routeError(failure);
    // The job changed usage and limits, whatever its outcome.
    co_await reloadConnections();
}

QCoro::Task<void> AppModel::deleteProduct(Uuid productID) {
    std::exception_ptr failure;
    try {
        co_await purgeProduct(productID);
    } catch (...) {
        failure = std::current_exception();
    }
    routeError(failure);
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
    std::exception_ptr failure;
    try {
        const std::shared_ptr<PortfolioStore> db = store();
        const Date moment = now();
        co_await onWorker(workers(), &addSamples, db, moment);
        co_await refreshEntries();
    } catch (...) {
        failure = std::current_exception();
    }
    routeError(failure);
}

QCoro::Task<void> AppModel::removeSampleProducts() {
    std::exception_ptr failure;
    try {
        co_await purgeSampleProducts();
    } catch (...) {
        failure = std::current_exception();
    }
    routeError(failure);
}

QCoro::Task<void> AppModel::addCapability(ProductCapability capability) {
    std::exception_ptr failure;
    try {
        const std::shared_ptr<PortfolioStore> db = store();
        co_await onWorker(workers(), &PortfolioStore::saveCapability, db, capability);
    } catch (...) {
        failure = std::current_exception();
    }
    routeError(failure);
    co_await reload();
}

QCoro::Task<void> AppModel::removeCapability(ProductCapability capability) {
    std::exception_ptr failure;
    try {
        const std::shared_ptr<PortfolioStore> db = store();
        co_await onWorker(workers(), &PortfolioStore::dismissCapability, db, capability);
    } catch (...) {
        failure = std::current_exception();
    }
    routeError(failure);
    co_await reload();
}

} // namespace bw
