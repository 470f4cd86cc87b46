// The application's test program: GoogleTest inside a QApplication on the offscreen platform (the window
// system's own when pictures are asked for), with Qt's standard locations in test mode so nothing touches the
// user's files.

#include "app/model/BackgroundPools.h"

#include <QApplication>
#include <QLocale>
#include <QStandardPaths>
#include <QThreadPool>
#include <gmock/gmock.h>

int main(int argc, char** argv) {
    // Pictures for looking at (BW_SCREENSHOT_DIR) need a real window system, as under xvfb-run.
    if (qEnvironmentVariableIsEmpty("BW_SCREENSHOT_DIR")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication application(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Work the last tests left to later turns of the event loop (a closed page deleting its texts) is done.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10000);
    // Work handed to the pools has ended, and the threads of Qt's own are gone, before the leak check runs at exit.
    bw::preparationPool().waitForDone();
    bw::waitingPool().waitForDone();
    QThreadPool::globalInstance()->waitForDone();
    return result;
}
