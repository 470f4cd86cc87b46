// The command line: help and version answer without a window, an unknown option is refused, Qt's own options
// pass through, and a start without a display ends with a sentence and a status instead of a crash report.

#include "app/desktop/CommandLine.h"

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

namespace bw::testsupport {
namespace {

using Action = CommandLineRequest::Action;

TEST(CommandLine, ReadsWhatTheArgumentsAskFor) {
    struct Case {
        QStringList arguments;
        Action action;
        QString inText;
    };
    const Case cases[] = {
        {{QStringLiteral("brackenwright")}, Action::run, QString()},
        {{QStringLiteral("/usr/bin/brackenwright"), QStringLiteral("--help")}, Action::help,
         QStringLiteral("Usage: brackenwright [options]")},
        {{QStringLiteral("brackenwright"), QStringLiteral("-h")}, Action::help, QStringLiteral("--version")},
        {{QStringLiteral("brackenwright"), QStringLiteral("--version")}, Action::version,
         QStringLiteral("Brackenwright ")},
        {{QStringLiteral("brackenwright"), QStringLiteral("-v")}, Action::version, QStringLiteral("Brackenwright ")},
        {{QStringLiteral("brackenwright"), QStringLiteral("--bogus")}, Action::refuse,
         QStringLiteral("brackenwright: Unknown option 'bogus'.")},
        {{QStringLiteral("brackenwright"), QStringLiteral("-x")}, Action::refuse, QStringLiteral("'x'")},
        {{QStringLiteral("brackenwright"), QStringLiteral("notes.txt")}, Action::refuse,
         QStringLiteral("Unexpected argument 'notes.txt'.")},
        // A value option without its value.
        {{QStringLiteral("brackenwright"), QStringLiteral("-platform")}, Action::refuse,
         QStringLiteral("Missing value after '-platform'.")},
        // Qt's own options, with a single dash as Qt writes them or two.
        {{QStringLiteral("brackenwright"), QStringLiteral("-platform"), QStringLiteral("offscreen")}, Action::run,
         QString()},
        {{QStringLiteral("brackenwright"), QStringLiteral("--style=fusion"), QStringLiteral("-reverse")},
         Action::run, QString()},
        {{QStringLiteral("brackenwright"), QStringLiteral("-display"), QStringLiteral(":1"),
          QStringLiteral("-qwindowgeometry"), QStringLiteral("800x600")},
         Action::run, QString()},
    };
    for (const Case& c : cases) {
        const CommandLineRequest request = readCommandLine(c.arguments);
        EXPECT_EQ(request.action, c.action) << c.arguments.join(u' ').toStdString();
        EXPECT_TRUE(request.text.contains(c.inText))
            << c.arguments.join(u' ').toStdString() << ": " << request.text.toStdString();
        if (c.action != Action::run) {
            EXPECT_TRUE(request.text.endsWith(u'\n'));
        }
    }
    // A display named on the command line stands in for DISPLAY.
    EXPECT_EQ(readCommandLine({QStringLiteral("brackenwright"), QStringLiteral("-display"), QStringLiteral(":7")})
                  .display,
              QStringLiteral(":7"));
    EXPECT_TRUE(readCommandLine({QStringLiteral("brackenwright")}).display.isEmpty());
    // The help names what the program does and no option of Qt's.
    const QString help = readCommandLine({QStringLiteral("brackenwright"), QStringLiteral("--help")}).text;
    EXPECT_TRUE(help.contains(QStringLiteral("design briefs")));
    EXPECT_FALSE(help.contains(QStringLiteral("platform")));
    EXPECT_FALSE(help.contains(QStringLiteral("<executable_name>")));
}

TEST(CommandLine, KnowsWhenNoDisplayCanShowTheWindow) {
    struct Case {
        const char* platform;
        const char* display;
        const char* wayland;
        bool lacks;
    };
    const Case cases[] = {
        {"xcb", "", "", true},
        {"xcb", ":0", "", false},
        {"wayland", "", "", true},
        {"wayland", "", "wayland-0", false},
        {"xcb", "", "wayland-0", false},
        {"wayland;xcb", "", "", true},
        {"wayland-egl", "", "", true},
        {"offscreen", "", "", false},
        {"minimal", "", "", false},
        {"wayland;offscreen", "", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lacksDisplay(QString::fromLatin1(c.platform), c.display, c.wayland), c.lacks)
            << c.platform << " DISPLAY=" << c.display << " WAYLAND_DISPLAY=" << c.wayland;
    }
}

// The application's binary, run as a person runs it, with a home and state folder of its own.
struct ApplicationRun {
    int status = -1;
    QString out;
    QString err;
    bool crashReported = false;
};

ApplicationRun runApplication(const QStringList& arguments, const QString& display) {
    const QString binary = qEnvironmentVariable("BW_APP_BINARY");
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME"}) {
        environment.remove(QString::fromLatin1(name));
    }
    if (!display.isEmpty()) environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home.path() + QStringLiteral("/state"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(binary, arguments);
    ApplicationRun run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    const QDir reports(home.path() + QStringLiteral("/state/Brackenwright/crash-reports"));
    run.crashReported = !reports.entryList(QDir::Files).isEmpty();
    return run;
}

TEST(CommandLine, TheApplicationAnswersWithoutADisplay) {
    ASSERT_FALSE(qEnvironmentVariable("BW_APP_BINARY").isEmpty()) << "BW_APP_BINARY names the application";
    struct Case {
        QStringList arguments;
        QString display;
        int status;
        QString out;
        QString err;
    };
    const Case cases[] = {
        {{QStringLiteral("--version")}, QString(), EXIT_SUCCESS, QStringLiteral("Brackenwright "), QString()},
        {{QStringLiteral("--help")}, QString(), EXIT_SUCCESS, QStringLiteral("Usage: brackenwright"), QString()},
        {{QStringLiteral("--no-such-option")}, QString(), EXIT_FAILURE, QString(),
         QStringLiteral("Unknown option 'no-such-option'")},
        // No display at all, as over ssh: one sentence, before Qt is asked for one.
        {{}, QString(), EXIT_FAILURE, QString(), QStringLiteral("brackenwright: no display to open the window on")},
        // A display named that nobody serves: Qt gives up, and the application ends with the same sentence.
        {{}, QStringLiteral(":64999"), EXIT_FAILURE, QString(),
         QStringLiteral("brackenwright: no display to open the window on")},
        // Named on the command line instead of in DISPLAY, Qt is asked for it.
        {{QStringLiteral("-display"), QStringLiteral(":64999")}, QString(), EXIT_FAILURE, QString(),
         QStringLiteral("could not connect to display :64999")},
    };
    for (const Case& c : cases) {
        const std::string what = c.arguments.join(u' ').toStdString() + " DISPLAY=" + c.display.toStdString();
        const ApplicationRun run = runApplication(c.arguments, c.display);
        EXPECT_EQ(run.status, c.status) << what << "\n" << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(c.out)) << what << ": " << run.out.toStdString();
        EXPECT_TRUE(run.err.contains(c.err)) << what << ": " << run.err.toStdString();
        if (c.err.isEmpty()) {
            EXPECT_TRUE(run.err.isEmpty()) << what << ": " << run.err.toStdString();
        }
        EXPECT_FALSE(run.crashReported) << what;
    }
}

} // namespace
} // namespace bw::testsupport
