// The daily refresh of each product's outside data (store reviews, metrics, releases and outcomes) for
// products whose store data is more than a day old, between their research runs.

#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "app/model/ModelEngines.h"
#include "core/PortfolioEntry.h"
#include "core/ReviewSyncState.h"

#include <qcoro/qcorotask.h>

#include <chrono>

namespace bw {

namespace {

constexpr std::chrono::seconds freshnessLimit{86400};

void syncReviewsOnWorker(ModelEngines* engines, const PortfolioEntry& entry, std::stop_token stop) {
    engines->syncReviews(entry, std::move(stop));
}

void syncMeasurementsOnWorker(ModelEngines* engines, const PortfolioEntry& entry, std::stop_token stop) {
    engines->syncMeasurements(entry, std::move(stop));
}

void refreshRoadmapOnWorker(ModelEngines* engines, const PortfolioEntry& entry, Date now, std::stop_token stop) {
    engines->refreshRoadmap(entry, now, std::move(stop));
}

bool isStoreSurface(const Surface& surface) {
    return (surface.kind == SurfaceKind::iPhone || surface.kind == SurfaceKind::android ||
            surface.kind == SurfaceKind::mac) &&
           !surface.identifier.empty();
}

} // namespace

QCoro::Task<void> AppModel::syncMeasurements() {
    const Date cutoff = now() - freshnessLimit;
    const std::vector<PortfolioEntry> current = entries();
    ModelEngines* engineSet = &engines();
    // The products whose review sync this job runs stay in the syncing set until the one reload at its end
    // brings what every product's engines recorded into the model.
    std::vector<Uuid> syncing;
    for (const PortfolioEntry& candidate : current) {
        if (candidate.product.isSample || candidate.activeRun) continue;
        bool due = false;
        for (const Surface& surface : candidate.surfaces) {
            if (!isStoreSurface(surface)) continue;
            Date lastSync = Date::min();
            for (const SurfaceSyncState& state : syncStates()) {
                if (state.surfaceID == surface.id) {
                    lastSync = state.lastSyncAt;
                    break;
                }
            }
            if (lastSync < cutoff) {
                due = true;
                break;
            }
        }
        if (!due) continue;

        const std::stop_token stop = stopToken();
        const Uuid productID = candidate.id();
        if (!syncingProducts().contains(productID)) {
            insertBusyID(BusySet::syncingProducts, productID);
            syncing.push_back(productID);
            try {
                co_await onWorker(workers(), &syncReviewsOnWorker, engineSet, candidate, stop);
            } catch (...) {
                // the review sync records its own outcome per surface
            }
        }
        co_await onWorker(workers(), &syncMeasurementsOnWorker, engineSet, candidate, stop);
        const Date moment = now();
        co_await onWorker(workers(), &refreshRoadmapOnWorker, engineSet, candidate, moment, stop);
    }
    co_await reload();
    for (const Uuid& productID : syncing) clearBusyID(BusySet::syncingProducts, productID);
}

QCoro::Task<void> AppModel::syncReviews(PortfolioEntry entry) {
    const Uuid productID = entry.id();
    if (syncingProducts().contains(productID)) co_return;
    insertBusyID(BusySet::syncingProducts, productID);
    try {
        ModelEngines* engineSet = &engines();
        const std::stop_token stop = stopToken();
        co_await onWorker(workers(), &syncReviewsOnWorker, engineSet, entry, stop);
    } catch (...) {
        // the review sync records its own outcome per surface
    }
    co_await reload();
    clearBusyID(BusySet::syncingProducts, productID);
}

} // namespace bw
