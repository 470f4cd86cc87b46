/*
 * Answers engine calls without doing any work: a refusal is thrown as AgentError::notConfigured
 * with a sentence for the owner, and the other operations return at once with nothing, none or
 * false. These bodies read none of their arguments, keep no state and call no callback, so they
 * can run on several threads at once. UnroutedEngines builds on them, adding the two job-routing
 * answers and the consent gate, and makeUnroutedEngines hands it out behind the ModelEngines
 * interface. The core headers are needed because the interface only forward-declares types that
 * are returned here by value.
 */
#include "app/model/ModelEngines.h"

#include "agents/AgentProvider.h"
#include "core/DesignBrief.h"
#include "core/JobPreview.h"
#include "core/Recommendation.h"
#include "core/UntrustedEvidence.h"
#include "core/PortfolioDigest.h"
#include "core/ProductProfile.h"
#include "core/ProductRun.h"
#include "core/ScreenshotSet.h"
#include "core/HandoffBuilder.h"
#include "core/StandardsCheck.h"
#include "core/StandardsReview.h"
// Screens and experience reviews.
#include "core/ExperienceReview.h"
#include "core/Product.h"

namespace bw {

// Throws before `changed` could be called, so a caller sees no saved change and gets no
// ProductRun. A stop already requested makes no difference: the refusal still comes.
ProductRun UnavailableEngines::runProduct(const PortfolioEntry&, RunTrigger, const std::function<void()>&, std::stop_token) {
    throw AgentError::notConfigured("Research runs can't be started from this build yet.");
}

// None reads as "no limit to wait for", not as "jobs can be sent"; the refusal of a job comes from
// routedProviders.
std::optional<Date> UnavailableEngines::limitedUntil() { return std::nullopt; }

// Returns normally, so periodic work carries on to its next step instead of ending in an error.
void UnavailableEngines::syncKnowledge(const PortfolioEntry&, Date, std::stop_token) {}

void UnavailableEngines::syncReviews(const PortfolioEntry&, std::stop_token) {}

void UnavailableEngines::syncMeasurements(const PortfolioEntry&, std::stop_token) {}

void UnavailableEngines::refreshRoadmap(const PortfolioEntry&, Date, std::stop_token) {}

bool UnavailableEngines::hasNewResearch(std::optional<Date>) { return false; }

PortfolioDigest UnavailableEngines::writeDigest(std::stop_token) {
    throw AgentError::notConfigured("The Portfolio Digest can't be written from this build yet.");
}

void UnavailableEngines::researchSegment(const MarketSegment&, const Uuid&, const std::function<void(SegmentResearchStage)>&,
                                   std::stop_token) {
    throw AgentError::notConfigured("Segments can't be researched from this build yet.");
}

// An empty optional means no icon was found; an optional holding an empty vector would claim there
// is image data.
std::optional<std::vector<std::uint8_t>> UnavailableEngines::findIcon(const PortfolioEntry&, std::stop_token) {
    return std::nullopt;
}

DraftSaveOutcome UnavailableEngines::draftProduct(const PortfolioEntry&, const std::vector<std::filesystem::path>&,
                                            std::stop_token) {
    throw AgentError::notConfigured("Products can't be drafted from this build yet.");
}

// None stands for an unknown duration, which a caller can tell apart from a job of 0 seconds.
std::optional<double> UnavailableEngines::typicalDuration(AgentJobType) { return std::nullopt; }

std::vector<EvidenceExcerpt> UnavailableEngines::briefExcerpts(const PortfolioEntry&, const std::vector<Recommendation>&,
                                                         const std::vector<Finding>&, const std::vector<UserTheme>&,
                                                         const std::vector<ExperienceReview>&) {
    // An empty list rather than an error, so asking what a brief would quote succeeds and the
    // refusal comes only from writeBrief.
    return {};
}

DesignBrief UnavailableEngines::writeBrief(const BriefRequest&, const std::function<void(BriefStep)>&, std::stop_token) {
    throw AgentError::notConfigured("Design briefs can't be written from this build yet.");
}

void UnavailableEngines::reExplore(const PortfolioEntry&, const Recommendation&, std::stop_token) {
    throw AgentError::notConfigured("Recommendations can't be re-explored from this build yet.");
}

RefinedIdea UnavailableEngines::refineIdea(const PortfolioEntry&, const std::string&, const std::string&, std::stop_token) {
    throw AgentError::notConfigured("Ideas can't be refined from this build yet.");
}

RefinedIdea UnavailableEngines::reviseRecommendation(const PortfolioEntry&, const Recommendation&, const RefinedIdea&,
                                               const std::string&, std::stop_token) {
    throw AgentError::notConfigured("Recommendations can't be revised from this build yet.");
}

std::vector<BriefHandoff> UnavailableEngines::sendHandoff(const DesignBrief&, const std::vector<CodeLocation>&) {
    // Thrown even for an empty list of folders; returning no handoffs would look like a send that
    // succeeded.
    throw AgentError::notConfigured("Briefs can't be handed off from this build yet.");
}

// False means no handoff was closed, so a caller has no change to pick up.
bool UnavailableEngines::checkHandoffCompletions(Date) { return false; }

std::vector<StandardsReview> UnavailableEngines::sendStandardsReview(const Uuid&, const std::string&,
                                                               const std::vector<CodeLocation>&, Date) {
    throw AgentError::notConfigured("Standards reviews can't be sent from this build yet.");
}

bool UnavailableEngines::checkReviewCompletions(Date) { return false; }

StandardsCheck UnavailableEngines::checkStandards(const PortfolioEntry&, const std::vector<std::filesystem::path>&, Date,
                                            std::stop_token) {
    throw AgentError::notConfigured("Standards can't be checked from this build yet.");
}

void UnavailableEngines::measureOutcomes(Date) {}

void UnavailableEngines::collectScreens(const PortfolioEntry&, std::stop_token) {}

void UnavailableEngines::reviewStorefront(const PortfolioEntry&, std::stop_token) {
    throw AgentError::notConfigured("Storefronts can't be reviewed from this build yet.");
}

void UnavailableEngines::suggestGrowth(const PortfolioEntry&, std::stop_token) {
    throw AgentError::notConfigured("Growth ideas can't be found from this build yet.");
}

void UnavailableEngines::findCompetitors(const PortfolioEntry&, std::stop_token) {
    throw AgentError::notConfigured("Competitors can't be found from this build yet.");
}

ScreenshotSet UnavailableEngines::draftScreenshotStory(const PortfolioEntry&, const ScreenshotSet&, std::stop_token) {
    throw AgentError::notConfigured("Screenshot sets can't be drafted from this build yet.");
}

// Concept briefs of Explorer opportunities.

void UnavailableEngines::writeOpportunityBrief(const Opportunity&, const Exploration&, const std::map<std::string, bool>&,
                                         std::stop_token) {
    throw AgentError::notConfigured("Concept briefs can't be written from this build yet.");
}

void UnavailableEngines::reviseOpportunityBrief(const Opportunity&, const Exploration&, const std::string&,
                                          const std::map<std::string, bool>&, std::stop_token) {
    throw AgentError::notConfigured("Concept briefs can't be written from this build yet.");
}

// Screens and experience reviews.

ScreenImport UnavailableEngines::importScreenshots(const std::vector<std::vector<std::uint8_t>>&, const Surface&) {
    throw AgentError::notConfigured("Screenshots can't be added from this build yet.");
}

std::optional<ExperienceReview> UnavailableEngines::reviewExperience(const PortfolioEntry&, std::stop_token) {
    // Throws instead of returning none, because none already means that the product has no screen
    // to review.
    throw AgentError::notConfigured("Experience can't be reviewed from this build yet.");
}

namespace {

// Shared by the thrown error and the preview, so the owner reads the same reason before and after
// trying to send a job.
constexpr const char* unroutedSentence = "AI jobs can't be sent from this build yet.";

// Local to this source file, so it is obtained only through makeUnroutedEngines; every operation
// not overridden here keeps the UnavailableEngines answer.
class UnroutedEngines final : public UnavailableEngines {
public:
    explicit UnroutedEngines(std::function<void()> requireConsent) : requireConsent_(std::move(requireConsent)) {}

    std::vector<std::shared_ptr<const AgentProvider>> routedProviders(AgentJobType) override {
        // Must come before the throw: while consent is missing, the gate's own AIConsentNeeded
        // leaves from here, and only an acknowledged owner gets the notConfigured sentence. The
        // gate must hold a callable, since calling an empty std::function throws
        // std::bad_function_call.
        requireConsent_();
        throw AgentError::notConfigured(unroutedSentence);
    }
    // Gives no destinations and the sentence as the problem. The gate is not called here, because
    // it may throw and a preview must not.
    JobPreview preview(AgentJobType) override { return JobPreview{{}, std::string(unroutedSentence)}; }

private:
    std::function<void()> requireConsent_;
};

} // namespace

// Copies just the gate out of the context, so the context itself may go away afterwards; anything
// the gate captured by reference must outlive the engines.
std::unique_ptr<ModelEngines> makeUnroutedEngines(const EngineContext& context) {
    return std::make_unique<UnroutedEngines>(context.requireConsent);
}

} // namespace bw
