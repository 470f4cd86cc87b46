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

} // namespace
} // namespace bw
