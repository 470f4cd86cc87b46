/*
 * Renders numbers, US dollar amounts, clock times, dates and time spans as text in a given locale.
 * Counts, money and spans go through ICU formatters built afresh on each call, clock times through
 * Qt, and dates through formatDate. The ICU calls share one error status per function: once it
 * holds a failure, later ICU calls do nothing, so a single check at the end decides between the
 * formatted text and that function's fallback. The functions keep no state between calls.
 */
#include "app/kit/Formats.h"

#include "base/DateFormat.h"

#include <QDateTime>
#include <QTimeZone>

#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/numberformatter.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <chrono>
#include <memory>
#include <vector>

namespace bw::kit {

namespace {

// QLocale's name carries just language and territory, such as "de_DE", so a script or customised
// number settings of the QLocale don't reach ICU.
icu::Locale icuLocale(const QLocale& locale) { return icu::Locale(locale.name().toStdString().c_str()); }

QString fromUnicode(const icu::UnicodeString& text) {
    // Both classes hold UTF-16, so the units are copied without conversion. The length is passed
    // because ICU's buffer need not end in a null.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace

QString compactNumber(std::int64_t value, const QLocale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = icu::number::NumberFormatter::withLocale(icuLocale(locale))
                                        .notation(icu::number::Notation::compactShort())
                                        .formatInt(value, status)
                                        .toString(status);
    // On failure the count is still shown, written out in full instead of abbreviated.
    return U_SUCCESS(status) ? fromUnicode(text) : locale.toString(static_cast<qlonglong>(value));
}

QString dollars(double amount, const QLocale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = icu::number::NumberFormatter::withLocale(icuLocale(locale))
                                        .unit(icu::CurrencyUnit(u"USD", status))
                                        .formatDouble(amount, status)
                                        .toString(status);
    // The fallback fixes two decimals: 1234.5 in US English becomes "US$1,234.50".
    return U_SUCCESS(status) ? fromUnicode(text) : QStringLiteral("US$") + locale.toString(amount, 'f', 2);
}

QString shortTime(Date moment, const Calendar& calendar, const QLocale& locale) {
    const QTimeZone zone(QByteArray::fromStdString(calendar.timeZoneId()));
    const qint64 milliseconds = millisecondsSinceEpoch(moment);
    // A zone id that Qt doesn't know falls back to the system's local time, so a time is still
    // shown.
    const QDateTime local = zone.isValid() ? QDateTime::fromMSecsSinceEpoch(milliseconds, zone)
                                           : QDateTime::fromMSecsSinceEpoch(milliseconds);
    return timeOfDay(local.time(), locale);
}

QString timeOfDay(const QTime& time, const QLocale& locale) {
    if (locale.language() == QLocale::C) return time.toString(QStringLiteral("HH:mm"));
    return locale.toString(time, QLocale::ShortFormat);
}

QString localDate(const QDateTime& moment, const char* skeleton, const QLocale& locale) {
    // The zone decides which day is named: 23:30 UTC on 5 March is already 6 March in Berlin. If
    // no calendar exists for the zone's id, the local calendar is used.
    const std::optional<Calendar> calendar = Calendar::named(moment.timeZone().id().toStdString());
    const std::string text = formatDate(dateFromMilliseconds(moment.toMSecsSinceEpoch()),
                                        calendar ? *calendar : Calendar::local(), skeleton, locale.name().toStdString());
    return QString::fromStdString(text);
}

QString relativeTime(Date then, Date now, const QLocale& locale) {
    using namespace std::chrono;
    const double seconds = duration<double>(then - now).count(); // negative: in the past
    const double size = std::abs(seconds);
    struct Step {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    // Ordered from largest to smallest, because the loop stops at the first step that fits. Months
    // count as 30 days and years as 365, so 364 days come out as 12 months.
    static constexpr Step steps[] = {
        {365.0 * 86400, UDAT_REL_UNIT_YEAR}, {30.0 * 86400, UDAT_REL_UNIT_MONTH}, {7.0 * 86400, UDAT_REL_UNIT_WEEK},
        {86400, UDAT_REL_UNIT_DAY},          {3600, UDAT_REL_UNIT_HOUR},          {60, UDAT_REL_UNIT_MINUTE},
    };
    double amount = seconds;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Step& step : steps) {
        if (size >= step.seconds) {
            // Truncation drops the unfinished part and keeps the sign: -5400 seconds reach the
            // hour step, -1.5 becomes -1, and the text speaks of one hour ago.
            amount = std::trunc(seconds / step.seconds);
            unit = step.unit;
            break;
        }
    }
    if (unit == UDAT_REL_UNIT_SECOND) amount = std::trunc(seconds);
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icuLocale(locale), nullptr, UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE,
                                             status);
    icu::UnicodeString text;
    // formatNumeric keeps the number even where the locale has a word, so -1 day doesn't turn into
    // "yesterday".
    formatter.formatNumeric(amount, unit, text, status);
    // An ICU failure gives an empty string here, with no plain-number fallback.
    return U_SUCCESS(status) ? fromUnicode(text) : QString();
}

QString namedRelativeTime(Date then, Date now, const QLocale& locale) {
    using namespace std::chrono;
    const double seconds = duration<double>(then - now).count(); // negative: in the past
    const double size = std::abs(seconds);
    struct Step {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    static constexpr Step steps[] = {
        {365.0 * 86400, UDAT_REL_UNIT_YEAR}, {30.0 * 86400, UDAT_REL_UNIT_MONTH}, {7.0 * 86400, UDAT_REL_UNIT_WEEK},
        {86400, UDAT_REL_UNIT_DAY},          {3600, UDAT_REL_UNIT_HOUR},          {60, UDAT_REL_UNIT_MINUTE},
    };
    // Stands when no step fits, that is for spans under a minute in either direction.
    double amount = std::trunc(seconds);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Step& step : steps) {
        if (size >= step.seconds) {
            amount = std::trunc(seconds / step.seconds);
            unit = step.unit;
            break;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icuLocale(locale), nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE,
                                             status);
    icu::UnicodeString text;
    // Unlike formatNumeric, format prefers the locale's own word: -1 day gives "yesterday" and 0
    // seconds "now" in English. Days are counted as elapsed 24-hour spans, not by midnight, so 20
    // hours ago stays in hours even across a date change.
    formatter.format(amount, unit, text, status);
    return U_SUCCESS(status) ? fromUnicode(text) : QString();
}

QString minutesAndSeconds(std::int64_t seconds, const QLocale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    // There is no hour unit: 3700 seconds split into 61 minutes and 40 seconds.
    const std::int64_t minutes = seconds / 60;
    const std::int64_t rest = seconds % 60;
    std::vector<icu::Measure> measures;
    // The Measure takes ownership of the unit pointer that createMinute returns, so nothing is
    // deleted here.
    if (minutes > 0) measures.emplace_back(icu::Formattable(minutes), icu::MeasureUnit::createMinute(status), status);
    // 120 seconds leave a rest of 0 and show minutes alone, while 0 seconds still add a seconds
    // entry, so the text reads as zero seconds instead of being empty.
    if (rest > 0 || minutes == 0)
        measures.emplace_back(icu::Formattable(rest), icu::MeasureUnit::createSecond(status), status);
    icu::MeasureFormat format(icuLocale(locale), UMEASFMT_WIDTH_SHORT, status);
    icu::UnicodeString text;
    icu::FieldPosition position(icu::FieldPosition::DONT_CARE);
    format.formatMeasures(measures.data(), static_cast<int32_t>(measures.size()), text, position, status);
    if (U_FAILURE(status)) return QString::number(seconds) + QStringLiteral(" s");
    return fromUnicode(text);
}

} // namespace bw::kit
