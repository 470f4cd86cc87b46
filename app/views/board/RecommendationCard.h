#pragma once

// One recommendation as a card: tags, title, how it serves the goal, kind and expected impact. A click on
// the body opens it in the inspector; the checkbox in the corner adds it to the multi-selection; accepted
// work whose brief is written offers "Mark Shipped…".

#include "base/Uuid.h"

#include <QAbstractButton>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;

namespace bw {

class AppModel;
class RecommendationTags;
struct Recommendation;
struct WorkProgress;

namespace kit {
class ElidedLabel;
class TextButton;
} // namespace kit

// The tick box of a recommendation: toggles it in the model's selection, which always lies within one
// product. A ticked box stays usable so that it can always be unticked.
class SelectionCheckbox final : public QAbstractButton {
public:
    SelectionCheckbox(AppModel& model, const Recommendation& recommendation, QWidget* parent = nullptr);
    ~SelectionCheckbox() override;
    void setRecommendation(const Recommendation& recommendation);
    bool isTicked() const { return ticked_; }
    QSize sizeHint() const override { return {17, 17}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    AppModel& model_;
    std::unique_ptr<Recommendation> recommendation_;
    bool ticked_ = false;
};

// The kind line of a card: the kind's title, after the product's name and " · " when asked and known.
QString cardKindLine(const AppModel& model, const Recommendation& recommendation, bool showProduct);

class RecommendationCard final : public QWidget {
public:
    RecommendationCard(AppModel& model, const Recommendation& recommendation, bool showProduct,
                       QWidget* parent = nullptr);
    ~RecommendationCard() override;
    void setRecommendation(const Recommendation& recommendation);
    const Recommendation& recommendation() const { return *recommendation_; }

    bool isHovered() const { return hovered_; }
    QColor fillColour() const;
    QColor borderColour() const;
    // None while the checkbox is hidden (a brief exists, or the recommendation is declined).
    SelectionCheckbox* checkbox() const;
    // None while the ship row is hidden.
    kit::TextButton* markShipped() const;
    RecommendationTags* tags() const { return tags_; }
    // Opens the recommendation in the inspector.
    void open();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void refresh();
    void placeCheckbox();

    AppModel& model_;
    std::unique_ptr<Recommendation> recommendation_;
    bool showProduct_;
    bool hovered_ = false;
    QWidget* body_;
    RecommendationTags* tags_;
    QLabel* title_;
    QLabel* goalLink_;
    kit::ElidedLabel* kindLine_;
    QLabel* impact_;
    QWidget* shipRow_;
    kit::TextButton* markShipped_;
    SelectionCheckbox* checkbox_;
};

} // namespace bw
