// Segment research with progress: the segments of an exploration are researched one after another, and a
// progress record per exploration lets the window show how far the research is and how long it may take.

#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "app/model/ModelEngines.h"
#include "app/model/OperationFrame.h"
#include "app/model/PendingWork.h"
#include "app/model/UserDefaults.h"
#include "core/Exploration.h"

#include <QMetaObject>
#include <qcoro/qcorotask.h>

#include <chrono>

namespace bw {

namespace {

// The research of one segment on a worker; each stage the research enters is set on the GUI thread. The
// model outlives the call (it waits for its workers before it goes).
void researchOnWorker(ModelEngines* engines, AppModel* model, const MarketSegment& segment, const Uuid& explorationID,
                      std::stop_token stop) {
    // Runs on the worker, so it changes nothing itself but posts each stage to the model's thread.
    // The inner function copies the ID and the stage because it runs later, possibly after this
    // call has returned.
    const std::function<void(SegmentResearchStage)> stage = [model, explorationID](SegmentResearchStage reached) {
        QMetaObject::invokeMethod(
            model, [model, explorationID, reached] { model->setResearchStage(explorationID, reached); },
            Qt::QueuedConnection);
    };
    engines->researchSegment(segment, explorationID, stage, std::move(stop));
}

} // namespace

// The parameters are taken by value because the coroutine suspends and must own them. A second
// call for an exploration still being researched returns at once.
QCoro::Task<void> AppModel::researchSegments(std::vector<MarketSegment> segments, Uuid explorationID) {
    if (segments.empty() || researchingExplorations().contains(explorationID)) co_return;
    insertBusyID(BusySet::researchingExplorations, explorationID);

    SegmentResearchProgress progress;
    for (const MarketSegment& segment : segments) progress.segmentNames.push_back(segment.name);
    progress.startedAt = now();
    progress.segmentStartedAt = progress.startedAt;
    // Read once for the whole run: times recorded while it goes on change the stored figure, not
    // this record's.
    progress.typicalSeconds = defaults().doubleValue(DefaultsKey::segmentResearchSeconds);
    ResearchProgressMap started = researchProgress();
    started[explorationID] = std::move(progress);
    setResearchProgress(std::move(started));

    ModelEngines* engineSet = &engines();
    for (const MarketSegment& segment : segments) {
        const Date segmentStart = now();
        // Read afresh for each segment, because the map may have been replaced while the coroutine
        // was suspended; writing back an older copy would undo those changes.
        ResearchProgressMap current = researchProgress();
        if (auto found = current.find(explorationID); found != current.end()) {
            found->second.segmentStartedAt = segmentStart;
            // Without this reset the new segment would start out showing the last stage of the one
            // before.
            found->second.stage = SegmentResearchStage::readingReviews;
            setResearchProgress(std::move(current));
        }

        AppModel* model = this;
        const std::stop_token stop = stopToken();
        const Attempt<void> researched =
            co_await attemptedWork(*this, &researchOnWorker, engineSet, model, segment, explorationID, stop);

        // Measured around the whole await, so any wait for a free worker counts too.
        const double seconds = std::chrono::duration<double>(now() - segmentStart).count();
        ResearchProgressMap after = researchProgress();
        auto found = after.find(explorationID);
        if (researched.succeeded()) {
            if (found != after.end()) found->second.finished.push_back(seconds);
            recordSegmentResearchTime(seconds);
        } else {
            routeError(researched.failure);
        }
        // A failed segment counts as completed but adds no time: if one of three fails, completed
        // reaches 3 and finished holds two durations.
        if (found != after.end()) {
            ++found->second.completed;
            setResearchProgress(std::move(after));
        }
        co_await reload();
    }

    co_await reloadConnections();
    finishSegmentResearch(explorationID);
}

// Stage reports are queued and can arrive after finishSegmentResearch has erased the record. Such
// a late report is dropped, so it can't bring the progress record back.
void AppModel::setResearchStage(const Uuid& explorationID, SegmentResearchStage stage) {
    ResearchProgressMap current = researchProgress();
    auto found = current.find(explorationID);
    if (found == current.end()) return;
    found->second.stage = stage;
    setResearchProgress(std::move(current));
}

void AppModel::finishSegmentResearch(const Uuid& explorationID) {
    clearBusyID(BusySet::researchingExplorations, explorationID);
    ResearchProgressMap current = researchProgress();
    current.erase(explorationID);
    setResearchProgress(std::move(current));
}

// Keeps a running average that leans towards the past: with 100 stored and a new time of 200, it
// stores 100 * 0.6 + 200 * 0.4 = 140. The first time is stored as it is.
void AppModel::recordSegmentResearchTime(double seconds) {
    const std::optional<double> stored = defaults().doubleValue(DefaultsKey::segmentResearchSeconds);
    defaults().setDouble(DefaultsKey::segmentResearchSeconds, stored ? *stored * 0.6 + seconds * 0.4 : seconds);
}

} // namespace bw
