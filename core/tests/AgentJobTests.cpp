#include "core/AgentJob.h"

#include "base/JsonCoding.h"

#include <gtest/gtest.h>

#include <set>

namespace bw {
namespace {

TEST(AgentJobTypeTest, AllKindsInOrderWithCaseNamesAsStoredValues) {
    ASSERT_EQ(allCases<AgentJobType>.size(), 23u);
    EXPECT_EQ(allCases<AgentJobType>.front(), AgentJobType::draftGoalAndProfile);
    EXPECT_EQ(allCases<AgentJobType>.back(), AgentJobType::checkStandards);
    EXPECT_EQ(storedValue(AgentJobType::draftGoalAndProfile), "draftGoalAndProfile");
    EXPECT_EQ(storedValue(AgentJobType::reExplore), "reExplore");
    EXPECT_EQ(storedValue(AgentJobType::findSharedOpportunities), "findSharedOpportunities");

    std::set<std::string_view> stored;
    for (AgentJobType type : allCases<AgentJobType>) {
        stored.insert(storedValue(type));
        EXPECT_EQ(parseAgentJobType(storedValue(type)), type);
        EXPECT_FALSE(title(type).empty());
    }
    EXPECT_EQ(stored.size(), 23u);
    EXPECT_EQ(parseAgentJobType("draft_goal_and_profile"), std::nullopt);
    EXPECT_EQ(parseAgentJobType("draftgoalandprofile"), std::nullopt);
}

TEST(AgentJobTypeTest, Titles) {
    EXPECT_EQ(title(AgentJobType::portfolioDigest), "Portfolio Digest");
    EXPECT_EQ(title(AgentJobType::checkStandards), "Check against Build Standards");
    EXPECT_EQ(title(AgentJobType::researchGoal), "Research against the goal");
    EXPECT_EQ(title(AgentJobType::updateInventory), "Update knowledge base from changes");
    EXPECT_EQ(parseAgentJobStatus("succeeded"), AgentJobStatus::succeeded);
    EXPECT_EQ(parseAgentJobStatus("Failed"), std::nullopt);
}

AgentJob sampleJob() {
    AgentJob job;
    job.id = *Uuid::parse("6F1C1E2A-3B4C-4D5E-8F60-718293A4B5C6");
    job.type = AgentJobType::writeDesignBrief;
    job.productID = *Uuid::parse("11111111-2222-4333-8444-555555555555");
    job.connectionID = "anthropic.plan";
    job.status = AgentJobStatus::failed;
    job.outputJSON = R"({"a":1})";
    job.errorMessage = "The reply could not be read.";
    job.startedAt = dateFromMilliseconds(1'780'000'000'000);
    job.finishedAt = dateFromMilliseconds(1'780'000'042'500);
    return job;
}

TEST(AgentJobCodingTest, RoundTripsInFieldOrder) {
    const AgentJob job = sampleJob();
    const Json encoded = json::encodeValue(job);
    std::vector<std::string> keys;
    for (const auto& item : encoded.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "type", "productID", "connectionID", "status", "outputJSON",
                                              "errorMessage", "startedAt", "finishedAt"}));
    EXPECT_EQ(encoded["type"], "writeDesignBrief");
    EXPECT_EQ(json::decodeValue<AgentJob>(encoded, "value"), job);
}

TEST(AgentJobCodingTest, FailedAttemptWithoutReplyLeavesOptionalsOut) {
    AgentJob job = sampleJob();
    job.productID.reset();
    job.outputJSON.reset();
    const Json encoded = json::encodeValue(job);
    EXPECT_FALSE(encoded.contains("productID"));
    EXPECT_FALSE(encoded.contains("outputJSON"));
    EXPECT_EQ(json::decodeValue<AgentJob>(encoded, "value"), job);
}

TEST(AgentJobCodingTest, RejectsMissingRequiredKeysAndUnknownCases) {
    for (const std::string key : {"id", "type", "connectionID", "status", "startedAt", "finishedAt"}) {
        SCOPED_TRACE(key);
        Json encoded = json::encodeValue(sampleJob());
        encoded.erase(key);
        EXPECT_THROW(json::decodeValue<AgentJob>(encoded, "value"), DecodingError);
    }
    Json unknownType = json::encodeValue(sampleJob());
    unknownType["type"] = "writeBrief";
    EXPECT_THROW(json::decodeValue<AgentJob>(unknownType, "value"), DecodingError);
    Json unknownStatus = json::encodeValue(sampleJob());
    unknownStatus["status"] = "cancelled";
    EXPECT_THROW(json::decodeValue<AgentJob>(unknownStatus, "value"), DecodingError);
}

} // namespace
} // namespace bw
