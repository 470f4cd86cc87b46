// Opportunities and their concept briefs: the look-ups of the opportunity cards and the start-building panel,
// an opportunity's status and EU answer, writing, revising and hand-editing its concept brief, and the first
// design brief of the product a concept became.
//
// Writing or revising a concept brief may first need the owner: the EU-market question when the opportunity
// has no market (writing only), and the keep-or-leave-out decisions on flagged review quotes. Neither waits:
// the question or the check is published in the model and the operation ends; the answer runs it again from
// its start. Nothing is held meanwhile; the opportunity's busy mark is taken only once the job starts.

#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "app/model/EngineCall.h"
#include "app/model/Lookup.h"
#include "app/model/ModelEngines.h"
#include "app/model/OperationFrame.h"
#include "app/model/PendingWork.h"
#include "base/Text.h"
#include "core/BuildStandard.h"
#include "core/DesignBrief.h"
#include "core/EUCompliancePack.h"
#include "core/Exploration.h"
#include "core/Opportunity.h"
#include "core/Recommendation.h"
#include "store/PortfolioStore.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

namespace bw {

namespace {

using Decisions = AppModel::ExcerptDecisions;
using Resume = std::function<void(const Decisions&)>;

// The work the operations below hand to the workers (named functions: see onWorker).

void writeOnWorker(ModelEngines* engines, const Opportunity& opportunity, const Exploration& exploration,
                   const Decisions& decisions, std::stop_token stop) {
    engines->writeOpportunityBrief(opportunity, exploration, decisions, std::move(stop));
}

void reviseOnWorker(ModelEngines* engines, const Opportunity& opportunity, const Exploration& exploration,
                    const std::string& instructions, const Decisions& decisions, std::stop_token stop) {
    engines->reviseOpportunityBrief(opportunity, exploration, instructions, decisions, std::move(stop));
}

void statusOnWorker(const std::shared_ptr<PortfolioStore>& store, OpportunityStatus status, const Uuid& id) {
    store->setOpportunityStatus(status, id);
}

void marketOnWorker(const std::shared_ptr<PortfolioStore>& store, std::optional<EUMarket> market, const Uuid& id) {
    store->setOpportunityEUMarket(id, market);
}

void updateOnWorker(const std::shared_ptr<PortfolioStore>& store, const Opportunity& opportunity) {
    store->updateOpportunity(opportunity);
}

std::optional<Recommendation> conceptOnWorker(const std::shared_ptr<PortfolioStore>& store,
                                              const Opportunity& opportunity, const Uuid& productID, Date now) {
    return store->conceptRecommendation(opportunity, productID, now);
}

// The owner's decisions to go on with, or none once the flagged quotes not decided in an earlier version of
// the brief are put to the owner (`resume` then runs the work again). Quotes are screened only while the
// built-in standard on outside text is on; without it the earlier decisions stand as they are.
std::optional<Decisions> settleEvidence(AppModel& model, const Opportunity& opportunity, EvidencePlacement placement,
                                        Resume resume) {
    std::vector<std::vector<EvidenceExcerpt>> lists;
    for (const OpportunityBrief& version : opportunity.briefVersions()) {
        if (version.excerpts) lists.push_back(*version.excerpts);
    }
    const Decisions earlier = EvidenceExcerpt::flaggedDecisions(lists);
    std::vector<EvidenceExcerpt> excerpts;
    if (BuildStandards::isBuiltInOn(model.buildStandards())) excerpts = opportunity.reviewExcerpts();
    return model.checkEvidence(excerpts, earlier, placement, std::move(resume));
}

// The resume actions of the evidence check hold the model weakly: a check answered after the model went does
// nothing.
Resume resumeWrite(AppModel* model, Opportunity opportunity) {
    return [weak = QPointer<AppModel>(model), opportunity = std::move(opportunity)](const Decisions& decisions) {
        if (!weak) return;
        weak->writeOpportunityBrief(opportunity, decisions); // runs on by itself
    };
}

QCoro::Task<void> resumedRevision(AppModel* model, Opportunity opportunity, std::string instructions,
                                  Decisions decisions, std::function<void()> afterResumed) {
    const bool revised =
        co_await model->reviseOpportunityBrief(std::move(opportunity), std::move(instructions), std::move(decisions), {});
    if (revised && afterResumed) afterResumed();
}

Resume resumeRevision(AppModel* model, Opportunity opportunity, std::string instructions,
                      std::function<void()> afterResumed) {
    return [weak = QPointer<AppModel>(model), opportunity = std::move(opportunity),
            instructions = std::move(instructions), afterResumed = std::move(afterResumed)](const Decisions& decisions) {
        if (!weak) return;
        resumedRevision(weak.data(), opportunity, instructions, decisions, afterResumed); // runs on by itself
    };
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Look-ups.

std::optional<Opportunity> AppModel::opportunityWithID(const Uuid& id) const {
    return firstMatchingID(opportunities(), id);
}

std::optional<Opportunity> AppModel::opportunityForProduct(const Uuid& productID) const {
    for (const Opportunity& opportunity : opportunities()) {
        if (isProductConcept(opportunity, productID)) return opportunity;
    }
    return std::nullopt;
}

std::optional<Recommendation> AppModel::recommendationForOpportunity(const Opportunity& opportunity) const {
    const std::string key = opportunity.conceptKey();
    for (const Recommendation& recommendation : recommendations()) {
        if (recommendation.externalID == key) return recommendation;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------
// Status and EU answer.

QCoro::Task<void> AppModel::setOpportunityStatus(OpportunityStatus status, Uuid opportunityID) {
    const std::shared_ptr<PortfolioStore> db = store();
    co_await routedWork(*this, &statusOnWorker, db, status, opportunityID);
    co_await reload();
}

QCoro::Task<void> AppModel::setOpportunityEUMarket(std::optional<EUMarket> market, Uuid opportunityID) {
    const std::shared_ptr<PortfolioStore> db = store();
    co_await routedWork(*this, &marketOnWorker, db, market, opportunityID);
    co_await reload();
}

// ---------------------------------------------------------------------------------------------------------
// The concept brief.

QCoro::Task<void> AppModel::writeOpportunityBrief(Opportunity opportunity, std::optional<ExcerptDecisions> decisions) {
    if (!opportunity.euMarket) {
        std::string name = opportunity.displayTitle();
        setPendingMarket(PendingMarketQuestion{Uuid::random(), std::move(name),
                                               PendingMarketQuestion::OpportunityTarget{std::move(opportunity)}});
        co_return; // written once the owner has answered
    }
    if (briefingOpportunities().contains(opportunity.id)) co_return;
    const std::optional<Exploration> exploration = firstMatchingID(explorations(), opportunity.explorationID);
    if (!exploration) co_return;

    if (!decisions) {
        decisions = settleEvidence(*this, opportunity, EvidencePlacement::window, resumeWrite(this, opportunity));
        if (!decisions) co_return; // resumed once the owner has decided
    }

    const BusyMark mark(*this, BusySet::briefingOpportunities, opportunity.id);
    ModelEngines* explorer = &engines();
    const std::stop_token stop = stopToken();
    const bool written =
        co_await routedWork(*this, &writeOnWorker, explorer, opportunity, *exploration, *decisions, stop);
    // A failure leaves the model as it was, and no sheet opens.
    if (written) {
        co_await reload();
        setEditor(Editor::opportunityBrief(opportunity.id));
    }
    co_await reloadConnections();
}

QCoro::Task<bool> AppModel::reviseOpportunityBrief(Opportunity opportunity, std::string instructions,
                                                   std::optional<ExcerptDecisions> decisions,
                                                   std::function<void()> afterResumed) {
    if (text::trimWhitespaceAndNewlines(instructions).empty()) co_return false;
    if (briefingOpportunities().contains(opportunity.id)) co_return false;
    const std::optional<Exploration> exploration = firstMatchingID(explorations(), opportunity.explorationID);
    if (!exploration) co_return false;

    if (!decisions) {
        decisions = settleEvidence(*this, opportunity, EvidencePlacement::opportunitySheet,
                                   resumeRevision(this, opportunity, instructions, std::move(afterResumed)));
        if (!decisions) co_return false; // resumed once the owner has decided in the sheet
    }

    const BusyMark mark(*this, BusySet::briefingOpportunities, opportunity.id);
    ModelEngines* explorer = &engines();
    const std::stop_token stop = stopToken();
    const bool revised = co_await routedWork(*this, &reviseOnWorker, explorer, opportunity, *exploration, instructions,
                                             *decisions, stop);
    co_await reload();
    co_await reloadConnections();
    co_return revised;
}

QCoro::Task<bool> AppModel::saveOpportunityBriefVersion(OpportunityBrief edited, Opportunity opportunity) {
    const Opportunity revised = opportunity.revisingBrief(std::move(edited), std::nullopt, true);
    const std::shared_ptr<PortfolioStore> db = store();
    const bool saved = co_await routedWork(*this, &updateOnWorker, db, revised);
    co_await reload();
    co_return saved;
}

// ---------------------------------------------------------------------------------------------------------
// From a concept in the portfolio to its first design brief.

QCoro::Task<void> AppModel::sendOpportunityToProduct(Opportunity opportunity) {
    if (!opportunity.portfolioProductID) co_return;
    const Uuid productID = *opportunity.portfolioProductID;
    const std::shared_ptr<PortfolioStore> db = store();
    const Date moment = now();
    const std::optional<std::optional<Recommendation>> found =
        co_await routedWork(*this, &conceptOnWorker, db, opportunity, productID, moment);
    const std::optional<Recommendation> made = found ? *found : std::nullopt;
    co_await reload();
    if (!made) co_return;

    if (made->briefLineageID && !briefVersions(*made->briefLineageID).empty()) {
        setRoute(Route::brief(*made->briefLineageID));
        co_return;
    }
    setRoute(Route::product(productID));
    PendingBrief pending;
    pending.productID = productID;
    pending.recommendationIDs = {made->id};
    requestBrief(std::move(pending));
}

} // namespace bw
