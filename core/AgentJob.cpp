#include "core/AgentJob.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"

namespace bw {

namespace {

struct JobTypeText {
    std::string_view stored;
    std::string_view title;
};

JobTypeText jobTypeText(AgentJobType type) {
    switch (type) {
    case AgentJobType::draftGoalAndProfile: return {"draftGoalAndProfile", "Draft goal and profile"};
    case AgentJobType::researchGoal: return {"researchGoal", "Research against the goal"};
    case AgentJobType::scanChanges: return {"scanChanges", "Scan for changes"};
    case AgentJobType::proposeRecommendations: return {"proposeRecommendations", "Write recommendations"};
    case AgentJobType::writeDesignBrief: return {"writeDesignBrief", "Write design brief"};
    case AgentJobType::reExplore: return {"reExplore", "Re-explore parked idea"};
    case AgentJobType::groupReviews: return {"groupReviews", "Group user feedback"};
    case AgentJobType::reviewExperience: return {"reviewExperience", "Review an experience"};
    case AgentJobType::portfolioDigest: return {"portfolioDigest", "Portfolio Digest"};
    case AgentJobType::findCompetitors: return {"findCompetitors", "Find competitors"};
    case AgentJobType::refineIdea: return {"refineIdea", "Refine or adjust an idea"};
    case AgentJobType::defineNiche: return {"defineNiche", "Define a niche"};
    case AgentJobType::mapSegments: return {"mapSegments", "Map market segments"};
    case AgentJobType::exploreSegment: return {"exploreSegment", "Find opportunities"};
    case AgentJobType::writeOpportunityBrief: return {"writeOpportunityBrief", "Write opportunity brief"};
    case AgentJobType::findSharedOpportunities: return {"findSharedOpportunities", "Look across the portfolio"};
    case AgentJobType::reviewStorefront: return {"reviewStorefront", "Review storefront"};
    case AgentJobType::draftScreenshotSet: return {"draftScreenshotSet", "Draft screenshot set"};
    case AgentJobType::findGrowthIdeas: return {"findGrowthIdeas", "Find growth ideas"};
    case AgentJobType::buildInventory: return {"buildInventory", "Build knowledge base"};
    case AgentJobType::updateInventory: return {"updateInventory", "Update knowledge base from changes"};
    case AgentJobType::auditRecommendations: return {"auditRecommendations", "Check ideas against inventory"};
    case AgentJobType::checkStandards: return {"checkStandards", "Check against Build Standards"};
    }
    return {"draftGoalAndProfile", "Draft goal and profile"};
}

} // namespace

std::string_view storedValue(AgentJobType type) {
    return jobTypeText(type).stored;
}

std::optional<AgentJobType> parseAgentJobType(std::string_view text) {
    return parseStored<AgentJobType>(text);
}

std::string title(AgentJobType type) {
    return std::string(jobTypeText(type).title);
}

std::string_view storedValue(AgentJobStatus status) {
    return status == AgentJobStatus::succeeded ? "succeeded" : "failed";
}

std::optional<AgentJobStatus> parseAgentJobStatus(std::string_view text) {
    return parseStored<AgentJobStatus>(text);
}

constexpr std::tuple agentJobFields{
    json::field("id", &AgentJob::id),
    json::field("type", &AgentJob::type),
    json::field("productID", &AgentJob::productID),
    json::field("connectionID", &AgentJob::connectionID),
    json::field("status", &AgentJob::status),
    json::field("outputJSON", &AgentJob::outputJSON),
    json::field("errorMessage", &AgentJob::errorMessage),
    json::field("startedAt", &AgentJob::startedAt),
    json::field("finishedAt", &AgentJob::finishedAt),
};

Json encodeJson(const AgentJob& job) { return json::encodeFields(job, agentJobFields); }

AgentJob decodeJson(const Json& object, JsonTag<AgentJob>) { return json::decodeFields(object, agentJobFields); }

} // namespace bw
