/*
 * Turns a product's daily metrics and growth ideas into the widgets of one tab. GrowthTab keeps
 * its own copy of the portfolio entry; the model's signals lead to refresh(), which reads trends,
 * failed surfaces and ideas and passes each list to a KeyedRows member with its layout. For a
 * trend, dailyFigures() sums the model's metrics into 56 days, and MetricCard spreads the result
 * over its labels and chart. The buttons start model operations or change the route and leave the
 * tab's widgets to refresh(). The grids and layouts have to exist before the first refresh().
 */
#include "app/views/storefront/GrowthTab.h"

#include "app/kit/Controls.h"
#include "app/kit/Layouts.h"
#include "app/kit/Palette.h"
#include "app/kit/StartOperation.h"
#include "app/model/AppModel.h"
#include "app/views/board/RecommendationCard.h"
#include "core/SurfaceKind.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>

namespace bw {

using namespace kit;

namespace growth_tab_detail {

// Two windows of 28 days. The chart splits its figures at half their count, so this has to stay
// even and twice the recent window for the accent line to start on the first recent day, index 28.
constexpr int trendDays = 56;

QLabel* growthText(const QString& text, double size, QFont::Weight weight, const QColor& colour, QWidget* parent) {
    QLabel* label = plainLabel(text, kitFont(size, weight), colour, parent);
    label->setWordWrap(true);
    return label;
}

void setGrowthText(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

} // namespace growth_tab_detail

using namespace growth_tab_detail;

QString metricCaption(MetricKind kind) {
    switch (kind) {
    case MetricKind::storeImpressions: return QStringLiteral("Store impressions");
    case MetricKind::storePageViews: return QStringLiteral("Product page views");
    case MetricKind::firstDownloads: return QStringLiteral("First-time downloads");
    case MetricKind::searchClicks: return QStringLiteral("Google search clicks");
    case MetricKind::searchImpressions: return QStringLiteral("Google search impressions");
    }
    return {};
}

// Drops the fraction toward zero before formatting, so 1234.9 becomes 1234. The finite check has
// to come first, since NaN fails both range comparisons below and would reach the cast.
QString recentFigureText(double recent, const QLocale& locale) {
    if (!std::isfinite(recent)) return QStringLiteral("–");
    const double whole = std::trunc(recent);
    // Converting a double beyond the integer's range is undefined; such a figure stops at the range's end.
    constexpr double limit = 9223372036854774784.0; // the largest double below 2^63
    const qint64 value = whole >= limit    ? std::numeric_limits<qint64>::max()
                         : whole <= -limit ? std::numeric_limits<qint64>::min()
                                           : static_cast<qint64>(whole);
    return locale.toString(value);
}

// Words and colours the relative change of recent against prior. With prior 80 and recent 90 the
// change is 0.125, shown as Up 12%; with 200 and 50 it is -0.75, shown as Down 75% in the danger
// colour.
ChangeLine metricChangeLine(const MetricTrend& trend) {
    // Any earlier figure above nothing is compared with; none, a negative one or no number at all is not.
    if (!std::isfinite(trend.prior) || !std::isfinite(trend.recent) || !(trend.prior > 0)) {
        return {QStringLiteral("Nothing earlier to compare"), Palette::textTertiary()};
    }
    const double change = (trend.recent - trend.prior) / trend.prior;
    // The percentage is cut, not rounded. A tiny prior can push the quotient to infinity, and the
    // cap of 1e15 keeps the conversion to qint64 within range. The sign is dropped because the
    // word in front carries it.
    const double percent = std::min(std::trunc(std::abs(change) * 100.0), 1e15);
    // Equal figures count as up, so no change reads as Up 0% in the positive colour.
    const bool up = change >= 0;
    return {(up ? QStringLiteral("Up ") : QStringLiteral("Down ")) + QString::number(static_cast<qint64>(percent)) +
                QStringLiteral("% on the 28 days before"),
            up ? Palette::positive() : Palette::danger()};
}

// Lays out the window first and then drops each metric row into it, so the result has 56 entries
// whatever the input holds. The order of the rows doesn't matter, and rows of several surfaces on
// one day add up: 3 and 4 give 7.
std::vector<double> dailyFigures(const std::vector<MetricDay>& metrics, const Uuid& productID, MetricKind kind, Date now) {
    std::map<std::string, int> dayIndex;
    for (int index = 0; index < trendDays; ++index) {
        // Index 55 is the day of now and index 0 lies 55 days earlier. UTC days have no clock
        // changes, so steps of 24 hours hit each date once. The key must have the same text form
        // as MetricDay::date, or the lookup below finds nothing.
        dayIndex[utcDayKey(now - std::chrono::hours(24) * (trendDays - 1 - index))] = index;
    }
    std::vector<double> figures(trendDays, 0.0);
    for (const MetricDay& day : metrics) {
        // One NaN or infinite value would spoil the sum of its whole day, so such rows are left
        // out along with those of other products and kinds.
        if (day.productID != productID || day.kind != kind || !std::isfinite(day.value)) continue;
        const auto found = dayIndex.find(day.date);
        // Rows dated outside the window have no index and are dropped.
        if (found != dayIndex.end()) figures[static_cast<std::size_t>(found->second)] += day.value;
    }
    return figures;
}

// ---------------------------------------------------------------------------------------------------------

MetricTrendChart::MetricTrendChart(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(34);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MetricTrendChart::setFigures(std::vector<double> figures) {
    if (figures == figures_) return;
    figures_ = std::move(figures);
    update();
}

void MetricTrendChart::paintEvent(QPaintEvent*) {
    // Two points are the least that make a line, and step below divides by the count less one. A
    // chart that has no figures yet paints nothing.
    if (figures_.size() < 2) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The scale runs from zero to the largest figure, but at least to 1. This avoids dividing by
    // zero when all days are 0 and leaves that line on the baseline.
    const double largest = std::max(1.0, *std::max_element(figures_.begin(), figures_.end()));
    const QRectF area = QRectF(rect()).adjusted(1, 2, -1, -2);
    const double step = area.width() / static_cast<double>(figures_.size() - 1);
    const auto point = [&](std::size_t index) {
        // A figure of 5 against a largest of 20 gives a share of 0.25; in the 30 pixels left of a
        // height of 34 that is 7.5 above the bottom. A negative figure is clamped to the baseline.
        const double share = std::clamp(figures_[index] / largest, 0.0, 1.0);
        return QPointF(area.left() + step * static_cast<double>(index), area.bottom() - share * area.height());
    };
    // With 56 figures half is 28. The earlier path ends on that point and the recent one starts
    // there, so the two lines meet without a gap.
    const std::size_t half = figures_.size() / 2;
    // The baseline, then the earlier half dimmed and the recent half in the accent.
    painter.setPen(QPen(Palette::hairline(), 1));
    painter.drawLine(QPointF(area.left(), area.bottom()), QPointF(area.right(), area.bottom()));
    QPainterPath earlier(point(0));
    for (std::size_t index = 1; index <= half; ++index) earlier.lineTo(point(index));
    painter.setPen(QPen(Palette::textTertiary(), 1.2));
    painter.drawPath(earlier);
    QPainterPath recent(point(half));
    for (std::size_t index = half + 1; index < figures_.size(); ++index) recent.lineTo(point(index));
    painter.setPen(QPen(Palette::accentLight(), 1.6));
    painter.drawPath(recent);
}

MetricCard::MetricCard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("metricCard"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(4);
    caption_ = new MonoLabel(QString(), this);
    column->addWidget(caption_);
    figure_ = plainLabel(QString(), kitFont(22, QFont::DemiBold), Palette::textPrimary(), this);
    figure_->setObjectName(QStringLiteral("metricFigure"));
    column->addWidget(figure_);
    change_ = growthText(QString(), 11.5, QFont::Normal, Palette::textTertiary(), this);
    change_->setObjectName(QStringLiteral("metricChange"));
    column->addWidget(change_);
    chart_ = new MetricTrendChart(this);
    column->addSpacing(4);
    column->addWidget(chart_);
}

void MetricCard::setTrend(const MetricTrend& trend, std::vector<double> figures) {
    caption_->setCaption(metricCaption(trend.kind));
    setGrowthText(figure_, recentFigureText(trend.recent));
    const ChangeLine line = metricChangeLine(trend);
    setGrowthText(change_, line.text);
    setLabelColour(change_, line.colour);
    chart_->setFigures(std::move(figures));
}

void MetricCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Palette::hairline(), 1));
    painter.setBrush(Palette::surface());
    // The half-pixel inset keeps the whole width of the 1-pixel pen inside the widget, so the
    // border isn't cut off at the edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

MetricFailureLine::MetricFailureLine(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    chipSlot_ = new QWidget(this);
    auto* chip = new QHBoxLayout(chipSlot_);
    chip->setContentsMargins(0, 0, 0, 0);
    row->addWidget(chipSlot_, 0, Qt::AlignVCenter);
    error_ = growthText(QString(), 12, QFont::Normal, Palette::attention(), this);
    error_->setObjectName(QStringLiteral("metricFailure"));
    row->addWidget(error_, 1);
}

void MetricFailureLine::setFailure(SurfaceKind kind, const std::string& error) {
    if (kind_ != kind) {
        kind_ = kind;
        // The list must hold direct children alone: deleting a chip also deletes its own children,
        // and a recursive list would then contain dangling pointers. findChildren() returns a
        // separate list, so the deletions don't disturb the loop.
        for (QWidget* old : chipSlot_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete old;
        chipSlot_->layout()->addWidget(new PlatformChip(kind, chipSlot_));
    }
    setGrowthText(error_, qs(error));
}

// ---------------------------------------------------------------------------------------------------------

GrowthTab::GrowthTab(AppModel& model, PortfolioEntry entry, QWidget* parent)
    : QWidget(parent), model_(model), entry_(std::move(entry)),
      cards_([](const MetricTrend& trend) { return static_cast<int>(trend.kind); },
             [this](const MetricTrend&) { return new MetricCard(cardGrid_); },
             [this](MetricCard& card, const MetricTrend& trend) {
                 card.setTrend(trend, dailyFigures(model_.metrics(), entry_.product.id, trend.kind, model_.now()));
             }),
      failures_([](const Surface& surface) { return surface.id; },
                [this](const Surface&) { return new MetricFailureLine(this); },
                [this](MetricFailureLine& line, const Surface& surface) {
                    const auto state = model_.metricStateForSurface(surface.id);
                    line.setFailure(surface.kind, state && state->lastError ? *state->lastError : std::string());
                }),
      ideas_([](const Recommendation& recommendation) { return recommendation.id; },
             [this](const Recommendation& recommendation) {
                 // ideaGrid_ is still unset when this lambda is created and is read when it runs,
                 // so ideas_.show() must not be called before the constructor body has made the
                 // grid. The same holds for cardGrid_ and cards_.
                 return new RecommendationCard(model_, recommendation, false, ideaGrid_);
             },
             [](RecommendationCard& card, const Recommendation& recommendation) {
                 card.setRecommendation(recommendation);
             }) {
    setObjectName(QStringLiteral("growthTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    busy_ = new QWidget(this);
    busy_->setObjectName(QStringLiteral("growthBusy"));
    auto* busyRow = new QHBoxLayout(busy_);
    busyRow->setContentsMargins(0, 0, 0, 0);
    busyRow->setSpacing(8);
    busyRow->addWidget(new Spinner(14, busy_));
    busyRow->addWidget(growthText(QStringLiteral("Researching where to find more people. This can take a few minutes."), 13,
                                  QFont::Normal, Palette::textSecondary(), busy_),
                       1);
    header->addWidget(busy_, 1);
    description_ = growthText(QStringLiteral("Specific ways to reach more of the right people, within what you've said "
                                             "you'll do. Refreshed monthly during runs."),
                              13, QFont::Normal, Palette::textSecondary(), this);
    header->addWidget(description_, 1);
    header->addSpacing(10);
    find_ = new KitButton(QStringLiteral("Find Growth Ideas"), KitButton::Style::accent, this);
    find_->setObjectName(QStringLiteral("findGrowthIdeas"));
    header->addWidget(find_);
    column->addLayout(header);

    auto* metrics = new QVBoxLayout;
    metrics->setSpacing(8);
    auto* metricsHeader = new QHBoxLayout;
    metricsHeader->addWidget(new MonoLabel(QStringLiteral("Last 28 days"), this));
    metricsHeader->addStretch(1);
    refresh_ = new TextButton(QStringLiteral("Refresh"), QString(), kitFont(12, QFont::Medium), Palette::accentLight(), this);
    refresh_->setObjectName(QStringLiteral("refreshMetrics"));
    metricsHeader->addWidget(refresh_);
    connections_ =
        new TextButton(QStringLiteral("Connections"), QString(), kitFont(12, QFont::Medium), Palette::accentLight(), this);
    connections_->setObjectName(QStringLiteral("openConnections"));
    metricsHeader->addWidget(connections_);
    metrics->addLayout(metricsHeader);
    connect_ = growthText(QStringLiteral("Connect App Store Connect or Google Search Console to see how many people find "
                                         "this product. No code is added to your apps. Apple's first reports take 1 to "
                                         "2 days."),
                          13, QFont::Normal, Palette::textSecondary(), this);
    connect_->setObjectName(QStringLiteral("connectMetrics"));
    metrics->addWidget(connect_);
    cardGrid_ = new QWidget(this);
    cardLayout_ = new AdaptiveGridLayout(170, 8, false, cardGrid_);
    cardLayout_->setContentsMargins(0, 0, 0, 0);
    metrics->addWidget(cardGrid_);
    auto* failures = new QWidget(this);
    failureLayout_ = new QVBoxLayout(failures);
    failureLayout_->setContentsMargins(0, 0, 0, 0);
    failureLayout_->setSpacing(6);
    metrics->addWidget(failures);
    column->addLayout(metrics);

    empty_ = new EmptyStateView(QStringLiteral("chart.line.uptrend.xyaxis"), QStringLiteral("No growth ideas yet"),
                                QStringLiteral("Click Find Growth Ideas, or wait for this product's next run."), this);
    column->addWidget(empty_);
    ideaGrid_ = new QWidget(this);
    ideaLayout_ = new AdaptiveGridLayout(320, 10, false, ideaGrid_);
    ideaLayout_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(ideaGrid_);
    column->addStretch(1);

    connect(find_, &QPushButton::clicked, this, [this] { startOperation(this, model_.findGrowthIdeas(entry_.product.id)); });
    // This product's figures are fetched from each of its data connections, and the model read again.
    connect(refresh_, &QAbstractButton::clicked, this, [this] { startOperation(this, model_.refreshMeasurements(entry_)); });
    connect(connections_, &QAbstractButton::clicked, this, [this] { model_.setRoute(Route::connections()); });
    // The braced list needs one common type, so a signal with other parameters can't join it and
    // needs its own connect call. With this as the receiver, the connections end when the tab is
    // destroyed.
    for (auto signal : {&AppModel::metricsChanged, &AppModel::metricStatesChanged, &AppModel::recommendationsChanged,
                        &AppModel::findingGrowthChanged}) {
        connect(&model_, signal, this, &GrowthTab::refresh);
    }
    connect(&model_, &AppModel::entriesChanged, this, [this] {
        // refresh() reads surfaces and activeRun from entry_, so the copy is replaced first. If
        // the model returns no entry for the product, the old copy stays and the tab goes on
        // showing it.
        if (const auto updated = model_.entry(entry_.product.id)) entry_ = *updated;
        refresh();
    });
    refresh();
}

GrowthTab::~GrowthTab() = default;

void GrowthTab::refresh() {
    const Uuid& productID = entry_.product.id;
    const bool searching = model_.findingGrowth().contains(productID);
    busy_->setVisible(searching);
    description_->setVisible(!searching);
    // A search under way or an active run of this product disables the button, so no second search
    // can be started from here meanwhile.
    find_->setEnabled(!searching && !entry_.activeRun);

    const std::vector<MetricTrend> trends = model_.metricTrends(productID);
    connect_->setVisible(trends.empty());
    cardGrid_->setVisible(!trends.empty());
    cards_.show(trends, cardLayout_);

    std::vector<Surface> failing;
    for (const Surface& surface : entry_.surfaces) {
        const auto state = model_.metricStateForSurface(surface.id);
        // A surface without any metric state isn't a failure; a stored error is what puts it on
        // the list, which keeps the entry's order of surfaces.
        if (state && state->lastError) failing.push_back(surface);
    }
    failures_.show(failing, failureLayout_);

    const std::vector<Recommendation> ideas = model_.growthRecommendations(productID);
    // The empty state stays hidden during a search, since its text points to a button that is
    // disabled then.
    empty_->setVisible(ideas.empty() && !searching);
    ideaGrid_->setVisible(!ideas.empty());
    ideas_.show(ideas, ideaLayout_);
}

} // namespace bw
