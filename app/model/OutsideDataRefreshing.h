#pragma once

// What engines offer the model's daily refresh of outside data when they can fetch a product's reviews,
// metrics and releases without writing them: the refresh then writes many products' findings in one
// transaction, so a sweep of a large portfolio waits for the disk once rather than once per surface. The
// model's refresh asks its engines for this interface and, where they lack it, calls their syncReviews,
// syncMeasurements and refreshRoadmap one product at a time, which write as they go.

#include "base/Date.h"
#include "core/PortfolioEntry.h"
#include "store/OutsideData.h"

#include <chrono>
#include <stop_token>
#include <vector>

namespace bw {

// One product of a refresh, and whether its store reviews are fetched too.
struct OutsideDataRequest {
    PortfolioEntry entry;
    bool withReviews = true;
};

class OutsideDataRefreshing {
public:
    virtual ~OutsideDataRefreshing() = default;
    // The refreshes of the products in their order (the store reviews of those asked with reviews, the
    // metrics and the releases of each), fetched without being written, in one trip: the first product always,
    // each after it while the trip has lasted less than `trip` and no stop was requested. The sources each
    // kind of surface is fetched from are read once in the trip, when first needed, so products whose fetches
    // fail at once (behind a network that is down) cost a little each. Gives what was found for each product
    // fetched, in order: fewer than asked when the trip ended first. Never throws. Runs on a worker thread.
    virtual std::vector<ProductOutsideData> fetchOutsideData(const std::vector<OutsideDataRequest>& products,
                                                             std::chrono::milliseconds trip,
                                                             std::stop_token stop) = 0;
    // Writes what fetchOutsideData found, in one transaction, then measures the outcomes of shipped roadmap
    // items as of now. Never throws. False when the transaction failed (the database stayed locked by
    // another process, say): then nothing was written, and the caller keeps what it found to write again.
    virtual bool saveOutsideData(const std::vector<ProductOutsideData>& found, Date now, std::stop_token stop) = 0;
};

} // namespace bw
