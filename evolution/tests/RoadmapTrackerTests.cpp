/*
 * Runs the tracker against the fixture's database, with a table of canned replies in place of the
 * network. A new tracker is built for each call over the same storage, so anything one call leaves
 * for the next passes through the database, which the tests read back through `store`. Some tests
 * check how releases come out of a store lookup and out of the versions named in reviews; the
 * others check when a shipped roadmap item gets its measured outcome. Times are set relative to
 * the fixture's `env.now`.
 */
#include "core/GrowthMetrics.h"
#include "core/UserVoice.h"
#include "core/WorkOutcome.h"
#include "evolution/RoadmapTracker.h"
#include "evolution/tests/ResearchFixture.h"

#include <algorithm>

namespace bw {
namespace {

using namespace testsupport;

class RoadmapTrackerTest : public ResearchFixture {
protected:
    // Reply bodies by URL prefix. The map is walked in key order and the first match wins, so a
    // short prefix hides any longer one that starts with it.
    std::map<std::string, std::string> served;
    std::vector<std::string> fetched;

    RoadmapTracker tracker() {
        return RoadmapTracker(
            storage,
            [this](const std::string& url) -> std::string {
                // Noted before the search, so a request that ends in the exception below is listed
                // too.
                fetched.push_back(url);
                for (const auto& [prefix, body] : served) {
                    if (url.starts_with(prefix)) return body;
                }
                throw std::runtime_error("Not found.");
            },
            env.engine());
    }
    Surface addSurface(SurfaceKind kind, std::string identifier) {
        Surface surface;
        surface.id = Uuid::random();
        surface.productID = productID;
        surface.kind = kind;
        surface.identifier = std::move(identifier);
        surface.createdAt = *env.now;
        insert(std::vector<Surface>{surface});
        return surface;
    }
    // The random id doubles as the external id, so two calls with the same version and date still
    // make two distinct reviews.
    void review(const Uuid& surface, std::optional<std::string> version, Date at) {
        UserVoiceItem item;
        item.id = Uuid::random();
        item.productID = productID;
        item.surfaceID = surface;
        item.externalID = item.id.text();
        item.text = "Review.";
        item.reviewedAt = at;
        item.appVersion = std::move(version);
        insert(std::vector<UserVoiceItem>{item});
    }
    std::vector<Release> releasesOf(const Uuid& surface) {
        std::vector<Release> out;
        for (auto& release : store.fetchReleases()) {
            if (release.surfaceID == surface) out.push_back(std::move(release));
        }
        // Plain text order, which is enough for "3.0" and "3.1"; "10.0" would sort before "9.0".
        std::sort(out.begin(), out.end(), [](const Release& a, const Release& b) { return a.version < b.version; });
        return out;
    }
};

TEST_F(RoadmapTrackerTest, LookupsGiveExactReleasesAndReviewVersionsApproximateOnes) {
    const Surface android = addSurface(SurfaceKind::android, "com.example.app");
    const Surface web = addSurface(SurfaceKind::website, "https://example.com/");
    served["https://itunes.apple.com/lookup?bundleId=com.example.trailmark"] =
        R"({"results":[{"version":"3.1","currentVersionReleaseDate":"2026-02-20T08:00:00Z","releaseNotes":")" +
        std::string(2500, 'n') + R"("}]})";
    // Version 3.1 is also what the lookup returns, and the lookup's exact date has to win over
    // this review's. The two 3.0 reviews check that the earlier one, 40 days back, dates the
    // release. An empty or absent version must give none.
    review(surfaceID, "3.1", *env.now - 24h * 5);
    review(surfaceID, "3.0", *env.now - 24h * 30);
    review(surfaceID, "3.0", *env.now - 24h * 40);
    review(surfaceID, "", *env.now - 24h * 41);
    review(surfaceID, std::nullopt, *env.now - 24h * 42);
    // The trailing space matters: versions are taken as written, so "2.0 " and "2.0" count as two
    // releases.
    review(android.id, "2.0 ", *env.now - 24h * 10);
    review(android.id, "2.0", *env.now - 24h * 9);
    review(web.id, "1.0", *env.now - 24h * 9);

    tracker().track(entry());

    // One request in all: neither the Android nor the website surface is looked up.
    EXPECT_EQ(fetched, std::vector<std::string>{"https://itunes.apple.com/lookup?bundleId=com.example.trailmark"});
    const auto ios = releasesOf(surfaceID);
    ASSERT_EQ(ios.size(), 2u);
    EXPECT_EQ(ios[0].version, "3.0");
    EXPECT_TRUE(ios[0].isApproximate);
    EXPECT_EQ(ios[0].releasedAt, *env.now - 24h * 40);
    EXPECT_EQ(ios[1].version, "3.1");
    EXPECT_FALSE(ios[1].isApproximate);
    EXPECT_EQ(ios[1].releasedAt, at("2026-02-20 08:00:00.000"));
    // The reply holds 2,500 characters of notes, so this shows the cut to 2,000.
    EXPECT_EQ(ios[1].notes, std::string(2000, 'n'));
    const auto play = releasesOf(android.id);
    ASSERT_EQ(play.size(), 2u);
    EXPECT_TRUE(play[0].isApproximate && play[1].isApproximate);
    EXPECT_TRUE(releasesOf(web.id).empty());

    // A second pass adds nothing.
    tracker().track(entry());
    EXPECT_EQ(store.fetchReleases().size(), 4u);
}

TEST_F(RoadmapTrackerTest, ABusyPortfolioDoesNotCrowdOutTheProductsReviewVersions) {
    // At 20 days old this review is behind every one added below. If the read limit applied across
    // products, the newer rows would use it up and 2.4 would never be seen.
    review(surfaceID, "2.4", *env.now - 24h * 20);
    // Other products' reviews, as many as the tracker reads and all newer than this product's.
    addBusyProduct(RoadmapTracker::reviewsRead, *env.now - 24h);

    tracker().track(entry());

    const auto ios = releasesOf(surfaceID);
    ASSERT_EQ(ios.size(), 1u);
    EXPECT_EQ(ios[0].version, "2.4");
    EXPECT_TRUE(ios[0].isApproximate);
    EXPECT_EQ(ios[0].releasedAt, *env.now - 24h * 20);
    EXPECT_EQ(store.fetchReleases().size(), 1u);
}

TEST_F(RoadmapTrackerTest, LookupAnswersWithoutAVersionOrADateAndTimeGiveNoRelease) {
    // Each reply must end in an empty result and not an exception, whether a field is absent, the
    // date lacks a time, the JSON has another shape or the text isn't JSON at all.
    const std::vector<std::string> answers = {
        R"({"results":[]})",
        R"({"results":[{"currentVersionReleaseDate":"2026-02-20T08:00:00Z"}]})",
        R"({"results":[{"version":"3.1","currentVersionReleaseDate":"2026-02-20"}]})",
        R"([1])",
        "not json",
    };
    const Surface surface = entry().surfaces.at(0);
    for (const std::string& answer : answers) {
        served["https://itunes.apple.com/"] = answer;
        EXPECT_EQ(tracker().latestStoreRelease(surface), std::nullopt) << answer;
    }
    // Notes are optional where version and date are not: a number in their place gives empty notes
    // and the release is kept.
    served["https://itunes.apple.com/"] =
        R"({"results":[{"version":"3.1","currentVersionReleaseDate":"2026-02-20T08:00:00Z","releaseNotes":7}]})";
    const auto release = tracker().latestStoreRelease(surface);
    ASSERT_TRUE(release);
    EXPECT_EQ(release->notes, "");
}

TEST_F(RoadmapTrackerTest, TwentyEightDaysAfterShippingTheOutcomeCarriesTheMetricSentence) {
    const Uuid lineage = Uuid::random();
    // At `env.now` the item has been out for 27 days, one short of the wait, so the first call
    // must write nothing.
    const Date shipped = *env.now - 24h * 27;
    store.setRoadmapStage(WorkStage::shipped, lineage, productID, shipped, std::nullopt, *env.now);
    store.saveMetricDays({MetricDay::make(productID, surfaceID, MetricKind::firstDownloads,
                                          MetricMath::dayKey(shipped - 24h * 3), 100),
                          MetricDay::make(productID, surfaceID, MetricKind::firstDownloads,
                                          MetricMath::dayKey(shipped + 24h * 3), 120)});

    tracker().measureOutcomes(*env.now);
    EXPECT_TRUE(store.fetchOutcomes().empty());

    // Exactly 28 days is enough; the limit itself counts.
    tracker().measureOutcomes(shipped + 24h * 28);
    const auto outcomes = store.fetchOutcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].lineageID, lineage);
    EXPECT_EQ(outcomes[0].verdict, OutcomeVerdict::improved);
    EXPECT_EQ(outcomes[0].summary, "First-time downloads went from 100 to 120.");

    // Measured once: a later call leaves it.
    store.saveMetricDays({MetricDay::make(productID, surfaceID, MetricKind::firstDownloads,
                                          MetricMath::dayKey(shipped + 24h * 4), 500)});
    // A fresh calculation would have the 500 from day 4 to take in, so equality with the earlier
    // outcomes shows that none was made.
    tracker().measureOutcomes(shipped + 24h * 40);
    EXPECT_EQ(store.fetchOutcomes(), outcomes);
}

TEST_F(RoadmapTrackerTest, AnItemShippedWithoutADateIsNeverMeasured) {
    // Setting the stage directly bypasses `setRoadmapStage`, which takes the shipping date, so the
    // item has none. The 400 days below are far beyond the 28-day wait, so too short a wait can't
    // explain the empty result.
    RoadmapItem item = RoadmapItem::planned(Uuid::random(), productID);
    item.stage = WorkStage::shipped;
    insert(std::vector<RoadmapItem>{item});
    tracker().measureOutcomes(*env.now + 24h * 400);
    EXPECT_TRUE(store.fetchOutcomes().empty());
}

} // namespace
} // namespace bw
