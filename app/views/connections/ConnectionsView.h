#pragma once

// The data connections screen: where reviews and search figures come from (the App Store, Google Play and
// Google Search Console, each with its state and the sheet that adds, replaces or removes its key), then
// every store app of the portfolio with its last review fetch and the reviews collected for it. Also the two
// credential sheets: an App Store Connect key (issuer ID, key ID and .p8 file) and a Google Play service
// account (.json file), each checked against its service before anything is kept.

#include "app/kit/Controls.h"
#include "app/kit/KeyedRows.h"
#include "base/Date.h"
#include "core/PortfolioEntry.h"
#include "core/Product.h"
#include "core/ReviewSyncState.h"

#include <QDialog>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace bw {

class AppModel;
class ScreenRegistry;
namespace kit {
class AdaptiveGridLayout;
class MonoLabel;
class Spinner;
class TextButton;
} // namespace kit

// What a source card shows.
struct SourceCardState {
    QString status;
    QString description;
    QString action;
    bool dotOn = false;
    bool operator==(const SourceCardState&) const = default;
};
SourceCardState appStoreCardState(bool keyed);
SourceCardState googlePlayCardState(bool connected);
SourceCardState searchConsoleCardState(bool connected);

// One data source: its title and action, a dot with its state, and what it is for.
class SourceCard final : public kit::Card {
public:
    SourceCard(const QString& title, const QString& symbol, QWidget* parent = nullptr);
    void setState(const SourceCardState& state);
    QAbstractButton* actionButton() const { return action_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* descriptionLabel() const { return description_; }
    kit::ColourDot* dot() const { return dot_; }

private:
    kit::TextButton* action_;
    kit::ColourDot* dot_;
    QLabel* status_;
    QLabel* description_;
};

// One store app of the portfolio.
struct AppSurfaceRow {
    Product product;
    Surface surface;
};

// A store app's line: icon, name, platform, how its last review fetch went and how many reviews it has.
class AppSurfaceLine final : public kit::Card {
public:
    explicit AppSurfaceLine(QWidget* parent = nullptr);
    void setRow(const AppSurfaceRow& row, const QImage& icon, const std::optional<SurfaceSyncState>& state,
                std::size_t reviewCount, Date now);
    QLabel* nameLabel() const { return name_; }
    QLabel* syncLabel() const { return sync_; }
    QLabel* countLabel() const { return count_; }

private:
    kit::ProductIcon* icon_;
    QLabel* name_;
    QWidget* chipSlot_;
    std::optional<SurfaceKind> kind_;
    QLabel* sync_;
    QLabel* count_;
};

class ConnectionsView final : public QWidget {
public:
    explicit ConnectionsView(AppModel& model, QWidget* parent = nullptr);
    ~ConnectionsView() override;

    // Every iPhone, Android and Mac surface of the portfolio, product by product, in stored order.
    static std::vector<AppSurfaceRow> appRows(const std::vector<PortfolioEntry>& entries);

    SourceCard* appStoreCard() const { return appStore_; }
    SourceCard* googlePlayCard() const { return googlePlay_; }
    SourceCard* searchConsoleCard() const { return searchConsole_; }
    kit::MonoLabel* appsCaption() const { return appsCaption_; }
    const std::vector<AppSurfaceLine*>& appLines() const { return lines_.widgets(); }

private:
    void refresh();

    AppModel& model_;
    SourceCard* appStore_;
    SourceCard* googlePlay_;
    SourceCard* searchConsole_;
    kit::MonoLabel* appsCaption_;
    QVBoxLayout* appsLayout_;
    kit::KeyedRows<AppSurfaceLine, AppSurfaceRow> lines_;
};

// The button bar of the credential sheets: "Remove Key", the failure in red, a spinner while saving,
// "Cancel" (Escape) and "Connect" (Return).
class CredentialSheet : public QDialog {
public:
    QPushButton* removeButton() const { return remove_; }
    QLabel* messageLabel() const { return message_; }
    kit::Spinner* spinner() const { return spinner_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* connectButton() const { return connect_; }
    QPushButton* fileButton() const { return file_; }
    bool isSaving() const { return saving_; }
    const std::optional<std::string>& fileName() const { return fileName_; }
    // Takes the key file's text as a chosen file does (the file button's chooser ends here). The file is read
    // off the GUI thread; until it is, the sheet holds no key file.
    void useKeyFile(const std::filesystem::path& file);
    bool isReadingKeyFile() const { return keyFileReading_ != 0; }
    // Connect and Remove Key, as their buttons run them.
    void connectKey();
    void removeKey();

protected:
    CredentialSheet(AppModel& model, QSize size, QWidget* parent);
    // Lays out the form section and the note above the button bar.
    void finish(QWidget* section, const QString& note);
    virtual bool canConnect() const = 0;
    virtual QCoro::Task<std::optional<std::string>> connectOperation() = 0;
    virtual QCoro::Task<void> removeOperation() = 0;
    virtual bool hasStoredKey() const = 0;
    virtual QString chooseFileTitle() const = 0;
    virtual std::vector<std::string> fileExtensions() const = 0;
    virtual QString chooserMessage() const = 0;
    // The key file's text, exactly as read; none when no file is held.
    virtual void setKeyText(std::optional<std::string> text) = 0;
    void refresh();

    AppModel& model_;
    std::optional<std::string> fileName_;

private:
    void chooseFile();

    QPushButton* file_;
    QPushButton* remove_;
    QLabel* message_;
    kit::Spinner* spinner_;
    QPushButton* cancel_;
    QPushButton* connect_;
    bool saving_ = false;
    // The key file reads begun, the one under way (0: none), and whether the shown message is a refused
    // file's.
    std::uint64_t keyFileReads_ = 0;
    std::uint64_t keyFileReading_ = 0;
    bool messageIsRefusal_ = false;
};

class AppStoreConnectSheet final : public CredentialSheet {
public:
    AppStoreConnectSheet(AppModel& model, QWidget* parent = nullptr);
    QLineEdit* issuerField() const { return issuer_; }
    QLineEdit* keyIDField() const { return keyID_; }
    bool hasPrivateKey() const { return privateKey_.has_value(); }

protected:
    bool canConnect() const override;
    QCoro::Task<std::optional<std::string>> connectOperation() override;
    QCoro::Task<void> removeOperation() override;
    bool hasStoredKey() const override;
    QString chooseFileTitle() const override { return QStringLiteral("Choose .p8 File…"); }
    std::vector<std::string> fileExtensions() const override { return {"p8"}; }
    QString chooserMessage() const override { return QStringLiteral("Choose your App Store Connect key"); }
    void setKeyText(std::optional<std::string> text) override { privateKey_ = std::move(text); }

private:
    QLineEdit* issuer_;
    QLineEdit* keyID_;
    std::optional<std::string> privateKey_;
};

// A sheet connecting a Google service with a service-account key file (.json).
class ServiceAccountKeySheet : public CredentialSheet {
public:
    bool hasKeyFile() const { return json_.has_value(); }

protected:
    ServiceAccountKeySheet(AppModel& model, QWidget* parent) : CredentialSheet(model, QSize(520, 280), parent) {}
    bool canConnect() const override { return json_.has_value(); }
    QString chooseFileTitle() const override { return QStringLiteral("Choose .json File…"); }
    std::vector<std::string> fileExtensions() const override { return {"json"}; }
    QString chooserMessage() const override { return QStringLiteral("Choose your service account key"); }
    void setKeyText(std::optional<std::string> text) override { json_ = std::move(text); }
    // The chosen key file's text, or an empty text while none is chosen.
    std::string keyText() const { return json_.value_or(std::string()); }

private:
    std::optional<std::string> json_;
};

class GooglePlaySheet final : public ServiceAccountKeySheet {
public:
    GooglePlaySheet(AppModel& model, QWidget* parent = nullptr);

protected:
    QCoro::Task<std::optional<std::string>> connectOperation() override;
    QCoro::Task<void> removeOperation() override;
    bool hasStoredKey() const override;
};

// The connections route, the users tab, and the store credential, feedback and support report sheets.
void registerConnectionScreens(ScreenRegistry& screens);

} // namespace bw
