#pragma once

// What the owner decided about routing AI jobs between connections, and what the system learned about
// connections that hit a usage or rate limit.

#include "base/Date.h"
#include "base/Enum.h"
#include "base/Json.h"
#include "core/AIConnection.h"
#include "core/AgentJob.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bw {

// How jobs are spread over the connections.
enum class RoutingStrategy { plansFirst, spreadPlans, fastest };
template <>
inline constexpr std::array allCases<RoutingStrategy> = {RoutingStrategy::plansFirst, RoutingStrategy::spreadPlans,
                                                         RoutingStrategy::fastest};
std::string_view storedValue(RoutingStrategy strategy);
std::optional<RoutingStrategy> parseRoutingStrategy(std::string_view text);
std::string title(RoutingStrategy strategy);
std::string detail(RoutingStrategy strategy);

// The single stored choice of strategy. A default-made value is what reads when nothing is stored.
struct RoutingSettings {
    std::int64_t id = 1;
    RoutingStrategy strategy = RoutingStrategy::plansFirst;

    bool operator==(const RoutingSettings&) const = default;
};

Json encodeJson(const RoutingSettings& settings);
RoutingSettings decodeJson(const Json& json, JsonTag<RoutingSettings>);

// The owner's preferred connection, and optionally model, for one kind of job.
struct JobRoute {
    AgentJobType jobType = AgentJobType::draftGoalAndProfile;
    std::string connectionID;
    std::string model; // empty: the connection's own model

    bool operator==(const JobRoute&) const = default;
};

Json encodeJson(const JobRoute& route);
JobRoute decodeJson(const Json& json, JsonTag<JobRoute>);

// A connection that reported a usage or rate limit, with the time it is expected back.
struct ConnectionLimit {
    std::string connectionID;
    Date hitAt;
    Date availableAfter;
    std::string message; // the provider's limit sentence as the error carried it

    // Active while availableAfter is later than `now`.
    bool isActive(Date now) const { return availableAfter > now; }

    // Reads when the connection should be back from the provider's message: a wait phrase ("in 20 minutes"),
    // else a clock time ("resets 7pm") in the calendar's time zone, else a default of 3600 s for a plan and
    // 300 s for an API key. A wait too large for a time point gives the far future.
    static ConnectionLimit limitFromMessage(const AIConnection& connection, std::string_view message, Date now,
                                            const Calendar& calendar);
    // Seconds from the first "in <number> <unit>" of a lower-cased text; units second/sec, minute/min, hour/hr, day.
    static std::optional<double> waitFromPhrase(std::string_view loweredText);
    // The next moment after `now` at the first "resets/reset at/back at/until <h>[:mm] am|pm" of a lower-cased
    // text, read in the calendar's time zone.
    static std::optional<Date> resetFromClockTime(std::string_view loweredText, Date now, const Calendar& calendar);

    bool operator==(const ConnectionLimit&) const = default;
};

Json encodeJson(const ConnectionLimit& limit);
ConnectionLimit decodeJson(const Json& json, JsonTag<ConnectionLimit>);

} // namespace bw
