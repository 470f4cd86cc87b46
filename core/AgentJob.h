#pragma once

// The kinds of AI job and the record of one performed attempt of a job on one connection.

#include "base/Date.h"
#include "base/Enum.h"
#include "base/Json.h"
#include "base/Uuid.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace bw {

enum class AgentJobType {
    draftGoalAndProfile,
    researchGoal,
    scanChanges,
    proposeRecommendations,
    writeDesignBrief,
    reExplore,
    groupReviews,
    reviewExperience,
    portfolioDigest,
    findCompetitors,
    refineIdea,
    defineNiche,
    mapSegments,
    exploreSegment,
    writeOpportunityBrief,
    findSharedOpportunities,
    reviewStorefront,
    draftScreenshotSet,
    findGrowthIdeas,
    buildInventory,
    updateInventory,
    auditRecommendations,
    checkStandards,
};
template <>
inline constexpr std::array allCases<AgentJobType> = {
    AgentJobType::draftGoalAndProfile,  AgentJobType::researchGoal,
    AgentJobType::scanChanges,          AgentJobType::proposeRecommendations,
    AgentJobType::writeDesignBrief,     AgentJobType::reExplore,
    AgentJobType::groupReviews,         AgentJobType::reviewExperience,
    AgentJobType::portfolioDigest,      AgentJobType::findCompetitors,
    AgentJobType::refineIdea,           AgentJobType::defineNiche,
    AgentJobType::mapSegments,          AgentJobType::exploreSegment,
    AgentJobType::writeOpportunityBrief, AgentJobType::findSharedOpportunities,
    AgentJobType::reviewStorefront,     AgentJobType::draftScreenshotSet,
    AgentJobType::findGrowthIdeas,      AgentJobType::buildInventory,
    AgentJobType::updateInventory,      AgentJobType::auditRecommendations,
    AgentJobType::checkStandards,
};
// The case name, e.g. "draftGoalAndProfile".
std::string_view storedValue(AgentJobType type);
std::optional<AgentJobType> parseAgentJobType(std::string_view text);
// The owner-facing name, e.g. "Draft goal and profile".
std::string title(AgentJobType type);

enum class AgentJobStatus { succeeded, failed };
template <>
inline constexpr std::array allCases<AgentJobStatus> = {AgentJobStatus::succeeded, AgentJobStatus::failed};
std::string_view storedValue(AgentJobStatus status);
std::optional<AgentJobStatus> parseAgentJobStatus(std::string_view text);

// One attempt of one AI job on one connection.
struct AgentJob {
    Uuid id;
    AgentJobType type = AgentJobType::draftGoalAndProfile;
    std::optional<Uuid> productID;        // absent for jobs that concern no single product
    std::string connectionID;             // the AIConnection the attempt went to
    AgentJobStatus status = AgentJobStatus::failed;
    std::optional<std::string> outputJSON; // the reply as UTF-8 text; absent when no reply came
    std::optional<std::string> errorMessage; // why the attempt failed; absent on success
    Date startedAt;
    Date finishedAt;

    bool operator==(const AgentJob&) const = default;
};

Json encodeJson(const AgentJob& job);
AgentJob decodeJson(const Json& json, JsonTag<AgentJob>);

} // namespace bw
