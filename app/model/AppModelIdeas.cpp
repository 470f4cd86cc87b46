// The owner's own ideas (sharpened or revised by AI, then stored as recommendations) and the EU-market
// question that brief requests, ideas and concept briefs ask when no market is known.

#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "app/model/OperationFrame.h"
#include "app/model/ModelEngines.h"
#include "app/model/PendingWork.h"
#include "core/EUCompliancePack.h"
#include "core/Opportunity.h"
#include "core/PortfolioEntry.h"
#include "core/Recommendation.h"
#include "store/PortfolioStore.h"
#include "store/StoreError.h"

#include <qcoro/qcorotask.h>

namespace bw {

namespace {

// The work the operations below hand to the workers (named functions: see onWorker).

RefinedIdea refineOnWorker(ModelEngines* engines, const PortfolioEntry& entry, const std::string& idea,
                           const std::string& why, std::stop_token stop) {
    return engines->refineIdea(entry, idea, why, std::move(stop));
}

RefinedIdea reviseIdeaOnWorker(ModelEngines* engines, const PortfolioEntry& entry, const Recommendation& recommendation,
                               const RefinedIdea& draft, const std::string& notes, std::stop_token stop) {
    return engines->reviseRecommendation(entry, recommendation, draft, notes, std::move(stop));
}

void insertOne(const std::shared_ptr<PortfolioStore>& store, const Recommendation& idea) {
    store->insertRecommendations({idea});
}

void markSent(const std::shared_ptr<PortfolioStore>& store, const Uuid& opportunityID) {
    store->setOpportunityStatus(OpportunityStatus::sentToProduct, opportunityID);
}

// The market question asked before the owner's idea for `product` is stored. Built here, outside the
// coroutine, as one complete value: its target holds the idea from the start. GCC 12's optimiser takes the
// inactive brief alternative of the follow-up, moved along with the target, for a vector read uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
std::optional<PendingMarketQuestion> ideaMarketQuestion(const PortfolioEntry& product, Recommendation idea,
                                                        std::optional<Uuid> opportunityID) {
    PendingMarketQuestion::ProductTarget target{
        product.id(), PendingMarketQuestion::IdeaFollowUp{std::move(idea), opportunityID}};
    return PendingMarketQuestion{Uuid::random(), product.product.name, std::move(target)};
}
#pragma GCC diagnostic pop

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Ideas.

QCoro::Task<RefinedIdea> AppModel::refineIdea(Uuid productID, std::string idea, std::string why) {
    const std::optional<PortfolioEntry> product = entry(productID);
    if (!product) throw StoreError::productNotFound();

    ModelEngines* refiner = &engines();
    const std::stop_token stop = stopToken();
    Attempt<RefinedIdea> draft = co_await attemptedWork(*this, &refineOnWorker, refiner, *product, idea, why, stop);
    // The job changed usage and limits; the sheet gets its draft without waiting for the refresh.
    reloadConnections(); // runs on by itself
    co_return draft.take();
}

QCoro::Task<RefinedIdea> AppModel::reviseRecommendation(Recommendation recommendation, RefinedIdea draft,
                                                        std::string notes) {
    const std::optional<PortfolioEntry> product = entry(recommendation.productID);
    if (!product) throw StoreError::productNotFound();

    ModelEngines* refiner = &engines();
    const std::stop_token stop = stopToken();
    Attempt<RefinedIdea> revised =
        co_await attemptedWork(*this, &reviseIdeaOnWorker, refiner, *product, recommendation, draft, notes, stop);
    reloadConnections(); // runs on by itself
    co_return revised.take();
}

QCoro::Task<void> AppModel::addIdea(Recommendation idea, std::optional<Uuid> opportunityID) {
    if (const std::optional<PortfolioEntry> product = entry(idea.productID)) {
        if (!resolvedMarkets(product->product.euMarket, {idea.euMarket})) {
            setPendingMarket(ideaMarketQuestion(*product, std::move(idea), opportunityID));
            co_return; // stored once the owner has answered
        }
    }

    co_await routed(*this, &AppModel::insertIdea, this, idea, opportunityID);
    co_await reload();
}

QCoro::Task<void> AppModel::insertIdea(Recommendation idea, std::optional<Uuid> opportunityID) {
    const std::shared_ptr<PortfolioStore> db = store();
    co_await onWorker(workers(), &insertOne, db, idea);
    if (opportunityID) {
        const Uuid opportunity = *opportunityID;
        co_await onWorker(workers(), &markSent, db, opportunity);
    }
}

// ---------------------------------------------------------------------------------------------------------
// The EU-market question.

QCoro::Task<void> AppModel::answerMarketQuestion(PendingMarketQuestion question, EUMarket answer) {
    setPendingMarket(std::nullopt);

    if (const auto* target = std::get_if<PendingMarketQuestion::OpportunityTarget>(&question.target)) {
        const std::shared_ptr<PortfolioStore> db = store();
        const Uuid opportunityID = target->opportunity.id;
        co_await routedWork(*this, &PortfolioStore::setOpportunityEUMarket, db, opportunityID, answer);
        co_await reload();
        // The brief is written with the answer even when storing it failed.
        Opportunity answered = target->opportunity;
        answered.euMarket = answer;
        co_await writeOpportunityBrief(std::move(answered), std::nullopt);
        co_return;
    }

    const auto& target = std::get<PendingMarketQuestion::ProductTarget>(question.target);
    // Stores the answer and shows its own failure; what follows then finds the market still unknown and asks
    // again.
    co_await setEUMarket(std::optional<EUMarket>(answer), target.productID);
    if (const auto* idea = std::get_if<PendingMarketQuestion::IdeaFollowUp>(&target.then)) {
        co_await addIdea(idea->idea, idea->opportunityID);
    } else {
        requestBrief(std::get<PendingBrief>(target.then));
    }
}

} // namespace bw
