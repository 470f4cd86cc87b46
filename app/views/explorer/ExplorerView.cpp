// The Explorer screen, the new exploration sheet and the builder profile sheet, and the registration of the
// Explorer's routes and sheets.

#include "app/views/explorer/ExplorerViews.h"

#include "app/kit/Controls.h"
#include "app/kit/Formats.h"
#include "app/kit/Forms.h"
#include "app/kit/Icons.h"
#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "app/kit/Screen.h"
#include "app/kit/StartOperation.h"
#include "app/model/AIServices.h"
#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "app/views/Screens.h"
#include "base/Text.h"
#include "core/PortfolioEntry.h"
#include "core/SurfaceKind.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace bw {

using namespace kit;

namespace explorer_view_detail {
// "Next": the niche, or the sentence of the failure (a task that throws would end nowhere).
QCoro::Task<PlacedNiche> placeNicheCaught(AppModel* model, std::set<Uuid> productIDs, std::string typed) {
    // Exactly one half of the result is filled: the draft on success, the sentence on failure.
    // NewExplorationSheet::placed() relies on this and tests only the draft. The ids and the text
    // come in by value because a coroutine copies its parameters into its own frame, so they
    // outlive the caller's expression; the model is a bare pointer and must outlive the task.
    PlacedNiche placed;
    try {
        NicheDraft draft = co_await model->placeNiche(std::move(productIDs), std::move(typed));
        placed.draft = std::move(draft);
    } catch (const std::exception& failure) {
        placed.failure = failure.what();
    } catch (...) {
        // Catches what does not derive from std::exception, which carries no message to show.
        placed.failure = "Something went wrong.";
    }
    co_return placed;
}

} // namespace explorer_view_detail

// The two rules go after the kit's own, so at equal specificity they win. The second names two
// states, which makes it more specific than the first, so a disabled default button takes %3 and
// not %1. The arguments bind to the literal alone, not to formStyleSheet(), so a percent sign in
// the kit's sheet is left as it is. The translucent colours are written with their alpha
// (HexArgb), which the plain name() of the first would drop.
QString explorerSheetStyle() {
    return formStyleSheet() +
           QStringLiteral("QPushButton:disabled { color: %1; }"
                          "QPushButton:default:disabled { background: %2; border-color: %2; color: %3; }")
               .arg(Palette::textTertiary().name(), Palette::withOpacity(Palette::accent(), 0.35).name(QColor::HexArgb),
                    Palette::withOpacity(Palette::textPrimary(), 0.5).name(QColor::HexArgb));
}

ExplorerRowButton::ExplorerRowButton(QWidget* parent) : QAbstractButton(parent) {
    // Its labels take their own text colour: a child's text role follows the background role it inherits,
    // which for a button is the button's (and its text colour the button text colour).
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    setCursor(Qt::PointingHandCursor);
    // The row is reached with the Tab key, but a click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
}

// ---------------------------------------------------------------------------------------------------------
// Facts

std::size_t liveOpportunityCount(const AppModel& model, const Uuid& explorationID) {
    // Goes through the segments, since opportunities are looked up by segment. Two segments with 3
    // and 2 opportunities, one of them dismissed, give 4; a segment with no opportunities adds
    // nothing.
    std::size_t count = 0;
    for (const MarketSegment& segment : model.segmentsForExploration(explorationID)) {
        for (const Opportunity& opportunity : model.opportunitiesForSegment(segment.id)) {
            if (opportunity.status != OpportunityStatus::dismissed) ++count;
        }
    }
    return count;
}

// The parts are gathered in display order and joined at the end, so a part left out leaves no
// stray separator. A niche exploration on one product with 4 segments and 9 live opportunities
// reads as category · product · 4 segments · 9 opportunities.
QString explorationFacts(const AppModel& model, const Exploration& exploration) {
    QStringList parts;
    parts << qs(exploration.category);
    const std::size_t opportunities = liveOpportunityCount(model, exploration.id);
    if (exploration.isShared) {
        parts << localDate(localDateTime(exploration.createdAt, model.services().calendar), "yMMMd");
    } else {
        for (const Uuid& productID : exploration.productIDs) {
            // A product the model no longer finds is left out of the line instead of leaving a
            // blank.
            if (const auto entry = model.entry(productID)) parts << qs(entry->product.name);
        }
        // Counts the segments whether or not they have opportunities yet, unlike the count that
        // follows, which leaves dismissed items out.
        parts << QString::number(model.segmentsForExploration(exploration.id).size()) + QStringLiteral(" segments");
    }
    parts << QString::number(opportunities) + QStringLiteral(" opportunities");
    return parts.join(QStringLiteral(" · "));
}

// Samples do not count: three entries of which two are samples give 1, so the answer is false.
// ExplorerView::refresh() asks again whenever the entries change.
bool canLookAcross(const AppModel& model) {
    std::size_t real = 0;
    for (const PortfolioEntry& entry : model.entries()) {
        if (!entry.product.isSample) ++real;
    }
    return real >= 2;
}

// ---------------------------------------------------------------------------------------------------------
// Explorer screen

ExplorationCard::ExplorationCard(AppModel& model, const Uuid& explorationID, QWidget* parent)
    : Card(Palette::surface(), Palette::hairline(), 10, parent), model_(model), explorationID_(explorationID) {
    setObjectName(QStringLiteral("explorationCard"));
    setCursor(Qt::PointingHandCursor);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(4);
    // Both labels start empty. The card knows only its exploration's id, and the texts arrive
    // through setTexts(), which the view's row updater calls.
    niche_ = wrappedLabel(QString(), kitFont(15, QFont::DemiBold), Palette::textPrimary(), this);
    niche_->setObjectName(QStringLiteral("explorationNiche"));
    facts_ = wrappedLabel(QString(), kitFont(12.5), Palette::textSecondary(), this);
    facts_->setObjectName(QStringLiteral("explorationFacts"));
    column->addWidget(niche_);
    column->addWidget(facts_);
}

// The view refreshes on six different model signals, most of which leave a given card as it was,
// so a label is only touched when its text differs.
void ExplorationCard::setTexts(const QString& niche, const QString& facts) {
    if (niche_->text() != niche) niche_->setText(niche);
    if (facts_->text() != facts) facts_->setText(facts);
}

// The id put in the route is what the exploration factory in registerExplorerScreens() reads back
// to build the page.
void ExplorationCard::open() { model_.setRoute(Route::exploration(explorationID_)); }

// Acts on release, and only with the pointer still over the card, so a press can be taken back by
// dragging off before letting go.
void ExplorationCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) open();
}

// The three functions give cards_ its key, its way to make a card and its way to update one.
// Keying by id ties a card to its exploration, not to its place in the list. They capture this
// while the view is still being built, which works because they first run from refresh(), at the
// end of the constructor.
ExplorerView::ExplorerView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model),
      cards_([](const Exploration& exploration) { return exploration.id; },
             [this](const Exploration& exploration) { return new ExplorationCard(model_, exploration.id, this); },
             [this](ExplorationCard& card, const Exploration& exploration) {
                 card.setTexts(qs(exploration.niche), explorationFacts(model_, exploration));
             }) {
    setObjectName(QStringLiteral("explorerView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scaffold = new ScreenScaffold(this);
    outer->addWidget(scaffold);
    content_ = scaffold->contentLayout();
    content_->setSpacing(22);

    auto* title = new ScreenTitle(
        QStringLiteral("Explorer"),
        QStringLiteral("Find other segments of your market, and ideas to expand into them or build alongside what you have."),
        scaffold);
    // Spinner and button share one holder, so the header lays them out as a single control while
    // refresh() swaps one for the other.
    auto* look = new QWidget(scaffold);
    auto* lookRow = new QHBoxLayout(look);
    lookRow->setContentsMargins(0, 0, 0, 0);
    lookSpinner_ = new Spinner(14, look);
    lookSpinner_->setObjectName(QStringLiteral("lookAcrossSpinner"));
    lookAcross_ = new KitButton(QStringLiteral("Look Across My Portfolio"), KitButton::Style::quiet, look);
    lookAcross_->setObjectName(QStringLiteral("lookAcross"));
    lookAcross_->setToolTip(QStringLiteral("Finds ideas that span several of your products, using your AI connection"));
    lookRow->addWidget(lookSpinner_, 0, Qt::AlignVCenter);
    lookRow->addWidget(lookAcross_);
    newExploration_ = new KitButton(QStringLiteral("New Exploration"), KitButton::Style::accent, scaffold);
    newExploration_->setObjectName(QStringLiteral("newExploration"));
    content_->addWidget(new AdaptiveHeader(title, 340, {look, newExploration_}, 8, scaffold));

    auto* builder = new Card(Palette::surface(), Palette::hairline(), 10, scaffold);
    builder->setObjectName(QStringLiteral("builderCard"));
    auto* builderRow = new QHBoxLayout(builder);
    builderRow->setContentsMargins(14, 10, 14, 10);
    builderRow->setSpacing(10);
    auto* person = new QLabel(builder);
    person->setPixmap(symbolPixmap(QStringLiteral("person.crop.circle"), 16, Palette::textTertiary(), devicePixelRatioF()));
    builderRow->addWidget(person, 0, Qt::AlignVCenter);
    builderText_ = new WrittenLabel(QString(), kitFont(13), Palette::textSecondary(), WrittenLabel::Fit::wrap, builder);
    builderText_->setObjectName(QStringLiteral("builderSummary"));
    builderRow->addWidget(builderText_, 1);
    builderRow->addSpacing(8);
    builderButton_ = new TextButton(QStringLiteral("Set Up"), QString(), kitFont(12, QFont::Medium), Palette::accentLight(), builder);
    builderButton_->setObjectName(QStringLiteral("builderButton"));
    builderRow->addWidget(builderButton_, 0, Qt::AlignVCenter);
    content_->addWidget(builder);

    empty_ = new EmptyStateView(
        QStringLiteral("binoculars"), QStringLiteral("No explorations yet"),
        QStringLiteral("Start from one of your products or type a category. You'll confirm the niche before any research runs."),
        scaffold);
    empty_->setObjectName(QStringLiteral("explorerEmpty"));
    content_->addWidget(empty_);
    // Header, builder card and empty state hold layout places 0, 1 and 2, and this stretch starts
    // at 3. refresh() shows the cards from place 3, ahead of the stretch, which keeps the column
    // packed to the top. A widget added above must also raise the number passed there.
    content_->addStretch(1);

    // The operation is started on the model and not on the view, so it does not depend on this
    // screen staying open.
    connect(lookAcross_, &QPushButton::clicked, this, [this] { startOperation(&model_, model_.lookAcrossPortfolio()); });
    connect(newExploration_, &QPushButton::clicked, this, [this] { model_.setEditor(Editor::newExploration(std::nullopt)); });
    connect(builderButton_, &QAbstractButton::clicked, this, [this] { model_.setEditor(Editor::builderProfile()); });

    // Each model fact that refresh() reads needs its signal in this list, or the screen goes
    // stale. The product names in the card lines are why entriesChanged is here. The list compiles
    // only while the signals share one signature, because the loop variable has a single type.
    for (auto signal : {&AppModel::explorationsChanged, &AppModel::segmentsChanged, &AppModel::opportunitiesChanged,
                        &AppModel::entriesChanged, &AppModel::builderProfileChanged, &AppModel::isLookingAcrossChanged}) {
        connect(&model_, signal, this, &ExplorerView::refresh);
    }
    refresh();
}

// Defined here because the header only forward-declares ExplorationCard ahead of this class, while
// cards_ is held by value; at this point the card type is complete for the member's destruction.
ExplorerView::~ExplorerView() = default;

// Rebuilds the visible state from the model alone and keeps nothing between calls, so it may run
// at any time and in any order of signals.
void ExplorerView::refresh() {
    const bool looking = model_.isLookingAcross();
    lookSpinner_->setVisible(looking);
    lookAcross_->setVisible(!looking);
    // Set even while the button is hidden, so it comes back in the right state when the look
    // across ends.
    lookAcross_->setEnabled(canLookAcross(model_));

    const std::optional<BuilderProfile>& profile = model_.builderProfile();
    const QString summary =
        profile ? qs(profile->summary())
                : QStringLiteral("Tell Brackenwright what you can realistically build, so its ideas stay within reach.");
    if (builderText_->text() != summary) builderText_->setText(summary);
    // Without a profile the line is a prompt, not a fact, and takes the attention colour.
    setLabelColour(builderText_, profile ? Palette::textSecondary() : Palette::attention());
    const QString action = profile ? QStringLiteral("Edit") : QStringLiteral("Set Up");
    if (builderButton_->text() != action) {
        builderButton_->setText(action);
        builderButton_->updateGeometry();
    }

    // Read from the same list as the cards below, so the empty state and the cards are not shown
    // together.
    empty_->setVisible(model_.explorations().empty());
    // Header, builder card and empty state come first; the cards follow in the model's order.
    cards_.show(model_.explorations(), content_, 3);
}

// ---------------------------------------------------------------------------------------------------------
// New exploration sheet

NewExplorationSheet::NewExplorationSheet(AppModel& model, std::optional<Uuid> productID, QWidget* parent)
    : QDialog(parent), model_(model) {
    setObjectName(QStringLiteral("newExplorationSheet"));
    setWindowTitle(QStringLiteral("New Exploration"));
    setFixedSize(540, 500);
    setStyleSheet(explorerSheetStyle());
    setAutoFillBackground(true);
    QPalette look = palette();
    look.setColor(QPalette::Window, Palette::background());
    setPalette(look);
    // Seeded before the toggles are made, because each toggle takes its first state from this set.
    if (productID) selected_.insert(*productID);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* form = new QWidget(scroll);
    auto* formColumn = new QVBoxLayout(form);
    formColumn->setContentsMargins(20, 20, 20, 8);
    formColumn->setSpacing(18);
    // QScrollArea::setWidget() turns on background filling for the widget it is given, so the
    // form's filling has to be switched off after this call; done earlier, it would be undone
    // here.
    scroll->setWidget(form);
    // The sheet's own background shows through (a scroll area would fill its page in the base colour).
    form->setAutoFillBackground(false);
    stack->addWidget(scroll, 1);

    // Both steps live in the same form for the life of the sheet, and refresh() shows one of them
    // depending on whether a draft is held. Going back therefore finds the ticks and the typed
    // text as they were.
    stepOne_ = new QWidget(form);
    auto* stepColumn = new QVBoxLayout(stepOne_);
    stepColumn->setContentsMargins(0, 0, 0, 0);
    stepColumn->setSpacing(18);
    auto* products = new FormSection(QStringLiteral("Start from your products"), stepOne_);
    noProducts_ = plainLabel(QStringLiteral("You haven't added any products yet."), kitFont(13), Palette::textTertiary(), products);
    noProducts_->setObjectName(QStringLiteral("noProducts"));
    products->addWidget(noProducts_);
    noProducts_->setVisible(model_.entries().empty());
    for (const PortfolioEntry& entry : model_.entries()) {
        auto* toggle = new Toggle(qs(entry.product.name), products);
        toggle->setObjectName(QStringLiteral("productToggle"));
        // Set before the handler is connected. A toggled signal at this point would run refresh(),
        // which uses the confirm section, the footer and other widgets that do not exist yet.
        toggle->setChecked(selected_.contains(entry.id()));
        // The handler outlives the loop and its entry reference, so it keeps its own copy of the
        // id.
        const Uuid id = entry.id();
        connect(toggle, &QAbstractButton::toggled, this, [this, id](bool on) {
            if (on) selected_.insert(id);
            else selected_.erase(id);
            refresh();
        });
        products->addWidget(toggle);
        toggles_.emplace_back(id, toggle);
    }
    stepColumn->addWidget(products);
    auto* describe = new FormSection(QStringLiteral("Or describe a category"), stepOne_);
    typed_ = new QLineEdit(describe);
    typed_->setObjectName(QStringLiteral("typedCategory"));
    typed_->setPlaceholderText(QStringLiteral("TV game show companions"));
    describe->addRow(QStringLiteral("Category, genre or niche"), typed_);
    stepColumn->addWidget(describe);
    formColumn->addWidget(stepOne_);

    confirm_ = new FormSection(QStringLiteral("Confirm the space to explore"), form);
    // The member is declared as a plain QWidget, so the cast gets the row methods back; it holds
    // because the line above has just made a FormSection.
    auto* confirmSection = static_cast<FormSection*>(confirm_);
    category_ = new QLineEdit(confirm_);
    category_->setObjectName(QStringLiteral("draftCategory"));
    niche_ = new QLineEdit(confirm_);
    niche_->setObjectName(QStringLiteral("draftNiche"));
    description_ = new GrowingTextEdit(2, 4, confirm_);
    description_->setObjectName(QStringLiteral("draftDescription"));
    confirmSection->addRow(QStringLiteral("Category"), category_);
    confirmSection->addRow(QStringLiteral("Niche"), niche_);
    confirmSection->addStackedRow(QStringLiteral("Description"), description_);
    formColumn->addWidget(confirm_);
    formColumn->addStretch(1);

    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("sheetFooter"));
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(8);
    spinner_ = new Spinner(14, footer);
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    status_ = wrappedLabel(QString(), kitFont(12), Palette::textTertiary(), footer);
    status_->setObjectName(QStringLiteral("status"));
    row->addWidget(status_, 1);
    back_ = new QPushButton(QStringLiteral("Back"), footer);
    back_->setObjectName(QStringLiteral("back"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and a focused one would
    // take over the Enter key. With this off on Back and Cancel, Enter in a line edit goes to the
    // primary button, and does nothing while that button is disabled.
    back_->setAutoDefault(false);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), footer);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setAutoDefault(false);
    primary_ = new QPushButton(QStringLiteral("Next"), footer);
    primary_->setObjectName(QStringLiteral("primary"));
    primary_->setDefault(true);
    row->addWidget(back_);
    row->addWidget(cancel_);
    row->addWidget(primary_);
    stack->addWidget(footer);

    typed_->setFocus();
    connect(typed_, &QLineEdit::textChanged, this, [this] { refresh(); });
    // Only the niche refreshes the sheet, because the primary button depends on it. The category
    // and description handlers just store their text. All three ignore changes while no draft is
    // held.
    connect(niche_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (draft_) draft_->niche = text.toStdString();
        refresh();
    });
    connect(category_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (draft_) draft_->category = text.toStdString();
    });
    connect(description_, &QPlainTextEdit::textChanged, this, [this] {
        if (draft_) draft_->description = description_->toPlainText().toStdString();
    });
    connect(back_, &QPushButton::clicked, this, &NewExplorationSheet::goBack);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // One button serves both steps, and the draft decides which. Both methods check their own
    // conditions again, so they can also be called directly.
    connect(primary_, &QPushButton::clicked, this, [this] {
        if (draft_) mapSegments();
        else next();
    });
    // Has to come last, since it touches widgets from both steps and the footer.
    refresh();
}

// One ticked product is enough, even with an empty text field. Without one, the text must hold
// more than white space: three spaces do not count.
bool NewExplorationSheet::canContinue() const {
    if (!selected_.empty()) return true;
    return !text::trimWhitespaceAndNewlines(typed_->text().toStdString()).empty();
}

// Null when the id had no entry at the time the sheet was built, as the toggles are made once in
// the constructor.
kit::Toggle* NewExplorationSheet::productToggle(const Uuid& productID) const {
    for (const auto& [id, toggle] : toggles_) {
        if (id == productID) return toggle;
    }
    return nullptr;
}

void NewExplorationSheet::next() {
    // Refuses a second run while one is under way, so there is a single result for placed() to
    // handle, and refuses while a draft waits to be confirmed.
    if (draft_ || working_ || !canContinue()) return;
    // Set before refresh(), which then disables step one. The selection cannot be changed by hand
    // during the wait, so the ids used later in mapSegments() are those the niche was placed from.
    working_ = true;
    message_.reset();
    refresh();
    // The set and the text are copied into the task. The text goes out as typed; the trimming in
    // canContinue() serves only its test.
    startOperation(this, explorer_view_detail::placeNicheCaught(&model_, selected_, typed_->text().toStdString()),
                   [this](const PlacedNiche& result) { placed(result); });
}

void NewExplorationSheet::placed(const PlacedNiche& result) {
    working_ = false;
    if (result.draft) {
        // The fields write back into the draft as they change; fill them first, then keep the draft.
        const NicheDraft draft = *result.draft;
        // Held before the fields are filled because the niche handler calls refresh(), which shows
        // the confirm step only when it finds a draft.
        draft_ = draft;
        category_->setText(qs(draft.category));
        niche_->setText(qs(draft.niche));
        description_->setPlainText(qs(draft.description));
        // The setters above may have written a field's own form of the text into draft_. This
        // second assignment restores the niche as it was delivered, and it stands until the user
        // edits a field.
        draft_ = draft;
    } else {
        // With no draft the sheet stays on step one, its inputs kept, and Next can be pressed
        // again.
        message_ = result.failure;
    }
    refresh();
}

// Dropping the draft is all that returns the sheet to step one. The confirm fields keep their old
// text unseen, and the next successful placed() overwrites it.
void NewExplorationSheet::goBack() {
    draft_.reset();
    refresh();
}

void NewExplorationSheet::mapSegments() {
    // Only the niche is required here; an empty category or description passes.
    if (!draft_ || text::trimWhitespaceAndNewlines(draft_->niche).empty()) return;
    const NicheDraft draft = *draft_;
    // The ids come out in the set's order, each once, not in the order they were ticked.
    const std::vector<Uuid> ids(selected_.begin(), selected_.end());
    accept();
    // The exploration goes on after the sheet has gone.
    startOperation(&model_, model_.startExploration(draft, ids));
}

// Derives the whole sheet from draft_, working_ and message_. Working and confirming do not
// overlap: next() does not start with a draft held, and placed() clears working_ before storing
// one.
void NewExplorationSheet::refresh() {
    const bool confirming = draft_.has_value();
    stepOne_->setVisible(!confirming);
    stepOne_->setEnabled(!working_);
    confirm_->setVisible(confirming);
    spinner_->setVisible(working_);
    QString status;
    QColor colour = Palette::textTertiary();
    // The running work comes first. A failure is shown only on step one, where it arose, and stays
    // until next() clears it; editing the inputs does not remove it.
    if (working_) {
        status = QStringLiteral("Working out the niche.");
        colour = Palette::textSecondary();
    } else if (message_ && !confirming) {
        status = qs(*message_);
        colour = Palette::danger();
    } else {
        status = confirming ? QStringLiteral("Mapping is the largest job in the app, and can take a few minutes.")
                            : QStringLiteral("Nothing is researched until you confirm the niche.");
    }
    status_->setText(status);
    setLabelColour(status_, colour);
    back_->setVisible(confirming);
    primary_->setText(confirming ? QStringLiteral("Map Segments") : QStringLiteral("Next"));
    // While confirming, clearing the niche field disables the button at once, since the field's
    // handler updates the draft and then comes here. On step one it needs an input and no run in
    // progress.
    primary_->setEnabled(confirming ? !text::trimWhitespaceAndNewlines(draft_->niche).empty()
                                    : canContinue() && !working_);
}

// ---------------------------------------------------------------------------------------------------------
// Builder profile sheet

BuilderProfileSheet::BuilderProfileSheet(AppModel& model, QWidget* parent)
    : EditorSheet(model, QSize(480, 540), QStringLiteral("Save"), nullptr, parent) {
    setObjectName(QStringLiteral("builderProfileSheet"));
    setWindowTitle(QStringLiteral("Builder Profile"));
    setStyleSheet(explorerSheetStyle());
    // profile_ is a working copy. The handlers below change it alone, and the model sees it only
    // when save() hands it over.
    if (model_.builderProfile()) profile_ = *model_.builderProfile();
    else profile_ = BuilderProfile::make(true, {}, false, false, "");

    auto* build = new FormSection(QStringLiteral("What you can realistically build"), this);
    who_ = new QComboBox(build);
    who_->setObjectName(QStringLiteral("whoBuilds"));
    who_->addItem(QStringLiteral("Just me"));
    who_->addItem(QStringLiteral("A small team"));
    // Index 0 stands for solo and 1 for a team. The handler below turns the index back with the
    // same rule, so the order of the two items matters.
    who_->setCurrentIndex(profile_.isSolo ? 0 : 1);
    applyFieldLook(who_);
    build->addRow(QStringLiteral("Who builds"), who_);
    backend_ = new Toggle(QStringLiteral("I'm willing to run a backend"), build);
    backend_->setObjectName(QStringLiteral("runsBackend"));
    backend_->setChecked(profile_.runsBackend);
    build->addWidget(backend_);
    marketing_ = new Toggle(QStringLiteral("I'll pay for marketing"), build);
    marketing_->setObjectName(QStringLiteral("paysForMarketing"));
    marketing_->setChecked(profile_.paysForMarketing);
    build->addWidget(marketing_);
    form()->addWidget(build);

    auto* platforms = new FormSection(QStringLiteral("Platforms you ship on"), this);
    for (SurfaceKind kind : allCases<SurfaceKind>) {
        auto* toggle = new Toggle(platformTitle(kind), platforms);
        // The length is passed along with the data, so the name does not rely on a terminating
        // zero.
        toggle->setObjectName(QString::fromUtf8(storedValue(kind).data(), static_cast<int>(storedValue(kind).size())));
        toggle->setChecked(std::find(profile_.platforms.begin(), profile_.platforms.end(), kind) != profile_.platforms.end());
        connect(toggle, &QAbstractButton::toggled, this, [this, kind](bool on) {
            // Removing first means a platform is listed at most once, however often the toggle
            // changes. The list keeps the order of ticking: from A, B, unticking A and ticking it
            // again gives B, A.
            std::erase(profile_.platforms, kind);
            if (on) profile_.platforms.push_back(kind);
        });
        platforms->addWidget(toggle);
        platforms_.emplace_back(kind, toggle);
    }
    form()->addWidget(platforms);

    auto* more = new FormSection(QStringLiteral("Anything else"), this);
    notes_ = new GrowingTextEdit(2, 4, more);
    notes_->setObjectName(QStringLiteral("notes"));
    notes_->setPlaceholderText(QStringLiteral("Budget, time available, things you won't do"));
    notes_->setPlainText(qs(profile_.notes));
    more->addStackedRow(QStringLiteral("Notes"), notes_);
    form()->addWidget(more);
    form()->addStretch(1);

    // Connected only after the fields have their first values, so filling the form does not write
    // back into profile_.
    connect(who_, &QComboBox::currentIndexChanged, this, [this](int index) { profile_.isSolo = index == 0; });
    connect(backend_, &QAbstractButton::toggled, this, [this](bool on) { profile_.runsBackend = on; });
    connect(marketing_, &QAbstractButton::toggled, this, [this](bool on) { profile_.paysForMarketing = on; });
    connect(notes_, &QPlainTextEdit::textChanged, this, [this] { profile_.notes = notes_->toPlainText().toStdString(); });
}

// Null for a kind that had no toggle made in the constructor, which runs through allCases.
kit::Toggle* BuilderProfileSheet::platformToggle(SurfaceKind kind) const {
    for (const auto& [platform, toggle] : platforms_) {
        if (platform == kind) return toggle;
    }
    return nullptr;
}

// Reads no fields, because the handlers have kept profile_ up to date with each change.
void BuilderProfileSheet::save() {
    beginSave();
    // The sheet closes once the save and the reload have run, whatever their outcome; the model shows a
    // failure itself.
    startOperation(this, model_.saveBuilderProfile(profile_), [this] { finishSave(true); });
}

// ---------------------------------------------------------------------------------------------------------

void registerExplorerScreens(ScreenRegistry& screens) {
    screens.addScreen(Route::Kind::explorer, [](AppModel& m, const Route&, QWidget* p) { return new ExplorerView(m, p); });
    // A route of this kind without an id yields no widget, so the detail view can count on having
    // one.
    screens.addScreen(Route::Kind::exploration, [](AppModel& m, const Route& route, QWidget* p) -> QWidget* {
        return route.id() ? new ExplorationDetailView(m, *route.id(), p) : nullptr;
    });
    screens.addSheet(Editor::Kind::newExploration, [](AppModel& m, const Editor& editor, QWidget* window) -> QDialog* {
        // The payload pointer is tested before use, and without a payload no sheet is made. Its
        // product id is itself optional: the Explorer's own button passes none, so the sheet opens
        // with nothing ticked, while a given id is ticked from the start.
        const auto* payload = editor.payloadAs<Editor::NewExploration>();
        return payload ? new NewExplorationSheet(m, payload->productID, window) : nullptr;
    });
    // Needs nothing from the editor value, as the sheet reads the profile from the model.
    screens.addSheet(Editor::Kind::builderProfile, [](AppModel& m, const Editor&, QWidget* window) -> QDialog* {
        return new BuilderProfileSheet(m, window);
    });
    screens.addSheet(Editor::Kind::opportunityBrief, [](AppModel& m, const Editor& editor, QWidget* window) -> QDialog* {
        const auto* payload = editor.payloadAs<Editor::OpportunityBrief>();
        // The sheet gets only the opportunity's id, together with the model to look it up in.
        return payload ? new OpportunityBriefSheet(m, payload->opportunityID, window) : nullptr;
    });
}

} // namespace bw
