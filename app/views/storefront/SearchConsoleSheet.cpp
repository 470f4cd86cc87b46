/*
 * Lets the user connect or disconnect Google Search Console through a form built on
 * ServiceAccountKeySheet: the overrides hand the key text to the model, ask it to disconnect, and
 * report whether a key is stored.
 */
#include "app/views/storefront/SearchConsoleSheet.h"

#include "app/kit/Forms.h"
#include "app/kit/StartOperation.h"
#include "app/model/AIServices.h"
#include "app/model/AppModel.h"

#include <QPushButton>

namespace bw {

SearchConsoleSheet::SearchConsoleSheet(AppModel& model, QWidget* parent)
    : ServiceAccountKeySheet(model, parent) {
    setObjectName(QStringLiteral("searchConsoleSheet"));
    auto* section = new kit::FormSection(QStringLiteral("Google Search Console service account"), this);
    section->addRow(QStringLiteral("Key file"), fileButton());
    finish(section, QStringLiteral("Create a service account in Google Cloud and enable the Search Console API. Then "
                                   "add its email as a user on each site in Search Console. The key is saved in this "
                                   "computer's keyring, and access is read-only."));
    // Connected before the request below, so a change of the saved keys that it brings about
    // reaches refresh(). The answer of hasStoredKey() depends on those same keys.
    connect(&model_, &AppModel::savedStoreKeysChanged, this, &SearchConsoleSheet::refresh);
    kit::startOperation(this, model_.refreshStoreKeys());
}

QCoro::Task<std::optional<std::string>> SearchConsoleSheet::connectOperation() {
    return model_.connectSearchConsole(keyText());
}

QCoro::Task<void> SearchConsoleSheet::removeOperation() { return model_.disconnectSearchConsole(); }

bool SearchConsoleSheet::hasStoredKey() const {
    return model_.savedStoreKeys().contains(AIServices::searchConsoleAccount);
}

} // namespace bw
