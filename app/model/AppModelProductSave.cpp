// The persistent half of saving and removing products: each writes through the store, re-reads the
// portfolio, tidies what hangs off products (icons, screen folders) and moves the main window somewhere
// sensible. The owner-facing operations around them route their errors; these only pass them on.

#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "core/PortfolioEntry.h"
#include "core/ProductDraft.h"
#include "store/PortfolioStore.h"
#include "store/ScreenLibrary.h"

#include <qcoro/qcorotask.h>

namespace bw {

namespace {

// The work the operations below hand to the workers (named functions: see onWorker).

Uuid storeProduct(const std::shared_ptr<PortfolioStore>& store, const ProductDraft& draft,
                  const std::optional<Uuid>& productID, Date now) {
    return store->saveProduct(draft, productID, now);
}

void removeProduct(const std::shared_ptr<PortfolioStore>& store, const Uuid& productID) {
    store->deleteProduct(productID);
}

void removeSamples(const std::shared_ptr<PortfolioStore>& store) { store->removeSampleProducts(); }

void removeFoldersExcept(const ScreenLibrary& library, const std::set<Uuid>& keeping) {
    library.removeFolders(keeping);
}

std::set<Uuid> productIDs(const std::vector<PortfolioEntry>& entries) {
    std::set<Uuid> ids;
    for (const PortfolioEntry& entry : entries) ids.insert(entry.id());
    return ids;
}

} // namespace

QCoro::Task<Uuid> AppModel::persistProduct(ProductDraft draft, std::optional<Uuid> productID) {
    const std::shared_ptr<PortfolioStore> db = store();
    const Date moment = now();
    const Uuid savedID = co_await onWorker(workers(), &storeProduct, db, draft, productID, moment);
    co_await refreshEntries();
    refreshProductIcons(); // runs on by itself
    if (!productID && route().kind() != Route::Kind::setup) setRoute(Route::product(savedID));
    co_return savedID;
}

QCoro::Task<void> AppModel::purgeProduct(Uuid productID) {
    const std::shared_ptr<PortfolioStore> db = store();
    co_await onWorker(workers(), &removeProduct, db, productID);
    co_await refreshEntries();
    const std::set<Uuid> keeping = productIDs(entries());
    const ScreenLibrary screens = library();
    co_await onWorker(workers(), &removeFoldersExcept, screens, keeping);
    if (route() == Route::product(productID)) setRoute(Route::overview());
}

QCoro::Task<void> AppModel::purgeSampleProducts() {
    const std::shared_ptr<PortfolioStore> db = store();
    co_await onWorker(workers(), &removeSamples, db);
    co_await refreshEntries();
    const std::set<Uuid> keeping = productIDs(entries());
    const ScreenLibrary screens = library();
    co_await onWorker(workers(), &removeFoldersExcept, screens, keeping);
    const Route shown = route();
    if (shown.kind() == Route::Kind::product && !entry(*shown.id())) setRoute(Route::overview());
}

} // namespace bw
