#pragma once

// The one owner of the application's database. Every operation is a synchronous call that is safe from
// any thread: operations run one at a time on the store's single connection, each as a read or as one
// write transaction (rolled back whole when it fails).

#include "base/Date.h"
#include "base/Uuid.h"
#include "core/Forward.h" // the records are only named here: a file that uses one includes its header
#include "store/ChangeTracking.h"
#include "store/Database.h"
#include "store/Migrations.h"
#include "store/ScreenLibrary.h"
#include "store/StoreError.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bw {

// Reads one environment variable; nothing when it is unset.
using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;
EnvironmentReader processEnvironment();

// A version the reviews of a surface name that has no stored release yet, and when the earliest of those
// reviews was written.
struct UnreleasedVersion {
    Uuid surfaceID;
    std::string version;
    Date firstReviewedAt;

    bool operator==(const UnreleasedVersion&) const = default;
};

class PortfolioStore {
public:
    struct Options {
        MigrationContext migration;
        // Test hook: stop after the migration of this identifier.
        std::optional<std::string> migrateUpTo;
    };

    // The database at BRACKENWRIGHT_DATABASE when it is set and not empty (used as given), else
    // $XDG_DATA_HOME/Brackenwright/portfolio.sqlite (the folder is created).
    static std::shared_ptr<PortfolioStore> openDefault(const EnvironmentReader& environment = processEnvironment());
    // Opens (creating when missing) the file at `path` and runs the pending migrations.
    static std::shared_ptr<PortfolioStore> open(const std::filesystem::path& path, const Options& options = {});
    // A private database in memory, migrated; it has no inbox folder.
    static std::shared_ptr<PortfolioStore> inMemory(const Options& options = {});

    static Migrator makeMigrator() { return makeSchemaMigrator(); }
    // The environment variable that names the database file to use instead of the default one.
    static constexpr const char* databaseVariable = "BRACKENWRIGHT_DATABASE";
    // Where the default database lives; creates its folder (private to the user) when it is missing.
    static std::filesystem::path defaultDatabasePath(const EnvironmentReader& environment);

    // The folder "Inbox" beside the database file, where the companion app drops launch-plan actions.
    const std::optional<std::filesystem::path>& inboxFolder() const { return inboxFolder_; }

    // The operation pattern: a read, or one write transaction.
    template <class F>
    auto read(F&& body) {
        return database_->read(std::forward<F>(body));
    }
    template <class F>
    auto write(F&& body) {
        return database_->write(std::forward<F>(body));
    }

    Database& database() { return *database_; }

    // ---------------------------------------------------------------------------------------------------
    // Portfolio operations: product knowledge, research runs and findings, recommendation decisions, design
    // briefs, the launch-plan inbox, portfolio entries and products with their goals and profiles.
    // (PortfolioStoreKnowledge.cpp, PortfolioStoreRuns.cpp, PortfolioStoreDecisions.cpp,
    // PortfolioStoreBriefs.cpp, PortfolioStoreInbox.cpp, PortfolioStoreEntries.cpp, PortfolioStoreProducts.cpp)

    // Product knowledge.
    std::vector<ProductCapability> fetchCapabilities();
    // Replaces the product's project capabilities that are not dismissed; a found capability whose title
    // matches an owner's or a dismissed one is not added.
    void replaceCapabilities(const Uuid& productID, const std::vector<ProductCapability>& capabilities);
    void saveCapability(const ProductCapability& capability);
    // An owner's capability is deleted; a project capability stays, dismissed, so it is not found again.
    void dismissCapability(const ProductCapability& capability);
    std::vector<InventoryState> fetchInventoryStates();
    void saveInventoryState(const InventoryState& state);
    // Sets the possibly-built note of each of the product's recommendations to its entry in `notes` (none
    // when it has no entry).
    void markPossiblyBuilt(const Uuid& productID, const std::map<Uuid, std::string>& notes);

    // One product's rows, in the order of the whole-portfolio reads of the same records: what an engine that
    // works on one product reads, so its cost follows that product's history, not the portfolio's.
    std::optional<PortfolioEntry> fetchPortfolioEntry(const Uuid& productID);
    std::vector<Finding> fetchFindings(const Uuid& productID);
    std::vector<Recommendation> fetchRecommendations(const Uuid& productID);
    std::vector<UserTheme> fetchThemes(const Uuid& productID);
    // The product's newest voice items, newest first, at most `limit`.
    std::vector<UserVoiceItem> fetchVoiceItems(const Uuid& productID, std::int64_t limit);
    std::vector<Competitor> fetchCompetitors(const Uuid& productID);
    std::vector<ProductCapability> fetchCapabilities(const Uuid& productID);
    std::vector<DesignBrief> fetchBriefs(const Uuid& productID);
    std::vector<WorkOutcome> fetchOutcomes(const Uuid& productID);
    std::vector<Release> fetchReleases(const Uuid& productID);
    std::vector<MetricDay> fetchMetricDays(const Uuid& productID);
    std::vector<StorefrontReview> fetchStorefrontReviews(const Uuid& productID);
    std::vector<ScreenCapture> fetchScreenCaptures(const Uuid& productID);
    std::vector<ExperienceReview> fetchExperienceReviews(const Uuid& productID);
    // The shipped roadmap items whose lineage has no measured outcome yet, of every product.
    std::vector<RoadmapItem> fetchUnmeasuredShippedItems();

    // Research runs and findings.
    void saveSchedule(const RunSchedule& schedule);
    ProductRun startRun(const Uuid& productID, RunTrigger trigger, Date now);
    // Rewrites the whole run; DatabaseError recordNotFound when its row is gone.
    void updateRun(const ProductRun& run);
    // Closes every run still marked running as interrupted, each at the clock's time when it is written.
    void repairInterruptedRuns(const Clock& clock = systemClock());
    void insertFindings(const std::vector<Finding>& findings);
    void insertRecommendations(const std::vector<Recommendation>& recommendations);
    std::vector<Finding> fetchFindings();
    std::vector<ProductRun> fetchRecentRuns(std::int64_t limit);

    // Recommendation decisions. Missing rows and decisions that do not apply are passed over quietly.
    // Every recommendation, in RecommendationOrder::newestFirst.
    std::vector<Recommendation> fetchRecommendations();
    void acceptRecommendations(const std::vector<Uuid>& ids);
    void saveAdjustedRecommendation(const Recommendation& recommendation, bool accept);
    void declineRecommendations(const std::vector<Uuid>& ids, DeclineReason reason, std::string_view note, Date date);
    void restoreRecommendation(const Uuid& id);
    void parkRecommendation(const Uuid& id, RatingLevel priority, std::string_view note, Date now);
    void saveOwnerRanks(const std::vector<Uuid>& ids);
    void applyParkedUpdates(const std::map<Uuid, std::vector<Uuid>>& updates);

    // Design briefs and re-explorations.
    // Inserts the brief and takes up every recommendation it covers (accepted, with the brief's lineage).
    void saveBrief(const DesignBrief& brief);
    // Saves the brief as the next version of its lineage (one above the highest stored, 1 for a new
    // lineage): the version is chosen and the brief inserted in one transaction, so two writers of one
    // lineage never get the same version. Returns the brief as saved.
    DesignBrief saveNextBriefVersion(DesignBrief brief);
    // The version a new brief of the lineage gets: one above its highest, 1 for a new lineage.
    std::int64_t fetchBriefVersion(const Uuid& lineageID);
    std::vector<DesignBrief> fetchBriefs();
    void saveReExploration(const ReExploration& reExploration);
    std::vector<ReExploration> fetchReExplorations();

    // The launch-plan inbox.
    enum class HandoffImportOutcome { added, alreadyHere, unknownProduct };
    // Larger inbox files are not read.
    static constexpr std::uintmax_t maxInboxFileBytes = 1024 * 1024;
    // Imports the action files of `folder` (the store's inbox folder when none is given) as awaiting
    // recommendations; returns how many were added. Taken files are removed, files of unknown products
    // renamed to ".unmatched", and only once the import has committed; unreadable files stay.
    std::int64_t importHandoffs(const std::optional<std::filesystem::path>& folder, Date now);
    // What the import did with one ".json" entry of the inbox. Entries that are not taken stay where they are.
    enum class InboxFileResult {
        added,              // its action became a recommendation; the file was removed
        alreadyHere,        // its action had been imported before; the file was removed
        unknownProduct,     // no product has the action's product id; the file was renamed to ".unmatched"
        notRegularFile,     // a link, a folder or anything else that is not a plain file: not read
        tooLarge,           // larger than maxInboxFileBytes: not read
        unreadable,         // the file could not be read
        malformed,          // not one launch-plan action
        unsupportedVersion, // written by a newer companion app
    };
    struct InboxFileReport {
        std::filesystem::path file;
        InboxFileResult result = InboxFileResult::added;

        bool operator==(const InboxFileReport&) const = default;
    };
    // The import of importHandoffs, with what became of each file, in the order the folder listed them.
    std::vector<InboxFileReport> importInbox(const std::optional<std::filesystem::path>& folder, Date now);
    std::vector<HandoffImportOutcome> insertHandoffs(const std::vector<LaunchPlanHandoff>& handoffs, Date createdAt);

    // Every product with what the screens show of it, in the order of the products' names.
    std::vector<PortfolioEntry> fetchPortfolioEntries();

    // Products, surfaces, goals and profiles.
    // Inserts a product (no id) or renames an existing one (StoreError productNotFound when it is gone), then
    // brings its surfaces in line with the draft's identifiers. Returns the product's id.
    Uuid saveProduct(const ProductDraft& draft, const std::optional<Uuid>& productID, Date now);
    // Everything that hangs on the product goes with it. False when there was no such product.
    bool deleteProduct(const Uuid& productID);
    // The owner's goal: a new confirmed version unless the latest is confirmed with the same texts.
    void saveGoal(const GoalDraft& goal, const Uuid& productID, Date now);
    // The owner's profile: always a new version.
    void saveProfile(const ProfileDraft& profile, const Uuid& productID, Date now);
    // A drafted goal and profile, never over a confirmed goal or an owner's profile.
    DraftSaveOutcome saveProfileDraft(const GoalDraft& goal, const ProfileDraft& profile, const Uuid& productID,
                                      Date now);
    void addSampleProducts(Date now);
    // Returns how many sample products were deleted.
    std::int64_t removeSampleProducts();

    // End of the portfolio operations.
    // ---------------------------------------------------------------------------------------------------

    // ---------------------------------------------------------------------------------------------------
    // Operations on code locations, standards, the Explorer, metrics, screens, the roadmap, competitors,
    // digests, routing, connections and user voice. (PortfolioStoreLocations.cpp, PortfolioStoreStandards.cpp,
    // PortfolioStoreExplorer.cpp, PortfolioStoreMetrics.cpp, PortfolioStoreScreens.cpp,
    // PortfolioStoreRoadmap.cpp, PortfolioStoreCompetitors.cpp, PortfolioStoreDigests.cpp,
    // PortfolioStoreRouting.cpp, PortfolioStoreConnections.cpp, PortfolioStoreUserVoice.cpp)

    // Code locations, oldest first.
    std::vector<CodeLocation> fetchCodeLocations();
    // Deletes the replaced location (when given), then saves each location.
    void saveCodeLocations(const std::vector<CodeLocation>& locations, const std::optional<Uuid>& replacing);
    void deleteCodeLocation(const Uuid& id);

    // Brief handoffs: one per brief lineage, version and location.
    // Inserts each handoff, or gives the stored one of its lineage, version and location the new surfaces,
    // file path and prompt.
    void saveHandoff(const std::vector<BriefHandoff>& handoffs);
    // Records the first start only; nothing happens without such a handoff.
    void markHandoffStarted(const Uuid& lineageID, std::int64_t version, const Uuid& locationID, Date date);
    void updateHandoff(const BriefHandoff& handoff);
    // Newest first.
    std::vector<BriefHandoff> fetchHandoffs();

    // Build standards and the EU pack.
    std::vector<BuildStandard> fetchBuildStandards();
    // Makes the stored standards the given list, renumbered from 0; the built-in standard always stays,
    // with its fixed text.
    void saveBuildStandards(const std::vector<BuildStandard>& standards);
    // The stored setting, or the default one (not written).
    StandardsPackSetting fetchStandardsPack();
    void saveStandardsPack(const StandardsPackSetting& setting);
    // The owner's standards, then the EU pack items that apply to the product.
    std::vector<BuildStandard> fetchStandardsForProduct(const Product& product);
    // Only the owner's standards when the product is gone.
    std::vector<BuildStandard> fetchStandardsForProductID(const Uuid& productID);
    // StoreError productNotFound when the product is gone.
    void setProductEUMarket(const Uuid& productID, std::optional<EUMarket> market);
    void updateBrief(const DesignBrief& brief);

    // Standards checks and reviews.
    // Replaces the product's check.
    void replaceStandardsCheck(const StandardsCheck& check);
    std::vector<StandardsCheck> fetchStandardsChecks();
    void insertStandardsReviews(const std::vector<StandardsReview>& reviews);
    void updateStandardsReview(const StandardsReview& review);
    std::vector<StandardsReview> fetchStandardsReviews();

    // The Explorer.
    std::optional<BuilderProfile> fetchBuilderProfile();
    void saveBuilderProfile(const BuilderProfile& profile);
    void saveExploration(const Exploration& exploration);
    // Its segments and opportunities go with it.
    void deleteExploration(const Uuid& id);
    std::vector<Exploration> fetchExplorations();
    // Replaces the exploration's segments (and with them their opportunities).
    void replaceSegments(const Uuid& explorationID, const std::vector<MarketSegment>& segments);
    std::vector<MarketSegment> fetchSegments();
    void setSegmentStarred(const Uuid& segmentID, bool starred);
    // The direction is trimmed; an empty one clears it.
    void setSegmentDirection(const Uuid& segmentID, std::string_view direction);
    // `reviewStoreUnreached`: the research went on without competitors' reviews, the App Store being out of reach.
    void saveSegmentResearch(const std::vector<Opportunity>& opportunities, const Uuid& segmentID, Date researchedAt,
                             std::int64_t reviewsRead, const std::vector<std::string>& reviewApps,
                             bool reviewStoreUnreached = false);
    // No market clears the owner's answer.
    void setOpportunityEUMarket(const Uuid& opportunityID, std::optional<EUMarket> market);
    // A look across the portfolio in one transaction: the exploration, its one segment in place of any earlier
    // ones, and the opportunities found, the segment marked researched at `researchedAt` with no reviews read.
    void saveSharedLook(const Exploration& exploration, const MarketSegment& segment,
                        const std::vector<Opportunity>& opportunities, Date researchedAt);

    // Opportunities.
    std::vector<Opportunity> fetchOpportunities();
    void updateOpportunity(const Opportunity& opportunity);
    void setOpportunityStatus(OpportunityStatus status, const Uuid& id);
    void setOpportunityPortfolioProduct(const Uuid& id, const Uuid& productID);
    // The recommendation made from the opportunity: the stored one, else a new accepted one for the product
    // (nothing when the product is gone or the opportunity has no concept brief). `newID` names a new one.
    std::optional<Recommendation> conceptRecommendation(const Opportunity& opportunity, const Uuid& productID, Date now,
                                                        const Uuid& newID = Uuid::random());

    // Metrics and storefront reviews.
    void saveMetricDays(const std::vector<MetricDay>& days);
    std::vector<MetricDay> fetchMetricDays();
    void saveMetricSyncState(const MetricSyncState& state);
    std::vector<MetricSyncState> fetchMetricSyncStates();
    void insertStorefrontReview(const StorefrontReview& review);
    std::vector<StorefrontReview> fetchStorefrontReviews();

    // Screen captures and experience reviews. The operations that can make captures obsolete return the
    // file names of the capture rows they deleted, for the caller to remove from the screen library.
    std::vector<std::string> replaceScreenCaptures(const Uuid& surfaceID, ScreenSource source,
                                                   const std::vector<ScreenCapture>& captures);
    void insertScreenCaptures(const std::vector<ScreenCapture>& captures);
    std::vector<std::string> removeScreenCapture(const Uuid& id);
    std::vector<ScreenCapture> fetchScreenCaptures();
    void saveCaptureState(const SurfaceCaptureState& state);
    std::vector<SurfaceCaptureState> fetchCaptureStates();
    // Keeps the product's 12 newest reviews.
    std::vector<std::string> insertExperienceReview(const ExperienceReview& review);
    // The same three, also removing the reported files from the library once the write has committed (never
    // when it rolls back).
    std::vector<std::string> replaceScreenCaptures(const Uuid& surfaceID, ScreenSource source,
                                                   const std::vector<ScreenCapture>& captures,
                                                   const ScreenLibrary& library);
    std::vector<std::string> removeScreenCapture(const Uuid& id, const ScreenLibrary& library);
    std::vector<std::string> insertExperienceReview(const ExperienceReview& review, const ScreenLibrary& library);
    std::vector<ExperienceReview> fetchExperienceReviews();
    static constexpr std::size_t experienceReviewsKept = 12;

    // Screenshot sets (one JSON document per set).
    void saveScreenshotSet(const ScreenshotSet& set);
    // Newest first.
    std::vector<ScreenshotSet> fetchScreenshotSets(const Uuid& productID);
    void setScreenDeviceClass(const Uuid& captureID, ScreenshotDevice device);

    // Releases, the roadmap and outcomes.
    void insertReleases(const std::vector<Release>& releases);
    std::vector<Release> fetchReleases();
    // Each surface and version (present and not empty, exactly as stored) named by the product's newest `limit`
    // voice items (those fetchVoiceItems gives) that no stored release of that surface has, with the earliest
    // review naming it among those items. In no particular order.
    std::vector<UnreleasedVersion> fetchUnreleasedVersions(const Uuid& productID, std::int64_t limit);
    std::vector<RoadmapItem> fetchRoadmapItems();
    // Moves the lineage's item to the stage (creating it) and drops the lineage's outcome.
    void setRoadmapStage(WorkStage stage, const Uuid& lineageID, const Uuid& productID, std::optional<Date> shippedAt,
                         const std::optional<Uuid>& releaseID, Date now);
    void saveOutcome(const WorkOutcome& outcome);
    std::vector<WorkOutcome> fetchOutcomes();

    // Competitors.
    std::vector<Competitor> fetchCompetitors();
    // Merges a search's results into the product's competitors; the owner's verdicts stay.
    void mergeCompetitors(const std::vector<Competitor>& found, const Uuid& productID);
    void saveCompetitor(const Competitor& competitor);
    void setCompetitorStatus(CompetitorStatus status, const Uuid& id);

    // Digests.
    void insertDigest(const PortfolioDigest& digest);
    std::vector<PortfolioDigest> fetchDigests(std::int64_t limit);
    // The stored schedule, or the standard one (not written).
    DigestSchedule fetchDigestSchedule();
    void saveDigestSchedule(const DigestSchedule& schedule);

    // Routing, connection limits and the job history.
    // The stored settings, or plansFirst with id 1 (not written).
    RoutingSettings fetchRoutingSettings();
    void saveRoutingSettings(const RoutingSettings& settings);
    std::vector<JobRoute> fetchJobRoutes();
    // Saves the route, or, without one, removes the route of the job type.
    void setJobRoute(const std::optional<JobRoute>& route, AgentJobType jobType);
    std::vector<ConnectionLimit> fetchConnectionLimits();
    void saveConnectionLimit(const ConnectionLimit& limit);
    // True when a limit was removed.
    bool clearConnectionLimit(std::string_view connectionID);
    std::optional<Date> lastSuccessfulJobDate(AgentJobType jobType, const Uuid& productID);
    // Tokens per connection over the 7 days before `now`, and the typical seconds per connection and job
    // type of the jobs that succeeded in the 30 days before it.
    RoutingHistory fetchRoutingHistory(Date now);

    // AI connections and usage.
    // The seven connections of the catalogue, stored or default.
    std::vector<AIConnection> fetchConnections();
    void saveConnection(const AIConnection& connection);
    void insertUsage(const AgentJob& job, const std::optional<UsageEntry>& usage);
    // The job a connection answered, with its usage, and the removal of that connection's limit, in one
    // transaction. A removal that fails on its own leaves the limit in place without losing the job and its
    // usage; the result says whether a limit was removed.
    bool insertAnsweredJob(const AgentJob& job, const UsageEntry& usage);
    std::map<std::string, UsageSummary> fetchUsageByConnection(Date since);
    std::optional<std::string> lastUsedModel(std::string_view connectionID);
    std::vector<AgentJob> fetchRecentJobs(std::int64_t limit);
    std::optional<AppStoreConnectSettings> fetchAppStoreConnectSettings();
    // Without settings, removes the stored ones.
    void saveAppStoreConnectSettings(const std::optional<AppStoreConnectSettings>& settings);

    // User voice and themes.
    // Items whose id, or whose surface and external id, are already stored are skipped.
    void insertVoiceItems(const std::vector<UserVoiceItem>& items);
    void saveSurfaceSyncState(const SurfaceSyncState& state);
    std::vector<SurfaceSyncState> fetchSurfaceSyncStates();
    std::vector<UserVoiceItem> fetchUntriagedVoiceItems(const Uuid& productID, std::int64_t limit);
    std::vector<UserVoiceItem> fetchThemeVoiceItems(const Uuid& themeID, std::int64_t limit);
    std::vector<UserVoiceItem> fetchVoiceItems(std::int64_t limit);
    std::vector<UserTheme> fetchThemes();
    // Applies one grouping of the product's reviews and recounts every theme of the product.
    void applyThemeAssignments(const Uuid& productID, const std::vector<ThemeAssignment>& assignments,
                               const std::vector<Uuid>& triagedIDs, Date now);

    // ---------------------------------------------------------------------------------------------------
    // History that screens read a page at a time (PortfolioStoreHistory.cpp).

    // What the decision screens hold: every recommendation that is not declined, and the `declinedLimit`
    // declined ones that come first in the order of fetchDeclinedRecommendations; in
    // RecommendationOrder::newestFirst.
    std::vector<Recommendation> fetchOpenRecommendations(std::int64_t declinedLimit);
    // The declined recommendations in RecommendationOrder::declinedFirst (most recently declined first):
    // at most `limit` of them, after the first `offset`.
    std::vector<Recommendation> fetchDeclinedRecommendations(std::int64_t offset, std::int64_t limit);
    // The `perProduct` newest recommendations of each product among those with one of `statuses`, in the
    // whole table's order (RecommendationOrder::newestFirst): what a look across the portfolio names of each
    // product, without its history.
    std::vector<Recommendation> fetchNewestRecommendations(const std::vector<RecommendationStatus>& statuses,
                                                           std::int64_t perProduct);
    std::int64_t countRecommendations(RecommendationStatus status);
    // How many recommendations of each product have the status; products with none are left out.
    std::map<Uuid, std::int64_t> countRecommendationsByProduct(RecommendationStatus status);
    // The `perProduct` newest findings of every product, and the findings of `citedIDs` besides (ids with no
    // finding are passed over); newest first.
    std::vector<Finding> fetchRecentFindings(std::int64_t perProduct, const std::vector<Uuid>& citedIDs);
    // One product's findings, newest first: at most `limit` of them, after the first `offset`.
    std::vector<Finding> fetchFindings(const Uuid& productID, std::int64_t offset, std::int64_t limit);
    // How many findings each product has; products without any are left out.
    std::map<Uuid, std::int64_t> countFindingsByProduct();

    // ---------------------------------------------------------------------------------------------------
    // Change generations (PortfolioStoreChanges.cpp, ChangeTracking.h): what a reader needs to read again.

    // Every tracked table's generation, by table name.
    ChangeGenerations fetchChangeGenerations();
    // The recommendations written since a generation of their table, read in one consistent state; none
    // when more than `limit` rows changed (reading the whole table is then cheaper).
    std::optional<RecommendationChanges> fetchRecommendationChanges(std::int64_t sinceGeneration, std::size_t limit);
    // The counts a portfolio entry shows, per product (the same numbers fetchPortfolioEntries gives);
    // products with neither count are left out.
    std::map<Uuid, EntryCounts> fetchPortfolioEntryCounts();

    // End of the operations on code locations ... user voice.
    // ---------------------------------------------------------------------------------------------------

    PortfolioStore(const PortfolioStore&) = delete;
    PortfolioStore& operator=(const PortfolioStore&) = delete;

private:
    std::vector<std::string> replaceCaptures(const Uuid& surfaceID, ScreenSource source,
                                             const std::vector<ScreenCapture>& captures, const ScreenLibrary* library);
    std::vector<std::string> removeCapture(const Uuid& id, const ScreenLibrary* library);
    std::vector<std::string> insertReview(const ExperienceReview& review, const ScreenLibrary* library);

    PortfolioStore(std::unique_ptr<Database> database, std::optional<std::filesystem::path> inboxFolder);

    std::unique_ptr<Database> database_;
    std::optional<std::filesystem::path> inboxFolder_;
};

} // namespace bw
