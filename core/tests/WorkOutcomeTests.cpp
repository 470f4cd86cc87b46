/*
 * Checks how OutcomeMeasure judges shipped work by comparing the user reviews of the four weeks
 * before shipping with those of the four weeks after, and how a WorkOutcome passes through JSON
 * and back. The tests place roadmap items and reviews around one fixed shipping time, so each
 * expected count, share and average can be worked out by hand. The table tests feed rows of small
 * review sets to measureOutcome() and compare the verdict, the summary or the counts. The
 * remaining tests cover the earliest measuring time, the helper functions and the encoding.
 */
#include "core/WorkOutcome.h"

#include "base/JsonCoding.h"

#include <gtest/gtest.h>

namespace bw::work_outcome_tests {
namespace {

// value() throws on text that does not parse, so a mistyped date stops the tests instead of giving
// a wrong time.
Date at(std::string_view iso) { return parseIso(iso).value(); }

const Uuid product = Uuid::parse("22222222-2222-4222-8222-222222222222").value();
const Uuid otherProduct = Uuid::parse("77777777-7777-4777-8777-777777777777").value();
const Uuid surface = Uuid::parse("88888888-8888-4888-8888-888888888888").value();
const Uuid otherSurface = Uuid::parse("99999999-9999-4999-8999-999999999999").value();
const Uuid theme = Uuid::parse("AAAAAAAA-0000-4000-8000-000000000001").value();
const Uuid otherTheme = Uuid::parse("AAAAAAAA-0000-4000-8000-000000000002").value();
const Date shipped = at("2026-03-01T00:00:00Z");
// Four weeks in seconds: 28 days of 86,400 seconds are 2,419,200.
const auto window = std::chrono::seconds(2'419'200);

// The id is fixed, so separate calls describe the same item and a test may compare an outcome with
// a second shippedItem().
RoadmapItem shippedItem() {
    RoadmapItem item = RoadmapItem::planned(Uuid::parse("33333333-3333-4333-8333-333333333333").value(), product);
    item.stage = WorkStage::shipped;
    item.startedAt = shipped - window;
    item.shippedAt = shipped;
    return item;
}

UserVoiceItem voice(Date reviewedAt, std::optional<std::int64_t> rating = std::nullopt,
                    std::optional<Uuid> themeID = std::nullopt, Uuid productID = product, Uuid surfaceID = surface) {
    UserVoiceItem item;
    // Each item gets an id of its own and externalID follows it, so two calls with equal arguments
    // still give two distinct reviews.
    item.id = Uuid::random();
    item.productID = productID;
    item.surfaceID = surfaceID;
    item.externalID = item.id.text();
    item.rating = rating;
    item.reviewedAt = reviewedAt;
    item.themeID = themeID;
    return item;
}

// `count` items in one window, the first `inTheme` in the targeted theme (the rest in another theme) and the
// first ratings.size() rated.
void addWindow(std::vector<UserVoiceItem>& items, bool beforeShipping, int count, int inTheme,
               const std::vector<std::int64_t>& ratings) {
    for (int i = 0; i < count; ++i) {
        // Earlier items start one hour before shipping and go back; later ones start at the
        // shipping instant itself, which belongs to the window after. The largest count in the
        // table is 50, so the furthest item lies 49 hours away, well inside four weeks.
        const Date when = beforeShipping ? shipped - std::chrono::hours(1 + i) : shipped + std::chrono::hours(i);
        std::optional<std::int64_t> rating;
        // Items past the end of the list stay unrated, so an average is taken over fewer items
        // than the window holds.
        if (static_cast<std::size_t>(i) < ratings.size()) rating = ratings[static_cast<std::size_t>(i)];
        items.push_back(voice(when, rating, i < inTheme ? theme : otherTheme));
    }
}

// One row: how many reviews each window has, how many of them are in the targeted theme, and the
// ratings of the first ones. With `targeted` false the theme is not passed on, and the in-theme
// counts have no effect.
struct VerdictCase {
    const char* name;
    int before, beforeInTheme;
    std::vector<std::int64_t> beforeRatings;
    int after, afterInTheme;
    std::vector<std::int64_t> afterRatings;
    bool targeted;
    OutcomeVerdict verdict;
    const char* summary;
};

// A targeted theme's share is judged first: 2 of 5 falling to 1 of 5 is an improvement although
// the average drops from 4.5 to 3.0. A small move leaves the verdict to the ratings: 1 of 5 to 6
// of 25 is only 20% to 24%, so the fall from 4.0 to 3.5 makes it worse. Without a usable share or
// a rating on both sides, the result is no change.
TEST(OutcomeMeasure, verdicts) {
    // Two rows sit close to a limit. 17 of 50 is 34%, a fall from 40% of less than a quarter, so
    // the ratings decide, and 4.0 to 4.1 is no clear change. In printfRounding the averages are
    // 17/4 = 4.25 and 33/8 = 4.125; the tie in 4.25 goes to the even digit and prints as 4.2, not
    // 4.3.
    const std::vector<VerdictCase> cases{
        {"tooFewBefore", 4, 0, {4}, 20, 0, {5}, true, OutcomeVerdict::notEnoughData,
         "There were 4 reviews in the four weeks before and 20 after, which is too few to judge."},
        {"fiveAndFiveAreEnough", 5, 0, {4}, 5, 0, {4}, false, OutcomeVerdict::noChange,
         "Average rating went from 4.0 to 4.0."},
        {"noThemesNoRatings", 5, 0, {}, 6, 0, {}, false, OutcomeVerdict::noChange, ""},
        {"noThemesOneWindowUnrated", 5, 0, {5, 5}, 6, 0, {}, false, OutcomeVerdict::noChange, ""},
        {"targetedButNoneInTheme", 5, 0, {3, 4}, 5, 0, {4}, true, OutcomeVerdict::improved,
         "Average rating went from 3.5 to 4.0."},
        {"sharesDropDecidesOverRatings", 5, 2, {4, 5}, 5, 1, {3}, true, OutcomeVerdict::improved,
         "The problems this work targeted went from 40% of reviews to 20%. Average rating went from 4.5 to 3.0."},
        {"sharesRise", 5, 1, {4}, 10, 3, {4}, true, OutcomeVerdict::worse,
         "The problems this work targeted went from 20% of reviews to 30%. Average rating went from 4.0 to 4.0."},
        {"smallShareChangeLeavesRatings", 5, 1, {4}, 25, 6, {3, 4}, true, OutcomeVerdict::worse,
         "The problems this work targeted went from 20% of reviews to 24%. Average rating went from 4.0 to 3.5."},
        {"dropWithinQuarterLeavesRatings", 5, 2, {4}, 50, 17, {4, 4, 4, 4, 4, 4, 4, 4, 4, 5}, true,
         OutcomeVerdict::noChange,
         "The problems this work targeted went from 40% of reviews to 34%. Average rating went from 4.0 to 4.1."},
        {"fromNothingToSome", 10, 0, {}, 10, 1, {}, true, OutcomeVerdict::worse,
         "The problems this work targeted went from 0% of reviews to 10%."},
        {"ratingsRise", 5, 0, {3, 4}, 5, 0, {4}, false, OutcomeVerdict::improved, "Average rating went from 3.5 to 4.0."},
        {"ratingsFall", 5, 0, {4}, 5, 0, {3, 4}, false, OutcomeVerdict::worse, "Average rating went from 4.0 to 3.5."},
        {"printfRounding", 5, 0, {4, 4, 5, 4}, 8, 0, {4, 4, 4, 5, 4, 4, 4, 4}, false, OutcomeVerdict::noChange,
         "Average rating went from 4.2 to 4.1."},
    };
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<UserVoiceItem> items;
        addWindow(items, true, c.before, c.beforeInTheme, c.beforeRatings);
        addWindow(items, false, c.after, c.afterInTheme, c.afterRatings);
        const std::set<Uuid> targeted = c.targeted ? std::set<Uuid>{theme} : std::set<Uuid>{};
        // Measured at the first moment allowed, exactly four weeks after shipping.
        const auto outcome = OutcomeMeasure::measureOutcome(shippedItem(), surface, items, targeted, shipped + window);
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->verdict, c.verdict);
        EXPECT_EQ(outcome->summary, c.summary);
        EXPECT_EQ(outcome->reviewsBefore, c.before);
        EXPECT_EQ(outcome->reviewsAfter, c.after);
        // Shares are expected only when a theme was targeted and both windows hold enough reviews;
        // with too few, they are left out even for targeted work.
        const bool sharesExpected = c.targeted && c.verdict != OutcomeVerdict::notEnoughData;
        EXPECT_EQ(outcome->problemShareBefore.has_value(), sharesExpected);
        EXPECT_EQ(outcome->problemShareAfter.has_value(), sharesExpected);
        // Ratings do not depend on the verdict: tooFewBefore still reports its average from the
        // single rating 4.
        EXPECT_EQ(outcome->ratingBefore.has_value(), !c.beforeRatings.empty());
        EXPECT_EQ(outcome->measuredAt, shipped + window);
    }
}

TEST(OutcomeMeasure, windowsAndFilters) {
    struct Case {
        const char* name;
        std::vector<UserVoiceItem> items;
        std::optional<Uuid> surfaceID;
        std::int64_t before, after;
    };
    // Both windows include their start and exclude their end. In "edges" the review one second too
    // early and the one exactly four weeks after shipping drop out, which leaves two on each side.
    // A missing surface counts every surface, while another product's reviews are left out even
    // then.
    const std::vector<Case> cases{
        {"edges",
         {voice(shipped - window - std::chrono::seconds(1)), voice(shipped - window), voice(shipped - std::chrono::milliseconds(1)),
          voice(shipped), voice(shipped + window - std::chrono::milliseconds(1)), voice(shipped + window)},
         surface, 2, 2},
        {"otherProductNeverCounts", {voice(shipped, 5, std::nullopt, otherProduct), voice(shipped)}, std::nullopt, 0, 1},
        {"surfaceGiven",
         {voice(shipped, 5, std::nullopt, product, otherSurface), voice(shipped), voice(shipped - std::chrono::hours(1))},
         surface, 1, 1},
        {"noSurfaceCountsAll", {voice(shipped, 5, std::nullopt, product, otherSurface), voice(shipped)}, std::nullopt, 0, 2},
        {"duplicatesKept", {voice(shipped), voice(shipped)}, std::nullopt, 0, 2},
    };
    for (const Case& c : cases) {
        const auto outcome = OutcomeMeasure::measureOutcome(shippedItem(), c.surfaceID, c.items, {}, shipped + window);
        ASSERT_TRUE(outcome.has_value()) << c.name;
        EXPECT_EQ(outcome->reviewsBefore, c.before) << c.name;
        EXPECT_EQ(outcome->reviewsAfter, c.after) << c.name;
        // No row puts more than two reviews in a window, so all of them stay below the five needed
        // for a verdict.
        EXPECT_EQ(outcome->verdict, OutcomeVerdict::notEnoughData) << c.name;
        EXPECT_FALSE(outcome->problemShareBefore.has_value()) << c.name;
    }
}

TEST(OutcomeMeasure, measuredOnlyOnceFourWeeksHavePassed) {
    // An item that was only planned has no outcome, however late it is measured.
    EXPECT_FALSE(OutcomeMeasure::measureOutcome(RoadmapItem::planned(Uuid::random(), product), std::nullopt, {}, {},
                                                shipped + window * 2)
                     .has_value());
    // One second short of four weeks gives nothing; the next call, at exactly four weeks, gives an
    // outcome even with no reviews at all.
    EXPECT_FALSE(OutcomeMeasure::measureOutcome(shippedItem(), std::nullopt, {}, {}, shipped + window -
                                                std::chrono::seconds(1))
                     .has_value());
    const auto outcome = OutcomeMeasure::measureOutcome(shippedItem(), std::nullopt, {}, {}, shipped + window);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->summary, "There were 0 reviews in the four weeks before and 0 after, which is too few to judge.");
    EXPECT_EQ(outcome->lineageID, shippedItem().lineageID);
}

TEST(OutcomeMeasure, helpers) {
    // A half percent rounds up here, unlike the tie in the printfRounding row above.
    EXPECT_EQ(OutcomeMeasure::percentText(0.125), "13%");
    EXPECT_EQ(OutcomeMeasure::percentText(0.4), "40%");
    EXPECT_EQ(OutcomeMeasure::percentText(0.0), "0%");
    EXPECT_EQ(OutcomeMeasure::percentText(1.0), "100%");
    // No items give a share of zero, not a division by zero.
    EXPECT_EQ(OutcomeMeasure::problemShare({}, {theme}), 0.0);
    EXPECT_EQ(OutcomeMeasure::averageRating({voice(shipped)}), std::nullopt);
    // Unrated items are skipped, not counted as zero: (2 + 5) / 2 = 3.5.
    EXPECT_EQ(OutcomeMeasure::averageRating({voice(shipped, 2), voice(shipped), voice(shipped, 5)}), 3.5);
    // Ratings are outside data: extreme values must not overflow.
    const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
    EXPECT_TRUE(OutcomeMeasure::averageRating({voice(shipped, huge), voice(shipped, huge)}).has_value());
}

TEST(WorkOutcomeJson, optionalsLeftOut) {
    WorkOutcome outcome{.lineageID = Uuid::random(),
                        .productID = product,
                        .verdict = OutcomeVerdict::noChange,
                        .summary = "",
                        .reviewsBefore = 5,
                        .reviewsAfter = 6,
                        .ratingBefore = std::nullopt,
                        .ratingAfter = 4.5,
                        .problemShareBefore = std::nullopt,
                        .problemShareAfter = std::nullopt,
                        .measuredAt = shipped};
    Json encoded = encodeJson(outcome);
    // Of the eleven fields three are empty and get no key, which leaves eight. The empty summary
    // still counts, since it is a string and not an absent value.
    EXPECT_EQ(encoded.size(), 8u);
    EXPECT_EQ(json::decodeText<WorkOutcome>(json::dump(encoded)), outcome);
    // Verdict names are matched with their case, so this spelling must fail to decode and not fall
    // back to some default.
    encoded["verdict"] = "NoChange";
    EXPECT_THROW(json::decodeText<WorkOutcome>(json::dump(encoded)), DecodingError);
    EXPECT_EQ(title(OutcomeVerdict::noChange), "No clear change");
    EXPECT_EQ(parseOutcomeVerdict("notEnoughData"), OutcomeVerdict::notEnoughData);
}

} // namespace
} // namespace bw::work_outcome_tests
