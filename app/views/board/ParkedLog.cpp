/*
 * Builds the screen that lists set-aside recommendations in two sides, parked and declined, and
 * keeps it in step with the model. The view's state is small: the side, the product filter and the
 * older declined pages read so far. The clicks and page reads that alter it, like the model's
 * change signals, end in one refresh(), which derives the lists through free functions and hands
 * them to keyed rows. Rows hold their own copy of a recommendation and send clicks to the model,
 * so their effect returns through its signals. Page reads carry a request number, so that an
 * answer overtaken by a later read is dropped.
 */
#include "app/views/board/ParkedLog.h"

#include "app/kit/Controls.h"
#include "app/kit/Layouts.h"
#include "app/kit/Palette.h"
#include "app/kit/Screen.h"
#include "app/kit/StartOperation.h"
#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "app/views/board/ReExploreViews.h"
#include "app/views/board/RecommendationCard.h"
#include "app/views/Screens.h"
#include "core/PortfolioEntry.h"
#include "core/Recommendation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace bw {

using namespace kit;

namespace parked_log_view {

// Capitalises the stored value for display, so that a stored "high" would read "High". ParkedGroup
// also builds its object name from this text, so a change here renames the groups for whoever
// looks them up.
QString priorityTitle(RatingLevel level) {
    QString text = qs(std::string(storedValue(level)));
    // Indexing the first character of an empty QString is out of range, hence the check.
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

// The switch has no default, which lets a compiler warn when a level is added; the return after it
// covers a value outside the three.
QColor priorityColour(RatingLevel level) {
    switch (level) {
    case RatingLevel::high: return Palette::danger();
    case RatingLevel::medium: return Palette::attention();
    case RatingLevel::low: return Palette::textSecondary();
    }
    return Palette::textSecondary();
}

// The label starts without text; the rows' refresh() fills it, so text is set in one place for new
// and updated rows.
QLabel* wrappingLabel(const QFont& font, const QColor& colour, const QString& name, QWidget* parent) {
    QLabel* label = plainLabel(QString(), font, colour, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

} // namespace parked_log_view

namespace parked_log_view {

// The model's declined recommendations followed by those read beyond them that the model does not hold (the
// model's copy of a recommendation is the current one: a restored one has left the list).
std::vector<Recommendation> declinedShown(const AppModel& model, const std::vector<Recommendation>& more) {
    std::vector<Recommendation> shown = model.declinedRecommendations();
    // Without extra pages there is nothing to merge, which spares building the id set on the
    // common path.
    if (more.empty()) return shown;
    // The ids come from the model's whole list and not just its declined part. If the model holds
    // A, B and C, of which A and B are declined and C was restored, and the pages hold B, C and D,
    // the result is A, B, D: B is not doubled and the outdated C is left out.
    std::set<Uuid> held;
    for (const Recommendation& item : model.recommendations()) held.insert(item.id);
    for (const Recommendation& item : more) {
        if (!held.contains(item.id)) shown.push_back(item);
    }
    return shown;
}

} // namespace parked_log_view

ParkedLogLists parkedLogLists(const AppModel& model, bool showsDeclined, const std::optional<Uuid>& productFilter,
                              const std::vector<Recommendation>& moreDeclined) {
    const std::vector<Recommendation> shown = showsDeclined ? parked_log_view::declinedShown(model, moreDeclined)
                                                            : model.parkedRecommendations();
    // Both lists are filled in one pass. Products are gathered in order of first appearance and
    // then sorted stably, so two products with the same name keep that order.
    ParkedLogLists lists;
    std::set<Uuid> products;
    for (const Recommendation& item : shown) {
        // The filter decides only what goes into the filtered list; the product is recorded below
        // either way. With items of products P, Q and P and a filter on P, two items are listed
        // but both P and Q are still offered, so the user can switch straight to Q.
        if (!productFilter || *productFilter == item.productID) lists.filtered.push_back(item);
        // The insert fails for a product met before, so each product is looked up once, even one
        // that turns out to have no entry.
        if (!products.insert(item.productID).second) continue;
        // A product without an entry gets no pill, while its recommendations stay in the
        // unfiltered list.
        if (std::optional<PortfolioEntry> entry = model.entry(item.productID)) lists.filterProducts.push_back(*entry);
    }
    // Plain code-point order of the names (UTF-8 bytes sort the same way).
    std::stable_sort(lists.filterProducts.begin(), lists.filterProducts.end(),
                     [](const PortfolioEntry& a, const PortfolioEntry& b) { return a.product.name < b.product.name; });
    return lists;
}

// For a product named Atlas and the note "too early" this gives "Atlas · too early", and just
// "Atlas" without a note. A missing entry is expected here, so the pointer is tested before the
// name is read.
QString parkedLogDetail(const AppModel& model, const Uuid& productID, const std::optional<std::string>& note) {
    const PortfolioEntry* entry = model.findEntry(productID);
    QString line = entry ? qs(entry->product.name) : QStringLiteral("Product");
    if (note) line += QStringLiteral(" \u00B7 ") + qs(*note);
    return line;
}

// ---------------------------------------------------------------------------------------------------------

ParkedRow::ParkedRow(AppModel& model, const Recommendation& recommendation, QWidget* parent)
    : RoundedPanel(10, Palette::surface(), Palette::hairline(), parent), model_(model),
      recommendation_(std::make_unique<Recommendation>(recommendation)) {
    // The row owns a copy of the recommendation, so it does not depend on the list it was built
    // from, which is a temporary of the view's refresh().
    setObjectName(QStringLiteral("parkedRow"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(10);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(12);
    // The checkbox, the re-explore button and the latest re-exploration are each given the
    // recommendation on their own, so setRecommendation() has to pass a new one to all three.
    checkbox_ = new SelectionCheckbox(model_, recommendation, this);
    top->addWidget(checkbox_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(4);
    title_ = parked_log_view::wrappingLabel(kitFont(14, QFont::DemiBold), Palette::textPrimary(),
                                            QStringLiteral("title"), this);
    detail_ = parked_log_view::wrappingLabel(kitFont(12.5), Palette::textSecondary(), QStringLiteral("detail"), this);
    newEvidence_ = plainLabel(QStringLiteral("New evidence found in a recent run"),
                              kitFont(11, QFont::Normal, FontStyle::mono), Palette::attention(), this);
    newEvidence_->setObjectName(QStringLiteral("newEvidence"));
    texts->addWidget(title_);
    texts->addWidget(detail_);
    texts->addWidget(newEvidence_);
    // The texts take the stretch, so the titles wrap in the spare width while the checkbox and
    // buttons keep their own size.
    top->addLayout(texts, 1);
    top->addSpacing(8);
    view_ = new KitButton(QStringLiteral("View"), KitButton::Style::quiet, this);
    view_->setObjectName(QStringLiteral("view"));
    // The recommendation is read at the time of the click, so after setRecommendation() the button
    // opens the newer one and not the one the row was built with.
    connect(view_, &QAbstractButton::clicked, this, [this] { model_.setSelectedRecommendation(*recommendation_); });
    top->addWidget(view_, 0, Qt::AlignTop);
    reExplore_ = new ReExploreButton(model_, recommendation, this);
    top->addWidget(reExplore_, 0, Qt::AlignTop);
    stack->addLayout(top);
    reExploration_ = new LatestReExploration(model_, recommendation, this);
    stack->addWidget(reExploration_);
    // Of the entries the row shows only its product's name.
    connect(&model_, &AppModel::entriesChangedIn, this, [this](const EntriesChange& change) {
        // Many rows listen to this signal; the test keeps a change to one product from refreshing
        // the rows of the others.
        if (change.concerns(recommendation_->productID)) refresh();
    });
    // This comes last because refresh() writes to the labels created above.
    refresh();
}

// Defined here because the header only declares Recommendation, and a unique_ptr needs the
// complete type to delete it.
ParkedRow::~ParkedRow() = default;

void ParkedRow::setRecommendation(const Recommendation& recommendation) {
    // The view passes recommendations again on each refresh, so an equal one ends here without
    // touching the child widgets.
    if (*recommendation_ == recommendation) return;
    *recommendation_ = recommendation;
    checkbox_->setRecommendation(recommendation);
    reExplore_->setRecommendation(recommendation);
    reExploration_->setRecommendation(recommendation);
    refresh();
}

// Runs on construction, on a new recommendation and on a change to the product's entry. It covers
// just the row's own labels; the child controls are updated by setRecommendation().
void ParkedRow::refresh() {
    kit::setTextIfChanged(title_, qs(recommendation_->title));
    kit::setTextIfChanged(detail_, parkedLogDetail(model_, recommendation_->productID, recommendation_->parkedNote));
    newEvidence_->setVisible(recommendation_->hasNewEvidence);
}

QString ParkedRow::title() const { return title_->text(); }
QString ParkedRow::detail() const { return detail_->text(); }
// isVisibleTo() asks whether the label would show if the row did, so the answer holds even before
// the window is on screen.
bool ParkedRow::showsNewEvidence() const { return newEvidence_->isVisibleTo(this); }

// ---------------------------------------------------------------------------------------------------------

DeclinedRow::DeclinedRow(AppModel& model, const Recommendation& recommendation, QWidget* parent)
    : RoundedPanel(10, Palette::surface(), Palette::hairline(), parent), model_(model),
      recommendation_(std::make_unique<Recommendation>(recommendation)) {
    setObjectName(QStringLiteral("declinedRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(4);
    auto* heading = new QHBoxLayout;
    heading->setContentsMargins(0, 0, 0, 0);
    heading->setSpacing(8);
    // The tag starts blank; refresh() gives it a text and colours once there is a reason.
    tag_ = new Tag({}, this);
    tag_->setObjectName(QStringLiteral("declineTag"));
    heading->addWidget(tag_, 0, Qt::AlignVCenter);
    title_ = parked_log_view::wrappingLabel(kitFont(14, QFont::DemiBold), Palette::textPrimary(),
                                            QStringLiteral("title"), this);
    heading->addWidget(title_, 1, Qt::AlignVCenter);
    texts->addLayout(heading);
    detail_ = parked_log_view::wrappingLabel(kitFont(12.5), Palette::textSecondary(), QStringLiteral("detail"), this);
    texts->addWidget(detail_);
    row->addLayout(texts, 1);
    row->addSpacing(8);
    view_ = new KitButton(QStringLiteral("View"), KitButton::Style::quiet, this);
    view_->setObjectName(QStringLiteral("view"));
    connect(view_, &QAbstractButton::clicked, this, [this] { model_.setSelectedRecommendation(*recommendation_); });
    row->addWidget(view_, 0, Qt::AlignTop);
    restore_ = new KitButton(QStringLiteral("Restore"), KitButton::Style::quiet, this);
    restore_->setObjectName(QStringLiteral("restore"));
    // The click only starts the model's operation and changes nothing in the row. The list is
    // drawn again when the model reports that its recommendations changed.
    connect(restore_, &QAbstractButton::clicked, this,
            [this] { startOperation(this, model_.restoreRecommendation(recommendation_->id)); });
    row->addWidget(restore_, 0, Qt::AlignTop);
    // Of the entries the row shows only its product's name.
    connect(&model_, &AppModel::entriesChangedIn, this, [this](const EntriesChange& change) {
        if (change.concerns(recommendation_->productID)) refresh();
    });
    refresh();
}

// Kept out of the header for the same reason as in ParkedRow: the owned Recommendation is an
// incomplete type there.
DeclinedRow::~DeclinedRow() = default;

void DeclinedRow::setRecommendation(const Recommendation& recommendation) {
    if (*recommendation_ == recommendation) return;
    *recommendation_ = recommendation;
    refresh();
}

void DeclinedRow::refresh() {
    const std::optional<DeclineReason>& reason = recommendation_->declineReason;
    // Without a reason the tag is hidden but keeps its last text and colours, which is why
    // tagText() checks visibility before reading it.
    if (reason) {
        const TagSpec spec{qs(tag(*reason)), Palette::danger(), Palette::withOpacity(Palette::danger(), 0.16)};
        // An equal spec is not set again, so a refresh that changes nothing leaves the tag alone.
        if (tag_->spec() != spec) tag_->setSpec(spec);
    }
    tag_->setVisible(reason.has_value());
    kit::setTextIfChanged(title_, qs(recommendation_->title));
    kit::setTextIfChanged(detail_, parkedLogDetail(model_, recommendation_->productID, recommendation_->declineNote));
}

QString DeclinedRow::title() const { return title_->text(); }
QString DeclinedRow::detail() const { return detail_->text(); }
QString DeclinedRow::tagText() const { return tag_->isVisibleTo(this) ? tag_->text() : QString(); }

// ---------------------------------------------------------------------------------------------------------

ParkedGroup::ParkedGroup(AppModel& model, RatingLevel level, QWidget* parent)
    : QWidget(parent), rows_([](const Recommendation& item) { return item.id; },
                             [this, &model](const Recommendation& item) { return new ParkedRow(model, item, list_); },
                             [](ParkedRow& row, const Recommendation& item) { row.setRecommendation(item); }) {
    // The row factory above captures this and reads list_ when it runs, not when it is stored. The
    // list_ widget must therefore exist before the first display(), which the end of this
    // constructor ensures.
    setObjectName(QStringLiteral("group-") + parked_log_view::priorityTitle(level));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    auto* heading = new QHBoxLayout;
    heading->setContentsMargins(0, 0, 0, 0);
    heading->setSpacing(8);
    const QColor colour = parked_log_view::priorityColour(level);
    heading->addWidget(
        new Tag({parked_log_view::priorityTitle(level), colour, Palette::withOpacity(colour, 0.17)}, this), 0,
        Qt::AlignVCenter);
    count_ = plainLabel(QString(), kitFont(11, QFont::Medium, FontStyle::mono), Palette::textTertiary(), this);
    count_->setObjectName(QStringLiteral("count"));
    heading->addWidget(count_, 0, Qt::AlignVCenter);
    heading->addStretch(1);
    stack->addLayout(heading);
    list_ = new QWidget(this);
    // The rows get a layout of their own, apart from the heading, so display() can hand the whole
    // layout to the keyed rows.
    auto* rows = new QVBoxLayout(list_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    stack->addWidget(list_);
}

// Takes the complete set of the group's items, not additions to it. An empty set hides the group
// with its heading, so a priority without items leaves no trace on the screen.
void ParkedGroup::display(const std::vector<Recommendation>& items) {
    rows_.show(items, list_->layout());
    kit::setTextIfChanged(count_, QString::number(items.size()));
    setVisible(!items.empty());
}

int ParkedGroup::count() const { return static_cast<int>(rows_.widgets().size()); }

// ---------------------------------------------------------------------------------------------------------

ParkedLogView::ParkedLogView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model),
      filterPills_([](const PortfolioEntry& entry) { return entry.product.id; },
                   [this](const PortfolioEntry& entry) {
                       auto* pill = new PillButton(qs(entry.product.name), filterRow_);
                       pill->setObjectName(QStringLiteral("productPill"));
                       // The id is copied because the entry is a reference into a list that is
                       // gone by the time of a click. It cannot go stale, since pills are keyed by
                       // this same id.
                       const Uuid id = entry.product.id;
                       connect(pill, &QAbstractButton::clicked, this, [this, id] { setProductFilter(id); });
                       return pill;
                   },
                   [this](PillButton& pill, const PortfolioEntry& entry) {
                       // A renamed product keeps its pill, and the layout is told to ask for the
                       // size again because the new text may need another width.
                       if (pill.text() != qs(entry.product.name)) {
                           pill.setText(qs(entry.product.name));
                           pill.updateGeometry();
                       }
                       // An unset filter equals no id, so under All no product pill is marked.
                       pill.setSelected(productFilter_ == entry.product.id);
                   }),
      declined_([](const Recommendation& item) { return item.id; },
                [this](const Recommendation& item) { return new DeclinedRow(model_, item, declinedList_); },
                [](DeclinedRow& row, const Recommendation& item) { row.setRecommendation(item); }) {
    // The factories above read filterRow_ and declinedList_ when they run, so both widgets must be
    // created before the refresh() that ends this constructor.
    setObjectName(QStringLiteral("parkedLog"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scaffold = new ScreenScaffold(this);
    outer->addWidget(scaffold);
    QVBoxLayout* content = scaffold->contentLayout();
    content->setSpacing(22);

    auto* header = new QHBoxLayout;
    header->addWidget(new ScreenTitle(QStringLiteral("Parked Log"),
                                      QStringLiteral("Ideas you chose not to pursue yet. Nothing is lost, and you can "
                                                     "take a fresh look at any time."),
                                      this),
                      1, Qt::AlignTop);
    addIdea_ = new KitButton(QStringLiteral("Add Your Own Idea"), KitButton::Style::quiet, this);
    addIdea_->setObjectName(QStringLiteral("addIdea"));
    connect(addIdea_, &QAbstractButton::clicked, this, [this] {
        // The editor opens with the status already set to parked, so an idea added from this
        // screen starts out as a parked one.
        model_.setEditor(
            Editor::addIdea(Editor::AddIdea{std::nullopt, RecommendationStatus::parked, "", std::nullopt}));
    });
    header->addWidget(addIdea_, 0, Qt::AlignTop);
    content->addLayout(header);

    // The switch between the two sides.
    switch_ = new QWidget(this);
    switch_->setObjectName(QStringLiteral("showSwitch"));
    switch_->setAccessibleName(QStringLiteral("Show"));
    // The fixed width is shared by the two segments: less the spacing of 4, each gets (280 - 4) /
    // 2 = 138.
    switch_->setFixedWidth(280);
    auto* segments = new QHBoxLayout(switch_);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(4);
    parkedSegment_ = new PillButton(QString(), switch_);
    parkedSegment_->setObjectName(QStringLiteral("showParked"));
    declinedSegment_ = new PillButton(QString(), switch_);
    declinedSegment_->setObjectName(QStringLiteral("showDeclined"));
    connect(parkedSegment_, &QAbstractButton::clicked, this, [this] { setShowsDeclined(false); });
    connect(declinedSegment_, &QAbstractButton::clicked, this, [this] { setShowsDeclined(true); });
    // The two segments share the switch's width.
    for (PillButton* segment : {parkedSegment_, declinedSegment_}) {
        // Ignored makes the layout disregard the width each text asks for. Otherwise a longer
        // count such as "Declined (1200)" would take room from the other segment.
        segment->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        segments->addWidget(segment, 1);
    }
    content->addWidget(switch_, 0, Qt::AlignLeft);

    emptyParked_ =
        new EmptyStateView(QStringLiteral("bookmark"), QStringLiteral("Nothing parked"),
                           QStringLiteral("Park a recommendation with a priority and it will be kept here."), this);
    emptyParked_->setObjectName(QStringLiteral("emptyParked"));
    content->addWidget(emptyParked_);
    emptyDeclined_ = new EmptyStateView(QStringLiteral("bookmark"), QStringLiteral("Nothing declined"),
                                        QStringLiteral("Recommendations you turn down will be kept here."), this);
    emptyDeclined_->setObjectName(QStringLiteral("emptyDeclined"));
    content->addWidget(emptyDeclined_);

    filterRow_ = new QWidget(this);
    filterRow_->setObjectName(QStringLiteral("productFilter"));
    auto* flow = new FlowLayout(6, 6, filterRow_);
    allPill_ = new PillButton(QStringLiteral("All"), filterRow_);
    allPill_->setObjectName(QStringLiteral("allProducts"));
    connect(allPill_, &QAbstractButton::clicked, this, [this] { setProductFilter(std::nullopt); });
    // The All pill is added by hand and stands first in the flow; the product pills that refresh()
    // shows come after it.
    flow->addWidget(allPill_);
    content->addWidget(filterRow_);

    // The order high, medium, low must match the levels array in refresh(), which pairs groups and
    // levels by index. It is also the order on screen and in shownGroups().
    groups_ = {new ParkedGroup(model_, RatingLevel::high, this), new ParkedGroup(model_, RatingLevel::medium, this),
               new ParkedGroup(model_, RatingLevel::low, this)};
    for (ParkedGroup* group : groups_) content->addWidget(group);

    declinedList_ = new QWidget(this);
    declinedList_->setObjectName(QStringLiteral("declinedList"));
    auto* declinedRows = new QVBoxLayout(declinedList_);
    declinedRows->setContentsMargins(0, 0, 0, 0);
    declinedRows->setSpacing(22);
    content->addWidget(declinedList_);
    showMore_ = new KitButton(QStringLiteral("Show more"), KitButton::Style::quiet, this);
    showMore_->setObjectName(QStringLiteral("showMoreDeclined"));
    connect(showMore_, &QAbstractButton::clicked, this, &ParkedLogView::showMoreDeclined);
    content->addWidget(showMore_, 0, Qt::AlignLeft);

    // Connected ahead of refresh() because Qt calls slots in the order of connection: the older
    // pages are asked for again first, then the screen is drawn with what is at hand, and drawn
    // once more when the answer arrives.
    connect(&model_, &AppModel::recommendationsChanged, this, &ParkedLogView::rereadDeclinedPages);
    // Entries matter as well as recommendations, since they supply the pill names and decide
    // whether an idea can be added.
    for (auto signal : {&AppModel::recommendationsChanged, &AppModel::entriesChanged}) {
        connect(&model_, signal, this, &ParkedLogView::refresh);
    }
    refresh();
}

KitButton* ParkedLogView::showMoreButton() const { return showMore_->isVisibleTo(this) ? showMore_ : nullptr; }

void ParkedLogView::showMoreDeclined() {
    // The offset counts from the start of the declined history, with the model's own items first.
    // With 50 in the model and 100 read before, the next page starts at 150 and asks for up to 100
    // more.
    const auto offset = static_cast<std::int64_t>(model_.declinedRecommendations().size() + moreDeclined_.size());
    // Appending reads and rereads share this counter, so starting either one makes an earlier
    // answer still under way count as outdated.
    const std::uint64_t request = ++declinedRequest_;
    startOperation(this, model_.readDeclinedRecommendations(offset, declinedPageSize),
                   [this, request](std::vector<Recommendation> page) { takeDeclinedPage(request, false, std::move(page)); });
}

void ParkedLogView::rereadDeclinedPages() {
    // With no older pages on screen there is nothing to realign with the model.
    if (moreDeclined_.empty()) return;
    // The model's share may have grown or shrunk, so the reread starts right behind it and asks
    // for as many items as before. If 100 older items followed 50 and one more is declined, making
    // 51, it reads 100 items from offset 51.
    const auto offset = static_cast<std::int64_t>(model_.declinedRecommendations().size());
    const auto count = static_cast<std::int64_t>(moreDeclined_.size());
    const std::uint64_t request = ++declinedRequest_;
    startOperation(this, model_.readDeclinedRecommendations(offset, count),
                   [this, request](std::vector<Recommendation> page) { takeDeclinedPage(request, true, std::move(page)); });
}

void ParkedLogView::takeDeclinedPage(std::uint64_t request, bool replacing, std::vector<Recommendation> page) {
    // A read that a later one overtook is out of date.
    if (request != declinedRequest_) return;
    // The old pages are dropped only once their replacement is here, so the list does not shrink
    // while the read is running.
    if (replacing) moreDeclined_.clear();
    // Guards against overlap between pages, which shifts in the history can cause. With A and B
    // held, a page of B and C adds just C; an id repeated within the page is also taken once.
    std::set<Uuid> known;
    for (const Recommendation& item : moreDeclined_) known.insert(item.id);
    for (Recommendation& item : page) {
        if (known.insert(item.id).second) moreDeclined_.push_back(std::move(item));
    }
    refresh();
}

// Defined here because the header cannot destroy a vector of Recommendation, which it only
// declares.
ParkedLogView::~ParkedLogView() = default;

void ParkedLogView::setShowsDeclined(bool showsDeclined) {
    if (showsDeclined_ == showsDeclined) return;
    showsDeclined_ = showsDeclined;
    // The flag is set before this call, since refresh() reads it to choose the lists and to mark
    // the segments.
    refresh();
}

void ParkedLogView::setProductFilter(const std::optional<Uuid>& productID) {
    if (productFilter_ == productID) return;
    // Set before refresh(), because the pills compare themselves with this field as they are
    // updated.
    productFilter_ = productID;
    refresh();
}

// Works out the whole screen from the model and the view's state, with no regard to what changed.
// Calling it again without a change is therefore harmless, and new state needs handling only here.
void ParkedLogView::refresh() {
    addIdea_->setEnabled(!model_.entries().empty());
    // The totals come from the model and not from the list sizes, because the declined history can
    // be longer than what has been read.
    const std::int64_t parkedCount = model_.parkedRecommendationCount();
    const std::int64_t declinedCount = model_.declinedRecommendationCount();
    switch_->setVisible(declinedCount > 0);
    parkedSegment_->setText(QStringLiteral("Parked (%1)").arg(parkedCount));
    declinedSegment_->setText(QStringLiteral("Declined (%1)").arg(declinedCount));
    parkedSegment_->setSelected(!showsDeclined_);
    declinedSegment_->setSelected(showsDeclined_);

    // This is the side's list before filtering. The empty states, the pill row and "Show more" go
    // by it, so that a filter is not mistaken for an empty log.
    const std::vector<Recommendation> whole = showsDeclined_ ? parked_log_view::declinedShown(model_, moreDeclined_)
                                                             : model_.parkedRecommendations();
    const ParkedLogLists lists = parkedLogLists(model_, showsDeclined_, productFilter_, moreDeclined_);
    emptyParked_->setVisible(whole.empty() && !showsDeclined_);
    emptyDeclined_->setVisible(whole.empty() && showsDeclined_);

    // With a single product a filter would change nothing, so two are needed before the row
    // appears.
    const bool filtering = !whole.empty() && lists.filterProducts.size() >= 2;
    if (filtering) {
        allPill_->setSelected(!productFilter_);
        // The 1 leaves room for the All pill, which already stands at the front of this layout.
        filterPills_.show(lists.filterProducts, filterRow_->layout(), 1);
    }
    // While the row is hidden its pills are not updated and may be out of date, so filterTitles()
    // checks visibility first.
    filterRow_->setVisible(filtering);

    // On the declined side this is false, so each group is given an empty list below and hides
    // itself.
    const bool parkedSide = !whole.empty() && !showsDeclined_;
    const RatingLevel levels[3] = {RatingLevel::high, RatingLevel::medium, RatingLevel::low};
    for (int index = 0; index < 3; ++index) {
        std::vector<Recommendation> members;
        if (parkedSide) {
            // Splits the filtered list by priority and keeps the model's order within a group.
            // Items parked as low, high and high give the groups 2, 0 and 1 rows.
            for (const Recommendation& item : lists.filtered) {
                if (item.parkedPriority == levels[index]) members.push_back(item);
            }
        }
        groups_[static_cast<std::size_t>(index)]->display(members);
    }
    // The parked side passes an empty list, so no declined rows are kept behind the hidden widget.
    declined_.show(showsDeclined_ ? lists.filtered : std::vector<Recommendation>{}, declinedList_->layout());
    declinedList_->setVisible(showsDeclined_ && !lists.filtered.empty());
    // Compares the unfiltered list with the model's total, so a product filter does not affect the
    // button. With 150 of 230 read it shows; once the list reaches 230 it goes.
    showMore_->setVisible(showsDeclined_ && static_cast<std::int64_t>(whole.size()) < declinedCount);
}

QWidget* ParkedLogView::sideSwitch() const { return switch_->isVisibleTo(this) ? switch_ : nullptr; }
QWidget* ParkedLogView::productFilterRow() const { return filterRow_->isVisibleTo(this) ? filterRow_ : nullptr; }

QStringList ParkedLogView::filterTitles() const {
    QStringList titles;
    if (!filterRow_->isVisibleTo(this)) return titles;
    titles << allPill_->text();
    for (PillButton* pill : filterPills_.widgets()) titles << pill->text();
    return titles;
}

// Compares titles in order and returns the first match, so All wins over a product of that name,
// and of two products with equal names the earlier pill is found. Null means that no pill has the
// title.
PillButton* ParkedLogView::filterPill(const QString& title) const {
    if (allPill_->text() == title) return allPill_;
    for (PillButton* pill : filterPills_.widgets()) {
        if (pill->text() == title) return pill;
    }
    return nullptr;
}

// At most one of the two is shown, because refresh() ties them to opposite sides.
QWidget* ParkedLogView::emptyState() const {
    if (emptyParked_->isVisibleTo(this)) return emptyParked_;
    if (emptyDeclined_->isVisibleTo(this)) return emptyDeclined_;
    return nullptr;
}

std::vector<ParkedGroup*> ParkedLogView::shownGroups() const {
    std::vector<ParkedGroup*> shown;
    for (ParkedGroup* group : groups_) {
        if (group->isVisibleTo(this)) shown.push_back(group);
    }
    return shown;
}

std::vector<DeclinedRow*> ParkedLogView::declinedRows() const {
    return declinedList_->isVisibleTo(this) ? declined_.widgets() : std::vector<DeclinedRow*>{};
}

// Looks through the rows of the three groups, which hold what refresh() last gave them. A parked
// recommendation that the filter leaves out, or any id while the declined side is up, gives null.
ParkedRow* ParkedLogView::parkedRow(const Uuid& id) const {
    for (ParkedGroup* group : groups_) {
        for (ParkedRow* row : group->rows()) {
            if (row->recommendation().id == id) return row;
        }
    }
    return nullptr;
}

void registerParkedLogScreens(ScreenRegistry& screens) {
    // The factory builds a new view on each call, so the side, the filter and the older pages
    // start from their defaults and do not carry over from an earlier view.
    screens.addScreen(Route::Kind::parked,
                      [](AppModel& m, const Route&, QWidget* p) { return new ParkedLogView(m, p); });
}

} // namespace bw
