#include "app/views/portfolio/WeekAhead.h"

#include "app/kit/Controls.h"
#include "app/kit/Palette.h"
#include "app/model/AIServices.h"
#include "app/model/AppModel.h"
#include "core/PortfolioEntry.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>

namespace bw {

using namespace kit;

std::vector<std::size_t> scheduledEntries(const std::vector<PortfolioEntry>& entries, Date day,
                                          const Calendar& calendar) {
    const std::int64_t weekday = calendar.weekday(day);
    std::vector<std::size_t> result;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const auto& schedule = entries[index].schedule;
        if (!schedule || !schedule->isEnabled || !schedule->confirmedAt) continue;
        if (std::find(schedule->weekdays.begin(), schedule->weekdays.end(), weekday) != schedule->weekdays.end()) {
            result.push_back(index);
        }
    }
    return result;
}

std::vector<WeekAheadDay> weekAhead(const std::vector<PortfolioEntry>& entries, Date now, const Calendar& calendar) {
    const Date today = calendar.startOfDay(now);
    std::vector<WeekAheadDay> days;
    for (int offset = 0; offset < 7; ++offset) {
        // Calendar days, not steps of 24 hours: a daylight-saving change keeps every day at its midnight.
        const Date day = calendar.startOfDay(calendar.addingDays(today, offset));
        days.push_back({day, scheduledEntries(entries, day, calendar)});
    }
    return days;
}

namespace {

// One day of the strip: the day's title over the icons of its products.
class DayCell final : public QWidget {
public:
    DayCell(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed); }

    // The icons of the first (up to four) products and the "+" count of the rest.
    void setIcons(std::vector<QWidget*> icons, QLabel* more, std::size_t total) {
        icons_ = std::move(icons);
        more_ = more;
        total_ = total;
        fit();
    }

    QSize minimumSizeHint() const override { return {40, QWidget::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent*) override { fit(); }

public:
    // A narrow cell shows fewer icons and counts the others, rather than cutting an icon off.
    void fit() {
        if (!more_) return;
        const int inner = width() - 20;
        const QFontMetrics metrics(more_->font());
        std::size_t shown = std::min<std::size_t>(icons_.size(), total_);
        while (shown > 0) {
            int needed = static_cast<int>(shown) * (22 + 4) - 4;
            if (total_ > shown) needed += 4 + metrics.horizontalAdvance(QStringLiteral("+%1").arg(total_ - shown));
            if (needed <= inner) break;
            --shown;
        }
        for (std::size_t index = 0; index < icons_.size(); ++index)
            icons_[index]->setVisible(index < shown);
        more_->setVisible(total_ > shown);
        more_->setText(QStringLiteral("+%1").arg(total_ - shown));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::surface());
        painter.drawRoundedRect(rect(), 6, 6);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Palette::hairline(), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5.5, 5.5);
    }

private:
    std::vector<QWidget*> icons_;
    QLabel* more_ = nullptr;
    std::size_t total_ = 0;
};

QDate localDate(Date day, const Calendar& calendar) {
    const DateComponents parts = calendar.components(day);
    return {parts.year, parts.month, parts.day};
}

} // namespace

NextSevenDaysStrip::NextSevenDaysStrip(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("nextSevenDays"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(new MonoLabel(QStringLiteral("Next 7 days"), this));
    cells_ = new QHBoxLayout;
    cells_->setSpacing(6);
    stack->addLayout(cells_);
    connect(&model_, &AppModel::entriesChanged, this, &NextSevenDaysStrip::refresh);
    connect(&model_, &AppModel::iconsChanged, this, &NextSevenDaysStrip::refresh);
    refresh();
}

void NextSevenDaysStrip::refresh() {
    while (QLayoutItem* item = cells_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const Calendar& calendar = model_.services().calendar;
    const std::vector<PortfolioEntry>& entries = model_.entries();
    const std::vector<WeekAheadDay> days = weekAhead(entries, model_.now(), calendar);
    const bool anyScheduled =
        std::any_of(days.begin(), days.end(), [](const WeekAheadDay& day) { return !day.entries.empty(); });
    setVisible(anyScheduled);
    if (!anyScheduled) return;

    const QLocale locale;
    for (std::size_t index = 0; index < days.size(); ++index) {
        const WeekAheadDay& day = days[index];
        const QDate date = localDate(day.day, calendar);
        auto* cell = new DayCell(this);
        cell->setObjectName(QStringLiteral("dayCell"));
        auto* column = new QVBoxLayout(cell);
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(8);
        const bool isToday = index == 0;
        auto* title =
            plainLabel(isToday ? QStringLiteral("Today") : locale.dayName(date.dayOfWeek(), QLocale::ShortFormat),
                       kitFont(11, QFont::Normal, FontStyle::mono),
                       isToday ? Palette::accentLight() : Palette::textTertiary(), cell);
        title->setObjectName(QStringLiteral("dayTitle"));
        column->addWidget(title);

        auto* iconRow = new QHBoxLayout;
        iconRow->setSpacing(4);
        QStringList names;
        std::vector<QWidget*> icons;
        for (std::size_t position = 0; position < day.entries.size(); ++position) {
            const PortfolioEntry& entry = entries[day.entries[position]];
            names.append(qs(entry.product.name));
            if (position >= 4) continue;
            auto* icon = new ProductIcon(22, cell);
            const auto found = model_.icons().find(entry.product.id);
            icon->setProduct(entry.product, found == model_.icons().end() ? QImage() : found->second);
            icon->setToolTip(qs(entry.product.name));
            iconRow->addWidget(icon);
            icons.push_back(icon);
        }
        auto* more = plainLabel(QString(), kitFont(11, QFont::Normal, FontStyle::mono), Palette::textTertiary(), cell);
        more->setObjectName(QStringLiteral("moreCount"));
        iconRow->addWidget(more);
        iconRow->addStretch(1);
        auto* iconHolder = new QWidget(cell);
        iconHolder->setFixedHeight(22);
        iconHolder->setMinimumWidth(0);
        iconHolder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        iconHolder->setLayout(iconRow);
        iconRow->setContentsMargins(0, 0, 0, 0);
        column->addWidget(iconHolder);

        cell->setAccessibleName(locale.toString(date, QLocale::LongFormat) + QStringLiteral(": ") +
                                names.join(QStringLiteral(", ")));
        cell->setIcons(std::move(icons), more, day.entries.size());
        cells_->addWidget(cell, 1);
    }
}

} // namespace bw
