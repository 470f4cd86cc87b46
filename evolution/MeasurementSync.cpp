#include "evolution/MeasurementSync.h"

#include "base/Text.h"
#include "connectors/Connector.h"
#include "core/GrowthMetrics.h"
#include "core/PortfolioEntry.h"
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
    for (const Surface& surface : entry.surfaces) {
        if (stop.stop_requested()) return;
        if (surface.identifier.empty()) continue;
        const auto connector = connector_(surface.kind);
        if (!connector) continue;
        std::optional<std::string> failure;
        try {
            std::vector<MetricDay> days;
            for (const MetricPoint& point :
                 connector->fetchMetrics(text::trimWhitespaceAndNewlines(surface.identifier), stop)) {
                days.push_back(MetricDay::make(entry.id(), surface.id, point.kind, point.date, point.value));
            }
            if (stop.stop_requested()) return;
            store_->saveMetricDays(days);
        } catch (const std::exception& error) {
            if (stop.stop_requested()) return;
            failure = error.what();
        }
        try {
            store_->saveMetricSyncState(MetricSyncState{
                .surfaceID = surface.id,
                .productID = entry.id(),
                .lastAttemptAt = environment_.clock(),
                .lastError = failure,
            });
        } catch (const std::exception&) {
            // The next attempt records its state again.
        }
    }
}

} // namespace bw
