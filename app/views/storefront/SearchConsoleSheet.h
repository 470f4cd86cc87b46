#pragma once

// The sheet that connects Google Search Console with a service-account key file (.json): the model proves
// that the key can obtain read-only Search Console access before it keeps it in the keyring. The same sheet
// removes a stored key.

#include "app/views/connections/ConnectionsView.h"

namespace bw {

class SearchConsoleSheet final : public CredentialSheet {
public:
    SearchConsoleSheet(AppModel& model, QWidget* parent = nullptr);
    bool hasKeyFile() const { return json_.has_value(); }

protected:
    bool canConnect() const override { return json_.has_value(); }
    QCoro::Task<std::optional<std::string>> connectOperation() override;
    QCoro::Task<void> removeOperation() override;
    bool hasStoredKey() const override;
    QString chooseFileTitle() const override { return QStringLiteral("Choose .json File…"); }
    std::vector<std::string> fileExtensions() const override { return {"json"}; }
    QString chooserMessage() const override { return QStringLiteral("Choose your service account key"); }
    void setKeyText(std::string text) override { json_ = std::move(text); }

private:
    std::optional<std::string> json_;
};

} // namespace bw
