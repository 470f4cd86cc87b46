#pragma once

// Numbers, money, times and durations as the owner's locale writes them (ICU's formatters): compact counts
// ("1.2K"), US dollars, a time of day, "5 min. ago" and "1 min, 15 sec". Every function takes the locale, so
// tests can pin one; the default is the application's.

#include "base/Date.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <cstdint>

namespace bw::kit {

// The count in the locale's short compact notation: thousands and millions abbreviated.
QString compactNumber(std::int64_t value, const QLocale& locale = QLocale());
// The amount as currency with the code "USD".
QString dollars(double amount, const QLocale& locale = QLocale());
// The time of day of a moment in the calendar's time zone, in the locale's short time style.
QString shortTime(Date moment, const Calendar& calendar, const QLocale& locale = QLocale());
// A time of day in the locale's short style, never with seconds (the C locale's own has them: there "HH:mm").
QString timeOfDay(const QTime& time, const QLocale& locale = QLocale());
// The date of a moment, in its own time zone, in the locale's pattern for an ICU skeleton: "MMMd" a month and
// day ("Mar 5"), "EEEMMMd" with the weekday ("Thu, Mar 5"), "EEEE" the weekday's name.
QString localDate(const QDateTime& moment, const char* skeleton, const QLocale& locale = QLocale());
// How long ago `then` was as of `now`, numerically with abbreviated units ("5 min. ago"); the largest unit
// that fits (seconds up to years).
QString relativeTime(Date then, Date now, const QLocale& locale = QLocale());
// How long ago `then` was as of `now` in words, named where the locale has a name ("yesterday", "3 hours ago",
// "now"); the largest unit that fits.
QString namedRelativeTime(Date then, Date now, const QLocale& locale = QLocale());
// Whole seconds as minutes and seconds with abbreviated unit names, zero-valued units left out: "1 min, 15 sec",
// "2 sec", "3 min".
QString minutesAndSeconds(std::int64_t seconds, const QLocale& locale = QLocale());

} // namespace bw::kit
