#pragma once

// A product's Growth tab: how many people find the product (each store and search figure of the last 28 days
// against the 28 days before, with its daily trend drawn), the surfaces whose figures could not be fetched,
// and the product's growth ideas with a button that researches new ones.

#include "app/kit/KeyedRows.h"
#include "core/GrowthMetrics.h"
#include "core/PortfolioEntry.h"
#include "core/Recommendation.h"

#include <QColor>
#include <QLocale>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace bw {

class AppModel;
class RecommendationCard;
namespace kit {
class AdaptiveGridLayout;
class MonoLabel;
class TextButton;
} // namespace kit

// "Store impressions", "Product page views", ...
QString metricCaption(MetricKind kind);
// The recent figure as a whole number in the locale's format; a figure that is not finite shows as "–", and
// one beyond the integer range stops at its end.
QString recentFigureText(double recent, const QLocale& locale = QLocale());
// "Up 12% on the 28 days before" (positive) or "Down 75% …" (danger); "Nothing earlier to compare" (tertiary)
// without earlier figures of at least one.
struct ChangeLine {
    QString text;
    QColor colour;
    bool operator==(const ChangeLine&) const = default;
};
ChangeLine metricChangeLine(const MetricTrend& trend);
// The product's daily figures of the kind over the 56 days up to `now` (all surfaces together), oldest first;
// a day without figures counts 0.
std::vector<double> dailyFigures(const std::vector<MetricDay>& metrics, const Uuid& productID, MetricKind kind, Date now);

// The 56 days as a line: the 28 days before dimmed, the last 28 in the accent colour.
class MetricTrendChart final : public QWidget {
public:
    explicit MetricTrendChart(QWidget* parent = nullptr);
    void setFigures(std::vector<double> figures);
    const std::vector<double>& figures() const { return figures_; }
    QSize sizeHint() const override { return {160, 34}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<double> figures_;
};

// One figure: caption, recent figure, change line and the trend.
class MetricCard final : public QWidget {
public:
    explicit MetricCard(QWidget* parent = nullptr);
    void setTrend(const MetricTrend& trend, std::vector<double> figures);
    QLabel* figureLabel() const { return figure_; }
    QLabel* changeLabel() const { return change_; }
    MetricTrendChart* chart() const { return chart_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    kit::MonoLabel* caption_;
    QLabel* figure_;
    QLabel* change_;
    MetricTrendChart* chart_;
};

// A surface whose figures could not be fetched: its platform and the failure.
class MetricFailureLine final : public QWidget {
public:
    explicit MetricFailureLine(QWidget* parent = nullptr);
    void setFailure(SurfaceKind kind, const std::string& error);
    QLabel* errorLabel() const { return error_; }

private:
    std::optional<SurfaceKind> kind_;
    QWidget* chipSlot_;
    QLabel* error_;
};

class GrowthTab final : public QWidget {
public:
    GrowthTab(AppModel& model, PortfolioEntry entry, QWidget* parent = nullptr);
    ~GrowthTab() override;
    QPushButton* findButton() const { return find_; }
    QWidget* busyLine() const { return busy_; }
    QLabel* description() const { return description_; }
    QLabel* connectText() const { return connect_; }
    QWidget* emptyState() const { return empty_; }
    kit::TextButton* refreshButton() const { return refresh_; }
    kit::TextButton* connectionsButton() const { return connections_; }
    const std::vector<MetricCard*>& metricCards() const { return cards_.widgets(); }
    const std::vector<MetricFailureLine*>& failureLines() const { return failures_.widgets(); }
    const std::vector<RecommendationCard*>& ideaCards() const { return ideas_.widgets(); }

private:
    void refresh();
    AppModel& model_;
    PortfolioEntry entry_;
    QWidget* busy_;
    QLabel* description_;
    QPushButton* find_;
    kit::TextButton* refresh_;
    kit::TextButton* connections_;
    QLabel* connect_;
    QWidget* cardGrid_;
    kit::AdaptiveGridLayout* cardLayout_;
    QVBoxLayout* failureLayout_;
    QWidget* empty_;
    QWidget* ideaGrid_;
    kit::AdaptiveGridLayout* ideaLayout_;
    kit::KeyedRows<MetricCard, MetricTrend, int> cards_;
    kit::KeyedRows<MetricFailureLine, Surface> failures_;
    kit::KeyedRows<RecommendationCard, Recommendation> ideas_;
};

} // namespace bw
