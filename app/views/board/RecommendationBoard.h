#pragma once

// The decision board of one product: its recommendations in three columns by status (Awaiting your
// decision, Accepted, Parked) with the shipped work below, or, at the owner's choice, the Awaiting ones on
// the impact map. Cards are dragged between columns to accept, park (after asking the priority) or send
// back, and onto an Awaiting card to set the owner's order. Each column header adds an idea of the owner's
// own straight into that column. Declined recommendations are shown nowhere.

#include "app/kit/FrameBatches.h"
#include "app/kit/KeyedRows.h"
#include "core/Recommendation.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QMessageBox;
class QMimeData;
class QVBoxLayout;

namespace bw {

class AppModel;
class ImpactMap;
class MovableCard;
class ReorderableCard;
class RecommendationBoard;
class ShippedWork;

namespace kit {
class BoardColumn;
class PillButton;
} // namespace kit

// "Add Your Own Idea": opens the add-idea sheet for the product (none: the owner picks one) and the
// destination column; unusable while the portfolio is empty.
QAbstractButton* addOwnIdeaButton(AppModel& model, std::optional<Uuid> productID, RecommendationStatus destination,
                                  QWidget* parent);

// The board's lists, from the items as given.
struct BoardLists {
    // Proposed, in priority order.
    std::vector<Recommendation> awaiting;
    // Accepted and not shipped: no brief yet, then planned, then in progress; equal stages keep their order.
    std::vector<Recommendation> accepted;
    // Parked, in the items' order.
    std::vector<Recommendation> parked;
    // Accepted whose work has shipped, in the items' order.
    std::vector<Recommendation> shipped;
};
BoardLists boardLists(const AppModel& model, const std::vector<Recommendation>& items);

// The title of a lane's column; its dot colour.
QString laneTitle(RecommendationStatus lane);
QColor laneColour(RecommendationStatus lane);

// One column of the board: its header (dot, title, count, add-idea button), "Nothing here" while empty,
// and its cards. The column is a drop target: it takes a card of this board that may move into it.
class BoardLane final : public QObject {
public:
    BoardLane(RecommendationBoard& board, AppModel& model, RecommendationStatus lane, QWidget* parent);
    ~BoardLane() override;
    RecommendationStatus lane() const { return lane_; }
    kit::BoardColumn* column() const { return column_; }
    QLabel* count() const { return count_; }
    QLabel* nothingHere() const { return nothingHere_; }
    QAbstractButton* addIdea() const { return addIdea_; }
    // The cards shown, in order (only one kind is used per lane).
    std::vector<QWidget*> cards() const;
    ReorderableCard* reorderableCard(const Uuid& id) const;
    MovableCard* movableCard(const Uuid& id) const;
    // Shows the list: the cards already made at once, in the list's order, with as many new ones as the part
    // of the column in sight can show (cardsAtOnce); the rest follow in batches a turn of the event loop apart,
    // after the frame that shows the list, so a long lane never holds up the screen.
    void show(const std::vector<Recommendation>& list);
    // True while cards of the list shown remain to be made.
    bool isBuilding() const { return building_ && building_->isActive(); }
    // Makes every card of the list shown that is still to be made, now.
    void finishBuilding();
    // How many new cards each later turn makes, and at most the turn that shows a list.
    static constexpr std::size_t cardsPerBatch = 8;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // How many new cards the column makes in the turn it shows a list: no more than the part of its card area
    // in sight can show, and never more than a batch. A column on a page that scrolls and not on show yet makes
    // none: where the page will place it is not known until it is laid out, and a board on a page mostly
    // starts below the fold. Anywhere else, as many as its window is tall enough to show.
    std::size_t cardsAtOnce() const;
    // Shows the cards made and up to `batch` new ones of the pending list; schedules the next turn while some
    // remain.
    void buildBatch(std::size_t batch);

    RecommendationBoard& board_;
    RecommendationStatus lane_;
    kit::BoardColumn* column_;
    QLabel* count_;
    QLabel* nothingHere_;
    QAbstractButton* addIdea_;
    kit::KeyedRows<ReorderableCard, Recommendation> awaiting_;
    kit::KeyedRows<MovableCard, Recommendation> movable_;
    // The list being shown while some of its cards are still to be made.
    std::vector<Recommendation> pending_;
    // The batches after the first frame of the column (owned by the column).
    QPointer<kit::FrameBatches> building_;
};

class RecommendationBoard final : public QWidget {
public:
    RecommendationBoard(AppModel& model, const std::vector<Recommendation>& items, const Uuid& productID,
                        QWidget* parent = nullptr);
    ~RecommendationBoard() override;
    void setItems(const std::vector<Recommendation>& items);
    const std::vector<Recommendation>& items() const { return items_; }
    const Uuid& productID() const { return productID_; }

    bool showsMap() const { return showsMap_; }
    void setShowsMap(bool showsMap);
    std::optional<RecommendationStatus> targetLane() const { return targetLane_; }
    const std::optional<Recommendation>& parking() const { return parking_; }
    // The priority dialog while it is up.
    QMessageBox* parkingDialog() const;

    BoardLane* lane(RecommendationStatus lane) const;
    // The impact map once it has been shown; the shipped work section.
    ImpactMap* impactMap() const { return map_; }
    ShippedWork* shippedWork() const { return shipped_; }
    QWidget* lanes() const { return lanes_; }
    kit::PillButton* boardChoice() const { return boardChoice_; }
    kit::PillButton* mapChoice() const { return mapChoice_; }

    // A drop of `data` on the column of `lane`: answers whether it was taken, and starts what it asks.
    bool dropOnLane(const QMimeData* data, RecommendationStatus lane);
    // Makes every card of every lane that is still to be made, now.
    void finishBuilding();
    // True while a lane still makes cards.
    bool isBuilding() const;
    // Whether a lane may make its batch in this turn of the event loop: the lanes take turns, so that one turn
    // holds one lane's batch, not each lane's at once. True at most once a turn.
    bool takeBuildingTurn();

    // A drag entering and leaving the column of `lane`.
    void enterLane(RecommendationStatus lane);
    void leaveLane(RecommendationStatus lane);

private:
    void refresh();
    void askParkingPriority(const Recommendation& recommendation);

    AppModel& model_;
    std::vector<Recommendation> items_;
    Uuid productID_;
    bool showsMap_ = false;
    std::optional<RecommendationStatus> targetLane_;
    std::optional<Recommendation> parking_;
    QPointer<QMessageBox> parkingDialog_;
    QLabel* hint_;
    kit::PillButton* boardChoice_;
    kit::PillButton* mapChoice_;
    QVBoxLayout* stack_;
    QWidget* lanes_;
    std::array<BoardLane*, 3> columns_{};
    ShippedWork* shipped_;
    ImpactMap* map_ = nullptr;
    bool turnTaken_ = false; // a lane made its batch in this turn
};

} // namespace bw
