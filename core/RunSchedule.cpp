#include "core/RunSchedule.h"

#include "base/JsonCoding.h"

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

Json encodeJson(const RunSchedule& schedule) {
    Json object = Json::object();
    json::put(object, "productID", schedule.productID);
    json::put(object, "weekdays", schedule.weekdays);
    json::put(object, "hour", schedule.hour);
    json::put(object, "maxRecommendations", schedule.maxRecommendations);
    json::put(object, "isEnabled", schedule.isEnabled);
    json::put(object, "confirmedAt", schedule.confirmedAt);
    return object;
}

RunSchedule decodeJson(const Json& json, JsonTag<RunSchedule>) {
    return RunSchedule{
        .productID = json::required<Uuid>(json, "productID"),
        .weekdays = json::required<std::vector<std::int64_t>>(json, "weekdays"),
        .hour = json::required<std::int64_t>(json, "hour"),
        .maxRecommendations = json::required<std::int64_t>(json, "maxRecommendations"),
        .isEnabled = json::required<bool>(json, "isEnabled"),
        .confirmedAt = json::optional<Date>(json, "confirmedAt"),
    };
}

} // namespace bw
