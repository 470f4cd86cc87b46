#include "core/RoutingSettings.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"
#include "base/Regex.h"
#include "base/Saturating.h"
#include "base/Text.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

namespace bw {

std::string_view storedValue(RoutingStrategy strategy) {
    switch (strategy) {
    case RoutingStrategy::plansFirst: return "plansFirst";
    case RoutingStrategy::spreadPlans: return "spreadPlans";
    case RoutingStrategy::fastest: return "fastest";
    }
    return "plansFirst";
}

std::optional<RoutingStrategy> parseRoutingStrategy(std::string_view text) {
    return parseStored<RoutingStrategy>(text);
}

std::string title(RoutingStrategy strategy) {
    switch (strategy) {
    case RoutingStrategy::plansFirst: return "Plans first";
    case RoutingStrategy::spreadPlans: return "Spread across plans";
    case RoutingStrategy::fastest: return "Fastest";
    }
    return {};
}

std::string detail(RoutingStrategy strategy) {
    switch (strategy) {
    case RoutingStrategy::plansFirst:
        return "Uses your plans in order, then the cheapest API key you've turned on.";
    case RoutingStrategy::spreadPlans:
        return "Sends each job to the plan you've used least this week, so no single plan runs out early.";
    case RoutingStrategy::fastest:
        return "Uses whichever connection has finished this kind of job quickest. This can spend API credit before "
               "plan usage.";
    }
    return {};
}

constexpr std::tuple routingSettingsFields{
    json::field("id", &RoutingSettings::id),
    json::field("strategy", &RoutingSettings::strategy),
};

Json encodeJson(const RoutingSettings& settings) { return json::encodeFields(settings, routingSettingsFields); }

RoutingSettings decodeJson(const Json& object, JsonTag<RoutingSettings>) {
    return json::decodeFields(object, routingSettingsFields);
}

constexpr std::tuple jobRouteFields{
    json::field("jobType", &JobRoute::jobType),
    json::field("connectionID", &JobRoute::connectionID),
    json::field("model", &JobRoute::model),
};

Json encodeJson(const JobRoute& route) { return json::encodeFields(route, jobRouteFields); }

JobRoute decodeJson(const Json& object, JsonTag<JobRoute>) { return json::decodeFields(object, jobRouteFields); }

constexpr std::tuple connectionLimitFields{
    json::field("connectionID", &ConnectionLimit::connectionID),
    json::field("hitAt", &ConnectionLimit::hitAt),
    json::field("availableAfter", &ConnectionLimit::availableAfter),
    json::field("message", &ConnectionLimit::message),
};

Json encodeJson(const ConnectionLimit& limit) { return json::encodeFields(limit, connectionLimitFields); }

ConnectionLimit decodeJson(const Json& object, JsonTag<ConnectionLimit>) {
    return json::decodeFields(object, connectionLimitFields);
}

namespace {

bool isAsciiDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The regular expressions match any Unicode digit; only ASCII digits read as a number.
std::optional<int> readSmallInteger(std::string_view text) {
    if (!isAsciiDigits(text) || text.size() > 2) return std::nullopt;
    int value = 0;
    for (char c : text) value = value * 10 + (c - '0');
    return value;
}

// `now` moved by a number of seconds; a move beyond what a time point holds gives the far future (or past).
Date addingSecondsSaturating(Date now, double seconds) {
    if (std::isnan(seconds)) return now;
    const double ticks = seconds * static_cast<double>(Date::period::den) / static_cast<double>(Date::period::num);
    // 2^63 is exact as a double; a step at or beyond it is past any time point, from any `now`.
    constexpr double span = 0x1p63;
    if (ticks >= span) return Date::max();
    if (ticks < -span) return Date::min();
    return Date(Date::duration(saturatingAdd(now.time_since_epoch().count(), static_cast<Date::rep>(ticks))));
}

// The instant of a wall-clock time on one day. A time skipped by a daylight-saving change gives the first
// moment that exists after it, the moment the clocks jumped.
std::optional<Date> existingTime(const Calendar& calendar, const DateComponents& day, int hour, int minute) {
    auto date = calendar.date(day.year, day.month, day.day, hour, minute, 0);
    if (!date) return std::nullopt;
    const DateComponents found = calendar.components(*date);
    if (found.hour == hour && found.minute == minute) return date;

    // In a gap: the offset changed by `gap` seconds at a moment within `gap` seconds before `date`.
    const int newOffset = calendar.utcOffsetSeconds(*date);
    const int gap = newOffset - calendar.utcOffsetSeconds(*date - std::chrono::hours(24));
    if (gap <= 0) return date;
    Date before = *date - std::chrono::seconds(gap);
    Date after = *date;
    while (after - before > std::chrono::seconds(1)) {
        const Date middle = before + (after - before) / 2;
        if (calendar.utcOffsetSeconds(middle) == newOffset) {
            after = middle;
        } else {
            before = middle;
        }
    }
    return std::chrono::floor<std::chrono::seconds>(after);
}

} // namespace

std::optional<double> ConnectionLimit::waitFromPhrase(std::string_view loweredText) {
    static const Regex pattern(R"(in\s+(\d+)\s*(second|sec|minute|min|hour|hr|day))", false);
    const auto match = pattern.firstMatch(loweredText);
    if (!match) return std::nullopt;

    const std::string digits = match->group(1);
    if (!isAsciiDigits(digits)) return std::nullopt;
    double amount = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), amount);
    if (error == std::errc::result_out_of_range) {
        amount = std::numeric_limits<double>::infinity();
    } else if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }

    const std::string unit = match->group(2);
    double unitSeconds = 1;
    if (unit == "minute" || unit == "min") {
        unitSeconds = 60;
    } else if (unit == "hour" || unit == "hr") {
        unitSeconds = 3600;
    } else if (unit == "day") {
        unitSeconds = 86400;
    }
    return amount * unitSeconds;
}

std::optional<Date> ConnectionLimit::resetFromClockTime(std::string_view loweredText, Date now,
                                                        const Calendar& calendar) {
    static const Regex pattern(
        R"((?:resets?|reset at|back at|until)\s*(?:at\s*)?(\d{1,2})(?::(\d{2}))?\s*(am|pm))", false);
    const auto match = pattern.firstMatch(loweredText);
    if (!match) return std::nullopt;

    const auto hour = readSmallInteger(match->group(1));
    if (!hour) return std::nullopt;
    const int minute = readSmallInteger(match->group(2)).value_or(0);
    const int hourOfDay = *hour % 12 + (match->group(3) == "pm" ? 12 : 0);

    // The first matching moment after `now`, today or on one of the next days.
    const Date today = calendar.startOfDay(now);
    for (int days = 0; days < 3; ++days) {
        const Date day = days == 0 ? today : calendar.addingDays(today, days);
        const auto candidate = existingTime(calendar, calendar.components(day), hourOfDay, minute);
        if (!candidate) return std::nullopt;
        if (*candidate > now) return candidate;
    }
    return std::nullopt;
}

ConnectionLimit ConnectionLimit::limitFromMessage(const AIConnection& connection, std::string_view message, Date now,
                                                  const Calendar& calendar) {
    const std::string lowered = text::lowercased(message);
    Date availableAfter;
    if (const auto wait = waitFromPhrase(lowered)) {
        availableAfter = addingSecondsSaturating(now, *wait);
    } else if (const auto reset = resetFromClockTime(lowered, now, calendar)) {
        availableAfter = *reset;
    } else {
        availableAfter = now + std::chrono::seconds(connection.mode == ConnectionMode::plan ? 3600 : 300);
    }
    return ConnectionLimit{connection.id, now, availableAfter, std::string(message)};
}

} // namespace bw
