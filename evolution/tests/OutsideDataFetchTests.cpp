// The refresh's parts fetched without being written: the reviews and releases a product's refresh finds stay
// out of the store until they are written, and releases count the reviews fetched alongside them.

#include "core/UserVoice.h"
#include "evolution/RoadmapTracker.h"
#include "evolution/tests/ResearchFixture.h"

#include <algorithm>
#include <map>
#include <tuple>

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

// The refresh sweep finds a product's releases before it stores the reviews it fetched, and stores both together;
// what it stores is exactly what the full release finding stores after the reviews: the store lookups'
// releases, then one per version that any stored review names, at its earliest review, a surface and version
// already stored kept as it is. Both run on the same stored data, case by case: reviews stored without their
// releases (as the Users tab's refresh leaves them), a sweep that fetched nothing, or nothing with a version,
// versions already released, a lookup that answers a version the reviews name too, another product's reviews.
TEST_F(OutsideDataFetchTest, TheSweepStoresTheReleasesTheFullFindingStoresOnTheSameData) {
    const std::string lookupAnswer =
        R"({"results":[{"version":"3.1","currentVersionReleaseDate":"2026-02-20T08:00:00Z","releaseNotes":"Fixes."}]})";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> stored;  // a review's version and its age in days
        std::vector<std::pair<std::string, int>> released; // releases already stored: version and age in days
        std::vector<std::pair<std::string, int>> fetched;  // reviews fetched by the sweep
        bool lookupAnswers;
    };
    const Case cases[] = {
        {"reviews stored without releases, nothing fetched", {{"3.0", 30}, {"3.1", 2}, {"3.1", 5}}, {}, {}, false},
        {"nothing fetched names a version", {{"3.0", 30}}, {}, {{"", 1}, {"-", 0}}, false},
        {"every stored version released", {{"3.0", 30}, {"3.1", 2}}, {{"3.0", 31}, {"3.1", 3}}, {}, false},
        {"some released, an earlier review fetched", {{"3.0", 30}, {"3.1", 9}}, {{"3.0", 31}}, {{"3.1", 12}, {"3.2", 1}}, false},
        {"the lookup names a reviewed version", {{"3.1", 9}, {"3.0", 40}}, {}, {{"3.1", 10}}, true},
        {"nothing stored, nothing fetched", {}, {}, {}, true},
        {"only fetched", {}, {{"2.0", 90}}, {{"2.0", 1}, {"2.1", 1}}, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The same product twice, seeded alike: one goes through the sweep, the other through the full finding.
        std::vector<std::vector<Release>> results;
        for (const bool sweep : {true, false}) {
            const Uuid product = store.saveProduct(
                ProductDraft{.name = std::string("Case ") + (sweep ? "sweep" : "full"),
                             .summary = "",
                             .identifiers = {{SurfaceKind::iPhone, "com.example.case"}, {SurfaceKind::android, "com.example.case"},
                                             {SurfaceKind::website, "https://case.example.com"}}},
                std::nullopt, *env.now - 24h * 100);
            PortfolioEntry shown;
            for (const PortfolioEntry& candidate : store.fetchPortfolioEntries()) {
                if (candidate.id() == product) shown = candidate;
            }
            ASSERT_EQ(shown.surfaces.size(), 3u);
            const auto at = [&](int days) { return *env.now - 24h * days; };
            const auto reviewsOf = [&](const std::vector<std::pair<std::string, int>>& reviews) {
                std::vector<UserVoiceItem> made;
                for (const Surface& surface : shown.surfaces) {
                    for (const auto& [version, age] : reviews) {
                        UserVoiceItem item = review(product, version == "-" ? std::string() : version, at(age));
                        item.surfaceID = surface.id;
                        if (version == "-") item.appVersion.reset();
                        made.push_back(std::move(item));
                    }
                }
                return made;
            };
            insert(reviewsOf(test.stored));
            // Reviews of another product that name versions of their own.
            insert(std::vector<UserVoiceItem>{review(productID, "9.0", at(3))});
            std::vector<Release> released;
            for (const auto& [version, age] : test.released) {
                released.push_back(Release{Uuid::random(), product, shown.surfaces[0].id, version, at(age), "", true});
            }
            store.insertReleases(released);
            const std::vector<UserVoiceItem> fetched = reviewsOf(test.fetched);
            const RoadmapTracker tracker(
                storage,
                [&](const std::string&) -> std::string {
                    if (!test.lookupAnswers) throw std::runtime_error("Not found.");
                    return lookupAnswer;
                },
                env.engine());
            if (sweep) {
                const std::vector<Release> found = tracker.findReleases(shown, fetched);
                insert(fetched);
                store.insertReleases(found);
            } else {
                // The full finding, step by step: the reviews stored first, then the lookups' releases, then one
                // per version of every stored review of an app surface, at its earliest review.
                insert(fetched);
                std::vector<Release> found;
                for (const Surface& surface : shown.surfaces) {
                    if (!isAppStore(surface.kind) || surface.identifier.empty()) continue;
                    if (auto release = tracker.latestStoreRelease(surface)) found.push_back(std::move(*release));
                }
                std::map<std::pair<Uuid, std::string>, Date> earliest;
                for (const UserVoiceItem& item : store.fetchVoiceItems(product, RoadmapTracker::reviewsRead)) {
                    if (!item.appVersion || item.appVersion->empty()) continue;
                    const auto [place, added] = earliest.emplace(std::pair{item.surfaceID, *item.appVersion}, item.reviewedAt);
                    if (!added) place->second = std::min(place->second, item.reviewedAt);
                }
                for (const Surface& surface : shown.surfaces) {
                    if (isWeb(surface.kind)) continue;
                    for (const auto& [key, date] : earliest) {
                        if (key.first == surface.id)
                            found.push_back(Release{Uuid::random(), product, surface.id, key.second, date, "", true});
                    }
                }
                store.insertReleases(found);
            }
            // What is stored, by surface kind, without the ids that are made afresh.
            std::vector<Release> stored = store.fetchReleases(product);
            for (Release& release : stored) {
                for (const Surface& surface : shown.surfaces) {
                    if (surface.id == release.surfaceID) release.surfaceID = Uuid::nameBased(Uuid(), title(surface.kind));
                }
                release.id = Uuid();
                release.productID = Uuid();
            }
            std::sort(stored.begin(), stored.end(), [](const Release& a, const Release& b) {
                return std::tie(a.surfaceID, a.version) < std::tie(b.surfaceID, b.version);
            });
            results.push_back(std::move(stored));
        }
        EXPECT_EQ(results[0], results[1]);
        EXPECT_EQ(results[0].empty(), test.stored.empty() && test.fetched.empty() && test.released.empty() && !test.lookupAnswers);
    }
}

// Stopped, the sweep finds nothing, also when the stored reviews name versions without releases.
TEST_F(OutsideDataFetchTest, AStoppedSweepFindsNothing) {
    insert(std::vector<UserVoiceItem>{review(productID, "4.0", *env.now - 24h)});
    EXPECT_EQ(tracker().findReleases(entry(), {}).size(), 1u);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_TRUE(tracker().findReleases(entry(), {}, stop.get_token()).empty());
}

} // namespace
} // namespace bw
