#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace bw {

using Date = std::chrono::system_clock::time_point;

// Source of "now"; rules that depend on the time take one so tests control it.
using Clock = std::function<Date()>;
Clock systemClock();

// Milliseconds since 1970-01-01T00:00:00Z, and back.
std::int64_t millisecondsSinceEpoch(Date date);
Date dateFromMilliseconds(std::int64_t milliseconds);
double secondsSinceEpoch(Date date);
// Seconds as a double; a value too large for a time point saturates to the far past or future.
Date dateFromSeconds(double seconds);
Date floorToMilliseconds(Date date);

// ISO-8601 UTC with milliseconds: "2026-03-01T09:30:00.000Z".
std::string isoText(Date date);
// ISO-8601 without fraction: "2026-03-01T09:30:00Z".
std::string isoTextSeconds(Date date);
// Reads ISO-8601 with or without a fraction, with "Z" or a numeric offset ("+01:00", "+0100").
std::optional<Date> parseIso(std::string_view text);

// Database form, UTC: "YYYY-MM-DD HH:MM:SS.SSS".
std::string databaseText(Date date);
// Reads the database form and its shorter forms ("YYYY-MM-DD HH:MM:SS", "YYYY-MM-DD HH:MM", "YYYY-MM-DD"),
// also with a "T" between date and time.
std::optional<Date> parseDatabaseText(std::string_view text);

// UTC day key "%04d-%02d-%02d".
std::string utcDayKey(Date date);
std::optional<Date> parseUtcDayKey(std::string_view key);

struct DateComponents {
    int year = 1970;
    int month = 1;   // 1...12
    int day = 1;     // 1...31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int weekday = 5; // Sunday = 1 ... Saturday = 7
    bool operator==(const DateComponents&) const = default;
};

// A Gregorian calendar in one time zone (ICU). Thread-safe; copies share the zone.
class Calendar {
public:
    // An IANA identifier ("Europe/Berlin"); an unknown identifier gives nothing.
    static std::optional<Calendar> named(std::string_view timeZoneId);
    static Calendar utc();
    // The process's local zone ($TZ, else the system setting).
    static Calendar local();

    std::string timeZoneId() const;
    DateComponents components(Date date) const;
    int weekday(Date date) const; // Sunday = 1
    int hour(Date date) const;
    Date startOfDay(Date date) const;
    Date startOfMonth(Date date) const;
    // Same wall-clock time n calendar days later (across daylight-saving changes).
    Date addingDays(Date date, int days) const;
    Date addingMonths(Date date, int months) const;
    // Wall-clock time to a date. A time skipped by a daylight-saving change gives the next valid time
    // (the instant of the change: 02:30 on a spring-forward night of 02:00 -> 03:00 gives 03:00); a
    // repeated one gives the first. Out-of-range fields (month 13, day 31 in April, hour 24, ...) give
    // nothing.
    std::optional<Date> date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) const;
    // Offset from UTC in seconds at that instant.
    int utcOffsetSeconds(Date date) const;

private:
    struct Zone;
    explicit Calendar(std::shared_ptr<const Zone> zone) : zone_(std::move(zone)) {}
    std::shared_ptr<const Zone> zone_;
};

} // namespace bw
