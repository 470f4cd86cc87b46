// The saves behind the product, goal and profile editor sheets. Each catches its own failure, routes it to
// the consent screen or the error alert, and answers false, so a sheet stays open with what was typed.

#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "app/model/ModelEngines.h"
#include "app/model/PendingWork.h"
#include "core/DesignBrief.h"
#include "core/Opportunity.h"
#include "core/Recommendation.h"
#include "core/PortfolioEntry.h"
#include "core/Product.h"
#include "core/ProductDraft.h"
#include "core/ProductProfile.h"
#include "store/PortfolioStore.h"

#include <qcoro/qcorotask.h>

namespace bw {

namespace {

void syncOneProduct(ModelEngines* engines, const PortfolioEntry& entry, Date now, std::stop_token stop) {
    engines->syncKnowledge(entry, now, std::move(stop));
}

std::optional<Recommendation> makeConceptRecommendation(const std::shared_ptr<PortfolioStore>& store,
                                                       const Opportunity& opportunity, const Uuid& productID,
                                                       Date now) {
    std::optional<Recommendation> made = store->conceptRecommendation(opportunity, productID, now);
    if (made) store->setOpportunityStatus(OpportunityStatus::sentToProduct, opportunity.id);
    return made;
}

} // namespace

std::optional<Opportunity> AppModel::opportunityForProduct(const Uuid& productID) const {
    for (const Opportunity& opportunity : opportunities()) {
        if (opportunity.portfolioProductID == productID && opportunity.brief) return opportunity;
    }
    return std::nullopt;
}

std::optional<Recommendation> AppModel::recommendationForOpportunity(const Opportunity& opportunity) const {
    const std::string key = "concept:" + opportunity.id.text();
    for (const Recommendation& recommendation : recommendations()) {
        if (recommendation.externalID == key) return recommendation;
    }
    return std::nullopt;
}

QCoro::Task<void> AppModel::sendOpportunityToProduct(Opportunity opportunity) {
    if (!opportunity.portfolioProductID) co_return;
    const Uuid productID = *opportunity.portfolioProductID;
    std::optional<Recommendation> made;
    std::exception_ptr failure;
    try {
        const std::shared_ptr<PortfolioStore> db = store();
        made = co_await onWorker(workers(), &makeConceptRecommendation, db, opportunity, productID, now());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) routeError(failure);
    co_await reload();
    if (!made) co_return;
    if (made->briefLineageID) {
        for (const DesignBrief& brief : briefs()) {
            if (brief.lineageID == *made->briefLineageID) {
                setRoute(Route::brief(brief.lineageID));
                co_return;
            }
        }
    }
    setRoute(Route::product(productID));
    PendingBrief pending;
    pending.productID = productID;
    pending.recommendationIDs.push_back(made->id);
    co_await previewBrief(std::move(pending));
}

QCoro::Task<void> AppModel::refreshKnowledge(PortfolioEntry entry) {
    try {
        co_await onWorker(workers(), &syncOneProduct, &engines(), entry, now(), stopToken());
    } catch (...) {
        // The sync keeps its own failures; the reload shows whatever is stored.
    }
    co_await reload();
}

} // namespace bw
