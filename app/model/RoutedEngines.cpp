// The application's engines: every AI job asks the consent gate, then the owner's connections in routed
// order; research runs go through the product runner over the same routes.

#include "agents/AgentProvider.h"
#include "app/model/ModelEngines.h"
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
// Screens and experience reviews.
#include "capture/WebPageCapturer.h"
#include "core/ExperienceReview.h"
#include "core/Product.h"
#include "evolution/ExperienceReviewer.h"
#include "evolution/ScreenCollector.h"

namespace bw {

namespace {

class RoutedEngines final : public ModelEngines {
public:
    explicit RoutedEngines(const EngineContext& context)
        : routes_(context.store,
                  [services = context.services](const AIConnection& connection) {
                      return services.provider(connection);
                  },
                  EngineEnvironment{context.clock, [] { return Uuid::random(); }, context.services.calendar}),
          providers_(gatedProviders(context.requireConsent, routes_.jobProviders())),
          runner_(context.store, runEngines(context, providers_), providers_,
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
          measurement_(measurementSync(context)),
          roadmap_(roadmapTracker(context)),
          explorer_(context.store, JobPerformer(context.store, providers_, engineEnvironment(context)),
                    context.services.competitorReviewMiner()),
          store_(context.store),
          collector_(screenCollector(context)),
          reviewer_(experienceReviewer(context, providers_)) {}

    std::vector<std::shared_ptr<const AgentProvider>> routedProviders(AgentJobType jobType) override {
        return providers_(jobType);
    }

    JobPreview preview(AgentJobType jobType) override { return routes_.preview(jobType); }

    ProductRun runProduct(const PortfolioEntry& entry, RunTrigger trigger, const std::function<void()>& changed,
                          std::stop_token stop) override {
        return runner_.run(entry, trigger, changed, std::move(stop));
    }

    std::optional<Date> limitedUntil() override { return routes_.nextAvailableDate(); }

    DraftSaveOutcome draftProduct(const PortfolioEntry& entry, const std::vector<std::filesystem::path>& folders,
                                  std::stop_token stop) override {
        return drafter_.draft(entry, folders, std::move(stop));
    }

    // Briefs, re-exploration and the owner's ideas.
    std::optional<double> typicalDuration(AgentJobType jobType) override { return routes_.typicalDuration(jobType); }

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

    RefinedIdea reviseRecommendation(const PortfolioEntry& entry, const Recommendation& recommendation,
                                     const RefinedIdea& draft, const std::string& notes,
                                     std::stop_token stop) override {
        return ideaRefiner_.reviseRecommendation(entry, recommendation, draft, notes, std::move(stop));
    }

    // Handoffs, standards reviews and standards checks.
    std::vector<BriefHandoff> sendHandoff(const DesignBrief& brief,
                                          const std::vector<CodeLocation>& locations) override {
        return handoffSender_.send(brief, locations);
    }
    bool checkHandoffCompletions(Date now) override { return handoffSender_.poll(now); }
    std::vector<StandardsReview> sendStandardsReview(const Uuid& productID, const std::string& productName,
                                                     const std::vector<CodeLocation>& locations,
                                                     Date sentAt) override {
        return reviewSender_.send(productID, productName, locations, sentAt);
    }
    bool checkReviewCompletions(Date now) override { return reviewSender_.poll(now); }
    StandardsCheck checkStandards(const PortfolioEntry& entry, const std::vector<std::filesystem::path>& folders,
                                  Date now, std::stop_token stop) override {
        return checker_.checkStandards(entry, folders, now, std::move(stop));
    }

    // Market, experience and growth engines.
    void syncMeasurements(const PortfolioEntry& entry, std::stop_token stop) override {
        measurement_->syncMeasurements(entry, std::move(stop));
    }
    void refreshRoadmap(const PortfolioEntry& entry, Date now, std::stop_token stop) override {
        roadmap_->track(entry, stop);
        try {
            roadmap_->measureOutcomes(now, std::move(stop));
        } catch (const std::exception&) {
            // The next pass measures again.
        }
    }
    bool hasNewResearch(std::optional<Date> newestDigest) override { return digest_.hasNewResearch(newestDigest); }
    PortfolioDigest writeDigest(std::stop_token stop) override { return digest_.writeDigest(std::move(stop)); }

    void measureOutcomes(Date now) override { roadmap_->measureOutcomes(now); }

    // The Explorer.

    void researchSegment(const MarketSegment& segment, const Uuid& explorationID,
                         const std::function<void(SegmentResearchStage)>& stage, std::stop_token stop) override {
        for (const Exploration& exploration : store_->fetchExplorations()) {
            if (exploration.id == explorationID) {
                explorer_.researchSegment(segment, exploration, stage, std::move(stop));
                return;
            }
        }
        throw DatabaseError::recordNotFound("exploration");
    }

    // Screens and experience reviews.
    void collectScreens(const PortfolioEntry& entry, std::stop_token stop) override {
        collector_->collectScreens(entry, std::move(stop));
    }
    std::size_t importScreenshots(const std::vector<std::vector<std::uint8_t>>& images,
                                  const Surface& surface) override {
        return collector_->importScreens(images, surface);
    }
    std::optional<ExperienceReview> reviewExperience(const PortfolioEntry& entry, std::stop_token stop) override {
        return reviewer_->reviewExperience(entry, std::nullopt, std::move(stop));
    }

private:
    static EngineEnvironment engineEnvironment(const EngineContext& context) {
        return EngineEnvironment{context.clock, [] { return Uuid::random(); }, context.services.calendar};
    }
    static std::shared_ptr<MeasurementSync> measurementSync(const EngineContext& context) {
        return std::make_shared<MeasurementSync>(
            context.store, [services = context.services](SurfaceKind kind) { return services.metricConnector(kind); },
            engineEnvironment(context));
    }
    static std::shared_ptr<RoadmapTracker> roadmapTracker(const EngineContext& context) {
        return std::make_shared<RoadmapTracker>(context.store, standardFetcher(), engineEnvironment(context));
    }

    // Pages are captured in a headless browser of their own per capture; listings come over the standard fetch.
    static std::shared_ptr<ScreenCollector> screenCollector(const EngineContext& context) {
        return std::make_shared<ScreenCollector>(context.store, context.library,
                                                 std::make_shared<const WebPageCapturer>(), standardFetcher(),
                                                 engineEnvironment(context));
    }
    static std::shared_ptr<ExperienceReviewer> experienceReviewer(const EngineContext& context,
                                                                  const JobPerformer::Providers& providers) {
        return std::make_shared<ExperienceReviewer>(context.store, context.library,
                                                    JobPerformer(context.store, providers, engineEnvironment(context)));
    }

    // The consent gate stands before the routing of every job.
    static JobPerformer::Providers gatedProviders(std::function<void()> requireConsent,
                                                  JobPerformer::Providers routed) {
        return [requireConsent = std::move(requireConsent), routed = std::move(routed)](AgentJobType jobType) {
            if (requireConsent) requireConsent();
            return routed(jobType);
        };
    }

    // The run's own parts that exist in this build: reviews from each surface's source, and the product
    // knowledge from its project folders.
    static RunEngines runEngines(const EngineContext& context, const JobPerformer::Providers& providers) {
        const EngineEnvironment environment{context.clock, [] { return Uuid::random(); }, context.services.calendar};
        RunEngines engines;
        engines.reviewSync = std::make_shared<ReviewSync>(
            context.store,
            [services = context.services](SurfaceKind kind) { return services.reviewConnector(kind); },
            environment);
        engines.knowledge = std::make_shared<KnowledgeSync>(JobPerformer(context.store, providers, environment));
        return engines;
    }

    AgentRoutes routes_;
    JobPerformer::Providers providers_;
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
    std::shared_ptr<MeasurementSync> measurement_;
    std::shared_ptr<RoadmapTracker> roadmap_;
    ExplorerEngine explorer_;
    std::shared_ptr<PortfolioStore> store_;
    // Screens and experience reviews.
    std::shared_ptr<ScreenCollector> collector_;
    std::shared_ptr<ExperienceReviewer> reviewer_;
};

} // namespace

std::unique_ptr<ModelEngines> makeRoutedEngines(const EngineContext& context) {
    return std::make_unique<RoutedEngines>(context);
}

} // namespace bw
