/*
 * Tests the arithmetic on daily growth figures: sorting them by date into a recent and an earlier
 * window, choosing one kind as the headline, and turning that trend into a verdict and a sentence
 * for a work outcome. Most tests are tables of named cases run through one function, with the name
 * printed on failure. The dates sit on the window edges on purpose, so moving a boundary by one
 * day makes a case fail. The rest covers labels and JSON coding.
 */
#include "core/GrowthMetrics.h"
#include "core/WorkOutcome.h"

#include "base/JsonCoding.h"

#include <gtest/gtest.h>

namespace bw::growth_metrics_tests {
namespace {

const Uuid product = *Uuid::parse("a0000000-0000-4000-8000-000000000001");
const Uuid surfaceA = *Uuid::parse("b0000000-0000-4000-8000-00000000000a");
const Uuid surfaceB = *Uuid::parse("b0000000-0000-4000-8000-00000000000b");

// Uses surfaceA unless told otherwise; a second surface matters only where figures of the same day
// have to add up.
MetricDay day(MetricKind kind, const std::string& date, double value, const Uuid& surface = surfaceA) {
    return MetricDay::make(product, surface, kind, date, value);
}

Date utc(int year, int month, int day, int hour = 0, int minute = 0) {
    return *Calendar::utc().date(year, month, day, hour, minute);
}

TEST(GrowthMetrics, VocabularyAndDayKeys) {
    EXPECT_EQ(title(GrowthChannel::appStoreOptimization), "App store search");
    EXPECT_EQ(title(GrowthChannel::crossPromotion), "Cross-promotion");
    EXPECT_EQ(label(MetricKind::storePageViews), "Product page views");
    EXPECT_EQ(parseMetricKind("firstDownloads"), MetricKind::firstDownloads);
    // One minute before midnight still belongs to 1 March, as the key is the UTC date.
    EXPECT_EQ(MetricMath::dayKey(utc(2026, 3, 1, 23, 59)), "2026-03-01");

    const auto d = day(MetricKind::searchClicks, "2026-03-01", 4);
    // The id joins surface, kind and day, so the same three give the same id. The UUID part is in
    // upper case although the constant was parsed from lower case.
    EXPECT_EQ(d.id, "B0000000-0000-4000-8000-00000000000A-searchClicks-2026-03-01");
    EXPECT_EQ(json::decodeValue<MetricDay>(encodeJson(d), "row"), d);
    Json wrong = encodeJson(d);
    wrong["kind"] = "clicks";
    EXPECT_THROW(json::decodeValue<MetricDay>(wrong, "row"), DecodingError);
}

TEST(GrowthMetrics, TrendWindows) {
    using K = MetricKind;
    // now: 2026-03-29 10:00 UTC. Recent: 2026-03-01 ... 2026-03-29; prior: 2026-02-01 ... 2026-02-28.
    const Date now = utc(2026, 3, 29, 10);
    struct Case {
        std::string name;
        std::vector<MetricDay> days;
        std::vector<MetricTrend> expected;
    };
    // Windows go by calendar day, so the 10:00 in `now` does not cut off the figure for 1 March,
    // exactly 28 days back. A kind whose figures all fall outside both windows still gets a trend
    // of 0 and 0, while no figures at all give an empty list. The last case passes search
    // impressions first and expects store impressions first: the order of kinds is fixed, not
    // taken from the input.
    const std::vector<Case> cases = {
        {"no figures", {}, {}},
        {"today counts in recent", {day(K::firstDownloads, "2026-03-29", 5)}, {{K::firstDownloads, 5, 0}}},
        {"now - 28 days is recent", {day(K::firstDownloads, "2026-03-01", 5)}, {{K::firstDownloads, 5, 0}}},
        {"the day before is prior", {day(K::firstDownloads, "2026-02-28", 5)}, {{K::firstDownloads, 0, 5}}},
        {"now - 56 days is prior", {day(K::firstDownloads, "2026-02-01", 5)}, {{K::firstDownloads, 0, 5}}},
        {"older and future figures count nowhere",
         {day(K::firstDownloads, "2026-01-31", 5), day(K::firstDownloads, "2026-03-30", 7)},
         {{K::firstDownloads, 0, 0}}},
        {"two surfaces add up",
         {day(K::searchClicks, "2026-03-10", 3), day(K::searchClicks, "2026-03-10", 4, surfaceB)},
         {{K::searchClicks, 7, 0}}},
        {"kinds in table order",
         {day(K::searchImpressions, "2026-03-10", 1), day(K::storeImpressions, "2026-02-10", 2)},
         {{K::storeImpressions, 0, 2}, {K::searchImpressions, 1, 0}}},
    };
    for (const auto& c : cases) EXPECT_EQ(MetricMath::trends(c.days, now), c.expected) << c.name;
}

TEST(GrowthMetrics, HeadlineTrend) {
    using K = MetricKind;
    // The time of day must not matter: the figure for 1 March counts as after the pivot even
    // though the pivot is at 15:00.
    const Date pivot = utc(2026, 3, 1, 15);
    struct Case {
        std::string name;
        std::vector<MetricDay> days;
        std::optional<MetricTrend> expected;
    };
    // A kind qualifies only with usable figures on both sides. In the second case downloads have
    // none before the pivot, so clicks win with 20 against 10. The window after the pivot runs
    // from 1 to 28 March, which leaves out the 99 on 29 March; the one before reaches back to 1
    // February. A NaN sum rules a kind out and the next one is tried.
    const std::vector<Case> cases = {
        {"nothing", {}, std::nullopt},
        {"downloads on one side, clicks on both",
         {day(K::firstDownloads, "2026-03-05", 9), day(K::searchClicks, "2026-02-01", 10),
          day(K::searchClicks, "2026-03-28", 20)},
         MetricTrend{K::searchClicks, 20, 10}},
        {"the pivot day counts after, the window ends after 28 days",
         {day(K::firstDownloads, "2026-02-28", 10), day(K::firstDownloads, "2026-03-01", 20),
          day(K::firstDownloads, "2026-03-29", 99)},
         MetricTrend{K::firstDownloads, 20, 10}},
        {"downloads come before page views",
         {day(K::storePageViews, "2026-02-20", 1), day(K::storePageViews, "2026-03-02", 1),
          day(K::firstDownloads, "2026-02-20", 2), day(K::firstDownloads, "2026-03-02", 3)},
         MetricTrend{K::firstDownloads, 3, 2}},
        {"impressions are never considered",
         {day(K::storeImpressions, "2026-02-20", 1), day(K::storeImpressions, "2026-03-02", 1)}, std::nullopt},
        {"not a number is skipped",
         {day(K::firstDownloads, "2026-02-20", std::nan("")), day(K::firstDownloads, "2026-03-02", 3),
          day(K::searchClicks, "2026-02-20", 1), day(K::searchClicks, "2026-03-02", 2)},
         MetricTrend{K::searchClicks, 2, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(MetricMath::headlineTrend(c.days, pivot), c.expected) << c.name;
}

TEST(GrowthMetrics, Change) {
    // The change is relative to the earlier value: (150 - 100) / 100 = 0.5. An earlier value of
    // zero or NaN gives no result, which avoids dividing by it.
    EXPECT_EQ((MetricTrend{MetricKind::firstDownloads, 120, 0}.change()), std::nullopt);
    EXPECT_DOUBLE_EQ(*(MetricTrend{MetricKind::firstDownloads, 150, 100}.change()), 0.5);
    EXPECT_EQ((MetricTrend{MetricKind::firstDownloads, 1, std::nan("")}.change()), std::nullopt);
}

TEST(GrowthMetrics, SyncStateCoding) {
    const MetricSyncState state{surfaceA, product, utc(2026, 3, 1), "Not signed in."};
    EXPECT_EQ(json::decodeValue<MetricSyncState>(encodeJson(state), "row"), state);
    MetricSyncState ok = state;
    // With no error the key is left out of the JSON, not written as null.
    ok.lastError = std::nullopt;
    EXPECT_FALSE(encodeJson(ok).contains("lastError"));
}

} // namespace
} // namespace bw::growth_metrics_tests

namespace bw::growth_metrics_tests {
namespace {

TEST(GrowthMetrics, OutcomeVerdictFromTrend) {
    using V = OutcomeVerdict;
    // Sets only the two fields that the verdict logic is checked on; the rest keep their defaults.
    const auto outcome = [](V verdict, std::string summary) {
        WorkOutcome o;
        o.verdict = verdict;
        o.summary = std::move(summary);
        return o;
    };
    // The recent value comes first here, while the sentence names the earlier one first: (115,
    // 100) reads "from 100 to 115".
    const auto downloads = [](double recent, double prior) {
        return std::optional<MetricTrend>(MetricTrend{MetricKind::firstDownloads, recent, prior});
    };
    struct Case {
        std::string name;
        std::optional<MetricTrend> trend;
        WorkOutcome before;
        V verdict;
        std::string summary;
    };
    // A change of 15% either way is enough for a verdict: 115 improves, 85 worsens, 114 changes
    // nothing. Only "not enough data" is replaced, along with its summary, so "old" disappears.
    // Any other verdict stays and the sentence is appended after a space, even to an empty
    // summary, hence the leading space in the last case. A missing, zero-based or non-finite trend
    // leaves the outcome untouched. Printed numbers lose their fraction and stop at the largest
    // 64-bit integer, so 1e30 shows as 9223372036854775807.
    const std::vector<Case> cases = {
        {"improved", downloads(115, 100), outcome(V::notEnoughData, ""), V::improved,
         "First-time downloads went from 100 to 115."},
        {"worse", downloads(85, 100), outcome(V::notEnoughData, "old"), V::worse,
         "First-time downloads went from 100 to 85."},
        {"no change", downloads(114, 100), outcome(V::notEnoughData, ""), V::noChange,
         "First-time downloads went from 100 to 114."},
        {"fractions dropped toward zero", downloads(114.9, 100.7), outcome(V::notEnoughData, ""), V::noChange,
         "First-time downloads went from 100 to 114."},
        {"a verdict is kept and the sentence appended", downloads(200, 100), outcome(V::worse, "Fewer complaints."),
         V::worse, "Fewer complaints. First-time downloads went from 100 to 200."},
        {"no earlier figures", downloads(120, 0), outcome(V::notEnoughData, "s"), V::notEnoughData, "s"},
        {"no trend", std::nullopt, outcome(V::notEnoughData, "s"), V::notEnoughData, "s"},
        {"not a number", downloads(std::nan(""), 100), outcome(V::notEnoughData, "s"), V::notEnoughData, "s"},
        {"infinite", downloads(INFINITY, 100), outcome(V::notEnoughData, "s"), V::notEnoughData, "s"},
        {"beyond 64 bits", downloads(1e30, 100), outcome(V::notEnoughData, ""), V::improved,
         "First-time downloads went from 100 to 9223372036854775807."},
        {"search clicks", std::optional<MetricTrend>(MetricTrend{MetricKind::searchClicks, 90, 100}),
         outcome(V::improved, ""), V::improved, " Google search clicks went from 100 to 90."},
    };
    for (const auto& c : cases) {
        // The updated outcome is returned, and `before` is const here, so the result has to be
        // read from `after`.
        const auto after = MetricTrend::trendSummary(c.trend, c.before);
        EXPECT_EQ(after.verdict, c.verdict) << c.name;
        EXPECT_EQ(after.summary, c.summary) << c.name;
    }
}

} // namespace
} // namespace bw::growth_metrics_tests
