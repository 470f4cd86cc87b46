/*
 * Takes a message from the owner and gets it out of the application by a route the build offers: a
 * post to the endpoint, a mail draft, the clipboard or a saved file. The feedback sheet keeps its
 * state in a few fields (kind, token, error, reference, sending flag); handlers change them and
 * then call refresh, which redraws the form from them. Network calls run on a pool with copied
 * values and come back as a FeedbackOutcome. The report sheet loads its text when first shown,
 * then mails, copies or saves it, and creates report files exclusively, so that an existing one is
 * never overwritten.
 */
#include "app/views/support/SupportViews.h"

#include "app/kit/Controls.h"
#include "app/kit/Forms.h"
#include "app/kit/Palette.h"
#include "app/kit/StartOperation.h"
#include "app/model/AppEnvironment.h"
#include "app/model/BackgroundPools.h"
#include "app/model/AppModel.h"
#include "app/model/UserDefaults.h"
#include "app/views/Screens.h"
#include "platform/FileWriting.h"
#include "platform/PrivateFolder.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace bw {

using namespace kit;

namespace support_views_detail {

// The start of the name of each folder a support report file is written into.
constexpr const char* supportReportPrefix = "brackenwright-report-";

// The sheets have a fixed width, so long sentences have to wrap; every text label of both sheets
// is made here for that reason.
QLabel* supportText(const QString& text, double size, QFont::Weight weight, const QColor& colour, QWidget* parent) {
    QLabel* label = plainLabel(text, kitFont(size, weight), colour, parent);
    label->setWordWrap(true);
    return label;
}

// The look both sheets share: the surface colour under everything, the form's fields and buttons.
void dressSupportSheet(QDialog& sheet, int width) {
    sheet.setFixedWidth(width);
    sheet.setStyleSheet(formStyleSheet() +
                        QStringLiteral("QDialog { background: %1; }").arg(Palette::surface().name()));
    sheet.setAutoFillBackground(true);
    QPalette look = sheet.palette();
    look.setColor(QPalette::Window, Palette::surface());
    sheet.setPalette(look);
}

// Runs on a pool thread and turns every exception into data, so none has to travel through the
// future. A set value means success even when it is an empty string: a send without a reference
// still counts as sent.
FeedbackOutcome outcomeOf(const std::function<std::string()>& work) {
    FeedbackOutcome outcome;
    try {
        outcome.value = work();
    } catch (const FeedbackFailure& failure) {
        // Handlers are tried in order, so this one stands ahead of the general one. The flag is
        // what later lets failed() show the sentence word for word instead of its own text about
        // the connection.
        outcome.failure = failure.what();
        outcome.senderFailure = true;
    } catch (const std::exception& error) {
        outcome.failure = error.what();
    } catch (...) {
        outcome.failure = "unknown";
    }
    return outcome;
}

} // namespace support_views_detail

using namespace support_views_detail;

// The switch has no default, so a compiler can warn when a new kind is added without a prompt; the
// return after it only covers a value outside the enumeration.
QString feedbackPrompt(FeedbackKind kind) {
    switch (kind) {
    case FeedbackKind::idea: return QStringLiteral("What would you like Brackenwright to do, and what would it help you with?");
    case FeedbackKind::problem: return QStringLiteral("What were you doing, and what went wrong?");
    case FeedbackKind::other: return QStringLiteral("What's on your mind?");
    }
    return {};
}

// Both parts are optional and the full stop comes last. Reference "A12" without an email gives
// "... team (reference A12)."; with an email the sentence ends after the bracket and a second one
// names the address.
QString feedbackThanks(const std::string& reference, const std::string& email) {
    QString text = QStringLiteral("Your message reached the Brackenwright team");
    if (!reference.empty()) text += QStringLiteral(" (reference ") + qs(reference) + QStringLiteral(")");
    if (!email.empty()) return text + QStringLiteral(". Any reply will go to ") + qs(email) + QStringLiteral(".");
    return text + QStringLiteral(".");
}

// ---------------------------------------------------------------------------------------------------------
// Feedback sheet

FeedbackSheet::FeedbackSheet(const UserDefaults& defaults, FeedbackSetup setup, QWidget* parent)
    : QDialog(parent), defaults_(defaults), setup_(std::move(setup)) {
    setObjectName(QStringLiteral("feedbackSheet"));
    dressSupportSheet(*this, 520);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    outer->setSpacing(0);
    // The order of insertion matters: the message form becomes index 0 and the thank-you form
    // index 1, and showsThanks and refresh compare against that 1.
    forms_ = new QStackedWidget(this);
    outer->addWidget(forms_);

    // The message form.
    auto* form = new QWidget(forms_);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(supportText(QStringLiteral("Send feedback"), 17, QFont::DemiBold, Palette::textPrimary(), form));
    // A build that names neither the endpoint nor a support address has nowhere to send: it says so, and
    // offers the message to copy.
    column->addWidget(supportText(hasDestination() ? QStringLiteral("Ask for a feature, report a problem or tell us what "
                                                                    "you think. It goes straight to the people who "
                                                                    "build Brackenwright.")
                                                   : QStringLiteral("This copy of Brackenwright has nowhere to send "
                                                                    "feedback. Write your message, then copy it to pass "
                                                                    "it on yourself."),
                                  13, QFont::Normal, Palette::textSecondary(), form));
    auto* kindRow = new QHBoxLayout;
    kindRow->setSpacing(6);
    // The pills are stored in the order of allFeedbackKinds. kindButton and refresh pair the two
    // by index, so a pill added elsewhere or in another order would stand for the wrong kind.
    for (FeedbackKind kind : allFeedbackKinds) {
        auto* pill = new PillButton(feedbackKindTitle(kind), form);
        // Passing data() alone needs a terminated string; that holds because rawValue returns
        // views of whole string literals.
        pill->setObjectName(QStringLiteral("kind-") + QString::fromLatin1(rawValue(kind).data()));
        pill->setAccessibleDescription(QStringLiteral("Kind"));
        connect(pill, &QAbstractButton::clicked, this, [this, kind] { setKind(kind); });
        kinds_.push_back(pill);
        kindRow->addWidget(pill);
    }
    kindRow->addStretch(1);
    column->addLayout(kindRow);
    message_ = new GrowingTextEdit(5, 10, form);
    message_->setObjectName(QStringLiteral("feedbackMessage"));
    message_->setAccessibleName(QStringLiteral("Message"));
    column->addWidget(message_);

    auto* reply = new QVBoxLayout;
    reply->setSpacing(4);
    email_ = new QLineEdit(form);
    email_->setObjectName(QStringLiteral("feedbackEmail"));
    email_->setAccessibleName(QStringLiteral("Email"));
    email_->setPlaceholderText(QStringLiteral("Your email, if you'd like a reply (optional)"));
    // The address kept from an earlier sheet, or an empty field when none is stored. The handler
    // connected further down saves only what the user types, so this prefill writes nothing back.
    email_->setText(qs(defaults_.stringValue(DefaultsKey::feedbackEmail).value_or(std::string())));
    reply->addWidget(email_);
    finePrint_ = supportText((hasDestination() ? QStringLiteral("Sent with your message: Brackenwright ")
                                               : QStringLiteral("Copied with your message: Brackenwright ")) +
                                 qs(setup_.version) +
                                 QStringLiteral(" and ") + qs(setup_.system) +
                                 QStringLiteral(". Nothing else from the app is included."),
                             11.5, QFont::Normal, Palette::textTertiary(), form);
    finePrint_->setObjectName(QStringLiteral("finePrint"));
    reply->addWidget(finePrint_);
    column->addLayout(reply);

    // Holds the failure text and the way out of it together, so refresh shows or hides both with
    // one call, depending on whether error_ is set.
    errorBlock_ = new QWidget(form);
    errorBlock_->setObjectName(QStringLiteral("feedbackError"));
    auto* errorColumn = new QVBoxLayout(errorBlock_);
    errorColumn->setContentsMargins(0, 0, 0, 0);
    errorColumn->setSpacing(6);
    errorLabel_ = supportText(QString(), 12, QFont::Normal, Palette::attention(), errorBlock_);
    errorLabel_->setObjectName(QStringLiteral("feedbackErrorText"));
    errorColumn->addWidget(errorLabel_);
    emailInstead_ = new KitButton(QStringLiteral("Email It Instead"), KitButton::Style::quiet, errorBlock_);
    emailInstead_->setObjectName(QStringLiteral("emailInstead"));
    errorColumn->addWidget(emailInstead_, 0, Qt::AlignLeft);
    column->addWidget(errorBlock_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    note_ = supportText(QString(), 12, QFont::Normal, Palette::textSecondary(), form);
    note_->setObjectName(QStringLiteral("feedbackNote"));
    note_->hide();
    buttons->addWidget(note_, 1);
    buttons->addStretch(0);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), form);
    cancel_->setObjectName(QStringLiteral("cancel"));
    // Push buttons in a dialog are auto-default, so Return could press Cancel when it has the
    // focus; this leaves Return to the send button.
    cancel_->setAutoDefault(false);
    buttons->addWidget(cancel_);
    send_ = new QPushButton(form);
    send_->setObjectName(QStringLiteral("send"));
    send_->setDefault(true);
    buttons->addWidget(send_);
    column->addLayout(buttons);
    forms_->addWidget(form);

    // The thank-you form.
    auto* thanksForm = new QWidget(forms_);
    auto* thanksColumn = new QVBoxLayout(thanksForm);
    thanksColumn->setContentsMargins(0, 0, 0, 0);
    thanksColumn->setSpacing(12);
    thanksColumn->addWidget(
        supportText(QStringLiteral("Thanks, it's sent"), 17, QFont::DemiBold, Palette::textPrimary(), thanksForm));
    thanks_ = supportText(QString(), 13, QFont::Normal, Palette::textSecondary(), thanksForm);
    thanks_->setObjectName(QStringLiteral("thanks"));
    thanksColumn->addWidget(thanks_);
    auto* doneRow = new QHBoxLayout;
    doneRow->addStretch(1);
    done_ = new QPushButton(QStringLiteral("Done"), thanksForm);
    done_->setObjectName(QStringLiteral("done"));
    doneRow->addWidget(done_);
    thanksColumn->addLayout(doneRow);
    thanksColumn->addStretch(1);
    forms_->addWidget(thanksForm);

    // Connected only now because refresh touches the buttons, the error block and the thank-you
    // widgets, all of which have to exist before the first call.
    connect(message_, &QPlainTextEdit::textChanged, this, &FeedbackSheet::refresh);
    // Ctrl+Return in the message does what the send button does.
    message_->setConfirmAction([this] {
        if (send_->isEnabled()) send_->click();
    });
    // Every edit of the address is kept at once and comes back the next time.
    connect(email_, &QLineEdit::textEdited, this,
            [this](const QString& text) { defaults_.setString(DefaultsKey::feedbackEmail, text.toStdString()); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(send_, &QPushButton::clicked, this, [this] {
        // Without an endpoint the build offers the mail draft, and without an address the message to copy.
        if (setup_.endpoint) {
            submit();
        } else if (!setup_.supportAddress.empty()) {
            emailInstead();
        } else {
            copyMessage();
        }
    });
    // The same test picks the label in refresh, so the button does what it says: a draft when mail
    // is a second route, otherwise a copy.
    connect(emailInstead_, &QAbstractButton::clicked, this, [this] {
        if (offersMail()) {
            emailInstead();
        } else {
            copyMessage();
        }
    });
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    // Gives the send button its first label, marks the selected kind and hides the empty error
    // block.
    refresh();

    // A token ahead of time; a failure shows nothing, and a send fetches its own.
    if (setup_.endpoint) {
        // Saves a round trip on the first send. The work carries the sheet's stop token, so
        // closing the sheet cancels it; a failure leaves token_ as it was.
        offThread(tokenWork(), [this](const FeedbackOutcome& outcome) {
            if (outcome.value) token_ = outcome.value;
        });
    }
}

// Stops the token requests still running for this sheet. A send started by submit does not listen
// to this source and runs on.
FeedbackSheet::~FeedbackSheet() { stop_.request_stop(); }

std::function<FeedbackOutcome(std::stop_token)> FeedbackSheet::tokenWork() const {
    // The setup is copied into the work, shared session included, because a pool thread may still
    // be using it after the sheet is gone. Capturing the sheet itself would leave a dangling
    // pointer.
    return [setup = setup_](std::stop_token stop) {
        return outcomeOf([&] { return FeedbackSender::fetchToken(setup, stop); });
    };
}

// Runs work on the waiting pool and hands its outcome to then on the GUI thread. All callers wrap
// their work in outcomeOf, so reading the result does not rethrow. The work must not touch the
// sheet; the continuation may, since it only runs while the sheet exists.
void FeedbackSheet::offThread(std::function<FeedbackOutcome(std::stop_token)> work,
                              std::function<void(FeedbackOutcome)> then, Lifetime lifetime) {
    auto* watcher = new QFutureWatcher<FeedbackOutcome>(this);
    // Connected before setFuture, so that work which finishes at once cannot slip past the
    // handler.
    connect(watcher, &QFutureWatcher<FeedbackOutcome>::finished, this, [watcher, then = std::move(then)] {
        // The outcome is copied out first, and the watcher goes through deleteLater because it is
        // still emitting the signal that led here.
        const FeedbackOutcome outcome = watcher->result();
        watcher->deleteLater();
        then(outcome);
    });
    // Work that outlives the sheet runs to its end; the watcher goes with the sheet, so its outcome is dropped.
    const std::stop_token stop = lifetime == Lifetime::sheet ? stop_.get_token() : std::stop_token();
    // For work that outlives the sheet the token is a default one, on which a stop can never be
    // requested, so the same call serves both lifetimes.
    watcher->setFuture(runOn(waitingPool(), [work = std::move(work), stop] { return work(stop); }));
}

PillButton* FeedbackSheet::kindButton(FeedbackKind kind) const {
    // The position in allFeedbackKinds is the position in kinds_: problem is found at 1 and gives
    // the second pill. A value that is not in the array gives the index 3, for which at() throws.
    return kinds_.at(static_cast<std::size_t>(std::find(allFeedbackKinds.begin(), allFeedbackKinds.end(), kind) -
                                              allFeedbackKinds.begin()));
}

void FeedbackSheet::setKind(FeedbackKind kind) {
    // Allowed during a send as well: submit has copied the kind by then, so a change affects only
    // the next try.
    kind_ = kind;
    refresh();
}

// A message of nothing but spaces or line breaks does not count. The sending flag blocks a second
// send while the first, or the token request after a failure, is still under way.
bool FeedbackSheet::canSend() const { return !message_->toPlainText().trimmed().isEmpty() && !sending_; }

bool FeedbackSheet::showsThanks() const { return forms_->currentIndex() == 1; }

// Brings the widgets in line with the fields and may be called at any time, on each keystroke too,
// so it has to stay cheap and give the same result when repeated.
void FeedbackSheet::refresh() {
    for (std::size_t index = 0; index < kinds_.size(); ++index) kinds_[index]->setSelected(allFeedbackKinds[index] == kind_);
    // Set only when it differs, since most calls come from typing and leave the kind alone.
    if (message_->placeholderText() != feedbackPrompt(kind_)) message_->setPlaceholderText(feedbackPrompt(kind_));
    // The first condition that holds wins. While sending the label is "Sending…" whatever the
    // setup; after that an endpoint goes before an address, so a build with both says "Send" and
    // one with only an address says "Email It". The click handler decides in the same order.
    send_->setText(sending_                            ? QStringLiteral("Sending…")
                   : setup_.endpoint                   ? QStringLiteral("Send")
                   : !setup_.supportAddress.empty()    ? QStringLiteral("Email It")
                                                       : QStringLiteral("Copy Message"));
    send_->setEnabled(canSend());
    // The error stays on screen while the owner edits the message; the next submit clears it.
    errorBlock_->setVisible(error_.has_value());
    if (error_) errorLabel_->setText(qs(*error_));
    // The way out of a failure: the mail draft when there is an address to write to and the send button is not
    // already it, else the message to copy.
    emailInstead_->setText(offersMail() ? QStringLiteral("Email It Instead") : QStringLiteral("Copy Message"));
    if (reference_) {
        thanks_->setText(feedbackThanks(*reference_, email_->text().toStdString()));
        // The switch happens once. Later calls only renew the text and do not pull the focus back
        // to Done.
        if (forms_->currentIndex() != 1) {
            forms_->setCurrentIndex(1);
            done_->setDefault(true);
            done_->setFocus();
        }
    }
    // The width is fixed, so this changes the height only, as the error block comes and goes or
    // the message field grows.
    adjustSize();
}

// Takes the token, copies what is to be sent and starts the work. On success the reference turns
// the sheet to its thank-you form; otherwise failed() takes over with the sending flag still set.
void FeedbackSheet::submit() {
    if (!canSend()) return;
    // Set before the work starts, and shown at once by refresh, so that a second click or
    // Ctrl+Return finds canSend false.
    sending_ = true;
    error_.reset();
    refresh();
    // A token serves one send only.
    std::optional<std::string> token = std::exchange(token_, std::nullopt);
    const std::string message = message_->toPlainText().toStdString();
    // The field was filled from this stored value and each edit is written back to it, so the
    // store stands for the field here. Surrounding spaces are still in it; postBody strips them.
    const std::string email = defaults_.stringValue(DefaultsKey::feedbackEmail).value_or(std::string());
    // The token (when none is at hand) and the post are one piece of work that a closed sheet does not stop:
    // the message still reaches the maker, only its outcome is no longer shown.
    offThread(
        [setup = setup_, token = std::move(token), kind = kind_, message, email](std::stop_token stop) {
            return outcomeOf([&] {
                // With a token at hand this is one request, without one it is two in a row. If
                // fetching the token throws, the post is never made and the same outcomeOf reports
                // the failure.
                const std::string spent = token ? *token : FeedbackSender::fetchToken(setup, stop);
                return FeedbackSender::send(setup, spent, kind, message, email, stop);
            });
        },
        [this](const FeedbackOutcome& outcome) {
            if (!outcome.value) {
                failed(outcome);
                return;
            }
            // An empty reference is still a set optional, so refresh shows the thanks and just
            // leaves the bracket out.
            reference_ = *outcome.value;
            sending_ = false;
            refresh();
        },
        Lifetime::ownWork);
}

// Shows the failure and prepares the next try. An endpoint's refusal or the sender's own sentence
// is shown as it is. Any other error, such as a timeout or a token reply that is not JSON, has its
// technical text replaced by a sentence about the connection, whose ending names the route the
// button below offers.
void FeedbackSheet::failed(const FeedbackOutcome& outcome) {
    error_ = outcome.senderFailure ? outcome.failure
             : offersMail()
                 ? std::string("That didn't send, because Brackenwright couldn't reach its website. Check your "
                               "connection and try again, or email it instead.")
                 : std::string("That didn't send, because Brackenwright couldn't reach its website. Check your "
                               "connection and try again, or copy your message to keep it.");
    // Drawn while sending_ is still true: the error is readable at once, but the send button stays
    // disabled until the token request below has ended.
    refresh();
    // A fresh token for the next try; the spent one is never used again.
    offThread(tokenWork(), [this](const FeedbackOutcome& next) {
        // Assigned even when the request failed. token_ is then empty and the next submit fetches
        // its own, so sending opens again either way.
        token_ = next.value;
        sending_ = false;
        refresh();
    });
}

// Either route is enough here, while offersMail needs both. With only an address the result is
// true here and false there, because the send button itself is then the mail route and needs no
// alternative.
bool FeedbackSheet::hasDestination() const { return setup_.endpoint || !setup_.supportAddress.empty(); }

bool FeedbackSheet::offersMail() const { return setup_.endpoint && !setup_.supportAddress.empty(); }

void FeedbackSheet::emailInstead() {
    // A draft with no one to send it to leads nowhere: the message is copied instead.
    if (setup_.supportAddress.empty()) {
        copyMessage();
        return;
    }
    // True means that the draft was handed to the mail program, not that it was sent. The sheet
    // closes with it, so the text lives on only in the draft.
    if (FeedbackSender::composeEmail(setup_, kind_, message_->toPlainText().toStdString())) {
        accept();
        return;
    }
    // The sheet stays open with the message intact, and the address is spelled out so that the
    // owner can write from elsewhere.
    error_ = "No mail app is set up. Email " + setup_.supportAddress + " instead.";
    refresh();
}

void FeedbackSheet::copyMessage() {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        // The kind and the reply address go with the message, as a send would carry them: the kind as the
        // mail's subject, first.
        std::string message = message_->toPlainText().toStdString();
        // Trimmed here because the copy does not pass through postBody, which does it for a send;
        // an address of spaces adds no reply line.
        const QString email = email_->text().trimmed();
        if (!email.isEmpty()) message += "\n\nReply to: " + email.toStdString();
        // For an idea the text starts with "Brackenwright feature request", then come an empty
        // line, the message, the reply line if there is one, and last the version and system that
        // mailBody appends.
        clipboard->setText(qs(FeedbackSender::mailSubject(kind_) + "\n\n" + FeedbackSender::mailBody(setup_, message)));
    }
    note_->setText(QStringLiteral("Copied."));
    note_->show();
}

// ---------------------------------------------------------------------------------------------------------
// Support report

SupportSetup SupportSetup::of(const ApplicationFacts& facts) {
    // The values are matched by position, so they have to follow the order in which SupportSetup
    // declares its fields.
    return SupportSetup{facts.supportAddress, facts.crashReportFolder};
}

// The listing gives bare names; they are joined to the folder here, in the same order, because the
// mail program needs full paths to attach them.
std::vector<std::filesystem::path> recentCrashReportFiles(const std::filesystem::path& folder, std::size_t limit) {
    std::vector<std::filesystem::path> files;
    for (const std::string& name : recentCrashReports(folder, limit)) files.push_back(folder / name);
    return files;
}

// Gives the path of a freshly written copy of the report, or none on failure. The caller does not
// delete the file after use: the mail program reads it in its own time, so clearing up is left to
// removeSupportReportFolders.
std::optional<std::filesystem::path> writeSupportReportFile(const std::string& report) {
    try {
        // A new folder only this user can enter, so nobody can put a file or a link in the report's place.
        const std::filesystem::path folder = makePrivateTemporaryFolder(supportReportPrefix);
        const std::filesystem::path file = folder / "Brackenwright-Report.txt";
        // O_EXCL makes the call fail if the name exists, even as a link, and the mode lets only
        // the owner read the report.
        const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor < 0) return std::nullopt;
        const int written = writeAll(descriptor, std::string_view(report));
        // Closed whether or not the write worked, and the result counts because some file systems
        // report a failed write only on close. A half-written report is removed with its folder.
        const bool closed = ::close(descriptor) == 0;
        if (written != 0 || !closed) {
            removeFolderQuietly(folder);
            return std::nullopt;
        }
        return file;
    } catch (...) {
        return std::nullopt;
    }
}

// Clears away the folders left by earlier reports. It must not run while a mail program may still
// need an attachment from one of them.
void removeSupportReportFolders(const std::vector<std::filesystem::path>& bases) {
    for (const std::filesystem::path& base : bases) {
        std::error_code error;
        // A base that is missing or can't be opened sets the error code and gives an empty range,
        // so the loop moves on to the next base.
        for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(base, error)) {
            if (!entry.path().filename().string().starts_with(supportReportPrefix)) continue;
            struct stat info {};
            // The name alone is not enough to delete something in a folder others may write to.
            // lstat does not follow links, so a link with the right name fails the directory test,
            // and a folder of another user is left alone.
            if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) continue;
            removeFolderQuietly(entry.path());
        }
    }
}

// Only builds the draft and touches no file. With an empty note the body is the heading "What
// happened:" for the owner to fill in; the note "It froze" becomes "It froze" and an empty line.
MailDraft supportMail(const std::string& supportAddress, const std::string& /*report*/, const std::string& note,
                      const std::optional<std::filesystem::path>& reportFile,
                      const std::vector<std::filesystem::path>& crashReports) {
    MailDraft draft;
    draft.to = supportAddress;
    draft.subject = "Brackenwright support report";
    // A note of spaces still counts as a note.
    draft.body = note.empty() ? std::string("What happened:\n\n") : note + "\n\n";
    // The report comes first and the crash reports follow in the order given; without a report
    // file the list starts with the crash reports.
    if (reportFile) draft.attachments.push_back(*reportFile);
    draft.attachments.insert(draft.attachments.end(), crashReports.begin(), crashReports.end());
    return draft;
}

// Puts the note ahead of the report for the copied and the saved text alike: "It froze" gives the
// heading, that line, an empty line and then the report. Without a note the report is returned
// unchanged.
std::string reportWithNote(const std::string& report, const std::string& note) {
    // As in the mail, a note of spaces still counts as a note.
    if (note.empty()) return report;
    return "What happened:\n" + note + "\n\n" + report;
}

SupportReportSheet::SupportReportSheet(AppModel& model, SupportSetup setup, QWidget* parent)
    : QDialog(parent), model_(model), setup_(std::move(setup)) {
    setObjectName(QStringLiteral("supportReportSheet"));
    dressSupportSheet(*this, 560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    column->addWidget(
        supportText(QStringLiteral("Send a report to support"), 17, QFont::DemiBold, Palette::textPrimary(), this));
    // Without a support address the report is saved or copied, and passed on by the owner.
    const bool mail = !setup_.supportAddress.empty();
    column->addWidget(supportText(mail ? QStringLiteral("This opens an email to ") + qs(setup_.supportAddress) +
                                             QStringLiteral(" in your mail app. Nothing is sent until you send that "
                                                            "email. The report has no product names, goals, API keys "
                                                            "or review text.")
                                       : QStringLiteral("This copy of Brackenwright has no support address. Save the "
                                                        "report or copy it to pass it on yourself. The report has no "
                                                        "product names, goals, API keys or review text."),
                                  13, QFont::Normal, Palette::textSecondary(), this));
    note_ = new GrowingTextEdit(3, 6, this);
    note_->setObjectName(QStringLiteral("supportNote"));
    note_->setAccessibleName(QStringLiteral("What happened?"));
    note_->setPlaceholderText(QStringLiteral("What were you doing, and what went wrong?"));
    column->addWidget(note_);
    column->addWidget(new MonoLabel(QStringLiteral("What's included"), this));
    reportBox_ = new QPlainTextEdit(this);
    reportBox_->setObjectName(QStringLiteral("reportBox"));
    reportBox_->setAccessibleName(QStringLiteral("What's included"));
    reportBox_->setReadOnly(true);
    reportBox_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    reportBox_->setFixedHeight(200);
    reportBox_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    reportBox_->setFont(kitFont(11, QFont::Normal, FontStyle::mono));
    reportBox_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3;"
                                             " border-radius: 6px; padding: 10px; }")
                                  .arg(Palette::background().name(), Palette::textSecondary().name(),
                                       Palette::hairline().name(QColor::HexArgb)));
    column->addWidget(reportBox_);
    attach_ = new QCheckBox(QStringLiteral("Attach the crash reports listed above"), this);
    attach_->setObjectName(QStringLiteral("attachCrashes"));
    attach_->setFont(kitFont(13));
    // Ticked from the start, so leaving crash reports out is the owner's choice; openEmail reads
    // this state.
    attach_->setChecked(true);
    column->addWidget(attach_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    messageLabel_ = supportText(QString(), 12, QFont::Normal, Palette::attention(), this);
    messageLabel_->setObjectName(QStringLiteral("supportMessage"));
    messageLabel_->hide();
    buttons->addWidget(messageLabel_, 1);
    buttons->addStretch(0);
    copy_ = new QPushButton(QStringLiteral("Copy Report"), this);
    copy_->setObjectName(QStringLiteral("copyReport"));
    copy_->setAutoDefault(false);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setAutoDefault(false);
    // One button fills both roles. Its label, object name and slot all follow from the same flag,
    // so they have to be changed together.
    email_ = new QPushButton(mail ? QStringLiteral("Open Email") : QStringLiteral("Save Report…"), this);
    email_->setObjectName(mail ? QStringLiteral("openEmail") : QStringLiteral("saveReport"));
    email_->setDefault(true);
    buttons->addWidget(copy_);
    buttons->addWidget(cancel_);
    buttons->addWidget(email_);
    column->addLayout(buttons);

    connect(copy_, &QPushButton::clicked, this, &SupportReportSheet::copyReport);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // Ctrl+Return in the note does what the default button does.
    note_->setConfirmAction([this] { email_->click(); });
    if (mail) {
        connect(email_, &QPushButton::clicked, this, &SupportReportSheet::openEmail);
    } else {
        connect(email_, &QPushButton::clicked, this, &SupportReportSheet::chooseReportFile);
    }
    // Called before the first showing so that the sheet is laid out with the right rows, and again
    // on each showing and before a mail, because the folder can change meanwhile.
    listCrashReports();
}

void SupportReportSheet::listCrashReports() {
    // Crash reports go with the mail; a saved or copied report lists them only.
    attach_->setVisible(!setup_.supportAddress.empty() &&
                        !recentCrashReportFiles(setup_.crashFolder, crashReportLimit).empty());
}

void SupportReportSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    listCrashReports();
    // Show events also come when a minimised window returns. A report that is loading or already
    // there is kept, so the text the owner has read does not change.
    if (loading_ || !report_.isEmpty()) return;
    // Once per showing: the connection state afresh, then the report without any saved secret in it.
    loading_ = true;
    // The report is requested only inside the continuation of the reload; started side by side, it
    // could describe the old connection state.
    startOperation(this, model_.reloadConnections(), [this] {
        startOperation(this, model_.supportReport(), [this](const std::string& report) {
            // This copy is what the mail, the clipboard and the saved file use; the box only
            // displays it.
            report_ = qs(report);
            reportBox_->setPlainText(report_);
        });
    });
}

void SupportReportSheet::setMessage(const QString& message) {
    message_ = message;
    messageLabel_->setText(message);
    messageLabel_->show();
}

void SupportReportSheet::copyReport() {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        // The same composition as in saveReport, so a pasted report and a saved one read alike.
        clipboard->setText(qs(reportWithNote(report_.toStdString(), note_->toPlainText().toStdString())));
    }
    setMessage(QStringLiteral("Copied."));
}

void SupportReportSheet::openEmail() {
    // The row is brought up to date first, so that what the owner sees matches the files collected
    // next.
    listCrashReports();
    // A hidden box keeps its tick, which does no harm: in a build with a support address it is
    // hidden only when the list is empty, and then there is nothing to attach.
    const std::vector<std::filesystem::path> crashes =
        attach_->isChecked() ? recentCrashReportFiles(setup_.crashFolder, crashReportLimit)
                             : std::vector<std::filesystem::path>{};
    const std::string report = report_.toStdString();
    const std::optional<std::filesystem::path> file = writeSupportReportFile(report);
    // On success the sheet closes and the written file stays for the mail program. Otherwise the
    // sheet remains open, so that the report can still be copied.
    if (openMailDraft(supportMail(setup_.supportAddress, report, note_->toPlainText().toStdString(), file, crashes))) {
        accept();
        return;
    }
    setMessage(QStringLiteral("No mail app is set up. Copy the report and email it to ") + qs(setup_.supportAddress) +
               QStringLiteral("."));
}

void SupportReportSheet::chooseReportFile() {
    // Made on the heap because open() returns at once and the chooser lives on after this method;
    // it deletes itself when closed.
    auto* chooser = new QFileDialog(this, QStringLiteral("Save Report"));
    chooser->setObjectName(QStringLiteral("saveReportChooser"));
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setAcceptMode(QFileDialog::AcceptSave);
    chooser->setFileMode(QFileDialog::AnyFile);
    // An existing file is never replaced (saveReport says so), so there is nothing to confirm.
    chooser->setOption(QFileDialog::DontConfirmOverwrite);
    chooser->setNameFilter(QStringLiteral("Text (*.txt)"));
    chooser->setDirectory(QDir::homePath());
    chooser->selectFile(QStringLiteral("Brackenwright-Report.txt"));
    // The signal comes only when a file is chosen, so cancelling saves nothing and leaves the
    // sheet as it was.
    connect(chooser, &QFileDialog::fileSelected, this,
            [this](const QString& file) { saveReport(std::filesystem::path(file.toStdString())); });
    chooser->open();
}

// Writes the report with its note to the chosen place and puts the result in the message label,
// which is why the chooser's handler can ignore the return value.
bool SupportReportSheet::saveReport(const std::filesystem::path& file) {
    // Created afresh: a file (or a link) already at that place is left as it is.
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        // Copied at once, since building the message below makes calls that may change errno.
        const int error = errno;
        // A taken name is the one failure the owner can mend by choosing another, so it gets its
        // own sentence; the rest show the system's reason.
        setMessage(error == EEXIST ? QStringLiteral("There is already a file called ") +
                                         qs(file.filename().string()) + QStringLiteral(" there. Choose another name.")
                                   : QStringLiteral("The report couldn't be saved there: ") +
                                         QString::fromLocal8Bit(std::strerror(error)) + QStringLiteral("."));
        return false;
    }
    const std::string text = reportWithNote(report_.toStdString(), note_->toPlainText().toStdString());
    // Zero means that everything was written; any other value is the error number, which the
    // message below turns into words.
    const int written = writeAll(descriptor, std::string_view(text));
    const bool closed = ::close(descriptor) == 0;
    if (written != 0 || !closed) {
        std::error_code ignored;
        // Removing by path can't hit an older file of the owner's: the exclusive open above
        // succeeded only because nothing was there. A failed removal is ignored, as the write
        // error matters more.
        std::filesystem::remove(file, ignored);
        setMessage(QStringLiteral("The report couldn't be saved there: ") +
                   QString::fromLocal8Bit(std::strerror(written != 0 ? written : errno)) + QStringLiteral("."));
        return false;
    }
    // The sheet stays open after a save, so the full path can be read and the report copied too.
    setMessage(QStringLiteral("Saved as ") + qs(file.string()) + QStringLiteral("."));
    return true;
}

// ---------------------------------------------------------------------------------------------------------

void registerSupportSheets(ScreenRegistry& screens) {
    // Each opening builds a new sheet from the current facts, so no message, token or error
    // carries over; only the reply address does, through the stored defaults.
    screens.addSheet(Editor::Kind::feedback, [](AppModel& m, const Editor&, QWidget* window) -> QDialog* {
        return new FeedbackSheet(m.defaults(), FeedbackSetup::of(m.applicationFacts()), window);
    });
    // This sheet keeps a reference to the model for loading its report, so the model has to
    // outlive it.
    screens.addSheet(Editor::Kind::supportReport, [](AppModel& m, const Editor&, QWidget* window) -> QDialog* {
        return new SupportReportSheet(m, SupportSetup::of(m.applicationFacts()), window);
    });
}

} // namespace bw
