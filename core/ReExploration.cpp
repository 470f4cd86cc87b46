#include "core/ReExploration.h"

#include "base/JsonCoding.h"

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

Json encodeJson(const ReExploration& result) {
    Json object = Json::object();
    json::put(object, "id", result.id);
    json::put(object, "recommendationID", result.recommendationID);
    json::put(object, "verdict", result.verdict);
    json::put(object, "whatChanged", result.whatChanged);
    json::put(object, "assessment", result.assessment);
    json::put(object, "sources", result.sources);
    json::put(object, "createdAt", result.createdAt);
    return object;
}

ReExploration decodeJson(const Json& json, JsonTag<ReExploration>) {
    const Json& object = json::requireObject(json, "reExploration");
    return ReExploration{
        json::required<Uuid>(object, "id"),
        json::required<Uuid>(object, "recommendationID"),
        json::required<ReExplorationVerdict>(object, "verdict"),
        json::required<std::string>(object, "whatChanged"),
        json::required<std::string>(object, "assessment"),
        json::required<std::vector<FindingSource>>(object, "sources"),
        json::required<Date>(object, "createdAt"),
    };
}

} // namespace bw
