/*
 * Sorts recommendations into three columns, or puts the awaiting ones on an impact map, and turns
 * drops between columns into model operations. refresh is the hub: new items, a switch of view and
 * changes to roadmap or briefs all lead there, and boardLists splits the items for the lanes. A
 * lane makes the cards in sight at once and the others in later batches, taking turns with its
 * neighbours through the board. A drop moves no card by itself: it starts an operation or asks for
 * a priority, and the lists change when setItems brings the new records.
 */
#include "app/views/board/RecommendationBoard.h"

#include "app/kit/Controls.h"
#include "app/kit/Forms.h"
#include "app/kit/Icons.h"
#include "app/kit/Layouts.h"
#include "app/kit/Palette.h"
#include "app/kit/Screen.h"
#include "app/kit/StartOperation.h"
#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "app/model/PendingWork.h"
#include "app/views/board/BoardCards.h"
#include "app/views/board/ImpactMap.h"
#include "app/views/board/ShippedWork.h"
#include "core/Roadmap.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace bw {

using namespace kit;

namespace board_detail {

// The columns from left to right. refresh fills columns_ by the positions 0, 1 and 2, so a change
// of order here has to be made there too. Declined recommendations have no column.
constexpr std::array<RecommendationStatus, 3> lanes = {RecommendationStatus::proposed, RecommendationStatus::accepted,
                                                       RecommendationStatus::parked};

// For declined, find returns the end and the index is 3, one past the last lane;
// RecommendationBoard::lane turns that into null.
std::size_t laneIndex(RecommendationStatus lane) {
    return static_cast<std::size_t>(std::find(lanes.begin(), lanes.end(), lane) - lanes.begin());
}

// The "plus" at the end of a column header.
class PlusButton final : public QAbstractButton {
public:
    explicit PlusButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(20, 20);
        setCursor(Qt::PointingHandCursor);
        // Can be reached by Tab as well as by a click; the ring drawn in paintEvent shows when it
        // has the focus.
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setOpacity(isEnabled() ? 1.0 : 0.4);
        // A symbol of 11 in a square of 20 leaves (20 - 11) / 2 = 4.5 on each side. The pixel
        // ratio keeps it sharp on dense screens.
        painter.drawPixmap(QPointF(4.5, 4.5),
                           symbolPixmap(QStringLiteral("plus"), 11, Palette::accentLight(), devicePixelRatioF()));
        if (hasFocus()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(Palette::accentLight(), 1));
            // A pen of width 1 paints half a pixel to each side of its path, so the path is drawn
            // in by 0.5 to keep the whole line inside the widget.
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        }
    }
};

// Capitalised stored name: "High".
QString priorityTitle(RatingLevel level) {
    QString name = QString::fromLatin1(storedValue(level));
    if (!name.isEmpty()) name[0] = name[0].toUpper();
    return name;
}

} // namespace board_detail

// The button is the context of both connections, so they end with it. The model is captured by
// reference and has to outlive the button, while the product and the destination are fixed when
// the button is made.
QAbstractButton* addOwnIdeaButton(AppModel& model, std::optional<Uuid> productID, RecommendationStatus destination,
                                  QWidget* parent) {
    auto* button = new KitButton(QStringLiteral("Add Your Own Idea"), KitButton::Style::quiet, parent);
    button->setObjectName(QStringLiteral("addOwnIdea"));
    QObject::connect(button, &QAbstractButton::clicked, button, [&model, productID, destination] {
        model.setEditor(Editor::addIdea(Editor::AddIdea{productID, destination, std::string(), std::nullopt}));
    });
    // An idea can only be added while the model has entries. It is run once by hand below, as the
    // signal reports only later changes.
    const auto usable = [button, &model] { button->setEnabled(!model.entries().empty()); };
    QObject::connect(&model, &AppModel::entriesChanged, button, usable);
    usable();
    return button;
}

// Splits the items in one pass. Declined ones are left out, shipped ones leave the accepted column
// for a list of their own, and parked ones keep the order they came in.
BoardLists boardLists(const AppModel& model, const std::vector<Recommendation>& items) {
    BoardLists lists;
    // Each accepted item with its rank: 0 without any work progress, 1 when planned, 2 at any
    // other stage short of shipped.
    std::vector<std::pair<int, Recommendation>> accepted;
    for (const Recommendation& item : items) {
        switch (item.status) {
        case RecommendationStatus::proposed: lists.awaiting.push_back(item); break;
        case RecommendationStatus::parked: lists.parked.push_back(item); break;
        case RecommendationStatus::declined: break;
        case RecommendationStatus::accepted: {
            const std::optional<WorkProgress> progress = model.workProgress(item);
            if (!progress) {
                accepted.emplace_back(0, item);
            } else if (progress->stage == WorkStage::shipped) {
                lists.shipped.push_back(item);
            } else {
                accepted.emplace_back(progress->stage == WorkStage::planned ? 1 : 2, item);
            }
            break;
        }
        }
    }
    lists.awaiting = PriorityOrder::sorted(std::move(lists.awaiting));
    // The sort has to be stable so that items of equal rank keep their given order: A with rank 2,
    // B with 0, C with 1 and D with 0 become B, D, C, A.
    std::stable_sort(accepted.begin(), accepted.end(),
                     [](const auto& first, const auto& second) { return first.first < second.first; });
    for (auto& [order, item] : accepted) lists.accepted.push_back(std::move(item));
    return lists;
}

// Declined has no column, so it gets an empty title here and the neutral colour in laneColour.
QString laneTitle(RecommendationStatus lane) {
    switch (lane) {
    case RecommendationStatus::proposed: return QStringLiteral("Awaiting your decision");
    case RecommendationStatus::accepted: return QStringLiteral("Accepted");
    case RecommendationStatus::parked: return QStringLiteral("Parked");
    case RecommendationStatus::declined: break;
    }
    return {};
}

QColor laneColour(RecommendationStatus lane) {
    switch (lane) {
    case RecommendationStatus::proposed: return Palette::attention();
    case RecommendationStatus::accepted: return Palette::building();
    case RecommendationStatus::parked: return Palette::positive();
    case RecommendationStatus::declined: break;
    }
    return Palette::textTertiary();
}

// ---------------------------------------------------------------------------------------------------------

BoardLane::BoardLane(RecommendationBoard& board, AppModel& model, RecommendationStatus lane, QWidget* parent)
    : QObject(parent), board_(board), lane_(lane),
      awaiting_([](const Recommendation& item) { return item.id; },
                [this, &model](const Recommendation& item) { return new ReorderableCard(model, item, false, column_); },
                [](ReorderableCard& card, const Recommendation& item) { card.setRecommendation(item); }),
      movable_([](const Recommendation& item) { return item.id; },
               [this, &model](const Recommendation& item) { return new MovableCard(model, item, column_); },
               [](MovableCard& card, const Recommendation& item) { card.setRecommendation(item); }) {
    // The card makers handed to awaiting_ and movable_ above read column_ only when they are
    // called, so it may still be unset at this point. No card may be made before column_ is
    // assigned below.
    const QString title = laneTitle(lane);
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    row->addWidget(new ColourDot(laneColour(lane), header));
    auto* caption = new MonoLabel(title, header);
    caption->setObjectName(QStringLiteral("laneTitle"));
    row->addWidget(caption);
    row->addStretch(1);
    count_ = plainLabel(QStringLiteral("0"), kitFont(11, QFont::Medium, FontStyle::mono), Palette::textTertiary(), header);
    count_->setObjectName(QStringLiteral("laneCount"));
    row->addWidget(count_);
    auto* plus = new board_detail::PlusButton(header);
    plus->setObjectName(QStringLiteral("laneAddIdea"));
    plus->setToolTip(QStringLiteral("Add your own idea to this column"));
    plus->setAccessibleName(QStringLiteral("Add your own idea to ") + title);
    // The product is asked of the board at click time, while the lane is fixed; the new idea
    // starts in this column's status.
    connect(plus, &QAbstractButton::clicked, this, [&model, &board, lane] {
        model.setEditor(Editor::addIdea(Editor::AddIdea{board.productID(), lane, std::string(), std::nullopt}));
    });
    row->addWidget(plus);
    addIdea_ = plus;

    column_ = new BoardColumn(header, 320, 10, parent);
    column_->setObjectName(QStringLiteral("lane-") + QString::fromLatin1(storedValue(lane)));
    // Qt sends drag events only to a widget that accepts drops. The filter installed next brings
    // them to BoardLane::eventFilter, so the column needs no drag code for them.
    column_->setAcceptDrops(true);
    column_->installEventFilter(this);
    // Makes the batches that follow the first one. A lane that is refused its turn starts the
    // timer again, so its cards are put off and not dropped.
    building_ = new FrameBatches(*column_, [this] {
        // Another lane made its batch in this turn: this one's comes in the next.
        if (!board_.takeBuildingTurn()) {
            building_->start();
            return;
        }
        buildBatch(cardsPerBatch);
    });
    // Stays in the column for good; show only switches its visibility with the list.
    nothingHere_ = plainLabel(QStringLiteral("Nothing here"), kitFont(12.5), Palette::textTertiary(), column_);
    nothingHere_->setObjectName(QStringLiteral("nothingHere"));
    nothingHere_->setContentsMargins(6, 6, 6, 6);
    column_->contentLayout()->addWidget(nothingHere_);
}

// The batch callback uses this lane and its board, so none may arrive once the lane is being
// destroyed.
BoardLane::~BoardLane() {
    if (building_) building_->stop();
}

// A lane fills only one of its two sets: awaiting_ for proposed, movable_ for the others. Cards
// still to be built are missing here until finishBuilding or the last batch.
std::vector<QWidget*> BoardLane::cards() const {
    if (lane_ == RecommendationStatus::proposed) return {awaiting_.widgets().begin(), awaiting_.widgets().end()};
    return {movable_.widgets().begin(), movable_.widgets().end()};
}

ReorderableCard* BoardLane::reorderableCard(const Uuid& id) const { return awaiting_.find(id); }

MovableCard* BoardLane::movableCard(const Uuid& id) const { return movable_.find(id); }

// May be called while an earlier list is still being built: pending_ is replaced whole, so the
// batches that follow work from the new list. The count gives the full length at once, even where
// cards are still to come.
void BoardLane::show(const std::vector<Recommendation>& list) {
    const QString number = QString::number(list.size());
    if (count_->text() != number) count_->setText(number);
    nothingHere_->setVisible(list.empty());
    pending_ = list;
    // Makes the cards in sight straight away, so the column does not first appear empty; the
    // others are left to building_.
    buildBatch(cardsAtOnce());
}

namespace {

// The part of `widget` its window shows, in the widget's own coordinates: its rectangle cut by every widget
// around it (the scroll area's viewport among them).
QRect partInSight(const QWidget& widget) {
    // Everything is kept in the widget's own coordinates: offset sums the positions passed on the
    // way up, and each parent's rectangle is shifted back by it. A widget 800 high at y -200 in a
    // viewport 600 high gives an offset of -200, so the viewport covers rows 200 to 799 and those
    // are the part in sight.
    QRect shown = widget.rect();
    QPoint offset;
    for (const QWidget* at = &widget; !at->isWindow() && at->parentWidget(); at = at->parentWidget()) {
        offset += at->pos();
        shown &= at->parentWidget()->rect().translated(-offset);
        // Once nothing is left, no widget further out can bring any of it back.
        if (shown.isEmpty()) return {};
    }
    return shown;
}

} // namespace

// How many cards to make without waiting: enough to fill the part in sight, none when no card
// would be seen, and never more than cardsPerBatch. Dividing by the shortest card errs towards too
// many, so no gap is left at the bottom.
std::size_t BoardLane::cardsAtOnce() const {
    // No card is shorter than its insets around a line of tags, one of title and its footer; with the gap
    // after it, a window shows at most this many of a column, even with nothing above it.
    constexpr int shortestCard = 96;
    if (!column_->isVisible()) {
        // A column not on show in a scrolling page gets no cards at once; they all come in the
        // later batches.
        if (onScrollingPage(*column_)) return 0;
        // With no visible part to measure, the taller of window and column stands in. A height of
        // 700 gives 700 / 96 = 7, plus 1 for a card cut off at the edge: 8, unless cardsPerBatch
        // is lower.
        const int tallest = std::max(column_->window()->height(), column_->height());
        return std::min(cardsPerBatch, static_cast<std::size_t>(tallest / shortestCard) + 1);
    }
    const QRect shown = partInSight(*column_);
    // Space above the content layout holds no cards, so the count starts at the lower of the two
    // edges.
    const int top = std::max(shown.top(), column_->contentLayout()->geometry().top());
    // The second test is for a column of which only the part above its cards is in sight.
    if (shown.isEmpty() || shown.bottom() < top) return 0;
    // With top at 100 and the bottom at 590, 490 / 96 gives 5, and the card cut by the edge makes
    // it 6.
    return std::min(cardsPerBatch, static_cast<std::size_t>((shown.bottom() - top) / shortestCard) + 1);
}

// Makes all the cards still missing in one go, without asking the board for a turn. No more cards
// can be missing than pending_ holds, so its size is a large enough batch.
void BoardLane::finishBuilding() {
    if (!isBuilding()) return;
    building_->stop();
    buildBatch(pending_.size());
}

// Brings the column in line with the part of pending_ that withNext picks for this batch, then
// either asks for another batch or ends the building.
void BoardLane::buildBatch(std::size_t batch) {
    std::vector<Recommendation> shown;
    // Showing a card lays out its column at once, and the column's new size the screen around it: the column
    // is laid out once for the whole batch instead of once for each card shown, which would take time in
    // proportion to the cards made and the screen for every new one. The cards that leave go first, while the
    // column's layout still follows its children. A column not on show is laid out when it shows, at the size
    // it is given then: laying it out now would place its cards at a size it never has.
    const auto place = [this](auto& rows, const std::vector<Recommendation>& records) {
        const auto& cards = rows.update(records);
        QLayout* stack = column_->layout();
        stack->setEnabled(false);
        placeInOrder(column_->contentLayout(), std::vector<QWidget*>(cards.begin(), cards.end()), 1);
        stack->setEnabled(true);
        if (column_->isVisible()) stack->activate();
    };
    if (lane_ == RecommendationStatus::proposed) {
        shown = awaiting_.withNext(pending_, batch);
        place(awaiting_, shown);
    } else {
        shown = movable_.withNext(pending_, batch);
        place(movable_, shown);
    }
    // Fewer records shown than pending means cards are still due. Otherwise the list is complete,
    // and the lane's copy of it is let go.
    if (shown.size() < pending_.size()) {
        building_->start();
    } else {
        building_->stop();
        pending_.clear();
    }
}

// Sees the column's events before the column does: true ends an event here, false lets it go on to
// the column. A drag without text is passed on untouched.
bool BoardLane::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        // Only a first sieve, as any text is let in. Whether it names a recommendation of this
        // board is settled by dropOnLane, so a column can light up for a drop it then turns down.
        if (!drag->mimeData()->hasText()) return false;
        drag->acceptProposedAction();
        board_.enterLane(lane_);
        return true;
    }
    // The highlight was set on entering, so a move only has to be accepted.
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!drag->mimeData()->hasText()) return false;
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::DragLeave: board_.leaveLane(lane_); return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const bool taken = board_.dropOnLane(drop->mimeData(), lane_);
        // Qt sends no DragLeave after a drop, so without this the column would stay highlighted.
        // It is done whether or not the drop was taken.
        board_.leaveLane(lane_);
        if (taken) {
            drop->setDropAction(Qt::MoveAction);
            drop->accept();
        } else {
            drop->ignore();
        }
        return true;
    }
    default: return false;
    }
}

// ---------------------------------------------------------------------------------------------------------

namespace {

QString boardHint() {
    return QStringLiteral("Drag cards between columns or to set your order. Tick several to combine them into one "
                          "brief.");
}

} // namespace

RecommendationBoard::RecommendationBoard(AppModel& model, const std::vector<Recommendation>& items,
                                         const Uuid& productID, QWidget* parent)
    : QWidget(parent), model_(model), items_(items), productID_(productID) {
    setObjectName(QStringLiteral("recommendationBoard"));
    // The board and its lanes paint nothing of their own: as the lanes' batches make them taller, only what is
    // newly in sight is painted (the columns repaint their bottom edges), not all of the board.
    setAttribute(Qt::WA_StaticContents);
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(12);

    auto* header = new QHBoxLayout;
    hint_ = plainLabel(boardHint(), kitFont(12), Palette::textTertiary(), this);
    hint_->setObjectName(QStringLiteral("boardHint"));
    hint_->setWordWrap(true);
    header->addWidget(hint_, 1);
    const ViewPicker picker = makeViewPicker({QStringLiteral("Board"), QStringLiteral("Impact map")}, this);
    picker.box->setObjectName(QStringLiteral("boardViewPicker"));
    boardChoice_ = picker.choices[0];
    mapChoice_ = picker.choices[1];
    connect(boardChoice_, &QAbstractButton::clicked, this, [this] { setShowsMap(false); });
    connect(mapChoice_, &QAbstractButton::clicked, this, [this] { setShowsMap(true); });
    header->addWidget(picker.box, 0, Qt::AlignVCenter);
    stack_->addLayout(header);

    lanes_ = new QWidget(this);
    lanes_->setObjectName(QStringLiteral("boardLanes"));
    lanes_->setAttribute(Qt::WA_StaticContents);
    auto* grid = new AdaptiveGridLayout(280, 10, true, lanes_);
    // Both the lane object and its column are children of lanes_ and go with it; the grid arranges
    // only the columns.
    for (std::size_t index = 0; index < board_detail::lanes.size(); ++index) {
        columns_[index] = new BoardLane(*this, model_, board_detail::lanes[index], lanes_);
        grid->addWidget(columns_[index]->column());
    }
    stack_->addWidget(lanes_);

    shipped_ = new ShippedWork(model_, {}, this);
    stack_->addWidget(shipped_);

    // The lists depend on the work stages too.
    connect(&model_, &AppModel::roadmapItemsChanged, this, &RecommendationBoard::refresh);
    connect(&model_, &AppModel::briefsChanged, this, &RecommendationBoard::refresh);
    // Fills the lanes and the shipped work for the first time, so it needs every widget made
    // above.
    refresh();
}

RecommendationBoard::~RecommendationBoard() {
    // The dialog is a child of the window and not of the board, so it would otherwise stay open
    // with buttons that do nothing, their connections having ended with the board.
    if (parkingDialog_) delete parkingDialog_.data();
}

void RecommendationBoard::setItems(const std::vector<Recommendation>& items) {
    items_ = items;
    // The recommendation waiting for its priority follows its reloaded self.
    if (parking_) {
        const auto found = std::find_if(items_.begin(), items_.end(),
                                        [&](const Recommendation& item) { return item.id == parking_->id; });
        // If the new list no longer holds the item, the last known record is kept.
        if (found != items_.end()) parking_ = *found;
    }
    refresh();
}

QMessageBox* RecommendationBoard::parkingDialog() const { return parkingDialog_.data(); }

// Null for declined, which has no column.
BoardLane* RecommendationBoard::lane(RecommendationStatus lane) const {
    const std::size_t index = board_detail::laneIndex(lane);
    return index < columns_.size() ? columns_[index] : nullptr;
}

// Choosing the view already on show does nothing; otherwise refresh swaps the two.
void RecommendationBoard::setShowsMap(bool showsMap) {
    if (showsMap == showsMap_) return;
    showsMap_ = showsMap;
    refresh();
}

void RecommendationBoard::refresh() {
    boardChoice_->setSelected(!showsMap_);
    mapChoice_->setSelected(showsMap_);
    hint_->setText(showsMap_ ? QString::fromUtf8(impactMapHint) : boardHint());
    const BoardLists lists = boardLists(model_, items_);
    // Comes before the lanes get their lists, because BoardLane::cardsAtOnce goes by what is
    // visible: filled while still hidden, the lanes would reckon as for a column that is not on
    // show.
    lanes_->setVisible(!showsMap_);
    if (showsMap_) {
        shipped_->hide();
        if (!map_) {
            map_ = new ImpactMap(model_, lists.awaiting, false, this);
            // Made on first use and kept from then on. It goes in at the position of the hidden
            // lanes and so takes their place on the page; only awaiting recommendations are given
            // to it.
            stack_->insertWidget(stack_->indexOf(lanes_), map_);
        } else {
            map_->setItems(lists.awaiting);
        }
        map_->show();
        // The lanes are not updated while the map shows. Going back to the board passes through
        // refresh again, which gives them the current lists.
        return;
    }
    if (map_) map_->hide();
    columns_[0]->show(lists.awaiting);
    columns_[1]->show(lists.accepted);
    columns_[2]->show(lists.parked);
    shipped_->setItems(lists.shipped); // it hides itself while empty
}

// Answers whether the drop was taken, not whether anything came of it: for the parked lane that is
// true as soon as the dialog opens, even if it is then cancelled.
bool RecommendationBoard::dropOnLane(const QMimeData* data, RecommendationStatus lane) {
    const std::optional<Uuid> id = droppedRecommendationID(data);
    if (!id) return false;
    const auto found =
        std::find_if(items_.begin(), items_.end(), [&](const Recommendation& item) { return item.id == *id; });
    if (found == items_.end()) return false;
    // A copy, because items_ is replaced by setItems, and an iterator into it would not survive a
    // reload that comes while an operation is being started.
    const Recommendation recommendation = *found;
    // A card dropped on its own column has nothing to change, and one that has a brief cannot be
    // moved by dragging.
    if (recommendation.status == lane || recommendation.hasBrief()) return false;
    switch (lane) {
    case RecommendationStatus::proposed:
        startOperation(this, model_.restoreRecommendation(recommendation.id));
        return true;
    case RecommendationStatus::accepted:
        startOperation(this, model_.acceptRecommendations({recommendation.id}));
        return true;
    case RecommendationStatus::parked: askParkingPriority(recommendation); return true;
    case RecommendationStatus::declined: return false;
    }
    return false;
}

void RecommendationBoard::finishBuilding() {
    for (BoardLane* column : columns_) column->finishBuilding();
}

bool RecommendationBoard::isBuilding() const {
    return std::any_of(columns_.begin(), columns_.end(), [](const BoardLane* column) { return column->isBuilding(); });
}

// Lets one lane build per turn of the event loop, so the work of several lanes is spread out. With
// three lanes due together the first gets true, and the other two get false and start their timers
// again. The cards that show makes at once are not counted as a turn.
bool RecommendationBoard::takeBuildingTurn() {
    if (turnTaken_) return false;
    turnTaken_ = true;
    // Cleared by the next turn's posted events: the lanes' timers due in this turn all run before it.
    QMetaObject::invokeMethod(this, [this] { turnTaken_ = false; }, Qt::QueuedConnection);
    return true;
}

// Lights one column and clears the others in the same pass. On the way from Accepted to Parked the
// enter may come before the leave: targetLane_ is then parked, so the late leaveLane for accepted
// changes nothing.
void RecommendationBoard::enterLane(RecommendationStatus lane) {
    targetLane_ = lane;
    for (BoardLane* column : columns_) column->column()->setHighlighted(column->lane() == lane);
}

void RecommendationBoard::leaveLane(RecommendationStatus lane) {
    // Another column may have taken the highlight already.
    if (targetLane_ != lane) return;
    targetLane_.reset();
    for (BoardLane* column : columns_) column->column()->setHighlighted(false);
}

void RecommendationBoard::askParkingPriority(const Recommendation& recommendation) {
    // Has to come before the new request is stored: closing the old dialog emits finished, whose
    // handler resets parking_ and would wipe a request set earlier.
    if (parkingDialog_) parkingDialog_->close();
    parking_ = recommendation;
    auto* box = new QMessageBox(window());
    box->setObjectName(QStringLiteral("parkingDialog"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setWindowTitle(QStringLiteral("Park with which priority?"));
    box->setText(QStringLiteral("Park with which priority?"));
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(qs(recommendation.title));
    // The title is shown as written, never as markup.
    if (auto* message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        // setTextFormat on the box covers only its main text. The informative text has a label of
        // its own, made by setInformativeText and found by the name Qt gives it, so this has to
        // follow that call.
        message->setTextFormat(Qt::PlainText);
    }
    widenMessageText(*box);
    for (RatingLevel level : {RatingLevel::high, RatingLevel::medium, RatingLevel::low}) {
        QPushButton* button = box->addButton(board_detail::priorityTitle(level), QMessageBox::AcceptRole);
        button->setObjectName(QStringLiteral("park-") + board_detail::priorityTitle(level));
        // Copied for the handler, since the parameter is a reference that may be gone when a
        // button is clicked.
        const Uuid id = recommendation.id;
        connect(button, &QAbstractButton::clicked, this, [this, id, level] {
            startOperation(this, model_.parkRecommendations(id, level, std::string()));
        });
    }
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("park-Cancel"));
    box->setEscapeButton(cancel);
    // Cancel answers both Escape and Enter, so a key pressed too soon parks nothing.
    box->setDefaultButton(cancel);
    const QPointer<QMessageBox> shown = box;
    connect(box, &QDialog::finished, this, [this, shown] {
        // Only the dialog of the current request clears it.
        if (parkingDialog_ == shown) parking_.reset();
    });
    parkingDialog_ = box;
    // Returns without waiting for an answer, so the drop that led here is finished before a
    // priority is chosen.
    box->open();
}

} // namespace bw
