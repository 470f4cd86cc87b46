/*
 * Builds the dialogs that add an idea, adjust a recommendation and decline one or more, and hands
 * what the owner settled to the model. A common frame gives them a scrolling form, a bottom bar
 * and Ctrl+Return; the first two also share the recommendation fields. Those two work on a draft:
 * the fields write into it as the owner edits, an AI answer replaces it, and a refresh derives
 * button states and messages from it. The settled result is handed over only when the confirming
 * button starts a model operation, whose end accepts the dialog.
 */
#include "app/views/ideas/IdeaSheets.h"

#include "app/kit/Controls.h"
#include "app/kit/Forms.h"
#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "app/kit/StartOperation.h"
#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "app/views/ideas/IdeaViews.h"
#include "app/views/Screens.h"
#include "base/Text.h"
#include "core/AgentJob.h"
#include "core/EUCompliancePack.h"
#include "core/JobPreview.h"
#include "core/PortfolioEntry.h"
#include "core/RecommendationVocabulary.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QShortcut>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <array>

namespace bw {

using namespace kit;

namespace idea_sheets_detail {

// A text of blanks and line breaks alone becomes empty, which the sheets treat as nothing typed.
std::string ideaTrimmed(const QString& text) { return text::trimWhitespaceAndNewlines(text.toStdString()); }

// With wraps on, the vertical Minimum policy makes the label's size hint its smallest height, so a
// layout won't squeeze wrapped lines below it.
QLabel* ideaSheetLabel(const QString& text, double size, const QColor& colour, QWidget* parent, bool wraps = true) {
    QLabel* label = plainLabel(text, kitFont(size), colour, parent);
    label->setWordWrap(wraps);
    if (wraps) label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

QPushButton* ideaBarButton(const QString& title, const QString& objectName, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setObjectName(objectName);
    // Inside a dialog a push button is auto-default unless told otherwise, and would become the
    // default once it had the focus. confirm() clicks the default button, so setDefault() alone
    // should decide which one that is.
    button->setAutoDefault(false);
    return button;
}

// Items go in the order of allCases<E>, so a picker's index is the position of its value there.
// showIdeaChoice() and ideaChoiceAt() rely on that in both directions.
template <class E>
void fillIdeaPicker(QComboBox* picker) {
    for (E value : allCases<E>) picker->addItem(qs(title(value)));
}

// Turns the value into its position in allCases<E> and selects that item. The pickers' handlers
// listen to activated, which Qt emits for the user's choice and not for setCurrentIndex(), so
// showing a value does not write it back.
template <class E>
void showIdeaChoice(QComboBox* picker, E value) {
    int index = 0;
    for (E candidate : allCases<E>) {
        if (candidate == value) break;
        ++index;
    }
    if (picker->currentIndex() != index) picker->setCurrentIndex(index);
}

// Clamps, so an index outside the list still gives a value: with three cases, -1 (no item chosen)
// gives the first and 7 gives the third. allCases<E> must not be empty, since the upper bound
// would then be -1, below the lower one.
template <class E>
E ideaChoiceAt(int index) {
    const auto& cases = allCases<E>;
    return cases[static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(cases.size()) - 1))];
}

// Leaves an equal text alone, so a refresh does not move the cursor or clear the undo history of a
// field being edited.
void setIdeaFieldText(QLineEdit* field, const std::string& text) {
    if (field->text() == qs(text)) return;
    field->setText(qs(text));
    field->setCursorPosition(0); // a long title shows from its start
}

// setPlainText() emits textChanged, so a differing text runs the handlers bound to the field. Both
// sheets allow for that when they fill their fields.
void setIdeaFieldText(QPlainTextEdit* field, const std::string& text) {
    if (field->toPlainText() != qs(text)) field->setPlainText(qs(text));
}

// The colour is applied even when the text is unchanged, because one line carries hints, progress
// and failures in different colours.
void setIdeaLine(QLabel* label, const QString& text, const QColor& colour) {
    if (label->text() != text) label->setText(text);
    setLabelColour(label, colour);
}

// What an AI edit came to: the new draft, or the sentence of its failure.
struct IdeaJobAnswer {
    // When idea is set the callers take it and ignore failure; without it, failure holds the
    // sentence to show.
    std::optional<RefinedIdea> idea;
    std::string failure;
};

// Rethrowing is the way to look inside an exception_ptr. Anything derived from std::exception
// gives its own what() text, which reaches the owner as it is; other thrown types get the general
// sentence.
std::string ideaFailureSentence(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Something went wrong.";
    }
}

// Parameters are taken by value because the coroutine can be suspended after its caller's locals
// are gone; the copies live in the coroutine's frame. The model is a plain pointer and has to
// outlive the call. A failure is turned into text here, so the sheet receives an ordinary answer
// either way and can leave its waiting state.
QCoro::Task<IdeaJobAnswer> refineKeepingFailure(AppModel* model, Uuid productID, std::string idea, std::string why) {
    IdeaJobAnswer answer;
    std::exception_ptr failure;
    try {
        RefinedIdea refined = co_await model->refineIdea(productID, std::move(idea), std::move(why));
        answer.idea = std::move(refined);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) answer.failure = ideaFailureSentence(failure);
    co_return answer;
}

// Has the shape of refineKeepingFailure(), for a draft that already exists. The recommendation,
// draft and notes moved on to the model are this coroutine's copies, so the sheet's own stay
// untouched.
QCoro::Task<IdeaJobAnswer> reviseKeepingFailure(AppModel* model, Recommendation recommendation, RefinedIdea draft,
                                                std::string notes) {
    IdeaJobAnswer answer;
    std::exception_ptr failure;
    try {
        RefinedIdea revised =
            co_await model->reviseRecommendation(std::move(recommendation), std::move(draft), std::move(notes));
        answer.idea = std::move(revised);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) answer.failure = ideaFailureSentence(failure);
    co_return answer;
}

// The product's answer first (when the sheet asked it), then the idea.
QCoro::Task<void> storeIdea(AppModel* model, std::optional<EUMarket> productAnswer, Uuid productID,
                            Recommendation idea, std::optional<Uuid> opportunityID) {
    // The two steps run one after the other. If storing the market throws, the idea is not added;
    // if adding the idea throws, nothing here takes back the product's answer.
    if (productAnswer) co_await model->setEUMarket(productAnswer, productID);
    co_await model->addIdea(std::move(idea), opportunityID);
}

// The order is that of the column pills: columns_ is filled from this array, and the same position
// serves to look a pill up and to mark it selected. Declined is left out, as a new idea cannot
// start there.
constexpr std::array ideaColumns = {RecommendationStatus::proposed, RecommendationStatus::accepted,
                                    RecommendationStatus::parked};

// declined has no column and ends in the empty string. With no default label, a compiler can warn
// about a status that is not listed.
QString ideaColumnTitle(RecommendationStatus column) {
    switch (column) {
    case RecommendationStatus::proposed: return QStringLiteral("Awaiting decision");
    case RecommendationStatus::accepted: return QStringLiteral("Accepted");
    case RecommendationStatus::parked: return QStringLiteral("Parked");
    case RecommendationStatus::declined: break;
    }
    return {};
}

} // namespace idea_sheets_detail

using namespace idea_sheets_detail;

// An empty title still gives a full sentence with empty quotes, so both callers hide the label
// when the draft names no overlap.
QString overlapWarning(const std::string& title) {
    return QStringLiteral("This overlaps with \"") + qs(title) + QStringLiteral("\", which is already listed.");
}

// Picks the line under the notes in a fixed order: the first destination wins, even when the
// preview also carries a problem; then comes the problem's own text; without either, the advice to
// edit by hand.
std::string revisionDestination(const JobPreview& preview) {
    if (!preview.destinations.empty()) {
        const JobDestination& first = preview.destinations.front();
        return "Revise with AI sends your notes, this recommendation and the product's details to " +
               first.connection.key().subtitle() + ", " + first.modelLabel() + ".";
    }
    if (preview.problem) return *preview.problem;
    return "No AI connection is ready, so edit it by hand. Check AI Usage.";
}

// Only a count of exactly 1 gives the singular; 3 gives "Decline 3 recommendations".
QString declineTitle(std::size_t count) {
    if (count == 1) return QStringLiteral("Decline this recommendation");
    return QStringLiteral("Decline %1 recommendations").arg(count);
}

// ---------------------------------------------------------------------------------------------------------
// The shared frame

IdeaSheetFrame::IdeaSheetFrame(AppModel& model, QSize size, QWidget* parent) : QDialog(parent), model_(model) {
    // The radio indicators styled below both come to 14 px across, 12 + 2 × 1 when open and 6 + 2
    // × 4 when chosen, so choosing one does not shift its label. The radius of 7 px is half of
    // that and makes them round; change these numbers together.
    setFixedSize(size);
    // Radio buttons that read on the dark background: an open ring, and a ring filled with the accent when chosen.
    setStyleSheet(formStyleSheet() +
                  QStringLiteral("QRadioButton { color: %1; spacing: 8px; }"
                                 "QRadioButton::indicator { width: 12px; height: 12px; border: 1px solid %2;"
                                 " border-radius: 7px; background: %3; }"
                                 "QRadioButton::indicator:hover { border-color: %4; }"
                                 "QRadioButton::indicator:checked { width: 6px; height: 6px; border: 4px solid %5;"
                                 " border-radius: 7px; background: white; }")
                      .arg(Palette::textPrimary().name(), Palette::textTertiary().name(),
                           Palette::surfaceRaised().name(), Palette::textSecondary().name(), Palette::accent().name()));
    // The sheet paints its background from the palette's window colour. The scroll viewport and
    // the content turn their own fill off below, or they would cover it.
    setAutoFillBackground(true);
    QPalette look = palette();
    look.setColor(QPalette::Window, Palette::background());
    setPalette(look);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("form"));
    // The content follows the viewport's width. With the horizontal bar off, long texts have to
    // wrap and the form grows downwards, where the vertical bar takes over.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    // content_ with form_, and bar_ further down, start empty. The sheets derived from this frame
    // fill them in their own constructors, which run after this one.
    content_ = new QWidget(scroll_);
    content_->setAutoFillBackground(false);
    form_ = new QVBoxLayout(content_);
    form_->setContentsMargins(20, 20, 20, 8);
    form_->setSpacing(18);
    scroll_->setWidget(content_);
    stack->addWidget(scroll_, 1);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("bottomBar"));
    bar_ = new QHBoxLayout(bar);
    bar_->setContentsMargins(16, 16, 16, 16);
    bar_->setSpacing(8);
    stack->addWidget(bar);

    // In a multi-line field Return is a new line; Ctrl+Return confirms from anywhere in the sheet.
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Covers both the main Return key and the keypad's Enter. Inside a multi-line field
        // eventFilter() catches the same keys before this shortcut does.
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | key), this);
        connect(shortcut, &QShortcut::activated, this, &IdeaSheetFrame::confirm);
    }
}

// Clicks the button that is default, shown and enabled, and does nothing when there is none.
// isVisibleTo() leaves out the bar of a hidden stage. It returns after one click, because that
// click may change the stage and make another button the default.
void IdeaSheetFrame::confirm() {
    for (QPushButton* button : findChildren<QPushButton*>()) {
        if (button->isDefault() && button->isVisibleTo(this) && button->isEnabled()) {
            button->click();
            return;
        }
    }
}

// The derived sheets create their fields after the frame's constructor has run, so the filter is
// installed when the sheet is shown. Removing it and installing it again makes it the most recent
// one, and Qt asks the most recent filter first, ahead of others a field may have. A repeated show
// still leaves it installed once.
void IdeaSheetFrame::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    for (QPlainTextEdit* field : findChildren<QPlainTextEdit*>()) {
        field->removeEventFilter(this);
        field->installEventFilter(this);
    }
}

bool IdeaSheetFrame::eventFilter(QObject* watched, QEvent* event) {
    // Scrolling the form over a picker scrolls the form; only a picker the owner chose takes the wheel.
    if (event->type() == QEvent::Wheel) {
        auto* picker = qobject_cast<QComboBox*>(watched);
        if (picker && !picker->hasFocus()) {
            // The event goes to the scroll bar, and returning true keeps it from the picker, so no
            // value changes by accident while the form moves past.
            QCoreApplication::sendEvent(scroll_->verticalScrollBar(), event);
            return true;
        }
    }
    // Qt first offers a key as ShortcutOverride, and an accepted one comes back as an ordinary
    // KeyPress instead of firing the shortcut. For Ctrl+Return the first event is therefore only
    // accepted and the second runs confirm(): one confirmation per press, and no line break in the
    // field.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Testing the Ctrl bit rather than comparing the whole set also lets in the keypad's
        // Enter, which carries the keypad modifier as well.
        const bool confirming = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                                (key->modifiers() & Qt::ControlModifier);
        if (confirming) {
            if (event->type() == QEvent::KeyPress) confirm();
            event->accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The field is only created and named here. Each sheet connects it to its own draft, and the key
// filter is added by showEvent().
GrowingTextEdit* IdeaSheetFrame::growingField(const QString& objectName, int minLines, int maxLines,
                                              const QString& placeholder, QWidget* parent) {
    auto* field = new GrowingTextEdit(minLines, maxLines, parent);
    field->setObjectName(objectName);
    if (!placeholder.isEmpty()) field->setPlaceholderText(placeholder);
    return field;
}

QComboBox* IdeaSheetFrame::picker(const QString& objectName, QWidget* parent) {
    auto* picker = new QComboBox(parent);
    picker->setObjectName(objectName);
    // Strong focus comes by click or Tab, not by wheel. eventFilter() takes focus as the sign that
    // the owner chose this picker, so a turn of the wheel must not give it.
    picker->setFocusPolicy(Qt::StrongFocus);
    picker->installEventFilter(this);
    applyFieldLook(picker);
    return picker;
}

// Moves the field into the new row whatever its parent was, so it is destroyed with the row, and
// hiding the row hides label and field together. The least label width of 110 px lines up the
// fields of rows with short labels.
QWidget* IdeaSheetFrame::besideRow(const QString& label, QWidget* field, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    QLabel* title = plainLabel(label, kitFont(13), Palette::textPrimary(), row);
    title->setMinimumWidth(110);
    title->setBuddy(field);
    line->addWidget(title);
    field->setParent(row);
    line->addWidget(field, 1);
    return row;
}

// ---------------------------------------------------------------------------------------------------------
// Add idea

AddIdeaSheet::AddIdeaSheet(AppModel& model, std::optional<Uuid> productID, RecommendationStatus destination,
                           std::string idea, std::optional<Uuid> opportunityID, QWidget* parent)
    : RecommendationFormSheet(model, QSize(620, 440), parent), fixedProduct_(productID), opportunityID_(opportunityID),
      productID_(productID), destination_(destination) {
    // Starts without a draft, in the entry stage. The review widgets are built at once and merely
    // hidden, so the refresh methods can touch them in either stage.
    setObjectName(QStringLiteral("addIdeaSheet"));
    setWindowTitle(QStringLiteral("Add Your Own Idea"));
    // There is no pill for declined, so the review would open with no column selected.
    if (destination_ == RecommendationStatus::declined) destination_ = RecommendationStatus::proposed;
    // Without a given product the first entry is preselected. With no entries at all productID_
    // stays empty, and refining is off until a product is chosen.
    if (!productID_ && !model_.entries().empty()) productID_ = model_.entries().front().id();
    buildEntry();
    buildReview();
    // Comes after both build calls: filling the field emits textChanged, and refreshEntry() then
    // uses the widgets of the entry bar.
    setIdeaFieldText(idea_, idea);
    // Products can be renamed, added or given an EU answer while the sheet is open.
    // refreshMarkets() ends in refreshReview(), so the reason that blocks the add is renewed as
    // well.
    connect(&model_, &AppModel::entriesChanged, this, [this] {
        refreshProducts();
        refreshEntry();
        refreshMarkets();
    });
    refreshProducts();
    setStage();
}

void AddIdeaSheet::buildEntry() {
    entry_ = new QWidget(content_);
    auto* column = new QVBoxLayout(entry_);
    column->setContentsMargins(0, 0, 0, 0);
    auto* section = new FormSection(QStringLiteral("Your idea"), entry_);
    // The picker exists only when the caller did not fix the product; refreshProducts() returns at
    // once without it.
    if (!fixedProduct_) {
        productPicker_ = picker(QStringLiteral("productPicker"), section);
        section->addRow(QStringLiteral("Product"), productPicker_);
        connect(productPicker_, &QComboBox::activated, this, [this](int index) {
            // Each item carries its product's ID as text, so products with equal names stay
            // distinct. The market question needs no refresh here, because setStage() brings it up
            // to date on the way into the review.
            productID_ = Uuid::parse(productPicker_->itemData(index).toString().toStdString());
            refreshEntry();
        });
    }
    idea_ = growingField(QStringLiteral("ideaField"), 5, 9, QStringLiteral("Describe it in your own words. Rough is fine."),
                         section);
    section->addStackedRow(QStringLiteral("What's the idea?"), idea_);
    why_ = growingField(QStringLiteral("whyField"), 2, 3, QString(), section);
    section->addStackedRow(QStringLiteral("Why do you want it? (optional)"), why_);
    column->addWidget(section);
    column->addStretch(1);
    form_->addWidget(entry_);
    // refreshEntry() uses the status line, spinner and buttons made further down, so the idea's
    // text must not be set before this method is done.
    connect(idea_, &QPlainTextEdit::textChanged, this, &AddIdeaSheet::refreshEntry);

    entryBar_ = new QWidget(this);
    auto* bar = new QHBoxLayout(entryBar_);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(8);
    spinner_ = new Spinner(12, entryBar_);
    bar->addWidget(spinner_, 0, Qt::AlignVCenter);
    status_ = ideaSheetLabel(QString(), 12, Palette::textTertiary(), entryBar_);
    status_->setObjectName(QStringLiteral("ideaStatus"));
    bar->addWidget(status_, 1);
    entryCancel_ = ideaBarButton(QStringLiteral("Cancel"), QStringLiteral("cancel"), entryBar_);
    writeMyself_ = ideaBarButton(QStringLiteral("Write It Myself"), QStringLiteral("writeItMyself"), entryBar_);
    refine_ = ideaBarButton(QStringLiteral("Refine with AI"), QStringLiteral("refineWithAI"), entryBar_);
    bar->addWidget(entryCancel_);
    bar->addWidget(writeMyself_);
    bar->addWidget(refine_);
    bar_->addWidget(entryBar_);
    connect(entryCancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(writeMyself_, &QPushButton::clicked, this, &AddIdeaSheet::writeItMyself);
    connect(refine_, &QPushButton::clicked, this, &AddIdeaSheet::refineWithAI);
}

// Builds the part that the add and adjust sheets have in common and connects none of it: each
// sheet ties the fields to its own draft afterwards. proposedChangeLines is the upper line limit
// of the proposed change, 7 in the add sheet and 8 in the adjust sheet.
void RecommendationFormSheet::buildRecommendationFields(QWidget* parent, QVBoxLayout* into, const QString& textsTitle,
                                                        int proposedChangeLines) {
    // The assessment and the overlap warning share this wrapper, so hiding it for a draft without
    // a fit hides the warning too.
    assessmentSection_ = new QWidget(parent);
    assessmentSection_->setObjectName(QStringLiteral("assessmentSection"));
    auto* assessment = new QVBoxLayout(assessmentSection_);
    assessment->setContentsMargins(0, 0, 0, 0);
    assessment->setSpacing(8);
    assessment_ = new IdeaAssessment(assessmentSection_);
    assessment->addWidget(assessment_);
    overlap_ = ideaSheetLabel(QString(), 12.5, Palette::attention(), assessmentSection_);
    overlap_->setObjectName(QStringLiteral("overlapWarning"));
    assessment->addWidget(overlap_);
    into->addWidget(assessmentSection_);

    auto* edit = new FormSection(textsTitle, parent);
    title_ = new QLineEdit(edit);
    title_->setObjectName(QStringLiteral("titleField"));
    edit->addRow(QStringLiteral("Title"), title_);
    problem_ = growingField(QStringLiteral("problemField"), 2, 5, QString(), edit);
    edit->addStackedRow(QStringLiteral("Why this matters"), problem_);
    goalLink_ = growingField(QStringLiteral("goalLinkField"), 1, 3, QString(), edit);
    edit->addStackedRow(QStringLiteral("Serves the goal"), goalLink_);
    proposedChange_ = growingField(QStringLiteral("proposedChangeField"), 3, proposedChangeLines, QString(), edit);
    edit->addStackedRow(QStringLiteral("Proposed change"), proposedChange_);
    into->addWidget(edit);

    auto* details = new FormSection(QStringLiteral("Details"), parent);
    kind_ = picker(QStringLiteral("kindPicker"), details);
    fillIdeaPicker<RecommendationKind>(kind_);
    horizon_ = picker(QStringLiteral("horizonPicker"), details);
    fillIdeaPicker<RecommendationHorizon>(horizon_);
    impact_ = picker(QStringLiteral("impactPicker"), details);
    confidence_ = picker(QStringLiteral("confidencePicker"), details);
    effort_ = picker(QStringLiteral("effortPicker"), details);
    for (QComboBox* rating : {impact_, confidence_, effort_}) fillIdeaPicker<RatingLevel>(rating);
    details->addRow(QStringLiteral("Type"), kind_);
    details->addRow(QStringLiteral("Timing"), horizon_);
    details->addRow(QStringLiteral("Impact"), impact_);
    details->addRow(QStringLiteral("Confidence"), confidence_);
    details->addRow(QStringLiteral("Effort"), effort_);
    into->addWidget(details);
}

// Lays out the review stage and connects it. The market answers, the column and the parked
// priority live in the sheet's own members rather than in the draft, so they outlast back() and a
// new draft.
void AddIdeaSheet::buildReview() {
    review_ = new QWidget(content_);
    auto* column = new QVBoxLayout(review_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    // The AI's view, while the draft has a fit, over the texts and the details.
    buildRecommendationFields(review_, column, QStringLiteral("Review and edit"), 7);

    // Markets: the product's own question while it has no answer, otherwise the idea's own market.
    auto* markets = new QWidget(review_);
    auto* marketColumn = new QVBoxLayout(markets);
    marketColumn->setContentsMargins(0, 0, 0, 0);
    marketColumn->setSpacing(6);
    auto* marketSection = new FormSection(QStringLiteral("Markets"), markets);
    productMarketGroup_ = new QWidget(marketSection);
    productMarketGroup_->setObjectName(QStringLiteral("productMarketQuestion"));
    auto* radios = new QVBoxLayout(productMarketGroup_);
    radios->setContentsMargins(0, 0, 0, 0);
    radios->setSpacing(6);
    productMarketQuestion_ = ideaSheetLabel(QString(), 13, Palette::textPrimary(), productMarketGroup_);
    radios->addWidget(productMarketQuestion_);
    // A button's ID is its position in allCases<EUMarket>, which is how idClicked finds the market
    // again. No radio is checked beforehand, so the question has to be answered by a click.
    productMarketButtons_ = new QButtonGroup(this);
    productMarketButtons_->setExclusive(true);
    int position = 0;
    for (EUMarket choice : allCases<EUMarket>) {
        auto* radio = new QRadioButton(qs(title(choice)), productMarketGroup_);
        radio->setObjectName(QStringLiteral("productMarket-") + qs(std::string(storedValue(choice))));
        productMarketButtons_->addButton(radio, position++);
        radios->addWidget(radio);
    }
    connect(productMarketButtons_, &QButtonGroup::idClicked, this, [this](int id) {
        productMarketValue_ = ideaChoiceAt<EUMarket>(id);
        refreshReview();
    });
    marketSection->addWidget(productMarketGroup_);
    market_ = picker(QStringLiteral("marketPicker"), marketSection);
    // Item 0 stands for the product's own answer and gets its text in refreshMarkets(). It shifts
    // the markets by one: item 1 is position 0 of allCases<EUMarket>.
    market_->addItem(QString());
    fillIdeaPicker<EUMarket>(market_);
    marketRow_ = besideRow(QStringLiteral("Offered in the EU"), market_, marketSection);
    marketSection->addWidget(marketRow_);
    connect(market_, &QComboBox::activated, this, [this](int index) {
        // Item 0 means that the idea has no market of its own; item 3, for example, gives position
        // 2.
        marketValue_ = index <= 0 ? std::nullopt : std::optional<EUMarket>(ideaChoiceAt<EUMarket>(index - 1));
    });
    marketColumn->addWidget(marketSection);
    QLabel* explanation = ideaSheetLabel(qs(std::string(euMarketExplanation)), 11.5, Palette::textTertiary(), markets);
    explanation->setContentsMargins(4, 0, 4, 0);
    marketColumn->addWidget(explanation);
    column->addWidget(markets);

    auto* addTo = new FormSection(QStringLiteral("Add to"), review_);
    auto* pills = new QWidget(addTo);
    auto* pillRow = new QHBoxLayout(pills);
    pillRow->setContentsMargins(0, 0, 0, 0);
    pillRow->setSpacing(6);
    // columns_ has to match ideaColumns position by position, because refreshReview() and
    // columnButton() index both with the same number.
    for (RecommendationStatus choice : ideaColumns) {
        auto* pill = new PillButton(ideaColumnTitle(choice), pills);
        pill->setObjectName(QStringLiteral("column-") + qs(std::string(storedValue(choice))));
        connect(pill, &QAbstractButton::clicked, this, [this, choice] {
            destination_ = choice;
            refreshReview();
        });
        pillRow->addWidget(pill);
        columns_.push_back(pill);
    }
    pillRow->addStretch(1);
    addTo->addRow(QStringLiteral("Column"), pills);
    parkedPriority_ = picker(QStringLiteral("parkedPriorityPicker"), addTo);
    fillIdeaPicker<RatingLevel>(parkedPriority_);
    parkedPriorityRow_ = besideRow(QStringLiteral("Parked priority"), parkedPriority_, addTo);
    addTo->addWidget(parkedPriorityRow_);
    connect(parkedPriority_, &QComboBox::activated, this,
            [this](int index) { parkedPriorityValue_ = ideaChoiceAt<RatingLevel>(index); });
    column->addWidget(addTo);
    column->addStretch(1);
    form_->addWidget(review_);

    // Every field edits the draft in place; nothing is written while the sheet has no draft.
    connect(title_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!refined_) return;
        refined_->title = text.toStdString();
        refreshReview();
    });
    // These fields have no signal for typing alone: filling them in showRefined() runs this
    // handler too, and that method puts the draft back afterwards. No refresh follows, as these
    // texts do not affect whether the idea can be added.
    const auto bindText = [this](GrowingTextEdit* field, std::string RefinedIdea::*member) {
        connect(field, &QPlainTextEdit::textChanged, this, [this, field, member] {
            if (refined_) (*refined_).*member = field->toPlainText().toStdString();
        });
    };
    bindText(problem_, &RefinedIdea::problem);
    bindText(goalLink_, &RefinedIdea::goalLink);
    bindText(proposedChange_, &RefinedIdea::proposedChange);
    connect(kind_, &QComboBox::activated, this, [this](int index) {
        if (refined_) refined_->kind = ideaChoiceAt<RecommendationKind>(index);
    });
    connect(horizon_, &QComboBox::activated, this, [this](int index) {
        if (refined_) refined_->horizon = ideaChoiceAt<RecommendationHorizon>(index);
    });
    // The pointer to member lets one handler serve the three ratings, each writing its own field
    // of the draft.
    const auto bindRating = [this](QComboBox* picker, RatingLevel RefinedIdea::*member) {
        connect(picker, &QComboBox::activated, this, [this, member](int index) {
            if (refined_) (*refined_).*member = ideaChoiceAt<RatingLevel>(index);
        });
    };
    bindRating(impact_, &RefinedIdea::userImpact);
    bindRating(confidence_, &RefinedIdea::confidence);
    bindRating(effort_, &RefinedIdea::effort);

    reviewBar_ = new QWidget(this);
    auto* bar = new QHBoxLayout(reviewBar_);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(8);
    back_ = ideaBarButton(QStringLiteral("Back"), QStringLiteral("back"), reviewBar_);
    bar->addWidget(back_);
    bar->addStretch(1);
    // Why "Add Idea" is off, beside it, so a disabled button never leaves the owner guessing.
    addBlocked_ = ideaSheetLabel(QString(), 12, Palette::attention(), reviewBar_);
    addBlocked_->setObjectName(QStringLiteral("addBlockedReason"));
    addBlocked_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bar->addWidget(addBlocked_, 1);
    cancel_ = ideaBarButton(QStringLiteral("Cancel"), QStringLiteral("cancel"), reviewBar_);
    add_ = ideaBarButton(QStringLiteral("Add Idea"), QStringLiteral("addIdea"), reviewBar_);
    bar->addWidget(cancel_);
    bar->addWidget(add_);
    // Both stages have a bar of their own in the same bottom row; setStage() shows one and hides
    // the other.
    bar_->addWidget(reviewBar_);
    connect(back_, &QPushButton::clicked, this, &AddIdeaSheet::back);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(add_, &QPushButton::clicked, this, &AddIdeaSheet::addIdea);
}

// Looked up afresh on each call, so the name and the EU answer are the model's present ones and
// not those from when the sheet opened.
std::optional<PortfolioEntry> AddIdeaSheet::selectedEntry() const {
    if (!productID_) return std::nullopt;
    return model_.entry(*productID_);
}

// True only for a known product without an EU answer. The question then appears in the review,
// blocks the add until it is answered and makes addIdea() store the answer with the product.
bool AddIdeaSheet::needsProductMarket() const {
    const std::optional<PortfolioEntry> selected = selectedEntry();
    return selected && !selected->product.euMarket;
}

// Gives nullptr for declined, which has no pill.
PillButton* AddIdeaSheet::columnButton(RecommendationStatus column) const {
    for (std::size_t i = 0; i < ideaColumns.size(); ++i) {
        if (ideaColumns[i] == column) return columns_[i];
    }
    return nullptr;
}

// Walks the cases in the order that numbered the buttons. The cast holds because buildReview()
// puts only radio buttons in this group.
QRadioButton* AddIdeaSheet::productMarketButton(EUMarket market) const {
    int position = 0;
    for (EUMarket choice : allCases<EUMarket>) {
        if (choice == market) return static_cast<QRadioButton*>(productMarketButtons_->button(position));
        ++position;
    }
    return nullptr;
}

// Rebuilds the list only when a name, an ID or their order differs, so an unrelated change in the
// model does not disturb a picker in use.
void AddIdeaSheet::refreshProducts() {
    if (!productPicker_) return;
    QStringList names;
    QStringList ids;
    for (const PortfolioEntry& entry : model_.entries()) {
        names << qs(entry.product.name);
        ids << qs(entry.id().text());
    }
    // The counts are compared first, which keeps the loop within both lists.
    bool same = productPicker_->count() == ids.size();
    for (int i = 0; same && i < ids.size(); ++i)
        same = productPicker_->itemData(i).toString() == ids[i] && productPicker_->itemText(i) == names[i];
    if (!same) {
        productPicker_->clear();
        for (int i = 0; i < ids.size(); ++i) productPicker_->addItem(names[i], ids[i]);
    }
    // A product that is not listed gives -1, which clears the selection. This runs after a rebuild
    // too, because adding to an empty combo box selects its first item by itself, whatever
    // productID_ says.
    const int current = productID_ ? ids.indexOf(qs(productID_->text())) : -1;
    if (productPicker_->currentIndex() != current) productPicker_->setCurrentIndex(current);
}

// Derives the entry stage from the typed idea, the product and isRefining_. Disabling entry_ while
// the AI works keeps the product and the texts as they were sent; Cancel lies in the bar and stays
// usable.
void AddIdeaSheet::refreshEntry() {
    entry_->setEnabled(!isRefining_);
    const bool hasIdea = !ideaTrimmed(idea_->toPlainText()).empty();
    // Writing by hand needs just an idea, while refining also needs a product to send along.
    writeMyself_->setEnabled(hasIdea && !isRefining_);
    refine_->setEnabled(hasIdea && !isRefining_ && productID_.has_value());
    spinner_->setVisible(isRefining_);
    // One line serves three cases, in this order: progress, the last failure, and otherwise the
    // note on where the text goes.
    if (isRefining_) {
        setIdeaLine(status_, QStringLiteral("Refining your idea. This can take a minute."), Palette::textSecondary());
    } else if (message_) {
        setIdeaLine(status_, qs(*message_), Palette::danger());
    } else {
        setIdeaLine(status_, QStringLiteral("Your idea and this product's details go to your AI connection."),
                 Palette::textTertiary());
    }
}

// The stage is not stored separately: a draft means review, no draft means entry. Code that sets
// or clears refined_ has to call this, so that the widgets, the default button and the size
// follow.
void AddIdeaSheet::setStage() {
    const bool reviewing = refined_.has_value();
    entry_->setVisible(!reviewing);
    entryBar_->setVisible(!reviewing);
    review_->setVisible(reviewing);
    reviewBar_->setVisible(reviewing);
    // confirm() acts on the default button, so the default moves with the stage.
    refine_->setDefault(!reviewing);
    add_->setDefault(reviewing);
    // The sheet cannot be resized by the owner, so the room for the longer review is made here:
    // 720 px high instead of 440, at the same width.
    setFixedSize(620, reviewing ? 720 : 440);
    if (reviewing) {
        showRefined();
    }
    refreshEntry();
}

void AddIdeaSheet::showRefined() {
    if (!refined_) return;
    // A copy, because refined_ changes during the calls below: a text field that is filled writes
    // its own version back. Carriage returns, for example, would come back as plain line feeds.
    // The copy is what restores the draft once the fields are filled.
    const RefinedIdea draft = *refined_;
    setIdeaFieldText(title_, draft.title);
    setIdeaFieldText(problem_, draft.problem);
    setIdeaFieldText(goalLink_, draft.goalLink);
    setIdeaFieldText(proposedChange_, draft.proposedChange);
    refined_ = draft; // what the fields showed is the draft as it came, not as the fields normalised it
    showIdeaChoice(kind_, draft.kind);
    showIdeaChoice(horizon_, draft.horizon);
    showIdeaChoice(impact_, draft.userImpact);
    showIdeaChoice(confidence_, draft.confidence);
    showIdeaChoice(effort_, draft.effort);
    assessment_->setAssessment(draft.fit, draft.risk, draft.assessment, draft.risks);
    assessmentSection_->setVisible(draft.fit.has_value());
    overlap_->setText(overlapWarning(draft.overlapsWith));
    overlap_->setVisible(!draft.overlapsWith.empty());
    showIdeaChoice(parkedPriority_, parkedPriorityValue_);
    refreshMarkets();
    refreshReview();
}

// Shows one of two questions: the product's own while it has no answer, otherwise the idea's
// market. It also runs when the model's entries change, so an answer given elsewhere swaps the
// question in an open sheet.
void AddIdeaSheet::refreshMarkets() {
    const std::optional<PortfolioEntry> selected = selectedEntry();
    const bool needs = needsProductMarket();
    productMarketGroup_->setVisible(needs);
    marketRow_->setVisible(!needs);
    const QString name = selected ? qs(selected->product.name) : QStringLiteral("this product");
    productMarketQuestion_->setText(QStringLiteral("Will ") + name + QStringLiteral(" be offered in the EU?"));
    // Stays empty when no product is selected or the product has no answer; in the second case the
    // row that shows it is hidden.
    const QString productAnswer =
        selected && selected->product.euMarket ? qs(title(*selected->product.euMarket)) : QString();
    market_->setItemText(0, QStringLiteral("Same as the product (") + productAnswer + QStringLiteral(")"));
    // No market of its own gives 0, yes gives 1, undecided 2 and the remaining case 3. These
    // numbers must agree with the order of allCases<EUMarket>, because the picker's handler goes
    // from item to market by position.
    const int marketIndex = marketValue_ ? 1 + static_cast<int>(*marketValue_ == EUMarket::yes         ? 0
                                                                : *marketValue_ == EUMarket::undecided ? 1
                                                                                                      : 2)
                                         : 0;
    if (market_->currentIndex() != marketIndex) market_->setCurrentIndex(marketIndex);
    refreshReview();
}

// Sets the add button and the reason beside it from one result, so the two cannot disagree. Any
// change to the title, the column or the product's EU answer has to end up here.
void AddIdeaSheet::refreshReview() {
    for (std::size_t i = 0; i < ideaColumns.size(); ++i) columns_[i]->setSelected(ideaColumns[i] == destination_);
    parkedPriorityRow_->setVisible(destination_ == RecommendationStatus::parked);
    const std::optional<QString> blocked = addBlockedReason();
    add_->setEnabled(refined_ && !blocked);
    addBlocked_->setText(blocked.value_or(QString()));
    addBlocked_->setVisible(blocked.has_value());
}

// Reports one obstacle at a time, in the order title, duplicate, EU question. Without a draft
// there is nothing to review and so no reason to give.
std::optional<QString> AddIdeaSheet::addBlockedReason() const {
    if (!refined_) return std::nullopt;
    const std::string title = text::trimWhitespaceAndNewlines(refined_->title);
    if (title.empty()) return QStringLiteral("Give the idea a title.");
    if (productID_) {
        for (const Recommendation& card : model_.recommendations()) {
            // Only cards of the same product count, and a declined card does not reserve its
            // title. Both titles are trimmed before the comparison, so " Dark mode " clashes with
            // "Dark mode".
            if (card.productID != *productID_ || card.status == RecommendationStatus::declined) continue;
            if (text::equalsIgnoringCase(text::trimWhitespaceAndNewlines(card.title), title)) {
                return QStringLiteral("There is already a card with this title. Give this idea its own.");
            }
        }
    }
    if (needsProductMarket() && !productMarketValue_) {
        return QStringLiteral("Answer the EU question under Markets first.");
    }
    return std::nullopt;
}

// Makes a draft from the typed text at once, without the AI. This step needs no product; addIdea()
// is where one is required.
void AddIdeaSheet::writeItMyself() {
    const std::string idea = ideaTrimmed(idea_->toPlainText());
    if (idea.empty() || isRefining_) return;
    refined_ = RefinedIdea::fromIdeaText(idea);
    setStage();
}

// Repeats the conditions behind the button's state. isRefining_ is raised before the job starts,
// so a second call during the wait returns early, and the old failure is cleared so that it does
// not reappear beside a new result.
void AddIdeaSheet::refineWithAI() {
    const std::string idea = ideaTrimmed(idea_->toPlainText());
    if (!productID_ || idea.empty() || isRefining_) return;
    isRefining_ = true;
    message_.reset();
    refreshEntry();
    const std::string why = ideaTrimmed(why_->toPlainText());
    // The job gets its own copies of the texts. On success the draft is set first and setStage()
    // then opens the review; on failure the sheet stays on the entry with everything typed still
    // in place, ready for another try.
    startOperation(this, refineKeepingFailure(&model_, *productID_, idea, why), [this](IdeaJobAnswer answer) {
        // Cleared before either branch, since both lead to refreshEntry(), which reads it to
        // enable the entry again.
        isRefining_ = false;
        if (answer.idea) {
            refined_ = std::move(answer.idea);
            setStage();
            return;
        }
        message_ = answer.failure + " You can still write it up yourself.";
        refreshEntry();
    });
}

// Discards the draft with the edits made to it. The idea and the reason typed on the entry remain,
// as do the chosen column, priority and market answers.
void AddIdeaSheet::back() {
    refined_.reset();
    setStage();
}

// adding_ is raised before the operation starts, so a second click or Ctrl+Return while it runs
// adds nothing. Testing the button applies addBlockedReason() to a direct call as well.
void AddIdeaSheet::addIdea() {
    if (!refined_ || !productID_ || adding_) return;
    if (!add_->isEnabled()) return;
    const bool needs = needsProductMarket();
    // The owner's words as first typed are passed next to the edited draft, with a new random ID
    // and the model's time.
    Recommendation idea = Recommendation::fromOwnerIdea(Uuid::random(), *productID_, ideaTrimmed(idea_->toPlainText()),
                                                        *refined_, destination_, parkedPriorityValue_, model_.now());
    // An answer goes to one place. When the product is being asked, it is stored there and the
    // idea names no market; otherwise the idea keeps marketValue_, where none means the same as
    // the product. needs is read once so that both lines follow the same case.
    idea.euMarket = needs ? std::nullopt : marketValue_;
    const std::optional<EUMarket> productAnswer = needs ? productMarketValue_ : std::nullopt;
    adding_ = true;
    startOperation(this, storeIdea(&model_, productAnswer, *productID_, std::move(idea), opportunityID_),
                   [this] { accept(); });
}

// ---------------------------------------------------------------------------------------------------------
// Adjust a recommendation

AdjustRecommendationSheet::AdjustRecommendationSheet(AppModel& model, Recommendation recommendation, QWidget* parent)
    : RecommendationFormSheet(model, QSize(640, 760), parent), recommendation_(std::move(recommendation)),
      draft_(RefinedIdea::from(recommendation_)) {
    // draft_ is made from the member recommendation_, because the parameter has been moved from by
    // then. Members are initialised in the order of their declaration, so recommendation_ has to
    // be declared before draft_.
    setObjectName(QStringLiteral("adjustSheet"));
    setWindowTitle(QStringLiteral("Adjust Recommendation"));

    // What should change, and the AI's help with it.
    auto* notesArea = new QWidget(content_);
    auto* notesColumn = new QVBoxLayout(notesArea);
    notesColumn->setContentsMargins(0, 0, 0, 0);
    notesColumn->setSpacing(6);
    auto* notes = new FormSection(QStringLiteral("What should change?"), notesArea);
    notes_ = growingField(QStringLiteral("notesField"), 3, 6,
                          QStringLiteral("Add context or say what should change. For example: only for paying "
                                         "customers, and keep it on the Settings screen."),
                          notes);
    // Filled before textChanged is connected further down, as refresh() uses widgets that do not
    // exist yet at this point.
    notes_->setPlainText(qs(recommendation_.ownerContext.value_or(std::string())));
    notes->addStackedRow(QStringLiteral("Your notes"), notes_);
    auto* actions = new QWidget(notes);
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(8);
    revise_ = ideaBarButton(QStringLiteral("Revise with AI"), QStringLiteral("reviseWithAI"), actions);
    undo_ = ideaBarButton(QStringLiteral("Undo AI Changes"), QStringLiteral("undoAIChanges"), actions);
    spinner_ = new Spinner(12, actions);
    revising_ = ideaSheetLabel(QStringLiteral("Revising. This can take a minute."), 12, Palette::textSecondary(), actions,
                           false);
    revising_->setObjectName(QStringLiteral("revisingLine"));
    actionRow->addWidget(revise_);
    actionRow->addWidget(undo_);
    actionRow->addWidget(spinner_, 0, Qt::AlignVCenter);
    actionRow->addWidget(revising_);
    actionRow->addStretch(1);
    notes->addWidget(actions);
    line_ = ideaSheetLabel(QString(), 12, Palette::textTertiary(), notes);
    line_->setObjectName(QStringLiteral("destinationLine"));
    notes->addWidget(line_);
    notesColumn->addWidget(notes);
    QLabel* notesFooter = ideaSheetLabel(QStringLiteral("Your notes are saved with the recommendation and given to the "
                                                    "brief writer, whether or not you use AI here."),
                                     11.5, Palette::textTertiary(), notesArea);
    notesFooter->setContentsMargins(4, 0, 4, 0);
    notesColumn->addWidget(notesFooter);
    form_->addWidget(notesArea);

    buildRecommendationFields(content_, form_, QStringLiteral("Recommendation"), 8);

    // The section appears only when an original suggestion was kept; its text can be selected for
    // copying but not edited.
    if (recommendation_.originalSuggestion) {
        auto* first = new FormSection(QStringLiteral("As Brackenwright first suggested it"), content_);
        first->setObjectName(QStringLiteral("firstSuggestion"));
        QLabel* text = ideaSheetLabel(qs(*recommendation_.originalSuggestion), 12.5, Palette::textSecondary(), first);
        text->setObjectName(QStringLiteral("firstSuggestionText"));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        first->addWidget(text);
        form_->addWidget(first);
        firstSuggestion_ = first;
    }
    form_->addStretch(1);

    // The bottom bar.
    QLabel* kept = ideaSheetLabel(QStringLiteral("Evidence it already cites is kept."), 12, Palette::textTertiary(), this);
    bar_->addWidget(kept, 1);
    cancel_ = ideaBarButton(QStringLiteral("Cancel"), QStringLiteral("cancel"), this);
    bar_->addWidget(cancel_);
    save_ = ideaBarButton(QStringLiteral("Save"), QStringLiteral("save"), this);
    bar_->addWidget(save_);
    // An accepted recommendation can only be saved. In another status Save and Accept is added and
    // takes the default, so Ctrl+Return accepts as well. refresh() tests saveAndAccept_ because it
    // is not made in both cases.
    if (recommendation_.status == RecommendationStatus::accepted) {
        save_->setDefault(true);
    } else {
        saveAndAccept_ = ideaBarButton(QStringLiteral("Save and Accept"), QStringLiteral("saveAndAccept"), this);
        saveAndAccept_->setDefault(true);
        bar_->addWidget(saveAndAccept_);
        connect(saveAndAccept_, &QPushButton::clicked, this, [this] { save(true); });
    }
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, [this] { save(false); });
    connect(revise_, &QPushButton::clicked, this, &AdjustRecommendationSheet::revise);
    connect(undo_, &QPushButton::clicked, this, &AdjustRecommendationSheet::undoRevision);
    // The notes decide whether a revision can start. They are read from the field when needed and
    // are not part of the draft.
    connect(notes_, &QPlainTextEdit::textChanged, this, &AdjustRecommendationSheet::refresh);

    // The fields edit the draft in place.
    connect(title_, &QLineEdit::textEdited, this, [this](const QString& text) {
        draft_.title = text.toStdString();
        refresh();
    });
    // textChanged also fires when showDraft() fills a field. The property "filling" marks that
    // moment, so the draft keeps its own text instead of the field's version of it.
    const auto bindText = [this](GrowingTextEdit* field, std::string RefinedIdea::*member) {
        connect(field, &QPlainTextEdit::textChanged, this, [this, field, member] {
            if (field->property("filling").toBool()) return;
            draft_.*member = field->toPlainText().toStdString();
            refresh();
        });
    };
    bindText(problem_, &RefinedIdea::problem);
    bindText(goalLink_, &RefinedIdea::goalLink);
    bindText(proposedChange_, &RefinedIdea::proposedChange);
    // No refresh follows a picker, since canSave() does not look at these values.
    connect(kind_, &QComboBox::activated, this,
            [this](int index) { draft_.kind = ideaChoiceAt<RecommendationKind>(index); });
    connect(horizon_, &QComboBox::activated, this,
            [this](int index) { draft_.horizon = ideaChoiceAt<RecommendationHorizon>(index); });
    const auto bindRating = [this](QComboBox* picker, RatingLevel RefinedIdea::*member) {
        connect(picker, &QComboBox::activated, this,
                [this, member](int index) { draft_.*member = ideaChoiceAt<RatingLevel>(index); });
    };
    bindRating(impact_, &RefinedIdea::userImpact);
    bindRating(confidence_, &RefinedIdea::confidence);
    bindRating(effort_, &RefinedIdea::effort);

    // The first fill comes after the connections and relies on "filling" to keep the text handlers
    // quiet. It ends in refresh(), which gives the buttons their first state.
    showDraft();

    // Where a revision would go, asked afresh each time the sheet opens.
    startOperation(this, model_.previewJob(AgentJobType::refineIdea), [this](JobPreview preview) {
        // A failure message already on show stays in front of this text, as refresh() puts
        // message_ first. A revision does not wait for the preview.
        destination_ = revisionDestination(preview);
        refresh();
    });
}

// The title and the proposed change are required; the problem and the goal link may be blank.
// While a revision runs the answer is no, because the draft may be about to be replaced.
bool AdjustRecommendationSheet::canSave() const {
    return !text::trimWhitespaceAndNewlines(draft_.title).empty() &&
           !text::trimWhitespaceAndNewlines(draft_.proposedChange).empty() && !isRevising_;
}

// Copies the draft into the fields and ends in refresh(), so callers that replace draft_ need no
// second call. Unlike the add sheet, which restores its draft after filling, this one keeps the
// text handlers from writing at all.
void AdjustRecommendationSheet::showDraft() {
    const RefinedIdea draft = draft_;
    setIdeaFieldText(title_, draft.title);
    for (auto [field, text] : {std::pair{problem_, &draft.problem}, std::pair{goalLink_, &draft.goalLink},
                               std::pair{proposedChange_, &draft.proposedChange}}) {
        // The flag is up for one fill only and must drop again, or the owner's later edits in that
        // field would be ignored.
        field->setProperty("filling", true);
        setIdeaFieldText(field, *text);
        field->setProperty("filling", false);
    }
    showIdeaChoice(kind_, draft.kind);
    showIdeaChoice(horizon_, draft.horizon);
    showIdeaChoice(impact_, draft.userImpact);
    showIdeaChoice(confidence_, draft.confidence);
    showIdeaChoice(effort_, draft.effort);
    assessment_->setAssessment(draft.fit, draft.risk, draft.assessment, draft.risks);
    assessmentSection_->setVisible(draft.fit.has_value());
    overlap_->setText(overlapWarning(draft.overlapsWith));
    overlap_->setVisible(!draft.overlapsWith.empty());
    refresh();
}

// Disabling content_ locks the notes and the fields during a revision, so nothing can be typed
// that the answer would then overwrite. The bottom bar is outside it: Cancel still works, and the
// save buttons follow canSave().
void AdjustRecommendationSheet::refresh() {
    content_->setEnabled(!isRevising_);
    revise_->setEnabled(!ideaTrimmed(notes_->toPlainText()).empty() && !isRevising_);
    undo_->setVisible(beforeRevision_.has_value() && !isRevising_);
    spinner_->setVisible(isRevising_);
    revising_->setVisible(isRevising_);
    // A failure covers the destination until the next revision starts and clears message_.
    if (message_) {
        setIdeaLine(line_, qs(*message_), Palette::danger());
    } else {
        setIdeaLine(line_, qs(destination_), Palette::textTertiary());
    }
    const bool savable = canSave();
    save_->setEnabled(savable);
    if (saveAndAccept_) saveAndAccept_->setEnabled(savable);
}

// Sends the draft as it stands, hand edits included, with the notes and the recommendation the
// sheet was opened with.
void AdjustRecommendationSheet::revise() {
    const std::string notes = ideaTrimmed(notes_->toPlainText());
    if (notes.empty() || isRevising_) return;
    isRevising_ = true;
    message_.reset();
    refresh();
    // One snapshot serves twice: it is what the AI revises and what undo returns to.
    const RefinedIdea revising = draft_;
    startOperation(this, reviseKeepingFailure(&model_, recommendation_, revising, notes),
                   [this, revising](IdeaJobAnswer answer) {
                       isRevising_ = false;
                       if (answer.idea) {
                           draft_ = std::move(*answer.idea);
                           // Set on success only, so a failed try leaves an earlier undo in place.
                           // There is one step: when two revisions lead from draft A to B to C,
                           // undo gives B, and A is gone.
                           beforeRevision_ = revising;
                           showDraft();
                           return;
                       }
                       message_ = answer.failure + " You can still edit it yourself.";
                       refresh();
                   });
}

// Puts back the draft from before the last successful revision, so hand edits made since then go
// too. Clearing beforeRevision_ before showDraft() lets its refresh hide the button.
void AdjustRecommendationSheet::undoRevision() {
    if (!beforeRevision_ || isRevising_) return;
    draft_ = *beforeRevision_;
    beforeRevision_.reset();
    showDraft();
}

// saving_ stops a second save while the first runs; canSave() repeats the condition of the
// buttons. Both buttons come through here and differ only in andAccept.
void AdjustRecommendationSheet::save(bool andAccept) {
    if (saving_ || !canSave()) return;
    saving_ = true;
    // The notes are passed as typed, without the trimming that revise() applies.
    Recommendation adjusted = recommendation_.adjusted(draft_, notes_->toPlainText().toStdString(), model_.now());
    startOperation(this, model_.saveAdjustedRecommendation(std::move(adjusted), andAccept),
                   [this] { accept(); });
}

// ---------------------------------------------------------------------------------------------------------
// Decline

DeclineSheet::DeclineSheet(AppModel& model, std::vector<Recommendation> items, QWidget* parent)
    : IdeaSheetFrame(model, QSize(520, 380), parent), items_(std::move(items)) {
    // The sheet holds its own copy of the items, so what it declines is what it was opened with,
    // even if the model changes meanwhile.
    setObjectName(QStringLiteral("declineSheet"));
    setWindowTitle(declineTitle(items_.size()));

    auto* section = new FormSection(declineTitle(items_.size()), content_);
    title_ = section->captionLabel();
    title_->setObjectName(QStringLiteral("declineTitle"));
    // Names at most three titles and counts the rest: four items show three titles and "and 1
    // more", ten show "and 7 more".
    for (std::size_t i = 0; i < items_.size() && i < 3; ++i) {
        QLabel* listed = ideaSheetLabel(qs(items_[i].title), 13, Palette::textSecondary(), section);
        listed->setObjectName(QStringLiteral("declinedTitle"));
        section->addWidget(listed);
        listed_.push_back(listed);
    }
    if (items_.size() >= 4) {
        more_ = ideaSheetLabel(QStringLiteral("and %1 more").arg(items_.size() - 3), 13, Palette::textTertiary(), section);
        more_->setObjectName(QStringLiteral("moreDeclined"));
        section->addWidget(more_);
    }

    auto* choices = new QWidget(section);
    auto* radios = new QVBoxLayout(choices);
    radios->setContentsMargins(0, 0, 0, 0);
    radios->setSpacing(6);
    reasons_ = new QButtonGroup(this);
    reasons_->setExclusive(true);
    int position = 0;
    for (DeclineReason choice : allCases<DeclineReason>) {
        auto* radio = new QRadioButton(qs(title(choice)), choices);
        radio->setObjectName(QStringLiteral("reason-") + qs(std::string(storedValue(choice))));
        // The radio of the initial reason_ starts checked, so unlike the add sheet's market
        // question this one needs no check for a missing answer.
        radio->setChecked(choice == reason_);
        reasons_->addButton(radio, position++);
        radios->addWidget(radio);
    }
    QWidget* why = besideRow(QStringLiteral("Why"), choices, section);
    section->addWidget(why);
    explanation_ = ideaSheetLabel(qs(explanation(reason_)), 12, Palette::textTertiary(), section);
    explanation_->setObjectName(QStringLiteral("reasonExplanation"));
    section->addWidget(explanation_);
    // idClicked follows the user's clicks, which is why the first explanation is set when the
    // label is made.
    connect(reasons_, &QButtonGroup::idClicked, this, [this](int id) {
        reason_ = ideaChoiceAt<DeclineReason>(id);
        explanation_->setText(qs(explanation(reason_)));
    });
    note_ = growingField(QStringLiteral("declineNote"), 2, 4, QStringLiteral("Our users don't want accounts"), section);
    section->addStackedRow(QStringLiteral("Reason (optional)"), note_);
    form_->addWidget(section);
    form_->addStretch(1);

    QLabel* later = ideaSheetLabel(
        QStringLiteral("Later research won't suggest this again. You can restore it from the Parked Log."), 12,
        Palette::textTertiary(), this);
    bar_->addWidget(later, 1);
    cancel_ = ideaBarButton(QStringLiteral("Cancel"), QStringLiteral("cancel"), this);
    decline_ = ideaBarButton(QStringLiteral("Decline"), QStringLiteral("decline"), this);
    // Being the default, this is the button that Ctrl+Return clicks.
    decline_->setDefault(true);
    bar_->addWidget(cancel_);
    bar_->addWidget(decline_);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(decline_, &QPushButton::clicked, this, &DeclineSheet::decline);
}

// Holds the titles shown, three at most, and not those covered by the count.
std::vector<QString> DeclineSheet::listedTitles() const {
    std::vector<QString> titles;
    for (const QLabel* label : listed_) titles.push_back(label->text());
    return titles;
}

// Position and button ID agree because the constructor numbered the radios in this same order.
QRadioButton* DeclineSheet::reasonButton(DeclineReason reason) const {
    int position = 0;
    for (DeclineReason choice : allCases<DeclineReason>) {
        if (choice == reason) return static_cast<QRadioButton*>(reasons_->button(position));
        ++position;
    }
    return nullptr;
}

// Declines all of items_, including those beyond the listed titles, in one call with one reason
// and one note. declining_ blocks a second call while the first runs.
void DeclineSheet::decline() {
    if (declining_) return;
    declining_ = true;
    startOperation(this, model_.declineRecommendations(items_, reason_, note_->toPlainText().toStdString()),
                   [this] { accept(); });
}

// ---------------------------------------------------------------------------------------------------------

void registerIdeaScreens(ScreenRegistry& screens) {
    // Each maker asks the editor for the payload its sheet needs and gives no dialog when there is
    // none of that type. The sheets take their data by value, so they do not depend on the editor
    // once built; window becomes their parent and, as Qt parents do, owns them.
    screens.addSheet(Editor::Kind::addIdea, [](AppModel& model, const Editor& editor, QWidget* window) -> QDialog* {
        const auto* request = editor.payloadAs<Editor::AddIdea>();
        return request ? new AddIdeaSheet(model, request->productID, request->destination, request->idea,
                                          request->opportunityID, window)
                       : nullptr;
    });
    screens.addSheet(Editor::Kind::adjust, [](AppModel& model, const Editor& editor, QWidget* window) -> QDialog* {
        const auto* recommendation = editor.payloadAs<Recommendation>();
        return recommendation ? new AdjustRecommendationSheet(model, *recommendation, window) : nullptr;
    });
    screens.addSheet(Editor::Kind::decline, [](AppModel& model, const Editor& editor, QWidget* window) -> QDialog* {
        const auto* items = editor.payloadAs<std::vector<Recommendation>>();
        return items ? new DeclineSheet(model, *items, window) : nullptr;
    });
}

} // namespace bw
