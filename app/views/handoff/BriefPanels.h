#pragma once

// The cards a brief's page carries for handing it off: every handoff of the lineage with its status and the
// agent's completion notes, and the brief's open questions as a short form that writes a new version with
// the owner's answers (or sends the brief without them).

#include "app/kit/KeyedRows.h"
#include "app/views/handoff/TypedAnswers.h"
#include "core/DesignBrief.h"
#include "core/HandoffBuilder.h"

#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace bw {

class AppModel;
class BriefProgressStatus;
class StartAgentButton;
namespace kit {
class Card;
class KitButton;
class Tag;
} // namespace kit

// "v2 · iPhone, Mac"
QString handoffVersionLine(const BriefHandoff& handoff);

class HandoffRow final : public QWidget {
public:
    HandoffRow(AppModel& model, QWidget* parent = nullptr);
    void setHandoff(const BriefHandoff& handoff);
    kit::Tag* tag() const { return tag_; }
    QLabel* versionLabel() const { return version_; }
    StartAgentButton* startButton() const { return start_; }
    QPushButton* pastedButton() const { return pasted_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* showFileButton() const { return showFile_; }
    QLabel* notesLabel() const { return notes_; }

private:
    AppModel& model_;
    BriefHandoff handoff_;
    kit::Tag* tag_;
    QLabel* version_;
    StartAgentButton* start_;
    QPushButton* pasted_;
    QPushButton* copy_;
    QPushButton* showFile_;
    QLabel* notes_;
};

class HandoffPanel final : public QWidget {
public:
    HandoffPanel(AppModel& model, QWidget* parent = nullptr);
    void setBrief(const DesignBrief& brief);
    // The same, sharing a brief the page holds: a brief an AI wrote may hold megabytes of text.
    void setBrief(std::shared_ptr<const DesignBrief> brief);
    QPushButton* markShippedButton() const { return markShipped_; }
    const std::vector<HandoffRow*>& rows() const { return rows_.widgets(); }

private:
    void refresh();
    AppModel& model_;
    std::shared_ptr<const DesignBrief> brief_;
    QPushButton* markShipped_;
    QVBoxLayout* list_;
    kit::KeyedRows<HandoffRow, BriefHandoff> rows_;
};

// "These cover all 3 recommendations in this brief together, not each one separately. Answering is
// optional. ..."
QString openQuestionsIntro(std::size_t recommendationCount);
class OpenQuestionBlock final : public QWidget {
public:
    OpenQuestionBlock(const QString& question, QWidget* parent = nullptr);
    QPlainTextEdit* field() const { return field_; }

private:
    QPlainTextEdit* field_;
};

class OpenQuestionsPanel final : public QWidget {
public:
    // With answers of its own, or with the answers the page's other question cards share.
    explicit OpenQuestionsPanel(AppModel& model, QWidget* parent = nullptr);
    OpenQuestionsPanel(AppModel& model, TypedAnswers& answers, QWidget* parent = nullptr);
    void setBrief(const DesignBrief& brief);
    // The same, sharing a brief the page holds: a brief an AI wrote may hold megabytes of text.
    void setBrief(std::shared_ptr<const DesignBrief> brief);
    const std::map<std::string, std::string>& answers() const { return answers_->texts(); }
    // The answer field of an open question, or nullptr.
    QPlainTextEdit* answerField(const std::string& question) const;
    QPushButton* updateButton() const { return update_; }
    QPushButton* sendWithoutButton() const { return sendWithout_; }
    QToolButton* answeredToggle() const { return answeredToggle_; }
    QWidget* answeredList() const { return answeredList_; }
    QLabel* introLabel() const { return intro_; }
    kit::Card* card() const { return card_; }

private:
    void refresh();
    void showAnswered(const std::vector<BriefAnswer>& answered);
    AppModel& model_;
    std::shared_ptr<const DesignBrief> brief_;
    TypedAnswers* answers_;
    kit::Card* card_;
    QWidget* openBlock_;
    QLabel* intro_;
    QVBoxLayout* questions_;
    kit::KeyedRows<OpenQuestionBlock, std::string, std::string> blocks_;
    QPushButton* update_;
    QPushButton* sendWithout_;
    QVBoxLayout* progressSlot_;
    BriefProgressStatus* progress_ = nullptr;
    QWidget* answeredBlock_;
    QToolButton* answeredToggle_;
    QWidget* answeredList_;
    // The answers of the brief shown, kept by their place in the list.
    kit::KeyedRows<QWidget, std::pair<std::size_t, BriefAnswer>, std::size_t> answeredRows_;
};

} // namespace bw
