#pragma once

// For tests of screens that start the model's operations themselves: lets every operation under way run to
// its end, so none is left suspended when the model goes.

#include "app/model/AppModel.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace bw::testsupport {

// Runs the worker threads and the GUI thread's queued work until both stay idle for a few rounds.
inline void drain(AppModel& model) {
    int quiet = 0;
    while (quiet < 5) {
        model.workers()->waitForDone();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents();
        quiet = model.workers()->activeThreadCount() == 0 ? quiet + 1 : 0;
    }
}

} // namespace bw::testsupport
