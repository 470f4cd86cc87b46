/*
 * Lets the owner set when research runs for a product and shows how earlier runs went. The tab
 * holds the edits (days, hour, limit, active) apart from its copy of the stored entry: the
 * controls call methods that change an edit and then call refresh(), which writes the edits back
 * to the controls. save() sends the edits to the model, and entriesChanged brings stored schedules
 * back through setEntry(). Comparing the two sides decides whether the button is enabled. Run
 * reports are keyed by run id and also follow runsChanged.
 */
#include "app/views/research/ScheduleTab.h"

#include "app/kit/Controls.h"
#include "app/kit/Formats.h"
#include "app/kit/Layouts.h"
#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "app/kit/StartOperation.h"
#include "app/model/AIServices.h"
#include "app/model/AppModel.h"
#include "app/views/Screens.h"
#include "app/views/research/RunControls.h"
#include "core/PortfolioEntry.h"
#include "core/ProductRun.h"
#include "core/RunSchedule.h"

#include <QTimer>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

#include <map>

namespace bw {

using namespace kit;

// The day matters as well as the hour: when the clocks jump from 2:00 to 3:00 today, hour 2 is
// labelled 3:00, like hour 3. Should the calendar give no date, the label falls back to the time
// of now.
QString scheduleHourLabel(int hour, Date now, const Calendar& calendar) {
    const DateComponents today = calendar.components(now);
    // Calendar::date moves a skipped hour to the next existing time and takes the first of a repeated one.
    const Date at = calendar.date(today.year, today.month, today.day, hour).value_or(now);
    return shortTime(localDateTime(at, calendar));
}

QString scheduleStatusText(const std::optional<RunSchedule>& stored, Date now, const Calendar& calendar) {
    // Tested before isEnabled, so a proposal that was not confirmed asks for confirmation even
    // when it is switched off.
    if (!stored || !stored->confirmedAt) return QStringLiteral("Nothing runs until you confirm.");
    if (!stored->isEnabled) return QStringLiteral("Paused.");
    const std::optional<Date> next = stored->nextRun(now, calendar);
    // An enabled schedule can have no next run; the line is then left empty.
    if (!next) return {};
    const QDateTime local = localDateTime(*next, calendar);
    return QStringLiteral("Next run ") + localDate(local, "EEEE") + QLatin1Char(' ') + shortTime(local);
}

// A success with an empty summary and a failure without a message get fixed texts. An interrupted
// run is worded like a failed one; the dot's colour tells them apart.
QString runDetailText(const ProductRun& run) {
    switch (run.status) {
    case RunStatus::running: return QStringLiteral("In progress");
    case RunStatus::succeeded: return run.summary.empty() ? QStringLiteral("Finished") : qs(run.summary);
    case RunStatus::failed:
    case RunStatus::interrupted:
        return run.errorMessage ? qs(*run.errorMessage) : QStringLiteral("Didn't finish");
    }
    return {};
}

QString runStartText(Date startedAt, const Calendar& calendar) {
    const QDateTime local = localDateTime(startedAt, calendar);
    return localDate(local, "EEEMMMd") + QStringLiteral(", ") + shortTime(local);
}

namespace {

QColor statusColour(RunStatus status) {
    switch (status) {
    case RunStatus::running: return Palette::researching();
    case RunStatus::succeeded: return Palette::positive();
    case RunStatus::failed: return Palette::danger();
    case RunStatus::interrupted: return Palette::attention();
    }
    return Palette::textTertiary();
}

// A filled 7 px circle. RunReportRow keeps it as a plain QWidget pointer and casts it back, so the
// widget stored in dot_ must be a Dot.
class Dot final : public QWidget {
public:
    explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(7, 7); }
    void setColour(const QColor& colour) {
        colour_ = colour;
        update();
    }
    const QColor& colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour_);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor colour_;
};

// Turns stored days into the form the edits use, sorted and without duplicates, so that {4, 2, 2}
// and {2, 4} compare equal in hasChanges().
std::set<int> daySet(const std::vector<std::int64_t>& days) {
    std::set<int> result;
    for (std::int64_t day : days)
        result.insert(static_cast<int>(day));
    return result;
}

// Returns a copy in both cases, so a suggestion seeds the edits without being written into the
// entry.
RunSchedule seed(const PortfolioEntry& entry) {
    return entry.schedule ? *entry.schedule : RunSchedule::suggested(entry.product.id);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------

RunReportRow::RunReportRow(const ProductRun& run, const Calendar& calendar, QWidget* parent)
    : QWidget(parent), calendar_(calendar) {
    setObjectName(QStringLiteral("run-") + qs(run.id.text()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    auto* dot = new Dot(this);
    dot_ = dot;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    start_ = plainLabel(QString(), kitFont(13, QFont::Medium), Palette::textPrimary(), this);
    start_->setObjectName(QStringLiteral("runStart"));
    detail_ = plainLabel(QString(), kitFont(12.5), Palette::textSecondary(), this);
    detail_->setObjectName(QStringLiteral("runDetail"));
    detail_->setWordWrap(true);
    texts->addWidget(start_);
    texts->addWidget(detail_);
    trigger_ = plainLabel(QString(), kitFont(11, QFont::Normal, FontStyle::mono), Palette::textTertiary(), this);
    trigger_->setObjectName(QStringLiteral("runTrigger"));
    // The dot and the trigger sit on the first line's text.
    const int firstLine = start_->fontMetrics().height();
    auto* dotHolder = new QVBoxLayout;
    // Half of what the line leaves over the 7 px dot, plus one: a 17 px line gives (17 - 7) / 2 +
    // 1 = 6 px above it.
    dotHolder->setContentsMargins(0, (firstLine - 7) / 2 + 1, 0, 0);
    dotHolder->addWidget(dot_);
    dotHolder->addStretch(1);
    row->addLayout(dotHolder);
    row->addLayout(texts, 1);
    auto* triggerHolder = new QVBoxLayout;
    triggerHolder->setContentsMargins(0, (firstLine - trigger_->fontMetrics().height()) / 2 + 1, 0, 0);
    triggerHolder->addWidget(trigger_);
    triggerHolder->addStretch(1);
    row->addLayout(triggerHolder);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Comes last because it writes into the labels and the dot made above.
    setRun(run);
}

RunReportRow::~RunReportRow() = default;

// run_ is null until the first call, so that call fills the row; afterwards an equal run leaves
// the labels untouched. The row keeps its own copy of the run.
void RunReportRow::setRun(const ProductRun& run) {
    if (run_ && *run_ == run) return;
    run_ = std::make_unique<ProductRun>(run);
    static_cast<Dot*>(dot_)->setColour(statusColour(run.status));
    start_->setText(runStartText(run.startedAt, calendar_));
    detail_->setText(runDetailText(run));
    trigger_->setText(run.trigger == RunTrigger::manual ? QStringLiteral("Manual") : QStringLiteral("Scheduled"));
}

QColor RunReportRow::dotColour() const { return static_cast<Dot*>(dot_)->colour(); }
QString RunReportRow::detail() const { return detail_->text(); }
QString RunReportRow::trigger() const { return trigger_->text(); }

// The detail wraps, so the height depends on the width and is asked of the layout, margins
// included.
int RunReportRow::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

// 400 px is a nominal width; when the layout gives another, the height comes from
// heightForWidth().
QSize RunReportRow::sizeHint() const { return {400, heightForWidth(400)}; }

void RunReportRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::surface());
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Palette::hairline(), 1));
    // A 1 px line is centred on its path, so the path is moved in by half a pixel to keep the
    // border inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9.5, 9.5);
}

// ---------------------------------------------------------------------------------------------------------

ScheduleTab::ScheduleTab(AppModel& model, const PortfolioEntry& entry, std::set<int> weekdays, int hour, int limit,
                         bool isEnabled, QWidget* parent)
    : QWidget(parent), model_(model), entry_(std::make_unique<PortfolioEntry>(entry)), weekdays_(std::move(weekdays)),
      hour_(hour), limit_(limit), isEnabled_(isEnabled),
      reportKeys_([](const ProductRun& run) { return run.id; },
                  [this](const ProductRun& run) {
                      return new RunReportRow(run, model_.services().calendar, reportsCaption_->parentWidget());
                  },
                  [](RunReportRow& row, const ProductRun& run) { row.setRun(run); }) {
    // The row factory above reads reportsCaption_ when it is called, not when it is stored.
    // build() creates the caption before its closing refreshReports(), which is the first to make
    // rows.
    build();
}

ScheduleTab::ScheduleTab(AppModel& model, const PortfolioEntry& entry, QWidget* parent)
    : ScheduleTab(model, entry, daySet(seed(entry).weekdays), static_cast<int>(seed(entry).hour),
                  static_cast<int>(seed(entry).maxRecommendations), seed(entry).isEnabled, parent) {}

ScheduleTab::~ScheduleTab() = default;

void ScheduleTab::build() {
    setObjectName(QStringLiteral("scheduleTab"));
    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(18);

    auto* card = new RoundedPanel(14, Palette::surface(), Palette::hairline(), this);
    card->setObjectName(QStringLiteral("scheduleCard"));
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(14);
    header_ = new MonoLabel(QString(), card);
    header_->setObjectName(QStringLiteral("scheduleHeader"));
    stack->addWidget(header_);

    // Sunday first in every locale.
    auto* days = new QWidget(card);
    auto* dayFlow = new FlowLayout(6, 6, days);
    // Days are numbered 1 to 7 from Sunday. dayPills_ holds day n at index n - 1, which refresh()
    // relies on.
    for (int day = 1; day <= 7; ++day) {
        auto* pill = new PillButton(shortWeekdayName(day), days);
        pill->setObjectName(QStringLiteral("day-%1").arg(day));
        connect(pill, &QAbstractButton::clicked, this, [this, day] { toggleDay(day); });
        dayFlow->addWidget(pill);
        dayPills_.push_back(pill);
    }
    auto* dayHint = plainLabel(QStringLiteral("One or two days"), kitFont(12), Palette::textTertiary(), days);
    dayHint->setContentsMargins(6, 0, 0, 0);
    dayFlow->addWidget(dayHint);
    stack->addWidget(days);

    auto* timeRow = new QHBoxLayout;
    timeRow->setSpacing(18);
    auto* picker = new QWidget(card);
    picker->setFixedWidth(170);
    auto* pickerRow = new QHBoxLayout(picker);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(8);
    QLabel* timeLabel = plainLabel(QStringLiteral("Time"), kitFont(13), Palette::textPrimary(), picker);
    pickerRow->addWidget(timeLabel);
    hourPicker_ = new QComboBox(picker);
    hourPicker_->setObjectName(QStringLiteral("hourPicker"));
    namePicker(hourPicker_, timeLabel->text(), timeLabel);
    hourPicker_->setFont(kitFont(13));
    applyFieldLook(hourPicker_);
    const Date now = model_.now();
    // Hours are added in order from 0, so an item's index is its hour; setHour() is given the
    // index and refresh() sets it.
    for (int hour = 0; hour < 24; ++hour)
        hourPicker_->addItem(scheduleHourLabel(hour, now, model_.services().calendar), hour);
    // activated comes from the owner's choice, not from setCurrentIndex(), so refresh() does not
    // call back into setHour().
    connect(hourPicker_, &QComboBox::activated, this, [this](int index) { setHour(index); });
    pickerRow->addWidget(hourPicker_, 1);
    timeRow->addWidget(picker);
    limitStepper_ = new Stepper(QStringLiteral("Up to %1 recommendations per run"), 1, 10, card);
    limitStepper_->setObjectName(QStringLiteral("limitStepper"));
    limitStepper_->changed = [this](int value) { setLimit(value); };
    timeRow->addWidget(limitStepper_);
    activeToggle_ = new QCheckBox(QStringLiteral("Active"), card);
    activeToggle_->setObjectName(QStringLiteral("activeToggle"));
    activeToggle_->setFont(kitFont(13));
    // clicked, unlike toggled, is not sent by setChecked(), so refresh() can set the box without
    // causing an edit.
    connect(activeToggle_, &QCheckBox::clicked, this, [this](bool on) { setActive(on); });
    timeRow->addWidget(activeToggle_);
    timeRow->addStretch(1);
    stack->addLayout(timeRow);

    auto* actionRow = new QHBoxLayout;
    actionRow->setSpacing(12);
    saveButton_ = new KitButton(QStringLiteral("Confirm Schedule"), KitButton::Style::accent, card);
    saveButton_->setObjectName(QStringLiteral("saveSchedule"));
    connect(saveButton_, &QPushButton::clicked, this, &ScheduleTab::save);
    actionRow->addWidget(saveButton_);
    status_ = plainLabel(QString(), kitFont(12), Palette::textTertiary(), card);
    status_->setObjectName(QStringLiteral("scheduleStatus"));
    actionRow->addWidget(status_, 1);
    stack->addLayout(actionRow);

    auto* privacy = plainLabel(
        QStringLiteral("Each run sends this product's goal, profile and new reviews to your connected AI, with reviewer "
                       "names and contact details left out. Scheduled runs need Brackenwright to be open. A missed run "
                       "happens the next time it is."),
        kitFont(12), Palette::textTertiary(), card);
    privacy->setObjectName(QStringLiteral("privacyNote"));
    privacy->setWordWrap(true);
    stack->addWidget(privacy);
    body->addWidget(card);

    runControls_ = new RunControls(model_, *entry_, this);
    body->addWidget(runControls_);

    auto* reports = new QWidget(this);
    reportsLayout_ = new QVBoxLayout(reports);
    reportsLayout_->setContentsMargins(0, 0, 0, 0);
    reportsLayout_->setSpacing(8);
    reportsCaption_ = new MonoLabel(QStringLiteral("Run reports"), reports);
    reportsCaption_->setObjectName(QStringLiteral("runReportsCaption"));
    reportsLayout_->addWidget(reportsCaption_);
    body->addWidget(reports);
    body->addStretch(1);

    connect(&model_, &AppModel::entriesChanged, this, [this] {
        // If the model no longer has the product, the tab keeps its last entry.
        if (auto fresh = model_.entry(entry_->product.id)) setEntry(*fresh);
    });
    connect(&model_, &AppModel::runsChanged, this, &ScheduleTab::refreshReports);
    // The status line names the next run: written again as time passes.
    auto* clock = new QTimer(this);
    clock->setObjectName(QStringLiteral("scheduleClock"));
    // Parented to the tab, the clock ends with it. Its tick touches the status line alone; edits
    // and reports stay as they are.
    clock->setInterval(60'000);
    connect(clock, &QTimer::timeout, this, [this] {
        const QString status = statusText();
        if (status_->text() != status) status_->setText(status);
    });
    clock->start();
    refresh();
    refreshReports();
}

// Replaces the stored side and leaves the edits alone, so a reload does not discard unsaved
// changes. Once a save comes back as an entry equal to the edits, refresh() disables the button.
void ScheduleTab::setEntry(const PortfolioEntry& entry) {
    *entry_ = entry;
    runControls_->setEntry(entry);
    refresh();
    refreshReports();
}

bool ScheduleTab::isConfirmed() const { return entry_->schedule && entry_->schedule->confirmedAt; }

// An unconfirmed schedule counts as changed even if the owner touched nothing, which keeps Confirm
// Schedule available for the suggestion as it stands.
bool ScheduleTab::hasChanges() const {
    const auto& stored = entry_->schedule;
    if (!stored || !stored->confirmedAt) return true;
    return daySet(stored->weekdays) != weekdays_ || stored->hour != hour_ || stored->maxRecommendations != limit_ ||
           stored->isEnabled != isEnabled_;
}

// Having no day selected is allowed while editing, but it cannot be saved with the button.
bool ScheduleTab::canSave() const { return !weekdays_.empty() && hasChanges(); }

QString ScheduleTab::statusText() const {
    return scheduleStatusText(entry_->schedule, model_.now(), model_.services().calendar);
}

// erase() tells whether the day was selected. With {2, 4}, toggling 6 does nothing; toggling 2
// leaves {4}, and 6 can then be added. The last day can be removed too, and canSave() then holds
// the button back.
void ScheduleTab::toggleDay(int weekday) {
    if (weekdays_.erase(weekday) == 0) {
        if (weekdays_.size() >= 2) return;
        weekdays_.insert(weekday);
    }
    refresh();
}

void ScheduleTab::setHour(int hour) {
    // Clamped so that hour_ remains a valid index of the picker.
    hour_ = std::clamp(hour, 0, 23);
    refresh();
}

void ScheduleTab::setLimit(int limit) {
    // The same bounds as the stepper is given in build().
    limit_ = std::clamp(limit, 1, 10);
    refresh();
}

void ScheduleTab::setActive(bool enabled) {
    isEnabled_ = enabled;
    refresh();
}

// Built from the edits, apart from the product and the confirmation date. Saving is the
// confirmation: the first save stamps the present time, and later ones carry the stored date on.
RunSchedule ScheduleTab::scheduleToSave() const {
    RunSchedule schedule;
    schedule.productID = entry_->product.id;
    schedule.weekdays.assign(weekdays_.begin(), weekdays_.end()); // a set is ascending
    schedule.hour = hour_;
    schedule.maxRecommendations = limit_;
    schedule.isEnabled = isEnabled_;
    schedule.confirmedAt =
        entry_->schedule && entry_->schedule->confirmedAt ? entry_->schedule->confirmedAt : std::optional(model_.now());
    return schedule;
}

void ScheduleTab::save() { kit::startOperation(this, model_.saveSchedule(scheduleToSave())); }

// Writes the edits and the stored state to the controls. The Active box stays hidden until a
// schedule is confirmed; until then isEnabled_ is saved without being shown.
void ScheduleTab::refresh() {
    const bool confirmed = isConfirmed();
    header_->setCaption(confirmed ? QStringLiteral("Research schedule")
                                  : QStringLiteral("Proposed schedule, not confirmed"));
    for (int day = 1; day <= 7; ++day)
        dayPills_[static_cast<std::size_t>(day - 1)]->setSelected(weekdays_.contains(day));
    if (hourPicker_->currentIndex() != hour_) hourPicker_->setCurrentIndex(hour_);
    if (limitStepper_->value() != limit_) limitStepper_->setValue(limit_);
    activeToggle_->setVisible(confirmed);
    if (activeToggle_->isChecked() != isEnabled_) activeToggle_->setChecked(isEnabled_);
    saveButton_->setText(confirmed ? QStringLiteral("Save Schedule") : QStringLiteral("Confirm Schedule"));
    // The two captions differ in length, so the layout is told to measure the button again.
    saveButton_->updateGeometry();
    saveButton_->setEnabled(canSave());
    const QString status = statusText();
    if (status_->text() != status) status_->setText(status);
}

// A run already shown is updated in its row, found by its id, and a new one gets a row. With no
// runs the caption is hidden too.
void ScheduleTab::refreshReports() {
    const std::vector<ProductRun> runs = model_.runsForProduct(entry_->product.id);
    reportKeys_.show(runs, reportsLayout_, 1); // after the caption
    reportsCaption_->setVisible(!runs.empty());
}

void registerScheduleTab() {
    registerProductTab(ProductTab::schedule, [](AppModel& model, const PortfolioEntry& entry, QWidget* parent) {
        return new ScheduleTab(model, entry, parent);
    });
}

} // namespace bw
