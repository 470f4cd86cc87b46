// The decision board's own order and the pieces brief writing hands out: the owner's drag among the
// proposals, the request that rewrites a brief with the owner's answers, and the writer's progress report.

#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "app/model/PendingWork.h"
#include "core/BriefContent.h"
#include "core/DesignBrief.h"
#include "core/JobPreview.h"
#include "core/Recommendation.h"
#include "store/PortfolioStore.h"

#include <qcoro/qcorotask.h>

namespace bw {

namespace {

void storeRanks(const std::shared_ptr<PortfolioStore>& store, const std::vector<Uuid>& order) {
    store->saveOwnerRanks(order);
}

} // namespace

QCoro::Task<void> AppModel::reorderProposed(Uuid movedID, Uuid targetID) {
    std::vector<Uuid> ids;
    for (const Recommendation& recommendation : proposedRecommendations()) ids.push_back(recommendation.id);
    const std::vector<Uuid> order = PriorityOrder::moving(movedID, targetID, ids);
    if (order == ids) co_return;
    std::exception_ptr failure;
    try {
        const std::shared_ptr<PortfolioStore> db = store();
        co_await onWorker(workers(), &storeRanks, db, order);
    } catch (...) {
        failure = std::current_exception();
    }
    routeError(failure);
    co_await reload();
}

PendingBrief AppModel::briefRewrite(const DesignBrief& brief, const std::vector<BriefAnswer>& answers) {
    PendingBrief pending;
    pending.productID = brief.productID;
    pending.recommendationIDs = brief.recommendationIDs;
    pending.lineageID = brief.lineageID;
    pending.answers = BriefAnswer::merging(brief.content.answeredQuestions.value_or(std::vector<BriefAnswer>{}),
                                           answers);
    return pending;
}

void AppModel::setBriefStep(BriefStep step, std::optional<double> typicalSeconds) {
    BriefProgress progress;
    progress.step = step;
    progress.stepStartedAt = now();
    progress.typicalSeconds = typicalSeconds;
    setBriefProgress(progress);
}

} // namespace bw
