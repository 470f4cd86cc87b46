#pragma once

// What the model asks of the engines (job routing, the research run, briefs, the Explorer, ...), behind one
// interface so the model can be built over fakes in tests and over the real engines in the application.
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
    // The research run and the periodic work. An engine this build does not have does nothing (or, where a
    // result is needed, says so by its answer); the defaults below are those answers.

    // One research run of the product. `changed` is called on the calling thread after every saved change
    // of the run; `stop` ends the run where it stands. Throws the run's errors. Default: throws that runs
    // cannot be made.
    virtual ProductRun runProduct(const PortfolioEntry& entry, RunTrigger trigger, const std::function<void()>& changed,
                                  std::stop_token stop);
    // When every switched-on connection within its budget is at a limit, when the first is back; otherwise
    // none. Throws the store's errors. Default: none.
    virtual std::optional<Date> limitedUntil();
    // The product's knowledge work (its capability inventory and the audit of its recommendations). Reports
    // nothing. Default: nothing.
    virtual void syncKnowledge(const PortfolioEntry& entry, Date now, std::stop_token stop);
    // The store reviews of the product's surfaces; never throws (each surface keeps its sync state).
    // Default: nothing.
    virtual void syncReviews(const PortfolioEntry& entry, std::stop_token stop);
    // The product's daily metrics; never throws. Default: nothing.
    virtual void syncMeasurements(const PortfolioEntry& entry, std::stop_token stop);
    // The product's new releases, then the outcomes of shipped roadmap items as of now; never throws.
    // Default: nothing.
    virtual void refreshRoadmap(const PortfolioEntry& entry, Date now, std::stop_token stop);
    // Whether a research run has succeeded since the newest digest (true without one). Throws the store's
    // errors. Default: false, so no digest is written without a digest writer.
    virtual bool hasNewResearch(std::optional<Date> newestDigest);
    // Writes and stores a new portfolio digest. Throws the writer's errors. Default: throws.
    virtual PortfolioDigest writeDigest(std::stop_token stop);
    // Researches one segment of an exploration and stores its opportunities; `stage` is called (on the
    // calling thread) with each stage the research enters. Throws the research's errors. Default: throws.
    virtual void researchSegment(const MarketSegment& segment, const Uuid& explorationID,
                                 const std::function<void(SegmentResearchStage)>& stage, std::stop_token stop);
    // The icon of the product's public store listing or website, as image data; none when nothing was
    // found. Default: none.
    virtual std::optional<std::vector<std::uint8_t>> findIcon(const PortfolioEntry& entry, std::stop_token stop);
    // Drafts the product's goal and profile from the entry, its store listing and the project folders (in
    // order) with an AI job, and saves the draft, keeping a confirmed goal and an owner's profile. Throws the
    // drafter's and the job's errors (AIConsentNeeded among them). Default: throws that this build cannot
    // draft.
    virtual DraftSaveOutcome draftProduct(const PortfolioEntry& entry,
                                          const std::vector<std::filesystem::path>& folders, std::stop_token stop);

    // -----------------------------------------------------------------------------------------------------
    // Briefs, re-exploration and the owner's ideas. Each throws its job's errors (AIConsentNeeded among them)
    // and the store's; the defaults throw that this build cannot do the work, or answer nothing.

    // The typical seconds of a job of the kind on the connection that would serve it; none when unknown.
    // Never throws. Default: none.
    virtual std::optional<double> typicalDuration(AgentJobType jobType);
    // The outside excerpts a brief for these recommendations would quote, each with its flags. Default:
    // none.
    virtual std::vector<EvidenceExcerpt> briefExcerpts(const PortfolioEntry& entry,
                                                       const std::vector<Recommendation>& recommendations,
                                                       const std::vector<Finding>& findings,
                                                       const std::vector<UserTheme>& themes,
                                                       const std::vector<ExperienceReview>& reviews);
    // Writes and saves the next version of a brief; `progress` is called on the calling thread with each
    // step. Default: throws.
    virtual DesignBrief writeBrief(const BriefRequest& request, const std::function<void(BriefStep)>& progress,
                                   std::stop_token stop);
    // Re-explores a parked recommendation and stores the result. Default: throws.
    virtual void reExplore(const PortfolioEntry& entry, const Recommendation& recommendation, std::stop_token stop);
    // The owner's raw idea sharpened into a draft. Default: throws.
    virtual RefinedIdea refineIdea(const PortfolioEntry& entry, const std::string& idea, const std::string& why,
                                   std::stop_token stop);
    // The draft rewritten to follow the owner's notes. Default: throws.
    virtual RefinedIdea reviseRecommendation(const PortfolioEntry& entry, const Recommendation& recommendation,
                                             const RefinedIdea& draft, const std::string& notes, std::stop_token stop);

    // -----------------------------------------------------------------------------------------------------
    // Brief handoffs, standards checks and standards reviews: files written into project folders for coding
    // agents, read back for their completion notes, and the AI check of a product against its standards.

    // Writes the brief into each folder (never over a file there), records one handoff per folder and starts
    // the lineage's roadmap item. Throws HandoffError, ProjectFileError and the store's errors. Default:
    // throws that this build can't hand briefs off.
    virtual std::vector<BriefHandoff> sendHandoff(const DesignBrief& brief, const std::vector<CodeLocation>& locations);
    // Closes the open handoffs whose files now report the work done, as of `now`; true when one was closed.
    // Throws the store's errors. Default: false.
    virtual bool checkHandoffCompletions(Date now);
    // Writes a standards review into each folder and records one review per folder, all sent at `sentAt`.
    // Throws HandoffError, StandardsReviewError, ProjectFileError and the store's errors. Default: throws that
    // this build can't send reviews.
    virtual std::vector<StandardsReview> sendStandardsReview(const Uuid& productID, const std::string& productName,
                                                             const std::vector<CodeLocation>& locations, Date sentAt);
    // The same for standards reviews. Default: false.
    virtual bool checkReviewCompletions(Date now);
    // Checks the product against the standards that apply to it with one AI job over its material (its
    // project folders in order) and stores the check in place of its earlier one. Throws
    // StandardsReviewError, the job's and the store's errors. Default: throws that this build can't check.
    virtual StandardsCheck checkStandards(const PortfolioEntry& entry, const std::vector<std::filesystem::path>& folders,
                                          Date now, std::stop_token stop);
    // Measures and stores the outcomes of shipped roadmap items that have none yet, as of `now`. Throws the
    // tracker's errors. Default: nothing.
    virtual void measureOutcomes(Date now);

    // -----------------------------------------------------------------------------------------------------
    // The Explorer's niches, segment maps and look across the portfolio (defaults in ModelEnginesExplorer.cpp:
    // they throw that this build can't do the work). Each throws its job's errors (AIConsentNeeded among them)
    // and the store's.

    // A niche proposed for the chosen products and the owner's text (trimmed here); with no product, the text
    // alone without an AI job.
    virtual NicheDraft placeNiche(const std::vector<PortfolioEntry>& entries, const std::string& ownerText,
                                  std::stop_token stop);
    // Maps the exploration's niche into segments, stored in place of its earlier ones. Throws ExplorerError
    // nothingFound when no segment is usable, and DatabaseError recordNotFound when the exploration is gone.
    virtual std::vector<MarketSegment> mapSegments(const Uuid& explorationID, std::stop_token stop);
    // Stores a shared exploration of the opportunities that connect the portfolio's products, and gives it.
    // Throws ExplorerError notEnoughProducts with fewer than two products.
    virtual Exploration lookAcrossPortfolio(std::stop_token stop);
    // Storefront, growth and competitors, asked for from the product page. Each AI job throws its errors
    // (AIConsentNeeded among them) and the store's; the defaults throw that this build cannot do the work.

    // Captures the product's pages and store screenshots into the screen library; each surface keeps its
    // capture state. Never throws. Default: nothing.
    virtual void collectScreens(const PortfolioEntry& entry, std::stop_token stop);
    // Reviews the product's public listing and saves a storefront review per surface. Default: throws.
    virtual void reviewStorefront(const PortfolioEntry& entry, std::stop_token stop);
    // Saves AI's growth ideas for the product as proposed recommendations. Default: throws.
    virtual void suggestGrowth(const PortfolioEntry& entry, std::stop_token stop);
    // Merges AI's competitors of the product into its stored list. Default: throws.
    virtual void findCompetitors(const PortfolioEntry& entry, std::stop_token stop);
    // Screenshot sets.

    // The set with its slides drafted for the product by one AI job over the product's real screens, saved
    // (the owner's edited slides keep their words). Throws ScreenshotSetError (no readable screen, a reply
    // that fails the claim check), the job's errors (AIConsentNeeded among them) and the store's; nothing is
    // saved then. Default: throws that this build can't draft screenshot sets.
    virtual ScreenshotSet draftScreenshotStory(const PortfolioEntry& entry, const ScreenshotSet& set,
                                               std::stop_token stop);
    // Concept briefs of Explorer opportunities. Each runs one AI job over the opportunity as given and stores
    // it with the new current brief (the brief it had joins the earlier ones). `decisions` keep (true) or
    // leave out (false) flagged review quotes by key. Each throws its job's errors (AIConsentNeeded among
    // them) and the store's (an opportunity gone meanwhile among them); the defaults throw that this build
    // can't write concept briefs.

    virtual void writeOpportunityBrief(const Opportunity& opportunity, const Exploration& exploration,
                                       const std::map<std::string, bool>& decisions, std::stop_token stop);
    // The next version of the current brief, following the owner's instructions (trimmed here); the trimmed
    // instructions are kept as the version's owner note.
    virtual void reviseOpportunityBrief(const Opportunity& opportunity, const Exploration& exploration,
                                        const std::string& instructions, const std::map<std::string, bool>& decisions,
                                        std::stop_token stop);
    // Screens and experience reviews: the product's pages and store screenshots in the screen library, the
    // owner's own screenshots, and the AI's review of one journey through them.

    // Adds each of the images that is a usable picture as a current screen of the surface, from the owner;
    // the others are skipped. Returns how many were added and which were skipped, with why. Throws the
    // library's and the store's errors (nothing is added then). Default: throws that this build can't add
    // screenshots.
    virtual ScreenImport importScreenshots(const std::vector<std::vector<std::uint8_t>>& images,
                                           const Surface& surface);
    // Reviews one journey of the product over its current screens with an AI job, outside any research run,
    // and stores the review; none when the product has no screen to review. Throws the job's errors
    // (AIConsentNeeded among them) and the store's. Default: throws that this build can't review.
    virtual std::optional<ExperienceReview> reviewExperience(const PortfolioEntry& entry, std::stop_token stop);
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
