// The application's engines: every AI job asks the consent gate, then the owner's connections in routed
// order; research runs go through the product runner over the same routes.

#include "agents/AgentProvider.h"
#include "app/model/ModelEngines.h"
#include "app/model/OutsideDataRefreshing.h"
#include "core/JobPreview.h"
#include "core/ProductProfile.h"
#include "core/PortfolioEntry.h"
#include "core/ProductRun.h"
#include "store/PortfolioStore.h"
#include "evolution/AgentRoutes.h"
#include "evolution/ExplorerEngine.h"
#include "evolution/BriefWriter.h"
#include "evolution/IdeaRefiner.h"
#include "evolution/ReExplorer.h"
#include "evolution/JobPerformer.h"
#include "evolution/KnowledgeSync.h"
#include "evolution/ProductDrafter.h"
#include "evolution/ProductRunner.h"
#include "evolution/ReviewSync.h"
#include "evolution/HandoffSender.h"
#include "evolution/StandardsChecker.h"
#include "evolution/StandardsReviewSender.h"
// Market, experience and growth engines.
#include "core/PortfolioDigest.h"
#include "evolution/DigestWriter.h"
#include "evolution/MeasurementSync.h"
#include "evolution/RoadmapTracker.h"
// The research run's screen, market, experience and growth parts.
#include "capture/ProductIconFinder.h"
#include "capture/WebPageCapturer.h"
#include "evolution/CompetitorFinder.h"
#include "evolution/ExperienceReviewer.h"
#include "evolution/GrowthAdvisor.h"
#include "evolution/ScreenCollector.h"
#include "evolution/StorefrontReviewer.h"
// Screenshot sets.
#include "core/ScreenshotSet.h"
#include "evolution/ScreenshotStoryDrafter.h"
#include "core/ExperienceReview.h"
#include "core/Product.h"

#include <chrono>
#include <map>

namespace bw {

namespace {

// Built on the interface itself, never on UnavailableEngines: the compiler holds it to every operation.
class RoutedEngines final : public ModelEngines, public OutsideDataRefreshing {
public:
    // Members are made in the order of their declarations below, whatever the order of this list.
    // Three steps rely on it: providers_ wraps a function taken from routes_, the shared parts are
    // made with providers_, and runner_ copies the pointers of those parts through runEngines().
    // Moving a part's declaration below runner_ would let runEngines() read a pointer that is not
    // yet made.
    explicit RoutedEngines(const EngineContext& context)
        : routes_(context.store,
                  [services = context.services](const AIConnection& connection) {
                      // The lambda keeps its own copy of the services, so it does not rely on the
                      // context, which is only borrowed for the length of the constructor.
                      return services.provider(connection);
                  },
                  EngineEnvironment{context.clock, [] { return Uuid::random(); }, context.services.calendar}),
          providers_(gatedProviders(context.requireConsent, routes_.jobProviders())),
          reviewSync_(reviewSync(context)),
          measurement_(measurementSync(context)),
          roadmap_(roadmapTracker(context)),
          screenCollector_(screenCollector(context)),
          experienceReviewer_(experienceReviewer(context, providers_)),
          competitorFinder_(competitorFinder(context, providers_)),
          storefrontReviewer_(storefrontReviewer(context, providers_)),
          growthAdvisor_(growthAdvisor(context, providers_)),
          knowledge_(std::make_shared<KnowledgeSync>(JobPerformer(context.store, providers_, engineEnvironment(context)))),
          runner_(context.store, runEngines(), providers_,
                  EngineEnvironment{context.clock, [] { return Uuid::random(); }, context.services.calendar}),
          drafter_(JobPerformer(context.store, providers_,
                                EngineEnvironment{context.clock, [] { return Uuid::random(); },
                                                  context.services.calendar}),
                   ProductContextBuilder{standardFetcher()}),
          briefWriter_(context.store, JobPerformer(context.store, providers_, engineEnvironment(context)),
                       ProductContextBuilder{standardFetcher()}),
          reExplorer_(context.store, JobPerformer(context.store, providers_, engineEnvironment(context))),
          ideaRefiner_(context.store, JobPerformer(context.store, providers_, engineEnvironment(context))),
          handoffSender_(context.store, engineEnvironment(context)),
          reviewSender_(context.store, engineEnvironment(context)),
          checker_(context.store, JobPerformer(context.store, providers_, engineEnvironment(context)),
                   ProductContextBuilder{standardFetcher()}),
          digest_(context.store, JobPerformer(context.store, providers_, engineEnvironment(context))),
          explorer_(context.store, JobPerformer(context.store, providers_, engineEnvironment(context)),
                    context.services.competitorReviewMiner()),
          store_(context.store),
          iconFinder_{context.services.storeFetch()},
          screenshotDrafter_(screenshotDrafter(context, providers_)),
          services_(context.services),
          environment_(engineEnvironment(context)) {}

    // Goes through the gated function, so merely asking for the list calls the consent gate. When
    // the gate throws, the exception reaches the caller and no routing takes place.
    std::vector<std::shared_ptr<const AgentProvider>> routedProviders(AgentJobType jobType) override {
        return providers_(jobType);
    }

    // Asks the routes directly and not providers_, so a preview does not call the consent gate.
    // The same holds for limitedUntil and typicalDuration.
    JobPreview preview(AgentJobType jobType) override { return routes_.preview(jobType); }

    // The runner works with the very instances that the single operations of this class use, so
    // whatever state a part keeps is common to a full run and to a call such as collectScreens or
    // syncReviews.
    ProductRun runProduct(const PortfolioEntry& entry, RunTrigger trigger, const std::function<void()>& changed,
                          std::stop_token stop) override {
        return runner_.run(entry, trigger, changed, std::move(stop));
    }

    std::optional<Date> limitedUntil() override { return routes_.nextAvailableDate(); }

    // Uses the knowledge engine that was also handed to the runner. Its job performer holds the
    // gated providers, so a job it sends asks for consent first.
    void syncKnowledge(const PortfolioEntry& entry, Date now, std::stop_token stop) override {
        knowledge_->syncKnowledge(entry, now, std::move(stop));
    }

    // The icon of the store listing or the website; the lookup is short and ends on its own.
    std::optional<std::vector<std::uint8_t>> findIcon(const PortfolioEntry& entry, std::stop_token) override {
        // The stop token has no name because the finder does not take one: a stop request made
        // during the lookup does not cut it short.
        return iconFinder_.findIcon(entry);
    }

    // The drafter has a job performer of its own over the gated providers and a context builder
    // that reads through the standard fetcher. The token is moved on because nothing here needs it
    // afterwards.
    DraftSaveOutcome draftProduct(const PortfolioEntry& entry, const std::vector<std::filesystem::path>& folders,
                                  std::stop_token stop) override {
        return drafter_.draft(entry, folders, std::move(stop));
    }

    // Briefs, re-exploration and the owner's ideas.
    std::optional<double> typicalDuration(AgentJobType jobType) override { return routes_.typicalDuration(jobType); }

    // Comes from the same writer as writeBrief, but takes neither a progress callback nor a stop
    // token, so a caller cannot interrupt it once it has begun.
    std::vector<EvidenceExcerpt> briefExcerpts(const PortfolioEntry& entry,
                                               const std::vector<Recommendation>& recommendations,
                                               const std::vector<Finding>& findings,
                                               const std::vector<UserTheme>& themes,
                                               const std::vector<ExperienceReview>& reviews) override {
        return briefWriter_.evidenceExcerpts(entry, recommendations, findings, themes, reviews);
    }

    DesignBrief writeBrief(const BriefRequest& request, const std::function<void(BriefStep)>& progress,
                           std::stop_token stop) override {
        return briefWriter_.writeBrief(request, progress, std::move(stop));
    }

    void reExplore(const PortfolioEntry& entry, const Recommendation& recommendation, std::stop_token stop) override {
        reExplorer_.reExplore(entry, recommendation, std::move(stop));
    }

    RefinedIdea refineIdea(const PortfolioEntry& entry, const std::string& idea, const std::string& why,
                           std::stop_token stop) override {
        return ideaRefiner_.refineIdea(entry, idea, why, std::move(stop));
    }

    // Refining a new idea and revising an existing recommendation share one refiner and one result
    // type. Here the caller passes the current draft along with the notes, since this class keeps
    // no draft between calls.
    RefinedIdea reviseRecommendation(const PortfolioEntry& entry, const Recommendation& recommendation,
                                     const RefinedIdea& draft, const std::string& notes,
                                     std::stop_token stop) override {
        return ideaRefiner_.reviseRecommendation(entry, recommendation, draft, notes, std::move(stop));
    }

    // Handoffs, standards reviews and standards checks.
    std::vector<BriefHandoff> sendHandoff(const DesignBrief& brief,
                                          const std::vector<CodeLocation>& locations) override {
        // The sender is made from the store and the environment alone, without providers_, so
        // sending a handoff does not pass through the gated routing that AI jobs use. The sender
        // for standards reviews is made the same way.
        return handoffSender_.send(brief, locations);
    }
    // Polls the same sender that sent the handoffs. The time comes from the caller and is not read
    // from the environment's clock here.
    bool checkHandoffCompletions(Date now) override { return handoffSender_.poll(now); }
    std::vector<StandardsReview> sendStandardsReview(const Uuid& productID, const std::string& productName,
                                                     const std::vector<CodeLocation>& locations,
                                                     Date sentAt) override {
        return reviewSender_.send(productID, productName, locations, sentAt);
    }
    bool checkReviewCompletions(Date now) override { return reviewSender_.poll(now); }
    StandardsCheck checkStandards(const PortfolioEntry& entry, const std::vector<std::filesystem::path>& folders,
                                  Date now, std::stop_token stop) override {
        // Unlike sendStandardsReview, the check runs here through a job performer over the gated
        // providers, so it can end in an exception from the consent gate before a provider is
        // asked.
        return checker_.checkStandards(entry, folders, now, std::move(stop));
    }

    // Market, experience and growth engines.
    void syncReviews(const PortfolioEntry& entry, std::stop_token stop) override {
        // This is the runner's own instance, kept for as long as the engines live. The trips of
        // fetchOutsideData build a separate one, because they want each source read only once.
        reviewSync_->sync(entry, std::move(stop));
    }
    void syncMeasurements(const PortfolioEntry& entry, std::stop_token stop) override {
        measurement_->syncMeasurements(entry, std::move(stop));
    }
    // Tracks first and measures second. An exception from tracking goes to the caller and skips
    // the measuring, while a standard exception from measuring is dropped, so a failed measurement
    // does not make the whole refresh count as failed.
    void refreshRoadmap(const PortfolioEntry& entry, Date now, std::stop_token stop) override {
        // The token is copied here because the measuring below needs it too; only that last use
        // may move it.
        roadmap_->track(entry, stop);
        try {
            roadmap_->measureOutcomes(now, std::move(stop));
        } catch (const std::exception&) {
            // The next pass measures again.
        }
    }
    // Fetches product after product in the given order until the trip's time is used up or a stop
    // is requested. The result may therefore be shorter than the request, and always covers its
    // first products. Nothing is handed to saveOutsideData here: the caller does that as a
    // separate step, and can try it again with the same data.
    std::vector<ProductOutsideData> fetchOutsideData(const std::vector<OutsideDataRequest>& products,
                                                     std::chrono::milliseconds trip, std::stop_token stop) override {
        // The steady clock does not jump when the system time is changed, so the trip's length
        // holds even then. Only time measured here counts, not the environment's clock.
        const auto began = std::chrono::steady_clock::now();
        // The trip's own engines, over sources read once for the trip: a source saved meanwhile counts from
        // the next trip, which starts at most one trip's length and one product's fetch later.
        const ReviewSync reviews(store_,
                                 readOnce<ReviewConnector>([services = services_](SurfaceKind kind) {
                                     return services.reviewConnector(kind);
                                 }),
                                 environment_);
        // Each readOnce call makes its own map, so the metric connectors and the review connectors
        // are remembered apart even for the same surface kind.
        const MeasurementSync metrics(store_,
                                      readOnce<MetricConnector>([services = services_](SurfaceKind kind) {
                                          return services.metricConnector(kind);
                                      }),
                                      environment_);
        std::vector<ProductOutsideData> found;
        for (const OutsideDataRequest& product : products) {
            // The limit is checked between products, never during one, and not before the first
            // has been fetched, so even a trip of zero length makes progress. With a trip of 60
            // seconds and 25 seconds a product, the checks fall at 25, 50 and 75 seconds: three
            // products are fetched and the fourth is left for later. A stop requested beforehand
            // still lets the first product's fetches begin, with the token passed to them.
            if (!found.empty() &&
                (stop.stop_requested() || std::chrono::steady_clock::now() - began >= trip))
                break;
            const PortfolioEntry& entry = product.entry;
            ProductOutsideData data{.productID = entry.id(), .reviews = {}, .metrics = {}, .releases = {}};
            // Without this flag the reviews stay empty, and the release lookup below then gets an
            // empty list, while metrics are fetched either way.
            if (product.withReviews) data.reviews = reviews.fetch(entry, stop);
            data.metrics = metrics.fetch(entry, stop);
            // Joins the items of all surfaces into one flat list for the release lookup. They are
            // copied, not moved, because data.reviews must still hold them when the result is
            // saved. Two surfaces with 3 and 2 items give a list of 5, in surface order.
            std::vector<UserVoiceItem> fetched;
            for (const SurfaceReviews& surface : data.reviews) {
                fetched.insert(fetched.end(), surface.items.begin(), surface.items.end());
            }
            // The lookup gets the items fetched a moment ago, since saving them is left to a later
            // call. It uses the lasting tracker, not one made for the trip.
            data.releases = roadmap_->findReleases(entry, fetched, stop);
            // Moved only after all three fetches are done, so an exception from one of them leaves
            // the method without a half-filled product in the list; the products found before it
            // are lost to the caller as well.
            found.push_back(std::move(data));
        }
        return found;
    }
    // The returned value speaks of the saving alone. Outcomes are measured whether or not the
    // saving succeeded, and a failed measurement leaves the result true, so the caller does not
    // save the same data twice because of it.
    bool saveOutsideData(const std::vector<ProductOutsideData>& found, Date now, std::stop_token stop) override {
        bool saved = true;
        try {
            // The namespace must be written out: inside the class the plain name finds this
            // member, which hides the free function and takes other arguments. The stop token is
            // not passed, so a stop request does not keep fetched data from being handed over for
            // saving.
            bw::saveOutsideData(*store_, found);
        } catch (const std::exception&) {
            // Nothing was written; the caller tries again with what it holds.
            saved = false;
        }
        try {
            roadmap_->measureOutcomes(now, std::move(stop));
        } catch (const std::exception&) {
            // The next pass measures again.
        }
        return saved;
    }
    // Only asks the digest writer whether there is something to write about; the digest itself is
    // made by writeDigest, which is where a stop token comes in.
    bool hasNewResearch(std::optional<Date> newestDigest) override { return digest_.hasNewResearch(newestDigest); }
    PortfolioDigest writeDigest(std::stop_token stop) override { return digest_.writeDigest(std::move(stop)); }

    // Takes no stop token and lets exceptions through to the caller, unlike the measuring steps in
    // refreshRoadmap and saveOutsideData, which drop them.
    void measureOutcomes(Date now) override { roadmap_->measureOutcomes(now); }

    // The Explorer.

    void researchSegment(const MarketSegment& segment, const Uuid& explorationID,
                         const std::function<void(SegmentResearchStage)>& stage, std::stop_token stop) override {
        // The exploration is read from the store before the engine starts, so the work sees its
        // stored state at that moment. If it has been deleted, the exception comes from here and
        // the engine is not called.
        explorer_.researchSegment(segment, storedExploration(explorationID), stage, std::move(stop));
    }

    // The Explorer's niches, segment maps and look across the portfolio.
    NicheDraft placeNiche(const std::vector<PortfolioEntry>& entries, const std::string& ownerText,
                          std::stop_token stop) override {
        return explorer_.placeNiche(entries, ownerText, std::move(stop));
    }
    std::vector<MarketSegment> mapSegments(const Uuid& explorationID, std::stop_token stop) override {
        // Takes an id and reads the stored exploration anew, as researchSegment does, so an
        // outdated copy held by a caller cannot slip in.
        return explorer_.mapSegments(storedExploration(explorationID), std::move(stop));
    }
    Exploration lookAcrossPortfolio(std::stop_token stop) override {
        return explorer_.lookAcrossPortfolio(std::move(stop));
    }

    // Storefront, growth and competitors.
    void collectScreens(const PortfolioEntry& entry, std::stop_token stop) override {
        // The collector is the one the runner also holds, as are the storefront, growth and
        // competitor engines called below.
        screenCollector_->collectScreens(entry, std::move(stop));
    }
    void reviewStorefront(const PortfolioEntry& entry, std::stop_token stop) override {
        storefrontReviewer_->reviewStorefront(entry, std::move(stop));
    }
    void suggestGrowth(const PortfolioEntry& entry, std::stop_token stop) override {
        growthAdvisor_->suggestGrowth(entry, std::move(stop));
    }
    void findCompetitors(const PortfolioEntry& entry, std::stop_token stop) override {
        competitorFinder_->findCompetitors(entry, std::move(stop));
    }

    // Screenshot sets.

    ScreenshotSet draftScreenshotStory(const PortfolioEntry& entry, const ScreenshotSet& set,
                                       std::stop_token stop) override {
        return screenshotDrafter_->draftScreenshotStory(entry, set, std::move(stop));
    }

    // Concept briefs of Explorer opportunities.

    void writeOpportunityBrief(const Opportunity& opportunity, const Exploration& exploration,
                               const std::map<std::string, bool>& decisions, std::stop_token stop) override {
        // Works on the exploration the caller passes and does not read it from the store again, in
        // contrast to researchSegment. The caller is thus responsible for how current it is.
        explorer_.writeOpportunityBrief(opportunity, exploration, decisions, std::move(stop));
    }
    void reviseOpportunityBrief(const Opportunity& opportunity, const Exploration& exploration,
                                const std::string& instructions, const std::map<std::string, bool>& decisions,
                                std::stop_token stop) override {
        explorer_.reviseOpportunityBrief(opportunity, exploration, instructions, decisions, std::move(stop));
    }

    // Screens and experience reviews.
    ScreenImport importScreenshots(const std::vector<std::vector<std::uint8_t>>& images,
                                   const Surface& surface) override {
        // Uses the collector of the research run, but takes image bytes that the caller already
        // has, and no stop token.
        return screenCollector_->importScreens(images, surface);
    }
    std::optional<ExperienceReview> reviewExperience(const PortfolioEntry& entry, std::stop_token stop) override {
        return experienceReviewer_->reviewExperience(entry, std::nullopt, std::move(stop));
    }

private:
    // The connector function over `read` that reads each kind's source once, when it is first asked for; a
    // read that throws is not kept, so the next ask reads again.
    template <class Connector>
    static std::function<std::shared_ptr<const Connector>(SurfaceKind)>
    readOnce(std::function<std::shared_ptr<const Connector>(SurfaceKind)> read) {
        // The map sits behind a shared pointer so that copies of the returned std::function use
        // one memory; a map captured by value would be copied with each of them, and every copy
        // would read the sources again. There is no lock, so the function and its copies must not
        // be called from several threads at once.
        auto known = std::make_shared<std::map<SurfaceKind, std::shared_ptr<const Connector>>>();
        return [read = std::move(read), known](SurfaceKind kind) {
            // A kind counts as known even when its connector is null, so a kind without a source
            // is not asked for again either. With the kinds A, B, A in turn, the first two are
            // read and the third is answered from the map.
            if (const auto found = known->find(kind); found != known->end()) return found->second;
            // Reading comes before the insertion on purpose: an exception leaves the map without
            // an entry for the kind.
            std::shared_ptr<const Connector> connector = read(kind);
            known->emplace(kind, connector);
            return connector;
        };
    }

    // The stored exploration with the id; DatabaseError recordNotFound when it is gone.
    Exploration storedExploration(const Uuid& explorationID) const {
        // Walks the stored explorations until the id matches, so the cost grows with their number.
        // The match is moved out instead of copied, as the fetched list is given up on return.
        for (Exploration& exploration : store_->fetchExplorations()) {
            if (exploration.id == explorationID) return std::move(exploration);
        }
        // Ending up here means no exploration had the id, also when the store holds none. Throwing
        // spares the callers a check for an empty result before they start an engine.
        throw DatabaseError::recordNotFound("exploration");
    }

    // Static, like the factory functions below, because the constructor's initialisers call it
    // while the object is still being made; it may rely on the context only. The id function makes
    // a new random UUID at each call, so engines given the same environment still get different
    // ids.
    static EngineEnvironment engineEnvironment(const EngineContext& context) {
        return EngineEnvironment{context.clock, [] { return Uuid::random(); }, context.services.calendar};
    }
    // Returns a shared pointer because the engine has two holders, this class and the runner. The
    // connector function asks the services at each call and remembers nothing, so this long-lived
    // engine does not hold on to a connector through it.
    static std::shared_ptr<ReviewSync> reviewSync(const EngineContext& context) {
        return std::make_shared<ReviewSync>(
            context.store, [services = context.services](SurfaceKind kind) { return services.reviewConnector(kind); },
            engineEnvironment(context));
    }
    static std::shared_ptr<MeasurementSync> measurementSync(const EngineContext& context) {
        return std::make_shared<MeasurementSync>(
            context.store, [services = context.services](SurfaceKind kind) { return services.metricConnector(kind); },
            engineEnvironment(context));
    }
    // Needs no providers: the tracker gets the store, the store fetch and the environment, so its
    // work is set up apart from the AI job routing.
    static std::shared_ptr<RoadmapTracker> roadmapTracker(const EngineContext& context) {
        return std::make_shared<RoadmapTracker>(context.store, context.services.storeFetch(),
                                                engineEnvironment(context));
    }

    // The research run's screen, market, experience and growth parts. Those that send AI jobs do so over the
    // run's own routed providers, so their jobs pass the same consent gate and are recorded alike.
    static std::shared_ptr<ScreenCollector> screenCollector(const EngineContext& context) {
        // Each collection pass shares one headless browser, closed when the pass ends, so none runs between
        // passes.
        return std::make_shared<ScreenCollector>(context.store, context.library, std::make_shared<WebPageCapturer>(),
                                                 context.services.storeFetch(), engineEnvironment(context));
    }
    // The providers must be the gated ones. Passing the function taken straight from the routes
    // would compile just as well, but this engine's jobs would then skip the consent gate.
    static std::shared_ptr<ExperienceReviewer> experienceReviewer(const EngineContext& context,
                                                                  const JobPerformer::Providers& providers) {
        return std::make_shared<ExperienceReviewer>(context.store, context.library,
                                                    JobPerformer(context.store, providers, engineEnvironment(context)));
    }
    static std::shared_ptr<CompetitorFinder> competitorFinder(const EngineContext& context,
                                                              const JobPerformer::Providers& providers) {
        return std::make_shared<CompetitorFinder>(context.store,
                                                  JobPerformer(context.store, providers, engineEnvironment(context)));
    }
    static std::shared_ptr<StorefrontReviewer> storefrontReviewer(const EngineContext& context,
                                                                  const JobPerformer::Providers& providers) {
        return std::make_shared<StorefrontReviewer>(context.store, context.library, context.services.storeFetch(),
                                                    JobPerformer(context.store, providers, engineEnvironment(context)));
    }
    static std::shared_ptr<GrowthAdvisor> growthAdvisor(const EngineContext& context,
                                                        const JobPerformer::Providers& providers) {
        return std::make_shared<GrowthAdvisor>(context.store,
                                               JobPerformer(context.store, providers, engineEnvironment(context)));
    }
    // Its jobs go through the same gated routes as every other job.
    static std::shared_ptr<ScreenshotStoryDrafter> screenshotDrafter(const EngineContext& context,
                                                                     const JobPerformer::Providers& providers) {
        return std::make_shared<ScreenshotStoryDrafter>(
            context.store, context.library, JobPerformer(context.store, providers, engineEnvironment(context)));
    }

    // The consent gate stands before the routing of every job.
    static JobPerformer::Providers gatedProviders(std::function<void()> requireConsent,
                                                  JobPerformer::Providers routed) {
        // Both functions are moved into the returned one, which therefore depends on nothing else
        // and can be copied into each job performer. The gate is asked at every call and its
        // answer is not kept, so consent withdrawn between two calls takes effect at the second.
        return [requireConsent = std::move(requireConsent), routed = std::move(routed)](AgentJobType jobType) {
            // The gate returns nothing, so it can refuse only by throwing, which keeps the next
            // line from running. An empty function means that there is no gate, and the check
            // avoids the std::bad_function_call that calling it would raise.
            if (requireConsent) requireConsent();
            return routed(jobType);
        };
    }

    // Every part of the run: reviews from each surface's source, the product's screens, metrics, releases,
    // competitors, experience, storefront and growth reviews, and the product knowledge from its project
    // folders. The parts the model also calls on their own are the same instances. Called while the runner
    // is being made, after the parts it hands over.
    RunEngines runEngines() const {
        // Copies the pointers, not the engines, so each part lives on while either this object or
        // the runner holds it. A new part needs three things: a member declared above runner_, an
        // initialiser, and a line here.
        RunEngines engines;
        engines.reviewSync = reviewSync_;
        engines.capture = screenCollector_;
        engines.reviewer = experienceReviewer_;
        engines.competitors = competitorFinder_;
        engines.roadmap = roadmap_;
        engines.storefront = storefrontReviewer_;
        engines.growth = growthAdvisor_;
        engines.measurement = measurement_;
        engines.knowledge = knowledge_;
        return engines;
    }

    // Declared first because providers_ is built from it. The previews, the typical durations and
    // the next available date are read from it without the gate.
    AgentRoutes routes_;
    // The gated provider function that every job performer in this class is given. It must stay
    // above the engines, which copy it while they are being made.
    JobPerformer::Providers providers_;
    // The research run's parts, made before the runner that shares them. The reviews, metrics and releases
    // are also refreshed on their own by the periodic work.
    std::shared_ptr<ReviewSync> reviewSync_;
    std::shared_ptr<MeasurementSync> measurement_;
    std::shared_ptr<RoadmapTracker> roadmap_;
    std::shared_ptr<ScreenCollector> screenCollector_;
    std::shared_ptr<ExperienceReviewer> experienceReviewer_;
    std::shared_ptr<CompetitorFinder> competitorFinder_;
    std::shared_ptr<StorefrontReviewer> storefrontReviewer_;
    std::shared_ptr<GrowthAdvisor> growthAdvisor_;
    // The last of the parts that runEngines() reads; runner_ has to stay below it.
    std::shared_ptr<KnowledgeSync> knowledge_;
    // Made from a finished set of parts. Members are destroyed in reverse order, so the runner
    // goes before this object lets go of the parts it shares.
    ProductRunner runner_;
    ProductDrafter drafter_;
    // Briefs, re-exploration and the owner's ideas.
    BriefWriter briefWriter_;
    ReExplorer reExplorer_;
    IdeaRefiner ideaRefiner_;
    HandoffSender handoffSender_;
    StandardsReviewSender reviewSender_;
    StandardsChecker checker_;
    // Market, experience and growth engines.
    DigestWriter digest_;
    ExplorerEngine explorer_;
    // Kept for the lookups of stored explorations and for the trips. It is declared after the
    // engines, so their initialisers take the store from the context and not from here.
    std::shared_ptr<PortfolioStore> store_;
    ProductIconFinder iconFinder_;
    // Screenshot sets.
    std::shared_ptr<ScreenshotStoryDrafter> screenshotDrafter_;
    // What the daily refresh's trips build their review and metric engines from.
    AIServices services_;
    // Declared last, so no initialiser above may use it; they call engineEnvironment(context)
    // instead. Only the engines made for a trip read it.
    EngineEnvironment environment_;
};

} // namespace

// The class has no name outside this file, so callers own it through the interface. Its second
// base, OutsideDataRefreshing, can be reached from the returned pointer by a dynamic cast.
std::unique_ptr<ModelEngines> makeRoutedEngines(const EngineContext& context) {
    return std::make_unique<RoutedEngines>(context);
}

} // namespace bw
