#include "core/AgentJob.h"

#include "base/JsonCoding.h"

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

Json encodeJson(const AgentJob& job) {
    Json object = Json::object();
    json::put(object, "id", job.id);
    json::put(object, "type", job.type);
    json::put(object, "productID", job.productID);
    json::put(object, "connectionID", job.connectionID);
    json::put(object, "status", job.status);
    json::put(object, "outputJSON", job.outputJSON);
    json::put(object, "errorMessage", job.errorMessage);
    json::put(object, "startedAt", job.startedAt);
    json::put(object, "finishedAt", job.finishedAt);
    return object;
}

AgentJob decodeJson(const Json& object, JsonTag<AgentJob>) {
    AgentJob job;
    job.id = json::required<Uuid>(object, "id");
    job.type = json::required<AgentJobType>(object, "type");
    job.productID = json::optional<Uuid>(object, "productID");
    job.connectionID = json::required<std::string>(object, "connectionID");
    job.status = json::required<AgentJobStatus>(object, "status");
    job.outputJSON = json::optional<std::string>(object, "outputJSON");
    job.errorMessage = json::optional<std::string>(object, "errorMessage");
    job.startedAt = json::required<Date>(object, "startedAt");
    job.finishedAt = json::required<Date>(object, "finishedAt");
    return job;
}

} // namespace bw
