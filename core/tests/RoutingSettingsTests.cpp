/*
 * Checks the stored form of routing settings, routes and limits, and how a limit message becomes
 * the time a connection can be used again. A wait such as "in 20 minutes" is looked for first,
 * then a clock time such as "resets 7pm"; if neither can be read, a default wait applies that
 * depends on the connection's mode. The current time and the calendar are passed in, so the
 * results do not depend on the machine's clock or time zone.
 */
#include "core/RoutingSettings.h"

#include "base/JsonCoding.h"

#include <gtest/gtest.h>

#include <chrono>

namespace bw::routing_settings_tests {
namespace {

// Berlin changes its clocks in March and October, which the clock time tests rely on for their
// missing and repeated hours.
Calendar berlin() {
    return *Calendar::named("Europe/Berlin");
}

Date berlinTime(int year, int month, int day, int hour, int minute = 0) {
    return *berlin().date(year, month, day, hour, minute);
}

// One connection of each mode, because the default wait differs: 3600 seconds for a plan, 300 for
// an API key.
const AIConnection planConnection =
    AIConnection::defaultConnection(ConnectionKey{AIProvider::anthropic, ConnectionMode::plan});
const AIConnection keyConnection =
    AIConnection::defaultConnection(ConnectionKey{AIProvider::gemini, ConnectionMode::apiKey});

TEST(RoutingStrategyTest, TextsAndDefaults) {
    EXPECT_EQ(title(RoutingStrategy::spreadPlans), "Spread across plans");
    EXPECT_EQ(detail(RoutingStrategy::plansFirst),
              "Uses your plans in order, then the cheapest API key you've turned on.");
    EXPECT_EQ(RoutingSettings{}, (RoutingSettings{1, RoutingStrategy::plansFirst}));
    EXPECT_EQ(json::decodeText<RoutingSettings>(R"({"id":1,"strategy":"fastest"})").strategy, RoutingStrategy::fastest);
    // The stored name must match exactly, including letter case.
    EXPECT_THROW(json::decodeText<RoutingSettings>(R"({"id":1,"strategy":"Fastest"})"), DecodingError);
    EXPECT_EQ(parseRoutingStrategy("spreadPlans"), RoutingStrategy::spreadPlans);
}

TEST(RoutingRecordsCodingTest, JobRouteAndLimitRoundTrip) {
    const JobRoute route{AgentJobType::reviewStorefront, "kimi.apiKey", ""};
    // Comparing the text also fixes the order of the keys and shows that an empty model is still
    // written.
    EXPECT_EQ(json::encodeText(route), R"({"jobType":"reviewStorefront","connectionID":"kimi.apiKey","model":""})");
    EXPECT_EQ(json::decodeText<JobRoute>(json::encodeText(route)), route);
    // An empty model is valid, but a missing one is an error.
    EXPECT_THROW(json::decodeText<JobRoute>(R"({"jobType":"reviewStorefront","connectionID":"x"})"), DecodingError);

    const ConnectionLimit limit{"openAI.plan", dateFromMilliseconds(1'780'000'000'000),
                                dateFromMilliseconds(1'780'003'600'000), "Limit reached."};
    EXPECT_EQ(json::decodeText<ConnectionLimit>(json::encodeText(limit)), limit);
}

TEST(ConnectionLimitTest, WaitFromPhrase) {
    struct Case {
        std::string text;
        std::optional<double> seconds;
    };
    // The phrase is "in", a number, and a unit written as a word or a longer short form: 3 days
    // gives 3 × 86,400 = 259,200. One-letter units as in "30s" and "2h" are not read. The "in" may
    // end another word, so "within 2 hours" works, but "wait 20 minutes" has none and gives
    // nothing.
    const std::vector<Case> cases = {
        {"try again in 20 minutes.", 1200},
        {"in 45 seconds", 45},
        {"in 2 hrs", 7200},
        {"in 3 days", 259200},
        {"in 90 sec", 90},
        {"in 5 mins", 300},
        {"within 2 hours", 7200},
        {"retry in 30s", std::nullopt},
        {"in 2h", std::nullopt},
        {"wait 20 minutes", std::nullopt},
        {"in \u0663 minutes", std::nullopt}, // a digit, but not one that reads as a number
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ConnectionLimit::waitFromPhrase(c.text), c.seconds);
    }
}

TEST(ConnectionLimitTest, LimitFromMessageWaits) {
    const Date now = berlinTime(2026, 6, 10, 10, 0);
    struct Case {
        std::string message;
        AIConnection connection;
        std::int64_t waitSeconds;
    };
    // A wait wins over a clock time: "in 2 hours, at 5pm" read at 10:00 gives 12:00, not 17:00.
    // "30s" is not read, so the key gets its default of 300 seconds. A wait of 0 is a real result
    // and does not lead to the default.
    const std::vector<Case> cases = {
        {"Rate limit reached. Please try again in 20 minutes.", keyConnection, 1200},
        {"Usage limit: within 2 hours you can continue.", planConnection, 7200},
        {"Limit resets in 2 hours, at 5pm.", planConnection, 7200},
        {"Please retry in 30s.", keyConnection, 300},
        {"You have hit your limit.", planConnection, 3600},
        {"You have hit your limit.", keyConnection, 300},
        {"Try again IN 0 MINUTES", keyConnection, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto limit = ConnectionLimit::limitFromMessage(c.connection, c.message, now, berlin());
        EXPECT_EQ(limit.connectionID, c.connection.id);
        EXPECT_EQ(limit.hitAt, now);
        EXPECT_EQ(limit.availableAfter, now + std::chrono::seconds(c.waitSeconds));
        EXPECT_EQ(limit.message, c.message);
    }
    // A limit that ends now is over at once.
    EXPECT_FALSE(ConnectionLimit::limitFromMessage(keyConnection, "in 0 minutes", now, berlin()).isActive(now));
}

TEST(ConnectionLimitTest, ClockTimesAreReadInTheLocalTimeZone) {
    const Date morning = berlinTime(2026, 6, 10, 10, 0);
    struct Case {
        std::string message;
        Date now;
        Date expected;
    };
    // A clock time means its next occurrence: 10:30 am read at 11:00 is tomorrow, but read at
    // 10:29 it is one minute away. 12am is midnight and 12pm is noon. A zone named in the message
    // is not used, so 7PM is 19:00 in Berlin. The two results around clock changes are given in
    // UTC, where each instant has only one reading.
    const std::vector<Case> cases = {
        {"Your limit Resets 7PM (America/New_York).", morning, berlinTime(2026, 6, 10, 19, 0)},
        {"Limit reached until 10:30 am.", berlinTime(2026, 6, 10, 11, 0), berlinTime(2026, 6, 11, 10, 30)},
        {"Limit reached until 10:30 am.", berlinTime(2026, 6, 10, 10, 29), berlinTime(2026, 6, 10, 10, 30)},
        {"back at 12am", morning, berlinTime(2026, 6, 11, 0, 0)},
        {"reset at 12pm", morning, berlinTime(2026, 6, 10, 12, 0)},
        {"resets 9:05 pm", morning, berlinTime(2026, 6, 10, 21, 5)},
        {"usage resets at 7 pm", morning, berlinTime(2026, 6, 10, 19, 0)},
        // 02:30 does not exist on the day clocks go forward: the next existing time is 03:00.
        {"resets 2:30 am", berlinTime(2026, 3, 28, 12, 0), *parseIso("2026-03-29T01:00:00Z")},
        // 02:30 happens twice on the day clocks go back: the first one.
        {"until 2:30 am", berlinTime(2026, 10, 24, 12, 0), *parseIso("2026-10-25T00:30:00Z")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto limit = ConnectionLimit::limitFromMessage(planConnection, c.message, c.now, berlin());
        EXPECT_EQ(limit.availableAfter, c.expected) << isoText(limit.availableAfter);
        EXPECT_EQ(limit.message, c.message);
    }
}

TEST(ConnectionLimitTest, ClockTimesThatCannotBeReadGiveTheDefault) {
    const Date now = berlinTime(2026, 6, 10, 10, 0);
    // Minute 75 does not exist, so the whole time is refused.
    EXPECT_EQ(ConnectionLimit::resetFromClockTime("until 10:75 am", now, berlin()), std::nullopt);
    // Without am or pm the text is not taken as a clock time.
    EXPECT_EQ(ConnectionLimit::resetFromClockTime("until 10:30", now, berlin()), std::nullopt);
    // An unreadable time does not fail: the key falls back to its 300 seconds.
    EXPECT_EQ(ConnectionLimit::limitFromMessage(keyConnection, "until 10:75 am", now, berlin()).availableAfter,
              now + std::chrono::seconds(300));
}

TEST(ConnectionLimitTest, WaitsTooLongForATimePointGiveTheFarFuture) {
    const Date now = berlinTime(2026, 6, 10, 10, 0);
    // The first number is too large for a 64-bit integer, and the second, with 400 digits, is too
    // large even for a double.
    const std::vector<std::string> messages = {
        "try again in 99999999999999999999 days",
        "try again in " + std::string(400, '9') + " seconds",
    };
    for (const auto& message : messages) {
        // The trace is cut to 40 characters so that a failure does not print all 400 digits.
        SCOPED_TRACE(message.substr(0, 40));
        const auto limit = ConnectionLimit::limitFromMessage(keyConnection, message, now, berlin());
        // The result stops at the largest date instead of wrapping round to a past one, so the
        // limit still holds now.
        EXPECT_EQ(limit.availableAfter, Date::max());
        EXPECT_TRUE(limit.isActive(now));
    }
    // A clock before 1970 moves as any other, and a wait too long for a time point still gives the far future.
    const Date early = *parseIso("1960-05-01T12:00:00Z");
    // Runs the same call with the early clock, whose time since 1970 is negative.
    const auto wait = [&](const std::string& message) {
        return ConnectionLimit::limitFromMessage(keyConnection, message, early, berlin()).availableAfter;
    };
    EXPECT_EQ(wait("try again in 20 minutes"), early + std::chrono::minutes(20));
    EXPECT_EQ(wait("try again in 99999999999999999999 days"), Date::max());
    // A long wait that still fits is kept exactly.
    const auto year = ConnectionLimit::limitFromMessage(keyConnection, "in 365 days", now, berlin());
    // 365 days are counted as 24 hours each, and the far future is not used as long as the sum
    // fits.
    EXPECT_EQ(year.availableAfter, now + std::chrono::hours(24 * 365));
}

} // namespace
} // namespace bw::routing_settings_tests
