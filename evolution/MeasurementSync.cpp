/*
 * Fetches metrics for a product's surfaces and saves them in one write. fetch asks the connector
 * function for a connector by surface kind and turns its points into days, or its error into a
 * recorded state. syncMeasurements wraps the result as outside data without reviews or releases
 * and hands it to the store.
 */
#include "evolution/MeasurementSync.h"

#include "base/Text.h"
#include "connectors/Connector.h"
#include "core/GrowthMetrics.h"
#include "core/PortfolioEntry.h"
#include "store/OutsideData.h"
#include "store/PortfolioStore.h"

#include <stdexcept>
#include <utility>

namespace bw {

MeasurementSync::MeasurementSync(std::shared_ptr<PortfolioStore> store, ConnectorFor connector,
                                 EngineEnvironment environment)
    : store_(std::move(store)), connector_(std::move(connector)), environment_(std::move(environment)) {
    if (!store_) throw std::invalid_argument("MeasurementSync needs a store");
    if (!connector_) throw std::invalid_argument("MeasurementSync needs a connector function");
}

void MeasurementSync::syncMeasurements(const PortfolioEntry& entry, std::stop_token stop) const {
    std::vector<ProductOutsideData> found{ProductOutsideData{.productID = entry.id(), .reviews = {},
                                                             .metrics = fetch(entry, stop), .releases = {}}};
    // Nothing was attempted, for instance because no surface has both an identifier and a
    // connector, so the store is left alone.
    if (found.front().metrics.empty()) return;
    try {
        saveOutsideData(*store_, found);
    } catch (const std::exception&) {
        // The next attempt records its states again.
    }
}

std::vector<SurfaceMetrics> MeasurementSync::fetch(const PortfolioEntry& entry, std::stop_token stop) const {
    std::vector<SurfaceMetrics> found;
    for (const Surface& surface : entry.surfaces) {
        // Stopping ends the loop but keeps the surfaces already fetched, which are still saved.
        if (stop.stop_requested()) break;
        if (surface.identifier.empty()) continue;
        std::shared_ptr<const MetricConnector> connector;
        try {
            connector = connector_(surface.kind);
        } catch (const std::exception&) {
            // A connector function that throws is treated like one that has no connector: the
            // surface is skipped and no error is recorded for it.
            connector = nullptr;
        }
        if (!connector) continue;
        SurfaceMetrics metrics{.state = MetricSyncState{.surfaceID = surface.id, .productID = entry.id(),
                                                        .lastAttemptAt = {}, .lastError = std::nullopt},
                               .days = {}};
        try {
            for (const MetricPoint& point :
                 connector->fetchMetrics(text::trimWhitespaceAndNewlines(surface.identifier), stop)) {
                metrics.days.push_back(MetricDay::make(entry.id(), surface.id, point.kind, point.date, point.value));
            }
            // Points that arrive along with a stop may be incomplete, so this surface is dropped
            // without a state.
            if (stop.stop_requested()) break;
        } catch (const std::exception& error) {
            if (stop.stop_requested()) break;
            // Points converted before the error are discarded, so a failed surface carries its
            // error and no days.
            metrics.days.clear();
            metrics.state.lastError = error.what();
        }
        metrics.state.lastAttemptAt = environment_.clock();
        found.push_back(std::move(metrics));
    }
    return found;
}

} // namespace bw
