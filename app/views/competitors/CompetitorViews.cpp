/*
 * Shows a product's competitors as cards, its dismissed ones as a list that folds away, and a
 * sheet for adding one by hand. CompetitorsTab::refresh reads both lists from the model and hands
 * them to keyed views, which use the competitor's id to tie each one to its widget. The status
 * buttons ask the model for a change and leave the widgets alone; the model's signals lead back to
 * refresh, which redraws from the new state. The registration at the end makes the tab and the
 * sheet available to the app.
 */
#include "app/views/competitors/CompetitorViews.h"

#include "app/kit/Forms.h"
#include "app/kit/Layouts.h"
#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "app/kit/SourceLinks.h"
#include "app/kit/StartOperation.h"
#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "app/views/Screens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace bw {

using namespace kit;

namespace {

QLabel* competitorLabel(const QString& text, double size, QFont::Weight weight, const QColor& colour, QWidget* parent) {
    return new WrittenLabel(text, kitFont(size, weight), colour, WrittenLabel::Fit::wrap, parent);
}

// Refreshing happens on many model signals, most of which leave a given label as it was; the
// comparison spares it a needless update.
void setCompetitorText(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

// One entry to a line. An empty list gives an empty text, and the card hides the label in that
// case.
QString competitorLines(const std::vector<std::string>& entries) {
    QStringList shown;
    for (const std::string& entry : entries) shown << qs(entry);
    return shown.join(QLatin1Char('\n'));
}

} // namespace

// Every kind other than direct reads as "Alternative".
QString competitorKindLabel(CompetitorKind kind) {
    return kind == CompetitorKind::direct ? QStringLiteral("Direct competitor") : QStringLiteral("Alternative");
}

// ---------------------------------------------------------------------------------------------------------
// Card

CompetitorCard::CompetitorCard(AppModel& model, const Competitor& competitor, QWidget* parent)
    : Card(parent), model_(model), competitor_(competitor) {
    // The card takes the width it is offered, while its height follows its content.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    name_ = competitorLabel(QString(), 15, QFont::DemiBold, Palette::textPrimary(), this);
    name_->setObjectName(QStringLiteral("competitorName"));
    title->addWidget(name_);
    link_ = new TextButton(QString(), QStringLiteral("arrow.up.right"), kitFont(12), Palette::textSecondary(), this);
    link_->setObjectName(QStringLiteral("competitorLink"));
    title->addWidget(link_);
    // The stretch keeps the name and link together at the left and pushes the tags to the right
    // edge.
    title->addStretch(1);
    title->addSpacing(6);
    // This tag's text never changes, so refresh only shows or hides it; the kind tag beside it
    // starts empty and gets its text there.
    confirmed_ = new Tag({QStringLiteral("Confirmed"), Palette::positive(), Palette::withOpacity(Palette::positive(), 0.16)},
                         this);
    title->addWidget(confirmed_);
    kind_ = new Tag({QString(), Palette::textSecondary(), Palette::surfaceRaised()}, this);
    title->addWidget(kind_);
    column->addLayout(title);

    // Everything known from research sits in this one widget, so refresh can swap the whole group
    // for the placeholder with a single visibility change.
    details_ = new QWidget(this);
    auto* details = new QVBoxLayout(details_);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(10);
    summary_ = competitorLabel(QString(), 13, QFont::Normal, Palette::textSecondary(), details_);
    why_ = competitorLabel(QString(), 13, QFont::Normal, Palette::textPrimary(), details_);
    details->addWidget(summary_);
    details->addWidget(why_);
    auto* lists = new QHBoxLayout;
    lists->setSpacing(16);
    // `entries` is a reference to the member pointer, so each call both builds a column and stores
    // its label in strengths_ or weaknesses_ for refresh to fill.
    const auto listColumn = [this, lists](const QString& caption, QLabel*& entries) {
        auto* box = new QVBoxLayout;
        box->setSpacing(5);
        box->addWidget(new MonoLabel(caption, details_));
        entries = competitorLabel(QString(), 12.5, QFont::Normal, Palette::textSecondary(), details_);
        box->addWidget(entries);
        // Keeps the shorter of the two lists at the top instead of spreading it over the height of
        // the longer one.
        box->addStretch(1);
        // Equal stretch gives both columns the same share of the width.
        lists->addLayout(box, 1);
    };
    listColumn(QStringLiteral("Strengths"), strengths_);
    listColumn(QStringLiteral("Weaknesses"), weaknesses_);
    details->addLayout(lists);
    sources_ = new SourceLinks({}, QString(), details_);
    details->addWidget(sources_);
    column->addWidget(details_);
    placeholder_ = competitorLabel(QStringLiteral("Details will be filled in the next time research runs."), 13, QFont::Normal,
                           Palette::textTertiary(), this);
    column->addWidget(placeholder_);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(14);
    actions->addStretch(1);
    const QFont actionFont = kitFont(12, QFont::Medium);
    dismiss_ = new TextButton(QStringLiteral("Dismiss"), QString(), actionFont, Palette::textTertiary(), this);
    dismiss_->setObjectName(QStringLiteral("dismiss"));
    actions->addWidget(dismiss_);
    confirm_ = new TextButton(QStringLiteral("Confirm"), QString(), actionFont, Palette::accentLight(), this);
    confirm_->setObjectName(QStringLiteral("confirmCompetitor"));
    actions->addWidget(confirm_);
    column->addLayout(actions);

    connect(link_, &QAbstractButton::clicked, this, [this] {
        // Reads the address at the click, so after setCompetitor the link opens the newer one.
        if (const auto address = competitor_.webURL()) openWebAddress(*address);
    });
    // The card stays as it is here. Once the model has changed the status, the tab's refresh takes
    // the competitor out of the cards and lists it among the dismissed.
    connect(dismiss_, &QAbstractButton::clicked, this, [this] {
        startOperation(this, model_.setCompetitorStatus(CompetitorStatus::dismissed, competitor_.id));
    });
    connect(confirm_, &QAbstractButton::clicked, this, [this] {
        startOperation(this, model_.setCompetitorStatus(CompetitorStatus::confirmed, competitor_.id));
    });
    // Has to come last, as refresh touches every widget made above.
    refresh();
}

void CompetitorCard::setCompetitor(const Competitor& competitor) {
    // The tab passes each competitor again on every refresh; an unchanged one ends here and its
    // widgets are left alone.
    if (competitor == competitor_) return;
    competitor_ = competitor;
    refresh();
}

// Fills the card from competitor_. Two things vary independently: whether there are details, which
// picks the details or the placeholder, and the status, which decides on the Confirmed tag and the
// Confirm button.
void CompetitorCard::refresh() {
    const Competitor& c = competitor_;
    setCompetitorText(name_, qs(c.name));
    // The buttons read the same on every card, so their accessible names carry the competitor's
    // name to tell them apart in a screen reader.
    dismiss_->setAccessibleName(rowControlName(QStringLiteral("Dismiss"), qs(c.name)));
    confirm_->setAccessibleName(rowControlName(QStringLiteral("Confirm"), qs(c.name)));
    const auto address = c.webURL();
    link_->setVisible(address.has_value());
    if (address) link_->setToolTip(plainToolTip(qs(address->original)));
    confirmed_->setVisible(c.status == CompetitorStatus::confirmed);
    // The summary alone decides. A competitor with a name and website but no summary shows the
    // placeholder, even if other fields are filled.
    const bool hasDetails = !c.summary.empty();
    kind_->setVisible(hasDetails);
    kind_->setSpec({competitorKindLabel(c.kind), Palette::textSecondary(), Palette::surfaceRaised()});
    details_->setVisible(hasDetails);
    placeholder_->setVisible(!hasDetails);
    // Without details the labels keep their former texts, which stay out of sight because their
    // parent is hidden.
    if (hasDetails) {
        setCompetitorText(summary_, qs(c.summary));
        setCompetitorText(why_, qs(c.whyItCompetes));
        why_->setVisible(!c.whyItCompetes.empty());
        setCompetitorText(strengths_, competitorLines(c.strengths));
        strengths_->setVisible(!c.strengths.empty());
        setCompetitorText(weaknesses_, competitorLines(c.weaknesses));
        weaknesses_->setVisible(!c.weaknesses.empty());
        // Shows at most the first three sources: of 5 it takes 3, of 2 it takes both. The min also
        // keeps the end iterator below within the vector.
        const std::size_t shown = std::min<std::size_t>(c.sources.size(), 3);
        sources_->setSources(std::vector<FindingSource>(c.sources.begin(), c.sources.begin() + static_cast<long>(shown)),
                             qs(c.name));
    }
    // Only a suggested competitor can be confirmed. A confirmed one loses this button but keeps
    // Dismiss.
    confirm_->setVisible(c.status == CompetitorStatus::suggested);
}

DismissedCompetitorRow::DismissedCompetitorRow(AppModel& model, const Competitor& competitor, QWidget* parent)
    : QWidget(parent), model_(model), competitor_(competitor) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // Unlike the card's labels, which wrap, a long name is cut short here so that the row stays
    // one line high.
    name_ = new WrittenLabel(qs(competitor_.name), kitFont(13), Palette::textSecondary(), WrittenLabel::Fit::elide, this);
    row->addWidget(name_, 1);
    row->addStretch(1);
    restore_ = new TextButton(QStringLiteral("Restore"), QString(), kitFont(12, QFont::Medium), Palette::accentLight(), this);
    restore_->setObjectName(QStringLiteral("restore"));
    row->addWidget(restore_);
    connect(restore_, &QAbstractButton::clicked, this, [this] {
        // Restoring always leads back to suggested, so a competitor that was confirmed before its
        // dismissal has to be confirmed again.
        startOperation(this, model_.setCompetitorStatus(CompetitorStatus::suggested, competitor_.id));
    });
}

void DismissedCompetitorRow::setCompetitor(const Competitor& competitor) {
    // Stored whole although only the name is shown: Restore reads the id from this copy.
    competitor_ = competitor;
    setCompetitorText(name_, qs(competitor.name));
}

// ---------------------------------------------------------------------------------------------------------
// Tab

CompetitorsTab::CompetitorsTab(AppModel& model, PortfolioEntry entry, QWidget* parent)
    : QWidget(parent), model_(model), entry_(std::move(entry)),
      cards_([](const Competitor& c) { return c.id; },
             [this](const Competitor& c) { return new CompetitorCard(model_, c, grid_); },
             [](CompetitorCard& card, const Competitor& c) { card.setCompetitor(c); }),
      dismissedRows_([](const Competitor& c) { return c.id; },
                     [this](const Competitor& c) { return new DismissedCompetitorRow(model_, c, dismissedList_); },
                     [](DismissedCompetitorRow& row, const Competitor& c) { row.setCompetitor(c); }) {
    // The functions given to cards_ and dismissedRows_ above read grid_ and dismissedList_ when
    // they build a widget, not when they are set up. Both parents must therefore exist before the
    // first refresh, which is why it ends this constructor.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    // The busy row and the explanation share one place in the header: both have stretch 1 and
    // refresh shows exactly one of them, so the buttons at the right stay put.
    busy_ = new QWidget(this);
    busy_->setObjectName(QStringLiteral("competitorsBusy"));
    auto* busyRow = new QHBoxLayout(busy_);
    busyRow->setContentsMargins(0, 0, 0, 0);
    busyRow->setSpacing(8);
    busyRow->addWidget(new Spinner(14, busy_));
    busyRow->addWidget(competitorLabel(QStringLiteral("Researching competitors. This can take a few minutes."), 13,
                               QFont::Normal, Palette::textSecondary(), busy_),
                       1);
    header->addWidget(busy_, 1);
    explanation_ = competitorLabel(QStringLiteral("Found through web research and refreshed monthly. Confirm the ones that "
                                          "matter, and later research will watch them."),
                           13, QFont::Normal, Palette::textSecondary(), this);
    header->addWidget(explanation_, 1);
    header->addSpacing(10);
    add_ = new KitButton(QStringLiteral("Add Competitor"), KitButton::Style::quiet, this);
    add_->setObjectName(QStringLiteral("addCompetitor"));
    header->addWidget(add_);
    research_ = new KitButton(QString(), KitButton::Style::accent, this);
    research_->setObjectName(QStringLiteral("findCompetitors"));
    header->addWidget(research_);
    column->addLayout(header);

    empty_ = new EmptyStateView(QStringLiteral("flag"), QStringLiteral("No competitors yet"),
                                QStringLiteral("Click Find Competitors, or wait for this product's next run."), this);
    column->addWidget(empty_);

    grid_ = new QWidget(this);
    gridLayout_ = new AdaptiveGridLayout(380, 10, false, grid_);
    gridLayout_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(grid_);

    toggle_ = new TextButton(QString(), QString(), kitFont(12, QFont::Medium), Palette::textTertiary(), this);
    toggle_->setObjectName(QStringLiteral("dismissedToggle"));
    column->addWidget(toggle_, 0, Qt::AlignLeft);
    dismissedList_ = new QWidget(this);
    dismissedLayout_ = new QVBoxLayout(dismissedList_);
    dismissedLayout_->setContentsMargins(0, 0, 0, 0);
    dismissedLayout_->setSpacing(8);
    column->addWidget(dismissedList_);
    column->addStretch(1);

    // The sheet isn't built here. Setting the model's editor asks for it, and the function
    // registered at the end of these views creates it from the entry carried along.
    connect(add_, &QPushButton::clicked, this, [this] { model_.setEditor(Editor::addCompetitor(entry_)); });
    connect(research_, &QPushButton::clicked, this,
            [this] { startOperation(this, model_.findCompetitors(entry_.product.id)); });
    connect(toggle_, &QAbstractButton::clicked, this, [this] {
        // Whether the list is unfolded is known to this tab alone and is not stored, so a new tab
        // starts from the member's initial value.
        showDismissed_ = !showDismissed_;
        refresh();
    });
    // A research run changes two things at different moments, the list of competitors and the set
    // of products being researched, so both signals are needed to keep the cards and the busy row
    // right.
    connect(&model_, &AppModel::competitorsChanged, this, &CompetitorsTab::refresh);
    connect(&model_, &AppModel::findingCompetitorsChanged, this, &CompetitorsTab::refresh);
    // entry_ is a copy, and the research button depends on its confirmed goal, so it has to be
    // fetched again when entries change. If the product is no longer in the model, the last copy
    // stays.
    connect(&model_, &AppModel::entriesChanged, this, [this] {
        if (const auto updated = model_.entry(entry_.product.id)) entry_ = *updated;
        refresh();
    });
    refresh();
}

CompetitorsTab::~CompetitorsTab() = default;

// Works out the whole tab from the model, entry_ and showDismissed_, and keeps nothing from the
// previous run, so the signals may arrive in any order.
void CompetitorsTab::refresh() {
    const Uuid& productID = entry_.product.id;
    const std::vector<Competitor> active = model_.activeCompetitors(productID);
    const std::vector<Competitor> dismissed = model_.dismissedCompetitors(productID);
    const bool busy = model_.findingCompetitors().contains(productID);
    const bool confirmed = entry_.isGoalConfirmed();

    busy_->setVisible(busy);
    explanation_->setVisible(!busy);
    // Only active competitors count: a product whose competitors are all dismissed is offered
    // "Find Competitors" again.
    const QString label = active.empty() ? QStringLiteral("Find Competitors") : QStringLiteral("Refresh");
    if (research_->text() != label) {
        research_->setText(label);
        // The button's width depends on its label, so the layout has to ask for its size again.
        research_->updateGeometry();
    }
    // Research needs a confirmed goal and no run already under way for this product. The tooltip
    // names only the missing goal; a run under way is told by the busy row.
    research_->setEnabled(!busy && confirmed);
    research_->setToolTip(confirmed ? QStringLiteral("Researches this product's competitors with your AI connection")
                                    : QStringLiteral("Confirm this product's goal first"));
    // Held back during research, when the busy row already explains why there are no cards.
    empty_->setVisible(active.empty() && !busy);

    cards_.show(active, gridLayout_);
    grid_->setVisible(!active.empty());

    toggle_->setVisible(!dismissed.empty());
    // With 3 dismissed this reads "Show 3 dismissed" while folded and "Hide 3 dismissed" while
    // unfolded.
    toggle_->setText((showDismissed_ ? QStringLiteral("Hide ") : QStringLiteral("Show ")) +
                     QString::number(dismissed.size()) + QStringLiteral(" dismissed"));
    toggle_->updateGeometry();
    // The rows are kept up to date even while folded away, so unfolding shows the current ones.
    dismissedRows_.show(dismissed, dismissedLayout_);
    // An empty list is hidden without resetting showDismissed_, so if it was unfolded, the next
    // dismissal shows up unfolded too.
    dismissedList_->setVisible(showDismissed_ && !dismissed.empty());
}

// ---------------------------------------------------------------------------------------------------------
// Add competitor sheet

AddCompetitorSheet::AddCompetitorSheet(AppModel& model, PortfolioEntry entry, QWidget* parent)
    : EditorSheet(model, QSize(430, 220), QStringLiteral("Add"), nullptr, parent), entry_(std::move(entry)) {
    // Only the form is built here; the Add button and the footer messages come with EditorSheet,
    // and save below does the adding.
    setObjectName(QStringLiteral("addCompetitorSheet"));
    auto* section = new FormSection(QStringLiteral("Add a competitor to ") + qs(entry_.product.name), this);
    name_ = new QLineEdit(section);
    name_->setObjectName(QStringLiteral("competitorName"));
    section->addRow(QStringLiteral("Name"), name_);
    website_ = new QLineEdit(section);
    website_->setObjectName(QStringLiteral("competitorWebsite"));
    website_->setPlaceholderText(QStringLiteral("example.com"));
    section->addRow(QStringLiteral("Website"), website_);
    form()->addWidget(section);
    form()->addStretch(1);
}

void AddCompetitorSheet::save() {
    // Comes before the operation starts, so that the finishSave in its callback always closes a
    // save already begun.
    beginSave();
    startOperation(this,
                   model_.addCompetitor(name_->text().toStdString(), website_->text().toStdString(), entry_.product.id),
                   [this](const std::optional<std::string>& message) {
                       // The message stays until the next Add; none means added (or a failure the model showed).
                       if (message) footer()->setMessage(message);
                       // True only without a message. With one, the save counts as not done and
                       // the sheet keeps what was typed for another try.
                       finishSave(!message);
                   });
}

// ---------------------------------------------------------------------------------------------------------

void registerCompetitorScreens(ScreenRegistry& screens) {
    // Registers how to build the tab, not a tab: the function runs when one is wanted, and the
    // parent it is given owns the widget.
    registerProductTab(ProductTab::competitors, [](AppModel& m, const PortfolioEntry& entry, QWidget* parent) {
        return new CompetitorsTab(m, entry, parent);
    });
    screens.addSheet(Editor::Kind::addCompetitor, [](AppModel& m, const Editor& editor, QWidget* window) -> QDialog* {
        const auto* entry = editor.payloadAs<PortfolioEntry>();
        // An editor without a portfolio entry as its payload gives no sheet. The entry is copied
        // into the sheet, which then doesn't depend on the editor staying alive.
        return entry ? new AddCompetitorSheet(m, *entry, window) : nullptr;
    });
}

} // namespace bw
