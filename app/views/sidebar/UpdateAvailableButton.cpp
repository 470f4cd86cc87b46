/*
 * Keeps one button in step with the update notice: refresh runs once at construction and again on
 * each availableVersionChanged, either showing the widget with the version in its text or hiding
 * it. A press goes straight to the notice's requestCheck, so the widget keeps no update state of
 * its own.
 */
#include "app/views/sidebar/UpdateAvailableButton.h"

#include "app/kit/Controls.h"
#include "app/kit/Palette.h"
#include "app/model/UpdateNotice.h"

#include <QVBoxLayout>

namespace bw {

UpdateAvailableButton::UpdateAvailableButton(QWidget* parent)
    : UpdateAvailableButton(UpdateNotice::shared(), parent) {}

UpdateAvailableButton::UpdateAvailableButton(UpdateNotice& notice, QWidget* parent)
    : QWidget(parent), notice_(notice) {
    setObjectName(QStringLiteral("updateAvailable"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    button_ = new kit::TextButton(QString(), QStringLiteral("arrow.down.circle"), kit::kitFont(12.5, QFont::Medium),
                                  kit::Palette::accentLight(), this);
    button_->setObjectName(QStringLiteral("updateAvailableButton"));
    layout->addWidget(button_);
    connect(button_, &QAbstractButton::clicked, &notice_, &UpdateNotice::requestCheck);
    connect(&notice_, &UpdateNotice::availableVersionChanged, this, &UpdateAvailableButton::refresh);
    refresh();
}

kit::TextButton* UpdateAvailableButton::button() const {
    // Asks the notice and not the widget's visibility, so the answer does not depend on whether
    // the window around it is on screen.
    return notice_.availableVersion() ? button_ : nullptr;
}

void UpdateAvailableButton::refresh() {
    const std::optional<std::string>& version = notice_.availableVersion();
    setVisible(version.has_value());
    if (version) button_->setText(QStringLiteral("Update Available: %1…").arg(QString::fromStdString(*version)));
}

} // namespace bw
