/*
 * Keeps daily metrics, the state of their sync and storefront reviews, each written and read back
 * as whole records across the portfolio.
 */
#include "core/GrowthMetrics.h"
#include "core/StorefrontReview.h"
#include "store/ModelMapping.h"
#include "store/PortfolioStore.h"

namespace bw {

// An empty list returns before a write is opened; otherwise all days share one write.
void PortfolioStore::saveMetricDays(const std::vector<MetricDay>& days) {
    if (days.empty()) return;
    write([&](Connection& c) {
        for (const MetricDay& day : days) records::save(c, day);
    });
}

std::vector<MetricDay> PortfolioStore::fetchMetricDays() {
    return read([](Connection& c) { return records::fetchAll<MetricDay>(c); });
}

void PortfolioStore::saveMetricSyncState(const MetricSyncState& state) {
    write([&](Connection& c) { records::save(c, state); });
}

std::vector<MetricSyncState> PortfolioStore::fetchMetricSyncStates() {
    return read([](Connection& c) { return records::fetchAll<MetricSyncState>(c); });
}

// Uses insert rather than save, so each review must bring a new key.
void PortfolioStore::insertStorefrontReview(const StorefrontReview& review) {
    write([&](Connection& c) { records::insert(c, review); });
}

std::vector<StorefrontReview> PortfolioStore::fetchStorefrontReviews() {
    return read([](Connection& c) { return records::fetchAll<StorefrontReview>(c, "ORDER BY createdAt DESC"); });
}

} // namespace bw
