#pragma once

// What the model asks of the engines (job routing, the research run, briefs, the Explorer, ...), behind one
// interface so the model can be built over fakes in tests and over the real engines in the application.
// Every operation is pure: the application's engines answer each one themselves, so none of them can be left
// doing nothing by accident. UnavailableEngines answers each as a build without that engine would (what each
// comment below calls "Unavailable"); the unrouted engines and test doubles start from it.
// Every call blocks and runs on one of the model's worker threads, never on the GUI thread; an
// implementation must be safe to call from several threads at once (the engines share only the store,
// which serialises its own work). Calls throw the engine's own errors, which the model's error path shows.

#include "app/model/AIServices.h"
#include "evolution/ScreenImport.h"
#include "store/ScreenLibrary.h"

#include "base/Date.h"
#include "base/Uuid.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace bw {

class AgentProvider;
class PortfolioStore;
enum class AgentJobType;
enum class RunTrigger;
enum class SegmentResearchStage;
struct BriefHandoff;
struct BuildStandard;
struct CodeLocation;
struct JobPreview;
struct MarketSegment;
struct PortfolioDigest;
struct PortfolioEntry;
struct ProductRun;
struct StandardsCheck;
struct StandardsReview;
struct DraftSaveOutcome;
struct Surface;
// Used by the decision, brief and idea engines below.
enum class BriefStep;
struct BriefRequest;
struct DesignBrief;
struct EvidenceExcerpt;
struct ExperienceReview;
struct Finding;
struct Recommendation;
struct RefinedIdea;
struct UserTheme;
// Used by the Explorer's engines below.
struct Exploration;
struct NicheDraft;
// Used by the screenshot-set engines below.
struct ScreenshotSet;
// Used by the concept brief engines below.
struct Exploration;
struct Opportunity;

class ModelEngines {
public:
    virtual ~ModelEngines() = default;

    // The providers of the usable connections for a job kind, in routed order. Throws the routing's
    // errors (every switched-on connection at a limit, the store's errors).
    virtual std::vector<std::shared_ptr<const AgentProvider>> routedProviders(AgentJobType jobType) = 0;
    // Where a job of the kind would go now: at most two ready destinations, or the routing's problem.
    // Never throws.
    virtual JobPreview preview(AgentJobType jobType) = 0;

    // -----------------------------------------------------------------------------------------------------
    // The research run and the periodic work. Without the engine, an operation does nothing (or, where a
    // result is needed, says so by its answer).

    // One research run of the product. `changed` is called on the calling thread after every saved change
    // of the run; `stop` ends the run where it stands. Throws the run's errors. Unavailable: throws that runs
    // cannot be made.
    virtual ProductRun runProduct(const PortfolioEntry& entry, RunTrigger trigger, const std::function<void()>& changed,
                                  std::stop_token stop) = 0;
    // When every switched-on connection within its budget is at a limit, when the first is back; otherwise
    // none. Throws the store's errors. Unavailable: none.
    virtual std::optional<Date> limitedUntil() = 0;
    // The product's knowledge work (its capability inventory and the audit of its recommendations). Reports
    // nothing. Unavailable: nothing.
    virtual void syncKnowledge(const PortfolioEntry& entry, Date now, std::stop_token stop) = 0;
    // The store reviews of the product's surfaces; never throws (each surface keeps its sync state).
    // Unavailable: nothing.
    virtual void syncReviews(const PortfolioEntry& entry, std::stop_token stop) = 0;
    // The product's daily metrics; never throws. Unavailable: nothing.
    virtual void syncMeasurements(const PortfolioEntry& entry, std::stop_token stop) = 0;
    // The product's new releases, then the outcomes of shipped roadmap items as of now; never throws.
    // Unavailable: nothing.
    virtual void refreshRoadmap(const PortfolioEntry& entry, Date now, std::stop_token stop) = 0;
    // Whether a research run has succeeded since the newest digest (true without one). Throws the store's
    // errors. Unavailable: false, so no digest is written without a digest writer.
    virtual bool hasNewResearch(std::optional<Date> newestDigest) = 0;
    // Writes and stores a new portfolio digest. Throws the writer's errors. Unavailable: throws.
    virtual PortfolioDigest writeDigest(std::stop_token stop) = 0;
    // Researches one segment of an exploration and stores its opportunities; `stage` is called (on the
    // calling thread) with each stage the research enters. Throws the research's errors. Unavailable: throws.
    virtual void researchSegment(const MarketSegment& segment, const Uuid& explorationID,
                                 const std::function<void(SegmentResearchStage)>& stage, std::stop_token stop) = 0;
    // The icon of the product's public store listing or website, as image data; none when nothing was
    // found. Unavailable: none.
    virtual std::optional<std::vector<std::uint8_t>> findIcon(const PortfolioEntry& entry, std::stop_token stop) = 0;
    // Drafts the product's goal and profile from the entry, its store listing and the project folders (in
    // order) with an AI job, and saves the draft, keeping a confirmed goal and an owner's profile. Throws the
    // drafter's and the job's errors (AIConsentNeeded among them). Unavailable: throws that this build cannot
    // draft.
    virtual DraftSaveOutcome draftProduct(const PortfolioEntry& entry,
                                          const std::vector<std::filesystem::path>& folders, std::stop_token stop) = 0;

    // -----------------------------------------------------------------------------------------------------
    // Briefs, re-exploration and the owner's ideas. Each throws its job's errors (AIConsentNeeded among them)
    // and the store's; unavailable, they throw that this build cannot do the work, or answer nothing.

    // The typical seconds of a job of the kind on the connection that would serve it; none when unknown.
    // Never throws. Unavailable: none.
    virtual std::optional<double> typicalDuration(AgentJobType jobType) = 0;
    // The outside excerpts a brief for these recommendations would quote, each with its flags. Unavailable:
    // none.
    virtual std::vector<EvidenceExcerpt> briefExcerpts(const PortfolioEntry& entry,
                                                       const std::vector<Recommendation>& recommendations,
                                                       const std::vector<Finding>& findings,
                                                       const std::vector<UserTheme>& themes,
                                                       const std::vector<ExperienceReview>& reviews) = 0;
    // Writes and saves the next version of a brief; `progress` is called on the calling thread with each
    // step. Unavailable: throws.
    virtual DesignBrief writeBrief(const BriefRequest& request, const std::function<void(BriefStep)>& progress,
                                   std::stop_token stop) = 0;
    // Re-explores a parked recommendation and stores the result. Unavailable: throws.
    virtual void reExplore(const PortfolioEntry& entry, const Recommendation& recommendation, std::stop_token stop) = 0;
    // The owner's raw idea sharpened into a draft. Unavailable: throws.
    virtual RefinedIdea refineIdea(const PortfolioEntry& entry, const std::string& idea, const std::string& why,
                                   std::stop_token stop) = 0;
    // The draft rewritten to follow the owner's notes. Unavailable: throws.
    virtual RefinedIdea reviseRecommendation(const PortfolioEntry& entry, const Recommendation& recommendation,
                                             const RefinedIdea& draft, const std::string& notes,
                                             std::stop_token stop) = 0;

    // -----------------------------------------------------------------------------------------------------
    // Brief handoffs, standards checks and standards reviews: files written into project folders for coding
    // agents, read back for their completion notes, and the AI check of a product against its standards.

    // Writes the brief into each folder (never over a file there), records one handoff per folder and starts
    // the lineage's roadmap item. Throws HandoffError, ProjectFileError and the store's errors. Unavailable:
    // throws that this build can't hand briefs off.
    virtual std::vector<BriefHandoff> sendHandoff(const DesignBrief& brief,
                                                  const std::vector<CodeLocation>& locations) = 0;
    // Closes the open handoffs whose files now report the work done, as of `now`; true when one was closed.
    // Throws the store's errors. Unavailable: false.
    virtual bool checkHandoffCompletions(Date now) = 0;
    // Writes a standards review into each folder and records one review per folder, all sent at `sentAt`.
    // Throws HandoffError, StandardsReviewError, ProjectFileError and the store's errors. Unavailable: throws that
    // this build can't send reviews.
    virtual std::vector<StandardsReview> sendStandardsReview(const Uuid& productID, const std::string& productName,
                                                             const std::vector<CodeLocation>& locations,
                                                             Date sentAt) = 0;
    // The same for standards reviews. Unavailable: false.
    virtual bool checkReviewCompletions(Date now) = 0;
    // Checks the product against the standards that apply to it with one AI job over its material (its
    // project folders in order) and stores the check in place of its earlier one. Throws
    // StandardsReviewError, the job's and the store's errors. Unavailable: throws that this build can't check.
    virtual StandardsCheck checkStandards(const PortfolioEntry& entry,
                                          const std::vector<std::filesystem::path>& folders, Date now,
                                          std::stop_token stop) = 0;
    // Measures and stores the outcomes of shipped roadmap items that have none yet, as of `now`. Throws the
    // tracker's errors. Unavailable: nothing.
    virtual void measureOutcomes(Date now) = 0;

    // -----------------------------------------------------------------------------------------------------
    // The Explorer's niches, segment maps and look across the portfolio (unavailable, they throw that this build can't
    // do the work). Each throws its job's errors (AIConsentNeeded among them) and the store's.

    // A niche proposed for the chosen products and the owner's text (trimmed here); with no product, the text
    // alone without an AI job.
    virtual NicheDraft placeNiche(const std::vector<PortfolioEntry>& entries, const std::string& ownerText,
                                  std::stop_token stop) = 0;
    // Maps the exploration's niche into segments, stored in place of its earlier ones. Throws ExplorerError
    // nothingFound when no segment is usable, and DatabaseError recordNotFound when the exploration is gone.
    virtual std::vector<MarketSegment> mapSegments(const Uuid& explorationID, std::stop_token stop) = 0;
    // Stores a shared exploration of the opportunities that connect the portfolio's products, and gives it.
    // Throws ExplorerError notEnoughProducts with fewer than two products.
    virtual Exploration lookAcrossPortfolio(std::stop_token stop) = 0;
    // Storefront, growth and competitors, asked for from the product page. Each AI job throws its errors
    // (AIConsentNeeded among them) and the store's; unavailable, they throw that this build cannot do the work.

    // Captures the product's pages and store screenshots into the screen library; each surface keeps its
    // capture state. Never throws. Unavailable: nothing.
    virtual void collectScreens(const PortfolioEntry& entry, std::stop_token stop) = 0;
    // Reviews the product's public listing and saves a storefront review per surface. Unavailable: throws.
    virtual void reviewStorefront(const PortfolioEntry& entry, std::stop_token stop) = 0;
    // Saves AI's growth ideas for the product as proposed recommendations. Unavailable: throws.
    virtual void suggestGrowth(const PortfolioEntry& entry, std::stop_token stop) = 0;
    // Merges AI's competitors of the product into its stored list. Unavailable: throws.
    virtual void findCompetitors(const PortfolioEntry& entry, std::stop_token stop) = 0;
    // Screenshot sets.

    // The set with its slides drafted for the product by one AI job over the product's real screens, saved
    // (the owner's edited slides keep their words). Throws ScreenshotSetError (no readable screen, a reply
    // that fails the claim check), the job's errors (AIConsentNeeded among them) and the store's; nothing is
    // saved then. Unavailable: throws that this build can't draft screenshot sets.
    virtual ScreenshotSet draftScreenshotStory(const PortfolioEntry& entry, const ScreenshotSet& set,
                                               std::stop_token stop) = 0;
    // Concept briefs of Explorer opportunities. Each runs one AI job over the opportunity as given and stores
    // it with the new current brief (the brief it had joins the earlier ones). `decisions` keep (true) or
    // leave out (false) flagged review quotes by key. Each throws its job's errors (AIConsentNeeded among
    // them) and the store's (an opportunity gone meanwhile among them); unavailable, they throw that this
    // build can't write concept briefs.

    virtual void writeOpportunityBrief(const Opportunity& opportunity, const Exploration& exploration,
                                       const std::map<std::string, bool>& decisions, std::stop_token stop) = 0;
    // The next version of the current brief, following the owner's instructions (trimmed here); the trimmed
    // instructions are kept as the version's owner note.
    virtual void reviseOpportunityBrief(const Opportunity& opportunity, const Exploration& exploration,
                                        const std::string& instructions, const std::map<std::string, bool>& decisions,
                                        std::stop_token stop) = 0;
    // Screens and experience reviews: the product's pages and store screenshots in the screen library, the
    // owner's own screenshots, and the AI's review of one journey through them.

    // Adds each of the images that is a usable picture as a current screen of the surface, from the owner;
    // the others are skipped. Returns how many were added and which were skipped, with why. Throws the
    // library's and the store's errors (nothing is added then). Unavailable: throws that this build can't add
    // screenshots.
    virtual ScreenImport importScreenshots(const std::vector<std::vector<std::uint8_t>>& images,
                                           const Surface& surface) = 0;
    // Reviews one journey of the product over its current screens with an AI job, outside any research run,
    // and stores the review; none when the product has no screen to review. Throws the job's errors
    // (AIConsentNeeded among them) and the store's. Unavailable: throws that this build can't review.
    virtual std::optional<ExperienceReview> reviewExperience(const PortfolioEntry& entry, std::stop_token stop) = 0;
};

// Every operation answered as a build without its engine answers it: what does nothing does nothing, what must
// answer says that this build can't do the work. The unrouted engines and test doubles start from it; the
// application's own engines never do.
class UnavailableEngines : public ModelEngines {
public:
    ProductRun runProduct(const PortfolioEntry& entry, RunTrigger trigger, const std::function<void()>& changed,
                          std::stop_token stop) override;
    std::optional<Date> limitedUntil() override;
    void syncKnowledge(const PortfolioEntry& entry, Date now, std::stop_token stop) override;
    void syncReviews(const PortfolioEntry& entry, std::stop_token stop) override;
    void syncMeasurements(const PortfolioEntry& entry, std::stop_token stop) override;
    void refreshRoadmap(const PortfolioEntry& entry, Date now, std::stop_token stop) override;
    bool hasNewResearch(std::optional<Date> newestDigest) override;
    PortfolioDigest writeDigest(std::stop_token stop) override;
    void researchSegment(const MarketSegment& segment, const Uuid& explorationID,
                         const std::function<void(SegmentResearchStage)>& stage, std::stop_token stop) override;
    std::optional<std::vector<std::uint8_t>> findIcon(const PortfolioEntry& entry, std::stop_token stop) override;
    DraftSaveOutcome draftProduct(const PortfolioEntry& entry, const std::vector<std::filesystem::path>& folders,
                                  std::stop_token stop) override;
    std::optional<double> typicalDuration(AgentJobType jobType) override;
    std::vector<EvidenceExcerpt> briefExcerpts(const PortfolioEntry& entry,
                                               const std::vector<Recommendation>& recommendations,
                                               const std::vector<Finding>& findings,
                                               const std::vector<UserTheme>& themes,
                                               const std::vector<ExperienceReview>& reviews) override;
    DesignBrief writeBrief(const BriefRequest& request, const std::function<void(BriefStep)>& progress,
                           std::stop_token stop) override;
    void reExplore(const PortfolioEntry& entry, const Recommendation& recommendation, std::stop_token stop) override;
    RefinedIdea refineIdea(const PortfolioEntry& entry, const std::string& idea, const std::string& why,
                           std::stop_token stop) override;
    RefinedIdea reviseRecommendation(const PortfolioEntry& entry, const Recommendation& recommendation,
                                     const RefinedIdea& draft, const std::string& notes, std::stop_token stop) override;
    std::vector<BriefHandoff> sendHandoff(const DesignBrief& brief,
                                          const std::vector<CodeLocation>& locations) override;
    bool checkHandoffCompletions(Date now) override;
    std::vector<StandardsReview> sendStandardsReview(const Uuid& productID, const std::string& productName,
                                                     const std::vector<CodeLocation>& locations, Date sentAt) override;
    bool checkReviewCompletions(Date now) override;
    StandardsCheck checkStandards(const PortfolioEntry& entry, const std::vector<std::filesystem::path>& folders,
                                  Date now, std::stop_token stop) override;
    void measureOutcomes(Date now) override;
    NicheDraft placeNiche(const std::vector<PortfolioEntry>& entries, const std::string& ownerText,
                          std::stop_token stop) override;
    std::vector<MarketSegment> mapSegments(const Uuid& explorationID, std::stop_token stop) override;
    Exploration lookAcrossPortfolio(std::stop_token stop) override;
    void collectScreens(const PortfolioEntry& entry, std::stop_token stop) override;
    void reviewStorefront(const PortfolioEntry& entry, std::stop_token stop) override;
    void suggestGrowth(const PortfolioEntry& entry, std::stop_token stop) override;
    void findCompetitors(const PortfolioEntry& entry, std::stop_token stop) override;
    ScreenshotSet draftScreenshotStory(const PortfolioEntry& entry, const ScreenshotSet& set,
                                       std::stop_token stop) override;
    void writeOpportunityBrief(const Opportunity& opportunity, const Exploration& exploration,
                               const std::map<std::string, bool>& decisions, std::stop_token stop) override;
    void reviseOpportunityBrief(const Opportunity& opportunity, const Exploration& exploration,
                                const std::string& instructions, const std::map<std::string, bool>& decisions,
                                std::stop_token stop) override;
    ScreenImport importScreenshots(const std::vector<std::vector<std::uint8_t>>& images,
                                   const Surface& surface) override;
    std::optional<ExperienceReview> reviewExperience(const PortfolioEntry& entry, std::stop_token stop) override;
};

// What the engines are built from.
struct EngineContext {
    std::shared_ptr<PortfolioStore> store;
    AIServices services;
    ScreenLibrary library;
    // The consent gate: throws AIConsentNeeded while the owner has not acknowledged what leaves the
    // computer. The job performer calls it before it asks for the providers of every AI job.
    std::function<void()> requireConsent;
    // The model's clock: what the engines record is dated by it.
    Clock clock = systemClock();
};

using EngineMaker = std::function<std::unique_ptr<ModelEngines>(const EngineContext&)>;

// Engines for a build that has no job routing: no job can be sent, and the preview says why.
std::unique_ptr<ModelEngines> makeUnroutedEngines(const EngineContext& context);

// The application's engines: jobs routed over the owner's connections through the consent gate, and the
// research run. Never fails.
std::unique_ptr<ModelEngines> makeRoutedEngines(const EngineContext& context);

} // namespace bw
