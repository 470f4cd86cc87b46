// Small pieces the feature operations share: the frame of an AI operation on one product, saving the owner's
// ordered Build Standards, recognising the opportunity a product was made from, and the finding and theme
// look-ups of the evidence rows.

#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "app/model/Lookup.h"
#include "app/model/ModelEngines.h"
#include "app/model/OperationFrame.h"
#include "core/BuildStandard.h"
#include "core/Finding.h"
#include "core/Opportunity.h"
#include "core/PortfolioEntry.h"
#include "core/Theme.h"
#include "store/PortfolioStore.h"
#include "store/StoreError.h"

#include <qcoro/qcorotask.h>

namespace bw {

namespace {

// The jobs of one product's AI operation, one after another on a worker; a product no longer in the
// portfolio fails with the store's sentence.
void runJobsOnWorker(ModelEngines* engines, const std::optional<PortfolioEntry>& product,
                     const std::vector<void (*)(ModelEngines*, const PortfolioEntry&, std::stop_token)>& jobs,
                     std::stop_token stop) {
    if (!product) throw StoreError::productNotFound();
    for (const auto job : jobs) job(engines, *product, stop);
}

} // namespace

QCoro::Task<void> AppModel::runProductJobs(BusySet set, Uuid productID, std::vector<ProductJob> jobs) {
    const BusyMark mark(*this, set, productID);
    if (!mark.claimed()) co_return;

    const std::optional<PortfolioEntry> product = entry(productID);
    ModelEngines* engineSet = &engines();
    const std::stop_token stop = stopToken();
    co_await routedWork(*this, &runJobsOnWorker, engineSet, product, jobs, stop);
    co_await reload();
    co_await reloadConnections();
}

QCoro::Task<void> AppModel::saveBuildStandards(std::vector<BuildStandard> standards) {
    for (std::size_t index = 0; index < standards.size(); ++index)
        standards[index].position = static_cast<std::int64_t>(index);
    // The screen shows the change before the store answers.
    setBuildStandards(standards);

    const std::shared_ptr<PortfolioStore> db = store();
    co_await routedWork(*this, &PortfolioStore::saveBuildStandards, db, standards);

    // Then what the store holds; a failed read keeps the list shown.
    std::optional<std::vector<BuildStandard>> stored;
    try {
        std::vector<BuildStandard> fetched = co_await onWorker(workers(), &PortfolioStore::fetchBuildStandards, db);
        stored = std::move(fetched);
    } catch (...) {
        stored.reset();
    }
    if (stored) setBuildStandards(std::move(*stored));
}

bool AppModel::isProductConcept(const Opportunity& opportunity, const Uuid& productID) {
    return opportunity.portfolioProductID == productID && opportunity.brief.has_value();
}

std::optional<Finding> AppModel::findingWithID(const Uuid& id) const { return firstMatchingID(findings(), id); }

std::optional<UserTheme> AppModel::themeWithID(const Uuid& id) const { return firstMatchingID(themes(), id); }

} // namespace bw
