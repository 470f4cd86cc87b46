/*
 * Checks the JSON coding of review items, sync states and themes, the rule that turns two counts
 * into a trend, and the plan that sorts a product's items into themes. Ids are derived from small
 * numbers and most dates are counted back from one fixed instant, so expected results can be
 * written out in tables. The grouping tests pass plan that instant and a source of new ids, then
 * compare the themes and changed items it returns.
 */
#include "core/ReviewSyncState.h"
#include "core/Theme.h"
#include "core/UserVoice.h"

#include "base/JsonCoding.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace bw;

namespace user_voice_tests {
using std::chrono::hours;

namespace {

// Name-based, so the same number gives the same id on every call; the tables below rely on this to
// name ids such as id(500) before plan asks for them.
Uuid id(int n) { return Uuid::nameBased(Uuid{}, std::to_string(n)); }
const Date at = dateFromMilliseconds(1'750'000'000'000);
// Takes fractions of a day, so 27.9 means 27 days, 21 hours and 36 minutes before the fixed
// instant.
Date daysBefore(double days) { return at - std::chrono::milliseconds(static_cast<long long>(days * 86400000.0)); }

// Passes id(n) as the item's own id, so assignments can refer to it; the surface id is the same
// for every item.
UserVoiceItem item(int n, const Uuid& product, Date reviewed) {
    ReviewRecord review{"ext" + std::to_string(n), 4, "t", "body", reviewed, std::nullopt, "US"};
    return UserVoiceItem::fromReview(product, id(900), ReviewSource::appStoreFeed, review, id(n));
}

} // namespace

TEST(UserVoice, FromReviewAndCoding) {
    ReviewRecord review{"r1", std::nullopt, "", "text", at, "1.2", "de"};
    auto a = UserVoiceItem::fromReview(id(1), id(2), ReviewSource::googlePlay, review);
    auto b = UserVoiceItem::fromReview(id(1), id(2), ReviewSource::googlePlay, review);
    // No item id is passed here, and two items made from the same review must still be unequal.
    EXPECT_NE(a, b);
    EXPECT_FALSE(a.rating);
    EXPECT_FALSE(a.themeID);
    EXPECT_FALSE(a.triagedAt);
    auto text = json::encodeText(a);
    // Searches the whole text, so the test data must not contain the word "rating" in any value.
    EXPECT_EQ(text.find("rating"), std::string::npos);
    EXPECT_EQ(json::decodeText<UserVoiceItem>(text), a);
    auto triaged = a;
    triaged.triagedAt = at;
    EXPECT_NE(triaged, a);

    auto obj = json::parse(text);
    obj.erase("appVersion");
    obj.erase("locale");
    auto decoded = json::decodeValue<UserVoiceItem>(obj, "item");
    EXPECT_FALSE(decoded.appVersion);
    // Starts from an object that has just decoded without its optional fields, so a failure here
    // can come from nothing but the one key removed.
    for (auto key : {"externalID", "reviewedAt", "title", "source"}) {
        auto broken = obj;
        broken.erase(key);
        EXPECT_THROW(json::decodeValue<UserVoiceItem>(broken, "item"), DecodingError) << key;
    }
    obj["source"] = "appStore";
    EXPECT_THROW(json::decodeValue<UserVoiceItem>(obj, "item"), DecodingError);
    EXPECT_EQ(title(ReviewSource::appStoreFeed), "App Store (public)");
}

TEST(ReviewSyncState, CodingAndSettings) {
    SurfaceSyncState state{id(1), id(2), std::nullopt, at, std::nullopt};
    auto text = json::encodeText(state);
    EXPECT_EQ(text.find("source"), std::string::npos);
    EXPECT_EQ(json::decodeText<SurfaceSyncState>(text), state);
    auto obj = json::parse(text);
    obj.erase("lastSyncAt");
    // The time of the last sync is required, unlike the source and the error, which are empty in
    // this state.
    EXPECT_THROW(json::decodeValue<SurfaceSyncState>(obj, "state"), DecodingError);
    auto failed = state;
    failed.lastError = "Connect Google Play to fetch these reviews.";
    EXPECT_NE(failed, state);

    auto settings = AppStoreConnectSettings::make("issuer", "key");
    EXPECT_EQ(settings.id, 1);
    EXPECT_EQ(json::decodeText<AppStoreConnectSettings>(json::encodeText(settings)), settings);
    EXPECT_THROW(json::decodeText<AppStoreConnectSettings>(R"({"id":1,"issuerID":"i"})"), DecodingError);
}

// A gap of two is needed but is not enough. 10 against 8 is 25% more and grows, while 12 against
// 10 is 20% more and stays steady. Swapping the counts mirrors the result: 8 against 10 shrinks,
// 10 against 12 is steady. With a zero on one side, two items are enough for a trend and one is
// not.
TEST(Theme, TrendFromCounts) {
    struct Case {
        std::int64_t recent, previous;
        ThemeTrend trend;
    } cases[] = {
        {2, 0, ThemeTrend::growing},  {1, 0, ThemeTrend::steady},   {0, 2, ThemeTrend::shrinking},
        {10, 8, ThemeTrend::growing}, {9, 8, ThemeTrend::steady},   {12, 10, ThemeTrend::steady},
        {8, 10, ThemeTrend::shrinking}, {10, 12, ThemeTrend::steady}, {0, 0, ThemeTrend::steady},
    };
    for (const auto& c : cases) EXPECT_EQ(themeTrendFromCounts(c.recent, c.previous), c.trend) << c.recent << "/" << c.previous;
    // The enumerator has an underscore because new is a C++ keyword; the stored text does not.
    EXPECT_EQ(storedValue(ThemeTrend::new_), "new");
    EXPECT_EQ(parseThemeTrend("new"), ThemeTrend::new_);
    EXPECT_EQ(title(ThemeKind::request), "Request");
    EXPECT_FALSE(parseThemeKind("Pain"));
}

TEST(Theme, Coding) {
    UserTheme theme{id(1), id(2), ThemeKind::praise, "Fast", "s", 3, ThemeTrend::new_, at};
    EXPECT_EQ(json::decodeText<UserTheme>(json::encodeText(theme)), theme);
    auto obj = json::parse(json::encodeText(theme));
    obj.erase("summary");
    EXPECT_THROW(json::decodeValue<UserTheme>(obj, "theme"), DecodingError);
}

TEST(ThemeGrouping, Plan) {
    const Uuid product = id(1), other = id(2);
    UserTheme existing{id(10), product, ThemeKind::pain, "Crashes", "old summary", 0, ThemeTrend::steady, daysBefore(10)};
    UserTheme untouched{id(11), product, ThemeKind::praise, "Fast", "quick", 0, ThemeTrend::steady, daysBefore(10)};
    UserTheme foreign{id(12), other, ThemeKind::pain, "Other", "x", 5, ThemeTrend::steady, daysBefore(10)};
    // Sixty days old, so it lies in neither trend window, but it gives the product a history
    // longer than 28 days. Without it the themes come out as new, as the third case shows.
    auto oldItem = item(100, product, daysBefore(60));
    oldItem.themeID = untouched.id;
    auto recent1 = item(101, product, daysBefore(1));
    auto recent2 = item(102, product, daysBefore(2));
    auto edge28 = item(103, product, daysBefore(28));
    // Dated one hour after the fixed instant, it must still add to its theme's item count. The
    // first case gets its growing trend from the two recent items alone.
    auto future = item(104, product, at + hours(1));
    auto foreignItem = item(200, other, daysBefore(1));
    int counter = 0;
    // Captures the counter by reference, so the loop can reset it and the first new theme of a
    // case is id(500) again.
    auto newID = [&] { return id(500 + counter++); };

    struct Case {
        std::string name;
        std::vector<UserVoiceItem> items;
        std::vector<ThemeAssignment> assignments;
        // The second case leaves this empty, and its assignments still take effect.
        std::vector<Uuid> covered;
        // expected: theme id -> (count, trend, summary)
        std::vector<std::tuple<Uuid, std::int64_t, ThemeTrend, std::string>> themes;
        std::size_t newThemes;
    } cases[] = {
        {"existing theme, summary kept when empty",
         {oldItem, recent1, recent2, future},
         {{existing.id, ThemeKind::request, "Renamed", "", {recent1.id, recent2.id, future.id}}},
         {recent1.id, recent2.id, future.id},
         {{existing.id, 3, ThemeTrend::growing, "old summary"}, {untouched.id, 1, ThemeTrend::steady, "quick"}},
         0},
        {"summary replaced; theme id of another product makes a new theme",
         {oldItem, recent1, edge28},
         {{existing.id, ThemeKind::pain, "x", "new summary", {recent1.id}},
          {foreign.id, ThemeKind::request, "Dark mode", "wanted", {edge28.id}}},
         {},
         {{existing.id, 1, ThemeTrend::steady, "new summary"},
          {untouched.id, 1, ThemeTrend::steady, "quick"},
          {id(500), 1, ThemeTrend::steady, "wanted"}},
         1},
        {"history shorter than 28 days gives new",
         {recent1, recent2},
         {{std::nullopt, ThemeKind::pain, "Login", "s", {recent1.id, recent2.id, id(999)}}},
         {recent1.id, id(999)},
         {{existing.id, 0, ThemeTrend::new_, "old summary"},
          {untouched.id, 0, ThemeTrend::new_, "quick"},
          {id(500), 2, ThemeTrend::new_, "s"}},
         1},
        {"another product's item in the reply is ignored",
         {oldItem, recent1, foreignItem},
         {{existing.id, ThemeKind::pain, "", "", {recent1.id, foreignItem.id}}},
         {recent1.id, foreignItem.id},
         {{existing.id, 1, ThemeTrend::steady, "old summary"}, {untouched.id, 1, ThemeTrend::steady, "quick"}},
         0},
    };
    for (const auto& c : cases) {
        counter = 0;
        auto plan = ThemeGrouping::plan(product, {existing, untouched, foreign}, c.items, c.assignments, c.covered, at, newID);
        // Has to stop the test on a mismatch, because the loop below indexes plan.themes up to the
        // expected size.
        ASSERT_EQ(plan.themes.size(), c.themes.size()) << c.name;
        EXPECT_EQ(plan.newThemeIDs.size(), c.newThemes) << c.name;
        for (std::size_t i = 0; i < c.themes.size(); ++i) {
            const auto& [tid, count, trend, summary] = c.themes[i];
            EXPECT_EQ(plan.themes[i].id, tid) << c.name;
            EXPECT_EQ(plan.themes[i].productID, product) << c.name;
            EXPECT_EQ(plan.themes[i].itemCount, count) << c.name << " " << i;
            EXPECT_EQ(plan.themes[i].trend, trend) << c.name << " " << i;
            EXPECT_EQ(plan.themes[i].summary, summary) << c.name;
            // Holds for themes without an assignment as well: their date moves from ten days back
            // to the time passed in.
            EXPECT_EQ(plan.themes[i].updatedAt, at) << c.name;
        }
        for (const auto& changed : plan.changedItems) EXPECT_EQ(changed.productID, product) << c.name;
    }
    // Kind and title of an existing theme never change.
    auto plan = ThemeGrouping::plan(product, {existing}, {recent1},
                                    {{existing.id, ThemeKind::request, "Renamed", "", {recent1.id}}}, {recent1.id}, at, newID);
    EXPECT_EQ(plan.themes[0].kind, ThemeKind::pain);
    EXPECT_EQ(plan.themes[0].title, "Crashes");
    ASSERT_EQ(plan.changedItems.size(), 1u);
    EXPECT_EQ(plan.changedItems[0].themeID, existing.id);
    // The triage time is the instant given to plan, not the clock.
    EXPECT_EQ(plan.changedItems[0].triagedAt, at);
}

// Recent means younger than 28 days, previous means from 28 up to but not including 56. Ages 1, 2,
// 3 and 40 give 3 against 1, which grows; 1, 2 and 40 give 2 against 1, which is steady.
TEST(ThemeGrouping, WindowEdges) {
    const Uuid product = id(1);
    UserTheme theme{id(10), product, ThemeKind::pain, "T", "", 0, ThemeTrend::steady, at};
    struct Case {
        std::vector<double> ages; // days before `at`
        ThemeTrend trend;
    } cases[] = {
        {{27.9}, ThemeTrend::new_},                 // oldest review younger than 28 days
        {{28, 28}, ThemeTrend::shrinking},          // exactly 28 days counts as previous
        {{56, 56, 1}, ThemeTrend::steady},          // 56 days counts in neither window
        {{1, 2, 3, 40}, ThemeTrend::growing},
        {{1, 2, 40}, ThemeTrend::steady},           // a difference of one is no trend
    };
    for (const auto& c : cases) {
        std::vector<UserVoiceItem> items;
        std::vector<Uuid> ids;
        int n = 0;
        for (double age : c.ages) {
            // Numbering by n keeps the ids distinct even where two ages in a case are equal.
            items.push_back(item(300 + n++, product, daysBefore(age)));
            ids.push_back(items.back().id);
        }
        auto plan = ThemeGrouping::plan(product, {theme}, items, {{theme.id, ThemeKind::pain, "", "", ids}}, ids, at,
                                        [] { return Uuid::random(); });
        EXPECT_EQ(plan.themes.at(0).trend, c.trend) << c.ages.size();
    }
}

TEST(ThemeGrouping, ReviewsCenturiesOldCountInNeitherWindow) {
    // A review date from outside can lie further back than a date difference holds (about 292 years).
    const Uuid product = id(1);
    // The fixed instant lies in 2025, so the two reviews below are about 325 and 324 years older,
    // beyond what 64-bit nanoseconds can hold.
    UserTheme theme{id(10), product, ThemeKind::pain, "T", "", 0, ThemeTrend::steady, at};
    std::vector<UserVoiceItem> items{item(300, product, *parseIso("1700-01-01T00:00:00Z")),
                                     item(301, product, *parseIso("1701-01-01T00:00:00Z"))};
    const std::vector<Uuid> ids{items[0].id, items[1].id};
    auto plan = ThemeGrouping::plan(product, {theme}, items, {{theme.id, ThemeKind::pain, "", "", ids}}, ids, at,
                                    [] { return Uuid::random(); });
    EXPECT_EQ(plan.themes.at(0).itemCount, 2);
    // Two items are the fewest that would show a mistake: both in the recent window would give
    // growing, both in the previous one shrinking. Steady rather than new also shows that they
    // count as history older than 28 days.
    EXPECT_EQ(plan.themes.at(0).trend, ThemeTrend::steady);
}

} // namespace user_voice_tests
