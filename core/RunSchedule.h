#pragma once

#include "base/Date.h"
#include "base/Json.h"
#include "base/Uuid.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace bw {

// A product's research schedule: the weekdays and the hour at which a research run starts without the
// owner asking. Nothing comes due until the owner has confirmed the schedule.
struct RunSchedule {
    // Recommendations one research run may propose for a product that has no schedule.
    static constexpr std::int64_t defaultMaxRecommendations = 5;

    Uuid productID;
    // Calendar weekday numbers, 1 = Sunday ... 7 = Saturday. Numbers outside 1...7 never match a day.
    std::vector<std::int64_t> weekdays;
    // Hour of the local wall clock; minute and second are always 0.
    std::int64_t hour = 0;
    std::int64_t maxRecommendations = defaultMaxRecommendations;
    bool isEnabled = false;
    std::optional<Date> confirmedAt;

    bool operator==(const RunSchedule&) const = default;

    // The starting point offered for a product without a schedule: one weekday from Monday to Friday
    // picked from the id's bytes, at 06:00, enabled but not confirmed.
    static RunSchedule suggested(const Uuid& productID);

    // The run time on the calendar day of `day`, or nothing when the schedule has no run that day. A
    // wall-clock hour skipped by a daylight-saving change gives the next valid time, a repeated one the
    // first; an hour outside 0...23 gives nothing.
    std::optional<Date> slot(Date day, const Calendar& calendar) const;
    // The latest run time at or before `moment`, looking back over the moment's day and the seven before.
    std::optional<Date> latestSlot(Date moment, const Calendar& calendar) const;
    // Whether a scheduled run should start now: the latest slot lies after the confirmation and after the
    // start of the last run.
    bool isDue(Date now, std::optional<Date> lastRun, const Calendar& calendar) const;
    // The first run time strictly after `moment` within nine days. Does not look at isEnabled or
    // confirmedAt.
    std::optional<Date> nextRun(Date moment, const Calendar& calendar) const;
};

Json encodeJson(const RunSchedule& schedule);
RunSchedule decodeJson(const Json& json, JsonTag<RunSchedule>);

} // namespace bw
