/*
 * Works out which products have a confirmed research schedule on today and the six days after it,
 * and draws them as a row of day cells with product icons. NextSevenDaysStrip::refresh asks
 * weekAhead for the days, which hold positions in the model's entries rather than copies, so it
 * uses them up within the same call. Changes of the entries pass a filter that reads shown_ and
 * nextDay_, both left by the last refresh; changes of the icons refresh without a filter. Clicks
 * travel the other way: a cell turns the icon into a product id and its callback sets the model's
 * route.
 */
#include "app/views/portfolio/WeekAhead.h"

#include "app/kit/Controls.h"
#include "app/kit/Palette.h"
#include "app/model/AIServices.h"
#include "app/model/AppModel.h"
#include "app/model/Route.h"
#include "core/PortfolioEntry.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace bw {

using namespace kit;

// The tests run left to right, so the schedule's fields are read only once there is a schedule.
// confirmedAt counts by being set; its value isn't compared with the day.
bool isScheduled(const PortfolioEntry& entry) {
    return entry.schedule && entry.schedule->isEnabled && entry.schedule->confirmedAt;
}

// The numbers in a schedule's weekdays are compared directly with calendar.weekday, so both must
// count weekdays the same way. A weekday listed twice still gives the entry once, as the search
// stops at the first match.
std::vector<std::size_t> scheduledEntries(const std::vector<PortfolioEntry>& entries, Date day,
                                          const Calendar& calendar) {
    const std::int64_t weekday = calendar.weekday(day);
    std::vector<std::size_t> result;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const auto& schedule = entries[index].schedule;
        if (!isScheduled(entries[index])) continue;
        if (std::find(schedule->weekdays.begin(), schedule->weekdays.end(), weekday) != schedule->weekdays.end()) {
            result.push_back(index);
        }
    }
    return result;
}

// The result has seven days even when none has an entry; refresh relies on that when it reads the
// first one.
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

// The cell makes this many icons and loops up to this number over them. With 6 products, 4 slots
// are filled and a wide cell shows "+2".
constexpr std::size_t iconSlots = 4;

// One day of the strip: the day's title over the icons of its products. Made once with its slots; a refresh
// only sets what it shows.
class DayCell final : public QWidget {
public:
    // open: what a click on a product's icon does with that product's id.
    DayCell(std::function<void(const Uuid&)> open, QWidget* parent) : QWidget(parent), open_(std::move(open)) {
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
        // Ignoring the width hint keeps the icons from holding the cell wide. Otherwise the
        // visible icons would set a minimum, and the cell couldn't shrink to where fit() drops
        // one.
        iconHolder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        auto* iconRow = new QHBoxLayout(iconHolder);
        iconRow->setContentsMargins(0, 0, 0, 0);
        iconRow->setSpacing(4);
        for (std::size_t slot = 0; slot < iconSlots; ++slot) {
            auto* icon = new ProductIcon(22, iconHolder);
            icon->hide();
            icon->setCursor(Qt::PointingHandCursor);
            // The cell watches the icon's events, so eventFilter gets the release with the icon as
            // `watched`.
            icon->installEventFilter(this);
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
        // isToday_ starts as false, so the comparison alone would skip the first call for a day
        // other than today; titleColoured_ lets that first call through.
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
        // Rebuilt in step with the icons: productIDs_[slot] belongs to icons_[slot], and its size
        // equals filled_, which eventFilter uses as its bound.
        productIDs_.clear();
        for (std::size_t slot = 0; slot < filled_; ++slot) {
            const Product& product = products[slot]->product;
            productIDs_.push_back(product.id);
            const auto found = images.find(product.id);
            icons_[slot]->setProduct(product, found == images.end() ? QImage() : found->second);
            const QString name = qs(product.name);
            if (icons_[slot]->toolTip() != name) icons_[slot]->setToolTip(name);
        }
        // Slots are reused, so an unfilled one would otherwise keep the name of an earlier
        // product.
        for (std::size_t slot = filled_; slot < iconSlots; ++slot) icons_[slot]->setToolTip(QString());
        fit();
    }

    // Seven cells of 40 with six gaps of 6 let the row shrink to 7 * 40 + 6 * 6 = 316 pixels.
    QSize minimumSizeHint() const override { return {40, QWidget::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent*) override { fit(); }

    // A click on a product's icon opens that product, as a click on its card does.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonRelease) return false;
        const auto* release = static_cast<QMouseEvent*>(event);
        if (release->button() != Qt::LeftButton) return false;
        // An object that isn't one of the icons gives icons_.size(), that is 4. productIDs_ holds
        // at most 4 ids, so the next test turns it away together with the unfilled slots.
        const auto slot = static_cast<std::size_t>(
            std::find(icons_.begin(), icons_.end(), watched) - icons_.begin());
        if (slot >= productIDs_.size()) return false;
        // Qt sends the release to the widget that was pressed, even after the pointer has left it.
        // Dragging off the icon therefore cancels the click.
        if (!static_cast<QWidget*>(watched)->rect().contains(release->position().toPoint())) return false;
        open_(productIDs_[slot]);
        return true;
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::surface());
        painter.drawRoundedRect(rect(), 6, 6);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Palette::hairline(), 1));
        // A pen one pixel wide is centred on its path, so the half-pixel inset puts the line on
        // whole pixels inside the cell. The radius shrinks by the same half.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5.5, 5.5);
    }

private:
    // A narrow cell shows fewer icons and counts the others, rather than cutting an icon off.
    void fit() {
        // The 20 is the two side margins of 10. Take 6 products, a width of 110 and a count 14
        // wide: inner is 90, four icons need 100 + 18 = 118, three need 74 + 18 = 92, two need 48
        // + 18 = 66, so two icons and "+4" are shown.
        const int inner = width() - 20;
        const QFontMetrics metrics(more_->font());
        std::size_t shown = filled_;
        // At zero the loop ends without a fit, and the count stands alone.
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

    std::function<void(const Uuid&)> open_;
    QLabel* title_;
    std::vector<ProductIcon*> icons_;
    std::vector<Uuid> productIDs_; // the products of the filled icons, slot by slot
    QLabel* more_;
    std::size_t total_ = 0;
    std::size_t filled_ = 0;
    bool isToday_ = false;
    bool titleColoured_ = false;
};

// Reads the date through the calendar that made the day, so a time zone Qt assumes can't move it
// to a neighbouring date.
QDate localDate(Date day, const Calendar& calendar) {
    const DateComponents parts = calendar.components(day);
    return {parts.year, parts.month, parts.day};
}

} // namespace

NextSevenDaysStrip::NextSevenDaysStrip(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("nextSevenDays"));
    // A change of the entries concerns the strip when it names a product the strip shows or one now scheduled,
    // or when the day moved on since the strip was made.
    connect(&model_, &AppModel::entriesChangedIn, this, [this](const EntriesChange& change) {
        const bool concerns = change.wholeList || model_.now() >= nextDay_ ||
                              std::any_of(change.changed.begin(), change.changed.end(), [this](const Uuid& id) {
                                  // A product that was removed or lost its schedule is still in
                                  // shown_, which is how its disappearance reaches the strip. The
                                  // entry may be null then, hence the test before isScheduled.
                                  const PortfolioEntry* entry = model_.findEntry(id);
                                  return shown_.contains(id) || (entry && isScheduled(*entry));
                              });
        if (concerns) refresh();
    });
    connect(&model_, &AppModel::iconsChanged, this, &NextSevenDaysStrip::refresh);
    refresh();
}

// Must run once, since it appends to cells_; refresh calls it only while cells_ is empty.
void NextSevenDaysStrip::build() {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(new MonoLabel(QStringLiteral("Next 7 days"), this));
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    stack->addLayout(row);
    for (int day = 0; day < 7; ++day) {
        auto* cell = new DayCell([this](const Uuid& id) { model_.setRoute(Route::product(id)); }, this);
        row->addWidget(cell, 1);
        cells_.push_back(cell);
    }
}

void NextSevenDaysStrip::refresh() {
    const std::vector<PortfolioEntry>& entries = model_.entries();
    shown_.clear();
    // Most portfolios have no schedule at all: then there are no days to work out, and the strip is never made.
    if (std::none_of(entries.begin(), entries.end(), &isScheduled)) {
        // With nothing scheduled a new day alters nothing, so the filter's test of the day stays
        // quiet until a change brings a schedule.
        nextDay_ = Date::max();
        setVisible(false);
        return;
    }
    const Calendar& calendar = model_.services().calendar;
    const std::vector<WeekAheadDay> days = weekAhead(entries, model_.now(), calendar);
    nextDay_ = calendar.startOfDay(calendar.addingDays(days.front().day, 1));
    // Seven days in a row cover each weekday, so this is false only when the active schedules name
    // no weekday that matches. shown_ and nextDay_ are set before the return below because the
    // filter reads them while the strip is hidden, too.
    const bool anyScheduled =
        std::any_of(days.begin(), days.end(), [](const WeekAheadDay& day) { return !day.entries.empty(); });
    for (const WeekAheadDay& day : days) {
        for (std::size_t position : day.entries) shown_.insert(entries[position].id());
    }
    if (!anyScheduled) {
        setVisible(false);
        return;
    }
    if (cells_.empty()) build();
    setVisible(true);

    const QLocale locale;
    for (std::size_t index = 0; index < days.size() && index < cells_.size(); ++index) {
        const WeekAheadDay& day = days[index];
        const QDate date = localDate(day.day, calendar);
        auto* cell = static_cast<DayCell*>(cells_[index]);
        const bool isToday = index == 0;
        // QDate and QLocale both count from Monday as 1, so the number for the name comes from the
        // QDate and not from calendar.weekday.
        cell->setTitle(isToday ? QStringLiteral("Today") : locale.dayName(date.dayOfWeek(), QLocale::ShortFormat),
                       isToday);
        QStringList names;
        std::vector<const PortfolioEntry*> products;
        for (std::size_t position : day.entries) {
            products.push_back(&entries[position]);
            names.append(qs(entries[position].product.name));
        }
        cell->setProducts(products, model_.icons());
        // Names the day's products in full, including those a narrow cell reduces to its "+"
        // count.
        const QString accessible = locale.toString(date, QLocale::LongFormat) + QStringLiteral(": ") +
                                   names.join(QStringLiteral(", "));
        if (cell->accessibleName() != accessible) cell->setAccessibleName(accessible);
    }
}

} // namespace bw
