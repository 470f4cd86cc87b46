#include "app/views/board/DecisionsView.h"

#include "app/kit/Controls.h"
#include "app/kit/Layouts.h"
#include "app/kit/Screen.h"
#include "app/kit/ShownRefresh.h"
#include "app/model/AppModel.h"
#include "app/views/board/BoardCards.h"
#include "app/views/board/ImpactMap.h"
#include "app/views/board/RecommendationBoard.h"
#include "app/views/Screens.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace bw {

using namespace kit;

namespace {

// The grid's narrowest column and the room between its cards.
constexpr int cardMinimum = 300;
constexpr int cardSpacing = 10;

QString cardsSubtitle() {
    return QStringLiteral("Drag to set your own order. Tick several from one product to accept them or combine them "
                          "into one brief.");
}

} // namespace

DecisionsView::DecisionsView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model),
      cards_([](const Recommendation& item) { return item.id; },
             [this](const Recommendation& item) { return new ReorderableCard(model_, item, true, grid_); },
             [](ReorderableCard& card, const Recommendation& item) { card.setRecommendation(item); }) {
    setObjectName(QStringLiteral("decisionsView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scaffold_ = new ScreenScaffold(this);
    outer->addWidget(scaffold_);
    QVBoxLayout* content = scaffold_->contentLayout();
    content->setSpacing(18);

    auto* header = new QHBoxLayout;
    title_ = new ScreenTitle(QStringLiteral("Decisions"), cardsSubtitle(), this);
    header->addWidget(title_, 1, Qt::AlignTop);
    addIdea_ = addOwnIdeaButton(model_, std::nullopt, RecommendationStatus::proposed, this);
    header->addWidget(addIdea_, 0, Qt::AlignTop);
    content->addLayout(header);

    empty_ = new EmptyStateView(QStringLiteral("tray"), QStringLiteral("Nothing to decide"),
                                QStringLiteral("New recommendations from your products will wait here."), this);
    content->addWidget(empty_);
    reading_ = new EmptyStateView(QStringLiteral("tray"), QStringLiteral("Reading recommendations\u2026"),
                                  QStringLiteral("They show here in a moment."), this);
    reading_->setObjectName(QStringLiteral("readingRecommendations"));
    content->addWidget(reading_);

    picker_ = new QWidget(this);
    picker_->setObjectName(QStringLiteral("decisionsViewPicker"));
    auto* pickerRow = new QHBoxLayout(picker_);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->addStretch(1);
    const ViewPicker segments = makeViewPicker({QStringLiteral("Cards"), QStringLiteral("Impact map")}, picker_);
    cardsChoice_ = segments.choices[0];
    mapChoice_ = segments.choices[1];
    connect(cardsChoice_, &QAbstractButton::clicked, this, [this] { setShowsMap(false); });
    connect(mapChoice_, &QAbstractButton::clicked, this, [this] { setShowsMap(true); });
    pickerRow->addWidget(segments.box);
    content->addWidget(picker_);

    grid_ = new QWidget(this);
    grid_->setObjectName(QStringLiteral("decisionCards"));
    // The cards of a row are as tall as its tallest, so their edges and footers line up.
    gridLayout_ = new AdaptiveGridLayout(cardMinimum, cardSpacing, true, grid_);
    content->addWidget(grid_);
    content->addStretch(1);

    building_ = new kit::FrameBatches(*this, [this] { buildBatch(); });
    // The next batch comes when the owner nears the end of the cards made: by scrolling, by a taller window, or
    // when the cards made turn out to end within a screenful (a reload took some away, the window is wide).
    QScrollArea* scroll = scaffold_->scrollArea();
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { considerNextBatch(); });
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { considerNextBatch(); });
    scroll->viewport()->installEventFilter(this);
    grid_->installEventFilter(this);

    // Kept behind another screen, the view catches up when it shows again.
    shownRefresh_ = new ShownRefresh(*this, [this] { refresh(); });
    connect(&model_, &AppModel::recommendationsChanged, shownRefresh_, &ShownRefresh::request);
    refresh();
}

DecisionsView::~DecisionsView() = default;

void DecisionsView::setShowsMap(bool showsMap) {
    if (showsMap == showsMap_) return;
    showsMap_ = showsMap;
    refresh();
}

std::vector<ReorderableCard*> DecisionsView::cards() const {
    if (!grid_->isVisibleTo(this)) return {};
    return cards_.widgets();
}

ReorderableCard* DecisionsView::card(const Uuid& id) const { return cards_.find(id); }

void DecisionsView::refresh() {
    // The model's awaiting recommendations in priority order, as the model keeps it: nothing of the whole list
    // is copied or walked here, only the head the cards show.
    revision_ = model_.recommendationsRevision();
    awaitingCount_ = model_.proposedOrder().size();

    // Not read yet: nothing is shown as if it were the list.
    const bool reading = !model_.hasReadRecommendations();
    reading_->setVisible(reading);
    const bool empty = awaitingCount_ == 0;
    empty_->setVisible(empty && !reading);
    picker_->setVisible(!empty);
    cardsChoice_->setSelected(!showsMap_);
    mapChoice_->setSelected(showsMap_);
    title_->setSubtitle(!empty && showsMap_ ? QString::fromUtf8(impactMapHint) : cardsSubtitle());
    grid_->setVisible(!empty && !showsMap_);
    if (!empty && showsMap_) {
        const std::vector<Recommendation> items = *mapItems();
        if (!map_) {
            map_ = new ImpactMap(model_, items, true, this);
            QVBoxLayout* content = scaffold_->contentLayout();
            content->insertWidget(content->indexOf(grid_), map_);
            map_->installEventFilter(this);
        } else {
            map_->setItems(items);
        }
    }
    if (map_) map_->setVisible(!empty && showsMap_);
    if (!empty && showsMap_) {
        building_->stop();
        considerNextBatch();
        return;
    }
    if (!empty && !showsMap_) {
        // The new list's head, as many cards as were due (at least the first batch): kept cards are updated in
        // place and those no longer in the head let go; of the new ones, a turn's worth is made now and the rest
        // on the next turns.
        dueHead_ = std::min(awaitingCount_, std::max(cardsPerBatch, dueHead_));
        madeHead_ = std::min(dueHead_, std::max(cardsPerTurn, madeHead_));
        cards_.show(*awaitingRecords(0, madeHead_), gridLayout_);
        if (!isPutAway(*this)) makeCardsInSight();
        considerNextBatch();
    } else {
        building_->stop();
    }
}

std::optional<std::vector<Recommendation>> DecisionsView::awaitingRecords(std::size_t from, std::size_t to) const {
    if (model_.recommendationsRevision() != revision_) return std::nullopt;
    const std::vector<Recommendation>& all = model_.recommendations();
    const std::vector<std::size_t>& order = model_.proposedOrder();
    std::vector<Recommendation> records;
    records.reserve(to - from);
    for (std::size_t position = from; position < to; ++position) records.push_back(all[order[position]]);
    return records;
}

std::optional<std::vector<Recommendation>> DecisionsView::mapItems() {
    if (model_.recommendationsRevision() != revision_) return std::nullopt;
    const std::vector<Recommendation>& all = model_.recommendations();
    std::map<std::pair<RatingLevel, RatingLevel>, std::size_t> perCell;
    std::vector<Recommendation> items;
    mapCut_ = false;
    for (const std::size_t index : model_.proposedOrder()) {
        const Recommendation& item = all[index];
        std::size_t& shown = perCell[{item.userImpact, item.effort}];
        if (shown < mapPerCell_) {
            items.push_back(item);
            ++shown;
        } else {
            mapCut_ = true;
        }
    }
    return items;
}

void DecisionsView::makeCardsInSight() {
    if (showsMap_ || !grid_->isVisibleTo(this) || madeHead_ >= dueHead_) return;
    // Not shown yet, the screen is made in its place: it will fill the widget it is made in. Made while hidden,
    // the cards are laid out with the rest of the screen when it shows.
    const QSize sight = isVisible() || !parentWidget() ? size() : parentWidget()->contentsRect().size();
    // The grid's width at the screen's width: its column, less the column's margins. The header above the
    // cards counts as nothing, so that the rows in sight are never too few.
    const QVBoxLayout* content = scaffold_->contentLayout();
    const QWidget* column = content->parentWidget();
    const QMargins margins = content->contentsMargins();
    const int columnWidth = column ? std::min(sight.width(), column->maximumWidth()) : sight.width();
    const GridColumns columns =
        gridColumns(std::max(1, columnWidth - margins.left() - margins.right()), cardMinimum, cardSpacing);
    const auto perRow = static_cast<std::size_t>(std::max(1, columns.count));
    const int cellWidth = static_cast<int>(columns.cellWidth);
    // Made a row at a time, as tall as its tallest card, and laid out together with the frame: not once a row.
    gridLayout_->setEnabled(false);
    const std::size_t before = madeHead_;
    double bottom = 0;
    for (std::size_t row = 0; bottom < sight.height(); row += perRow) {
        const std::size_t rowEnd = std::min(dueHead_, row + perRow);
        if (madeHead_ < rowEnd) {
            std::optional<std::vector<Recommendation>> cards = awaitingRecords(madeHead_, rowEnd);
            if (!cards) break;
            cards_.append(*cards, gridLayout_);
            madeHead_ = rowEnd;
        }
        if (row >= madeHead_) break;
        const std::vector<ReorderableCard*>& made = cards_.widgets();
        int tallest = 0;
        for (std::size_t index = row; index < std::min(made.size(), row + perRow); ++index)
            tallest = std::max(tallest, made[index]->heightForWidth(cellWidth));
        bottom += tallest + cardSpacing;
    }
    gridLayout_->setEnabled(true);
    if (madeHead_ == before) return;
    gridLayout_->invalidate();
    // Shown already: laid out now, from the grid up, so that the frame about to be painted holds them in place.
    if (!isVisible()) return;
    for (QWidget* above = grid_; above && above->layout(); above = above->parentWidget()) {
        above->layout()->activate();
        if (above == this) break;
    }
}

void DecisionsView::considerNextBatch() {
    if (building_->isActive() || !isVisible() || isPutAway(*this)) return;
    if (showsMap_) {
        if (map_ && mapCut_ && nearEndOf(*map_)) building_->start();
        return;
    }
    if (madeHead_ >= awaitingCount_) return;
    if (madeHead_ < dueHead_ || nearEndOf(*grid_)) building_->start();
}

bool DecisionsView::nearEndOf(const QWidget& content) const {
    const QWidget* viewport = scaffold_->scrollArea()->viewport();
    const int bottom = content.mapTo(viewport, QPoint(0, content.height())).y();
    return bottom <= 2 * viewport->height();
}

void DecisionsView::buildBatch() {
    // Put away meanwhile: the batch waits until the screen shows again and the owner still nears the end.
    if (!isVisible() || isPutAway(*this)) return;
    if (showsMap_) {
        if (!map_ || !mapCut_) return;
        mapPerCell_ += cardsPerBatch;
        std::optional<std::vector<Recommendation>> items = mapItems();
        if (!items) {
            refresh();
            return;
        }
        // The items shown are kept; each cell adds its next ones below them.
        map_->setItems(*items);
        return;
    }
    if (madeHead_ >= awaitingCount_) return;
    // The rest of the cards due, or (the owner near the end of those made) a batch more; a turn's worth now.
    if (madeHead_ >= dueHead_) dueHead_ = std::min(awaitingCount_, dueHead_ + cardsPerBatch);
    const std::size_t to = std::min(dueHead_, madeHead_ + cardsPerTurn);
    std::optional<std::vector<Recommendation>> batch = awaitingRecords(madeHead_, to);
    if (!batch) {
        // The model's list changed and its notice has not reached the screen yet: read it again first.
        refresh();
        return;
    }
    cards_.append(*batch, gridLayout_);
    madeHead_ = to;
    if (madeHead_ < dueHead_) {
        building_->start();
        return;
    }
    // Once the grid is laid out with the new cards, its resize considers the batch after this one.
}

bool DecisionsView::event(QEvent* event) {
    // Shown again: a refresh the recommendations asked for while the screen was away has run by now (its filter
    // sees the event first); the owner may be at the end of the cards made.
    if (event->type() == QEvent::Show) {
        const bool handled = QWidget::event(event);
        makeCardsInSight();
        considerNextBatch();
        return handled;
    }
    return QWidget::event(event);
}

bool DecisionsView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize &&
        (watched == grid_ || watched == scaffold_->scrollArea()->viewport() || (map_ && watched == map_)))
        considerNextBatch();
    return QWidget::eventFilter(watched, event);
}

void registerDecisionScreens(ScreenRegistry& screens) {
    screens.addScreen(
        Route::Kind::decisions,
        [](AppModel& model, const Route&, QWidget* parent) { return new DecisionsView(model, parent); },
        // Coming back shows the cards again; the cards themselves are kept.
        [](QWidget& screen, AppModel&, const Route&) {
            if (auto* view = dynamic_cast<DecisionsView*>(&screen)) view->setShowsMap(false);
        });
}

} // namespace bw
