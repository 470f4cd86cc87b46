#pragma once

// The usage ledger: what every answered AI call used and cost, and the month's totals per connection.

#include "base/Date.h"
#include "base/Enum.h"
#include "base/Json.h"
#include "base/Uuid.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// Where the token counts come from: an API's own usage figures, or what a command-line tool printed.
enum class UsageAccuracy { exact, reported };
template <>
inline constexpr std::array allCases<UsageAccuracy> = {UsageAccuracy::exact, UsageAccuracy::reported};
std::string_view storedValue(UsageAccuracy accuracy);
std::optional<UsageAccuracy> parseUsageAccuracy(std::string_view text);

// The cost of one reply.
struct UsageEntry {
    Uuid id;
    Uuid jobID;               // the AgentJob of the attempt that produced the reply
    std::string connectionID; // the connection that answered
    std::string model;        // the model the provider named in its reply
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    std::optional<double> costUSD; // absent when the connection has no per-call cost
    UsageAccuracy accuracy = UsageAccuracy::exact;
    Date createdAt;

    bool operator==(const UsageEntry&) const = default;
};

Json encodeJson(const UsageEntry& entry);
UsageEntry decodeJson(const Json& json, JsonTag<UsageEntry>);

// One connection's totals over a period.
struct UsageSummary {
    std::string connectionID;
    std::int64_t runs = 0; // answered calls
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    double costUSD = 0;

    bool operator==(const UsageSummary&) const = default;
};

namespace UsageLedger {

// The start of the usage month that contains `now`: local midnight on the first of the calendar month.
Date monthWindowStart(Date now, const Calendar& calendar);

// Sums the entries created at or after `windowStart` per connection; an absent cost counts as 0. Connections
// without such entries have no summary.
std::map<std::string, UsageSummary> summaries(const std::vector<UsageEntry>& entries, Date windowStart);

} // namespace UsageLedger

} // namespace bw
