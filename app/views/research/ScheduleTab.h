#pragma once

// The product page's schedule tab (also the setup guide's schedule step): on which weekdays and at which
// hour research runs, how many recommendations a run may propose, whether the schedule is active; then the
// run controls and the product's run reports.

#include "app/kit/KeyedRows.h"
#include "base/Date.h"
#include "base/Uuid.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <set>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QVBoxLayout;

namespace bw {

class AppModel;
class RunControls;
struct PortfolioEntry;
struct ProductRun;
struct RunSchedule;

namespace kit {
class KitButton;
class MonoLabel;
class PillButton;
class Stepper;
} // namespace kit

// The hour's option in the "Time" picker: today at that hour in the calendar (the next existing time when a
// clock change skips it, the first when it repeats), as the locale writes a short time.
QString scheduleHourLabel(int hour, Date now, const Calendar& calendar);
// The line beside the button, from the stored schedule.
QString scheduleStatusText(const std::optional<RunSchedule>& stored, Date now, const Calendar& calendar);
// What a run report says under its start.
QString runDetailText(const ProductRun& run);
// A run's start: abbreviated weekday and month, day, hour and minute in the owner's locale and zone.
QString runStartText(Date startedAt, const Calendar& calendar);

// One run report.
class RunReportRow final : public QWidget {
public:
    RunReportRow(const ProductRun& run, const Calendar& calendar, QWidget* parent = nullptr);
    ~RunReportRow() override;
    void setRun(const ProductRun& run);
    QColor dotColour() const;
    QString detail() const;
    QString trigger() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<ProductRun> run_;
    const Calendar& calendar_;
    QWidget* dot_;
    QLabel* start_;
    QLabel* detail_;
    QLabel* trigger_;
};

class ScheduleTab final : public QWidget {
public:
    // The edits start from the given values.
    ScheduleTab(AppModel& model, const PortfolioEntry& entry, std::set<int> weekdays, int hour, int limit,
                bool isEnabled, QWidget* parent = nullptr);
    // The edits start from the entry's schedule, or from the suggestion for a product without one.
    ScheduleTab(AppModel& model, const PortfolioEntry& entry, QWidget* parent = nullptr);
    ~ScheduleTab() override;

    void setEntry(const PortfolioEntry& entry);

    bool isConfirmed() const;
    bool hasChanges() const;
    QString statusText() const;
    bool canSave() const;

    // The edits.
    const std::set<int>& weekdays() const { return weekdays_; }
    int hour() const { return hour_; }
    int limit() const { return limit_; }
    bool isEnabled() const { return isEnabled_; }
    // At most two days: a third is ignored until one is deselected.
    void toggleDay(int weekday);
    void setHour(int hour);
    void setLimit(int limit);
    void setActive(bool enabled);

    // The schedule the button stores: days ascending, the first confirmation date kept.
    RunSchedule scheduleToSave() const;
    // Stores scheduleToSave() in a task of its own; the edits stay as they are.
    void save();

    RunControls* runControls() const { return runControls_; }
    std::vector<RunReportRow*> reports() const { return reportKeys_.widgets(); }

private:
    void build();
    void refresh();
    void refreshReports();

    AppModel& model_;
    std::unique_ptr<PortfolioEntry> entry_;
    std::set<int> weekdays_;
    int hour_;
    int limit_;
    bool isEnabled_;

    kit::MonoLabel* header_;
    std::vector<kit::PillButton*> dayPills_;
    QComboBox* hourPicker_;
    kit::Stepper* limitStepper_;
    QCheckBox* activeToggle_;
    kit::KitButton* saveButton_;
    QLabel* status_;
    RunControls* runControls_;
    kit::MonoLabel* reportsCaption_;
    QVBoxLayout* reportsLayout_;
    kit::KeyedRows<RunReportRow, ProductRun> reportKeys_;
};

// Makes the product page's Schedule tab this view, started from the entry's schedule or the suggestion.
void registerScheduleTab();

} // namespace bw
