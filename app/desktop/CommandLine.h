#pragma once

// The application's command line, read before anything else runs: "--help" and "--version" answer on standard
// output and end the process, an option it doesn't know is refused on standard error, and a start without a
// display to open the window on ends with a sentence instead of Qt's abort. None of it needs a display.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace bw {

// What the command line asks for: start the application, print the help or the version, or nothing it can do
// (`text` then says why).
struct CommandLineRequest {
    enum class Action { run, help, version, refuse };
    Action action = Action::run;
    // The help text, the version line or the refusal, each ending in a line break; empty to run.
    QString text;
    // The X display the command line names (Qt's -display), in place of DISPLAY; empty when it names none.
    QString display;
};

// Reads the arguments (the program's name first). Qt's own options (-platform, -display, -style and the
// others QApplication takes) pass through to the application.
CommandLineRequest readCommandLine(const QStringList& arguments);

// "Brackenwright 0.1.0", with the build number and commit when the binary has them.
QString versionLine();

// Whether the platform (a name or a ";"-separated list of names, as QT_QPA_PLATFORM takes them) shows windows
// on a display server that neither `display` (DISPLAY) nor `waylandDisplay` (WAYLAND_DISPLAY) names.
bool lacksDisplay(QStringView platform, const QByteArray& display, const QByteArray& waylandDisplay);

// The sentence on standard error when no window can be opened.
QString noDisplaySentence();

// Answers the command line of main(): prints what it asks for and returns the process's exit status when the
// process ends here (help, version, a refused option, no display); nothing when the application starts.
std::optional<int> answerCommandLine(int argc, char* argv[]);

// While it lives, a fatal message from Qt (the display named does not answer, no platform plugin loads) ends the
// process with the no-display sentence and a failure status, where Qt would abort and leave a crash report.
// Held around the construction of the application.
class StartupFailureGuard {
public:
    StartupFailureGuard();
    ~StartupFailureGuard();
    StartupFailureGuard(const StartupFailureGuard&) = delete;
    StartupFailureGuard& operator=(const StartupFailureGuard&) = delete;
};

} // namespace bw
