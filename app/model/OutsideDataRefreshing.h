#pragma once

// What engines offer the model's daily refresh of outside data when they can fetch a product's reviews,
// metrics and releases without writing them: the refresh then writes many products' findings in one
// transaction, so a sweep of a large portfolio waits for the disk once rather than once per surface. The
// model's refresh asks its engines for this interface and, where they lack it, calls their syncReviews,
// syncMeasurements and refreshRoadmap one product at a time, which write as they go.

#include "base/Date.h"
#include "store/OutsideData.h"

#include <stop_token>
#include <vector>

namespace bw {

struct PortfolioEntry;

class OutsideDataRefreshing {
public:
    virtual ~OutsideDataRefreshing() = default;
    // One product's refresh (its store reviews when `withReviews`, its metrics and its releases), fetched
    // without being written. Never throws. Runs on a worker thread.
    virtual ProductOutsideData fetchOutsideData(const PortfolioEntry& entry, bool withReviews, Date now,
                                                std::stop_token stop) = 0;
    // Writes what fetchOutsideData found, in one transaction, then measures the outcomes of shipped roadmap
    // items as of now. Never throws. False when the transaction failed (the database stayed locked by
    // another process, say): then nothing was written, and the caller keeps what it found to write again.
    virtual bool saveOutsideData(const std::vector<ProductOutsideData>& found, Date now, std::stop_token stop) = 0;
};

} // namespace bw
