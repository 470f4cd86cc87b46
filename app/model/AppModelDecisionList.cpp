// The pieces brief writing hands out: the request that rewrites a brief with the owner's answers, and the
// writer's progress report.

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


// Turns an existing brief and the owner's new answers into a request for another version, and
// records which step the writing has reached. rewriteBrief hands the request to writeBrief; it
// keeps the brief's product, recommendations and lineage, and adds the new answers to the earlier
// ones.
PendingBrief AppModel::briefRewrite(const DesignBrief& brief, const std::vector<BriefAnswer>& answers) {
    PendingBrief pending;
    pending.productID = brief.productID;
    pending.recommendationIDs = brief.recommendationIDs;
    pending.lineageID = brief.lineageID;
    pending.answers = BriefAnswer::merging(brief.content.answeredQuestions.value_or(std::vector<BriefAnswer>{}),
                                           answers);
    return pending;
}

QCoro::Task<void> AppModel::rewriteBrief(DesignBrief brief, std::vector<BriefAnswer> answers) {
    co_await writeBrief(briefRewrite(brief, answers));
}

void AppModel::setBriefStep(BriefStep step, std::optional<double> typicalSeconds) {
    BriefProgress progress;
    progress.step = step;
    // Each call builds a fresh record: the clock restarts with the step, and an absent
    // typicalSeconds clears the previous step's value.
    progress.stepStartedAt = now();
    progress.typicalSeconds = typicalSeconds;
    setBriefProgress(progress);
}

} // namespace bw
