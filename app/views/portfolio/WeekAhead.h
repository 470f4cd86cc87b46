#pragma once

// The week-ahead strip of the portfolio: today and the six days after it, each with the products whose
// confirmed research schedule falls on that weekday.

#include "base/Date.h"
#include "base/Uuid.h"

#include <QWidget>

#include <set>
#include <vector>

namespace bw {

class AppModel;
struct PortfolioEntry;

// One day of the strip: its start, and the indices (into the entries given) of the products scheduled then.
struct WeekAheadDay {
    Date day;
    std::vector<std::size_t> entries;
    bool operator==(const WeekAheadDay&) const = default;
};

// Whether the entry's research schedule is switched on and confirmed.
bool isScheduled(const PortfolioEntry& entry);
// The entries whose schedule is switched on, confirmed and names the day's weekday, in the given order.
std::vector<std::size_t> scheduledEntries(const std::vector<PortfolioEntry>& entries, Date day,
                                          const Calendar& calendar);
// The start of today and of the six calendar days after it, each with its scheduled entries.
std::vector<WeekAheadDay> weekAhead(const std::vector<PortfolioEntry>& entries, Date now, const Calendar& calendar);

class NextSevenDaysStrip final : public QWidget {
public:
    explicit NextSevenDaysStrip(AppModel& model, QWidget* parent = nullptr);
    // Recomputes today and the days and updates the cells in place (the strip has no timer of its own).
    void refresh();

private:
    // The caption and the cells, made the first time a day has a product scheduled.
    void build();

    AppModel& model_;
    std::vector<QWidget*> cells_; // today and the six days after it, made once
    std::set<Uuid> shown_;        // the products on the strip
    Date nextDay_{};              // the start of the day after the strip's first
};

} // namespace bw
