// The run queue: research runs, requested by the owner or by the due check, run one product at a time in
// request order. After each run the model reloads, tells the owner what came of it and refreshes the
// connection state, since a run uses connections and may reach their limits.

#include "app/model/AppModel.h"
#include "app/model/BackgroundWork.h"
#include "app/model/EngineCall.h"
#include "app/model/ModelEngines.h"
#include "app/model/OperationFrame.h"
#include "core/PortfolioEntry.h"
#include "core/ProductRun.h"
#include "core/Recommendation.h"

#include <QMetaObject>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <atomic>
#include <memory>

namespace bw {

namespace {

// The research run on a worker. Every saved change of the run asks the GUI thread for a reload; the model
// outlives the call (it waits for its workers before it goes).
ProductRun runOnWorker(ModelEngines* engines, AppModel* model, const PortfolioEntry& entry, RunTrigger trigger,
                       std::stop_token stop) {
    // Changes that come faster than the GUI thread takes them share one reload.
    auto pending = std::make_shared<std::atomic<bool>>(false);
    const std::function<void()> changed = [model, pending] {
        if (pending->exchange(true)) return;
        QMetaObject::invokeMethod(
            model,
            [model, pending] {
                pending->store(false);
                model->reload();
            },
            Qt::QueuedConnection);
    };
    return engines->runProduct(entry, trigger, changed, std::move(stop));
}

} // namespace

void AppModel::queueRun(const Uuid& productID, RunTrigger trigger) {
    const std::vector<Uuid>& queued = queuedRuns();
    if (std::find(queued.begin(), queued.end(), productID) != queued.end()) return;
    const std::optional<PortfolioEntry> product = entry(productID);
    if (product && product->activeRun) return;

    std::vector<Uuid> updated = queued;
    updated.push_back(productID);
    setQueuedRuns(std::move(updated));
    TriggerMap triggers = queuedTriggers();
    triggers[productID] = trigger;
    setQueuedTriggers(std::move(triggers));

    if (!isProcessingQueue()) {
        setIsProcessingQueue(true);
        processQueue(); // the worker runs on by itself
    }
}

QCoro::Task<void> AppModel::processQueue() {
    while (!queuedRuns().empty()) {
        const Uuid productID = queuedRuns().front();
        RunTrigger trigger = RunTrigger::manual;
        TriggerMap triggers = queuedTriggers();
        if (auto found = triggers.find(productID); found != triggers.end()) {
            trigger = found->second;
            triggers.erase(found);
            setQueuedTriggers(std::move(triggers));
        }
        co_await runQueuedProduct(productID, trigger);
        std::vector<Uuid> remaining = queuedRuns();
        remaining.erase(remaining.begin());
        setQueuedRuns(std::move(remaining));
    }
    setIsProcessingQueue(false);
}

QCoro::Task<void> AppModel::runQueuedProduct(Uuid productID, RunTrigger trigger) {
    const std::optional<PortfolioEntry> product = entry(productID);
    if (!product) co_return; // deleted while it waited
    const std::size_t countBefore = recommendationsForProduct(productID).size();

    ModelEngines* engineSet = &engines();
    AppModel* model = this;
    const std::stop_token stop = stopToken();
    const Attempt<ProductRun> run =
        co_await attemptedWork(*this, &runOnWorker, engineSet, model, *product, trigger, stop);

    co_await reload();
    if (run.succeeded()) {
        const std::size_t countAfter = recommendationsForProduct(productID).size();
        const std::int64_t added = static_cast<std::int64_t>(countAfter) - static_cast<std::int64_t>(countBefore);
        postNotification(product->product.name, std::to_string(added) + " new recommendation" +
                                                    (added == 1 ? "" : "s") + " to review.");
    } else {
        const std::string sentence = run.sentence();
        if (trigger == RunTrigger::manual) setErrorMessage(sentence);
        postNotification(product->product.name, "Research didn't finish. " + sentence);
    }
    co_await reloadConnections();
}

// Nothing is posted while the model goes: work ended by the closing is no news.
void AppModel::postNotification(const std::string& title, const std::string& body) {
    if (stopToken().stop_requested()) return;
    notifier().post(title, body);
}

} // namespace bw
