// The road from decisions to a written design brief: requests (with the EU-market question when a market is
// unknown), the evidence check of flagged outside text, the logs and versions around the board, work
// progress, re-exploring a parked recommendation, and writing the brief itself.

#include "app/model/AIServices.h"
#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "app/model/HeldRecommendations.h"
#include "app/model/EngineCall.h"
#include "app/model/Lookup.h"
#include "app/model/ModelEngines.h"
#include "app/model/OperationFrame.h"
#include "app/model/PendingWork.h"
#include "core/BuildStandard.h"
#include "core/DesignBrief.h"
#include "core/EUCompliancePack.h"
#include "core/ExperienceReview.h"
#include "core/Finding.h"
#include "core/JobPreview.h"
#include "core/PortfolioEntry.h"
#include "core/ReExploration.h"
#include "core/Recommendation.h"
#include "core/Theme.h"
#include "evolution/BriefWriter.h"
#include "store/RecommendationOrder.h"

#include <QMetaObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <algorithm>

namespace bw {

namespace {

// The work the operations below hand to the workers (named functions: see onWorker).

std::optional<double> typicalBriefSeconds(ModelEngines* engines) {
    return engines->typicalDuration(AgentJobType::writeDesignBrief);
}

std::vector<EvidenceExcerpt> excerptsOf(ModelEngines* engines, const PortfolioEntry& entry,
                                        const std::vector<Recommendation>& chosen, const std::vector<Finding>& findings,
                                        const std::vector<UserTheme>& themes,
                                        const std::vector<ExperienceReview>& reviews) {
    return engines->briefExcerpts(entry, chosen, findings, themes, reviews);
}

void reExploreOnWorker(ModelEngines* engines, const PortfolioEntry& entry, const Recommendation& recommendation,
                       std::stop_token stop) {
    engines->reExplore(entry, recommendation, std::move(stop));
}

// Each step the writer reports goes to the GUI thread; the model outlives the call (it waits for its
// workers before it goes).
DesignBrief writeBriefOnWorker(ModelEngines* engines, AppModel* model, const BriefRequest& request,
                               std::optional<double> typicalSeconds, std::stop_token stop) {
    const std::function<void(BriefStep)> progress = [model, typicalSeconds](BriefStep step) {
        QMetaObject::invokeMethod(
            model,
            [model, step, typicalSeconds] {
                // A step that arrives after the write ended shows nothing.
                if (model->isWritingBrief()) model->setBriefProgress(BriefProgress{step, model->now(), typicalSeconds});
            },
            Qt::QueuedConnection);
    };
    return engines->writeBrief(request, progress, std::move(stop));
}

// The first recommendation with each id, in the ids' order; ids that name nothing are left out.
std::vector<Recommendation> chosenRecommendations(const std::vector<Recommendation>& all, const std::vector<Uuid>& ids) {
    std::vector<Recommendation> chosen;
    for (const Uuid& id : ids) {
        if (std::optional<Recommendation> found = firstMatchingID(all, id)) chosen.push_back(std::move(*found));
    }
    return chosen;
}

// The brief request's resume action after the evidence check: the same request with the owner's decisions.
// The model is held weakly: a check answered after the model went does nothing.
std::function<void(const std::map<std::string, bool>&)> resumeBrief(AppModel* model, PendingBrief pending) {
    return [weak = QPointer<AppModel>(model), pending = std::move(pending)](const std::map<std::string, bool>& decisions) {
        if (!weak) return;
        PendingBrief resumed = pending;
        resumed.excerptDecisions = decisions;
        weak->writeBrief(std::move(resumed)); // runs on by itself
    };
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Requests and the evidence check.

void AppModel::requestBrief(PendingBrief pending) {
    if (const std::optional<PortfolioEntry> product = entry(pending.productID)) {
        std::vector<std::optional<EUMarket>> markets;
        for (const Uuid& id : pending.recommendationIDs) {
            const std::optional<Recommendation> found = firstMatchingID(recommendations(), id);
            markets.push_back(found ? found->euMarket : std::nullopt);
        }
        if (!resolvedMarkets(product->product.euMarket, markets)) {
            setPendingMarket(PendingMarketQuestion{
                Uuid::random(), product->product.name,
                PendingMarketQuestion::ProductTarget{product->id(), std::move(pending)}});
            return;
        }
    }
    previewBrief(std::move(pending)); // runs on by itself
}

std::optional<std::map<std::string, bool>> AppModel::checkEvidence(
    const std::vector<EvidenceExcerpt>& excerpts, const std::map<std::string, bool>& earlier,
    EvidencePlacement placement, std::function<void(const std::map<std::string, bool>&)> proceed) {
    std::vector<EvidenceExcerpt> undecided;
    for (const EvidenceExcerpt& excerpt : excerpts) {
        if (excerpt.isFlagged() && !earlier.contains(excerpt.key)) undecided.push_back(excerpt);
    }
    if (undecided.empty()) return earlier;
    if (placement == EvidencePlacement::window) setEditor(std::nullopt);
    setPendingEvidenceCheck(EvidenceCheck{Uuid::random(), std::move(undecided), earlier, placement, std::move(proceed)});
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------
// Logs, versions and progress.

std::vector<Recommendation> AppModel::declinedRecommendations() const {
    std::vector<Recommendation> declined;
    const HeldRecommendations& index = heldIndex();
    for (const std::size_t at : index.positions(recommendations(), index.declined())) {
        declined.push_back(recommendations()[at]);
    }
    // The store's order of declined pages, so that they follow on from these.
    std::sort(declined.begin(), declined.end(), RecommendationOrder::declinedFirst());
    return declined;
}

std::vector<DesignBrief> AppModel::briefVersions(const Uuid& lineageID) const {
    std::vector<DesignBrief> versions;
    for (const DesignBrief& brief : briefs()) {
        if (brief.lineageID == lineageID) versions.push_back(brief);
    }
    std::stable_sort(versions.begin(), versions.end(),
                     [](const DesignBrief& first, const DesignBrief& second) { return first.version > second.version; });
    return versions;
}

std::optional<WorkProgress> AppModel::workProgress(const Recommendation& recommendation) const {
    if (recommendation.status != RecommendationStatus::accepted || !recommendation.briefLineageID) return std::nullopt;
    const Uuid& lineageID = *recommendation.briefLineageID;
    WorkProgress progress;
    if (const std::optional<RoadmapItem> item = firstMatchingID(roadmapItems(), lineageID, &RoadmapItem::lineageID)) {
        progress.stage = item->stage;
        progress.shippedAt = item->shippedAt;
    }
    if (const std::optional<WorkOutcome> outcome = firstMatchingID(outcomes(), lineageID, &WorkOutcome::lineageID))
        progress.verdict = outcome->verdict;
    return progress;
}

// The list is newest first, so the first match is the latest.
std::optional<ReExploration> AppModel::reExplorationForRecommendation(const Uuid& recommendationID) const {
    return firstMatchingID(reExplorations(), recommendationID, &ReExploration::recommendationID);
}

QCoro::Task<void> AppModel::reExplore(Recommendation recommendation) {
    if (reExploring().contains(recommendation.id)) co_return;
    const std::optional<PortfolioEntry> product = entry(recommendation.productID);
    if (!product) co_return;
    const BusyMark mark(*this, BusySet::reExploring, recommendation.id);

    ModelEngines* explorer = &engines();
    const std::stop_token stop = stopToken();
    co_await routedWork(*this, &reExploreOnWorker, explorer, *product, recommendation, stop);
    co_await reload();
    co_await reloadConnections();
}

void AppModel::writeNewBriefVersion(const DesignBrief& brief) {
    PendingBrief pending;
    pending.productID = brief.productID;
    pending.recommendationIDs = brief.recommendationIDs;
    pending.lineageID = brief.lineageID;
    pending.answers = brief.content.answeredQuestions.value_or(std::vector<BriefAnswer>{});
    requestBrief(std::move(pending));
}

// ---------------------------------------------------------------------------------------------------------
// Writing the brief.

QCoro::Task<void> AppModel::writeBrief(PendingBrief pending) {
    if (isWritingBrief()) co_return;
    const std::optional<PortfolioEntry> product = entry(pending.productID);
    if (!product) co_return;

    // The owner decides on flagged outside text before anything is sent; decisions made for earlier
    // versions of the lineage stand.
    std::map<std::string, bool> decisions;
    if (pending.excerptDecisions) {
        decisions = *pending.excerptDecisions;
    } else if (BuildStandards::isBuiltInOn(buildStandards())) {
        const std::vector<Recommendation> chosen = chosenRecommendations(recommendations(), pending.recommendationIDs);
        std::map<std::string, bool> earlier;
        if (pending.lineageID) {
            std::vector<std::vector<EvidenceExcerpt>> lists;
            for (const DesignBrief& version : briefVersions(*pending.lineageID)) {
                if (version.excerpts) lists.push_back(*version.excerpts);
            }
            earlier = EvidenceExcerpt::flaggedDecisions(lists);
        }
        std::vector<EvidenceExcerpt> excerpts;
        try {
            ModelEngines* writer = &engines();
            const std::vector<Finding> findingList = findings();
            const std::vector<UserTheme> themeList = themes();
            const std::vector<ExperienceReview> reviewList = reviews();
            excerpts = co_await onWorker(workers(), &excerptsOf, writer, *product, chosen, findingList, themeList,
                                         reviewList);
        } catch (...) {
            excerpts.clear(); // the check then asks nothing new
        }
        std::optional<std::map<std::string, bool>> settled =
            checkEvidence(excerpts, earlier, EvidencePlacement::window, resumeBrief(this, pending));
        if (!settled) co_return; // resumed once the owner has decided
        decisions = std::move(*settled);
        // Another brief may have started while the excerpts were gathered.
        if (isWritingBrief()) co_return;
    }

    setIsWritingBrief(true);
    setBriefProgress(BriefProgress{BriefStep::gathering, now(), std::nullopt});

    const Attempt<DesignBrief> written = co_await attempted(&AppModel::writeBriefNow, this, pending, *product, decisions);
    if (written.succeeded()) {
        removeFromSelection(pending.recommendationIDs);
        setSelectedRecommendation(std::nullopt);
    } else {
        routeError(written.failure);
    }
    co_await reload();
    // The brief's page opens once the new brief is loaded: opened before, it showed the lineage as missing.
    if (written.value) setRoute(Route::brief(written.value->lineageID));
    co_await reloadConnections();
    // Project folders need no access grant on this desktop, so there is none to give back here.
    setIsWritingBrief(false);
    setBriefProgress(std::nullopt);
}

QCoro::Task<DesignBrief> AppModel::writeBriefNow(PendingBrief pending, PortfolioEntry product,
                                                 std::map<std::string, bool> decisions) {
    ModelEngines* writer = &engines();
    const std::optional<double> typicalSeconds = co_await onWorker(workers(), &typicalBriefSeconds, writer);

    BriefRequest request;
    request.entry = product;
    // The recommendations may have changed during the wait.
    request.recommendations = chosenRecommendations(recommendations(), pending.recommendationIDs);
    request.findings = findings();
    request.themes = themes();
    request.reviews = reviews();
    for (const CodeLocation& location : product.locations) request.folders.push_back(AIServices::resolveFolder(location));
    request.lineageID = pending.lineageID;
    request.guidance = pending.guidance;
    request.answers = pending.answers;
    request.excerptDecisions = decisions;

    AppModel* model = this;
    const std::stop_token stop = stopToken();
    co_return co_await onWorker(workers(), &writeBriefOnWorker, writer, model, request, typicalSeconds, stop);
}

} // namespace bw
