#include "core/RunSchedule.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"

#include <algorithm>

namespace bw {

RunSchedule RunSchedule::suggested(const Uuid& productID) {
    int sum = 0;
    for (std::uint8_t byte : productID.bytes()) sum += byte;
    return RunSchedule{
        .productID = productID,
        .weekdays = {sum % 5 + 2},
        .hour = 6,
        .maxRecommendations = defaultMaxRecommendations,
        .isEnabled = true,
        .confirmedAt = std::nullopt,
    };
}

std::optional<Date> RunSchedule::slot(Date day, const Calendar& calendar) const {
    const DateComponents parts = calendar.components(day);
    const bool runsThatDay = std::find(weekdays.begin(), weekdays.end(), std::int64_t{parts.weekday}) != weekdays.end();
    if (!runsThatDay) return std::nullopt;
    if (hour < 0 || hour > 23) return std::nullopt;
    return calendar.date(parts.year, parts.month, parts.day, static_cast<int>(hour), 0, 0);
}

std::optional<Date> RunSchedule::latestSlot(Date moment, const Calendar& calendar) const {
    const Date start = calendar.startOfDay(moment);
    for (int offset = 0; offset >= -7; --offset) {
        auto candidate = slot(calendar.addingDays(start, offset), calendar);
        if (candidate && *candidate <= moment) return candidate;
    }
    return std::nullopt;
}

bool RunSchedule::isDue(Date now, std::optional<Date> lastRun, const Calendar& calendar) const {
    if (!isEnabled || !confirmedAt) return false;
    auto latest = latestSlot(now, calendar);
    if (!latest || *latest <= *confirmedAt) return false;
    return !lastRun || *latest > *lastRun;
}

std::optional<Date> RunSchedule::nextRun(Date moment, const Calendar& calendar) const {
    const Date start = calendar.startOfDay(moment);
    for (int offset = 0; offset <= 8; ++offset) {
        auto candidate = slot(calendar.addingDays(start, offset), calendar);
        if (candidate && *candidate > moment) return candidate;
    }
    return std::nullopt;
}

constexpr std::tuple runScheduleFields{
    json::field("productID", &RunSchedule::productID),
    json::field("weekdays", &RunSchedule::weekdays),
    json::field("hour", &RunSchedule::hour),
    json::field("maxRecommendations", &RunSchedule::maxRecommendations),
    json::field("isEnabled", &RunSchedule::isEnabled),
    json::field("confirmedAt", &RunSchedule::confirmedAt),
};

Json encodeJson(const RunSchedule& schedule) { return json::encodeFields(schedule, runScheduleFields); }

RunSchedule decodeJson(const Json& json, JsonTag<RunSchedule>) { return json::decodeFields(json, runScheduleFields); }

} // namespace bw
