// What the storefront and growth tabs of a product's page read and ask for: its storefront reviews and a
// fresh review of its public listing, its store and search figures, its growth ideas and a new search for
// them, and each surface's metric sync state.

#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "app/model/Lookup.h"
#include "app/model/ModelEngines.h"
#include "app/model/OperationFrame.h"
#include "core/GrowthMetrics.h"
#include "core/PortfolioEntry.h"
#include "core/Recommendation.h"
#include "core/StorefrontReview.h"
#include "store/StoreError.h"

#include <qcoro/qcorotask.h>

namespace bw {

namespace {

// The work the operations below hand to the workers (named functions: see onWorker).

void collectScreensOnWorker(ModelEngines* engines, const PortfolioEntry& entry, std::stop_token stop) {
    engines->collectScreens(entry, std::move(stop));
}

void reviewStorefrontOnWorker(ModelEngines* engines, const PortfolioEntry& entry, std::stop_token stop) {
    engines->reviewStorefront(entry, std::move(stop));
}

void suggestGrowthOnWorker(ModelEngines* engines, const PortfolioEntry& entry, std::stop_token stop) {
    engines->suggestGrowth(entry, std::move(stop));
}

} // namespace

std::vector<StorefrontReview> AppModel::storefrontReviewsForProduct(const Uuid& productID) const {
    std::vector<StorefrontReview> found;
    for (const StorefrontReview& review : storefrontReviews()) {
        if (review.productID == productID) found.push_back(review);
    }
    return found;
}

QCoro::Task<void> AppModel::reviewStorefront(Uuid productID) {
    // The review goes on with whatever the collection captured; the collection reports no failure of its own.
    return runProductJobs(BusySet::reviewingStorefront, productID,
                          {&collectScreensOnWorker, &reviewStorefrontOnWorker});
}

std::vector<MetricTrend> AppModel::metricTrends(const Uuid& productID) const {
    std::vector<MetricDay> days;
    for (const MetricDay& day : metrics()) {
        if (day.productID == productID) days.push_back(day);
    }
    return MetricMath::trends(days, now());
}

std::vector<Recommendation> AppModel::growthRecommendations(const Uuid& productID) const {
    std::vector<Recommendation> found;
    for (const Recommendation& recommendation : recommendations()) {
        if (recommendation.productID == productID && recommendation.origin == RecommendationOrigin::growthResearch &&
            recommendation.status != RecommendationStatus::declined) {
            found.push_back(recommendation);
        }
    }
    return found;
}

QCoro::Task<void> AppModel::findGrowthIdeas(Uuid productID) {
    return runProductJobs(BusySet::findingGrowth, productID, {&suggestGrowthOnWorker});
}

std::optional<MetricSyncState> AppModel::metricStateForSurface(const Uuid& surfaceID) const {
    return firstMatchingID(metricStates(), surfaceID, &MetricSyncState::surfaceID);
}

} // namespace bw
