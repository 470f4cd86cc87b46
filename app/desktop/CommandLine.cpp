/*
 * Decides from the arguments and the environment whether the process goes on to open a window.
 * readCommandLine turns the arguments into a request without printing anything; answerCommandLine
 * prints the answer or checks for a display, and returns an exit status unless the start goes on.
 * A display that is named but doesn't work shows up only while Qt starts, which is where
 * StartupFailureGuard comes in: as long as it lives, Qt's messages pass through endOnFatal.
 */
#include "app/desktop/CommandLine.h"

#include "app/desktop/AppInfo.h"
#include "app/desktop/PlatformTheme.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

namespace bw {

namespace command_line_detail {

// The options QGuiApplication and QApplication take from the command line (and remove before the application
// reads it): with a value, and without.
constexpr const char* qtValueOptions[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "session", "display", "geometry", "name", "title", "style", "stylesheet",
};
constexpr const char* qtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// The flush is needed because endOnFatal leaves through _Exit, which need not write out buffered
// text.
void print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// A message handler is a plain function without state of its own, so the one to pass messages on
// to is kept here. There is room for one, so two guards must not live at the same time.
QtMessageHandler previousHandler = nullptr;

// Messages below fatal go on to the earlier handler, so warnings during the start still appear;
// without an earlier handler they are dropped.
void endOnFatal(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        if (previousHandler) previousHandler(type, context, message);
        return;
    }
    print(stderr, message + QStringLiteral("\n") + noDisplaySentence());
    // Inside the application's constructor: nothing is left to tidy, and nothing may run that needs it whole.
    std::_Exit(EXIT_FAILURE);
}

} // namespace command_line_detail

// The checks run in order of precedence: a parse error, help, version, a stray argument, then run.
// So "--help notes" prints the help, but "--help --nosuch" is refused, because parsing fails
// first.
CommandLineRequest readCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Research your apps against their goals and turn what users say into design briefs."));
    // "-platform offscreen" as Qt writes its own options, and "--platform offscreen" alike.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    parser.addOption(help);
    parser.addOption(version);
    // Qt's options are declared only so that the parser accepts them. The non-empty value name
    // makes "-platform offscreen" take both words; otherwise "offscreen" would be a positional
    // argument and be refused below.
    for (const char* name : command_line_detail::qtValueOptions) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : command_line_detail::qtFlagOptions) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    const QString program = arguments.isEmpty() ? QStringLiteral("brackenwright")
                                                : QFileInfo(arguments.constFirst()).fileName();
    const auto refuse = [&program](const QString& why) {
        return CommandLineRequest{CommandLineRequest::Action::refuse,
                                  program + QStringLiteral(": ") + why + QStringLiteral("\nTry '") + program +
                                      QStringLiteral(" --help' for the options.\n"),
                                  QString()};
    };
    if (!parser.parse(arguments)) return refuse(parser.errorText());
    if (parser.isSet(help)) {
        // The usage line names the program of these arguments: the parser would name the running application's,
        // or none before the application exists.
        const QString options = parser.helpText();
        // Only the first line of the parser's text is replaced. The rest is kept from its line
        // break on, so the description and the options still follow.
        return {CommandLineRequest::Action::help, QStringLiteral("Usage: ") + program + QStringLiteral(" [options]") +
                                                      options.mid(options.indexOf(u'\n')),
                QString()};
    }
    if (parser.isSet(version)) {
        return {CommandLineRequest::Action::version, versionLine() + QStringLiteral("\n"), QString()};
    }
    if (const QStringList extra = parser.positionalArguments(); !extra.isEmpty()) {
        return refuse(QStringLiteral("Unexpected argument '") + extra.constFirst() + QStringLiteral("'."));
    }
    CommandLineRequest run;
    // Empty when the option is absent, which answerCommandLine takes as a sign to use DISPLAY.
    run.display = parser.value(QStringLiteral("display"));
    return run;
}

// With version 0.1.0, build 12 and commit abc this gives "Brackenwright 0.1.0 (build 12, commit
// abc)". A missing detail leaves no stray comma, and without both details the last brackets are
// left out.
QString versionLine() {
    const std::optional<std::string> version = applicationVersion();
    QString line = QStringLiteral("Brackenwright ") +
                   (version ? QString::fromStdString(*version) : QStringLiteral("(development version)"));
    QStringList details;
    if (const auto build = applicationBuild()) details << QStringLiteral("build ") + QString::fromStdString(*build);
    if (const auto commit = applicationCommit()) {
        details << QStringLiteral("commit ") + QString::fromStdString(*commit);
    }
    if (!details.isEmpty()) line += QStringLiteral(" (") + details.join(QStringLiteral(", ")) + QStringLiteral(")");
    return line;
}

// One display name of either kind is enough, whichever platform is listed. With both empty,
// "wayland;xcb" answers true and "xcb;offscreen" false. An empty platform list never enters the
// loop and answers true, so an unnamed platform counts as needing a display.
bool lacksDisplay(QStringView platform, const QByteArray& display, const QByteArray& waylandDisplay) {
    if (!display.isEmpty() || !waylandDisplay.isEmpty()) return false;
    // Any platform of the list that draws without a display server (offscreen, minimal, vnc, eglfs, linuxfb)
    // opens the window.
    for (QStringView name : platform.split(u';', Qt::SkipEmptyParts)) {
        name = name.trimmed();
        // The prefix test also covers variants such as wayland-egl.
        if (name != u"xcb" && !name.startsWith(u"wayland")) return false;
    }
    return true;
}

QString noDisplaySentence() {
    return QStringLiteral("brackenwright: no display to open the window on. Start Brackenwright in a desktop "
                          "session (DISPLAY or WAYLAND_DISPLAY names the display).\n");
}

std::optional<int> answerCommandLine(int argc, char* argv[]) {
    QStringList arguments;
    for (int index = 0; index < argc; ++index) arguments << QString::fromLocal8Bit(argv[index]);
    const CommandLineRequest request = readCommandLine(arguments);
    switch (request.action) {
    case CommandLineRequest::Action::help:
    case CommandLineRequest::Action::version:
        command_line_detail::print(stdout, request.text);
        return EXIT_SUCCESS;
    case CommandLineRequest::Action::refuse:
        command_line_detail::print(stderr, request.text);
        return EXIT_FAILURE;
    // Only a plain start reaches the display check, so help, version and refusals are answered
    // without a display too.
    case CommandLineRequest::Action::run:
        break;
    }
    // A display named on the command line wins over DISPLAY. Only the presence of a name is tested
    // here; whether that display answers is found out when Qt connects to it.
    const QByteArray display = request.display.isEmpty() ? qgetenv("DISPLAY") : request.display.toLocal8Bit();
    if (lacksDisplay(requestedPlatform(argc, argv), display, qgetenv("WAYLAND_DISPLAY"))) {
        command_line_detail::print(stderr, noDisplaySentence());
        return EXIT_FAILURE;
    }
    return std::nullopt;
}

StartupFailureGuard::StartupFailureGuard() {
    command_line_detail::previousHandler = qInstallMessageHandler(command_line_detail::endOnFatal);
}

// Puts the earlier handler back, so a later fatal message takes its former course. This also
// displaces a handler that was installed while the guard lived.
StartupFailureGuard::~StartupFailureGuard() { qInstallMessageHandler(command_line_detail::previousHandler); }

} // namespace bw
