// The daily refresh of each product's outside data (store reviews, metrics, releases and outcomes) for
// products whose store data is more than a day old, between their research runs.

#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "app/model/ModelEngines.h"
#include "app/model/OutsideDataRefreshing.h"
#include "core/PortfolioEntry.h"
#include "core/ReviewSyncState.h"

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <vector>

namespace bw {

namespace {

constexpr std::chrono::seconds freshnessLimit{86400};
constexpr std::chrono::seconds saveEvery{5};
// How often the sweep's last write is tried before what it found is given up (each try itself waits for a
// database another process holds locked); the products stay due and the next pass fetches them again.
constexpr int lastSaveAttempts = 3;
// How long one trip of the sweep to a worker goes on after its first product. Products that fetch at once
// (behind a network that is down, every fetch after the first fails so) go many to a trip, and the trips grow
// while they stay shorter than this; products that wait for the network go one to a trip, as they come.
constexpr std::chrono::milliseconds sweepTrip{50};

void syncReviewsOnWorker(ModelEngines* engines, const PortfolioEntry& entry, std::stop_token stop) {
    engines->syncReviews(entry, std::move(stop));
}

void syncMeasurementsOnWorker(ModelEngines* engines, const PortfolioEntry& entry, std::stop_token stop) {
    engines->syncMeasurements(entry, std::move(stop));
}

// The refresh of one product by engines that write as they go: its reviews (unless `withReviews` is false),
// its metrics and its releases, one after another.
void refreshProductOnWorker(ModelEngines* engines, const PortfolioEntry& entry, bool withReviews, Date now,
                            std::stop_token stop) {
    if (withReviews) {
        try {
            engines->syncReviews(entry, stop);
        } catch (...) {
            // the review sync records its own outcome per surface
        }
    }
    engines->syncMeasurements(entry, stop);
    engines->refreshRoadmap(entry, now, std::move(stop));
}

std::vector<ProductOutsideData> fetchOutsideDataOnWorker(OutsideDataRefreshing* engines,
                                                         const std::vector<OutsideDataRequest>& products,
                                                         std::stop_token stop) {
    return engines->fetchOutsideData(products, sweepTrip, std::move(stop));
}

bool saveOutsideDataOnWorker(OutsideDataRefreshing* engines, const std::vector<ProductOutsideData>& found, Date now,
                             std::stop_token stop) {
    return engines->saveOutsideData(found, now, std::move(stop));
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
    OutsideDataRefreshing* batching = dynamic_cast<OutsideDataRefreshing*>(engineSet);
    // The products whose review sync this job runs stay in the syncing set until the one reload at its end
    // brings what every product's engines recorded into the model.
    std::vector<Uuid> syncing;
    // What the products' refreshes found is written in one transaction for many products: each commit waits
    // for the disk, and a transaction per surface made a sweep of a large portfolio last for half a minute.
    // A long sweep (slow stores) writes what it has every few seconds, so its work shows as it goes.
    std::vector<ProductOutsideData> found;
    std::size_t refreshed = 0;
    auto lastSave = std::chrono::steady_clock::now();
    // Each surface's last sync, looked up by surface rather than searched for each one.
    std::unordered_map<Uuid, Date> lastSyncs;
    for (const SurfaceSyncState& state : syncStates()) lastSyncs.try_emplace(state.surfaceID, state.lastSyncAt);
    std::vector<const PortfolioEntry*> due;
    for (const PortfolioEntry& candidate : current) {
        if (candidate.product.isSample || candidate.activeRun) continue;
        if (std::ranges::any_of(candidate.surfaces, [&](const Surface& surface) {
                if (!isStoreSurface(surface)) return false;
                const auto synced = lastSyncs.find(surface.id);
                return synced == lastSyncs.end() || synced->second < cutoff;
            }))
            due.push_back(&candidate);
    }
    // Whether each product offered to a trip has its reviews fetched by this job: not while a review sync of
    // its own is under way. Decided once, when the product is first offered, and marked syncing then.
    std::unordered_map<Uuid, bool> withReviews;
    const auto request = [&](const PortfolioEntry& candidate) {
        const Uuid productID = candidate.id();
        auto decided = withReviews.find(productID);
        if (decided == withReviews.end()) {
            const bool reviews = !syncingProducts().contains(productID);
            if (reviews) {
                insertBusyID(BusySet::syncingProducts, productID);
                syncing.push_back(productID);
            }
            decided = withReviews.emplace(productID, reviews).first;
        }
        return OutsideDataRequest{.entry = candidate, .withReviews = decided->second};
    };

    // How many products the next trip is offered: one, and twice as many after a trip that fetched all it was
    // offered within its time, so a product is marked syncing hardly before its fetch begins.
    std::size_t offer = 1;
    for (std::size_t next = 0; next < due.size();) {
        const std::stop_token stop = stopToken();
        if (!batching) {
            const OutsideDataRequest product = request(*due[next++]);
            co_await onWorker(workers(), &refreshProductOnWorker, engineSet, product.entry, product.withReviews, now(),
                              stop);
            continue;
        }
        std::vector<OutsideDataRequest> products;
        for (std::size_t at = next; at < due.size() && products.size() < offer; ++at) products.push_back(request(*due[at]));
        const auto tripBegan = std::chrono::steady_clock::now();
        std::vector<ProductOutsideData> fetched =
            co_await onWorker(workers(), &fetchOutsideDataOnWorker, batching, products, stop);
        const bool quick = std::chrono::steady_clock::now() - tripBegan < sweepTrip;
        // A trip fetches at least its first product; one that fetched nothing was cut short by the model closing.
        if (fetched.empty()) break;
        offer = fetched.size() == products.size() && quick ? offer * 2 : 1;
        next += fetched.size();
        refreshed += fetched.size();
        for (ProductOutsideData& product : fetched) {
            if (!product.empty()) found.push_back(std::move(product));
        }
        if (std::chrono::steady_clock::now() - lastSave >= saveEvery) {
            // What could not be written is kept and goes with the next write.
            const bool saved = co_await onWorker(workers(), &saveOutsideDataOnWorker, batching, found, now(), stop);
            if (saved) {
                found.clear();
                refreshed = 0;
            }
            lastSave = std::chrono::steady_clock::now();
        }
    }
    for (int attempt = 0; batching && refreshed > 0 && attempt < lastSaveAttempts; ++attempt) {
        const std::stop_token stop = stopToken();
        if (attempt > 0 && stop.stop_requested()) break;
        const bool saved = co_await onWorker(workers(), &saveOutsideDataOnWorker, batching, found, now(), stop);
        if (saved) refreshed = 0;
    }
    co_await reload();
    for (const Uuid& productID : syncing) clearBusyID(BusySet::syncingProducts, productID);
}

QCoro::Task<void> AppModel::refreshMeasurements(PortfolioEntry entry) {
    try {
        co_await onWorker(workers(), &syncMeasurementsOnWorker, &engines(), entry, stopToken());
    } catch (...) {
        // The sync records each surface's outcome, a failure's text included; the reload shows it.
    }
    co_await reload();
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
