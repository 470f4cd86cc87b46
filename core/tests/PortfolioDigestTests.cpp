/*
 * Pins when a weekly digest falls due and how digests and their schedule are stored. isDue and
 * nextRun both turn a weekday and hour into a moment in a given calendar; isDue looks back to the
 * latest slot and weighs it against the confirmation and the last digest, while nextRun looks
 * ahead. The times are in one fixed zone, so results do not depend on the machine and a clock
 * change can be tested.
 */
#include "core/PortfolioDigest.h"

#include "base/JsonCoding.h"

#include <gtest/gtest.h>

namespace bw::portfolio_digest_tests {
namespace {

const Calendar berlin = *Calendar::named("Europe/Berlin");

Date local(int month, int day, int hour, int minute = 0) { return *berlin.date(2026, month, day, hour, minute); }

TEST(DigestSchedule, DefaultsAndFactory) {
    const auto standard = DigestSchedule::standard();
    EXPECT_EQ(standard.id, 1);
    EXPECT_EQ(standard.weekday, 2);
    EXPECT_EQ(standard.hour, 8);
    EXPECT_FALSE(standard.isEnabled);
    EXPECT_EQ(standard.confirmedAt, std::nullopt);
    // make takes no ID and gives 1 again, so a schedule built this way has the same ID as the
    // standard one.
    EXPECT_EQ(DigestSchedule::make(4, 9, true, std::nullopt).id, 1);
}

TEST(DigestSchedule, DueRule) {
    // 2 March 2026 is a Monday.
    const auto mondayEight = [](std::optional<Date> confirmed, bool on = true) {
        return DigestSchedule::make(2, 8, on, confirmed);
    };
    struct Case {
        std::string name;
        DigestSchedule schedule;
        Date now;
        std::optional<Date> lastDigest;
        bool due;
    };
    // A digest is due when the schedule is on and its latest slot lies after the confirmation and
    // after the last digest. On Friday 13 March that slot is Monday 9 March 08:00, later than the
    // confirmation on 2 March 09:30, so a missed digest is still owed.
    const std::vector<Case> cases = {
        {"on but unconfirmed", mondayEight(std::nullopt), local(3, 9, 9), std::nullopt, false},
        {"off", mondayEight(local(2, 20, 9), false), local(3, 9, 9), std::nullopt, false},
        {"confirmed after that Monday's slot", mondayEight(local(3, 2, 9, 30)), local(3, 2, 10), std::nullopt, false},
        {"the next Monday's slot", mondayEight(local(3, 2, 9, 30)), local(3, 9, 8), std::nullopt, true},
        {"caught up later that week", mondayEight(local(3, 2, 9, 30)), local(3, 13, 22), std::nullopt, true},
        {"just before the slot", mondayEight(local(3, 2, 9, 30)), local(3, 9, 7, 59), std::nullopt, false},
        {"written after the slot", mondayEight(local(2, 23, 9)), local(3, 10, 12), local(3, 9, 8, 5), false},
        {"written before the slot", mondayEight(local(2, 23, 9)), local(3, 10, 12), local(3, 2, 8, 5), true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.schedule.isDue(c.now, c.lastDigest, berlin), c.due) << c.name;
}

TEST(DigestSchedule, NextRun) {
    // Off and unconfirmed, yet nextRun answers: it works from weekday and hour alone.
    const auto schedule = DigestSchedule::make(2, 8, false, std::nullopt);
    EXPECT_EQ(schedule.nextRun(local(3, 4, 12), berlin), local(3, 9, 8));
    // At the slot itself the next one is a week later, whereas isDue already counts that moment as
    // reached.
    EXPECT_EQ(schedule.nextRun(local(3, 9, 8), berlin), local(3, 16, 8));
    EXPECT_EQ(schedule.nextRun(local(3, 9, 7), berlin), local(3, 9, 8));
    // Clocks go forward at 02:00 on Sunday 29 March 2026: a 02:00 slot that day is 03:00.
    const auto sundayTwo = DigestSchedule::make(1, 2, true, local(3, 1, 12));
    EXPECT_EQ(sundayTwo.nextRun(local(3, 28, 12), berlin), local(3, 29, 3));
    EXPECT_TRUE(sundayTwo.isDue(local(3, 29, 3), std::nullopt, berlin));
    // Weekdays run from 1 for Sunday to 7; 9 matches no day, so there is no next run.
    EXPECT_FALSE(DigestSchedule::make(9, 8, true, local(3, 1, 1)).nextRun(local(3, 4, 12), berlin).has_value());
}

TEST(PortfolioDigest, CodingRoundTripAndOptionalConfirmation) {
    const Uuid product = *Uuid::parse("A1B2C3D4-0000-4000-8000-000000000001");
    const PortfolioDigest digest{
        .id = *Uuid::parse("A1B2C3D4-0000-4000-8000-000000000002"),
        .headline = "Focus on Larch.",
        .focus = {DigestFocus{product, "Larch", "Reviews dropped.", "Fix sync."}},
        .sharedIdeas = {DigestSharedIdea{"Widgets", "Both could use them.", {product}, {"Larch"}}},
        .createdAt = local(3, 9, 8),
    };
    EXPECT_EQ(json::decodeValue<PortfolioDigest>(encodeJson(digest), "row"), digest);

    const auto schedule = DigestSchedule::standard();
    const Json encoded = encodeJson(schedule);
    EXPECT_FALSE(encoded.contains("confirmedAt"));
    EXPECT_EQ(json::decodeValue<DigestSchedule>(encoded, "row"), schedule);
    Json missing = encoded;
    // hour has no default when decoding, unlike confirmedAt, which may be absent.
    missing.erase("hour");
    EXPECT_THROW(json::decodeValue<DigestSchedule>(missing, "row"), DecodingError);
}

} // namespace
} // namespace bw::portfolio_digest_tests
