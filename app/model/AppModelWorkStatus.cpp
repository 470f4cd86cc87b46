// What the tray menu shows of the application's work: whether anything is under way and the status lines.
// Computed from the state on every call; nothing is stored.

#include "app/model/AIServices.h"
#include "app/model/AppModel.h"
#include "base/DateFormat.h"
#include "core/AIConnection.h"
#include "core/PortfolioEntry.h"
#include "core/RoutePlanner.h"
#include "core/RoutingSettings.h"
#include "core/UsageLedger.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>

namespace bw {

namespace {

QDateTime zonedDateTime(Date date, const Calendar& calendar) {
    // A zone id that Qt does not know gives an invalid zone; the time is then shown in the
    // system's local zone.
    const QTimeZone zone(QByteArray::fromStdString(calendar.timeZoneId()));
    const qint64 milliseconds = millisecondsSinceEpoch(date);
    return zone.isValid() ? QDateTime::fromMSecsSinceEpoch(milliseconds, zone)
                          : QDateTime::fromMSecsSinceEpoch(milliseconds);
}

// The locale's short time; the C locale's has seconds, so there it is "HH:mm".
QString timeOfDayText(const QTime& time) {
    const QLocale locale;
    if (locale.language() == QLocale::C) return time.toString(QStringLiteral("HH:mm"));
    return locale.toString(time, QLocale::ShortFormat);
}

// Adds a plain "s" for any count but 1, so the word must form its plural that way: 1 gives "1 more
// product", 2 gives "2 more products".
std::string countedWords(std::int64_t count, const std::string& word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

} // namespace

// These three conditions match the first three kinds of line in workStatus. A reached AI limit
// adds a line there too, but does not count as work here.
bool AppModel::isWorking() const {
    if (!queuedRuns().empty()) return true;
    if (std::any_of(entries().begin(), entries().end(), [](const PortfolioEntry& entry) { return entry.activeRun; })) {
        return true;
    }
    return isWritingDigest();
}

std::vector<std::string> AppModel::workStatus() const {
    std::vector<std::string> lines;

    // Counts the running products that are also in the queue. A run that was started without being
    // queued gets its line but must not be subtracted from the queue's size below.
    std::int64_t runningQueued = 0;
    for (const PortfolioEntry& entry : entries()) {
        if (!entry.activeRun) continue;
        lines.push_back(entry.product.name + ": " + entry.nextStepText());
        if (std::find(queuedRuns().begin(), queuedRuns().end(), entry.product.id) != queuedRuns().end()) {
            ++runningQueued;
        }
    }

    // The product that runs stays in the queue while it runs.
    const std::int64_t queued = static_cast<std::int64_t>(queuedRuns().size()) - runningQueued;
    // With three products queued and one of them running, 3 - 1 leaves "2 more products queued".
    // If the running product is the whole queue, the result is 0 and no line appears.
    if (queued >= 1) lines.push_back(countedWords(queued, "more product") + " queued");

    if (isWritingDigest()) lines.emplace_back("Writing the Portfolio Digest");

    if (!connections().empty()) {
        // The return time is worked out only from the connections that pass the budget filter, so
        // one that the filter drops cannot supply it.
        const std::vector<AIConnection> usable = RoutePlanner::connectionsWithinBudget(connections(), usage());
        if (const auto back = RoutePlanner::firstAvailableAfter(usable, limits(), now())) {
            const QString time = timeOfDayText(zonedDateTime(*back, services().calendar).time());
            lines.push_back("AI limits reached, back around " + time.toStdString());
        }
    }

    // The next run is named only when nothing above produced a line. One of the two texts is then
    // added, so the returned list is never empty.
    if (lines.empty()) {
        std::optional<std::pair<std::string, Date>> next;
        for (const PortfolioEntry& entry : entries()) {
            const auto candidate = nextScheduledRun(entry);
            // The comparison is strict, so of two products due at the same moment the one earlier
            // in entries() is named.
            if (candidate && (!next || candidate->second < next->second)) next = candidate;
        }
        lines.push_back(next ? nextRunLine(next->first, next->second) : std::string("No research scheduled"));
    }
    return lines;
}

std::optional<std::pair<std::string, Date>> AppModel::nextScheduledRun(const PortfolioEntry& entry) const {
    // A schedule counts only when it is both enabled and confirmed; one that still lacks
    // confirmedAt yields no date, even if it is switched on.
    if (!entry.schedule || !entry.schedule->isEnabled || !entry.schedule->confirmedAt) return std::nullopt;
    const auto date = entry.schedule->nextRun(now(), services().calendar);
    if (!date) return std::nullopt;
    return std::make_pair(entry.product.name, *date);
}

std::string AppModel::nextRunLine(const std::string& name, Date date) const {
    // The weekday and the time are both taken in the calendar's zone, so near midnight they still
    // describe the same day. The weekday's language follows the default QLocale, as the time's
    // format does.
    const std::string weekday = formatDate(date, services().calendar, "EEE", QLocale().name().toStdString());
    return "Next: " + name + ", " + weekday + " " +
           timeOfDayText(zonedDateTime(date, services().calendar).time()).toStdString();
}

} // namespace bw
