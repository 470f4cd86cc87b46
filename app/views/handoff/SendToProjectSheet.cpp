/*
 * Lets the owner pick project folders for a brief, hands the brief over through the model, then
 * shows the results as cards in the same dialog. While choosing, chosen_ holds the ticked ids, and
 * each tick runs refreshSend, which sets the send button from canSend. send() starts a coroutine,
 * and a returned list goes to showReady, which hides the first stage and builds cards_ in step
 * with sent_. After that refreshReady rewrites the cards on the model's signals, and copying the
 * prompt of a handoff not yet started opens an overlay that ends in closeConfirmation or
 * confirmPasted.
 */
#include "app/views/handoff/SendToProjectSheet.h"

#include "app/kit/Controls.h"
#include "app/kit/Forms.h"
#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "app/kit/StartOperation.h"
#include "app/model/AppModel.h"
#include "app/views/handoff/HandoffKit.h"
#include "base/Text.h"
#include "core/BriefContent.h"
#include "core/EUDesign.h"
#include "core/PortfolioEntry.h"

#include <QCheckBox>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace bw {

using namespace kit;

namespace send_to_project_detail {

// Sends the brief: first the reason on the stored brief when it is blocked, then the handoff itself (with the
// copy that carries the reason, so the handoff is never held back by a failed override).
QCoro::Task<std::optional<std::vector<BriefHandoff>>> sendBrief(AppModel* model, DesignBrief original, bool blocked,
                                                                std::string reason, DesignBrief toSend,
                                                                std::vector<CodeLocation> locations) {
    // The parameters are values because the coroutine frame must keep them across each co_await;
    // references would point at locals that send() has already dropped. The model is a plain
    // pointer and has to outlive the task. The override's own result is not read.
    if (blocked) co_await model->overrideRequiredQuestions(original, reason);
    std::optional<std::vector<BriefHandoff>> sent = co_await model->handOffBrief(toSend, locations);
    co_return sent;
}

// Keeps the order of handoff.surfaces and puts a comma and a space between titles; no surfaces
// give an empty string. The card heading and the confirmation text both use it, so they name a
// handoff alike.
QString platformsOf(const BriefHandoff& handoff) {
    QStringList titles;
    for (SurfaceKind kind : handoff.surfaces) titles << platformTitle(kind);
    return titles.join(QStringLiteral(", "));
}

// Both stages need this because the sheet has a fixed size while their lists can grow. setWidget
// hands content over to the scroll area, so callers create it without a parent and must not delete
// it.
QScrollArea* scrolling(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    return scroll;
}

// The required EU questions and the owner's reason for handing off before they are answered.
class OverrideBox final : public QWidget {
public:
    // Lays out the questions once, from the list given here; nothing updates them later. The sheet
    // keeps the reason pointer to listen for typing and to read the text when sending. The field
    // belongs to this box through Qt parentage, so the pointer is good while the box lives.
    OverrideBox(const std::vector<std::string>& questions, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("requiredOverride"));
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        auto* card = new Card(Palette::withOpacity(Palette::attention(), 0.08),
                              Palette::withOpacity(Palette::attention(), 0.5), 10, this);
        outer->addWidget(card);
        auto* stack = new QVBoxLayout(card);
        stack->setContentsMargins(12, 10, 12, 10);
        stack->setSpacing(6);
        // Noun and verb follow the number: 1 reads "1 EU question is required before handoff", 3
        // reads "3 EU questions are required before handoff".
        const QString count = QString::number(questions.size()) +
                              (questions.size() == 1 ? QStringLiteral(" EU question is") : QStringLiteral(" EU questions are")) +
                              QStringLiteral(" required before handoff");
        QLabel* heading = plainLabel(count, kitFont(13, QFont::DemiBold), Palette::attention(), card);
        heading->setObjectName(QStringLiteral("requiredCount"));
        stack->addWidget(heading);
        QLabel* explanation = plainLabel(QStringLiteral("Answer them on the brief page, or hand off anyway and say why. Your "
                                                        "reason is recorded in the brief and in the project's EU "
                                                        "compliance record."),
                                         kitFont(12), Palette::textSecondary(), card);
        explanation->setWordWrap(true);
        stack->addWidget(explanation);
        for (const std::string& question : questions) {
            QLabel* line = plainLabel(QStringLiteral("\u2022 ") + qs(question), kitFont(12), Palette::textPrimary(), card);
            line->setWordWrap(true);
            stack->addWidget(line);
        }
        reason = new GrowingTextEdit(1, 3, card);
        reason->setObjectName(QStringLiteral("overrideReason"));
        reason->setAccessibleName(QStringLiteral("Reason for handing off now"));
        reason->setPlaceholderText(QStringLiteral("For example: prototype for internal testing, not for EU release yet"));
        stack->addWidget(plainLabel(QStringLiteral("Reason for handing off now"), kitFont(12, QFont::Medium),
                                    Palette::textPrimary(), card));
        stack->addWidget(reason);
    }
    GrowingTextEdit* reason;
};

// The dark layer over the sheet while the owner confirms a paste; a click on it (outside the card) closes it.
class ConfirmLayer final : public QWidget {
public:
    ConfirmLayer(std::function<void()> dismiss, QWidget* parent) : QWidget(parent), dismiss_(std::move(dismiss)) {
        setObjectName(QStringLiteral("pasteConfirmation"));
        // Qt then paints no background of its own, so the sheet shows through the translucent fill
        // in paintEvent.
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // 0.35 * 255 is 89.25, which int() cuts to an alpha of 89.
        painter.fillRect(rect(), QColor(0, 0, 0, int(0.35 * 255)));
    }
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        // This runs inside the layer's own event handler, so the callback may hide the layer but
        // must not delete it on the spot.
        if (dismiss_) dismiss_();
    }

private:
    std::function<void()> dismiss_;
};

} // namespace send_to_project_detail

// ---------------------------------------------------------------------------------------------------------
// Rows and cards

FolderChoice::FolderChoice(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("folderChoice"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    check_ = new QCheckBox(this);
    check_->setObjectName(QStringLiteral("folderCheck"));
    stack->addWidget(check_);
    path_ = new MiddleCutLabel(QString(), kitFont(11, QFont::Normal, FontStyle::mono), Palette::textTertiary(), this);
    path_->setObjectName(QStringLiteral("folderPath"));
    path_->setContentsMargins(24, 0, 0, 0);
    stack->addWidget(path_);
}

// Writes only what differs, so a refresh with the same data leaves the row alone. A changed tick
// makes the check box emit toggled, which is why the sheet takes its connection off before calling
// this and puts it back afterwards.
void FolderChoice::setLocation(const CodeLocation& location, bool chosen) {
    const QString platforms = qs(location.platformsText());
    if (check_->text() != platforms) check_->setText(platforms);
    if (check_->isChecked() != chosen) check_->setChecked(chosen);
    if (path_->text() != qs(location.path)) {
        path_->setText(qs(location.path));
        path_->setToolTip(plainToolTip(qs(location.path)));
    }
}

// The prompt and paths are fixed here; only the tag, the copy title and the note change later,
// through the setters. The card does not copy anything itself: the sheet connects to copyButton(),
// since a copy also affects the other cards and may open the confirmation.
ReadyCard::ReadyCard(AppModel& model, const BriefHandoff& handoff, bool toolsAvailable, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("readyCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new Card(this);
    outer->addWidget(card);
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);
    QLabel* platforms = plainLabel(send_to_project_detail::platformsOf(handoff), kitFont(14, QFont::DemiBold), Palette::textPrimary(), card);
    platforms->setObjectName(QStringLiteral("platforms"));
    stack->addWidget(platforms);
    note_ = plainLabel(QString(), kitFont(12), Palette::accentLight(), card);
    note_->setObjectName(QStringLiteral("locationNote"));
    note_->setWordWrap(true);
    note_->hide();
    stack->addWidget(note_);
    QLabel* prompt = plainLabel(qs(handoff.prompt), kitFont(12, QFont::Normal, FontStyle::mono), Palette::textSecondary(), card);
    prompt->setObjectName(QStringLiteral("prompt"));
    prompt->setWordWrap(true);
    prompt->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(prompt);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    start_ = new StartAgentButton(model, handoff.locationPath, handoff.prompt, true,
                                  StartAgentButton::handoffLaunch(model, handoff), card);
    row->addWidget(start_);
    // With coding tools available, copying is the quiet choice beside the start button; without
    // them it becomes the accented one.
    auto* copy = new KitButton(QStringLiteral("Copy Prompt"),
                               toolsAvailable ? KitButton::Style::quiet : KitButton::Style::accent, card);
    copy->setObjectName(QStringLiteral("copyPrompt"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and a focused one would
    // take Return from the default button, Done.
    copy->setAutoDefault(false);
    copy->keepWidthFor({QStringLiteral("Copy Prompt"), QStringLiteral("Copied")});
    copy_ = copy;
    row->addWidget(copy_);
    showFile_ = new KitButton(QStringLiteral("Show File"), KitButton::Style::quiet, card);
    showFile_->setObjectName(QStringLiteral("showFile"));
    showFile_->setAutoDefault(false);
    // The click comes after the constructor has returned, so the lambda holds its own copy of the
    // path, not the handoff reference.
    const std::string file = handoff.filePath;
    connect(showFile_, &QPushButton::clicked, this, [file] { revealInFinder(file); });
    row->addWidget(showFile_);
    row->addStretch(1);
    tag_ = new Tag(startedTagSpec(false), card);
    tag_->setObjectName(QStringLiteral("status"));
    row->addWidget(tag_);
    stack->addLayout(row);
}

void ReadyCard::setStarted(bool started) {
    const TagSpec spec = startedTagSpec(started);
    if (tag_->spec() != spec) tag_->setSpec(spec);
}

// The button's text is itself the record of the state, so there is no flag to keep in step.
// updateGeometry makes the layout ask for the size again after a new title.
void ReadyCard::setCopied(bool copied) {
    const QString title = copied ? QStringLiteral("Copied") : QStringLiteral("Copy Prompt");
    if (copy_->text() != title) {
        copy_->setText(title);
        copy_->updateGeometry();
    }
}

// No value hides the label and clears its text. An empty string still counts as a value and would
// show a blank label, so refreshReady passes on only notes that have text.
void ReadyCard::setNote(const std::optional<std::string>& note) {
    note_->setVisible(note.has_value());
    const QString text = note ? qs(*note) : QString();
    if (note_->text() != text) note_->setText(text);
}

// ---------------------------------------------------------------------------------------------------------
// The sheet

SendToProjectSheet::SendToProjectSheet(AppModel& model, DesignBrief brief, QWidget* parent)
    : QDialog(parent), model_(model), brief_(std::move(brief)),
      choices_([](const CodeLocation& location) { return location.id; },
               [this](const CodeLocation&) {
                   auto* row = new FolderChoice(choiceList_->parentWidget());
                   return row;
               },
               [this](FolderChoice& row, const CodeLocation& location) {
                   // A row can be filled again on a refresh. Dropping the old connection first
                   // keeps setLocation's own tick change away from chosen_, and stops handlers
                   // from piling up and running several times for one click.
                   row.check()->disconnect(this);
                   row.setLocation(location, chosen_.contains(location.id));
                   const Uuid id = location.id;
                   connect(row.check(), &QCheckBox::toggled, this, [this, id](bool on) {
                       if (on) chosen_.insert(id);
                       else chosen_.erase(id);
                       refreshSend();
                   });
               }) {
    setObjectName(QStringLiteral("sendToProjectSheet"));
    setWindowTitle(QStringLiteral("Send to Project"));
    setFixedSize(600, 480);
    setStyleSheet(formStyleSheet() + checkBoxStyleSheet());
    setAutoFillBackground(true);
    QPalette look = palette();
    look.setColor(QPalette::Window, Palette::background());
    setPalette(look);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The choosing stage.
    choosing_ = new QWidget(this);
    choosing_->setObjectName(QStringLiteral("choosing"));
    auto* stage = new QVBoxLayout(choosing_);
    stage->setContentsMargins(0, 0, 0, 0);
    stage->setSpacing(0);
    auto* formContent = new QWidget;
    auto* form = new QVBoxLayout(formContent);
    form->setContentsMargins(20, 20, 20, 8);
    form->setSpacing(12);
    auto* section = new FormSection(QStringLiteral("Send to which folders?"), formContent);
    empty_ = plainLabel(QStringLiteral("This product doesn't have a code location yet. Add one from its product page."),
                        kitFont(13), Palette::attention(), section);
    empty_->setObjectName(QStringLiteral("noLocations"));
    empty_->setWordWrap(true);
    section->addWidget(empty_);
    auto* list = new QWidget(section);
    choiceList_ = new QVBoxLayout(list);
    choiceList_->setContentsMargins(0, 0, 0, 0);
    choiceList_->setSpacing(10);
    section->addWidget(list);
    form->addWidget(section);
    form->addStretch(1);
    stage->addWidget(send_to_project_detail::scrolling(formContent, choosing_), 1);
    // Only a blocked brief gets the box; otherwise reason_ stays nullptr, which canSend and send
    // both test. Deciding once is enough, because the sheet works on its own copy of the brief and
    // does not alter it.
    if (isBlocked()) {
        auto* box = new send_to_project_detail::OverrideBox(brief_.content.requiredQuestionList(), choosing_);
        reason_ = box->reason;
        connect(reason_, &QPlainTextEdit::textChanged, this, &SendToProjectSheet::refreshSend);
        auto* inset = new QHBoxLayout;
        inset->setContentsMargins(20, 0, 20, 4);
        inset->addWidget(box);
        stage->addLayout(inset);
    }
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    note_ = plainLabel(brief_.content.euDesign
                           ? QStringLiteral("Adds the brief under docs/briefs and a starting docs/EU_COMPLIANCE.md record "
                                            "to each project. Existing files are never replaced. Not legal advice.")
                           : QStringLiteral("Adds the brief to each project under docs/briefs. Existing files are never "
                                            "replaced."),
                       kitFont(12), Palette::textTertiary(), choosing_);
    note_->setObjectName(QStringLiteral("note"));
    note_->setWordWrap(true);
    footer->addWidget(note_, 1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), choosing_);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    send_ = new QPushButton(isBlocked() ? QStringLiteral("Hand Off Anyway") : QStringLiteral("Send"), choosing_);
    send_->setObjectName(QStringLiteral("send"));
    send_->setDefault(true);
    connect(send_, &QPushButton::clicked, this, &SendToProjectSheet::send);
    footer->addWidget(cancel_);
    footer->addWidget(send_);
    stage->addLayout(footer);
    outer->addWidget(choosing_);

    // The folders that fit the brief start ticked.
    for (const CodeLocation& location : HandoffBuilder::locations(brief_, locations())) chosen_.insert(location.id);
    // Has to follow the widgets, because it fills choiceList_ and ends in refreshSend, which needs
    // send_. It also follows the seeding of chosen_, where the rows get their ticks. A folder
    // added while the sheet is open therefore appears unticked, and one the owner unticked stays
    // so.
    refreshChoices();
    // Entries hold the locations, which feed both the folder rows and the notes on the cards, so
    // both stages are refreshed. With the sheet as context, Qt drops the connection when the sheet
    // is destroyed.
    connect(&model_, &AppModel::entriesChanged, this, [this] {
        refreshChoices();
        refreshReady();
    });
    connect(&model_, &AppModel::handoffsChanged, this, &SendToProjectSheet::refreshReady);
}

// Asks the model afresh at each call, so the next refresh or send sees edits made while the sheet
// is open. A product the model has no entry for gives an empty list, as does one without folders.
std::vector<CodeLocation> SendToProjectSheet::locations() const {
    const std::optional<PortfolioEntry> entry = model_.entry(brief_.productID);
    return entry ? entry->locations : std::vector<CodeLocation>{};
}

bool SendToProjectSheet::isBlocked() const { return brief_.content.blocksHandoff(); }

// One tick is enough for a brief that is not blocked; the same tick on a blocked brief with an
// empty reason field gives false. The order matters little, but reason_ must be tested before it
// is read.
bool SendToProjectSheet::canSend() const {
    if (chosen_.empty()) return false;
    if (!isBlocked()) return true;
    return reason_ && !text::isBlank(reason_->toPlainText().toStdString());
}

void SendToProjectSheet::refreshChoices() {
    const std::vector<CodeLocation> current = locations();
    empty_->setVisible(current.empty());
    choices_.show(current, choiceList_);
    refreshSend();
}

void SendToProjectSheet::refreshSend() { send_->setEnabled(canSend()); }

// Tests canSend again because this is public and can be called without the button. The sheet stays
// in the choosing stage until the result arrives.
void SendToProjectSheet::send() {
    if (!canSend()) return;
    std::vector<CodeLocation> toSend;
    // Walks the current locations and not the ids, so the folders go out in the product's order
    // and an id whose folder has left the product is skipped.
    for (const CodeLocation& location : locations()) {
        if (chosen_.contains(location.id)) toSend.push_back(location);
    }
    const bool blocked = isBlocked();
    const std::string reason = reason_ ? text::trimWhitespaceAndNewlines(reason_->toPlainText().toStdString()) : "";
    // The reason and the model's time go on a copy. brief_ stays unchanged, since sendBrief also
    // needs the original for the override.
    DesignBrief copy = brief_;
    if (blocked) copy.content.handoffOverride = RequiredOverride{reason, model_.now()};
    startOperation(this, send_to_project_detail::sendBrief(&model_, brief_, blocked, reason, std::move(copy), std::move(toSend)),
                   [this](std::optional<std::vector<BriefHandoff>> sent) {
                       // No value leaves the choosing stage up with its ticks and reason. Testing
                       // sent_ as well means the ready stage is built once; a second result would
                       // append more cards and break the match between cards_ and sent_.
                       if (sent && !sent_) showReady(std::move(*sent));
                   });
}

// ---------------------------------------------------------------------------------------------------------
// The ready stage

void SendToProjectSheet::showReady(std::vector<BriefHandoff> sent) {
    // Stored first, because the loop below reads sent_ and refreshReady returns early without it.
    sent_ = std::move(sent);
    const bool tools = !model_.availableCodingTools().empty();
    // Hidden, not deleted: entriesChanged still runs refreshChoices, which uses the rows, empty_
    // and send_ inside it.
    choosing_->hide();

    ready_ = new QWidget(this);
    ready_->setObjectName(QStringLiteral("ready"));
    auto* stage = new QVBoxLayout(ready_);
    stage->setContentsMargins(0, 0, 0, 0);
    stage->setSpacing(0);
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);
    QLabel* title = plainLabel(QStringLiteral("Ready to build"), kitFont(20, QFont::DemiBold), Palette::textPrimary(), content);
    title->setObjectName(QStringLiteral("readyTitle"));
    stack->addWidget(title);
    subtitle_ = plainLabel(tools ? QStringLiteral("Start each one in a terminal, where you can watch it and answer its "
                                                  "questions, or copy the prompt into your own coding chat.")
                                 : QStringLiteral("Paste each prompt into that project's Claude Code or Codex chat."),
                           kitFont(13), Palette::textSecondary(), content);
    subtitle_->setObjectName(QStringLiteral("readySubtitle"));
    subtitle_->setWordWrap(true);
    stack->addWidget(subtitle_);
    for (std::size_t i = 0; i < sent_->size(); ++i) {
        auto* card = new ReadyCard(model_, (*sent_)[i], tools, content);
        // The index stays right because neither list changes after this loop: cards_[i] shows
        // sent_[i].
        connect(card->copyButton(), &QPushButton::clicked, this, [this, i] { copyPrompt(i); });
        stack->addWidget(card);
        cards_.push_back(card);
    }
    stack->addStretch(1);
    QScrollArea* scroll = send_to_project_detail::scrolling(content, ready_);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    stage->addWidget(scroll, 1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    readyNote_ = plainLabel(QString(), kitFont(12), Palette::textTertiary(), ready_);
    readyNote_->setObjectName(QStringLiteral("readyNote"));
    readyNote_->setWordWrap(true);
    footer->addWidget(readyNote_, 1);
    done_ = new QPushButton(QStringLiteral("Done"), ready_);
    done_->setObjectName(QStringLiteral("done"));
    done_->setDefault(true);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(done_);
    stage->addLayout(footer);
    // The ready stage joins the sheet's own layout where the hidden one was. Return moves with it:
    // Send gives up being the default button, and Done takes the focus. refreshReady comes last,
    // as it writes to the cards and readyNote_.
    layout()->addWidget(ready_);
    send_->setDefault(false);
    done_->setFocus();
    refreshReady();
}

// Takes the started state and the notes from the model and the copied mark from copied_. Before a
// send it returns at once, so the model's signals may call it at any stage.
void SendToProjectSheet::refreshReady() {
    if (!sent_) return;
    const std::vector<CodeLocation> current = locations();
    bool allStarted = true;
    for (std::size_t i = 0; i < sent_->size(); ++i) {
        const BriefHandoff& handoff = (*sent_)[i];
        const bool started = model_.handoffStatus(handoff);
        allStarted = allStarted && started;
        cards_[i]->setStarted(started);
        // copied_ holds a single id, so copying a second prompt turns the first card's button back
        // to "Copy Prompt". While copied_ is empty it equals no id.
        cards_[i]->setCopied(copied_ == handoff.id);
        std::optional<std::string> note;
        for (const CodeLocation& location : current) {
            // Reads the note as the location has it now, matched by id. A removed folder or an
            // empty note leaves no value, and the card hides its label.
            if (location.id == handoff.locationID && !location.note.empty()) note = location.note;
        }
        cards_[i]->setNote(note);
    }
    // One handoff not yet started is enough to change the footer: with true, then false,
    // allStarted ends as false and the text about confirming later is shown.
    readyNote_->setText(allStarted
                            ? QStringLiteral("Brackenwright marks each one Finished when its agent fills in the completion notes.")
                            : QStringLiteral("You can confirm a prompt later from the brief page."));
}

// Asks for confirmation only while the handoff is not started, so copying a started one again just
// copies. An index out of range, or a call before a send, does nothing.
void SendToProjectSheet::copyPrompt(std::size_t index) {
    if (!sent_ || index >= sent_->size()) return;
    const BriefHandoff handoff = (*sent_)[index];
    copyPlainText(handoff.prompt);
    copied_ = handoff.id;
    refreshReady();
    if (!model_.handoffStatus(handoff)) openConfirmation(handoff);
}

// Remembers which handoff awaits an answer and shows the overlay for it. The overlay is built on
// the first call and reused, so anything that differs between handoffs must be set after the if
// block, as confirmText_ is.
void SendToProjectSheet::openConfirmation(const BriefHandoff& handoff) {
    confirming_ = handoff;
    if (!overlay_) {
        overlay_ = new send_to_project_detail::ConfirmLayer([this] { closeConfirmation(); }, this);
        auto* centre = new QVBoxLayout(overlay_);
        centre->setAlignment(Qt::AlignCenter);
        auto* card = new Card(Palette::background(), Palette::hairline(), 10, overlay_);
        card->setObjectName(QStringLiteral("confirmationCard"));
        card->setFixedWidth(420);
        // Clicks on the card stay on the card.
        card->setAttribute(Qt::WA_NoMousePropagation);
        auto* shadow = new QGraphicsDropShadowEffect(card);
        shadow->setColor(QColor(0, 0, 0, int(0.33 * 255)));
        shadow->setBlurRadius(20);
        shadow->setOffset(0, 0);
        card->setGraphicsEffect(shadow);
        auto* stack = new QVBoxLayout(card);
        stack->setContentsMargins(20, 20, 20, 20);
        stack->setSpacing(12);
        QLabel* heading = plainLabel(QStringLiteral("Paste the prompt into your coding chat"), kitFont(17, QFont::DemiBold),
                                     Palette::textPrimary(), card);
        heading->setWordWrap(true);
        stack->addWidget(heading);
        confirmText_ = plainLabel(QString(), kitFont(13), Palette::textSecondary(), card);
        confirmText_->setObjectName(QStringLiteral("confirmationText"));
        confirmText_->setWordWrap(true);
        stack->addWidget(confirmText_);
        QLabel* later = plainLabel(QStringLiteral("When the agent finishes, it fills in the brief's completion notes and "
                                                  "Brackenwright marks it Finished."),
                                   kitFont(12), Palette::textTertiary(), card);
        later->setWordWrap(true);
        stack->addWidget(later);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        notYet_ = new KitButton(QStringLiteral("Not Yet"), KitButton::Style::quiet, card);
        notYet_->setObjectName(QStringLiteral("notYet"));
        // A focused auto-default button clicks itself on Return, which here would mean "Not Yet";
        // keyPressEvent gives that key the opposite answer.
        notYet_->setAutoDefault(false);
        connect(notYet_, &QPushButton::clicked, this, &SendToProjectSheet::closeConfirmation);
        pasted_ = new KitButton(QStringLiteral("I've Pasted It"), KitButton::Style::accent, card);
        pasted_->setObjectName(QStringLiteral("pasted"));
        pasted_->setAutoDefault(false);
        connect(pasted_, &QPushButton::clicked, this, &SendToProjectSheet::confirmPasted);
        buttons->addWidget(notYet_);
        buttons->addWidget(pasted_);
        stack->addLayout(buttons);
        centre->addWidget(card);
    }
    confirmText_->setText(QStringLiteral("The prompt for ") + send_to_project_detail::platformsOf(handoff) +
                          QStringLiteral(" is copied. Open the Claude Code or Codex chat for ") +
                          handoffFolderName(handoff.locationPath) + QStringLiteral(" and paste it there."));
    // The overlay is in no layout, so it is sized by hand to cover the sheet. The sheet is fixed
    // at 600 by 480, so this holds until the overlay closes.
    overlay_->setGeometry(rect());
    overlay_->show();
    overlay_->raise();
    pasted_->setFocus();
}

// Ends the wait without marking anything, and keeps the overlay for the next copy. Both pointers
// are tested because this is public and can be called before either widget exists.
void SendToProjectSheet::closeConfirmation() {
    confirming_.reset();
    if (overlay_) overlay_->hide();
    if (done_) done_->setFocus();
}

void SendToProjectSheet::confirmPasted() {
    if (!confirming_) return;
    // Taken as a copy because closeConfirmation empties confirming_, and a reference into it would
    // no longer be valid.
    const BriefHandoff handoff = *confirming_;
    closeConfirmation();
    // No result handler is given, so the card's tag changes at the next refreshReady.
    startOperation(&model_, model_.markHandoffPasted(handoff));
}

void SendToProjectSheet::keyPressEvent(QKeyEvent* event) {
    // Without this, QDialog would reject the sheet on Escape and press Done on Return, closing it
    // with the question unanswered. Other keys still go on to QDialog, and so do these once
    // closeConfirmation has cleared confirming_.
    if (confirming_) {
        // The confirmation has the keys while it is up: Escape is "Not Yet", Return is "I've Pasted It".
        if (event->key() == Qt::Key_Escape) {
            closeConfirmation();
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            confirmPasted();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

} // namespace bw
