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

constexpr std::size_t iconSlots = 4;

// One day of the strip: the day's title over the icons of its products. Made once with its slots; a refresh
// only sets what it shows.
class DayCell final : public QWidget {
public:
    DayCell(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("dayCell"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(8);
        title_ = plainLabel(QString(), kitFont(11, QFont::Normal, FontStyle::mono), Palette::textTertiary(), this);
        title_->setObjectName(QStringLiteral("dayTitle"));
        column->addWidget(title_);

        auto* iconHolder = new QWidget(this);
        iconHolder->setFixedHeight(22);
        iconHolder->setMinimumWidth(0);
        iconHolder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        auto* iconRow = new QHBoxLayout(iconHolder);
        iconRow->setContentsMargins(0, 0, 0, 0);
        iconRow->setSpacing(4);
        for (std::size_t slot = 0; slot < iconSlots; ++slot) {
            auto* icon = new ProductIcon(22, iconHolder);
            icon->hide();
            iconRow->addWidget(icon);
            icons_.push_back(icon);
        }
        more_ = plainLabel(QString(), kitFont(11, QFont::Normal, FontStyle::mono), Palette::textTertiary(), iconHolder);
        more_->setObjectName(QStringLiteral("moreCount"));
        more_->hide();
        iconRow->addWidget(more_);
        iconRow->addStretch(1);
        column->addWidget(iconHolder);
    }

    void setTitle(const QString& text, bool isToday) {
        if (title_->text() != text) title_->setText(text);
        if (isToday_ != isToday || !titleColoured_) {
            setLabelColour(title_, isToday ? Palette::accentLight() : Palette::textTertiary());
            isToday_ = isToday;
            titleColoured_ = true;
        }
    }

    // The icons of the first (up to four) products and the "+" count of the rest.
    void setProducts(const std::vector<const PortfolioEntry*>& products, const AppModel::IconMap& images) {
        total_ = products.size();
        filled_ = std::min(products.size(), iconSlots);
        for (std::size_t slot = 0; slot < filled_; ++slot) {
            const Product& product = products[slot]->product;
            const auto found = images.find(product.id);
            icons_[slot]->setProduct(product, found == images.end() ? QImage() : found->second);
            const QString name = qs(product.name);
            if (icons_[slot]->toolTip() != name) icons_[slot]->setToolTip(name);
        }
        for (std::size_t slot = filled_; slot < iconSlots; ++slot) icons_[slot]->setToolTip(QString());
        fit();
    }

    QSize minimumSizeHint() const override { return {40, QWidget::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent*) override { fit(); }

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
    // A narrow cell shows fewer icons and counts the others, rather than cutting an icon off.
    void fit() {
        const int inner = width() - 20;
        const QFontMetrics metrics(more_->font());
        std::size_t shown = filled_;
        while (shown > 0) {
            int needed = static_cast<int>(shown) * (22 + 4) - 4;
            if (total_ > shown) needed += 4 + metrics.horizontalAdvance(QStringLiteral("+%1").arg(total_ - shown));
            if (needed <= inner) break;
            --shown;
        }
        for (std::size_t slot = 0; slot < iconSlots; ++slot) icons_[slot]->setVisible(slot < shown);
        more_->setVisible(total_ > shown);
        const QString count = QStringLiteral("+%1").arg(total_ - shown);
        if (more_->text() != count) more_->setText(count);
    }

    QLabel* title_;
    std::vector<ProductIcon*> icons_;
    QLabel* more_;
    std::size_t total_ = 0;
    std::size_t filled_ = 0;
    bool isToday_ = false;
    bool titleColoured_ = false;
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
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    stack->addLayout(row);
    for (int day = 0; day < 7; ++day) {
        auto* cell = new DayCell(this);
        row->addWidget(cell, 1);
        cells_.push_back(cell);
    }
    connect(&model_, &AppModel::entriesChanged, this, &NextSevenDaysStrip::refresh);
    connect(&model_, &AppModel::iconsChanged, this, &NextSevenDaysStrip::refresh);
    refresh();
}

void NextSevenDaysStrip::refresh() {
    const Calendar& calendar = model_.services().calendar;
    const std::vector<PortfolioEntry>& entries = model_.entries();
    const std::vector<WeekAheadDay> days = weekAhead(entries, model_.now(), calendar);
    const bool anyScheduled =
        std::any_of(days.begin(), days.end(), [](const WeekAheadDay& day) { return !day.entries.empty(); });
    setVisible(anyScheduled);
    if (!anyScheduled) return;

    const QLocale locale;
    for (std::size_t index = 0; index < days.size() && index < cells_.size(); ++index) {
        const WeekAheadDay& day = days[index];
        const QDate date = localDate(day.day, calendar);
        auto* cell = static_cast<DayCell*>(cells_[index]);
        const bool isToday = index == 0;
        cell->setTitle(isToday ? QStringLiteral("Today") : locale.dayName(date.dayOfWeek(), QLocale::ShortFormat),
                       isToday);
        QStringList names;
        std::vector<const PortfolioEntry*> products;
        for (std::size_t position : day.entries) {
            products.push_back(&entries[position]);
            names.append(qs(entries[position].product.name));
        }
        cell->setProducts(products, model_.icons());
        const QString accessible = locale.toString(date, QLocale::LongFormat) + QStringLiteral(": ") +
                                   names.join(QStringLiteral(", "));
        if (cell->accessibleName() != accessible) cell->setAccessibleName(accessible);
    }
}

} // namespace bw
