#include "base/DateFormat.h"

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace bw {

std::string formatDate(Date date, const Calendar& calendar, std::string_view skeleton, std::string_view locale) {
    const std::string name(locale);
    // ICU knows no "C" locale; its root locale would name months "M03".
    const bool posix = name.empty() || name == "C" || name.rfind("C.", 0) == 0 || name == "POSIX";
    const icu::Locale where(posix ? "en_US_POSIX" : name.c_str());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(where, status));
    if (U_FAILURE(status)) return isoTextSeconds(date);
    const icu::UnicodeString pattern = generator->getBestPattern(
        icu::UnicodeString::fromUTF8(icu::StringPiece(skeleton.data(), static_cast<int32_t>(skeleton.size()))), status);
    icu::SimpleDateFormat format(pattern, where, status);
    if (U_FAILURE(status)) return isoTextSeconds(date);
    format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.timeZoneId())));
    icu::UnicodeString text;
    format.format(static_cast<UDate>(millisecondsSinceEpoch(date)), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace bw
