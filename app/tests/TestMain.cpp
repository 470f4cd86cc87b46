// The application's test program: GoogleTest inside a QApplication on the offscreen platform (the window
// system's own when pictures are asked for), with Qt's standard locations in test mode so nothing touches the
// user's files.

#include <QApplication>
#include <QLocale>
#include <QStandardPaths>
#include <gmock/gmock.h>

int main(int argc, char** argv) {
    // Pictures for looking at (BW_SCREENSHOT_DIR) need a real window system, as under xvfb-run.
    if (qEnvironmentVariableIsEmpty("BW_SCREENSHOT_DIR")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication application(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
