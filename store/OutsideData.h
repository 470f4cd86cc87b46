#pragma once

// What a refresh of one product's outside data found, held until it is written: each store surface's new
// reviews with how its review sync went, each surface's metric days with how their sync went, and the
// releases found. saveOutsideData writes the findings of many products in one transaction, so a refresh of
// the whole portfolio waits for the disk once rather than once per surface.

#include "base/Uuid.h"
#include "core/GrowthMetrics.h"
#include "core/ReviewSyncState.h"
#include "core/Roadmap.h"
#include "core/UserVoice.h"

#include <vector>

namespace bw {

class PortfolioStore;

// One surface's review sync: the reviews fetched (scrubbed, not yet stored) and the state to record.
struct SurfaceReviews {
    SurfaceSyncState state;
    std::vector<UserVoiceItem> items;
};

// One surface's metric sync: the days fetched and the state to record.
struct SurfaceMetrics {
    MetricSyncState state;
    std::vector<MetricDay> days;
};

struct ProductOutsideData {
    Uuid productID;
    std::vector<SurfaceReviews> reviews;
    std::vector<SurfaceMetrics> metrics;
    std::vector<Release> releases;

    bool empty() const { return reviews.empty() && metrics.empty() && releases.empty(); }
};

// Writes what refreshes of products' outside data found, all in one transaction of the store. Each surface's
// reviews are written with its sync state; when they cannot be, none of them is and the state records the
// failure's sentence instead; the same holds for a surface's metric days. A surface, a product's releases or
// a state that cannot be written (its product removed meanwhile, say) is left out without undoing the rest.
// Throws the store's errors only when the transaction as a whole fails; then nothing is written.
void saveOutsideData(PortfolioStore& store, const std::vector<ProductOutsideData>& products);

} // namespace bw
