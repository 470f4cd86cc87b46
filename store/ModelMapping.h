#pragma once

// Which table each stored record of the model lives in, and how its fields become columns.

#include "core/AIConnection.h"
#include "core/AgentJob.h"
#include "core/BuildStandard.h"
#include "core/CodeLocation.h"
#include "core/Competitor.h"
#include "core/DesignBrief.h"
#include "core/ExperienceReview.h"
#include "core/Exploration.h"
#include "core/GrowthMetrics.h"
#include "core/HandoffBuilder.h"
#include "core/Opportunity.h"
#include "core/PortfolioDigest.h"
#include "core/ScreenCapture.h"
#include "core/StorefrontReview.h"
#include "core/EUCompliancePack.h"
#include "core/Finding.h"
#include "core/Product.h"
#include "core/ProductCapability.h"
#include "core/ProductProfile.h"
#include "core/ProductRun.h"
#include "core/ReExploration.h"
#include "core/Recommendation.h"
#include "core/ReviewSyncState.h"
#include "core/Roadmap.h"
#include "core/RoutingSettings.h"
#include "core/RunSchedule.h"
#include "core/StandardsCheck.h"
#include "core/StandardsReview.h"
#include "core/Theme.h"
#include "core/UsageLedger.h"
#include "core/UserVoice.h"
#include "core/WorkOutcome.h"
#include "store/RecordMapping.h"

namespace bw {

#define BW_TABLE_MAPPING(Type, tableName, keyColumn)                  \
    template <>                                                    \
    struct TableMapping<Type> {                                    \
        static constexpr std::string_view table = tableName;       \
        static constexpr std::string_view key = keyColumn;         \
        static ColumnValues encode(const Type& record);            \
        static Type decode(const Row& row);                        \
    };

BW_TABLE_MAPPING(Product, "product", "id")
BW_TABLE_MAPPING(StandardsPackSetting, "standardsPack", "id")
BW_TABLE_MAPPING(Surface, "surface", "id")
BW_TABLE_MAPPING(ProductGoal, "productGoal", "id")
BW_TABLE_MAPPING(ProductProfile, "productProfile", "id")
BW_TABLE_MAPPING(CodeLocation, "codeLocation", "id")
BW_TABLE_MAPPING(ProductCapability, "productCapability", "id")
BW_TABLE_MAPPING(InventoryState, "inventoryState", "productID")
BW_TABLE_MAPPING(AIConnection, "aiConnection", "id")
BW_TABLE_MAPPING(AgentJob, "agentJob", "id")
BW_TABLE_MAPPING(UsageEntry, "usageEntry", "id")
BW_TABLE_MAPPING(RunSchedule, "runSchedule", "productID")
BW_TABLE_MAPPING(ProductRun, "productRun", "id")
BW_TABLE_MAPPING(Finding, "finding", "id")
BW_TABLE_MAPPING(Recommendation, "recommendation", "id")
BW_TABLE_MAPPING(ReExploration, "reExploration", "id")
BW_TABLE_MAPPING(UserVoiceItem, "userVoiceItem", "id")
BW_TABLE_MAPPING(UserTheme, "userTheme", "id")
BW_TABLE_MAPPING(SurfaceSyncState, "surfaceSyncState", "surfaceID")
BW_TABLE_MAPPING(AppStoreConnectSettings, "appStoreConnectSettings", "id")
BW_TABLE_MAPPING(RoutingSettings, "routingSettings", "id")
BW_TABLE_MAPPING(JobRoute, "jobRoute", "jobType")
BW_TABLE_MAPPING(ConnectionLimit, "connectionLimit", "connectionID")
BW_TABLE_MAPPING(RoadmapItem, "roadmapItem", "lineageID")
BW_TABLE_MAPPING(Release, "release", "id")
BW_TABLE_MAPPING(WorkOutcome, "workOutcome", "lineageID")
BW_TABLE_MAPPING(Competitor, "competitor", "id")
BW_TABLE_MAPPING(BuildStandard, "buildStandard", "id")
BW_TABLE_MAPPING(StandardsCheck, "standardsCheck", "id")
BW_TABLE_MAPPING(DesignBrief, "designBrief", "id")
BW_TABLE_MAPPING(StandardsReview, "standardsReview", "id")
BW_TABLE_MAPPING(MetricDay, "metricDay", "id")
BW_TABLE_MAPPING(MetricSyncState, "metricSyncState", "surfaceID")
BW_TABLE_MAPPING(StorefrontReview, "storefrontReview", "id")
BW_TABLE_MAPPING(ScreenCapture, "screenCapture", "id")
BW_TABLE_MAPPING(SurfaceCaptureState, "surfaceCaptureState", "surfaceID")
BW_TABLE_MAPPING(ExperienceReview, "experienceReview", "id")
BW_TABLE_MAPPING(PortfolioDigest, "portfolioDigest", "id")
BW_TABLE_MAPPING(DigestSchedule, "digestSchedule", "id")
BW_TABLE_MAPPING(BuilderProfile, "builderProfile", "id")
BW_TABLE_MAPPING(Exploration, "exploration", "id")
BW_TABLE_MAPPING(MarketSegment, "marketSegment", "id")
BW_TABLE_MAPPING(Opportunity, "opportunity", "id")
BW_TABLE_MAPPING(BriefHandoff, "briefHandoff", "id")

#undef BW_TABLE_MAPPING

} // namespace bw
