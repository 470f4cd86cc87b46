#pragma once

#include "base/Date.h"
#include "base/Enum.h"
#include "base/Json.h"
#include "base/Uuid.h"
#include "core/GrowthChannel.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

struct WorkOutcome;

// The display name of a growth channel.
std::string title(GrowthChannel channel);

// A daily store or search figure.
enum class MetricKind { storeImpressions, storePageViews, firstDownloads, searchClicks, searchImpressions };

template <>
inline constexpr std::array allCases<MetricKind> = {MetricKind::storeImpressions, MetricKind::storePageViews,
                                                    MetricKind::firstDownloads, MetricKind::searchClicks,
                                                    MetricKind::searchImpressions};

std::string_view storedValue(MetricKind kind);
std::optional<MetricKind> parseMetricKind(std::string_view text);
// The name shown on screen and in prompts.
std::string label(MetricKind kind);

// One day's figure as a source reports it.
struct MetricPoint {
    MetricKind kind = MetricKind::storeImpressions;
    // A UTC day key, "YYYY-MM-DD".
    std::string date;
    double value = 0;

    bool operator==(const MetricPoint&) const = default;
};

// One stored figure of one surface on one day.
struct MetricDay {
    // Surface id, kind and day key joined by "-": one figure of a kind per surface and day.
    std::string id;
    Uuid productID;
    Uuid surfaceID;
    MetricKind kind = MetricKind::storeImpressions;
    // A UTC day key.
    std::string date;
    double value = 0;

    bool operator==(const MetricDay&) const = default;

    static MetricDay make(const Uuid& productID, const Uuid& surfaceID, MetricKind kind, std::string date, double value);
};

Json encodeJson(const MetricDay& day);
MetricDay decodeJson(const Json& json, JsonTag<MetricDay>);

// The last metric fetch of one surface.
struct MetricSyncState {
    Uuid surfaceID;
    Uuid productID;
    Date lastAttemptAt;
    // The failure's message; absent when the fetch succeeded.
    std::optional<std::string> lastError;

    bool operator==(const MetricSyncState&) const = default;
};

Json encodeJson(const MetricSyncState& state);
MetricSyncState decodeJson(const Json& json, JsonTag<MetricSyncState>);

// Two window sums of one figure.
struct MetricTrend {
    MetricKind kind = MetricKind::storeImpressions;
    double recent = 0;
    double prior = 0;

    bool operator==(const MetricTrend&) const = default;

    // (recent - prior) / prior; absent without earlier figures (prior not above 0).
    std::optional<double> change() const;

    // The outcome with a sentence on the figures ("<label> went from <prior> to <recent>.") and, while it has
    // no verdict yet, the verdict from the change: improved from +15%, worse from -15%, else no change. The
    // outcome is returned unchanged without a trend, without earlier figures, or when a sum is not a finite
    // number; sums beyond the 64-bit range are written at its limits.
    static WorkOutcome trendSummary(const std::optional<MetricTrend>& trend, WorkOutcome outcome);
};

// Sums of daily figures over four-week windows of UTC days.
namespace MetricMath {

inline constexpr int windowDays = 28;

// "%04d-%02d-%02d" of the moment in UTC.
std::string dayKey(Date moment);

// Per kind with any figure, in kind order: the current UTC day and the 28 before it, against the 28 days
// before those.
std::vector<MetricTrend> trends(const std::vector<MetricDay>& days, Date now);

// The 28 days from the pivot's UTC day on, against the 28 days before it, for the first of first downloads,
// search clicks and product page views that has figures on both sides.
std::optional<MetricTrend> headlineTrend(const std::vector<MetricDay>& days, Date pivot);

} // namespace MetricMath

} // namespace bw
