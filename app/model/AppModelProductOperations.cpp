// The operations behind the product editor sheets and the EU markets panel: saving a product, making one
// from an Explorer concept, new versions of a goal or profile, the EU market answer and the EU pack setting.

#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "app/model/OperationFrame.h"
#include "core/EUCompliancePack.h"
#include "core/EUMarket.h"
#include "core/Opportunity.h"
#include "core/PortfolioEntry.h"
#include "core/Product.h"
#include "core/ProductDraft.h"
#include "core/ProductProfile.h"
#include "store/PortfolioStore.h"

#include <qcoro/qcorotask.h>

namespace bw {

namespace {

// The work the operations below hand to the workers (named functions: see onWorker).

void linkOnWorker(const std::shared_ptr<PortfolioStore>& store, const Opportunity& opportunity, const Uuid& productID,
                  Date now) {
    AppModel::linkConcept(*store, opportunity, productID, now);
}

void storeGoal(const std::shared_ptr<PortfolioStore>& store, const GoalDraft& goal, const Uuid& productID, Date now) {
    store->saveGoal(goal.trimmed(), productID, now);
}

void storeProfile(const std::shared_ptr<PortfolioStore>& store, const ProfileDraft& profile, const Uuid& productID,
                  Date now) {
    store->saveProfile(profile.trimmed(), productID, now);
}

void storeEUMarket(const std::shared_ptr<PortfolioStore>& store, const Uuid& productID,
                   const std::optional<EUMarket>& market) {
    store->setProductEUMarket(productID, market);
}

void storePackSetting(const std::shared_ptr<PortfolioStore>& store, const StandardsPackSetting& setting) {
    store->saveStandardsPack(setting);
}

} // namespace

QCoro::Task<bool> AppModel::saveProduct(ProductDraft draft, std::optional<Uuid> productID) {
    const std::optional<Uuid> saved =
        co_await routed(*this, &AppModel::persistProduct, this, std::move(draft), productID);
    co_return saved.has_value();
}

QCoro::Task<bool> AppModel::addConcept(Opportunity opportunity, ProductDraft draft) {
    // The new product is linked by the id the store gave it, whatever the window shows meanwhile (the setup
    // guide keeps its place, so the route cannot be relied on for the id).
    const std::optional<Uuid> noProduct;
    const std::optional<Uuid> productID =
        co_await routed(*this, &AppModel::persistProduct, this, std::move(draft), noProduct);
    if (!productID) co_return false;
    const std::shared_ptr<PortfolioStore> db = store();
    const Date moment = now();
    const Uuid madeID = *productID;
    co_await routedWork(*this, &linkOnWorker, db, opportunity, madeID, moment);
    co_await reload();
    co_return true;
}

void AppModel::linkConcept(PortfolioStore& store, const Opportunity& opportunity, const Uuid& productID, Date now) {
    store.setOpportunityPortfolioProduct(opportunity.id, productID);
    const auto [goal, profile] = opportunity.goalAndProfileDrafts();
    store.saveProfileDraft(goal, profile, productID, now);
    if (opportunity.euMarket) store.setProductEUMarket(productID, opportunity.euMarket);
    store.setOpportunityStatus(OpportunityStatus::addedToPortfolio, opportunity.id);
}

QCoro::Task<bool> AppModel::saveGoal(Uuid productID, GoalDraft goal) {
    const std::shared_ptr<PortfolioStore> db = store();
    const Date moment = now();
    const bool stored = co_await routedWork(*this, &storeGoal, db, goal, productID, moment);
    if (!stored) co_return false;
    const bool refreshed = co_await routed(*this, &AppModel::refreshEntries, this);
    co_return refreshed;
}

QCoro::Task<bool> AppModel::saveProfile(Uuid productID, std::string positioning, std::vector<std::string> features,
                                        std::vector<std::string> keyJourneys) {
    const std::shared_ptr<PortfolioStore> db = store();
    const ProfileDraft profile{std::move(positioning), std::move(features), std::move(keyJourneys)};
    const Date moment = now();
    const bool stored = co_await routedWork(*this, &storeProfile, db, profile, productID, moment);
    if (!stored) co_return false;
    const bool refreshed = co_await routed(*this, &AppModel::refreshEntries, this);
    co_return refreshed;
}

QCoro::Task<void> AppModel::setEUMarket(std::optional<EUMarket> market, Uuid productID) {
    const std::shared_ptr<PortfolioStore> db = store();
    co_await routedWork(*this, &storeEUMarket, db, productID, market);
    co_await reload();
}

QCoro::Task<void> AppModel::saveEUPackSetting(std::string packID, bool appliesToAll,
                                              std::vector<std::string> offItemIDs) {
    StandardsPackSetting setting;
    setting.id = std::move(packID);
    setting.appliesToAll = appliesToAll;
    setting.offItemIDs = std::move(offItemIDs);
    setEuPackSetting(setting);
    const std::shared_ptr<PortfolioStore> db = store();
    co_await routedWork(*this, &storePackSetting, db, setting);
    co_await reload();
    // The pack decides which products have standards to check.
    runStandardsDueCheck(); // runs on by itself
}

} // namespace bw
