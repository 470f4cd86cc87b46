// Start-up and the background pass: what runs once when the application starts, and the pass that repeats
// the periodic work about every 15 minutes for as long as the process lives.

#include "app/model/AIServices.h"
#include "app/model/AppModel.h"
#include "app/model/BackgroundWork.h"
#include "app/model/EngineCall.h"
#include "app/model/OperationFrame.h"
#include "app/model/ModelEngines.h"
#include "app/model/UserDefaults.h"
#include "context/ProjectFiles.h"
#include "context/SpecExportWriter.h"
#include "core/HandoffBuilder.h"
#include "core/CodeLocation.h"
#include "core/PortfolioEntry.h"
#include "core/ProductRun.h"
#include "core/RunSchedule.h"
#include "store/PortfolioStore.h"

#include <QGuiApplication>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace bw {

namespace {

// The work the operations below hand to the workers (named functions: see onWorker).
void repairRuns(const std::shared_ptr<PortfolioStore>& store, Date now) {
    store->repairInterruptedRuns([now] { return now; });
}

// Completes or clears the exports into a project folder that an earlier process was cut off in.
void finishSpecExports() { SpecExportWriter::finishInterruptedExports(); }

// Removes the temporary files that handoffs cut off (a kill, a power cut) left in the folders handoffs were
// written to. Nothing else is touched; a folder that cannot be read now is cleared at the next start.
void clearHandoffLeftovers(const std::shared_ptr<PortfolioStore>& store) {
    // One file of each folder: (project folder, the file's folder below it) to the file below it.
    std::map<std::pair<std::string, std::string>, std::string> folders;
    for (const BriefHandoff& handoff : store->fetchHandoffs()) {
        CodeLocation location;
        location.path = handoff.locationPath;
        const std::string project = location.directoryPath();
        if (!handoff.filePath.starts_with(project)) continue;
        const std::string file = handoff.filePath.substr(project.size());
        const auto slash = file.rfind('/');
        folders.emplace(std::pair(project, slash == std::string::npos ? std::string() : file.substr(0, slash)), file);
    }
    for (const auto& [folder, file] : folders) ProjectFiles::removeLeftovers(folder.first, file);
}

std::int64_t importActions(const std::shared_ptr<PortfolioStore>& store, Date now) {
    return store->importHandoffs(std::nullopt, now);
}

// Every product's knowledge in one trip to a worker, one product after another, until the model closes.
void syncEveryProductKnowledge(ModelEngines* engines, const std::vector<PortfolioEntry>& products, Date now,
                               std::stop_token stop) {
    for (const PortfolioEntry& product : products) {
        if (stop.stop_requested()) return;
        engines->syncKnowledge(product, now, stop);
    }
}

// Hands the memory the start's reads freed back to the system. The allocator keeps freed memory of every
// worker thread's arena for reuse, so after the first reload of a large portfolio the process would otherwise
// stay at its peak while it sits idle. A pass does not: a pass that finds nothing to do frees little, and
// giving memory back only to fault it in again would cost more than it saves.
void releaseFreedMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

bool pollHandoffs(ModelEngines* engines, Date now) { return engines->checkHandoffCompletions(now); }
bool pollReviews(ModelEngines* engines, Date now) { return engines->checkReviewCompletions(now); }

// The scheduler's pass: the model is held weakly; the pass reports finished whatever happened.
QCoro::Task<void> passThenFinish(QPointer<AppModel> model, std::function<void()> finished) {
    if (model) co_await model->runScheduledPass();
    finished();
}

QCoro::Task<void> importWhenActive(QPointer<AppModel> model) {
    if (model) co_await model->importInbox();
}

} // namespace

QCoro::Task<void> AppModel::start() {
    if (hasStarted()) co_return;
    setHasStarted(true);

    const std::shared_ptr<PortfolioStore> db = store();
    const Date moment = now();
    co_await routedWork(*this, &repairRuns, db, moment);
    try {
        co_await onWorker(workers(), &finishSpecExports);
        co_await onWorker(workers(), &clearHandoffLeftovers, db);
    } catch (...) {
        // a closing model, or a store that cannot be read now: the next start finishes them
    }

    co_await reload();
    co_await importInbox();

    // Bringing the application to the front imports the inbox again.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QPointer<AppModel> model(this);
        connect(application, &QGuiApplication::applicationStateChanged, this, [model](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) importWhenActive(model);
        });
    }

    requestConsentForSchedules();
    co_await reloadConnections();
    refreshProductIcons(); // runs on by itself
    co_await pollSenders();
    co_await syncKnowledge();
    co_await runDueSchedules();
    co_await syncMeasurements();
    co_await checkDigestDue();
    runStandardsDueCheck(); // runs on by itself
    try {
        co_await onWorker(workers(), &releaseFreedMemory);
    } catch (...) {
        // a closing model: nothing to give back to
    }

    QPointer<AppModel> model(this);
    installPassScheduler([model](std::function<void()> finished) { passThenFinish(model, std::move(finished)); });
}

QCoro::Task<void> AppModel::runScheduledPass() {
    co_await reload();
    co_await importInbox();
    co_await runDueSchedules();
    co_await syncMeasurements();
    co_await checkDigestDue();
    co_await refreshProductIcons();
    co_await pollSenders();
    co_await syncKnowledge();
    co_await checkStandardsDue(now());
}

QCoro::Task<void> AppModel::runDueSchedules() {
    if (!setupAcknowledged()) co_return;

    std::optional<Date> limited;
    try {
        ModelEngines* engineSet = &engines();
        limited = co_await onWorker(workers(), &ModelEngines::limitedUntil, engineSet);
    } catch (...) {
        limited.reset(); // a failed query counts as no limit
    }
    if (limited) co_return;

    const Date moment = now();
    const Calendar& calendar = services().calendar;
    const std::vector<PortfolioEntry> current = entries();
    for (const PortfolioEntry& candidate : current) {
        if (!candidate.isGoalConfirmed() || !candidate.schedule) continue;
        std::optional<Date> lastRun;
        if (candidate.lastRun) lastRun = candidate.lastRun->startedAt;
        if (candidate.schedule->isDue(moment, lastRun, calendar)) queueRun(candidate.id(), RunTrigger::scheduled);
    }
}

QCoro::Task<void> AppModel::importInbox() {
    std::int64_t added = 0;
    try {
        const std::shared_ptr<PortfolioStore> db = store();
        const Date moment = now();
        added = co_await onWorker(workers(), &importActions, db, moment);
    } catch (...) {
        co_return; // tried again at the next activation or pass
    }
    if (added < 1) co_return;

    co_await reload();
    showNotice("Added from Larkspindle", added == 1 ? std::string("1 action from Larkspindle is waiting in Awaiting.")
                                                    : std::to_string(added) +
                                                          " actions from Larkspindle are waiting in Awaiting.");
}

QCoro::Task<void> AppModel::syncKnowledge() {
    const std::vector<PortfolioEntry> products = nonSampleEntries();
    ModelEngines* engineSet = &engines();
    const Date moment = now();
    const std::stop_token stop = stopToken();
    co_await onWorker(workers(), &syncEveryProductKnowledge, engineSet, products, moment, stop);
    co_await reload();
}

QCoro::Task<void> AppModel::pollSenders() {
    // The two checks run one after the other; a failure of either is dropped and counts as no change.
    ModelEngines* engineSet = &engines();
    bool changed = false;
    try {
        const Date moment = now();
        changed = co_await onWorker(workers(), &pollHandoffs, engineSet, moment);
    } catch (...) {
        changed = false;
    }
    try {
        const Date moment = now();
        const bool reviewsChanged = co_await onWorker(workers(), &pollReviews, engineSet, moment);
        changed = changed || reviewsChanged;
    } catch (...) {
        // changed stays what the handoff check found
    }
    if (changed) co_await reload();
}

void AppModel::routeFirstLaunch() {
    if (defaults().boolValue(DefaultsKey::setupSeen)) return;
    defaults().setBool(DefaultsKey::setupSeen, true);
    if (!setupProduct()) {
        setRoute(Route::setup());
    } else {
        hideSetupGuide(true);
    }
}

void AppModel::requestConsentForSchedules() {
    if (setupAcknowledged() || route() == Route::setup()) return;
    for (const PortfolioEntry& candidate : entries()) {
        if (candidate.product.isSample) continue;
        if (candidate.schedule && candidate.schedule->confirmedAt) {
            setConsentRequested(true);
            return;
        }
    }
}

} // namespace bw
