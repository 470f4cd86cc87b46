#pragma once

// Support for the tests of whole screens. Pictures of the real window for looking at by eye: when BW_SCREENSHOT_DIR names a folder (a run under
// xvfb-run on the xcb platform), `snapshot` saves the whole screen there as <name>.png, sheets included;
// otherwise it does nothing.

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QTest>

namespace bw::testsupport {

inline void snapshot(const QString& name) {
    const QString folder = qEnvironmentVariable("BW_SCREENSHOT_DIR");
    if (folder.isEmpty() || !QGuiApplication::primaryScreen()) return;
    // Lets layouts settle and the window system draw what changed.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(40);
    }
    QDir().mkpath(folder);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen->geometry();
    screen->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace bw::testsupport

#include "app/model/AppModel.h"

#include <QThreadPool>

namespace bw::testsupport {

// Lets every operation the views started run to its end (each worker job finished and its awaiting
// operation resumed), so none is left suspended when the model goes.
inline void settle(AppModel& model) {
    // An operation resumed may hand the workers its next job; a few rounds see chains of them through.
    for (int round = 0; round < 20; ++round) {
        model.workers()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace bw::testsupport
