#pragma once

// The one owner of the application's database. Every operation is a synchronous call that is safe from
// any thread: operations run one at a time on the store's single connection, each as a read or as one
// write transaction (rolled back whole when it fails).

#include "base/Date.h"
#include "base/Uuid.h"
#include "store/Database.h"
#include "store/Migrations.h"
#include "store/StoreError.h"

// Records of the portfolio operations.
#include "core/DesignBrief.h"
#include "core/Finding.h"
#include "core/LaunchPlanHandoff.h"
#include "core/PortfolioEntry.h"
#include "core/ProductCapability.h"
#include "core/ProductDraft.h"
#include "core/ProductProfile.h"
#include "core/ProductRun.h"
#include "core/ReExploration.h"
#include "core/Recommendation.h"
#include "core/RunSchedule.h"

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

    PortfolioStore(const PortfolioStore&) = delete;
    PortfolioStore& operator=(const PortfolioStore&) = delete;

private:
    PortfolioStore(std::unique_ptr<Database> database, std::optional<std::filesystem::path> inboxFolder);

    std::unique_ptr<Database> database_;
    std::optional<std::filesystem::path> inboxFolder_;
};

} // namespace bw
