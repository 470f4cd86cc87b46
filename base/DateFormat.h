#pragma once

// Dates and times written as a locale writes them (ICU's pattern generator), for the texts people read.

#include "base/Date.h"

#include <string>
#include <string_view>

namespace bw {

// The moment in the calendar's zone, written in the locale's own pattern for an ICU skeleton: "jmm" a time of
// day in the locale's short style (no seconds), "MMMd" a month and day, "EEEMMMd" with the weekday, "EEEE" the
// weekday's name. `locale` is an ICU or POSIX locale name ("de_DE"); the C and POSIX locales write as US English
// does.
std::string formatDate(Date date, const Calendar& calendar, std::string_view skeleton, std::string_view locale);

} // namespace bw
