// The portfolio digest: the weekly due-check (once the owner's digest slot has passed, and there is new
// research to compare, the model writes the digest by itself and tells the owner), and the digest screen's
// operations: writing one now, counting the researched products and saving the schedule.

#include "app/model/AIServices.h"
#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "app/model/OperationFrame.h"
#include "app/model/ModelEngines.h"
#include "core/PortfolioDigest.h"
#include "core/ProductRun.h"
#include "store/PortfolioStore.h"

#include <qcoro/qcorotask.h>

#include <chrono>

namespace bw {

namespace {

// Automatic attempts on the digest are at least this far apart, successful or not.
constexpr std::chrono::seconds digestAttemptSpacing{21600};

bool hasNewResearch(ModelEngines* engines, std::optional<Date> newestDigest) {
    return engines->hasNewResearch(newestDigest);
}

PortfolioDigest writeDigestOnWorker(ModelEngines* engines, std::stop_token stop) {
    return engines->writeDigest(std::move(stop));
}

} // namespace

QCoro::Task<void> AppModel::checkDigestDue() {
    const Date moment = now();
    if (!setupAcknowledged() || isWritingDigest() || !queuedRuns().empty()) co_return;

    std::optional<Date> newestDigest;
    if (!digests().empty()) newestDigest = digests().front().createdAt;
    if (!digestSchedule().isDue(moment, newestDigest, services().calendar)) co_return;
    if (researchedProductCount() < 2) co_return;
    const auto spacingPassed = [this, moment] {
        return !lastDigestAttempt() || moment - *lastDigestAttempt() > digestAttemptSpacing;
    };
    if (!spacingPassed()) co_return;

    ModelEngines* engineSet = &engines();
    std::optional<Date> limited;
    try {
        limited = co_await onWorker(workers(), &ModelEngines::limitedUntil, engineSet);
    } catch (...) {
        limited.reset(); // a failed query counts as no limit
    }
    if (limited) co_return;

    bool worthWriting = false;
    try {
        worthWriting = co_await onWorker(workers(), &hasNewResearch, engineSet, newestDigest);
    } catch (...) {
        co_return;
    }
    if (!worthWriting) co_return;

    // Another write (the owner's, or an overlapping check) may have begun while this one waited: the flag
    // and the spacing are looked at again, and set, with no wait in between.
    if (isWritingDigest() || !spacingPassed()) co_return;
    setLastDigestAttempt(moment);
    setIsWritingDigest(true);

    bool written = false;
    try {
        const std::stop_token stop = stopToken();
        PortfolioDigest digest = co_await onWorker(workers(), &writeDigestOnWorker, engineSet, stop);
        static_cast<void>(digest);
        written = true;
    } catch (...) {
        written = false; // not shown: the schedule stays due and is tried again after the spacing
    }
    if (written) postNotification("Portfolio Digest", "This week's digest is ready.");

    co_await reload();
    co_await reloadConnections();
    setIsWritingDigest(false);
}

QCoro::Task<void> AppModel::writeDigest() {
    // The weekly check holds the same flag, so the two never write at once.
    if (isWritingDigest()) co_return;
    setIsWritingDigest(true);

    ModelEngines* engineSet = &engines();
    const std::stop_token stop = stopToken();
    // The digest is shown from the store after the reload.
    const std::optional<PortfolioDigest> digest = co_await routedWork(*this, &writeDigestOnWorker, engineSet, stop);
    static_cast<void>(digest);
    co_await reload();
    // The job changed usage and limits, whatever its outcome.
    co_await reloadConnections();
    setIsWritingDigest(false);
}

QCoro::Task<void> AppModel::saveDigestSchedule(DigestSchedule schedule) {
    const std::shared_ptr<PortfolioStore> db = store();
    co_await routedWork(*this, &PortfolioStore::saveDigestSchedule, db, schedule);
    // The reload brings the stored schedule, saved or not, into digestSchedule.
    co_await reload();
}

std::int64_t AppModel::researchedProductCount() const {
    IDSet products;
    for (const ProductRun& run : runs()) {
        if (run.status == RunStatus::succeeded) products.insert(run.productID);
    }
    return static_cast<std::int64_t>(products.size());
}

} // namespace bw
