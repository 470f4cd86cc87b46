#pragma once

// Recommendations waiting for a decision on a grid of user impact (rows, high to low, only the levels that
// occur) by effort (columns): the high-impact, small-effort cell is "Do first", the high-impact, large-effort
// one "Bigger bets". A diamond marks goal-led research, a circle every other origin. Choosing an item opens
// it in the inspector.

#include "app/kit/KeyedRows.h"
#include "core/Recommendation.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <array>
#include <memory>
#include <utility>
#include <vector>

class QGridLayout;
class QLabel;
class QVBoxLayout;

namespace bw {

class AppModel;

// The impact rows of a map of `items`: high, medium, low, keeping only the levels some item has.
std::vector<RatingLevel> impactRows(const std::vector<Recommendation>& items);
// "Do first" (high impact, low effort), "Bigger bets" (high impact, high effort), otherwise empty.
QString impactCellTitle(RatingLevel impact, RatingLevel effort);
// The items of one cell, in the order of `items`.
std::vector<Recommendation> impactCellItems(const std::vector<Recommendation>& items, RatingLevel impact,
                                            RatingLevel effort);
// What the owner does on the map, said where a board's hint speaks of dragging and ticking (neither works here).
inline constexpr const char* impactMapHint = "Placed by user impact and effort. Click one to read it and decide.";
// The item's text: its title, and with `showProduct` " · " and its product's name (empty when unknown).
QString impactItemText(const AppModel& model, const Recommendation& recommendation, bool showProduct);

// The marker before an item or in the legend: a diamond for goal-led ideas, a circle for the others.
class ImpactMarker final : public QWidget {
public:
    ImpactMarker(bool goalLed, const QColor& colour, QWidget* parent = nullptr);
    bool isDiamond() const { return goalLed_; }
    const QColor& colour() const { return colour_; }
    void setMarker(bool goalLed, const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool goalLed_;
    QColor colour_;
};

// One item of a cell: the whole row opens the recommendation in the inspector.
class ImpactItem final : public QAbstractButton {
public:
    ImpactItem(AppModel& model, const Recommendation& recommendation, bool showProduct, const QColor& goalLedColor,
               const QColor& evidenceColor, QWidget* parent = nullptr);
    void setRecommendation(const Recommendation& recommendation);
    const Recommendation& recommendation() const { return recommendation_; }
    QString text() const;
    ImpactMarker* marker() const { return marker_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    AppModel& model_;
    Recommendation recommendation_;
    bool showProduct_;
    QColor goalLedColor_;
    QColor evidenceColor_;
    ImpactMarker* marker_;
    QLabel* text_;
};

// One cell of the grid: its title when it has one, then its items.
class ImpactCell final : public QWidget {
public:
    ImpactCell(RatingLevel impact, RatingLevel effort, QWidget* parent = nullptr);
    RatingLevel impact() const { return impact_; }
    RatingLevel effort() const { return effort_; }
    bool isDoFirst() const { return impact_ == RatingLevel::high && effort_ == RatingLevel::low; }
    QString title() const { return impactCellTitle(impact_, effort_); }
    QVBoxLayout* itemLayout() const { return stack_; }
    // The items shown, in order.
    std::vector<ImpactItem*> items() const;
    int firstItemIndex() const { return title().isEmpty() ? 0 : 1; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RatingLevel impact_;
    RatingLevel effort_;
    QVBoxLayout* stack_;
};

class ImpactMap final : public QWidget {
public:
    using Efforts = std::vector<std::pair<RatingLevel, QString>>;
    static QColor defaultGoalLedColor() { return QColor(126, 135, 230); }
    static QColor defaultEvidenceColor() { return QColor(37, 168, 163); }
    static Efforts defaultEfforts();

    ImpactMap(AppModel& model, const std::vector<Recommendation>& items, bool showProduct, QWidget* parent = nullptr);
    ImpactMap(AppModel& model, const std::vector<Recommendation>& items, bool showProduct, QColor goalLedColor,
              QColor evidenceColor, Efforts efforts, QWidget* parent = nullptr);
    ~ImpactMap() override;
    void setItems(const std::vector<Recommendation>& items);
    const std::vector<Recommendation>& items() const { return items_; }

    // The rows shown now, top to bottom.
    std::vector<RatingLevel> shownRows() const;
    // The cell of a shown row; none for a row that is hidden.
    ImpactCell* cell(RatingLevel impact, RatingLevel effort) const;
    // The effort header labels, in column order.
    std::vector<QLabel*> headers() const { return headers_; }

private:
    struct Row;
    void refresh();

    AppModel& model_;
    std::vector<Recommendation> items_;
    bool showProduct_;
    QColor goalLedColor_;
    QColor evidenceColor_;
    Efforts efforts_;
    QGridLayout* grid_;
    std::vector<QLabel*> headers_;
    std::vector<std::unique_ptr<Row>> rows_; // high, medium, low
};

} // namespace bw
