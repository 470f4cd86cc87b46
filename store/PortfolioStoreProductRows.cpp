// One product's rows of the tables that grow with the portfolio's history. Each read is narrowed by the
// indexed product id and keeps the order of the whole-portfolio read of the same records.

#include "core/Competitor.h"
#include "core/DesignBrief.h"
#include "core/ExperienceReview.h"
#include "core/Finding.h"
#include "core/GrowthMetrics.h"
#include "core/ProductCapability.h"
#include "core/Recommendation.h"
#include "core/Roadmap.h"
#include "core/ScreenCapture.h"
#include "core/StorefrontReview.h"
#include "core/Theme.h"
#include "core/UserVoice.h"
#include "core/WorkOutcome.h"
#include "store/ModelMapping.h"
#include "store/PortfolioStore.h"

namespace bw {

namespace {

// Shared body of the per-product reads. The product id is bound to the first placeholder and the
// values in more follow, so order may hold further placeholders in that same sequence. With a
// limit of 20, fetchVoiceItems sends a WHERE on productID, then ORDER BY and LIMIT ?, bound to the
// id and 20. The text of order becomes part of the SQL, so it must be fixed text; varying values
// belong in more.
template <class T>
std::vector<T> productRows(PortfolioStore& store, const Uuid& productID, std::string_view order,
                           SqlParams more = {}) {
    SqlParams params{toSql(productID)};
    params.insert(params.end(), more.begin(), more.end());
    return store.read([&](Connection& c) {
        return records::fetchAll<T>(c, "WHERE \"productID\" = ? " + std::string(order), params);
    });
}

} // namespace

std::vector<Finding> PortfolioStore::fetchFindings(const Uuid& productID) {
    return productRows<Finding>(*this, productID, "ORDER BY \"createdAt\" DESC");
}

std::vector<Recommendation> PortfolioStore::fetchRecommendations(const Uuid& productID) {
    return productRows<Recommendation>(*this, productID, "ORDER BY \"createdAt\" DESC");
}

std::vector<UserTheme> PortfolioStore::fetchThemes(const Uuid& productID) {
    return productRows<UserTheme>(*this, productID, "ORDER BY \"itemCount\" DESC");
}

std::vector<UserVoiceItem> PortfolioStore::fetchVoiceItems(const Uuid& productID, std::int64_t limit) {
    // SQLite reads a negative limit as none; a count below one asks for nothing.
    if (limit <= 0) return {};
    // The limit applies after sorting, so the newest reviews are the ones kept.
    return productRows<UserVoiceItem>(*this, productID, "ORDER BY \"reviewedAt\" DESC LIMIT ?", {toSql(limit)});
}

// Ascending, so the smallest rank number comes first.
std::vector<Competitor> PortfolioStore::fetchCompetitors(const Uuid& productID) {
    return productRows<Competitor>(*this, productID, "ORDER BY \"rank\" ASC");
}

std::vector<ProductCapability> PortfolioStore::fetchCapabilities(const Uuid& productID) {
    return productRows<ProductCapability>(*this, productID, "ORDER BY \"createdAt\" ASC");
}

std::vector<DesignBrief> PortfolioStore::fetchBriefs(const Uuid& productID) {
    return productRows<DesignBrief>(*this, productID, "ORDER BY \"createdAt\" DESC");
}

std::vector<WorkOutcome> PortfolioStore::fetchOutcomes(const Uuid& productID) {
    return productRows<WorkOutcome>(*this, productID, "ORDER BY \"measuredAt\" DESC");
}

std::vector<Release> PortfolioStore::fetchReleases(const Uuid& productID) {
    return productRows<Release>(*this, productID, "ORDER BY \"releasedAt\" DESC");
}

// The empty order leaves the WHERE clause alone; the rows come in no promised order, so a caller
// that needs days in sequence must sort them.
std::vector<MetricDay> PortfolioStore::fetchMetricDays(const Uuid& productID) {
    return productRows<MetricDay>(*this, productID, "");
}

std::vector<StorefrontReview> PortfolioStore::fetchStorefrontReviews(const Uuid& productID) {
    return productRows<StorefrontReview>(*this, productID, "ORDER BY \"createdAt\" DESC");
}

std::vector<ScreenCapture> PortfolioStore::fetchScreenCaptures(const Uuid& productID) {
    return productRows<ScreenCapture>(*this, productID, "ORDER BY \"capturedAt\" DESC");
}

std::vector<ExperienceReview> PortfolioStore::fetchExperienceReviews(const Uuid& productID) {
    return productRows<ExperienceReview>(*this, productID, "ORDER BY \"createdAt\" DESC");
}

// Covers the whole portfolio, unlike the reads above. An item qualifies when its stage is shipped
// and no outcome shares its lineage. Saving an outcome takes the item off this list;
// setRoadmapStage deletes the outcome, so moving the item to shipped again puts it back.
std::vector<RoadmapItem> PortfolioStore::fetchUnmeasuredShippedItems() {
    return read([](Connection& c) {
        return records::fetchAll<RoadmapItem>(
            c,
            "WHERE \"stage\" = ? AND NOT EXISTS (SELECT 1 FROM \"workOutcome\" "
            "WHERE \"workOutcome\".\"lineageID\" = \"roadmapItem\".\"lineageID\")",
            {toSql(WorkStage::shipped)});
    });
}

} // namespace bw
