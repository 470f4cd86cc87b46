/*
 * Checks how the portfolio store keeps user reviews, groups them into themes and records sync
 * state, against an in-memory store that the fixture makes for each test. Reviews are inserted
 * first, then applyThemeAssignments links them to themes, marks the handed-over ones as triaged
 * and recomputes counts and trends. The fetch calls then show the result. Time is passed in as a
 * fixed date, so no trend depends on the real clock.
 */
#include "store/tests/MarketFixtures.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

using namespace testsupport;

constexpr auto day = std::chrono::seconds(86'400);
// 28 days: 28 * 86'400 seconds.
constexpr auto window = std::chrono::seconds(2'419'200);

class UserVoiceTest : public ::testing::Test {
protected:
    std::shared_ptr<PortfolioStore> store = PortfolioStore::inMemory();
    Product product = makeProduct("Trailmark");
    Product other = makeProduct("Pocket Ledger");
    Surface surface = makeSurface(product.id);
    Surface otherSurface = makeSurface(other.id);
    // Far enough after t0 that the oldest review used here, 100 days back, still falls after t0.
    const Date now = t0 + 24h * 200;

    void SetUp() override {
        // Products go in before surfaces, since a surface carries the id of its product.
        insertAll(*store, std::vector{product, other});
        insertAll(*store, std::vector{surface, otherSurface});
    }

    // Returns the review as it was built, so a test can compare it with the stored row.
    UserVoiceItem item(Date reviewedAt) {
        auto i = makeVoiceItem(surface, reviewedAt);
        store->insertVoiceItems({i});
        return i;
    }
    UserTheme themeTitled(const std::string& title) {
        for (const auto& theme : store->fetchThemes()) {
            if (theme.title == title) return theme;
        }
        // ADD_FAILURE does not stop the test, so the caller goes on with a default theme and its
        // own checks may fail too.
        ADD_FAILURE() << "no theme " << title;
        return {};
    }
};

TEST_F(UserVoiceTest, TheSameStoreReviewIsStoredOnce) {
    const auto first = makeVoiceItem(surface, t0, "r1");
    auto again = makeVoiceItem(surface, t0 + 1h, "r1");
    again.text = "edited";
    const auto elsewhere = makeVoiceItem(otherSurface, t0, "r1");
    // Four reviews leave two rows. The edited one shares its surface and "r1" with the first and
    // is dropped, not merged; "r1" on the other surface is a separate review.
    store->insertVoiceItems({first, again, elsewhere, first});
    EXPECT_EQ(rowCount(*store, "userVoiceItem"), 2);
    EXPECT_EQ(fetch<UserVoiceItem>(*store, first.id), first);
    // A review of a surface that does not exist fails the whole write.
    auto orphan = makeVoiceItem(surface, t0, "r2");
    orphan.surfaceID = Uuid::random();
    // The valid "r3" comes before the orphan in the same call, so an unchanged count shows that it
    // was rolled back as well.
    EXPECT_THROW(store->insertVoiceItems({makeVoiceItem(surface, t0, "r3"), orphan}), DatabaseError);
    EXPECT_EQ(rowCount(*store, "userVoiceItem"), 2);
}

TEST_F(UserVoiceTest, UntriagedReviewsComeInPagesUntilTheGroupingTakesThem) {
    std::vector<UserVoiceItem> items;
    for (int i = 0; i < 250; ++i) items.push_back(makeVoiceItem(surface, t0 + i * 1min));
    store->insertVoiceItems(items);
    const auto page = store->fetchUntriagedVoiceItems(product.id, 200);
    ASSERT_EQ(page.size(), 200u);
    // Newest first: the reviews sit at minutes 0 to 249, so this page holds 249 down to 50 and the
    // next one starts at 49.
    EXPECT_EQ(page.front().reviewedAt, t0 + 249min);
    std::vector<Uuid> ids;
    for (const auto& i : page) ids.push_back(i.id);
    // Without assignments the call makes no theme, yet the ids handed over still leave the
    // untriaged list.
    store->applyThemeAssignments(product.id, {}, ids, now);
    const auto rest = store->fetchUntriagedVoiceItems(product.id, 200);
    ASSERT_EQ(rest.size(), 50u);
    EXPECT_EQ(rest.front().reviewedAt, t0 + 49min);
    EXPECT_TRUE(store->fetchUntriagedVoiceItems(other.id, 200).empty());
    EXPECT_EQ(store->fetchVoiceItems(10).size(), 10u);
}

TEST_F(UserVoiceTest, AGroupingCreatesUpdatesAndRecountsThemes) {
    const auto a = item(now - 1h);
    const auto b = item(now - 2h);
    const auto c = item(now - 40 * day);
    const auto untriaged = item(now - 3h);
    item(now - 100 * day); // old enough for trends
    store->applyThemeAssignments(product.id,
                                 {ThemeAssignment{std::nullopt, ThemeKind::pain, "Sync", "Loses data", {a.id, b.id}},
                                  ThemeAssignment{std::nullopt, ThemeKind::praise, "Maps", "Lovely", {c.id}}},
                                 {a.id, b.id, c.id}, now);
    const auto sync = themeTitled("Sync");
    EXPECT_EQ(sync.itemCount, 2);
    // Two reviews in the last 28 days against none in the 28 before give growing.
    EXPECT_EQ(sync.trend, ThemeTrend::growing);
    EXPECT_EQ(sync.updatedAt, now);
    // Its one review is 40 days old, so the count goes from one to none, which is too small a drop
    // to be shrinking.
    EXPECT_EQ(themeTitled("Maps").trend, ThemeTrend::steady);
    EXPECT_EQ(fetch<UserVoiceItem>(*store, a.id)->themeID, sync.id);
    EXPECT_EQ(fetch<UserVoiceItem>(*store, a.id)->triagedAt, now);

    // An existing theme keeps title and kind; an empty summary keeps its summary; an unknown id and another
    // product's theme make new ones; a review given a theme but not handed over stays untriaged.
    const Date later = now + 1h;
    store->applyThemeAssignments(product.id,
                                 {ThemeAssignment{sync.id, ThemeKind::request, "Renamed", "", {untriaged.id}},
                                  ThemeAssignment{Uuid::random(), ThemeKind::request, "Export", "Wanted", {}}},
                                 {}, later);
    const auto updated = *fetch<UserTheme>(*store, sync.id);
    EXPECT_EQ(updated.title, "Sync");
    EXPECT_EQ(updated.kind, ThemeKind::pain);
    EXPECT_EQ(updated.summary, "Loses data");
    // a and b from the first call plus the review assigned in this one.
    EXPECT_EQ(updated.itemCount, 3);
    // No assignment names Maps here, but the call refreshes the product's existing themes too.
    EXPECT_EQ(themeTitled("Maps").updatedAt, later);
    EXPECT_EQ(themeTitled("Export").itemCount, 0);
    const auto untriagedNow = store->fetchUntriagedVoiceItems(product.id, 10);
    // Searched by id because the 100-day-old review is untriaged as well.
    EXPECT_TRUE(std::any_of(untriagedNow.begin(), untriagedNow.end(),
                            [&](const UserVoiceItem& i) { return i.id == untriaged.id; }));
    // The theme examples of one theme, newest first.
    const auto examples = store->fetchThemeVoiceItems(sync.id, 2);
    ASSERT_EQ(examples.size(), 2u);
    EXPECT_EQ(examples[0].id, a.id);
    EXPECT_EQ(examples[1].id, b.id);
    // The largest theme first, across products.
    EXPECT_EQ(store->fetchThemes().front().id, sync.id);
}

// Ages of the theme's reviews at `now`, and the trend they give once the product has 28 days of history.
TEST_F(UserVoiceTest, TrendsCountTheTwoWindowsOfTwentyEightDays) {
    struct Case {
        const char* name;
        std::vector<std::chrono::seconds> ages;
        // Age of one more review that stays outside the theme and only gives the product its
        // length of history.
        std::chrono::seconds oldestReview;
        ThemeTrend trend;
        std::int64_t itemCount;
    };
    using std::chrono::seconds;
    // An age below 28 days is recent, and one from 28 up to but not including 56 days is previous.
    // In the third case that makes one recent against two previous, still steady; in the fourth,
    // none against three is shrinking. The item count ignores age, so reviews of 56 days still add
    // to it.
    const std::vector<Case> cases = {
        {"young product", {seconds(1), seconds(2), seconds(3)}, window - seconds(1), ThemeTrend::new_, 3},
        {"history from exactly 28 days", {seconds(1), seconds(2)}, window, ThemeTrend::growing, 2},
        {"28 days old counts as previous", {window, window, seconds(1)}, window * 3, ThemeTrend::steady, 3},
        {"previous window", {window, window + seconds(1), window + day}, window * 3, ThemeTrend::shrinking, 3},
        {"56 days old counts in neither", {window * 2, window * 2, window * 2}, window * 3, ThemeTrend::steady, 3},
        {"a review after now is recent", {-day, -day}, window * 3, ThemeTrend::growing, 2},
    };
    for (const Case& c : cases) {
        // A new store for each case, since reviews left from an earlier one would lengthen the
        // product's history and add themes.
        auto fresh = PortfolioStore::inMemory();
        insertOne(*fresh, product);
        insertOne(*fresh, surface);
        std::vector<UserVoiceItem> items;
        for (const auto age : c.ages) items.push_back(makeVoiceItem(surface, now - age));
        items.push_back(makeVoiceItem(surface, now - c.oldestReview));
        fresh->insertVoiceItems(items);
        std::vector<Uuid> ids;
        // Stops one short to leave out the last item, the review that only sets the history.
        for (std::size_t i = 0; i + 1 < items.size(); ++i) ids.push_back(items[i].id);
        fresh->applyThemeAssignments(product.id, {ThemeAssignment{std::nullopt, ThemeKind::pain, "T", "s", ids}}, {},
                                     now);
        const auto themes = fresh->fetchThemes();
        // Fatal, unlike the checks below, because they index the first theme.
        ASSERT_EQ(themes.size(), 1u) << c.name;
        EXPECT_EQ(themes[0].trend, c.trend) << c.name;
        EXPECT_EQ(themes[0].itemCount, c.itemCount) << c.name;
    }
}

TEST_F(UserVoiceTest, AFailedGroupingLeavesNothing) {
    const auto a = item(now - 1h);
    // A theme for a product that does not exist breaks its foreign key after the first theme was made.
    EXPECT_THROW(store->applyThemeAssignments(Uuid::random(),
                                              {ThemeAssignment{std::nullopt, ThemeKind::pain, "T", "s", {a.id}}},
                                              {a.id}, now),
                 DatabaseError);
    EXPECT_EQ(rowCount(*store, "userTheme"), 0);
    // Comparing the whole review shows that neither a theme link nor a triage time was left on it.
    EXPECT_EQ(fetch<UserVoiceItem>(*store, a.id), a);
}

TEST_F(UserVoiceTest, SyncStatesAreOnePerSurface) {
    store->saveSurfaceSyncState({surface.id, product.id, ReviewSource::appStoreFeed, t0, std::string("offline")});
    // The source differs but the surface is the same, so this replaces the first state instead of
    // adding a second, and the empty error clears "offline".
    store->saveSurfaceSyncState({surface.id, product.id, ReviewSource::appStoreConnect, t0 + 1h, std::nullopt});
    EXPECT_EQ(store->fetchSurfaceSyncStates(),
              (std::vector<SurfaceSyncState>{{surface.id, product.id, ReviewSource::appStoreConnect, t0 + 1h,
                                              std::nullopt}}));
}

} // namespace
} // namespace bw
