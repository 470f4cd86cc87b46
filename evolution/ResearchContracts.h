#pragma once

// The JSON replies of the research run's AI jobs as the application decodes them, and the schemas sent with
// them. Keys equal the field names; every field is required except the two marked optional; unknown keys
// are ignored and an enumeration value must be one of its case names exactly.

#include "base/Enum.h"
#include "base/Json.h"
#include "core/Finding.h"
#include "core/RecommendationVocabulary.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// A research job's reply: findings in the AI's order.
struct ResearchOutput {
    struct Item {
        std::string title;
        std::string summary;
        std::vector<FindingSource> sources;

        bool operator==(const Item&) const = default;
    };
    std::vector<Item> findings;

    bool operator==(const ResearchOutput&) const = default;
};

// The proposal job's reply: a summary, recommendations ranked best first, and new evidence for parked ideas.
struct ProposalOutput {
    struct Item {
        std::string title;
        RecommendationKind kind = RecommendationKind::newCapability;
        RecommendationHorizon horizon = RecommendationHorizon::nextRelease;
        RecommendationOrigin origin = RecommendationOrigin::goalLedResearch;
        bool isSpeculative = false;
        std::string goalLink;
        std::string problem;
        std::string proposedChange;
        std::vector<std::string> evidenceIDs; // evidence labels, as F1 or C2
        RatingLevel userImpact = RatingLevel::medium;
        RatingLevel confidence = RatingLevel::medium;
        RatingLevel effort = RatingLevel::medium;
        std::optional<std::string> improvesCapability;

        bool operator==(const Item&) const = default;
    };
    struct ParkedUpdate {
        std::string parkedID; // a parked idea's label, as P2
        std::vector<std::string> evidenceIDs;

        bool operator==(const ParkedUpdate&) const = default;
    };
    std::string summary;
    std::vector<Item> recommendations;
    std::optional<std::vector<ParkedUpdate>> parkedUpdates;

    bool operator==(const ProposalOutput&) const = default;
};

Json encodeJson(const ResearchOutput::Item& item);
ResearchOutput::Item decodeJson(const Json& json, JsonTag<ResearchOutput::Item>);
Json encodeJson(const ResearchOutput& output);
ResearchOutput decodeJson(const Json& json, JsonTag<ResearchOutput>);
Json encodeJson(const ProposalOutput::Item& item);
ProposalOutput::Item decodeJson(const Json& json, JsonTag<ProposalOutput::Item>);
Json encodeJson(const ProposalOutput::ParkedUpdate& update);
ProposalOutput::ParkedUpdate decodeJson(const Json& json, JsonTag<ProposalOutput::ParkedUpdate>);
Json encodeJson(const ProposalOutput& output);
ProposalOutput decodeJson(const Json& json, JsonTag<ProposalOutput>);

// Each text in double quotes, joined by commas without blanks: the allowed values of prompts and schemas.
std::string quotedStrings(const std::vector<std::string>& values);
// The stored values of every case of the enumeration E, quoted and joined as quotedStrings does.
template <class E>
std::string quotedStoredValues() {
    std::vector<std::string> values;
    for (E value : allCases<E>) values.emplace_back(storedValue(value));
    return quotedStrings(values);
}

namespace ResearchSchemas {

inline constexpr std::string_view findingsName = "research_findings";
inline constexpr std::string_view recommendationsName = "recommendations";

// The schema of both research jobs.
const std::string& findings();
// The schema of the proposal job; the kinds, origins, horizons and ratings offered are built from the
// enumerations, leaving out the kind growth and the origins ownerIdea, growthResearch and launchPlan.
const std::string& proposal();

} // namespace ResearchSchemas

} // namespace bw
