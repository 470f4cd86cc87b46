// The application's entry: the command line (help, version, and no start without a display), the crash reporter,
// the platform theme, the look, then the application, which opens the database and shows the window.

#include "app/desktop/AppInfo.h"
#include "app/desktop/ApplicationEntry.h"
#include "app/desktop/CommandLine.h"
#include "app/desktop/CrashReporter.h"
#include "app/desktop/PlatformTheme.h"
#include "app/kit/Palette.h"

#include <QApplication>

#include <optional>

int main(int argc, char* argv[]) {
    if (const std::optional<int> status = bw::answerCommandLine(argc, argv)) return *status;
    // A crash leaves a short report in the crash report folder, which the support report offers.
    bw::installCrashReporter(bw::crashReportFolder());
    // File choosers are the desktop's own where its portal offers them.
    bw::choosePlatformTheme(argc, argv);
    std::optional<bw::StartupFailureGuard> startup(std::in_place);
    QApplication application(argc, argv);
    startup.reset();
    QApplication::setApplicationName(QStringLiteral("Brackenwright"));
    QApplication::setOrganizationName(QStringLiteral("Brackenwright"));
    QApplication::setDesktopFileName(QString::fromStdString(bw::applicationIdentifier()));
    bw::kit::installLook(application);
    return bw::runBrackenwright(application);
}
