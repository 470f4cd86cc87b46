#include "core/StandardsCheck.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"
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

constexpr std::tuple standardResultFields{
    json::field("standardID", &StandardResult::standardID),
    json::field("text", &StandardResult::text),
    json::field("verdict", &StandardResult::verdict),
    json::field("evidence", &StandardResult::evidence),
    json::field("fix", &StandardResult::fix),
};

Json encodeJson(const StandardResult& result) { return json::encodeFields(result, standardResultFields); }

StandardResult decodeJson(const Json& json, JsonTag<StandardResult>) {
    return json::decodeFields(json, standardResultFields);
}

constexpr std::tuple standardsCheckFields{
    json::field("id", &StandardsCheck::id),
    json::field("productID", &StandardsCheck::productID),
    json::field("summary", &StandardsCheck::summary),
    json::field("results", &StandardsCheck::results),
    json::field("checkedAt", &StandardsCheck::checkedAt),
};

Json encodeJson(const StandardsCheck& check) { return json::encodeFields(check, standardsCheckFields); }

StandardsCheck decodeJson(const Json& json, JsonTag<StandardsCheck>) {
    return json::decodeFields(json, standardsCheckFields);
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
