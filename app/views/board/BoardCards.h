#pragma once

// The recommendation cards that can be dragged. A card travels as plain text: its id in the canonical
// upper-case UUID form. Every drop target reads only that text and refuses anything that is not a UUID.
//
// `ReorderableCard` stands in the Awaiting column and on the decisions screen: it can be dragged, and a card
// dropped on it moves there (directly before it, in the portfolio-wide order of awaiting recommendations).
// `MovableCard` stands in the Accepted and Parked columns: it can be dragged unless it has a brief, and takes
// no drops of its own.

#include "base/Uuid.h"

#include <QWidget>

#include <memory>
#include <optional>

class QMimeData;

namespace bw {

class AppModel;
class RecommendationCard;
struct Recommendation;

// The drag payload of a recommendation: its id as upper-case UUID text.
QMimeData* recommendationPayload(const Uuid& id);
// The id a drop carries: its text when that is a UUID (36 characters, hyphenated); none otherwise.
std::optional<Uuid> droppedRecommendationID(const QMimeData* data);

// Watches a card for a press and a move past the platform's drag distance and then drags the card's
// payload. The drag itself runs from the window once the current event is done, so a reload that replaces
// or removes the card while it is dragged cannot pull the drag out from under itself.
class CardDragSource final : public QObject {
public:
    CardDragSource(RecommendationCard* card, QObject* parent);
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isEnabled() const { return enabled_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    RecommendationCard* card_;
    bool enabled_ = true;
    bool pressed_ = false;
    bool dragged_ = false;
    QPoint pressedAt_;
};

// A card of the Awaiting column or the decisions screen.
class ReorderableCard final : public QWidget {
public:
    ReorderableCard(AppModel& model, const Recommendation& recommendation, bool showProduct,
                    QWidget* parent = nullptr);
    ~ReorderableCard() override;
    void setRecommendation(const Recommendation& recommendation);
    const Recommendation& recommendation() const;
    RecommendationCard* card() const { return card_; }
    // A drop of `data` on this card: starts moving the dropped recommendation before this one when the
    // text is a UUID, and answers whether the drop was taken.
    bool takeDrop(const QMimeData* data);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    AppModel& model_;
    RecommendationCard* card_;
};

// A card of the Accepted or Parked column.
class MovableCard final : public QWidget {
public:
    MovableCard(AppModel& model, const Recommendation& recommendation, QWidget* parent = nullptr);
    ~MovableCard() override;
    void setRecommendation(const Recommendation& recommendation);
    const Recommendation& recommendation() const;
    RecommendationCard* card() const { return card_; }
    // False while the recommendation has a brief.
    bool isDraggable() const;

private:
    RecommendationCard* card_;
    CardDragSource* drag_;
};

} // namespace bw
