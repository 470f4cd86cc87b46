#include "core/StandardsCheck.h"

#include "base/JsonCoding.h"
#include "base/Text.h"

namespace bw {

std::string_view storedValue(StandardVerdict verdict) {
    switch (verdict) {
    case StandardVerdict::meets: return "meets";
    case StandardVerdict::gap: return "gap";
    case StandardVerdict::notApplicable: return "notApplicable";
    case StandardVerdict::unclear: return "unclear";
    }
    return "unclear";
}

std::optional<StandardVerdict> parseStandardVerdict(std::string_view text) {
    return parseStored<StandardVerdict>(text);
}

std::string title(StandardVerdict verdict) {
    switch (verdict) {
    case StandardVerdict::meets: return "Meets";
    case StandardVerdict::gap: return "Doesn't meet";
    case StandardVerdict::notApplicable: return "Doesn't apply";
    case StandardVerdict::unclear: return "Can't tell";
    }
    return "Can't tell";
}

Json encodeJson(const StandardResult& result) {
    Json object = Json::object();
    json::put(object, "standardID", result.standardID);
    json::put(object, "text", result.text);
    json::put(object, "verdict", result.verdict);
    json::put(object, "evidence", result.evidence);
    json::put(object, "fix", result.fix);
    return object;
}

StandardResult decodeJson(const Json& json, JsonTag<StandardResult>) {
    const Json& object = json::requireObject(json, "standardResult");
    return StandardResult{
        json::required<Uuid>(object, "standardID"),
        json::required<std::string>(object, "text"),
        json::required<StandardVerdict>(object, "verdict"),
        json::required<std::string>(object, "evidence"),
        json::required<std::string>(object, "fix"),
    };
}

Json encodeJson(const StandardsCheck& check) {
    Json object = Json::object();
    json::put(object, "id", check.id);
    json::put(object, "productID", check.productID);
    json::put(object, "summary", check.summary);
    json::put(object, "results", check.results);
    json::put(object, "checkedAt", check.checkedAt);
    return object;
}

StandardsCheck decodeJson(const Json& json, JsonTag<StandardsCheck>) {
    const Json& object = json::requireObject(json, "standardsCheck");
    return StandardsCheck{
        json::required<Uuid>(object, "id"),
        json::required<Uuid>(object, "productID"),
        json::required<std::string>(object, "summary"),
        json::required<std::vector<StandardResult>>(object, "results"),
        json::required<Date>(object, "checkedAt"),
    };
}

std::optional<StandardResult> StandardsCheck::result(const BuildStandard& standard) const {
    for (const auto& entry : results) {
        if (entry.standardID != standard.id) continue;
        if (text::trimWhitespaceAndNewlines(entry.text) == text::trimWhitespaceAndNewlines(standard.text))
            return entry;
    }
    return std::nullopt;
}

StandardsStatus::StandardsStatus(const std::vector<BuildStandard>& standards, std::optional<StandardsCheck> given)
    : check(std::move(given)) {
    for (auto& standard : BuildStandards::ownerStandards(standards)) {
        std::optional<StandardResult> found = check ? check->result(standard) : std::nullopt;
        if (found) {
            pairs.push_back(Pair{std::move(standard), std::move(*found)});
        } else {
            unchecked.push_back(std::move(standard));
        }
    }
}

namespace {
std::vector<StandardsStatus::Pair> withVerdict(const std::vector<StandardsStatus::Pair>& pairs,
                                               StandardVerdict verdict) {
    std::vector<StandardsStatus::Pair> out;
    for (const auto& pair : pairs) {
        if (pair.result.verdict == verdict) out.push_back(pair);
    }
    return out;
}
} // namespace

std::vector<StandardsStatus::Pair> StandardsStatus::gaps() const { return withVerdict(pairs, StandardVerdict::gap); }
std::vector<StandardsStatus::Pair> StandardsStatus::unclear() const {
    return withVerdict(pairs, StandardVerdict::unclear);
}
std::vector<StandardsStatus::Pair> StandardsStatus::meets() const { return withVerdict(pairs, StandardVerdict::meets); }
std::vector<StandardsStatus::Pair> StandardsStatus::notApplicable() const {
    return withVerdict(pairs, StandardVerdict::notApplicable);
}

bool StandardsStatus::needsCheck() const {
    if (pairs.empty() && unchecked.empty()) return false;
    if (!check) return true;
    return !unchecked.empty();
}

bool StandardsStatus::hasGaps() const { return !gaps().empty(); }

} // namespace bw
