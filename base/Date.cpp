#include "base/Date.h"

#include "base/Saturating.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/ucal.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace bw {

using namespace std::chrono;

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly n digits at position pos.
bool readDigits(std::string_view s, std::size_t& pos, std::size_t n, int& out) {
    if (pos + n > s.size()) return false;
    int value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        char c = s[pos + i];
        if (!isDigit(c)) return false;
        value = value * 10 + (c - '0');
    }
    pos += n;
    out = value;
    return true;
}

// Dates are nanosecond time points, which reach from 1677 to 2262; years outside that are refused rather
// than wrapped around.
constexpr int firstYear = 1678;
constexpr int lastYear = 2261;

bool validCivil(int y, int m, int d, int h, int mi, int sec) {
    if (y < firstYear || y > lastYear) return false;
    if (m < 1 || m > 12 || d < 1 || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 59) return false;
    auto ymd = year{y} / month{static_cast<unsigned>(m)} / day{static_cast<unsigned>(d)};
    return ymd.ok();
}

Date civilToDate(int y, int m, int d, int h, int mi, int sec, std::int64_t millis) {
    sys_days days{year{y} / month{static_cast<unsigned>(m)} / day{static_cast<unsigned>(d)}};
    return Date{duration_cast<Date::duration>(days.time_since_epoch() + hours{h} + minutes{mi} + seconds{sec} +
                                               milliseconds{millis})};
}

struct Civil {
    int year, month, day, hour, minute, second, millisecond;
};

Civil toCivil(Date date) {
    auto ms = floor<milliseconds>(date);
    auto days = floor<std::chrono::days>(ms);
    year_month_day ymd{sys_days{days}};
    auto rest = ms - days;
    auto h = duration_cast<hours>(rest);
    rest -= h;
    auto mi = duration_cast<minutes>(rest);
    rest -= mi;
    auto sec = duration_cast<seconds>(rest);
    rest -= sec;
    return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(h.count()),
            static_cast<int>(mi.count()), static_cast<int>(sec.count()), static_cast<int>(rest.count())};
}

} // namespace

Clock systemClock() {
    return [] { return system_clock::now(); };
}

std::int64_t millisecondsSinceEpoch(Date date) { return floor<milliseconds>(date).time_since_epoch().count(); }

Date dateFromMilliseconds(std::int64_t ms) {
    // A time point holds nanoseconds; counts beyond what it reaches saturate instead of overflowing.
    static_assert(Date::period::num == 1 && Date::period::den % 1000 == 0);
    return Date{Date::duration{saturatingMultiply<Date::rep>(ms, Date::period::den / 1000)}};
}

double secondsSinceEpoch(Date date) { return duration<double>(date.time_since_epoch()).count(); }

Date dateFromSeconds(double s) {
    // Limited to what the time point's representation can hold (nanoseconds: about +-292 years); NaN is 1970.
    static_assert(Date::period::num == 1);
    return Date{Date::duration{saturatingCast<Date::rep>(s * static_cast<double>(Date::period::den))}};
}

Date floorToMilliseconds(Date date) { return Date{duration_cast<Date::duration>(floor<milliseconds>(date).time_since_epoch())}; }

std::string isoText(Date date) {
    auto c = toCivil(date);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", c.year, c.month, c.day, c.hour, c.minute,
                  c.second, c.millisecond);
    return buf;
}

std::string isoTextSeconds(Date date) {
    auto c = toCivil(date);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", c.year, c.month, c.day, c.hour, c.minute,
                  c.second);
    return buf;
}

std::optional<Date> parseIso(std::string_view s) {
    std::size_t pos = 0;
    int y = 0, m = 0, d = 0, h = 0, mi = 0, sec = 0;
    if (!readDigits(s, pos, 4, y) || pos >= s.size() || s[pos++] != '-') return std::nullopt;
    if (!readDigits(s, pos, 2, m) || pos >= s.size() || s[pos++] != '-') return std::nullopt;
    if (!readDigits(s, pos, 2, d) || pos >= s.size() || (s[pos] != 'T' && s[pos] != 't')) return std::nullopt;
    ++pos;
    if (!readDigits(s, pos, 2, h) || pos >= s.size() || s[pos++] != ':') return std::nullopt;
    if (!readDigits(s, pos, 2, mi) || pos >= s.size() || s[pos++] != ':') return std::nullopt;
    if (!readDigits(s, pos, 2, sec)) return std::nullopt;
    std::int64_t nanos = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        std::size_t digits = 0;
        std::int64_t scale = 100000000;
        while (pos < s.size() && isDigit(s[pos])) {
            if (scale > 0) {
                nanos += (s[pos] - '0') * scale;
                scale /= 10;
            }
            ++pos;
            ++digits;
        }
        if (digits == 0) return std::nullopt;
    }
    if (pos >= s.size()) return std::nullopt;
    int offsetSeconds = 0;
    if (s[pos] == 'Z' || s[pos] == 'z') {
        ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
        int sign = s[pos] == '-' ? -1 : 1;
        ++pos;
        int oh = 0, om = 0;
        if (!readDigits(s, pos, 2, oh)) return std::nullopt;
        if (pos < s.size() && s[pos] == ':') ++pos;
        if (!readDigits(s, pos, 2, om)) return std::nullopt;
        if (oh > 23 || om > 59) return std::nullopt;
        offsetSeconds = sign * (oh * 3600 + om * 60);
    } else {
        return std::nullopt;
    }
    if (pos != s.size()) return std::nullopt;
    if (!validCivil(y, m, d, h, mi, sec)) return std::nullopt;
    Date date = civilToDate(y, m, d, h, mi, sec, 0);
    date += duration_cast<Date::duration>(nanoseconds{nanos}) - seconds{offsetSeconds};
    // The offset can carry a date written in range across its edge (a time point still holds it, a day off);
    // the years a date may have are those of the instant, or it would be written back as text that fails.
    const int utcYear = toCivil(date).year;
    if (utcYear < firstYear || utcYear > lastYear) return std::nullopt;
    return date;
}

std::string databaseText(Date date) {
    auto c = toCivil(date);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", c.year, c.month, c.day, c.hour, c.minute,
                  c.second, c.millisecond);
    return buf;
}

std::optional<Date> parseDatabaseText(std::string_view s) {
    std::size_t pos = 0;
    int y = 0, m = 0, d = 0, h = 0, mi = 0, sec = 0;
    std::int64_t millis = 0;
    if (!readDigits(s, pos, 4, y) || pos >= s.size() || s[pos++] != '-') return std::nullopt;
    if (!readDigits(s, pos, 2, m) || pos >= s.size() || s[pos++] != '-') return std::nullopt;
    if (!readDigits(s, pos, 2, d)) return std::nullopt;
    if (pos < s.size()) {
        if (s[pos] != ' ' && s[pos] != 'T') return std::nullopt;
        ++pos;
        if (!readDigits(s, pos, 2, h) || pos >= s.size() || s[pos++] != ':') return std::nullopt;
        if (!readDigits(s, pos, 2, mi)) return std::nullopt;
        if (pos < s.size()) {
            if (s[pos++] != ':') return std::nullopt;
            if (!readDigits(s, pos, 2, sec)) return std::nullopt;
            if (pos < s.size()) {
                if (s[pos++] != '.') return std::nullopt;
                std::size_t digits = 0;
                std::int64_t scale = 100;
                while (pos < s.size() && isDigit(s[pos])) {
                    if (scale > 0) {
                        millis += (s[pos] - '0') * scale;
                        scale /= 10;
                    }
                    ++pos;
                    ++digits;
                }
                if (digits == 0 || pos != s.size()) return std::nullopt;
            }
        }
    }
    if (!validCivil(y, m, d, h, mi, sec)) return std::nullopt;
    return civilToDate(y, m, d, h, mi, sec, millis);
}

std::string utcDayKey(Date date) {
    auto c = toCivil(date);
    char buf[20];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.year, c.month, c.day);
    return buf;
}

std::optional<Date> parseUtcDayKey(std::string_view key) {
    std::size_t pos = 0;
    int y = 0, m = 0, d = 0;
    if (!readDigits(key, pos, 4, y) || pos >= key.size() || key[pos++] != '-') return std::nullopt;
    if (!readDigits(key, pos, 2, m) || pos >= key.size() || key[pos++] != '-') return std::nullopt;
    if (!readDigits(key, pos, 2, d) || pos != key.size()) return std::nullopt;
    if (!validCivil(y, m, d, 0, 0, 0)) return std::nullopt;
    return civilToDate(y, m, d, 0, 0, 0, 0);
}

// ---- Calendar ----

struct Calendar::Zone {
    std::unique_ptr<icu::TimeZone> zone;

    std::unique_ptr<icu::GregorianCalendar> calendar() const {
        UErrorCode status = U_ZERO_ERROR;
        auto cal = std::make_unique<icu::GregorianCalendar>(zone->clone(), status);
        if (U_FAILURE(status)) throw std::runtime_error("The calendar could not be created.");
        cal->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
        cal->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
        cal->setFirstDayOfWeek(UCAL_SUNDAY);
        return cal;
    }
};

namespace {

UDate toUDate(Date d) { return static_cast<UDate>(millisecondsSinceEpoch(d)); }
Date fromUDate(UDate u) { return dateFromMilliseconds(static_cast<std::int64_t>(std::floor(u))); }

int field(icu::Calendar& cal, UCalendarDateFields f) {
    UErrorCode status = U_ZERO_ERROR;
    int v = cal.get(f, status);
    if (U_FAILURE(status)) throw std::runtime_error("A calendar field could not be read.");
    return v;
}

Date timeOf(icu::Calendar& cal) {
    UErrorCode status = U_ZERO_ERROR;
    UDate u = cal.getTime(status);
    if (U_FAILURE(status)) throw std::runtime_error("A calendar date could not be computed.");
    return fromUDate(u);
}

void setTime(icu::Calendar& cal, Date d) {
    UErrorCode status = U_ZERO_ERROR;
    cal.setTime(toUDate(d), status);
    if (U_FAILURE(status)) throw std::runtime_error("A calendar date could not be set.");
}

// Keeps the sub-millisecond part of a date that ICU cannot hold.
Date withSubMillis(Date result, Date original) {
    return result + (original - floor<milliseconds>(original));
}

} // namespace

std::optional<Calendar> Calendar::named(std::string_view id) {
    auto unicodeId = icu::UnicodeString::fromUTF8(icu::StringPiece(id.data(), static_cast<int32_t>(id.size())));
    std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(unicodeId));
    if (!tz || *tz == icu::TimeZone::getUnknown()) return std::nullopt;
    auto zone = std::make_shared<Zone>();
    zone->zone = std::move(tz);
    return Calendar(std::move(zone));
}

Calendar Calendar::utc() {
    static const Calendar calendar = *named("UTC");
    return calendar;
}

Calendar Calendar::local() {
    auto zone = std::make_shared<Zone>();
    zone->zone.reset(icu::TimeZone::detectHostTimeZone());
    if (!zone->zone || *zone->zone == icu::TimeZone::getUnknown()) return utc();
    return Calendar(std::move(zone));
}

std::string Calendar::timeZoneId() const {
    icu::UnicodeString id;
    zone_->zone->getID(id);
    std::string out;
    id.toUTF8String(out);
    return out;
}

DateComponents Calendar::components(Date date) const {
    auto cal = zone_->calendar();
    setTime(*cal, date);
    DateComponents c;
    c.year = field(*cal, UCAL_EXTENDED_YEAR);
    c.month = field(*cal, UCAL_MONTH) + 1;
    c.day = field(*cal, UCAL_DATE);
    c.hour = field(*cal, UCAL_HOUR_OF_DAY);
    c.minute = field(*cal, UCAL_MINUTE);
    c.second = field(*cal, UCAL_SECOND);
    c.millisecond = field(*cal, UCAL_MILLISECOND);
    c.weekday = field(*cal, UCAL_DAY_OF_WEEK);
    return c;
}

int Calendar::weekday(Date date) const { return components(date).weekday; }
int Calendar::hour(Date date) const { return components(date).hour; }

Date Calendar::startOfDay(Date date) const {
    auto c = components(date);
    return *this->date(c.year, c.month, c.day, 0, 0, 0);
}

Date Calendar::startOfMonth(Date date) const {
    auto c = components(date);
    return *this->date(c.year, c.month, 1, 0, 0, 0);
}

Date Calendar::addingDays(Date date, int days) const {
    auto cal = zone_->calendar();
    setTime(*cal, date);
    UErrorCode status = U_ZERO_ERROR;
    cal->add(UCAL_DATE, days, status);
    if (U_FAILURE(status)) throw std::runtime_error("Calendar days could not be added.");
    return withSubMillis(timeOf(*cal), date);
}

Date Calendar::addingMonths(Date date, int months) const {
    auto cal = zone_->calendar();
    setTime(*cal, date);
    UErrorCode status = U_ZERO_ERROR;
    cal->add(UCAL_MONTH, months, status);
    if (U_FAILURE(status)) throw std::runtime_error("Calendar months could not be added.");
    return withSubMillis(timeOf(*cal), date);
}

std::optional<Date> Calendar::date(int y, int m, int d, int h, int mi, int sec) const {
    if (!validCivil(y, m, d, h, mi, sec)) return std::nullopt;
    auto cal = zone_->calendar();
    cal->clear();
    cal->set(UCAL_EXTENDED_YEAR, y);
    cal->set(UCAL_MONTH, m - 1);
    cal->set(UCAL_DATE, d);
    cal->set(UCAL_HOUR_OF_DAY, h);
    cal->set(UCAL_MINUTE, mi);
    cal->set(UCAL_SECOND, sec);
    cal->set(UCAL_MILLISECOND, 0);
    return timeOf(*cal);
}

int Calendar::utcOffsetSeconds(Date date) const {
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone_->zone->getOffset(toUDate(date), false, raw, dst, status);
    if (U_FAILURE(status)) return 0;
    return (raw + dst) / 1000;
}

} // namespace bw
