#pragma once

// The sheet that connects Google Search Console with a service-account key file (.json): the model proves
// that the key can obtain read-only Search Console access before it keeps it in the keyring. The same sheet
// removes a stored key.

#include "app/views/connections/ConnectionsView.h"

namespace bw {

class SearchConsoleSheet final : public ServiceAccountKeySheet {
public:
    SearchConsoleSheet(AppModel& model, QWidget* parent = nullptr);

protected:
    QCoro::Task<std::optional<std::string>> connectOperation() override;
    QCoro::Task<void> removeOperation() override;
    bool hasStoredKey() const override;
};

} // namespace bw
