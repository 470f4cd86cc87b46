// Writing what the refreshes of many products found in one transaction: a part that cannot be written is
// left out (or, for reviews and metric days, recorded as its surface's failure) and the rest stands.

#include "core/GrowthMetrics.h"
#include "core/ReviewSyncState.h"
#include "core/Roadmap.h"
#include "store/OutsideData.h"
#include "store/tests/MarketFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace bw {
namespace {

using namespace testsupport;

// Each test gets a fresh in-memory store holding two products: the first with a phone and an
// Android surface, the second with a phone alone. The members depend on their order of
// declaration, since each surface is built from the id of a product declared above it.
class OutsideDataTest : public ::testing::Test {
protected:
    std::shared_ptr<PortfolioStore> store = PortfolioStore::inMemory();
    Product first = makeProduct("Trailmark");
    Product second = makeProduct("Pocket Ledger");
    Surface firstPhone = makeSurface(first.id);
    Surface firstAndroid = makeSurface(first.id, SurfaceKind::android);
    Surface secondPhone = makeSurface(second.id);

    // Surfaces carry their product's id, so the products are inserted before them.
    void SetUp() override {
        insertAll(*store, std::vector{first, second});
        insertAll(*store, std::vector{firstPhone, firstAndroid, secondPhone});
    }

    // The state depends on the surface and the error but not on the items, so a test can rebuild
    // the expected state by calling this again with an empty list. Its sync time is an hour after
    // the t0 given to the review items, which keeps the two times apart in comparisons.
    static SurfaceReviews reviewsOf(const Surface& surface, std::vector<UserVoiceItem> items,
                                    std::optional<std::string> error = std::nullopt) {
        return SurfaceReviews{.state = SurfaceSyncState{.surfaceID = surface.id, .productID = surface.productID,
                                                        .source = ReviewSource::appStoreFeed,
                                                        .lastSyncAt = t0 + 1h, .lastError = std::move(error)},
                              .items = std::move(items)};
    }
    // One call yields exactly one day of one metric, so the number of stored days equals the
    // number of surfaces whose metrics were written. The value goes into the day and leaves the
    // state untouched.
    static SurfaceMetrics metricsOf(const Surface& surface, double value) {
        return SurfaceMetrics{.state = MetricSyncState{.surfaceID = surface.id, .productID = surface.productID,
                                                       .lastAttemptAt = t0 + 1h, .lastError = std::nullopt},
                              .days = {MetricDay::make(surface.productID, surface.id, MetricKind::firstDownloads,
                                                       "2026-03-01", value)}};
    }
    // The id is random on each call, so a rebuilt release never equals the stored one; the tests
    // count releases instead of comparing them.
    static Release releaseOf(const Surface& surface, std::string version) {
        return Release{.id = Uuid::random(), .productID = surface.productID, .surfaceID = surface.id,
                       .version = std::move(version), .releasedAt = t0, .notes = {}, .isApproximate = true};
    }

    // An empty result means no state was recorded for the surface at all, which differs from a
    // recorded state that holds an error.
    std::optional<SurfaceSyncState> reviewStateOf(const Uuid& surfaceID) {
        for (const SurfaceSyncState& state : store->fetchSurfaceSyncStates()) {
            if (state.surfaceID == surfaceID) return state;
        }
        return std::nullopt;
    }
    std::optional<MetricSyncState> metricStateOf(const Uuid& surfaceID) {
        for (const MetricSyncState& state : store->fetchMetricSyncStates()) {
            if (state.surfaceID == surfaceID) return state;
        }
        return std::nullopt;
    }
};

TEST_F(OutsideDataTest, EveryProductsFindingsAreWrittenTogether) {
    const UserVoiceItem review = makeVoiceItem(firstPhone, t0, "r1");
    // The three surfaces cover three outcomes of a fetch: one review found, a fetch that failed
    // with a message, and a success that found nothing. All three must leave a sync state behind.
    saveOutsideData(*store, {
        ProductOutsideData{.productID = first.id,
                           .reviews = {reviewsOf(firstPhone, {review}),
                                       reviewsOf(firstAndroid, {}, "Connect Google Play to fetch these reviews.")},
                           .metrics = {metricsOf(firstPhone, 4)},
                           .releases = {releaseOf(firstPhone, "2.0")}},
        ProductOutsideData{.productID = second.id, .reviews = {reviewsOf(secondPhone, {})}, .metrics = {},
                           .releases = {}},
    });
    EXPECT_EQ(store->fetchVoiceItems(10), std::vector<UserVoiceItem>{review});
    EXPECT_EQ(reviewStateOf(firstPhone.id), reviewsOf(firstPhone, {}).state);
    // An error that came with the fetch is stored word for word, and it does not hinder the phone
    // surface of the same product.
    EXPECT_EQ(reviewStateOf(firstAndroid.id)->lastError, "Connect Google Play to fetch these reviews.");
    EXPECT_EQ(reviewStateOf(secondPhone.id), reviewsOf(secondPhone, {}).state);
    EXPECT_EQ(metricStateOf(firstPhone.id), metricsOf(firstPhone, 4).state);
    EXPECT_EQ(store->fetchMetricDays().size(), 1u);
    EXPECT_EQ(store->fetchReleases(first.id).size(), 1u);

    // Nothing to write writes nothing.
    const ChangeGenerations before = store->fetchChangeGenerations();
    // The generations are read after the first save, so the comparison covers the empty call
    // alone.
    saveOutsideData(*store, {});
    EXPECT_EQ(store->fetchChangeGenerations(), before);
}

// A write that fails midway (a review of a surface that is gone, a product removed while its refresh ran)
// loses only its own part: what came before and after it is written, and the surface records the failure.
TEST_F(OutsideDataTest, AFailedPartLosesOnlyItself) {
    UserVoiceItem orphan = makeVoiceItem(secondPhone, t0, "r2");
    // The item keeps a valid product and differs from a good one only in its surface id, which
    // matches no stored surface.
    orphan.surfaceID = Uuid::random();
    const Product removed = makeProduct("Removed");
    const Surface removedPhone = makeSurface(removed.id); // never stored
    const UserVoiceItem kept = makeVoiceItem(firstPhone, t0, "r1");
    const UserVoiceItem late = makeVoiceItem(firstAndroid, t0, "r3");

    // The entries run good, partly failing, wholly failing, good, so the last one shows that
    // writing goes on after failures. The first product appears twice, with a different surface
    // each time. In the second entry the valid review r4 comes before the orphan, so it is already
    // under way when the orphan fails.
    saveOutsideData(*store, {
        ProductOutsideData{.productID = first.id, .reviews = {reviewsOf(firstPhone, {kept})}, .metrics = {},
                           .releases = {}},
        ProductOutsideData{.productID = second.id,
                           .reviews = {reviewsOf(secondPhone, {makeVoiceItem(secondPhone, t0, "r4"), orphan})},
                           .metrics = {metricsOf(secondPhone, 7)},
                           .releases = {releaseOf(secondPhone, "1.0"), releaseOf(removedPhone, "1.1")}},
        ProductOutsideData{.productID = removed.id, .reviews = {reviewsOf(removedPhone, {})},
                           .metrics = {metricsOf(removedPhone, 3)}, .releases = {}},
        ProductOutsideData{.productID = first.id, .reviews = {reviewsOf(firstAndroid, {late})},
                           .metrics = {metricsOf(firstAndroid, 5)}, .releases = {releaseOf(firstAndroid, "3.0")}},
    });

    std::vector<std::string> stored;
    for (const UserVoiceItem& item : store->fetchVoiceItems(10)) stored.push_back(item.externalID);
    // The test relies on no order among reviews that share the time t0, so the ids are sorted
    // first. The missing r4 shows that a surface's reviews stand or fall together: the orphan
    // beside it takes it out too.
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<std::string>{"r1", "r3"}));
    // The surface whose reviews could not be written records why, at the time of its fetch.
    const auto failed = reviewStateOf(secondPhone.id);
    // The assertion ends the test here if the state or its error is absent, since the lines below
    // dereference both.
    ASSERT_TRUE(failed && failed->lastError);
    // This is the time carried by the incoming state, not the moment of the failed write.
    EXPECT_EQ(failed->lastSyncAt, t0 + 1h);
    EXPECT_NE(failed->lastError->find("FOREIGN KEY"), std::string::npos) << *failed->lastError;
    // Metrics are a part of their own, so the day with value 7 stands although the reviews of the
    // same surface failed.
    EXPECT_EQ(metricStateOf(secondPhone.id), metricsOf(secondPhone, 7).state);
    // A product's releases go together: one that cannot be written takes the product's others with it.
    EXPECT_TRUE(store->fetchReleases(second.id).empty());
    // The removed product leaves nothing; the product after it is written whole.
    EXPECT_FALSE(reviewStateOf(removedPhone.id));
    // Not even a failure is recorded for this surface, unlike the second product's phone, which is
    // stored and so keeps its error.
    EXPECT_FALSE(metricStateOf(removedPhone.id));
    EXPECT_EQ(reviewStateOf(firstPhone.id), reviewsOf(firstPhone, {}).state);
    EXPECT_EQ(reviewStateOf(firstAndroid.id), reviewsOf(firstAndroid, {}).state);
    EXPECT_EQ(metricStateOf(firstAndroid.id), metricsOf(firstAndroid, 5).state);
    EXPECT_EQ(store->fetchReleases(first.id).size(), 1u);
    // The two days are the second phone's 7 and the first Android surface's 5; the removed
    // product's 3 is left out.
    EXPECT_EQ(store->fetchMetricDays().size(), 2u);
}

} // namespace
} // namespace bw
