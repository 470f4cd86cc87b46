#pragma once

// The application's life as a process: whether this start came from the login entry, whether the main window is
// shown at start, and whether closing it quits. With a system tray the application lives on in the tray when its
// window closes, and a start at login shows only the tray icon; without a tray the window is always shown and
// closing it quits, so the application is never left running out of reach.

#include <QStringList>

class QApplication;
class QWidget;

namespace bw {

class AppDelegate {
public:
    // `arguments` are the process's; `hasTray` whether the desktop offers a system tray.
    AppDelegate(const QStringList& arguments, bool hasTray);

    bool launchedAtLogin() const { return launchedAtLogin_; }
    bool hasTray() const { return hasTray_; }
    // Closing the last window quits only without a tray.
    bool quitsWithLastWindow() const { return !hasTray_; }
    // The window is shown at start unless this start came from the login entry and the tray holds the application.
    bool showsWindowAtStart() const { return !(launchedAtLogin_ && hasTray_); }

    // Applies both rules to the application and its main window.
    void launch(QApplication& application, QWidget& mainWindow) const;

private:
    bool launchedAtLogin_ = false;
    bool hasTray_ = false;
};

} // namespace bw
