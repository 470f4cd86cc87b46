#pragma once

// Declarations of the stored records and of the enumerations that interfaces pass along, for headers that
// name them without using them (the store's interface, the model mapping). A file that reads a record's
// fields includes the record's own header; a change to a record then rebuilds only the files that use it.

#include <cstdint>

namespace bw {

// Records and the values the store hands over.
struct AIConnection;
struct AgentJob;
struct AppStoreConnectSettings;
struct BriefHandoff;
struct BuildStandard;
struct BuilderProfile;
struct CodeLocation;
struct Competitor;
struct ConnectionLimit;
struct DesignBrief;
struct DigestSchedule;
struct DraftSaveOutcome;
struct ExperienceReview;
struct Exploration;
struct Finding;
struct GoalDraft;
struct InventoryState;
struct JobRoute;
struct LaunchPlanHandoff;
struct MarketSegment;
struct MetricDay;
struct MetricSyncState;
struct Opportunity;
struct PortfolioDigest;
struct PortfolioEntry;
struct Product;
struct ProductCapability;
struct ProductDraft;
struct ProductGoal;
struct ProductProfile;
struct ProductRun;
struct ProfileDraft;
struct ReExploration;
struct Recommendation;
struct Release;
struct RoadmapItem;
struct RoutingHistory;
struct RoutingSettings;
struct RunSchedule;
struct ScreenCapture;
struct ScreenshotSet;
struct StandardsCheck;
struct StandardsPackSetting;
struct StandardsReview;
struct StorefrontReview;
struct Surface;
struct SurfaceCaptureState;
struct SurfaceSyncState;
struct ThemeAssignment;
struct UsageEntry;
struct UsageSummary;
struct UserTheme;
struct UserVoiceItem;
struct WorkOutcome;

// Enumerations (those a recommendation holds are a byte each, as their definitions say).
enum class AgentJobType;
enum class CompetitorStatus;
enum class DeclineReason : std::uint8_t;
enum class EUMarket : std::uint8_t;
enum class OpportunityStatus;
enum class RatingLevel : std::uint8_t;
enum class RecommendationStatus : std::uint8_t;
enum class RunTrigger;
enum class ScreenSource;
enum class ScreenshotDevice;
enum class WorkStage;

} // namespace bw
