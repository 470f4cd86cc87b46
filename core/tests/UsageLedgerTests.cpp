/*
 * Checks that usage entries are summed by connection from a start date on, that the monthly start
 * follows a calendar's time zone, and that an entry survives JSON coding. The tests build entries
 * through one helper that fills in the ids, model and accuracy, pass them to summaries with the
 * start date, and look up the result by connection ID.
 */
#include "core/UsageLedger.h"

#include "base/JsonCoding.h"

#include <gtest/gtest.h>

#include <limits>

namespace bw::usage_ledger_tests {
namespace {

UsageEntry entry(std::string connectionID, std::int64_t input, std::int64_t output, std::optional<double> cost,
                 Date createdAt) {
    return UsageEntry{Uuid::random(), Uuid::random(), std::move(connectionID), "model", input, output, cost,
                      UsageAccuracy::exact, createdAt};
}

// Berlin is one hour ahead of UTC in winter, so a month start computed in UTC would not match the
// one expected here.
Calendar berlin() {
    return *Calendar::named("Europe/Berlin");
}

TEST(UsageLedgerTest, SumsRunsTokensAndCostsPerConnection) {
    const Date t = *parseIso("2026-05-10T12:00:00Z");
    const auto sums = UsageLedger::summaries(
        {
            entry("anthropic.apiKey", 100, 10, 0.25, t),
            entry("anthropic.apiKey", 200, 20, 0.5, t),
            entry("anthropic.apiKey", 300, 30, std::nullopt, t),
            entry("anthropic.plan", 1000, 500, std::nullopt, t),
            entry("anthropic.plan", 1, 2, std::nullopt, t),
        },
        t);
    ASSERT_EQ(sums.size(), 2u);
    EXPECT_EQ(sums.at("anthropic.apiKey").runs, 3);
    // The third entry has no cost: it still counts as a run but adds nothing, so 0.25 + 0.5 gives
    // 0.75.
    EXPECT_DOUBLE_EQ(sums.at("anthropic.apiKey").costUSD, 0.75);
    EXPECT_EQ(sums.at("anthropic.plan"), (UsageSummary{"anthropic.plan", 2, 1001, 502, 0.0}));
}

TEST(UsageLedgerTest, MonthWindowStartsAtLocalMidnightOnTheFirst) {
    const Calendar calendar = berlin();
    const Date lastMinute = *calendar.date(2026, 1, 31, 23, 59);
    const Date firstOfMonth = *calendar.date(2026, 2, 1, 0, 0);
    const Date now = *calendar.date(2026, 2, 14, 9, 30);

    const Date start = UsageLedger::monthWindowStart(now, calendar);
    EXPECT_EQ(start, firstOfMonth);
    EXPECT_EQ(start, *parseIso("2026-01-31T23:00:00Z"));

    // The start is inclusive: the entry one minute earlier drops out, the one exactly at the start
    // stays.
    const auto sums = UsageLedger::summaries(
        {entry("kimi.apiKey", 5, 5, 1.0, lastMinute), entry("kimi.apiKey", 7, 7, 2.0, firstOfMonth)}, start);
    EXPECT_EQ(sums.at("kimi.apiKey").runs, 1);
    EXPECT_EQ(sums.at("kimi.apiKey").costUSD, 2.0);

    // At 00:00 on the first the totals restart.
    EXPECT_EQ(UsageLedger::monthWindowStart(firstOfMonth, calendar), firstOfMonth);
    EXPECT_EQ(UsageLedger::monthWindowStart(lastMinute, calendar), *calendar.date(2026, 1, 1, 0, 0));
}

TEST(UsageLedgerTest, HugeTokenCountsDoNotOverflow) {
    const Date t = *parseIso("2026-05-10T12:00:00Z");
    const auto max = std::numeric_limits<std::int64_t>::max();
    const auto sums = UsageLedger::summaries({entry("a", max, 1, std::nullopt, t), entry("a", max, 1, std::nullopt, t)},
                                             t);
    // Adding max to max would overflow a signed integer, which is undefined behaviour, so the sum
    // has to stop at max. Output tokens are summed apart from that and still give 1 + 1 = 2.
    EXPECT_EQ(sums.at("a").inputTokens, max);
    EXPECT_EQ(sums.at("a").outputTokens, 2);
}

TEST(UsageEntryCodingTest, RoundTripsAndRejectsBadForms) {
    // The odd 123 milliseconds make the round trip fail if coding kept whole seconds.
    UsageEntry e = entry("gemini.apiKey", 12, 34, std::nullopt, dateFromMilliseconds(1'780'000'000'123));
    e.accuracy = UsageAccuracy::reported;
    const Json encoded = json::encodeValue(e);
    // A missing cost is left out of the JSON, not written as null.
    EXPECT_FALSE(encoded.contains("costUSD"));
    EXPECT_EQ(encoded["accuracy"], "reported");
    EXPECT_EQ(json::decodeValue<UsageEntry>(encoded, "value"), e);

    Json unknownAccuracy = encoded;
    unknownAccuracy["accuracy"] = "estimated";
    EXPECT_THROW(json::decodeValue<UsageEntry>(unknownAccuracy, "value"), DecodingError);
    Json missingModel = encoded;
    missingModel.erase("model");
    EXPECT_THROW(json::decodeValue<UsageEntry>(missingModel, "value"), DecodingError);
}

} // namespace
} // namespace bw::usage_ledger_tests
