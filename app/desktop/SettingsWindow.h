#pragma once

// The Settings window: one switch, "Open Brackenwright at login", over the autostart entry, a note on what it
// does, and the last error when switching failed. It reads the entry afresh whenever the application becomes
// active, so a change made elsewhere shows when the owner comes back.

#include "app/desktop/Autostart.h"

#include <QDialog>

#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;

namespace bw {

class SettingsWindow final : public QDialog {
public:
    // `executable` is what the entry starts. With a `parent` (the main window) the window opens centred over it
    // and stays with it; it is not modal.
    SettingsWindow(Autostart autostart, std::string executable, QWidget* parent = nullptr);

    QCheckBox* toggle() const { return toggle_; }
    QLabel* note() const { return note_; }
    QLabel* error() const { return error_; }
    QPushButton* closeButton() const { return closeButton_; }
    void refreshStatus();

private:
    void setOpenAtLogin(bool on);
    void refresh();

    Autostart autostart_;
    std::string executable_;
    bool enabled_ = false;
    std::optional<std::string> errorMessage_;
    QCheckBox* toggle_;
    QLabel* note_;
    QLabel* error_;
    QPushButton* closeButton_;
};

} // namespace bw
