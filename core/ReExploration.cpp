#include "core/ReExploration.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"

namespace bw {

std::string_view storedValue(ReExplorationVerdict verdict) {
    switch (verdict) {
    case ReExplorationVerdict::stronger: return "stronger";
    case ReExplorationVerdict::unchanged: return "unchanged";
    case ReExplorationVerdict::noLongerRelevant: return "noLongerRelevant";
    }
    return "unchanged";
}

std::optional<ReExplorationVerdict> parseReExplorationVerdict(std::string_view text) {
    return parseStored<ReExplorationVerdict>(text);
}

std::string title(ReExplorationVerdict verdict) {
    switch (verdict) {
    case ReExplorationVerdict::stronger: return "Stronger than when parked";
    case ReExplorationVerdict::unchanged: return "About the same";
    case ReExplorationVerdict::noLongerRelevant: return "No longer relevant";
    }
    return "About the same";
}

constexpr std::tuple reExplorationFields{
    json::field("id", &ReExploration::id),
    json::field("recommendationID", &ReExploration::recommendationID),
    json::field("verdict", &ReExploration::verdict),
    json::field("whatChanged", &ReExploration::whatChanged),
    json::field("assessment", &ReExploration::assessment),
    json::field("sources", &ReExploration::sources),
    json::field("createdAt", &ReExploration::createdAt),
};

Json encodeJson(const ReExploration& result) { return json::encodeFields(result, reExplorationFields); }

ReExploration decodeJson(const Json& json, JsonTag<ReExploration>) {
    return json::decodeFields(json, reExplorationFields);
}

} // namespace bw
