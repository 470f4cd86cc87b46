#include "core/UsageLedger.h"

#include "base/JsonCoding.h"
#include "base/Saturating.h"

namespace bw {

std::string_view storedValue(UsageAccuracy accuracy) {
    return accuracy == UsageAccuracy::exact ? "exact" : "reported";
}

std::optional<UsageAccuracy> parseUsageAccuracy(std::string_view text) {
    return parseStored<UsageAccuracy>(text);
}

Json encodeJson(const UsageEntry& entry) {
    Json object = Json::object();
    json::put(object, "id", entry.id);
    json::put(object, "jobID", entry.jobID);
    json::put(object, "connectionID", entry.connectionID);
    json::put(object, "model", entry.model);
    json::put(object, "inputTokens", entry.inputTokens);
    json::put(object, "outputTokens", entry.outputTokens);
    json::put(object, "costUSD", entry.costUSD);
    json::put(object, "accuracy", entry.accuracy);
    json::put(object, "createdAt", entry.createdAt);
    return object;
}

UsageEntry decodeJson(const Json& object, JsonTag<UsageEntry>) {
    UsageEntry entry;
    entry.id = json::required<Uuid>(object, "id");
    entry.jobID = json::required<Uuid>(object, "jobID");
    entry.connectionID = json::required<std::string>(object, "connectionID");
    entry.model = json::required<std::string>(object, "model");
    entry.inputTokens = json::required<std::int64_t>(object, "inputTokens");
    entry.outputTokens = json::required<std::int64_t>(object, "outputTokens");
    entry.costUSD = json::optional<double>(object, "costUSD");
    entry.accuracy = json::required<UsageAccuracy>(object, "accuracy");
    entry.createdAt = json::required<Date>(object, "createdAt");
    return entry;
}

namespace UsageLedger {

Date monthWindowStart(Date now, const Calendar& calendar) {
    return calendar.startOfMonth(now);
}

std::map<std::string, UsageSummary> summaries(const std::vector<UsageEntry>& entries, Date windowStart) {
    std::map<std::string, UsageSummary> result;
    for (const auto& entry : entries) {
        if (entry.createdAt < windowStart) continue;
        auto [it, inserted] = result.try_emplace(entry.connectionID);
        UsageSummary& summary = it->second;
        if (inserted) summary.connectionID = entry.connectionID;
        summary.runs += 1;
        summary.inputTokens = saturatingAdd(summary.inputTokens, entry.inputTokens);
        summary.outputTokens = saturatingAdd(summary.outputTokens, entry.outputTokens);
        summary.costUSD += entry.costUSD.value_or(0.0);
    }
    return result;
}

} // namespace UsageLedger

} // namespace bw
