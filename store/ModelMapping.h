/*
 * Turns one list of stored records into a compile-time mapping for each of them. BW_STORED_RECORDS
 * passes each record's type, table and key column to whatever macro it is given, and
 * BW_TABLE_MAPPING makes a specialization of TableMapping from each entry. Code that holds only a
 * record type can so reach its table name, its key and its conversions to and from rows through
 * TableMapping<Type>. The list stays defined after this header, so a file that includes it can
 * expand the same records with a macro of its own.
 */
#pragma once

// Which table each stored record of the model lives in, and its primary key. How the record's fields
// become columns is one list per record in ModelMapping.cpp, from which both directions are derived; this
// header names the records only, so that a change to a record rebuilds what uses it and nothing else.

#include "core/Forward.h"
#include "store/RecordMapping.h"

namespace bw {

// Every stored record: its type, its table and its primary-key column.
#define BW_STORED_RECORDS(X)                                    \
    X(Product, "product", "id")                                 \
    X(StandardsPackSetting, "standardsPack", "id")              \
    X(Surface, "surface", "id")                                 \
    X(ProductGoal, "productGoal", "id")                         \
    X(ProductProfile, "productProfile", "id")                   \
    X(CodeLocation, "codeLocation", "id")                       \
    X(ProductCapability, "productCapability", "id")             \
    X(InventoryState, "inventoryState", "productID")            \
    X(AIConnection, "aiConnection", "id")                       \
    X(AgentJob, "agentJob", "id")                               \
    X(UsageEntry, "usageEntry", "id")                           \
    X(RunSchedule, "runSchedule", "productID")                  \
    X(ProductRun, "productRun", "id")                           \
    X(Finding, "finding", "id")                                 \
    X(Recommendation, "recommendation", "id")                   \
    X(ReExploration, "reExploration", "id")                     \
    X(UserVoiceItem, "userVoiceItem", "id")                     \
    X(UserTheme, "userTheme", "id")                             \
    X(SurfaceSyncState, "surfaceSyncState", "surfaceID")        \
    X(AppStoreConnectSettings, "appStoreConnectSettings", "id") \
    X(RoutingSettings, "routingSettings", "id")                 \
    X(JobRoute, "jobRoute", "jobType")                          \
    X(ConnectionLimit, "connectionLimit", "connectionID")       \
    X(RoadmapItem, "roadmapItem", "lineageID")                  \
    X(Release, "release", "id")                                 \
    X(WorkOutcome, "workOutcome", "lineageID")                  \
    X(Competitor, "competitor", "id")                           \
    X(BuildStandard, "buildStandard", "id")                     \
    X(StandardsCheck, "standardsCheck", "id")                   \
    X(DesignBrief, "designBrief", "id")                         \
    X(StandardsReview, "standardsReview", "id")                 \
    X(MetricDay, "metricDay", "id")                             \
    X(MetricSyncState, "metricSyncState", "surfaceID")          \
    X(StorefrontReview, "storefrontReview", "id")               \
    X(ScreenCapture, "screenCapture", "id")                     \
    X(SurfaceCaptureState, "surfaceCaptureState", "surfaceID")  \
    X(ExperienceReview, "experienceReview", "id")               \
    X(PortfolioDigest, "portfolioDigest", "id")                 \
    X(DigestSchedule, "digestSchedule", "id")                   \
    X(BuilderProfile, "builderProfile", "id")                   \
    X(Exploration, "exploration", "id")                         \
    X(MarketSegment, "marketSegment", "id")                     \
    X(Opportunity, "opportunity", "id")                         \
    X(BriefHandoff, "briefHandoff", "id")

// For example, X(InventoryState, "inventoryState", "productID") gives TableMapping<InventoryState>
// with table "inventoryState" and key "productID". The functions are only declared, which lets
// Type be an incomplete type here even where it is returned by value; a body in this macro would
// need the full record. A listed record whose functions are used but never defined fails at link
// time, not here. For a SteppedRow, placesIn comes first, because decode takes the ColumnPlaces it
// returns.
#define BW_TABLE_MAPPING(Type, tableName, keyColumn)            \
    template <>                                                 \
    struct TableMapping<Type> {                                 \
        static constexpr std::string_view table = tableName;    \
        static constexpr std::string_view key = keyColumn;      \
        static ColumnValues encode(const Type& record);         \
        static Type decode(const Row& row);                     \
        static ColumnPlaces placesIn(const SteppedRow& row);    \
        static Type decode(const SteppedRow& row, const ColumnPlaces& places); \
    };

// Each expansion ends in its own semicolon, so the entries need no separator. A type listed twice
// would define the same specialization twice and not compile. The helper macro must stay defined
// up to this point, since the list expands it here and not where the list is written.
BW_STORED_RECORDS(BW_TABLE_MAPPING)

#undef BW_TABLE_MAPPING

} // namespace bw
