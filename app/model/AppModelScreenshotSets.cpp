// Store screenshot sets: saving the set the workspace edits, telling which store device a captured screen
// shows, and having AI draft the slides of a set.

#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "app/model/OperationFrame.h"
#include "app/model/ModelEngines.h"
#include "core/PortfolioEntry.h"
#include "core/ScreenCapture.h"
#include "core/ScreenshotRules.h"
#include "core/ScreenshotSet.h"
#include "store/PortfolioStore.h"
#include "store/StoreError.h"

#include <qcoro/qcorotask.h>

namespace bw {

namespace {

// The work the operations below hand to the workers (named functions: see onWorker).

void saveSet(const std::shared_ptr<PortfolioStore>& store, const ScreenshotSet& set) { store->saveScreenshotSet(set); }

void storeDeviceClass(const std::shared_ptr<PortfolioStore>& store, const Uuid& captureID, ScreenshotDevice device) {
    store->setScreenDeviceClass(captureID, device);
}

ScreenshotSet draftOnWorker(ModelEngines* engines, const PortfolioEntry& entry, const ScreenshotSet& set,
                            std::stop_token stop) {
    return engines->draftScreenshotStory(entry, set, std::move(stop));
}

} // namespace

QCoro::Task<void> AppModel::saveScreenshotSet(ScreenshotSet set) {
    const std::shared_ptr<PortfolioStore> db = store();
    // The workspace still holds the set; nothing else changed, so nothing is read again.
    co_await routedWork(*this, &saveSet, db, set);
}

QCoro::Task<void> AppModel::setScreenDeviceClass(ScreenCapture screen, ScreenshotDevice device) {
    const ScreenshotImageCheck check = ScreenshotRules::checkImage(screen.pixelWidth, screen.pixelHeight, device);
    if (!check.usable) {
        setErrorMessage(check.note);
        co_return;
    }
    // A fitting shape that will be scaled is accepted without a word.
    const std::shared_ptr<PortfolioStore> db = store();
    co_await routedWork(*this, &storeDeviceClass, db, screen.id, device);
    co_await reload();
}

QCoro::Task<std::optional<ScreenshotSet>> AppModel::draftScreenshotStory(Uuid productID, ScreenshotSet set) {
    std::optional<ScreenshotSet> result;
    std::exception_ptr failure;
    try {
        const std::optional<PortfolioEntry> product = entry(productID);
        if (!product) throw StoreError::productNotFound();
        ModelEngines* drafter = &engines();
        const std::stop_token stop = stopToken();
        ScreenshotSet drafted = co_await onWorker(workers(), &draftOnWorker, drafter, *product, set, stop);
        result = std::move(drafted);
    } catch (...) {
        failure = std::current_exception();
    }
    routeError(failure);
    // The job changed usage and limits, whatever its outcome; the rest of the model is as it was.
    co_await reloadConnections();
    co_return result;
}

} // namespace bw
