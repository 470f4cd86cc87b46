#pragma once

// The sheet that hands one version of a design brief to the product's project folders: first the folders to
// send to (and a reason when required EU questions are still open), then, once sent, one card per folder with
// its prompt, the start button, copying the prompt (with a confirmation that it was pasted) and showing the
// brief file.

#include "app/kit/KeyedRows.h"
#include "core/CodeLocation.h"
#include "core/DesignBrief.h"
#include "core/HandoffBuilder.h"

#include <QDialog>

#include <optional>
#include <set>
#include <vector>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace bw {

class AppModel;
class StartAgentButton;
namespace kit {
class KitButton;
class Tag;
} // namespace kit

// One folder to tick: its platforms and, under them, its path.
class FolderChoice final : public QWidget {
public:
    explicit FolderChoice(QWidget* parent = nullptr);
    void setLocation(const CodeLocation& location, bool chosen);
    QCheckBox* check() const { return check_; }

private:
    QCheckBox* check_;
    QLabel* path_;
};

// One sent handoff in the ready stage.
class ReadyCard final : public QWidget {
public:
    ReadyCard(AppModel& model, const BriefHandoff& handoff, bool toolsAvailable, QWidget* parent = nullptr);
    void setStarted(bool started);
    void setCopied(bool copied);
    void setNote(const std::optional<std::string>& note);
    StartAgentButton* startButton() const { return start_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* showFileButton() const { return showFile_; }
    kit::Tag* tag() const { return tag_; }
    QLabel* noteLabel() const { return note_; }

private:
    StartAgentButton* start_;
    QPushButton* copy_;
    QPushButton* showFile_;
    kit::Tag* tag_;
    QLabel* note_;
};

class SendToProjectSheet final : public QDialog {
public:
    SendToProjectSheet(AppModel& model, DesignBrief brief, QWidget* parent = nullptr);

    // The choosing stage.
    const std::set<Uuid>& chosen() const { return chosen_; }
    bool isBlocked() const;
    bool canSend() const;
    // "Hand Off Anyway" or "Send"; disabled unless the sheet can send.
    QPushButton* sendButton() const { return send_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* noteLabel() const { return note_; }
    QLabel* emptyLabel() const { return empty_; }
    QPlainTextEdit* reasonField() const { return reason_; }
    FolderChoice* choice(const Uuid& locationID) const { return choices_.find(locationID); }
    void send();

    // The ready stage (present once a send succeeded).
    const std::optional<std::vector<BriefHandoff>>& sent() const { return sent_; }
    const std::vector<ReadyCard*>& cards() const { return cards_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    QLabel* readyNoteLabel() const { return readyNote_; }
    QPushButton* doneButton() const { return done_; }
    // The paste confirmation, shown while a copied prompt awaits the owner's word.
    const std::optional<BriefHandoff>& confirming() const { return confirming_; }
    QWidget* confirmation() const { return overlay_; }
    QLabel* confirmationText() const { return confirmText_; }
    QPushButton* pastedButton() const { return pasted_; }
    QPushButton* notYetButton() const { return notYet_; }
    void closeConfirmation();
    void confirmPasted();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::vector<CodeLocation> locations() const;
    void refreshChoices();
    void refreshSend();
    void showReady(std::vector<BriefHandoff> sent);
    void refreshReady();
    void copyPrompt(std::size_t index);
    void openConfirmation(const BriefHandoff& handoff);

    AppModel& model_;
    DesignBrief brief_;
    std::set<Uuid> chosen_;
    std::optional<std::vector<BriefHandoff>> sent_;
    std::optional<Uuid> copied_;
    std::optional<BriefHandoff> confirming_;

    QWidget* choosing_;
    QLabel* empty_;
    QVBoxLayout* choiceList_;
    kit::KeyedRows<FolderChoice, CodeLocation> choices_;
    QPlainTextEdit* reason_ = nullptr;
    QLabel* note_;
    QPushButton* cancel_;
    QPushButton* send_;

    QWidget* ready_ = nullptr;
    QLabel* subtitle_ = nullptr;
    std::vector<ReadyCard*> cards_;
    QLabel* readyNote_ = nullptr;
    QPushButton* done_ = nullptr;

    QWidget* overlay_ = nullptr;
    QLabel* confirmText_ = nullptr;
    QPushButton* pasted_ = nullptr;
    QPushButton* notYet_ = nullptr;
};

} // namespace bw
