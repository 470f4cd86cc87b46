#include "base/Date.h"
#include "base/DateFormat.h"

#include <gtest/gtest.h>

#include <limits>

using namespace bw;
using namespace std::chrono;

namespace {
Date utc(int y, int m, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return Date{sys_days{year{y} / month{static_cast<unsigned>(m)} / day{static_cast<unsigned>(d)}}.time_since_epoch() +
                hours{h} + minutes{mi} + seconds{s} + milliseconds{ms}};
}
} // namespace

TEST(Dates, IsoOffsetsCannotCarryADateOutOfRange) {
    // Years 1678 to 2261 hold as written and as the instant meant: an offset that moves the instant past
    // either edge is refused, as that instant would be written back as text that is refused.
    struct Case {
        const char* text;
        std::optional<Date> expected;
    };
    const Case cases[] = {
        {"1678-01-01T00:00:00+01:00", std::nullopt},
        {"1678-01-01T00:59:59.999+01:00", std::nullopt},
        {"1678-01-01T01:00:00+01:00", utc(1678, 1, 1)},
        {"1678-01-01T00:00:00-01:00", utc(1678, 1, 1, 1)},
        {"2261-12-31T23:30:00-01:00", std::nullopt},
        {"2261-12-31T22:59:59-01:00", utc(2261, 12, 31, 23, 59, 59)},
        {"2261-12-31T23:30:00+01:00", utc(2261, 12, 31, 22, 30)},
    };
    for (const auto& c : cases) {
        const auto date = parseIso(c.text);
        EXPECT_EQ(date, c.expected) << c.text;
        if (date) {
            EXPECT_EQ(parseIso(isoText(*date)), date) << c.text;
        }
    }
}

TEST(Dates, IsoRoundTripAndForms) {
    Date d = utc(2026, 3, 1, 9, 30, 5, 123);
    EXPECT_EQ(isoText(d), "2026-03-01T09:30:05.123Z");
    EXPECT_EQ(isoTextSeconds(d), "2026-03-01T09:30:05Z");
    EXPECT_EQ(parseIso(isoText(d)), d);

    struct Case {
        const char* text;
        std::optional<Date> expected;
    };
    const Case cases[] = {
        {"2026-03-01T09:30:05Z", utc(2026, 3, 1, 9, 30, 5)},
        {"2026-03-01T09:30:05.5Z", utc(2026, 3, 1, 9, 30, 5, 500)},
        {"2026-03-01T10:30:05+01:00", utc(2026, 3, 1, 9, 30, 5)},
        {"2026-03-01T04:30:05-0500", utc(2026, 3, 1, 9, 30, 5)},
        {"2026-02-30T09:30:05Z", std::nullopt},
        {"2026-03-01T24:00:00Z", std::nullopt},
        {"2026-03-01T09:30:05", std::nullopt},
        {"2026-03-01 09:30:05Z", std::nullopt},
        {"2026-03-01T09:30:05.Z", std::nullopt},
        {"2026-03-01T09:30:05Zjunk", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseIso(c.text), c.expected) << c.text;
}

TEST(Dates, DatabaseTextRoundTripAndShorterForms) {
    Date d = utc(1999, 12, 31, 23, 59, 59, 7);
    EXPECT_EQ(databaseText(d), "1999-12-31 23:59:59.007");
    EXPECT_EQ(parseDatabaseText(databaseText(d)), d);
    // Sub-millisecond parts are floored where they are stored.
    Date fine = d + microseconds{999};
    EXPECT_EQ(databaseText(fine), "1999-12-31 23:59:59.007");
    EXPECT_EQ(parseDatabaseText(databaseText(fine)), floorToMilliseconds(fine));

    EXPECT_EQ(parseDatabaseText("2026-01-02 03:04:05"), utc(2026, 1, 2, 3, 4, 5));
    EXPECT_EQ(parseDatabaseText("2026-01-02 03:04"), utc(2026, 1, 2, 3, 4));
    EXPECT_EQ(parseDatabaseText("2026-01-02"), utc(2026, 1, 2));
    EXPECT_EQ(parseDatabaseText("2026-01-02T03:04:05.250"), utc(2026, 1, 2, 3, 4, 5, 250));
    EXPECT_FALSE(parseDatabaseText("2026-13-02"));
    EXPECT_FALSE(parseDatabaseText("yesterday"));
    EXPECT_EQ(utcDayKey(d), "1999-12-31");
    EXPECT_EQ(parseUtcDayKey("1999-12-31"), utc(1999, 12, 31));
}

TEST(Dates, SecondsSaturateInsteadOfOverflowing) {
    EXPECT_EQ(dateFromSeconds(1e300), Date::max());
    EXPECT_EQ(dateFromSeconds(-1e300), Date::min());
    EXPECT_EQ(dateFromSeconds(1.5), Date{} + milliseconds{1500});
    EXPECT_EQ(dateFromMilliseconds(std::numeric_limits<std::int64_t>::max()), Date::max());
    EXPECT_EQ(dateFromMilliseconds(std::numeric_limits<std::int64_t>::min()), Date::min());
    EXPECT_EQ(dateFromMilliseconds(-1500), Date{} - milliseconds{1500});
}

struct CalendarCase {
    const char* zone;
    Date instant;
    int weekday;
    int hour;
    Date startOfDay;
};

TEST(Calendar, WeekdayHourAndStartOfDayAcrossDaylightSaving) {
    const CalendarCase cases[] = {
        // 2026-03-08 is the spring-forward Sunday in New York (02:00 -> 03:00, EST -5 -> EDT -4).
        {"America/New_York", utc(2026, 3, 8, 4, 59), 7, 23, utc(2026, 3, 7, 5)},
        {"America/New_York", utc(2026, 3, 8, 7, 0), 1, 3, utc(2026, 3, 8, 5)},
        {"America/New_York", utc(2026, 11, 1, 5, 30), 1, 1, utc(2026, 11, 1, 4)},
        {"America/New_York", utc(2026, 11, 1, 6, 30), 1, 1, utc(2026, 11, 1, 4)},
        // 2026-03-29 in Berlin: 02:00 -> 03:00 (CET +1 -> CEST +2).
        {"Europe/Berlin", utc(2026, 3, 28, 23, 30), 1, 0, utc(2026, 3, 28, 23)},
        {"Europe/Berlin", utc(2026, 3, 29, 1, 0), 1, 3, utc(2026, 3, 28, 23)},
        {"Europe/Berlin", utc(2026, 3, 30, 12, 0), 2, 14, utc(2026, 3, 29, 22)},
    };
    for (const auto& c : cases) {
        auto cal = Calendar::named(c.zone);
        ASSERT_TRUE(cal);
        EXPECT_EQ(cal->weekday(c.instant), c.weekday) << c.zone << " " << isoText(c.instant);
        EXPECT_EQ(cal->hour(c.instant), c.hour) << c.zone << " " << isoText(c.instant);
        EXPECT_EQ(cal->startOfDay(c.instant), c.startOfDay) << c.zone << " " << isoText(c.instant);
    }
}

TEST(Calendar, WallClockDatesInGapsAndRepeats) {
    auto ny = *Calendar::named("America/New_York");
    // Skipped: 02:30 on the spring-forward night gives the next valid time, 03:00 EDT.
    EXPECT_EQ(ny.date(2026, 3, 8, 2, 30), utc(2026, 3, 8, 7, 0));
    EXPECT_EQ(ny.date(2026, 3, 8, 2, 0), utc(2026, 3, 8, 7, 0));
    // Repeated: 01:30 on the fall-back night gives the first, EDT.
    EXPECT_EQ(ny.date(2026, 11, 1, 1, 30), utc(2026, 11, 1, 5, 30));
    EXPECT_FALSE(ny.date(2026, 2, 29, 0, 0));
    EXPECT_FALSE(ny.date(2026, 1, 1, 24, 0));
    EXPECT_FALSE(ny.date(2026, 13, 1));
    EXPECT_FALSE(ny.date(999, 1, 2));   // beyond what a time point holds: refused, not wrapped
    EXPECT_FALSE(parseIso("0001-01-01T00:00:00Z"));
    EXPECT_FALSE(parseDatabaseText("9999-12-31 23:59:59.999"));
    EXPECT_FALSE(Calendar::named("Mars/Olympus_Mons"));
}

TEST(Calendar, AddingDaysKeepsWallClockAndMonthStarts) {
    auto berlin = *Calendar::named("Europe/Berlin");
    Date before = *berlin.date(2026, 3, 28, 9, 0);
    Date after = berlin.addingDays(before, 1);
    EXPECT_EQ(after, *berlin.date(2026, 3, 29, 9, 0));
    EXPECT_EQ(after - before, hours{23});
    EXPECT_EQ(berlin.addingDays(after, -1), before);
    EXPECT_EQ(berlin.startOfMonth(utc(2026, 3, 31, 21, 59)), utc(2026, 2, 28, 23));
    EXPECT_EQ(berlin.startOfMonth(utc(2026, 3, 31, 22, 0)), utc(2026, 3, 31, 22));
    auto c = berlin.components(utc(2026, 7, 4, 10, 11, 12, 13));
    EXPECT_EQ(c, (DateComponents{2026, 7, 4, 12, 11, 12, 13, 7}));
    EXPECT_EQ(berlin.utcOffsetSeconds(utc(2026, 7, 4)), 7200);
}

TEST(Dates, LocalFormsFollowTheLocaleWithoutSeconds) {
    // 2026-03-05 06:00 in Berlin (05:00 UTC), a Thursday.
    const Date moment = *parseDatabaseText("2026-03-05 05:00:00");
    const Calendar berlin = *Calendar::named("Europe/Berlin");
    struct Case {
        const char* skeleton;
        const char* locale;
        std::string expected;
    };
    const Case cases[] = {
        {"jmm", "de_DE", "06:00"},
        {"MMMd", "en_US", "Mar 5"},
        {"MMMd", "de_DE", "5. M\u00E4rz"},
        {"EEEMMMd", "en_GB", "Thu, 5 Mar"},
        // The C locale writes as US English does, never the root locale's "M03".
        {"MMMd", "C", "Mar 5"},
        {"MMMd", "", "Mar 5"},
        {"EEEE", "C.UTF-8", "Thursday"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.skeleton) + " " + c.locale);
        EXPECT_EQ(formatDate(moment, berlin, c.skeleton, c.locale), c.expected);
    }
    // The calendar's zone decides the day: 23:30 UTC is already Friday in Berlin.
    const Date lateEvening = *parseDatabaseText("2026-03-05 23:30:00");
    EXPECT_EQ(formatDate(lateEvening, berlin, "EEEE", "en_US"), "Friday");
    EXPECT_EQ(formatDate(lateEvening, Calendar::utc(), "EEEE", "en_US"), "Thursday");
}
