/*
 * Builds a dialog of fixed width whose check box mirrors the login entry as it is, not as it was
 * asked to be. A click goes to setOpenAtLogin(), which changes the entry and records any failure;
 * refreshStatus() then reads the entry back, and refresh() shows the state and the error and fits
 * the height. The same reading runs at construction and when the application becomes active.
 */
#include "app/desktop/SettingsWindow.h"

#include "app/kit/Forms.h"
#include "app/kit/Palette.h"
#include "app/kit/SystemTray.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace bw {

namespace {

constexpr const char* trayNote =
    "Scheduled research only runs while Brackenwright is open. At login it starts quietly in the system tray.";
constexpr const char* noTrayNote =
    "Scheduled research only runs while Brackenwright is open. This desktop has no system tray, so at login "
    "Brackenwright opens its window, and closing the window quits it.";

} // namespace

SettingsWindow::SettingsWindow(Autostart autostart, std::string executable, QWidget* parent)
    : QDialog(parent), autostart_(std::move(autostart)), executable_(std::move(executable)) {
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QStringLiteral("Settings"));
    setStyleSheet(kit::formStyleSheet());
    // The background comes from the palette's Window colour, which is painted only with auto-fill
    // on.
    setAutoFillBackground(true);
    QPalette look = palette();
    look.setColor(QPalette::Window, kit::Palette::background());
    setPalette(look);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(10);
    // One section of a grouped form: the switch and what it does.
    auto* section = new kit::FormSection(QString(), this);
    section->setObjectName(QStringLiteral("settingsSection"));
    toggle_ = new QCheckBox(QStringLiteral("Open Brackenwright at login"), section);
    toggle_->setObjectName(QStringLiteral("openAtLogin"));
    section->addWidget(toggle_);
    // The note is chosen once, when the window is built; a tray that appears later doesn't change
    // it.
    note_ = new QLabel(QString::fromUtf8(kit::hasSystemTray() ? trayNote : noTrayNote), section);
    note_->setObjectName(QStringLiteral("settingsNote"));
    note_->setTextFormat(Qt::PlainText);
    note_->setWordWrap(true);
    note_->setFont(kit::kitFont(12));
    note_->setStyleSheet(QStringLiteral("color: %1;").arg(kit::Palette::textTertiary().name()));
    section->addWidget(note_);
    layout->addWidget(section);
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("settingsError"));
    // Plain text, so that a failure message containing markup characters is shown literally.
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setFont(kit::kitFont(12));
    error_->setStyleSheet(QStringLiteral("color: %1;").arg(kit::Palette::danger().name()));
    layout->addWidget(error_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    closeButton_ = new QPushButton(QStringLiteral("Close"), this);
    closeButton_->setObjectName(QStringLiteral("closeSettings"));
    connect(closeButton_, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(closeButton_);
    layout->addLayout(buttons);
    // As wide as the form asks, as tall as its texts at that width; the error, when there is one, adds its lines.
    setFixedWidth(440);
    // Escape and Ctrl+W close the window, as the Close button does.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }

    connect(toggle_, &QCheckBox::toggled, this, [this](bool on) { setOpenAtLogin(on); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) refreshStatus();
    });
    // Gives the switch its first state and the window its first height.
    refreshStatus();
}

// A failure becomes the shown message and a success clears the last one. The entry is read again
// in both cases, so a switch that could not take effect springs back to the actual state.
void SettingsWindow::setOpenAtLogin(bool on) {
    try {
        autostart_.setEnabled(on, executable_);
        errorMessage_.reset();
    } catch (const std::exception& failure) {
        errorMessage_ = failure.what();
    }
    refreshStatus();
}

// Leaves errorMessage_ alone, so an error stays visible when the application is activated again,
// until a later switch succeeds.
void SettingsWindow::refreshStatus() {
    enabled_ = autostart_.isEnabled();
    refresh();
}

void SettingsWindow::refresh() {
    // Without the blocker, setChecked() would emit toggled and write the entry again through
    // setOpenAtLogin().
    const QSignalBlocker quiet(toggle_);
    toggle_->setChecked(enabled_);
    error_->setText(errorMessage_ ? QString::fromStdString(*errorMessage_) : QString());
    error_->setVisible(errorMessage_.has_value());
    // The layout must take in the label's new text and visibility before it is measured, or the
    // height would be that of the previous state.
    layout()->activate();
    const int height = heightForWidth(width());
    // heightForWidth() gives -1 when the layout has no height that depends on the width; the size
    // hint then serves.
    setFixedHeight(height > 0 ? height : sizeHint().height());
}

} // namespace bw
