// Product operations the portfolio and its menus start: the sample portfolio, deleting a product, and the
// owner's acknowledgement of what leaves the computer.

#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "app/model/UserDefaults.h"
#include "store/PortfolioStore.h"

#include <qcoro/qcorotask.h>

namespace bw {

namespace {

void addSamples(const std::shared_ptr<PortfolioStore>& store, Date now) { store->addSampleProducts(now); }

std::int64_t removeSamples(const std::shared_ptr<PortfolioStore>& store) { return store->removeSampleProducts(); }

bool removeProduct(const std::shared_ptr<PortfolioStore>& store, Uuid productID) {
    return store->deleteProduct(productID);
}

} // namespace

void AppModel::acknowledgeSetup() {
    defaults().setBool(DefaultsKey::setupAcknowledged, true);
    setSetupAcknowledged(true);
}

QCoro::Task<void> AppModel::addSampleProducts() {
    std::exception_ptr failure;
    try {
        co_await onWorker(workers(), &addSamples, store(), now());
    } catch (...) {
        failure = std::current_exception();
    }
    routeError(failure);
    co_await reload();
}

QCoro::Task<void> AppModel::removeSampleProducts() {
    std::exception_ptr failure;
    try {
        co_await onWorker(workers(), &removeSamples, store());
    } catch (...) {
        failure = std::current_exception();
    }
    routeError(failure);
    co_await reload();
}

QCoro::Task<void> AppModel::deleteProduct(PortfolioEntry entry) {
    std::exception_ptr failure;
    try {
        co_await onWorker(workers(), &removeProduct, store(), entry.product.id);
    } catch (...) {
        failure = std::current_exception();
    }
    routeError(failure);
    if (route() == Route::product(entry.product.id)) setRoute(Route::overview());
    co_await reload();
}

} // namespace bw
