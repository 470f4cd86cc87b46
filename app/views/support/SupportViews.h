#pragma once

// Support: the feedback sheet (a feature request, a problem or a remark sent to the people who build
// Brackenwright, or e-mailed instead) and the support report sheet (the diagnostic report, a note and the
// newest crash reports as a mail draft to the support address).

#include "app/views/support/FeedbackSender.h"

#include <QDialog>
#include <QFuture>

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QWidget;

namespace bw {

class AppModel;
struct ApplicationFacts;
class ScreenRegistry;
class UserDefaults;
namespace kit {
class GrowingTextEdit;
class PillButton;
} // namespace kit

// The placeholder of the message field for the kind.
QString feedbackPrompt(FeedbackKind kind);
// "Your message reached the Brackenwright team" with the reference and the reply address when there are.
QString feedbackThanks(const std::string& reference, const std::string& email);

// What the sender's blocking work left: its answer, or the text to show and whether it was the sender's own.
struct FeedbackOutcome {
    std::optional<std::string> value;
    std::string failure;
    bool senderFailure = false;
};

class FeedbackSheet final : public QDialog {
public:
    FeedbackSheet(const UserDefaults& defaults, FeedbackSetup setup, QWidget* parent = nullptr);
    ~FeedbackSheet() override;

    FeedbackKind kind() const { return kind_; }
    void setKind(FeedbackKind kind);
    bool canSend() const;
    bool isSending() const { return sending_; }
    const std::optional<std::string>& token() const { return token_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<std::string>& reference() const { return reference_; }
    // Send, as the send button does.
    void submit();
    // Email It Instead; with no address to write to, the message is copied.
    void emailInstead();
    // The message with the version line, as a mail draft would carry it, onto the clipboard; says "Copied.".
    void copyMessage();

    kit::PillButton* kindButton(FeedbackKind kind) const;
    kit::GrowingTextEdit* messageField() const { return message_; }
    QLineEdit* emailField() const { return email_; }
    QLabel* finePrint() const { return finePrint_; }
    QLabel* errorLabel() const { return errorLabel_; }
    QWidget* errorBlock() const { return errorBlock_; }
    QPushButton* sendButton() const { return send_; }
    QPushButton* cancelButton() const { return cancel_; }
    QAbstractButton* emailInsteadButton() const { return emailInstead_; }
    QLabel* noteLabel() const { return note_; }
    QLabel* thanksLabel() const { return thanks_; }
    QPushButton* doneButton() const { return done_; }
    // The form on show: the message form, or the thank-you form once a send succeeded.
    bool showsThanks() const;

private:
    void refresh();
    // Whether closing the sheet stops the work (a token fetched ahead) or lets it finish (a send under way).
    enum class Lifetime { sheet, ownWork };
    // Runs the sender's blocking work on a worker thread; `then` gets its outcome on the GUI thread while the
    // sheet exists.
    void offThread(std::function<FeedbackOutcome(std::stop_token)> work, std::function<void(FeedbackOutcome)> then,
                   Lifetime lifetime = Lifetime::sheet);
    void failed(const FeedbackOutcome& outcome);
    // The build names an endpoint or a support address: feedback can go somewhere.
    bool hasDestination() const;
    // A failed send offers the mail draft: there is an address, and the send button is not the draft already.
    bool offersMail() const;
    std::function<FeedbackOutcome(std::stop_token)> tokenWork() const;

    const UserDefaults& defaults_;
    FeedbackSetup setup_;
    std::stop_source stop_;
    FeedbackKind kind_ = FeedbackKind::idea;
    std::optional<std::string> token_;
    bool sending_ = false;
    std::optional<std::string> error_;
    std::optional<std::string> reference_;

    QStackedWidget* forms_;
    std::vector<kit::PillButton*> kinds_;
    kit::GrowingTextEdit* message_;
    QLineEdit* email_;
    QLabel* finePrint_;
    QWidget* errorBlock_;
    QLabel* errorLabel_;
    QAbstractButton* emailInstead_;
    QLabel* note_;
    QPushButton* cancel_;
    QPushButton* send_;
    QLabel* thanks_;
    QPushButton* done_;
};

// Where the support report sheet looks for crash reports and what it addresses its mail to.
struct SupportSetup {
    std::string supportAddress;
    std::filesystem::path crashFolder;
    // The application's own: the build's support address and the crash report folder.
    static SupportSetup of(const ApplicationFacts& facts);
};

// The paths of the newest crash reports in the folder, newest first, at most `limit`.
std::vector<std::filesystem::path> recentCrashReportFiles(const std::filesystem::path& folder, std::size_t limit);
// Writes the report as "Brackenwright-Report.txt" into a new private folder; none when it could not be written.
std::optional<std::filesystem::path> writeSupportReportFile(const std::string& report);
// Removes the folders writeSupportReportFile made in any of `bases` (this user's own folders of that name; a link
// of that name is left alone, and so is what it points to).
void removeSupportReportFolders(const std::vector<std::filesystem::path>& bases);
// The support mail: the note (or "What happened:") and an empty line, the report file when written and, when
// asked, the crash reports.
MailDraft supportMail(const std::string& supportAddress, const std::string& report, const std::string& note,
                      const std::optional<std::filesystem::path>& reportFile,
                      const std::vector<std::filesystem::path>& crashReports);

// The text of a copied or saved report: the owner's note (as typed, when there is one) under "What happened:",
// an empty line, then the report.
std::string reportWithNote(const std::string& report, const std::string& note);

class SupportReportSheet final : public QDialog {
public:
    SupportReportSheet(AppModel& model, SupportSetup setup, QWidget* parent = nullptr);

    const QString& report() const { return report_; }
    const std::optional<QString>& message() const { return message_; }
    // Copies the note and the report.
    void copyReport();
    // With a support address: the mail draft.
    void openEmail();
    // Without one: asks where to save the report (a file dialog), then saves it there.
    void chooseReportFile();
    // Writes the note and the report to a new file (never over an existing one) and says where, or why not;
    // false then.
    bool saveReport(const std::filesystem::path& file);

    kit::GrowingTextEdit* noteField() const { return note_; }
    QPlainTextEdit* reportBox() const { return reportBox_; }
    QCheckBox* attachToggle() const { return attach_; }
    QLabel* messageLabel() const { return messageLabel_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* cancelButton() const { return cancel_; }
    // "Open Email", or "Save Report…" without a support address.
    QPushButton* emailButton() const { return email_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setMessage(const QString& message);
    void listCrashReports();

    AppModel& model_;
    SupportSetup setup_;
    QString report_;
    std::optional<QString> message_;
    bool loading_ = false;
    kit::GrowingTextEdit* note_;
    QPlainTextEdit* reportBox_;
    QCheckBox* attach_;
    QLabel* messageLabel_;
    QPushButton* copy_;
    QPushButton* cancel_;
    QPushButton* email_;
};

// The feedback and support report sheets.
void registerSupportSheets(ScreenRegistry& screens);

} // namespace bw
