/*
 * Carries a recommendation between cards as its id in plain text and asks the model to move it
 * when it lands. CardDragSource watches the inner card's mouse events and, once a press has moved
 * far enough, calls dragFromWindow, which starts the drag from a timer. ReorderableCard reads the
 * id back in takeDrop and starts the move; it does not rearrange any cards itself.
 */
#include "app/views/board/BoardCards.h"

#include "app/kit/StartOperation.h"
#include "app/model/AppModel.h"
#include "app/views/board/RecommendationCard.h"
#include "core/Recommendation.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace bw {

QMimeData* recommendationPayload(const Uuid& id) {
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(id.text()));
    return data;
}

std::optional<Uuid> droppedRecommendationID(const QMimeData* data) {
    if (!data || !data->hasText()) return std::nullopt;
    return Uuid::parse(data->text().toStdString());
}

namespace board_cards_detail {

// Drags the recommendation from the window once the event that asked for it is done; nothing when the
// button was let go meanwhile.
void dragFromWindow(RecommendationCard* card) {
    // All the drag needs is taken from the card now and copied into the callback, because the card
    // may be gone when it runs. The window is the timer's context, so nothing runs if the window
    // is destroyed first.
    QWidget* window = card->window();
    const Uuid id = card->recommendation().id;
    const QPixmap image = card->grab();
    const QPoint hotSpot = card->mapFromGlobal(QCursor::pos());
    QTimer::singleShot(0, window, [window, id, image, hotSpot] {
        if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) return;
        // exec returns only when the drag ends and events are handled meanwhile, so the window can
        // be destroyed and take the drag, its child, with it; the QPointer is then null and
        // deleteLater is skipped.
        QPointer<QDrag> drag = new QDrag(window);
        drag->setMimeData(recommendationPayload(id));
        drag->setPixmap(image);
        drag->setHotSpot(hotSpot);
        drag->exec(Qt::MoveAction, Qt::MoveAction);
        if (drag) drag->deleteLater();
    });
}

} // namespace board_cards_detail

CardDragSource::CardDragSource(RecommendationCard* card, QObject* parent) : QObject(parent), card_(card) {
    // The card takes the presses; the tick box and "Mark Shipped…" keep theirs.
    card_->installEventFilter(this);
}

bool CardDragSource::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        pressed_ = mouse->button() == Qt::LeftButton;
        // Cleared on each press as well, since a drag can end without its release reaching the
        // card; the next click's release would otherwise be swallowed.
        dragged_ = false;
        pressedAt_ = mouse->globalPosition().toPoint();
        return false;
    }
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!enabled_ || !pressed_ || !(mouse->buttons() & Qt::LeftButton)) return false;
        // The distance is the sum of both axes: with a drag distance of 10, 6 across and 3 down is
        // still a click, 6 and 4 starts the drag.
        if ((mouse->globalPosition().toPoint() - pressedAt_).manhattanLength() < QApplication::startDragDistance())
            return false;
        // Further moves of the same press fail the check above, so one press starts at most one
        // drag.
        pressed_ = false;
        dragged_ = true;
        board_cards_detail::dragFromWindow(card_);
        return true;
    }
    case QEvent::MouseButtonRelease:
        pressed_ = false;
        // The release that ends a drag is no click on the card.
        if (dragged_) {
            dragged_ = false;
            return true;
        }
        return false;
    default: return false;
    }
}

// ---------------------------------------------------------------------------------------------------------

namespace board_cards_detail {

// Called from the constructors' initialiser lists, so it returns the card for card_ to be set
// directly.
RecommendationCard* wrapCard(QWidget* holder, RecommendationCard* card) {
    auto* stack = new QVBoxLayout(holder);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(card);
    return card;
}

} // namespace board_cards_detail

ReorderableCard::ReorderableCard(AppModel& model, const Recommendation& recommendation, bool showProduct,
                                 QWidget* parent)
    : QWidget(parent), model_(model),
      card_(board_cards_detail::wrapCard(this, new RecommendationCard(model, recommendation, showProduct, this))) {
    setObjectName(QStringLiteral("reorderable-") + QString::fromStdString(recommendation.id.text()));
    setAcceptDrops(true);
    new CardDragSource(card_, this);
}

ReorderableCard::~ReorderableCard() = default;

void ReorderableCard::setRecommendation(const Recommendation& recommendation) { card_->setRecommendation(recommendation); }

const Recommendation& ReorderableCard::recommendation() const { return card_->recommendation(); }

// True means only that the text was a UUID and the move was started, not that it succeeded. The
// target id is read at the drop, so it follows the last setRecommendation.
bool ReorderableCard::takeDrop(const QMimeData* data) {
    const std::optional<Uuid> dropped = droppedRecommendationID(data);
    if (!dropped) return false;
    kit::startOperation(this, model_.moveRecommendation(*dropped, recommendation().id));
    return true;
}

void ReorderableCard::dragEnterEvent(QDragEnterEvent* event) {
    // Any text is taken in hand here; whether it is a card's id is decided on the drop.
    if (event->mimeData()->hasText()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void ReorderableCard::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasText()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void ReorderableCard::dropEvent(QDropEvent* event) {
    if (takeDrop(event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// ---------------------------------------------------------------------------------------------------------

MovableCard::MovableCard(AppModel& model, const Recommendation& recommendation, QWidget* parent)
    : QWidget(parent),
      card_(board_cards_detail::wrapCard(this, new RecommendationCard(model, recommendation, false, this))) {
    setObjectName(QStringLiteral("movable-") + QString::fromStdString(recommendation.id.text()));
    drag_ = new CardDragSource(card_, this);
    drag_->setEnabled(!recommendation.hasBrief());
}

MovableCard::~MovableCard() = default;

void MovableCard::setRecommendation(const Recommendation& recommendation) {
    card_->setRecommendation(recommendation);
    // The brief can come or go with an update, so dragging is switched again each time; switched
    // off mid-press, the next move starts no drag.
    drag_->setEnabled(!recommendation.hasBrief());
}

const Recommendation& MovableCard::recommendation() const { return card_->recommendation(); }

bool MovableCard::isDraggable() const { return drag_->isEnabled(); }

} // namespace bw
