#include "app/views/sidebar/UpdateAvailableButton.h"

#include "app/desktop/Updates.h"
#include "app/kit/Controls.h"
#include "app/kit/Palette.h"

#include <QVBoxLayout>

namespace bw {

UpdateAvailableButton::UpdateAvailableButton(QWidget* parent) : UpdateAvailableButton(Updates::shared(), parent) {}

UpdateAvailableButton::UpdateAvailableButton(Updates& updates, QWidget* parent) : QWidget(parent), updates_(updates) {
    setObjectName(QStringLiteral("updateAvailable"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&updates_, &Updates::availableVersionChanged, this, &UpdateAvailableButton::refresh);
    refresh();
}

void UpdateAvailableButton::refresh() {
    if (button_) {
        // It may be the button being pressed: it goes once its signal has been delivered.
        button_->hide();
        button_->deleteLater();
        button_ = nullptr;
    }
    const std::optional<std::string>& version = updates_.availableVersion();
    setVisible(version.has_value());
    if (!version) return;
    // The title carries the version, so a new version makes a new button.
    button_ = new kit::TextButton(QStringLiteral("Update Available: %1…").arg(QString::fromStdString(*version)),
                                  QStringLiteral("arrow.down.circle"), kit::kitFont(12.5, QFont::Medium),
                                  kit::Palette::accentLight(), this);
    button_->setObjectName(QStringLiteral("updateAvailableButton"));
    connect(button_, &QAbstractButton::clicked, &updates_, &Updates::checkForUpdates);
    layout()->addWidget(button_);
}

} // namespace bw
