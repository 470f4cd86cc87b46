// The refresh's parts fetched without being written: the reviews and releases a product's refresh finds stay
// out of the store until they are written, and releases count the reviews fetched alongside them.

#include "core/UserVoice.h"
#include "evolution/RoadmapTracker.h"
#include "evolution/tests/ResearchFixture.h"

#include <algorithm>

namespace bw {
namespace {

using namespace testsupport;

class OutsideDataFetchTest : public ResearchFixture {
protected:
    RoadmapTracker tracker() {
        return RoadmapTracker(
            storage, [](const std::string&) -> std::string { throw std::runtime_error("Not found."); }, env.engine());
    }
    UserVoiceItem review(const Uuid& product, std::string version, Date at) {
        UserVoiceItem item;
        item.id = Uuid::random();
        item.productID = product;
        item.surfaceID = surfaceID;
        item.externalID = item.id.text();
        item.text = "Review.";
        item.reviewedAt = at;
        item.appVersion = std::move(version);
        return item;
    }
};

TEST_F(OutsideDataFetchTest, ReleasesCountStoredAndJustFetchedReviewsAndWriteNothing) {
    insert(std::vector<UserVoiceItem>{review(productID, "3.0", *env.now - 24h * 30)});
    const std::vector<UserVoiceItem> fetched{review(productID, "3.0", *env.now - 24h * 40),
                                             review(productID, "3.1", *env.now - 24h * 2),
                                             // another product's review names no release of this one
                                             review(Uuid::random(), "9.0", *env.now - 24h)};

    std::vector<Release> releases = tracker().findReleases(entry(), fetched);

    std::sort(releases.begin(), releases.end(), [](const Release& a, const Release& b) { return a.version < b.version; });
    ASSERT_EQ(releases.size(), 2u);
    EXPECT_EQ(releases[0].version, "3.0");
    EXPECT_EQ(releases[0].releasedAt, *env.now - 24h * 40); // the earlier, just-fetched review
    EXPECT_EQ(releases[1].version, "3.1");
    for (const Release& release : releases) EXPECT_TRUE(release.isApproximate);
    EXPECT_TRUE(store.fetchReleases().empty());

    // Stopped, it finds nothing.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_TRUE(tracker().findReleases(entry(), fetched, stop.get_token()).empty());
}

// What a product's stored reviews name became releases when they were stored: a sweep that fetched nothing new
// for it (its store lookups all failed) leaves its releases as a full read would, without reading its reviews.
TEST_F(OutsideDataFetchTest, AProductForWhichNothingNewWasFetchedKeepsItsReleasesWithoutReadingItsReviews) {
    const std::vector<UserVoiceItem> earlier{review(productID, "3.0", *env.now - 24h * 30),
                                             review(productID, "3.1", *env.now - 24h * 2)};
    insert(earlier);
    store.insertReleases(tracker().findReleases(entry(), earlier));
    const auto versions = [&] {
        std::vector<std::pair<std::string, Date>> found;
        for (const Release& release : store.fetchReleases()) found.emplace_back(release.version, release.releasedAt);
        std::sort(found.begin(), found.end());
        return found;
    };
    const auto before = versions();
    ASSERT_EQ(before.size(), 2u);

    EXPECT_TRUE(tracker().findReleases(entry(), {}).empty());
    tracker().track(entry()); // a full read of the stored reviews
    EXPECT_EQ(versions(), before);

    // A version only the stored reviews name, put there behind the tracker's back: the sweep doesn't read them
    // (the full read does).
    insert(std::vector<UserVoiceItem>{review(productID, "4.0", *env.now - 24h)});
    EXPECT_TRUE(tracker().findReleases(entry(), {}).empty());
    EXPECT_TRUE(tracker().findReleases(entry(), {review(Uuid::random(), "9.0", *env.now)}).empty());
    tracker().track(entry());
    EXPECT_EQ(versions().size(), 3u);
}

} // namespace
} // namespace bw
