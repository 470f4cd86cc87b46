#pragma once

// Keeps a product's daily store and search figures: each surface's metric source is asked for its days,
// which are stored by surface, kind and day, and each attempt is recorded in the surface's sync state.

#include "core/Product.h"
#include "evolution/JobPerformer.h"
#include "evolution/RunEngines.h"
#include "store/OutsideData.h"

#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace bw {

class MetricConnector;

class MeasurementSync final : public MeasurementSyncing {
public:
    // The metric source for a kind of surface; none when it is not set up.
    using ConnectorFor = std::function<std::shared_ptr<const MetricConnector>(SurfaceKind)>;

    // Throws std::invalid_argument without a store or a connector function.
    MeasurementSync(std::shared_ptr<PortfolioStore> store, ConnectorFor connector, EngineEnvironment environment = {});

    // Surfaces one after another, in the entry's order; a surface with an empty identifier or no source is
    // left alone. A fetch's or a save's failure becomes the surface's lastError; throws nothing. A stop
    // request ends it between surfaces, and a surface whose fetch was stopped keeps its earlier state.
    void syncMeasurements(const PortfolioEntry& entry, std::stop_token stop = {}) const override;
    // What syncMeasurements writes, fetched without writing it: each surface's days with its state, in the
    // entry's order (saveOutsideData in store/OutsideData.h writes them). Throws nothing.
    std::vector<SurfaceMetrics> fetch(const PortfolioEntry& entry, std::stop_token stop = {}) const;

private:
    std::shared_ptr<PortfolioStore> store_;
    ConnectorFor connector_;
    EngineEnvironment environment_;
};

} // namespace bw
