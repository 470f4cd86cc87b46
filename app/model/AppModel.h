#pragma once

// The observable state of the whole application and the operations on it. One model lives on the GUI
// thread for the life of the process; views read its state, connect to its change signals and call its
// operations. Operations are coroutines: they run the store, the key store and the engines on the model's
// worker threads, resume on the GUI thread, then re-read what changed from the store.
//
// Change notification: a setter emits its signal only when the new value differs from the current one,
// except for the properties whose values have no equality (editor, pendingBrief, pendingEvidenceCheck,
// pendingMarket, researchProgress, standardsBatch, iconAttempts), which notify on every assignment, and
// changes made in place (a busy set gaining or losing an id), which always notify. Pruning the selection
// notifies only when it dropped an id.
//
// Errors: an operation catches what it awaits in one place and hands it to routeError: AIConsentNeeded asks
// for the consent screen, anything else becomes the error alert's text. Informational results go to
// showNotice.

#include <QObject>

// moc reads only the class; the standard library's C++20 headers are beyond its parser.
#ifndef Q_MOC_RUN
#include "app/model/Route.h"
#include "base/Date.h"
#include "base/Uuid.h"

#include <qcoro/qcorofwd.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>
#endif

class QImage;
class QThreadPool;
class QWidget;

namespace bw {

class AgentProvider;
class Editor;
class HeldRecommendations;
class ModelEngines;
struct ConnectorEndpoints;
struct EntryCounts;
struct RecommendationChanges;
class Notifier;
class PassScheduler;
class PortfolioStore;
class ScreenLibrary;
class SlideWording;
class UserDefaults;
enum class AIProvider;
enum class AgentJobType;
enum class BriefStep;
enum class CodingTool;
enum class EUMarket : std::uint8_t;
enum class RoutingStrategy;
enum class RunTrigger;
enum class SegmentResearchStage;
enum class SurfaceKind;
enum class WorkStage;
struct AIConnection;
struct AIServices;
struct AgentJob;
struct AppEnvironment;
struct ApplicationFacts;
struct AppStoreConnectSettings;
struct BriefAnswer;
struct BriefContent;
struct BriefHandoff;
struct BriefProgress;
struct BuildStandard;
struct BuilderProfile;
struct CodeLocation;
struct Competitor;
struct ConnectionCheck;
struct ConnectionLimit;
struct DesignBrief;
struct DigestSchedule;
struct GoalDraft;
struct EvidenceCheck;
struct ExperienceFinding;
struct ExperienceReview;
struct Exploration;
struct Finding;
struct JobPreview;
struct JobRoute;
struct MarketSegment;
struct NicheDraft;
struct MetricDay;
struct MetricSyncState;
struct ModelOption;
struct Opportunity;
struct PendingBrief;
struct PendingMarketQuestion;
struct PortfolioDigest;
struct PortfolioEntry;
struct ProductCapability;
struct ProductDraft;
struct GoalDraft;
struct ProductRun;
struct ProviderAvailability;
struct ReExploration;
struct Recommendation;
struct RecommendationEvidence;
struct Release;
struct RoadmapItem;
struct RoadmapLanes;
struct RoadmapListing;
struct RoutingSettings;
struct RunSchedule;
struct ScreenCapture;
struct SegmentResearchProgress;
struct StandardsCheck;
struct StandardsPackSetting;
struct StandardsReview;
struct StandardsStatus;
struct StorefrontReview;
struct SurfaceCaptureState;
struct SurfaceSyncState;
struct UsageSummary;
struct UserTheme;
struct UserVoiceItem;
struct WorkOutcome;
// Used by the decision, brief and idea operations.
enum class DeclineReason : std::uint8_t;
enum class EUMarket : std::uint8_t;
enum class EvidencePlacement;
enum class RatingLevel : std::uint8_t;
struct EvidenceExcerpt;
// Used by the screenshot-set operations.
enum class ScreenshotDevice;
struct ScreenshotSet;
struct ScreenshotRule;
struct ScreenshotExportCheck;
struct ScreenshotExportOutcome;
struct RefinedIdea;
struct WorkProgress;
// Used by the storefront, growth and competitor operations.
enum class CompetitorStatus;
struct MetricTrend;
// Used by the opportunity operations.
enum class OpportunityStatus;
struct OpportunityBrief;
// Used by the screen and experience operations.
struct Surface;

// What one change of the entries touched. When the list kept its products in their order, the products
// whose entry changed where it stands, in the list's order; when products came, went or moved, the whole
// list.
struct EntriesChange {
    bool wholeList = true;
    std::vector<Uuid> changed;
    bool operator==(const EntriesChange&) const = default;
    // Whether the product's entry may have changed (always, for a change of the whole list).
    bool concerns(const Uuid& productID) const;
};

// What one change of the held recommendations touched: the products whose rows joined, changed or left, or
// whose declined count moved (sorted, each once); when the list was replaced whole, every product.
struct RecommendationsChange {
    bool wholeList = true;
    std::vector<Uuid> products;
    bool operator==(const RecommendationsChange&) const = default;
    // Whether the product's recommendations may have changed (always, for a change of the whole list).
    bool concerns(const Uuid& productID) const;
    // This change and `other` together.
    void merge(const RecommendationsChange& other);
};

class AppModel final : public QObject {
    Q_OBJECT

public:
    using IDSet = std::set<Uuid>;
    using AvailabilityMap = std::map<std::string, ProviderAvailability>;
    using UsageMap = std::map<std::string, UsageSummary>;
    using IconMap = std::map<Uuid, QImage>;
    using AttemptDates = std::map<Uuid, Date>;
    using ResearchProgressMap = std::map<Uuid, SegmentResearchProgress>;
    using TriggerMap = std::map<Uuid, RunTrigger>;

    // The last icon lookup of a product: the source tried and when.
    struct IconAttempt {
        std::string key;
        Date date;
        bool operator==(const IconAttempt&) const = default;
    };
    using IconAttemptMap = std::map<Uuid, IconAttempt>;

    // Progress of a batch of standards checks.
    struct StandardsBatch {
        std::int64_t done = 0;
        std::int64_t total = 0;
        bool operator==(const StandardsBatch&) const = default;
    };

    // The sets of ids whose work is under way; a guarded operation returns at once when its id is already in
    // its set.
    enum class BusySet {
        draftingProducts,
        syncingProducts,
        capturingProducts,
        reviewingProducts,
        findingCompetitors,
        checkingStandards,
        mappingExplorations,
        researchingExplorations,
        briefingOpportunities,
        reviewingStorefront,
        findingGrowth,
        reExploring,
    };

    // The model over an opened store, in the application's own environment.
    explicit AppModel(std::shared_ptr<PortfolioStore> store, QObject* parent = nullptr);
    // Every state property at its initial value; nothing is read from the store yet. Never fails.
    AppModel(std::shared_ptr<PortfolioStore> store, AppEnvironment environment, QObject* parent = nullptr);
    ~AppModel() override;

    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // ---------------------------------------------------------------------------------------------------
    // Observed state.

    // The portfolio, one entry per product (reload).
    const std::vector<PortfolioEntry>& entries() const;
    void setEntries(std::vector<PortfolioEntry> value);
    // The main window's destination.
    const Route& route() const;
    void setRoute(Route value);
    // Platform filter of the portfolio view; none means all platforms.
    const std::optional<SurfaceKind>& platformFilter() const;
    void setPlatformFilter(std::optional<SurfaceKind> value);
    // Layout of the portfolio view.
    const PortfolioLayout& layout() const;
    void setLayout(PortfolioLayout value);
    // The sheet editor the main window presents; none means no sheet.
    const std::optional<Editor>& editor() const;
    void setEditor(std::optional<Editor> value);
    // Product awaiting the owner's delete confirmation.
    const std::optional<PortfolioEntry>& pendingDeletion() const;
    void setPendingDeletion(std::optional<PortfolioEntry> value);
    // Text of the error alert; none means no alert.
    const std::optional<std::string>& errorMessage() const;
    void setErrorMessage(std::optional<std::string> value);
    // Text of the informational notice; none means no notice.
    const std::optional<std::string>& notice() const;
    void setNotice(std::optional<std::string> value);
    // Title shown with `notice`.
    const std::string& noticeTitle() const;
    void setNoticeTitle(std::string value);
    // Product whose AI drafting of goal and profile waits for the owner's go-ahead.
    const std::optional<PortfolioEntry>& pendingDraft() const;
    void setPendingDraft(std::optional<PortfolioEntry> value);
    // Where the next AI job would be sent.
    const JobPreview& jobPreview() const;
    void setJobPreview(JobPreview value);
    // True once the first reload has finished.
    const bool& hasLoaded() const;
    void setHasLoaded(bool value);
    // The owner has read what leaves the computer.
    const bool& setupAcknowledged() const;
    void setSetupAcknowledged(bool value);
    // The setup guide is hidden.
    const bool& setupHidden() const;
    void setSetupHidden(bool value);
    // True shows the AI consent screen.
    const bool& consentRequested() const;
    void setConsentRequested(bool value);
    // The AI connections (connection-state loading).
    const std::vector<AIConnection>& connections() const;
    void setConnections(std::vector<AIConnection> value);
    // Availability of each connection.
    const AvailabilityMap& availability() const;
    void setAvailability(AvailabilityMap value);
    // This calendar month's usage per connection (connection-state loading).
    const UsageMap& usage() const;
    void setUsage(UsageMap value);
    // The most recently finished AI jobs (connection-state loading).
    const std::vector<AgentJob>& recentJobs() const;
    void setRecentJobs(std::vector<AgentJob> value);
    // Products whose goal and profile are being drafted.
    const IDSet& draftingProducts() const;
    void setDraftingProducts(IDSet value);
    // Every recommendation but the declined ones, with the most recently declined (reload), newest created
    // first; the older declined ones are read a page at a time (readDeclinedRecommendations).
    const std::vector<Recommendation>& recommendations() const;
    void setRecommendations(std::vector<Recommendation> value);
    // Each product's newest findings and every finding a held recommendation cites (reload), newest first;
    // a product's older ones are read on demand (readFindings).
    const std::vector<Finding>& findings() const;
    void setFindings(std::vector<Finding> value);
    // The most recent research runs (reload).
    const std::vector<ProductRun>& runs() const;
    void setRuns(std::vector<ProductRun> value);
    // Product ids waiting in the run queue, in order.
    const std::vector<Uuid>& queuedRuns() const;
    void setQueuedRuns(std::vector<Uuid> value);
    // The recommendation shown in the inspector.
    const std::optional<Recommendation>& selectedRecommendation() const;
    void setSelectedRecommendation(std::optional<Recommendation> value);
    // Every design brief version (reload).
    const std::vector<DesignBrief>& briefs() const;
    void setBriefs(std::vector<DesignBrief> value);
    // One of briefs() held as it is, without a copy, for as long as the pointer lives; any other brief is copied.
    std::shared_ptr<const DesignBrief> sharedBrief(const DesignBrief& brief) const;
    // Re-explorations of parked recommendations (reload).
    const std::vector<ReExploration>& reExplorations() const;
    void setReExplorations(std::vector<ReExploration> value);
    // Recommendations selected together on the decision board.
    const IDSet& selection() const;
    void setSelection(IDSet value);
    // Brief request awaiting the owner's answers and confirmation.
    const std::optional<PendingBrief>& pendingBrief() const;
    void setPendingBrief(std::optional<PendingBrief> value);
    // Flagged outside evidence awaiting the owner's keep-or-leave-out decisions.
    const std::optional<EvidenceCheck>& pendingEvidenceCheck() const;
    void setPendingEvidenceCheck(std::optional<EvidenceCheck> value);
    // A design brief is being written.
    const bool& isWritingBrief() const;
    void setIsWritingBrief(bool value);
    // Step, step start and typical duration of the brief being written.
    const std::optional<BriefProgress>& briefProgress() const;
    void setBriefProgress(std::optional<BriefProgress> value);
    // Recommendations being re-explored.
    const IDSet& reExploring() const;
    void setReExploring(IDSet value);
    // User-voice themes (reload).
    const std::vector<UserTheme>& themes() const;
    void setThemes(std::vector<UserTheme> value);
    // User-voice items (reload).
    const std::vector<UserVoiceItem>& voiceItems() const;
    void setVoiceItems(std::vector<UserVoiceItem> value);
    // Review sync state per surface (reload).
    const std::vector<SurfaceSyncState>& syncStates() const;
    void setSyncStates(std::vector<SurfaceSyncState> value);
    // App Store Connect issuer and key ids; none when not connected (reload).
    const std::optional<AppStoreConnectSettings>& appStoreConnectSettings() const;
    void setAppStoreConnectSettings(std::optional<AppStoreConnectSettings> value);
    // Products whose reviews are syncing.
    const IDSet& syncingProducts() const;
    void setSyncingProducts(IDSet value);
    // Captured screens (reload).
    const std::vector<ScreenCapture>& screens() const;
    void setScreens(std::vector<ScreenCapture> value);
    // Capture state per surface (reload).
    const std::vector<SurfaceCaptureState>& captureStates() const;
    void setCaptureStates(std::vector<SurfaceCaptureState> value);
    // Experience reviews (reload).
    const std::vector<ExperienceReview>& reviews() const;
    void setReviews(std::vector<ExperienceReview> value);
    // Products whose screens are being captured.
    const IDSet& capturingProducts() const;
    void setCapturingProducts(IDSet value);
    // Products under experience review.
    const IDSet& reviewingProducts() const;
    void setReviewingProducts(IDSet value);
    // The newest portfolio digests (reload).
    const std::vector<PortfolioDigest>& digests() const;
    void setDigests(std::vector<PortfolioDigest> value);
    // The weekly digest schedule (reload).
    const DigestSchedule& digestSchedule() const;
    void setDigestSchedule(DigestSchedule value);
    // A digest is being written.
    const bool& isWritingDigest() const;
    void setIsWritingDigest(bool value);
    // Routing strategy between AI connections (connection-state loading).
    const RoutingSettings& routingSettings() const;
    void setRoutingSettings(RoutingSettings value);
    // Connections pinned to job kinds (connection-state loading).
    const std::vector<JobRoute>& jobRoutes() const;
    void setJobRoutes(std::vector<JobRoute> value);
    // Limits the connections have reached (connection-state loading).
    const std::vector<ConnectionLimit>& limits() const;
    void setLimits(std::vector<ConnectionLimit> value);
    // Competitors of every product (reload).
    const std::vector<Competitor>& competitors() const;
    void setCompetitors(std::vector<Competitor> value);
    // Products whose competitors are being searched.
    const IDSet& findingCompetitors() const;
    void setFindingCompetitors(IDSet value);
    // Product releases (reload).
    const std::vector<Release>& releases() const;
    void setReleases(std::vector<Release> value);
    // Roadmap items (reload).
    const std::vector<RoadmapItem>& roadmapItems() const;
    void setRoadmapItems(std::vector<RoadmapItem> value);
    // Measured outcomes of shipped work (reload).
    const std::vector<WorkOutcome>& outcomes() const;
    void setOutcomes(std::vector<WorkOutcome> value);
    // Product icons.
    const IconMap& icons() const;
    void setIcons(IconMap value);
    // Puts each product's image in place of the one held, a null image taking the product's icon away;
    // notifies when that changed anything. Costs what it changes, not what the map holds.
    void updateIcons(IconMap changes);
    // The owner's builder profile; none before one is saved (reload).
    const std::optional<BuilderProfile>& builderProfile() const;
    void setBuilderProfile(std::optional<BuilderProfile> value);
    // The owner's Build Standards (reload).
    const std::vector<BuildStandard>& buildStandards() const;
    void setBuildStandards(std::vector<BuildStandard> value);
    // The EU pack setting (reload).
    const StandardsPackSetting& euPackSetting() const;
    void setEuPackSetting(StandardsPackSetting value);
    // EU-market question asked before a brief, idea or concept brief.
    const std::optional<PendingMarketQuestion>& pendingMarket() const;
    void setPendingMarket(std::optional<PendingMarketQuestion> value);
    // Standards reviews sent to projects (reload).
    const std::vector<StandardsReview>& standardsReviews() const;
    void setStandardsReviews(std::vector<StandardsReview> value);
    // Standards checks per product (reload).
    const std::vector<StandardsCheck>& standardsChecks() const;
    void setStandardsChecks(std::vector<StandardsCheck> value);
    // Products whose standards are being checked.
    const IDSet& checkingStandards() const;
    void setCheckingStandards(IDSet value);
    // Progress of a batch of standards checks.
    const std::optional<StandardsBatch>& standardsBatch() const;
    void setStandardsBatch(std::optional<StandardsBatch> value);
    // Last automatic standards attempt per product.
    const AttemptDates& lastStandardsAttempt() const;
    void setLastStandardsAttempt(AttemptDates value);
    // Explorer explorations (reload).
    const std::vector<Exploration>& explorations() const;
    void setExplorations(std::vector<Exploration> value);
    // Explorer market segments (reload).
    const std::vector<MarketSegment>& segments() const;
    void setSegments(std::vector<MarketSegment> value);
    // Explorer opportunities (reload).
    const std::vector<Opportunity>& opportunities() const;
    void setOpportunities(std::vector<Opportunity> value);
    // Explorations whose segments are being mapped.
    const IDSet& mappingExplorations() const;
    void setMappingExplorations(IDSet value);
    // Explorations whose segments are being researched.
    const IDSet& researchingExplorations() const;
    void setResearchingExplorations(IDSet value);
    // Progress of a segment research.
    const ResearchProgressMap& researchProgress() const;
    void setResearchProgress(ResearchProgressMap value);
    // Opportunities whose concept brief is being written.
    const IDSet& briefingOpportunities() const;
    void setBriefingOpportunities(IDSet value);
    // The portfolio-wide opportunity search is running.
    const bool& isLookingAcross() const;
    void setIsLookingAcross(bool value);
    // Briefs handed to projects (reload).
    const std::vector<BriefHandoff>& handoffs() const;
    void setHandoffs(std::vector<BriefHandoff> value);
    // Storefront reviews (reload).
    const std::vector<StorefrontReview>& storefrontReviews() const;
    void setStorefrontReviews(std::vector<StorefrontReview> value);
    // Products whose storefront is being reviewed.
    const IDSet& reviewingStorefront() const;
    void setReviewingStorefront(IDSet value);
    // Daily metrics (reload).
    const std::vector<MetricDay>& metrics() const;
    void setMetrics(std::vector<MetricDay> value);
    // Metric sync state per source (reload).
    const std::vector<MetricSyncState>& metricStates() const;
    void setMetricStates(std::vector<MetricSyncState> value);
    // Products for which growth ideas are being found.
    const IDSet& findingGrowth() const;
    void setFindingGrowth(IDSet value);
    // When the digest due-check last tried to write a digest.
    const std::optional<Date>& lastDigestAttempt() const;
    void setLastDigestAttempt(std::optional<Date> value);
    // Last icon lookup per product: the source key tried and when.
    const IconAttemptMap& iconAttempts() const;
    void setIconAttempts(IconAttemptMap value);
    // Records each product's attempt in place of the one held; always notifies. Costs what it records, not
    // what the map holds.
    void updateIconAttempts(IconAttemptMap changes);
    // Trigger of each queued product.
    const TriggerMap& queuedTriggers() const;
    void setQueuedTriggers(TriggerMap value);
    // The queue worker is running.
    const bool& isProcessingQueue() const;
    void setIsProcessingQueue(bool value);
    // `AppModel.start` has run.
    const bool& hasStarted() const;
    void setHasStarted(bool value);

    // In-place changes of a busy set; both always notify.
    void insertBusyID(BusySet set, const Uuid& id);
    void clearBusyID(BusySet set, const Uuid& id);
    const IDSet& busySet(BusySet set) const;

    // ---------------------------------------------------------------------------------------------------
    // Services.

    const std::shared_ptr<PortfolioStore>& store() const;
    const AIServices& services() const;
    const ScreenLibrary& library() const;
    const UserDefaults& defaults() const;
    // What the application knows about itself and this computer (version, build, support address...).
    const ApplicationFacts& applicationFacts() const;
    ModelEngines& engines() const;
    // The worker threads the model's operations run the store and the engines on.
    QThreadPool* workers() const;
    Date now() const;
    // Requested when the model goes: engine work under way ends where it stands.
    std::stop_token stopToken() const;
    Notifier& notifier() const;

    // ---------------------------------------------------------------------------------------------------
    // The error path and notices.

    // AIConsentNeeded sets consentRequested; any other error sets errorMessage to its sentence.
    void routeError(std::exception_ptr error);
    // Sets noticeTitle, then notice.
    void showNotice(std::string title, std::string text);

    // ---------------------------------------------------------------------------------------------------
    // The consent gate. Both may be called from any thread.

    // Throws AIConsentNeeded unless the stored setting "setup.acknowledged" is true; read afresh each time.
    void requireConsent() const;
    // The providers of an AI job, in routed order, once the consent gate let it pass. Blocks.
    std::vector<std::shared_ptr<const AgentProvider>> jobProviders(AgentJobType jobType) const;

    // ---------------------------------------------------------------------------------------------------
    // Reload from the store (AppModelReload.cpp).

    // Re-reads every table; routes a failure; marks the model loaded in every case.
    QCoro::Task<void> reload();
    // The body of reload: each read is assigned as it arrives; the first failing read ends it with its
    // error, leaving the tables after it as they were.
    QCoro::Task<void> loadTables();
    // The AI-connection state: connections, this month's usage, recent jobs, routing settings, job routes
    // and limits. Throws the first store error.
    QCoro::Task<void> loadConnectionState();

    // ---------------------------------------------------------------------------------------------------
    // AI connections, routing, consent and job previews (AppModelConnections.cpp).

    // The connection state, then every connection's availability, asked at once, each stored as it arrives.
    QCoro::Task<void> reloadConnections();
    // One connection's availability, stored when it arrives.
    QCoro::Task<void> checkAvailability(AIConnection connection, AIServices aiServices);
    // The connection's limit that is still in force, if any.
    std::optional<ConnectionLimit> activeLimit(std::string_view connectionID) const;
    QCoro::Task<void> clearConnectionLimit(std::string connectionID);
    // Saves the key (when given) under the connection's provider, then the connection; false when either
    // failed (the error is shown and nothing is reloaded).
    QCoro::Task<bool> saveConnection(AIConnection connection, std::optional<std::string> key);
    // Removes the saved key of the connection's provider, for every connection of that provider.
    QCoro::Task<void> removeAPIKey(AIConnection connection);
    QCoro::Task<void> setRoutingStrategy(RoutingStrategy strategy);
    // With a route, pins the job kind to it; without one, the job kind goes back to automatic routing.
    QCoro::Task<void> setJobRoute(std::optional<JobRoute> route, AgentJobType jobType);
    // setupAcknowledged; when it is false, also asks for the consent screen.
    bool requireAcknowledgement();
    // Where drafting the product's goal and profile would go; then asks the owner to confirm the drafting.
    QCoro::Task<void> refreshJobPreview(PortfolioEntry entry);
    // Where writing the brief would go; then asks the owner to confirm the brief.
    QCoro::Task<void> previewBrief(PendingBrief pending);
    // Where a job of the kind would be sent now (asked on a worker); never fails.
    QCoro::Task<JobPreview> previewJob(AgentJobType jobType);

    // ---------------------------------------------------------------------------------------------------
    // What the connection screens ask of the keyring and the providers (AppModelConnectionChecks.cpp). None
    // of these fails towards its caller; the keyring and the providers are reached on a worker thread only.

    using ProviderSet = std::set<AIProvider>;
    // The providers with an API key in the keyring, as last read (with the connection state, or afresh by
    // refreshSavedKeys). Screens read this instead of the keyring.
    const ProviderSet& savedKeys() const;
    void setSavedKeys(ProviderSet value);
    // Reads afresh which providers have a saved key (a keyring that can't be read counts as no key).
    QCoro::Task<void> refreshSavedKeys();
    // The store credentials in the keyring ("googlePlay", "searchConsole"), as last read; screens read this
    // instead of the keyring. Read again by refreshStoreKeys and after each of them is connected or removed.
    using AccountSet = std::set<std::string, std::less<>>;
    const AccountSet& savedStoreKeys() const;
    void setSavedStoreKeys(AccountSet value);
    // Reads afresh which store credentials are saved (a keyring that can't be read counts as none).
    QCoro::Task<void> refreshStoreKeys();
    // The models the connection's provider lists, asked with the provider's saved key; empty when it can't.
    QCoro::Task<std::vector<ModelOption>> connectionModels(AIConnection connection);
    // Tries the connection as given (with `key`, else the saved key) through the connection tester, each
    // check limited to `timeLimitSeconds`. `onStart` gets each check's label and `onResult` each finished
    // check, on the GUI thread and in order, while `receiver` exists. Ends early when `stop` is requested.
    QCoro::Task<void> testConnection(AIConnection connection, std::optional<std::string> key, double timeLimitSeconds,
                                     QObject* receiver, std::function<void(std::string)> onStart,
                                     std::function<void(ConnectionCheck)> onResult, std::stop_token stop);

    // ---------------------------------------------------------------------------------------------------
    // Work status for the tray menu (AppModelWorkStatus.cpp).

    bool isWorking() const;
    // Never empty.
    std::vector<std::string> workStatus() const;
    // The product's name and its next scheduled research, for a switched-on, confirmed schedule.
    std::optional<std::pair<std::string, Date>> nextScheduledRun(const PortfolioEntry& entry) const;
    // "Next: <name>, <weekday> <time>" in the owner's locale and time zone.
    std::string nextRunLine(const std::string& name, Date date) const;

    // ---------------------------------------------------------------------------------------------------
    // Evidence of recommendations (AppModelEvidence.cpp). Read only the model's state.

    // The finding, theme, competitor or experience finding with the id, as evidence; none when nothing has it.
    std::optional<RecommendationEvidence> evidenceItem(const Uuid& evidenceID) const;
    static RecommendationEvidence experienceEvidence(const ExperienceReview& review, const ExperienceFinding& finding);
    // The evidence of each of the recommendation's evidence ids, in order, leaving out ids that name nothing.
    std::vector<RecommendationEvidence> evidenceForRecommendation(const Recommendation& recommendation) const;
    // The first experience review (in `reviews` order) holding a finding with the id, with that finding.
    std::optional<std::pair<ExperienceReview, ExperienceFinding>> experienceFindingWithID(const Uuid& id) const;

    // ---------------------------------------------------------------------------------------------------
    // What the main window, the sidebar and the portfolio read (AppModelNavigation.cpp). Read only the
    // model's state.

    // Every product's proposed recommendations, in the board's priority order.
    std::vector<Recommendation> proposedRecommendations() const;
    // Where those stand in `recommendations()`, in that order: the order without a copy of the records, kept
    // with them (made where they were read, then following each change). Valid until the recommendations
    // change, which moves recommendationsRevision().
    const std::vector<std::size_t>& proposedOrder() const;
    // Moves whenever the held recommendations change: a screen that keeps positions in them (the proposed
    // order's) knows they still hold while it stays the same.
    std::uint64_t recommendationsRevision() const { return recommendationsRevision_; }
    std::vector<Recommendation> parkedRecommendations() const;
    // How many recommendations are proposed, and parked: counted, nothing copied. Until the recommendations
    // are first read, the counts the first read gave (the entries' waiting counts, the parked count).
    std::int64_t proposedRecommendationCount() const;
    std::int64_t parkedRecommendationCount() const;
    // Whether the recommendations were read (or assigned): false from the start until the first read of them
    // is handed over, while the screens that show them say they are still being read.
    bool hasReadRecommendations() const;
    // Accepted recommendations that no brief names yet, and how many there are (counted, nothing copied).
    std::vector<Recommendation> acceptedRecommendationsWithoutBrief() const;
    std::size_t acceptedWithoutBriefCount() const;
    // The current (highest) version of each brief lineage, newest first.
    std::vector<DesignBrief> latestBriefs() const;
    // How many brief lineages there are (as many as latestBriefs lists, without copying them; counted once
    // per list of briefs).
    std::size_t latestBriefCount() const;
    // Products, other than samples, whose standards in force have gaps; none while no standard is in force.
    std::vector<PortfolioEntry> productsFailingStandards() const;
    // Recommendation with the id exists and is accepted.
    bool isRecommendationAccepted(const Uuid& recommendationID) const;

    // ---------------------------------------------------------------------------------------------------
    // Small support (AppModelSupport.cpp).

    // The executable of a coding tool, from the first plan connection of the tool's provider (an empty
    // configured path without one); none when no executable is found.
    std::optional<std::string> codingToolPath(CodingTool tool) const;
    // Stores the owner's edited content as the lineage's next version (a new id, created now) and gives it
    // back. Throws the store's errors; does not reload.
    QCoro::Task<DesignBrief> storeBriefVersion(DesignBrief brief, BriefContent content);
    // A confirmed competitor before one that is not; otherwise the lower rank first.
    static bool competitorOrder(const Competitor& first, const Competitor& second);

    // ---------------------------------------------------------------------------------------------------
    // Start-up and the background pass (AppModelStart.cpp). None of these fails towards its caller.

    // Once per process: repairs runs left running, loads (routing a first launch as the load ends), imports
    // the inbox, runs the periodic work once and installs the background pass. A second call does nothing.
    QCoro::Task<void> start();
    // One background pass: reload, inbox, due runs, measurements, digest, icons, senders, knowledge,
    // standards.
    QCoro::Task<void> runScheduledPass();
    // Queues the research runs that are due, once the owner has acknowledged and a connection is free.
    QCoro::Task<void> runDueSchedules();
    // Imports the companion app's actions; a notice tells how many were added.
    QCoro::Task<void> importInbox();
    // The knowledge work of every real product, one after another, then a reload.
    QCoro::Task<void> syncKnowledge();
    // Asks the senders for completed work; reloads when either recorded some. Errors are dropped.
    QCoro::Task<void> pollSenders();
    // The first start opens on the setup guide when no real product exists, and hides the guide otherwise.
    void routeFirstLaunch();
    // Asks for the consent screen when a real product has a confirmed schedule the owner has not consented to.
    void requestConsentForSchedules();
    // The background pass's scheduler; none before start.
    PassScheduler* passScheduler() const;
    // Makes the scheduler (once) and hands it the pass: `work` is given the completion to call after it.
    void installPassScheduler(std::function<void(std::function<void()>)> work);

    // ---------------------------------------------------------------------------------------------------
    // The run queue (AppModelRunQueue.cpp): one research run at a time, in request order.

    // Adds the product unless it is queued or has a run in progress; starts the worker when idle.
    void queueRun(const Uuid& productID, RunTrigger trigger);
    // The worker: runs the queue's products until the queue is empty.
    QCoro::Task<void> processQueue();
    // One run and its notice; a product deleted meanwhile is skipped.
    QCoro::Task<void> runQueuedProduct(Uuid productID, RunTrigger trigger);
    // Shows a notice outside the window.
    void postNotification(const std::string& title, const std::string& body);

    // ---------------------------------------------------------------------------------------------------
    // Periodic refreshes (AppModelDigest.cpp, AppModelRefresh.cpp, AppModelStandardsDue.cpp).

    // Writes the weekly digest when its slot has passed and there is new research to compare.
    QCoro::Task<void> checkDigestDue();
    // Products with at least one succeeded research run.
    std::int64_t researchedProductCount() const;
    // Reviews, metrics and releases of each real product whose store data is more than a day old.
    QCoro::Task<void> syncMeasurements();
    // The figures of every surface of the product, fetched now whenever they were last fetched, then a reload.
    QCoro::Task<void> refreshMeasurements(PortfolioEntry entry);
    // The product's review sync; returns at once while one of the product's syncs is under way.
    QCoro::Task<void> syncReviews(PortfolioEntry entry);
    // Checks, one after another, the confirmed products whose standards changed or were never assessed.
    QCoro::Task<void> checkStandardsDue(Date now);
    // checkStandardsDue as of the moment it starts.
    QCoro::Task<void> runStandardsDueCheck();
    // One product's standards check; returns at once while that product is being checked.
    QCoro::Task<void> checkStandards(PortfolioEntry entry);
    // Some owner standard is on, or the EU pack gives standards for some real product's EU market.
    bool hasActiveStandards() const;
    // The standards that apply to the product with the results of its newest check.
    StandardsStatus standardsStatus(const PortfolioEntry& entry) const;
    // The entries that are not samples, in order.
    std::vector<PortfolioEntry> nonSampleEntries() const;

    // ---------------------------------------------------------------------------------------------------
    // Segment research (AppModelSegments.cpp).

    // Researches the segments one after another with progress; one research per exploration at a time.
    QCoro::Task<void> researchSegments(std::vector<MarketSegment> segments, Uuid explorationID);
    // The stage the research of the exploration's current segment is in.
    void setResearchStage(const Uuid& explorationID, SegmentResearchStage stage);
    // Ends the exploration's research: no longer busy, no progress record.
    void finishSegmentResearch(const Uuid& explorationID);
    // Learns the typical duration of one segment research.
    void recordSegmentResearchTime(double seconds);

    // ---------------------------------------------------------------------------------------------------
    // Product icons (AppModelIcons.cpp).

    // Finds each real product's icon in its project folders, else in its store listing or website.
    QCoro::Task<void> refreshProductIcons();

    // ---------------------------------------------------------------------------------------------------
    // Products, the setup guide and per-product lookups (AppModelProducts.cpp, AppModelSetup.cpp,
    // AppModelLookups.cpp, AppStoreLinks.cpp).

    // Drafts the product's goal and profile with AI from its description, listing and project folders, and
    // refreshes the portfolio; a confirmed goal and the owner's profile are kept, and a notice says so.
    // Returns at once while the product is being drafted.
    QCoro::Task<void> draftProduct(PortfolioEntry entry);
    // Deletes the product with everything that hangs on it and the screen folders of products that are
    // gone; the product's page gives way to the overview.
    QCoro::Task<void> deleteProduct(Uuid productID);
    // Re-reads only the portfolio entries. Throws the store's errors.
    QCoro::Task<void> refreshEntries();
    // The entries with a surface of the platform filter's kind; all of them without a filter.
    std::vector<PortfolioEntry> filteredEntries() const;
    bool hasSampleProducts() const;
    QCoro::Task<void> addSampleProducts();
    // Deletes every sample product and its screen folder; a sample's page gives way to the overview.
    QCoro::Task<void> removeSampleProducts();
    // Saves (inserts or updates) the capability, then reloads.
    QCoro::Task<void> addCapability(ProductCapability capability);
    // The owner's capability is deleted, a found one dismissed; then reloads.
    QCoro::Task<void> removeCapability(ProductCapability capability);

    // The owner has read what leaves the computer: remembered, and AI work may go out.
    void acknowledgeSetup();
    // Sets and stores setupHidden; hiding it leaves the setup route for the overview.
    void hideSetupGuide(bool hidden);
    // The earliest-created product that is not a sample; the first in portfolio order on equal dates.
    std::optional<PortfolioEntry> setupProduct() const;
    // Some switched-on connection was last found ready.
    bool hasReadyAI() const;
    // Whether hasReadyAI is an answer yet: some switched-on connection was found ready, or every connection
    // asked at the first reload of the connections has answered. From then on it stays an answer: a connection
    // switched on later holds nothing up while it is asked.
    bool knowsAIReadiness() const;
    // Whether the sidebar offers the setup guide; never before what decides it has arrived, so the row does
    // not show with the portfolio only to go as the connections answer.
    bool showsSetupGuide() const;
    // Puts the setup guide file into the location's folder (never over anything there) and the prompt that
    // asks a coding agent to follow it on the clipboard; returns the prompt, or none after showing why not.
    std::optional<std::string> addSetupFile(const CodeLocation& location);

    // The entry of the product, if it exists.
    std::optional<PortfolioEntry> entry(const Uuid& productID) const;
    // The same in place, found without walking the entries: valid until the entries change.
    const PortfolioEntry* findEntry(const Uuid& productID) const;
    // The latest version of the brief written from the recommendation, if one is loaded.
    std::optional<DesignBrief> briefForRecommendation(const Recommendation& recommendation) const;
    // The product's recommendations (any status), findings and recent runs, in the model's order.
    std::vector<Recommendation> recommendationsForProduct(const Uuid& productID) const;
    // How many recommendationsForProduct gives, without copying them.
    std::size_t productRecommendationCount(const Uuid& productID) const;
    // Moves whenever the product's recommendations (those recommendationsForProduct gives) change; the same
    // value means they are as they were.
    std::uint64_t productRecommendationsRevision(const Uuid& productID) const;
    std::vector<Finding> findingsForProduct(const Uuid& productID) const;

    // The histories that screens read a page at a time (AppModelHistory.cpp). The model holds every
    // recommendation but the declined ones, of which it holds the declinedHeld most recently declined, and
    // of each product's findings the findingsHeldPerProduct newest ones and those its recommendations cite.
    static constexpr std::int64_t declinedHeld = 100;
    static constexpr std::int64_t findingsHeldPerProduct = 30;
    // How many recommendations are declined (of every product, or of one), and how many findings the product
    // has, as of the last reload.
    std::int64_t declinedRecommendationCount() const;
    std::int64_t declinedRecommendationCount(const Uuid& productID) const;
    std::int64_t findingCount(const Uuid& productID) const;
    // The declined recommendations in the order of declinedRecommendations, `limit` of them after the first
    // `offset`; the product's findings newest first, likewise. A failed read is shown and gives nothing.
    QCoro::Task<std::vector<Recommendation>> readDeclinedRecommendations(std::int64_t offset, std::int64_t limit);
    QCoro::Task<std::vector<Finding>> readFindings(Uuid productID, std::int64_t offset, std::int64_t limit);
    std::vector<ProductRun> runsForProduct(const Uuid& productID) const;
    // Saves the product's research schedule and refreshes the portfolio.
    QCoro::Task<void> saveSchedule(RunSchedule schedule);

    // Replaces each App Store link among the draft's iPhone and Mac identifiers by the app's bundle ID, in
    // that order; the first failure's message ends it, with what was resolved before kept. Never throws.
    QCoro::Task<std::optional<std::string>> resolveAppStoreLinks(ProductDraft& draft);

    // ---------------------------------------------------------------------------------------------------
    // Product saving and removal, product operations, the decision list, review look-ups, store
    // connections and the support report (AppModelProductSave.cpp, AppModelProductOperations.cpp,
    // AppModelDecisionList.cpp, AppModelStoreConnections.cpp, AppModelSupportReport.cpp).

    // Stores the draft (a new product without an id), re-reads the portfolio, starts icon discovery and,
    // for a new product while the setup guide is not shown, opens its page. Answers the product's id (the
    // new one for a new product) once every step is done; throws the store's errors.
    QCoro::Task<Uuid> persistProduct(ProductDraft draft, std::optional<Uuid> productID);
    // Deletes the product, re-reads the portfolio, removes the screen folders of products that are gone and
    // leaves the product's page for the overview. Throws the store's errors.
    QCoro::Task<void> purgeProduct(Uuid productID);
    // Deletes every sample product, then as purgeProduct; a page of a product that is gone gives way to the
    // overview. Throws the store's errors.
    QCoro::Task<void> purgeSampleProducts();

    // The product editor's save: true when saved; a failure is shown.
    QCoro::Task<bool> saveProduct(ProductDraft draft, std::optional<Uuid> productID);
    // Makes a product from the opportunity's concept and links the two; true once the product exists.
    QCoro::Task<bool> addConcept(Opportunity opportunity, ProductDraft draft);
    // Links the opportunity to the product, drafts the product's goal and profile from the concept, copies
    // the EU answer and marks the opportunity added. Throws the first store error. Runs on a worker.
    static void linkConcept(PortfolioStore& store, const Opportunity& opportunity, const Uuid& productID, Date now);
    // New versions of the product's goal or profile; false after showing why not.
    QCoro::Task<bool> saveGoal(Uuid productID, GoalDraft goal);
    QCoro::Task<bool> saveProfile(Uuid productID, std::string positioning, std::vector<std::string> features,
                                  std::vector<std::string> keyJourneys);
    // Sets or (with none) clears the product's EU market answer, then reloads.
    QCoro::Task<void> setEUMarket(std::optional<EUMarket> market, Uuid productID);
    // Shows the setting at once, stores it, reloads and starts the standards due-check.
    QCoro::Task<void> saveEUPackSetting(std::string packID, bool appliesToAll, std::vector<std::string> offItemIDs);

    // The request that rewrites the brief as its lineage's next version with the owner's answers merged in.
    static PendingBrief briefRewrite(const DesignBrief& brief, const std::vector<BriefAnswer>& answers);
    // Writes the brief's next version with the owner's answers merged in; failures show as writeBrief's do.
    QCoro::Task<void> rewriteBrief(DesignBrief brief, std::vector<BriefAnswer> answers);
    // The brief writer's progress report: the step, from now, with the typical duration given.
    void setBriefStep(BriefStep step, std::optional<double> typicalSeconds);

    // The product's themes and voice items, in the model's order; a surface's review sync state.
    std::vector<UserTheme> themesForProduct(const Uuid& productID) const;
    std::vector<UserVoiceItem> voiceItemsForProduct(const Uuid& productID) const;
    std::optional<SurfaceSyncState> syncStateForSurface(const Uuid& surfaceID) const;
    // Checks the key against App Store Connect, then keeps it in the keyring and its ids in the store.
    // Answers none when connected, else the sentence that says why not; never throws.
    QCoro::Task<std::optional<std::string>> connectAppStoreConnect(std::string issuerID, std::string keyID,
                                                                   std::string privateKey);
    QCoro::Task<void> disconnectAppStoreConnect();
    // Checks the service-account key file's access, then keeps it in the keyring. As connectAppStoreConnect.
    QCoro::Task<std::optional<std::string>> connectGooglePlay(std::string serviceAccountJSON);
    QCoro::Task<void> disconnectGooglePlay();

    // The plain-text report for support: versions, counts, setup, connections and recent problems. Names no
    // product and holds no credential: product names and identifiers in error texts are replaced, and the
    // given secrets and anything shaped like a key or token are cut out.
    std::string supportReportText(const std::vector<std::string>& secrets = {}) const;
    // The report without any secret saved in the keyring (read on a worker).
    QCoro::Task<std::string> supportReport();
    // The decision board's selection and decisions (AppModelDecisions.cpp). The queries read only the
    // model's state; the decisions are store operations: each routes its failure, applies its follow-up on
    // the selection and the inspector after success and failure alike, then reloads.

    // Not briefed, not declined, and of the selection's product (any product while nothing is selected).
    bool canSelectRecommendation(const Recommendation& recommendation) const;
    // Unticks a selected card; ticks one that may be selected; otherwise changes nothing.
    void toggleSelection(const Recommendation& recommendation);
    // The product the selection belongs to; none for an empty selection or one that names nothing loaded.
    std::optional<PortfolioEntry> selectionEntry() const;
    // Some selected recommendation is neither accepted nor briefed.
    bool canAcceptSelection() const;
    void clearSelection();
    // Opens the decline sheet for the selected recommendations, in the model's order.
    void declineSelection();
    // Asks for one brief covering the selection, in board priority order.
    void createCombinedBrief();
    // Takes the ids out of the selection (nothing happens to an empty one).
    void removeFromSelection(const std::vector<Uuid>& ids);
    // Whether `first` was declined later than `second`; no date counts as the distant past.
    static bool isDeclinedLater(const Recommendation& first, const Recommendation& second);

    // The dropped card lands directly before the target in Awaiting; a parked or declined card is restored
    // first; a briefed one stays where it is.
    QCoro::Task<void> moveRecommendation(Uuid droppedID, Uuid targetID);
    // Re-ranks the whole Awaiting list 0..n-1 with the dropped card before the target; saves and reloads
    // only when the order changes.
    QCoro::Task<void> reorderProposed(Uuid droppedID, Uuid targetID);
    QCoro::Task<void> parkRecommendations(Uuid recommendationID, RatingLevel priority, std::string note);
    QCoro::Task<void> acceptRecommendations(std::vector<Uuid> ids);
    QCoro::Task<void> restoreRecommendation(Uuid recommendationID);
    // Saves the owner's adjustment (accepting it too when asked); the inspector shows the stored result.
    QCoro::Task<void> saveAdjustedRecommendation(Recommendation recommendation, bool accept);
    QCoro::Task<void> declineRecommendations(std::vector<Recommendation> chosen, DeclineReason reason,
                                             std::string note);

    // ---------------------------------------------------------------------------------------------------
    // Brief requests, the evidence check, logs, brief versions and brief writing (AppModelBriefs.cpp).

    // Asks the EU-market question first when a market is unknown; otherwise shows where the job would go
    // and asks the owner to confirm the brief. A request for a deleted product goes straight to confirming.
    void requestBrief(PendingBrief pending);
    // The decisions to go on with, or none after publishing a check of the flagged excerpts not yet decided
    // (closing any open sheet first for the window placement); `proceed` resumes the work once decided.
    std::optional<std::map<std::string, bool>> checkEvidence(
        const std::vector<EvidenceExcerpt>& excerpts, const std::map<std::string, bool>& earlier,
        EvidencePlacement placement, std::function<void(const std::map<std::string, bool>&)> proceed);
    // The declined recommendations the model holds (the most recently declined, declinedHeld at a reload),
    // the most recently declined first (undated ones last, in model order); the Parked Log reads the older
    // ones a page at a time (readDeclinedRecommendations).
    std::vector<Recommendation> declinedRecommendations() const;
    // The lineage's versions, the highest first.
    std::vector<DesignBrief> briefVersions(const Uuid& lineageID) const;
    // Stage, shipping date and verdict of an accepted, briefed recommendation; none for any other.
    std::optional<WorkProgress> workProgress(const Recommendation& recommendation) const;
    // The latest re-exploration of the recommendation.
    std::optional<ReExploration> reExplorationForRecommendation(const Uuid& recommendationID) const;
    // Re-explores a parked recommendation with AI; once per recommendation at a time.
    QCoro::Task<void> reExplore(Recommendation recommendation);
    // Asks for the next version of the brief's lineage, with the brief's answers.
    void writeNewBriefVersion(const DesignBrief& brief);
    // Writes and saves the requested brief after the evidence check, then opens it. One brief at a time; a
    // request while one is written, or for a deleted product, is dropped.
    QCoro::Task<void> writeBrief(PendingBrief pending);

    // ---------------------------------------------------------------------------------------------------
    // The owner's ideas and the EU-market question (AppModelIdeas.cpp).

    // The idea sharpened by AI into a draft; failures go back to the caller unchanged.
    QCoro::Task<RefinedIdea> refineIdea(Uuid productID, std::string idea, std::string why);
    // The draft rewritten by AI to follow the owner's notes; failures go back to the caller unchanged.
    QCoro::Task<RefinedIdea> reviseRecommendation(Recommendation recommendation, RefinedIdea draft,
                                                  std::string notes);
    // Stores the idea, asking the EU-market question first when neither it nor its product has a market.
    QCoro::Task<void> addIdea(Recommendation idea, std::optional<Uuid> opportunityID);
    // Inserts the idea, then moves the opportunity it came from to sent-to-product. Throws the store's
    // errors (a failed insert leaves the opportunity alone).
    QCoro::Task<void> insertIdea(Recommendation idea, std::optional<Uuid> opportunityID);
    // Applies the owner's answer, then continues what asked.
    QCoro::Task<void> answerMarketQuestion(PendingMarketQuestion question, EUMarket answer);

    // ---------------------------------------------------------------------------------------------------
    // Feature operation support (AppModelFeatureSupport.cpp).

    // Renumbers the standards by their place in the list, shows them at once, saves them, and shows what
    // the store then holds. Never fails.
    QCoro::Task<void> saveBuildStandards(std::vector<BuildStandard> standards);
    // The opportunity is the concept the product was made from and still has its concept brief.
    static bool isProductConcept(const Opportunity& opportunity, const Uuid& productID);
    // The first finding or theme with the id.
    std::optional<Finding> findingWithID(const Uuid& id) const;
    std::optional<UserTheme> themeWithID(const Uuid& id) const;
    // The product page's knowledge refresh (AppModelEditors.cpp).

    // Reads the product's PRODUCT.md files again (on this computer), then reloads; reports nothing.
    QCoro::Task<void> refreshKnowledge(PortfolioEntry entry);

    // ---------------------------------------------------------------------------------------------------
    // Opportunities and their concept briefs (AppModelOpportunities.cpp): the opportunity cards, the
    // opportunity brief sheet and the start-building panel of a product made from a concept. A concept brief
    // is written or revised once per opportunity at a time (briefingOpportunities); an unknown EU market or
    // flagged outside text not yet decided on suspends it until the owner answers, which runs it again.

    using ExcerptDecisions = std::map<std::string, bool>;
    std::optional<Opportunity> opportunityWithID(const Uuid& id) const;
    // The first opportunity, in stored order, made into this product that has a concept brief.
    std::optional<Opportunity> opportunityForProduct(const Uuid& productID) const;
    // The newest recommendation made from the opportunity (its external id is the concept key).
    std::optional<Recommendation> recommendationForOpportunity(const Opportunity& opportunity) const;
    // Store the value on the opportunity (nothing when it is gone), then reload.
    QCoro::Task<void> setOpportunityStatus(OpportunityStatus status, Uuid opportunityID);
    QCoro::Task<void> setOpportunityEUMarket(std::optional<EUMarket> market, Uuid opportunityID);
    // Writes the next concept brief of the opportunity as given, then opens the opportunity brief sheet on it.
    // Asks the EU-market question first when the opportunity has no market; without decisions, flagged
    // review quotes not yet decided on are first put to the owner in the main window.
    QCoro::Task<void> writeOpportunityBrief(Opportunity opportunity, std::optional<ExcerptDecisions> decisions);
    // A new version of the concept brief following the owner's instructions; true once it is stored. Flagged
    // quotes are put to the owner inside the sheet; `afterResumed` runs when the revision the owner's
    // decisions resumed succeeds (never after a direct call, whose caller acts on the result).
    QCoro::Task<bool> reviseOpportunityBrief(Opportunity opportunity, std::string instructions,
                                             std::optional<ExcerptDecisions> decisions,
                                             std::function<void()> afterResumed);
    // Stores the owner's edit as the next version, marked as edited by the owner; true once stored.
    QCoro::Task<bool> saveOpportunityBriefVersion(OpportunityBrief edited, Opportunity opportunity);
    // Opens the first design brief of the product the concept became, or, making the concept's first-build
    // recommendation when there is none yet, shows the product's page and requests that brief.
    QCoro::Task<void> sendOpportunityToProduct(Opportunity opportunity);

    // ---------------------------------------------------------------------------------------------------
    // Brief handoffs and the coding agent in a terminal (AppModelHandoff.cpp); the senders' polling is
    // pollSenders.

    // Records why the owner hands the brief off with required EU questions open, on the same version (an
    // earlier reason is replaced); a blank reason does nothing. Then reloads.
    QCoro::Task<void> overrideRequiredQuestions(DesignBrief brief, std::string reason);
    // Writes the brief into the folders and records one handoff each; none after a failure, which is shown.
    QCoro::Task<std::optional<std::vector<BriefHandoff>>> handOffBrief(DesignBrief brief,
                                                                       std::vector<CodeLocation> locations);
    // The coding tools whose program is found, in declaration order.
    std::vector<CodingTool> availableCodingTools() const;
    // Whether work on the handoff has begun; the stored copy of its lineage, version and folder decides.
    bool handoffStatus(const BriefHandoff& handoff) const;
    // The owner gave the prompt to the agent: the first start date is kept.
    QCoro::Task<void> markHandoffPasted(BriefHandoff handoff);
    // Every handoff of the lineage, all versions, newest first.
    std::vector<BriefHandoff> handoffsForLineage(const Uuid& lineageID) const;
    // Every handoff of the lineage is done and its roadmap item is in progress.
    bool isReadyToMarkShipped(const Uuid& lineageID) const;
    // Stores the edit as the lineage's next version, its required EU questions worked out again and without
    // an override. Then reloads and tells which version the edit became (briefVersionSaved).
    QCoro::Task<void> saveEditedBrief(DesignBrief brief, BriefContent content);
    // Starts the tool in a new terminal window inside the folder, with the prompt as its one argument; false,
    // with the reason in errorMessage, when it can't.
    QCoro::Task<bool> startCodingAgent(std::string folder, std::string prompt, CodingTool tool);

    // ---------------------------------------------------------------------------------------------------
    // Project folders (AppModelLocations.cpp).

    // Asks for the product's project folder, then opens the sheet that detects what it holds.
    QCoro::Task<void> chooseProjectFolder(PortfolioEntry entry, QWidget* parent = nullptr);
    // Opens the code-detection sheet for the folder.
    void detectCodeIn(const PortfolioEntry& entry, const std::filesystem::path& folder);
    // Removes the replaced location (when given) and saves the locations in one write; then reloads and
    // looks for missing product icons.
    QCoro::Task<void> saveCodeLocation(std::vector<CodeLocation> locations, std::optional<Uuid> replacing);
    QCoro::Task<void> removeCodeLocation(Uuid id);

    // ---------------------------------------------------------------------------------------------------
    // Roadmap and shipping (AppModelRoadmap.cpp).

    // What the roadmap lists, made on the first ask after a change of the briefs, roadmap items, recommendations
    // or entries and shared until the next: a screen that shows it costs what its rows cost, however many
    // briefs there are.
    std::shared_ptr<const RoadmapListing> roadmapListing() const;
    // The part of it the briefs and roadmap items alone decide, made on the first ask after either changes and
    // kept across changes of the recommendations and the entries.
    std::shared_ptr<const RoadmapLanes> roadmapLanes() const;
    std::optional<RoadmapItem> roadmapItemForLineage(const Uuid& lineageID) const;
    std::optional<WorkOutcome> outcomeForLineage(const Uuid& lineageID) const;
    std::optional<Release> releaseWithID(const Uuid& releaseID) const;
    // The product's releases, newest first.
    std::vector<Release> releasesForProduct(const Uuid& productID) const;
    // The newest release of the product that came out after work on the lineage started, while it is in
    // progress.
    std::optional<Release> suggestedShippingRelease(const Uuid& lineageID) const;
    // Moves the brief's lineage to the stage, then measures outcomes; reloads in every case.
    QCoro::Task<void> setBriefStage(WorkStage stage, DesignBrief brief, std::optional<Date> shippedAt,
                                    std::optional<Uuid> releaseID);

    // ---------------------------------------------------------------------------------------------------
    // Build Standards, standards checks and standards reviews (AppModelStandards.cpp).

    // The list is saved through saveBuildStandards (AppModelFeatureSupport.cpp).
    QCoro::Task<void> addBuildStandard(std::string text);
    // Clearing an owner standard's text deletes it.
    QCoro::Task<void> updateBuildStandard(BuildStandard standard);
    // Swaps the standard with the one `offset` places away; nothing past either end.
    QCoro::Task<void> moveBuildStandard(Uuid id, int offset);
    // The built-in standard is never deleted.
    QCoro::Task<void> deleteBuildStandard(Uuid id);
    // Drag and drop: the moving standard takes the target's place.
    QCoro::Task<void> reorderBuildStandard(Uuid moving, Uuid target);
    // Every Build Standard, then the EU pack's for the product's market.
    std::vector<BuildStandard> standardsForProduct(const Uuid& productID) const;
    StandardsStatus standardsStatus(const Uuid& productID) const;
    // Whether the EU pack applies to a brief of these recommendations of the product.
    bool euPackApplies(const Uuid& productID, const std::vector<Uuid>& recommendationIDs) const;
    // Checks, one after another, every real product that needs a check, with progress in standardsBatch.
    QCoro::Task<void> checkAllStandards();
    // The reviews of the product's latest send, one per folder.
    std::vector<StandardsReview> latestStandardsReviews(const Uuid& productID) const;
    // Writes a review into each folder and records them; none after a failure, which is shown.
    QCoro::Task<std::optional<std::vector<StandardsReview>>> sendStandardsReview(PortfolioEntry entry,
                                                                                 std::vector<CodeLocation> locations);

    // ---------------------------------------------------------------------------------------------------
    // The Explorer: explorations, segment mapping and segment research (AppModelExplorer.cpp). The queries
    // read only the model's state, in the model's order.

    // The exploration's segments, by rank.
    std::vector<MarketSegment> segmentsForExploration(const Uuid& explorationID) const;
    // The segment's opportunities, oldest first.
    std::vector<Opportunity> opportunitiesForSegment(const Uuid& segmentID) const;
    // Maps the exploration's niche into segments with AI; once per exploration at a time.
    QCoro::Task<void> mapSegments(Uuid explorationID);
    // Stores the opposite of the star the segment shows (the value passed in, not the model's).
    QCoro::Task<void> setSegmentStarred(MarketSegment segment);
    // Researches the exploration's starred segments that have not been researched yet, in rank order.
    QCoro::Task<void> researchStarredSegments(Uuid explorationID);
    // Stores the owner's direction (a blank one clears it) and researches the segment again with it; nothing
    // while the exploration's segments are being researched.
    QCoro::Task<void> researchSegmentAgain(MarketSegment segment, Uuid explorationID, std::string direction);
    // Looks across the whole portfolio for opportunities that connect its products and opens the shared
    // exploration found; one look at a time.
    QCoro::Task<void> lookAcrossPortfolio();
    // A niche for the chosen products (ids not in the portfolio are ignored) and the owner's text, for the new
    // exploration sheet. Throws the engine's errors unchanged and shows nothing itself.
    QCoro::Task<NicheDraft> placeNiche(std::set<Uuid> productIDs, std::string ownerText);
    // Stores a new exploration of the confirmed draft, opens it and maps its segments; the operation ends
    // when the mapping has ended.
    QCoro::Task<void> startExploration(NicheDraft draft, std::vector<Uuid> productIDs);
    QCoro::Task<void> saveBuilderProfile(BuilderProfile profile);
    // Deletes the exploration with its segments and opportunities; its page gives way to the Explorer list.
    QCoro::Task<void> deleteExploration(Uuid explorationID);
    std::optional<Exploration> explorationWithID(const Uuid& explorationID) const;
    // The exploration as a Markdown document: its segments and every opportunity of the exploration, with
    // the portfolio's product names, in the owner's time zone.
    std::string explorationMarkdown(const Exploration& exploration) const;
    // Storefront, metrics and growth (AppModelGrowth.cpp); the Search Console connection is with the other
    // store connections (AppModelStoreConnections.cpp). The queries read only the model's state.

    // The product's storefront reviews, newest first.
    std::vector<StorefrontReview> storefrontReviewsForProduct(const Uuid& productID) const;
    // Captures the product's screens, then reviews its public listing whatever was captured; once per
    // product at a time.
    QCoro::Task<void> reviewStorefront(Uuid productID);
    // Each figure of the product over the last 28 days against the 28 days before.
    std::vector<MetricTrend> metricTrends(const Uuid& productID) const;
    // The product's growth ideas that were not declined, in the model's order.
    std::vector<Recommendation> growthRecommendations(const Uuid& productID) const;
    // Asks AI for new growth ideas for the product; once per product at a time.
    QCoro::Task<void> findGrowthIdeas(Uuid productID);
    // The metric sync state of the surface.
    std::optional<MetricSyncState> metricStateForSurface(const Uuid& surfaceID) const;
    // Checks that the service-account key file can read Search Console, then keeps it in the keyring.
    // Answers none when connected, else the sentence that says why not; never throws.
    QCoro::Task<std::optional<std::string>> connectSearchConsole(std::string serviceAccountJSON);
    QCoro::Task<void> disconnectSearchConsole();

    // ---------------------------------------------------------------------------------------------------
    // Competitors (AppModelCompetitors.cpp).

    // The product's competitors that are not dismissed: confirmed ones first, then by rank; equal ranks keep
    // the model's order.
    std::vector<Competitor> activeCompetitors(const Uuid& productID) const;
    // The product's dismissed competitors, in the model's order.
    std::vector<Competitor> dismissedCompetitors(const Uuid& productID) const;
    // Asks AI for the product's competitors; once per product at a time.
    QCoro::Task<void> findCompetitors(Uuid productID);
    // Keeps, rules out or suggests again; a competitor that is gone is quietly left alone.
    QCoro::Task<void> setCompetitorStatus(CompetitorStatus status, Uuid competitorID);
    // Adds a confirmed competitor by name and website, last among the product's active ones. Answers the add
    // sheet's message when the name or website won't do or the competitor is already listed (then nothing is
    // stored); otherwise none, after a store failure too, which goes to the error alert.
    QCoro::Task<std::optional<std::string>> addCompetitor(std::string name, std::string website, Uuid productID);
    // Screenshot sets (AppModelScreenshotSets.cpp). The model keeps no list of sets: the workspace holds the
    // one it edits and the store the saved ones. None of these marks itself busy.

    // Saves the set whole (a set with the same id is replaced); a failure is shown and nothing is reloaded.
    // Answers whether the store took it.
    QCoro::Task<bool> saveScreenshotSet(ScreenshotSet set);
    // Records which store device the screen shows, then reloads; answers whether it was recorded. A device
    // whose shape the screen doesn't fit is refused with the shape message: nothing is written and nothing
    // reloaded.
    QCoro::Task<bool> setScreenDeviceClass(ScreenCapture screen, ScreenshotDevice device);
    // The set with its slides drafted by AI and already saved; none when drafting failed (the failure is
    // shown). The AI connection state is read again either way.
    QCoro::Task<std::optional<ScreenshotSet>> draftScreenshotStory(Uuid productID, ScreenshotSet set);
    // The product's stored sets, newest first; a failed read is shown and answers none.
    QCoro::Task<std::vector<ScreenshotSet>> screenshotSets(Uuid productID);
    // Adds the image file as the owner's screen of the surface for the device, then reloads. The file must be
    // a regular file of at most 64 MB; it is read and imported on a worker. Answers the line to show the
    // owner ("<file name>: <why not>" or "<file name>: <remark>"), none when it went in as it is. Never throws.
    QCoro::Task<std::optional<std::string>> importScreenshotScreen(std::filesystem::path file, Surface surface,
                                                                   ScreenshotDevice device);
    // The wording rules of the product's slides: the numbers its facts hold are the numbers a slide may use.
    // A product no longer in the portfolio has no facts, so no number is allowed.
    SlideWording slideWording(const Uuid& productID) const;
    // The dry run of the export, drawn on a worker; it never fails. The set's words are held to the wording
    // rules of its product.
    QCoro::Task<ScreenshotExportCheck> checkScreenshotExport(ScreenshotSet set, std::vector<ScreenshotRule> destinations,
                                                            std::vector<ScreenCapture> screens, bool jpeg);
    // Writes the set's ready destinations (drawn, and keeping the wording rules of its product) into a new
    // folder inside `folder`, on a worker. Answers the report,
    // or the sentence of the failure that stopped the export (not shown by the model).
    QCoro::Task<ScreenshotExportOutcome> exportScreenshotSet(ScreenshotSet set, std::vector<ScreenshotRule> destinations,
                                                            std::vector<ScreenCapture> screens,
                                                            std::filesystem::path folder, bool jpeg);
    // Screens and experience reviews (AppModelScreens.cpp). The look-ups read only the model's state and
    // keep its order.

    // The product's current screens, newest first; screens no longer current are left out.
    std::vector<ScreenCapture> screensForProduct(const Uuid& productID) const;
    std::vector<ExperienceReview> experienceReviewsForProduct(const Uuid& productID) const;
    std::optional<SurfaceCaptureState> captureStateForSurface(const Uuid& surfaceID) const;
    // Any stored screen, current or not, so a review still shows the screens it looked at.
    std::optional<ScreenCapture> screenWithID(const Uuid& screenID) const;
    // Captures the product's pages and store screenshots, then reloads; once per product at a time. Shows
    // nothing: each surface's outcome is in its capture state.
    QCoro::Task<void> captureScreens(Uuid productID);
    // Reviews one journey of the product over its current screens with AI; once per product at a time.
    QCoro::Task<void> reviewExperience(Uuid productID);
    // Adds the chosen image files to the surface as the owner's screens. Files that can't be read are
    // skipped; with none read nothing happens. When some read files aren't images, the alert says so.
    QCoro::Task<void> importScreenshots(Surface surface, std::vector<std::filesystem::path> files);
    // Takes the screen out of the product's current screens; its row and image go unless a review of the
    // product still shows it, and so do older unreferenced screens of the product.
    QCoro::Task<void> removeScreen(Uuid screenID);

    // ---------------------------------------------------------------------------------------------------
    // The digest screen (AppModelDigest.cpp, beside the weekly due-check).

    // Writes a portfolio digest now; one digest at a time, the weekly one included.
    QCoro::Task<void> writeDigest();
    // Stores the weekly schedule (inserting the row when there is none), then reloads.
    QCoro::Task<void> saveDigestSchedule(DigestSchedule schedule);

signals:
    void entriesChanged();
    // Sent right after entriesChanged with what changed: a view whose work per product is dear updates only
    // the products named.
    void entriesChangedIn(const bw::EntriesChange& change);
    void routeChanged();
    void platformFilterChanged();
    void layoutChanged();
    void editorChanged();
    void pendingDeletionChanged();
    void errorMessageChanged();
    void noticeChanged();
    void noticeTitleChanged();
    void pendingDraftChanged();
    void jobPreviewChanged();
    void hasLoadedChanged();
    void setupAcknowledgedChanged();
    void setupHiddenChanged();
    void consentRequestedChanged();
    void connectionsChanged();
    void availabilityChanged();
    void usageChanged();
    void recentJobsChanged();
    void draftingProductsChanged();
    void recommendationsChanged();
    // Sent right after recommendationsChanged with the products it touched: a view that shows the
    // recommendations of some products only looks again when one of those is named.
    void recommendationsChangedIn(const bw::RecommendationsChange& change);
    void findingsChanged();
    void runsChanged();
    void queuedRunsChanged();
    void selectedRecommendationChanged();
    void briefsChanged();
    void reExplorationsChanged();
    void selectionChanged();
    void pendingBriefChanged();
    void pendingEvidenceCheckChanged();
    void isWritingBriefChanged();
    void briefProgressChanged();
    void reExploringChanged();
    void themesChanged();
    void voiceItemsChanged();
    void syncStatesChanged();
    void appStoreConnectSettingsChanged();
    void syncingProductsChanged();
    void screensChanged();
    void captureStatesChanged();
    void reviewsChanged();
    void capturingProductsChanged();
    void reviewingProductsChanged();
    void digestsChanged();
    void digestScheduleChanged();
    void isWritingDigestChanged();
    void routingSettingsChanged();
    void jobRoutesChanged();
    void limitsChanged();
    void competitorsChanged();
    void findingCompetitorsChanged();
    void releasesChanged();
    void roadmapItemsChanged();
    void outcomesChanged();
    void iconsChanged();
    void builderProfileChanged();
    void buildStandardsChanged();
    void euPackSettingChanged();
    void pendingMarketChanged();
    void standardsReviewsChanged();
    void standardsChecksChanged();
    void checkingStandardsChanged();
    void standardsBatchChanged();
    void lastStandardsAttemptChanged();
    void explorationsChanged();
    void segmentsChanged();
    void opportunitiesChanged();
    void mappingExplorationsChanged();
    void researchingExplorationsChanged();
    void researchProgressChanged();
    void briefingOpportunitiesChanged();
    void isLookingAcrossChanged();
    void handoffsChanged();
    void storefrontReviewsChanged();
    void reviewingStorefrontChanged();
    void metricsChanged();
    void metricStatesChanged();
    void findingGrowthChanged();
    void lastDigestAttemptChanged();
    void iconAttemptsChanged();
    void queuedTriggersChanged();
    void isProcessingQueueChanged();
    void hasStartedChanged();
    // The connection screens' state (AppModelConnectionChecks.cpp).
    void savedKeysChanged();
    void savedStoreKeysChanged();
    // The owner's edit of a brief was stored as this version of its lineage (the model already holds it).
    void briefVersionSaved(const bw::Uuid& lineageID, std::int64_t version);

private:
    IDSet& busyMember(BusySet set) const;
    void emitBusyChanged(BusySet set);
    // Drops the selected ids that name no recommendation any more; notifies when it dropped one.
    void pruneSelection();
    const std::string& homeFolder() const;

    // One piece of a product's AI operation, run on a worker with the engines and the product's entry.
    using ProductJob = void (*)(ModelEngines*, const PortfolioEntry&, std::stop_token);
    // The frame of an AI operation on one product: once per product in the busy set at a time; a product no
    // longer in the portfolio fails with the store's sentence; the jobs run one after another; a failure is
    // routed; then the model and the connection state are read again.
    QCoro::Task<void> runProductJobs(BusySet set, Uuid productID, std::vector<ProductJob> jobs);
    // Checks a Google service-account key file with `check` on a worker, then keeps it in the keyring under
    // the account; answers none when kept, else the sentence that says why not (nothing is kept then).
    using ServiceAccountCheck = void (*)(const std::string&, const ConnectorEndpoints&);
    QCoro::Task<std::optional<std::string>> keepServiceAccount(std::string serviceAccountJSON,
                                                               ServiceAccountCheck check, std::string account);
    // Removes the account's key from the keyring (a failure is shown), then reloads.
    QCoro::Task<void> forgetServiceAccount(std::string account);
    // Steps of operations that decide themselves what their failure means (they run through `attempted`).
    QCoro::Task<DesignBrief> writeBriefNow(PendingBrief pending, PortfolioEntry product,
                                           std::map<std::string, bool> decisions);

    // The model holds what the screens show of the long histories; the rest is read a page at a time
    // (AppModelHistory.cpp). Loads the recommendations and findings the reload re-reads, with their counts.
    // Answers whether the recommendations read may cite evidence the findings were not read for.
    QCoro::Task<bool> loadRecommendations(std::optional<std::int64_t> generation);
    QCoro::Task<void> loadFindings(std::optional<std::int64_t> generation, bool tableMoved);
    // The ids of evidence the held recommendations cite, sorted, each once: kept with the held list and shared,
    // never copied (at a long history they are megabytes).
    std::shared_ptr<const std::vector<Uuid>> citedEvidenceIDs() const;

    // Reload by change generations (AppModelReload.cpp): whether the property was last read at another mark
    // than this one (or not yet read), and noting the mark it was read at.
    bool isStale(std::string_view property, const std::optional<std::int64_t>& mark) const;
    void noteRead(std::string_view property, const std::optional<std::int64_t>& mark);
    // Makes the next reload read the property again.
    void forgetRead(std::string_view property);
    // The changed recommendations re-read from the store, merged into `recommendations` in place (newest
    // first); notifies only when something differs or a product's declined count moved (`countsMoved`, whose
    // products the notice names too), and tells whether a row differed.
    bool applyRecommendationChanges(const RecommendationChanges& changes, const RecommendationsChange& countsMoved);
    // The held recommendations replaced by a list read whole, with its index; notifies and tells whether
    // they differed.
    bool replaceRecommendations(std::vector<Recommendation> value, HeldRecommendations index);
    // What is known of the held recommendations without walking them (kept with the list).
    const HeldRecommendations& heldIndex() const;
    // Portfolio entries with their counts re-read (products without one count zero); notifies on a change.
    void applyEntryCounts(const std::map<Uuid, EntryCounts>& counts);
    // Portfolio entries with their waiting counts taken from the held recommendations (which hold every
    // proposed one) and their other counts as they stand; notifies on a change. Only the products the held
    // recommendations' changes touched since the entries' counts were last set are looked at.
    void applyWaitingCounts();
    // The two notices of a change of the entries, in their order.
    void notifyEntriesChanged(const EntriesChange& change);
    // The two notices of a change of the held recommendations, in their order, noting the products touched
    // for the waiting counts.
    void notifyRecommendationsChanged(const RecommendationsChange& change);

    struct State;
    struct Services;
    // The mark each property was last read at, by property.
    std::map<std::string, std::int64_t, std::less<>> readMarks_;
    // The availability checks asked for and not yet answered, and whether every connection has answered once.
    std::size_t availabilityChecksPending_ = 0;
    bool aiReadinessKnown_ = false;
    // The store's counts of what the model holds only in part, and the evidence its findings were read for.
    std::int64_t declinedCount_ = 0;
    std::map<Uuid, std::int64_t> declinedCounts_;
    std::map<Uuid, std::int64_t> findingCounts_;
    std::shared_ptr<const std::vector<Uuid>> findingsCitedIDs_ = std::make_shared<const std::vector<Uuid>>();
    std::uint64_t recommendationsRevision_ = 0;
    // The products whose held recommendations changed since the entries' waiting counts were last set.
    RecommendationsChange waitingTouched_{.wholeList = false, .products = {}};
    // Where each product's entry stands in the entries: made on the first look-up after the list changes.
    mutable std::optional<std::unordered_map<Uuid, std::size_t>> entryPlaces_;
    // The roadmap's listing, made on demand; dropped whenever one of the lists it is made from changes.
    mutable std::shared_ptr<const RoadmapListing> roadmapListing_;
    // Its lanes, dropped whenever the briefs or the roadmap items change.
    mutable std::shared_ptr<const RoadmapLanes> roadmapLanes_;
    // Where each lineage's roadmap item and measured outcome (the first of each) and its handoffs (in order)
    // stand in their lists: made on the first look-up after one of those lists changes, dropped at the change,
    // so that a screen of rows looks each lineage up without walking the lists.
    struct LineagePlaces {
        std::map<Uuid, std::size_t> item;
        std::map<Uuid, std::size_t> outcome;
        std::map<Uuid, std::vector<std::size_t>> handoffs;
    };
    mutable std::optional<LineagePlaces> lineagePlaces_;
    const LineagePlaces& lineagePlaces() const;
    // The brief lineages counted in the briefs held; none until asked after the briefs change.
    mutable std::optional<std::size_t> latestBriefCount_;
    // The parked count of the first read, shown until the recommendations themselves are read.
    std::int64_t parkedBeforeRead_ = 0;
    std::unique_ptr<State> state_;
    std::unique_ptr<Services> services_;
};

} // namespace bw
