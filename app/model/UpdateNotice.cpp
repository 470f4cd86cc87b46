/*
 * Holds the waiting version and turns changes and check requests into signals.
 */
#include "app/model/UpdateNotice.h"

#include <QCoreApplication>

namespace bw {

UpdateNotice& UpdateNotice::shared() {
    // Owned by qApp, which deletes it on exit; the static pointer stays set, so nothing may call
    // this afterwards.
    static UpdateNotice* const instance = new UpdateNotice(qApp);
    return *instance;
}

UpdateNotice::UpdateNotice(QObject* parent) : QObject(parent) {}

void UpdateNotice::setAvailableVersion(std::optional<std::string> version) {
    if (availableVersion_ == version) return;
    availableVersion_ = std::move(version);
    emit availableVersionChanged();
}

void UpdateNotice::requestCheck() { emit checkRequested(); }

} // namespace bw
