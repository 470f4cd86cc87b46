/*
 * Checks when a weekly schedule falls due and when it runs next, in local time with its clock
 * changes. Two tables drive most of the work: a row holds dates as text, the test body parses
 * them, builds a schedule and asks it for the latest slot, the due answer or the next run at a
 * given instant. The remaining tests cover the strict "after" of the next run, the calendar day
 * used for a slot, the suggested weekday and the JSON form. The current time is passed in
 * everywhere, so results do not depend on the machine's clock.
 */
#include "core/RunSchedule.h"

#include "base/JsonCoding.h"

#include <gtest/gtest.h>

namespace bw::run_schedule_tests {
namespace {

// A text that does not parse records a failure and prints itself, then the test goes on with a
// default date. The rows keep their dates as plain text, so parsing happens inside a running test
// where a failure can be recorded.
Date at(std::string_view iso) {
    auto date = parseIso(iso);
    EXPECT_TRUE(date.has_value()) << iso;
    return date.value_or(Date{});
}

// Needs the named time zone to be known on the machine running the tests. If it is not, the
// failure is recorded here and UTC stands in, so later mismatches in the same test may just follow
// from that.
Calendar zone(std::string_view name) {
    auto calendar = Calendar::named(name);
    EXPECT_TRUE(calendar.has_value()) << name;
    return calendar.value_or(Calendar::utc());
}

// Weekdays count from 1 for Sunday, so 2 is Monday and 6 is Friday; the hour is local to the
// calendar passed to the query. The schedule itself holds no time zone.
RunSchedule schedule(std::vector<std::int64_t> weekdays, std::int64_t hour, std::optional<Date> confirmedAt,
                     bool enabled = true) {
    return RunSchedule{.productID = Uuid::random(),
                       .weekdays = std::move(weekdays),
                       .hour = hour,
                       .maxRecommendations = 5,
                       .isEnabled = enabled,
                       .confirmedAt = confirmedAt};
}

// Comparing text makes a mismatch print readable dates, and gives a missing date a form that can
// be compared too.
std::string textOf(std::optional<Date> date) { return date ? isoText(*date) : "none"; }

// Slots, due test and next run across the clock changes. Berlin skips 02:00-03:00 on 29 March 2026 and
// repeats 02:00-03:00 on 25 October 2026; London skips 01:00-02:00 and repeats 01:00-02:00 on the same days.
struct ScheduleCase {
    // Becomes part of the test's name, so it must be unique in the table and made of characters
    // GoogleTest accepts there.
    const char* name;
    const char* zone;
    std::vector<std::int64_t> weekdays;
    std::int64_t hour;
    // Parsed without a check for "", unlike lastRun, so each row has to give a date.
    const char* confirmedAt;
    const char* lastRun; // "" for none
    const char* now;
    const char* latestSlot; // "none" when there is none
    bool due;
    const char* nextRun;
};

class ScheduleTable : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(ScheduleTable, latestSlotDueAndNextRun) {
    const ScheduleCase& c = GetParam();
    const Calendar calendar = zone(c.zone);
    const RunSchedule s = schedule(c.weekdays, c.hour, at(c.confirmedAt));
    const Date now = at(c.now);
    std::optional<Date> lastRun;
    if (std::string_view(c.lastRun) != "") lastRun = at(c.lastRun);

    // Expected dates go through at() and isoText() because isoText() prints milliseconds:
    // 01:00:00Z in a row has to become 01:00:00.000Z before the texts can match.
    EXPECT_EQ(textOf(s.latestSlot(now, calendar)),
              std::string_view(c.latestSlot) == "none" ? "none" : isoText(at(c.latestSlot)));
    EXPECT_EQ(s.isDue(now, lastRun, calendar), c.due);
    // The next run depends on the schedule, the instant and the calendar, not on the last run.
    EXPECT_EQ(textOf(s.nextRun(now, calendar)), std::string_view(c.nextRun) == "none" ? "none" : isoText(at(c.nextRun)));
}

// Rows cover both sides of each clock change. For berlinHourAfterRepeat, 03:00 on 25 October is
// 02:00Z; at 01:59Z the local time is 02:59 in the second pass, so the latest slot is still 18
// October at 03:00 summer time, 01:00Z, and with no run so far it is due. For
// londonWeekdayAcrossChange, Friday 23 October 09:00 is 08:00Z in summer time, while Monday 26
// October 09:00 is 09:00Z; the last run lies before Monday's slot, so it is due, and the next run
// is Friday 30 October.
INSTANTIATE_TEST_SUITE_P(
    ClockChanges, ScheduleTable,
    ::testing::Values(
        // Berlin, March: 02:00 does not exist on Sunday 29 March, so the slot is 03:00 CEST (01:00Z).
        ScheduleCase{"berlinSkippedHourSlot", "Europe/Berlin", {1}, 2, "2026-03-20T12:00:00Z",
                     "2026-03-22T01:00:00Z", "2026-03-29T01:30:00Z", "2026-03-29T01:00:00Z", true,
                     "2026-04-05T00:00:00Z"},
        ScheduleCase{"berlinBeforeSkippedSlot", "Europe/Berlin", {1}, 2, "2026-03-20T12:00:00Z",
                     "2026-03-22T01:00:00Z", "2026-03-29T00:59:59Z", "2026-03-22T01:00:00Z", false,
                     "2026-03-29T01:00:00Z"},
        // The Monday slot a week before the change is at 05:00Z, after it at 04:00Z.
        ScheduleCase{"berlinMondayAfterMarchChange", "Europe/Berlin", {2}, 6, "2026-03-20T12:00:00Z",
                     "2026-03-23T05:00:00Z", "2026-03-30T04:00:00Z", "2026-03-30T04:00:00Z", true,
                     "2026-04-06T04:00:00Z"},
        ScheduleCase{"berlinMondayJustBeforeSlot", "Europe/Berlin", {2}, 6, "2026-03-20T12:00:00Z",
                     "2026-03-23T05:00:00Z", "2026-03-30T03:59:59Z", "2026-03-23T05:00:00Z", false,
                     "2026-03-30T04:00:00Z"},
        // Berlin, October: 02:00 happens twice on Sunday 25 October; the slot is the first (00:00Z).
        ScheduleCase{"berlinRepeatedHourFirst", "Europe/Berlin", {1}, 2, "2026-10-01T00:00:00Z",
                     "", "2026-10-25T00:30:00Z", "2026-10-25T00:00:00Z", true, "2026-11-01T01:00:00Z"},
        // In the second 02:00 the slot is still the first one, already run.
        ScheduleCase{"berlinRepeatedHourRunOnce", "Europe/Berlin", {1}, 2, "2026-10-01T00:00:00Z",
                     "2026-10-25T00:05:00Z", "2026-10-25T01:30:00Z", "2026-10-25T00:00:00Z", false,
                     "2026-11-01T01:00:00Z"},
        ScheduleCase{"berlinHourAfterRepeat", "Europe/Berlin", {1}, 3, "2026-10-01T00:00:00Z", "",
                     "2026-10-25T01:59:00Z", "2026-10-18T01:00:00Z", true, "2026-10-25T02:00:00Z"},
        // London, March: 01:00 does not exist on 29 March; the slot is 02:00 BST (01:00Z).
        ScheduleCase{"londonSkippedHourSlot", "Europe/London", {1}, 1, "2026-03-20T12:00:00Z",
                     "2026-03-22T01:00:00Z", "2026-03-29T01:00:00Z", "2026-03-29T01:00:00Z", true,
                     "2026-04-05T00:00:00Z"},
        ScheduleCase{"londonSlotBeforeChange", "Europe/London", {1}, 1, "2026-03-20T12:00:00Z", "",
                     "2026-03-28T12:00:00Z", "2026-03-22T01:00:00Z", true, "2026-03-29T01:00:00Z"},
        // London, October: 01:00 repeats on 25 October; the first is 00:00Z.
        ScheduleCase{"londonRepeatedHourFirst", "Europe/London", {1}, 1, "2026-10-01T00:00:00Z",
                     "2026-10-18T00:00:00Z", "2026-10-25T00:00:00Z", "2026-10-25T00:00:00Z", true,
                     "2026-11-01T01:00:00Z"},
        ScheduleCase{"londonSecondPassOfRepeatedHour", "Europe/London", {1}, 1, "2026-10-01T00:00:00Z",
                     "2026-10-25T00:00:00Z", "2026-10-25T01:30:00Z", "2026-10-25T00:00:00Z", false,
                     "2026-11-01T01:00:00Z"},
        ScheduleCase{"londonWeekdayAcrossChange", "Europe/London", {2, 6}, 9, "2026-10-01T00:00:00Z",
                     "2026-10-23T08:00:00Z", "2026-10-26T09:00:00Z", "2026-10-26T09:00:00Z", true,
                     "2026-10-30T09:00:00Z"}),
    [](const ::testing::TestParamInfo<ScheduleCase>& info) { return std::string(info.param.name); });

// The due rules, on a Berlin winter week: Monday 12 January 2026 06:00 local is 05:00Z.
struct DueCase {
    const char* name;
    std::vector<std::int64_t> weekdays;
    std::int64_t hour;
    bool enabled;
    const char* confirmedAt; // "" for none
    const char* lastRun;     // "" for none
    const char* now;
    bool due;
};

class DueTable : public ::testing::TestWithParam<DueCase> {};

// All rows use the Berlin calendar. Both optional dates are converted from "" to nullopt before
// the schedule is built, as an empty text would make at() record a failure.
TEST_P(DueTable, isDue) {
    const DueCase& c = GetParam();
    std::optional<Date> confirmed;
    if (std::string_view(c.confirmedAt) != "") confirmed = at(c.confirmedAt);
    std::optional<Date> lastRun;
    if (std::string_view(c.lastRun) != "") lastRun = at(c.lastRun);
    const RunSchedule s = schedule(c.weekdays, c.hour, confirmed, c.enabled);
    EXPECT_EQ(s.isDue(at(c.now), lastRun, zone("Europe/Berlin")), c.due);
}

// A slot counts when it lies strictly after the confirmation and strictly after the last run;
// being equal to either is not enough, as confirmedAtSlotInstant and lastRunAtSlot show. In
// sleptThroughSlot the machine reaches Wednesday 14 January with the last run on 5 January, so
// Monday's slot is still due. One run at 10:00Z that day settles it, and caughtUpOnce is no longer
// due at 10:15Z. The hour rows ask on Tuesday noon, because hour 24 rolled over to Tuesday 00:00,
// or -1 to Sunday 23:00, would by then have passed and wrongly count.
INSTANTIATE_TEST_SUITE_P(
    Rules, DueTable,
    ::testing::Values(
        // Confirmed on Sunday: at 05:59 Monday the latest slot is the previous Monday, before confirmation.
        DueCase{"slotBeforeConfirmation", {2}, 6, true, "2026-01-11T11:00:00Z", "", "2026-01-12T04:59:00Z", false},
        DueCase{"exactlyAtSlot", {2}, 6, true, "2026-01-11T11:00:00Z", "", "2026-01-12T05:00:00Z", true},
        DueCase{"lastRunBeforeSlot", {2}, 6, true, "2026-01-11T11:00:00Z", "2026-01-12T04:00:00Z",
                "2026-01-12T05:00:00Z", true},
        DueCase{"lastRunAtSlot", {2}, 6, true, "2026-01-11T11:00:00Z", "2026-01-12T05:00:00Z",
                "2026-01-12T05:00:00Z", false},
        DueCase{"confirmedAtSlotInstant", {2}, 6, true, "2026-01-12T05:00:00Z", "", "2026-01-12T07:00:00Z", false},
        DueCase{"sleptThroughSlot", {2}, 6, true, "2026-01-01T00:00:00Z", "2026-01-05T05:00:00Z",
                "2026-01-14T10:00:00Z", true},
        DueCase{"caughtUpOnce", {2}, 6, true, "2026-01-01T00:00:00Z", "2026-01-14T10:00:00Z",
                "2026-01-14T10:15:00Z", false},
        DueCase{"disabled", {2}, 6, false, "2026-01-01T00:00:00Z", "", "2026-01-12T05:00:00Z", false},
        DueCase{"unconfirmed", {2}, 6, true, "", "", "2026-01-12T05:00:00Z", false},
        DueCase{"noWeekdays", {}, 6, true, "2026-01-01T00:00:00Z", "", "2026-01-12T05:00:00Z", false},
        DueCase{"weekdaysOutOfRange", {0, 8}, 6, true, "2026-01-01T00:00:00Z", "", "2026-01-12T05:00:00Z", false},
        DueCase{"repeatedWeekday", {2, 2}, 6, true, "2026-01-01T00:00:00Z", "", "2026-01-12T05:00:00Z", true},
        DueCase{"hourOutOfRange", {2}, 24, true, "2026-01-01T00:00:00Z", "", "2026-01-13T12:00:00Z", false},
        DueCase{"negativeHour", {2}, -1, true, "2026-01-01T00:00:00Z", "", "2026-01-13T12:00:00Z", false},
        // Before Monday's slot the previous Monday's counts when it lies after the confirmation.
        DueCase{"missedSlotOfPreviousWeek", {2}, 6, true, "2026-01-01T00:00:00Z", "", "2026-01-12T04:00:00Z",
                true}),
    [](const ::testing::TestParamInfo<DueCase>& info) { return std::string(info.param.name); });

TEST(RunSchedule, nextRunIsStrictlyAfterAndIgnoresConfirmation) {
    const Calendar berlin = zone("Europe/Berlin");
    // Neither enabled nor confirmed, so isDue() would refuse it, yet nextRun() still names a date.
    const RunSchedule unconfirmed = schedule({2}, 6, std::nullopt, false);
    EXPECT_EQ(textOf(unconfirmed.nextRun(at("2026-01-12T04:00:00Z"), berlin)), "2026-01-12T05:00:00.000Z");
    // Asked exactly at the slot, the answer is a week later. Returning the same instant would let
    // a caller that steps from run to run stand still.
    EXPECT_EQ(textOf(unconfirmed.nextRun(at("2026-01-12T05:00:00Z"), berlin)), "2026-01-19T05:00:00.000Z");
    // With no valid weekday there is no slot to find, so the search has to end with nothing; 8
    // lies outside the range 1 to 7.
    EXPECT_EQ(textOf(schedule({}, 6, std::nullopt).nextRun(at("2026-01-12T05:00:00Z"), berlin)), "none");
    EXPECT_EQ(textOf(schedule({8}, 6, std::nullopt).nextRun(at("2026-01-12T05:00:00Z"), berlin)), "none");
}

TEST(RunSchedule, slotUsesTheCalendarsDay) {
    // 23:30Z on Sunday is already Monday in Berlin.
    const RunSchedule s = schedule({2}, 6, std::nullopt);
    EXPECT_EQ(textOf(s.slot(at("2026-01-11T23:30:00Z"), zone("Europe/Berlin"))), "2026-01-12T05:00:00.000Z");
    // In UTC the same instant is still Sunday, which is not in the list, so that day has no slot.
    EXPECT_EQ(textOf(s.slot(at("2026-01-11T23:30:00Z"), Calendar::utc())), "none");
}

// The expected weekdays equal 2 plus the sum of the id's bytes modulo 5, which stays within 2 to
// 6, Monday to Friday. A sum of 7 leaves 2 and gives 4; a sum of 2023 leaves 3 and gives 5. The
// same id therefore gets the same day each time.
TEST(RunSchedule, suggestedPicksAWorkdayFromTheIdBytes) {
    struct Case {
        Uuid::Bytes bytes;
        std::int64_t weekday;
    };
    // Left uninitialised because fill() sets all the bytes; their sum is 16 * 255 = 4080, which
    // leaves 0.
    Uuid::Bytes allMax;
    allMax.fill(255);
    Uuid::Bytes sumSeven{};
    // The first and the last byte carry the sum, so leaving out either end would change the
    // weekday.
    sumSeven[0] = 3;
    sumSeven[15] = 4;
    // A sum kept in a single byte would wrap from 2023 to 231, leave 1 and give weekday 3, so this
    // case needs a wider sum.
    Uuid::Bytes sum2023{};
    for (int i = 0; i < 7; ++i) sum2023[static_cast<std::size_t>(i)] = 255; // 1785
    sum2023[7] = 238;                                                       // 2023
    const std::vector<Case> cases{{Uuid::Bytes{}, 2}, {allMax, 2}, {sumSeven, 4}, {sum2023, 5}};
    for (const Case& c : cases) {
        const Uuid id(c.bytes);
        const RunSchedule s = RunSchedule::suggested(id);
        EXPECT_EQ(s, (RunSchedule{.productID = id,
                                  .weekdays = {c.weekday},
                                  .hour = 6,
                                  .maxRecommendations = 5,
                                  .isEnabled = true,
                                  .confirmedAt = std::nullopt}))
            << id.text();
        // A suggestion carries no confirmation and so is not due, even at noon on a Monday, when
        // the 06:00 slot of the weekday 2 cases has passed.
        EXPECT_FALSE(s.isDue(at("2026-01-12T12:00:00Z"), std::nullopt, Calendar::utc()));
    }
}

TEST(RunSchedule, jsonLeavesOutAbsentConfirmationAndRoundTrips) {
    RunSchedule s = schedule({2, 4}, 6, std::nullopt);
    Json encoded = encodeJson(s);
    EXPECT_FALSE(encoded.contains("confirmedAt"));
    EXPECT_EQ(json::decodeText<RunSchedule>(json::dump(encoded)), s);

    // The fraction .250 makes the second round trip check that milliseconds are kept.
    s.confirmedAt = at("2026-01-11T11:00:00.250Z");
    encoded = encodeJson(s);
    std::vector<std::string> keys;
    for (const auto& item : encoded.items()) keys.push_back(item.key());
    // The order is part of the check, with the optional key at the end.
    EXPECT_EQ(keys, (std::vector<std::string>{"productID", "weekdays", "hour", "maxRecommendations", "isEnabled",
                                              "confirmedAt"}));
    EXPECT_EQ(json::decodeText<RunSchedule>(json::dump(encoded)), s);

    // Only the confirmation may be absent; the number of recommendations has no default when
    // decoding.
    encoded.erase("maxRecommendations");
    EXPECT_THROW(json::decodeText<RunSchedule>(json::dump(encoded)), DecodingError);
}

} // namespace
} // namespace bw::run_schedule_tests
