/*
 * Converts usage entries to and from JSON through one shared field table, and totals them per
 * connection. The totals start at a date passed in, which monthWindowStart can supply for the
 * calendar month. No state is kept between calls.
 */
#include "core/UsageLedger.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"
#include "base/Saturating.h"

namespace bw {

std::string_view storedValue(UsageAccuracy accuracy) {
    // Every value other than exact is stored as "reported", so a new enumerator would be too until
    // it gets its own case.
    return accuracy == UsageAccuracy::exact ? "exact" : "reported";
}

std::optional<UsageAccuracy> parseUsageAccuracy(std::string_view text) {
    return parseStored<UsageAccuracy>(text);
}

// Encoding and decoding both use this table, so renaming a key here changes what is written and
// what is looked for in entries already stored.
constexpr std::tuple usageEntryFields{
    json::field("id", &UsageEntry::id),
    json::field("jobID", &UsageEntry::jobID),
    json::field("connectionID", &UsageEntry::connectionID),
    json::field("model", &UsageEntry::model),
    json::field("inputTokens", &UsageEntry::inputTokens),
    json::field("outputTokens", &UsageEntry::outputTokens),
    json::field("costUSD", &UsageEntry::costUSD),
    json::field("accuracy", &UsageEntry::accuracy),
    json::field("createdAt", &UsageEntry::createdAt),
};

Json encodeJson(const UsageEntry& entry) { return json::encodeFields(entry, usageEntryFields); }

UsageEntry decodeJson(const Json& object, JsonTag<UsageEntry>) { return json::decodeFields(object, usageEntryFields); }

namespace UsageLedger {

Date monthWindowStart(Date now, const Calendar& calendar) {
    return calendar.startOfMonth(now);
}

std::map<std::string, UsageSummary> summaries(const std::vector<UsageEntry>& entries, Date windowStart) {
    std::map<std::string, UsageSummary> result;
    for (const auto& entry : entries) {
        // An entry created exactly at windowStart counts; there is no upper bound.
        if (entry.createdAt < windowStart) continue;
        auto [it, inserted] = result.try_emplace(entry.connectionID);
        UsageSummary& summary = it->second;
        if (inserted) summary.connectionID = entry.connectionID;
        summary.runs += 1;
        summary.inputTokens = saturatingAdd(summary.inputTokens, entry.inputTokens);
        summary.outputTokens = saturatingAdd(summary.outputTokens, entry.outputTokens);
        // An entry without a cost still counts as a run: costs of none and 0.5 give 2 runs and
        // 0.5.
        summary.costUSD += entry.costUSD.value_or(0.0);
    }
    return result;
}

} // namespace UsageLedger

} // namespace bw
