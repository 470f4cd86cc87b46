/*
 * Shows two cards for a design brief: the handoffs of its lineage, and a form for its open
 * questions with the answers already given folded away below. Each panel shares ownership of the
 * brief and stays hidden until setBrief() supplies one. From then on model signals call refresh(),
 * which reads the model again and lets KeyedRows match the data to row widgets by key. Typed
 * answers live in a TypedAnswers object rather than in the fields, and its changed signal also
 * leads to refresh(). Clicks that start work go to the model, as operations or as an editor to
 * open.
 */
#include "app/views/handoff/BriefPanels.h"

#include "app/kit/Controls.h"
#include "app/kit/Forms.h"
#include "app/kit/Icons.h"
#include "app/kit/Layouts.h"
#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "app/kit/StartOperation.h"
#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "core/JobPreview.h"
#include "app/views/handoff/HandoffKit.h"
#include "app/views/research/BriefProgressStatus.h"
#include "base/Text.h"
#include "core/BriefContent.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace bw {

using namespace kit;

QString handoffVersionLine(const BriefHandoff& handoff) {
    QStringList titles;
    // The titles keep the order of the handoff's own surfaces. Version 2 with two platforms gives
    // "v2", the dot, then both titles parted by a comma.
    for (SurfaceKind kind : handoff.surfaces) titles << platformTitle(kind);
    // A handoff to a folder without platforms says so, as its location does, rather than end on the dot.
    return QStringLiteral("v") + QString::number(handoff.version) + QStringLiteral(" \u00B7 ") +
           (titles.isEmpty() ? QStringLiteral("No platforms chosen") : titles.join(QStringLiteral(", ")));
}

// ---------------------------------------------------------------------------------------------------------
// Handoffs

HandoffRow::HandoffRow(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("handoffRow"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(5);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // The tag, the texts and the start button begin with placeholder values. setHandoff() has to
    // run before the row shows anything real.
    tag_ = new Tag(startedTagSpec(false), this);
    tag_->setObjectName(QStringLiteral("status"));
    row->addWidget(tag_, 0, Qt::AlignVCenter);
    version_ = plainLabel(QString(), kitFont(13, QFont::Medium), Palette::textPrimary(), this);
    version_->setObjectName(QStringLiteral("version"));
    row->addWidget(version_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    start_ = new StartAgentButton(model_, {}, {}, false, {}, this);
    row->addWidget(start_, 0, Qt::AlignVCenter);
    pasted_ = linkButton(QStringLiteral("I've Pasted It"), Palette::accentLight(), this);
    pasted_->setObjectName(QStringLiteral("pasted"));
    // The click handlers read handoff_ when clicked and capture no copy of it, so a row that is
    // given a newer handoff acts on that one without being connected again.
    connect(pasted_, &QPushButton::clicked, this, [this] { startOperation(&model_, model_.markHandoffPasted(handoff_)); });
    copy_ = linkButton(QStringLiteral("Copy Prompt"), Palette::accentLight(), this);
    copy_->setObjectName(QStringLiteral("copyPrompt"));
    connect(copy_, &QPushButton::clicked, this, [this] { copyPlainText(handoff_.prompt); });
    showFile_ = linkButton(QStringLiteral("Show File"), Palette::accentLight(), this);
    showFile_->setObjectName(QStringLiteral("showFile"));
    connect(showFile_, &QPushButton::clicked, this, [this] { revealInFinder(handoff_.filePath); });
    for (QPushButton* button : {pasted_, copy_, showFile_}) row->addWidget(button, 0, Qt::AlignVCenter);
    stack->addLayout(row);
    notes_ = plainLabel(QString(), kitFont(12.5), Palette::textSecondary(), this);
    notes_->setObjectName(QStringLiteral("completionNotes"));
    notes_->setWordWrap(true);
    notes_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notes_->hide();
    stack->addWidget(notes_);
}

// Called for a new row and again at later refreshes, so each widget's present value is compared
// first and only a real difference is written to it.
void HandoffRow::setHandoff(const BriefHandoff& handoff) {
    // This has to be worked out before handoff_ is overwritten below; afterwards both sides of the
    // comparison would be equal and the start button would keep its old target.
    const bool targetChanged = handoff.locationPath != handoff_.locationPath || handoff.prompt != handoff_.prompt ||
                               handoff.id != handoff_.id;
    handoff_ = handoff;
    const TagSpec spec = handoffTagSpec(handoff_);
    if (tag_->spec() != spec) tag_->setSpec(spec);
    const QString line = handoffVersionLine(handoff_);
    if (version_->text() != line) version_->setText(line);
    if (targetChanged) {
        // The launch is built from handoff_, which already holds the new values here. A change of
        // status or notes alone does not come this way, so it leaves the button's target as it
        // was.
        start_->setTarget(handoff_.locationPath, handoff_.prompt, StartAgentButton::handoffLaunch(model_, handoff_));
    }
    // A finished handoff has nothing to start; otherwise the button shows when a tool is installed.
    if (handoff_.isDone) start_->hide();
    else start_->refresh();
    // Offered until the handoff counts as started, since marking it pasted is the owner's way to
    // report that start by hand.
    pasted_->setVisible(!handoff_.isStarted());
    const QString notes = qs(handoff_.completionNotes);
    if (notes_->text() != notes) notes_->setText(notes);
    // Empty notes hide the label, so a handoff without them takes no second line in the row.
    notes_->setVisible(!handoff_.completionNotes.empty());
}

// The callbacks given to rows_ capture this and read list_ when a row is made. list_ is assigned
// in the body below, so rows_.show() must not run before the constructor has done that.
HandoffPanel::HandoffPanel(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model),
      rows_([](const BriefHandoff& handoff) { return handoff.id; },
            [this](const BriefHandoff&) { return new HandoffRow(model_, list_->parentWidget()); },
            [](HandoffRow& row, const BriefHandoff& handoff) { row.setHandoff(handoff); }) {
    setObjectName(QStringLiteral("handoffPanel"));
    setMaximumWidth(780);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new Card(this);
    outer->addWidget(card);
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(8);
    auto* heading = new QHBoxLayout;
    heading->addWidget(new MonoLabel(QStringLiteral("Handoffs"), card));
    heading->addStretch(1);
    markShipped_ = new KitButton(QStringLiteral("Mark Shipped\u2026"), KitButton::Style::accent, card);
    markShipped_->setObjectName(QStringLiteral("markShipped"));
    // The brief is looked up at the click, so the editor opens for the one shown at that moment;
    // without a brief the click does nothing.
    connect(markShipped_, &QPushButton::clicked, this, [this] {
        if (brief_) model_.setEditor(Editor::markShipped(*brief_));
    });
    heading->addWidget(markShipped_);
    stack->addLayout(heading);
    list_ = new QVBoxLayout;
    list_->setSpacing(10);
    stack->addLayout(list_);
    hide();
    // Whether the lineage can be marked shipped is asked of the model in refresh(), so a change in
    // the roadmap items has to refresh the card just as a change in the handoffs does.
    for (auto signal : {&AppModel::handoffsChanged, &AppModel::roadmapItemsChanged}) {
        connect(&model_, signal, this, &HandoffPanel::refresh);
    }
}

// Copies the whole brief into a shared one. A caller that already holds a shared pointer avoids
// that copy with the other overload.
void HandoffPanel::setBrief(const DesignBrief& brief) { setBrief(std::make_shared<const DesignBrief>(brief)); }

void HandoffPanel::setBrief(std::shared_ptr<const DesignBrief> brief) {
    brief_ = std::move(brief);
    refresh();
}

// Does nothing before the first setBrief(), because the model's signals are connected from
// construction and may arrive earlier.
void HandoffPanel::refresh() {
    if (!brief_) return;
    // Asked by lineage and not by version, so handing off one version of the brief stays visible
    // while another version is shown.
    const std::vector<BriefHandoff> handoffs = model_.handoffsForLineage(brief_->lineageID);
    rows_.show(handoffs, list_);
    markShipped_->setVisible(model_.isReadyToMarkShipped(brief_->lineageID));
    // A lineage without handoffs hides the whole card, the Mark Shipped button included.
    setVisible(!handoffs.empty());
}

// ---------------------------------------------------------------------------------------------------------
// Open questions

QString openQuestionsIntro(std::size_t recommendationCount) {
    QString intro;
    // With 0 or 1 recommendation there is nothing to tell apart, so the text starts at "Answering
    // is optional". With 3 it starts with "These cover all 3 recommendations".
    if (recommendationCount >= 2) {
        intro = QStringLiteral("These cover all ") + QString::number(recommendationCount) +
                QStringLiteral(" recommendations in this brief together, not each one separately. ");
    }
    return intro + QStringLiteral("Answering is optional. Answer what you have an opinion on and update the brief, or "
                                  "send it now: anything left unanswered goes to your coding tool to decide or ask you "
                                  "about.");
}

OpenQuestionBlock::OpenQuestionBlock(const QString& question, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("openQuestion"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(5);
    QLabel* text = plainLabel(question, kitFont(13.5), Palette::textPrimary(), this);
    text->setObjectName(QStringLiteral("question"));
    text->setWordWrap(true);
    stack->addWidget(text);
    auto* field = new GrowingTextEdit(1, 3, this);
    field->setObjectName(QStringLiteral("answer"));
    field->setPlaceholderText(QStringLiteral("Your answer (optional)"));
    // The placeholder is the same in every block, so the question itself serves as the name by
    // which assistive tools tell the fields apart.
    field->setAccessibleName(question);
    applyFieldLook(field);
    field_ = field;
    stack->addWidget(field_);
}

OpenQuestionsPanel::OpenQuestionsPanel(AppModel& model, QWidget* parent)
    : OpenQuestionsPanel(model, *new TypedAnswers, parent) {
    // The answers object was created without a parent, to be passed by reference to the other
    // constructor. Making it a child here ties its lifetime to the panel, which would otherwise
    // leave it undeleted.
    answers_->setParent(this);
}

// Keeps a pointer to the answers and takes no ownership, so a caller that shares them must keep
// them alive as long as this panel. Question rows are keyed by the question's text, the same key
// under which the answers are stored.
OpenQuestionsPanel::OpenQuestionsPanel(AppModel& model, TypedAnswers& answers, QWidget* parent)
    : QWidget(parent), model_(model), answers_(&answers),
      blocks_([](const std::string& question) { return question; },
              [this](const std::string& question) {
                  auto* block = new OpenQuestionBlock(qs(question), openBlock_);
                  // A field made anew, for instance when a question comes back with another brief,
                  // gets the text typed for that question earlier.
                  if (const std::string* typed = answers_->find(question)) block->field()->setPlainText(qs(*typed));
                  // Connected after the stored text is filled in, because setPlainText() emits
                  // textChanged and would otherwise write the answer straight back into the store
                  // while the rows are still being built.
                  connect(block->field(), &QPlainTextEdit::textChanged, this, [this, block, question] {
                      answers_->set(question, block->field()->toPlainText().toStdString());
                  });
                  return block;
              },
              [](OpenQuestionBlock&, const std::string&) {}),
      answeredRows_([](const std::pair<std::size_t, BriefAnswer>& answer) { return answer.first; },
                    [this](const std::pair<std::size_t, BriefAnswer>&) {
                        // The pair is made with empty labels; the update callback below finds them
                        // by object name and fills them. Renaming a label here without changing
                        // the name there would leave it blank.
                        auto* pair = new QWidget(answeredList_);
                        pair->setObjectName(QStringLiteral("answeredPair"));
                        auto* stack = new QVBoxLayout(pair);
                        stack->setContentsMargins(0, 0, 0, 0);
                        stack->setSpacing(2);
                        QLabel* question = plainLabel(QString(), kitFont(12.5), Palette::textSecondary(), pair);
                        question->setObjectName(QStringLiteral("answeredQuestion"));
                        question->setWordWrap(true);
                        question->setTextInteractionFlags(Qt::TextSelectableByMouse);
                        QLabel* reply = plainLabel(QString(), kitFont(13), Palette::textPrimary(), pair);
                        reply->setObjectName(QStringLiteral("answeredReply"));
                        reply->setWordWrap(true);
                        reply->setTextInteractionFlags(Qt::TextSelectableByMouse);
                        stack->addWidget(question);
                        stack->addWidget(reply);
                        return pair;
                    },
                    [](QWidget& pair, const std::pair<std::size_t, BriefAnswer>& answer) {
                        // The pairs hold pointers to the strings inside the answer, so long texts
                        // are not copied just to walk over question and reply.
                        for (const auto& [name, text] : {std::pair{QStringLiteral("answeredQuestion"), &answer.second.question},
                                                         std::pair{QStringLiteral("answeredReply"), &answer.second.answer}}) {
                            auto* label = pair.findChild<QLabel*>(name);
                            if (label && label->text() != qs(*text)) label->setText(qs(*text));
                        }
                    }) {
    setObjectName(QStringLiteral("openQuestionsPanel"));
    setMaximumWidth(780);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    card_ = new Card(Palette::surface(), Palette::hairline(), 10, this);
    outer->addWidget(card_);
    auto* stack = new QVBoxLayout(card_);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(10);

    // Everything about open questions sits in this one widget, so refresh() can hide the heading,
    // form and buttons together when no question is open and leave the answered block showing.
    openBlock_ = new QWidget(card_);
    auto* open = new QVBoxLayout(openBlock_);
    open->setContentsMargins(0, 0, 0, 0);
    open->setSpacing(10);
    open->addWidget(new MonoLabel(QStringLiteral("Questions about this brief"), openBlock_));
    intro_ = plainLabel(QString(), kitFont(12.5), Palette::textSecondary(), openBlock_);
    intro_->setObjectName(QStringLiteral("intro"));
    intro_->setWordWrap(true);
    open->addWidget(intro_);
    questions_ = new QVBoxLayout;
    questions_->setSpacing(10);
    open->addLayout(questions_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    update_ = new KitButton(QStringLiteral("Update Brief with Answers"), KitButton::Style::accent, openBlock_);
    update_->setObjectName(QStringLiteral("updateBrief"));
    connect(update_, &QPushButton::clicked, this, [this] {
        // toSend() is given the brief on show because the answers may be shared with other
        // question cards; the brief tells which questions this rewrite is about.
        if (brief_) startOperation(&model_, model_.rewriteBrief(*brief_, answers_->toSend(*brief_)));
    });
    sendWithout_ = new KitButton(QStringLiteral("Send Without Answering\u2026"), KitButton::Style::quiet, openBlock_);
    sendWithout_->setObjectName(QStringLiteral("sendWithoutAnswering"));
    connect(sendWithout_, &QPushButton::clicked, this, [this] {
        if (brief_) model_.setEditor(Editor::sendToProject(*brief_));
    });
    buttons->addWidget(update_);
    buttons->addWidget(sendWithout_);
    buttons->addStretch(1);
    open->addLayout(buttons);
    // Stays empty until refresh() first has progress to show, then holds the progress widget.
    progressSlot_ = new QVBoxLayout;
    open->addLayout(progressSlot_);
    stack->addWidget(openBlock_);

    answeredBlock_ = new QWidget(card_);
    auto* answered = new QVBoxLayout(answeredBlock_);
    answered->setContentsMargins(0, 0, 0, 0);
    answered->setSpacing(6);
    answeredToggle_ = new QToolButton(answeredBlock_);
    answeredToggle_->setObjectName(QStringLiteral("answeredToggle"));
    answeredToggle_->setCheckable(true);
    answeredToggle_->setChecked(false);
    answeredToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    answeredToggle_->setAutoRaise(true);
    answeredToggle_->setCursor(Qt::PointingHandCursor);
    answeredToggle_->setFont(kitFont(12.5));
    answeredToggle_->setIconSize(QSize(10, 10));
    answeredToggle_->setIcon(symbolIcon(QStringLiteral("chevron.right"), Palette::textSecondary()));
    answeredToggle_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; color: %1; }")
                                       .arg(Palette::textSecondary().name()));
    answered->addWidget(answeredToggle_, 0, Qt::AlignLeft);
    answeredList_ = new QWidget(answeredBlock_);
    answeredList_->setObjectName(QStringLiteral("answeredList"));
    auto* list = new QVBoxLayout(answeredList_);
    list->setContentsMargins(0, 6, 0, 0);
    list->setSpacing(8);
    answeredList_->hide();
    answered->addWidget(answeredList_);
    // The toggle alone decides whether the list is open. refresh() changes its text but not its
    // checked state, so the list stays open or closed as the owner left it when a new version
    // arrives.
    connect(answeredToggle_, &QToolButton::toggled, this, [this](bool open) {
        answeredToggle_->setIcon(symbolIcon(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                            Palette::textSecondary()));
        answeredList_->setVisible(open);
    });
    stack->addWidget(answeredBlock_);

    hide();
    // Both signals bear on the form: writing state locks the buttons, and progress fills the slot
    // under them.
    for (auto signal : {&AppModel::isWritingBriefChanged, &AppModel::briefProgressChanged}) {
        connect(&model_, signal, this, &OpenQuestionsPanel::refresh);
    }
    // Every change to the answers leads here, also one made through another card sharing them, so
    // the update button follows. The fields already made are not rewritten by this.
    connect(answers_, &TypedAnswers::changed, this, &OpenQuestionsPanel::refresh);
}

// Looks among the rows now shown, so a question that is not open in the current brief gives
// nullptr.
QPlainTextEdit* OpenQuestionsPanel::answerField(const std::string& question) const {
    OpenQuestionBlock* block = blocks_.find(question);
    return block ? block->field() : nullptr;
}

void OpenQuestionsPanel::setBrief(const DesignBrief& brief) { setBrief(std::make_shared<const DesignBrief>(brief)); }

void OpenQuestionsPanel::setBrief(std::shared_ptr<const DesignBrief> brief) {
    brief_ = std::move(brief);
    refresh();
}

// Brings the whole card in line with the brief, the model and the typed answers. It may run at
// each keystroke through the changed signal, so texts are compared before they are set and
// question rows are reused by key.
void OpenQuestionsPanel::refresh() {
    if (!brief_) return;
    // An absent list counts as an empty one, so a brief that has neither list hides the card.
    const std::vector<std::string> open = brief_->content.openQuestions.value_or(std::vector<std::string>{});
    const std::vector<BriefAnswer> answered = brief_->content.answeredQuestions.value_or(std::vector<BriefAnswer>{});
    setVisible(!open.empty() || !answered.empty());
    // The attention colour marks a card that still has questions open; with past answers alone it
    // falls back to the plain hairline.
    card_->setOutline(open.empty() ? Palette::hairline() : Palette::withOpacity(Palette::attention(), 0.5));

    openBlock_->setVisible(!open.empty());
    const QString intro = openQuestionsIntro(brief_->recommendationTitles.size());
    if (intro_->text() != intro) intro_->setText(intro);
    blocks_.show(open, questions_);
    const bool writing = model_.isWritingBrief();
    const bool hasAnswer = answers_->hasAnswer();
    const QString updateTitle = writing ? QStringLiteral("Updating\u2026") : QStringLiteral("Update Brief with Answers");
    if (update_->text() != updateTitle) {
        update_->setText(updateTitle);
        // The two titles differ in width, so the layout is told to ask the button for its size
        // again.
        update_->updateGeometry();
    }
    // Needs at least one answer and no brief being written, so a second rewrite can't be started
    // from here during the first. Sending without answers depends on the writing state alone.
    update_->setEnabled(!writing && hasAnswer);
    sendWithout_->setEnabled(!writing);

    const auto& progress = model_.briefProgress();
    // Progress is shown inside the open block, so without open questions no widget is made for it.
    if (progress && !open.empty()) {
        if (!progress_) {
            progress_ = new BriefProgressStatus(*progress, {}, openBlock_);
            progress_->setObjectName(QStringLiteral("briefProgress"));
            progressSlot_->addWidget(progress_);
        } else {
            progress_->setProgress(*progress);
        }
    }
    // Made once when first needed, then shown while a brief is being written.
    if (progress_) progress_->setVisible(progress && !open.empty());

    answeredBlock_->setVisible(!answered.empty());
    showAnswered(answered);
}

// Pairs each answer with its position and uses that position as the row's key. Two answers to the
// same question therefore keep separate rows, as keys 0 and 1, where the question's text would
// make them collide.
void OpenQuestionsPanel::showAnswered(const std::vector<BriefAnswer>& answered) {
    const QString toggle = QStringLiteral("Your answers (") + QString::number(answered.size()) +
                           QStringLiteral("), kept in every version and included in the brief");
    if (answeredToggle_->text() != toggle) answeredToggle_->setText(toggle);
    std::vector<std::pair<std::size_t, BriefAnswer>> placed;
    for (std::size_t index = 0; index < answered.size(); ++index) placed.emplace_back(index, answered[index]);
    answeredRows_.show(placed, answeredList_->layout());
}

} // namespace bw
