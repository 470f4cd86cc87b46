#include "core/GrowthMetrics.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"
#include "base/Saturating.h"
#include "core/WorkOutcome.h"

#include <cmath>
#include <cstdint>

#include <chrono>

namespace bw {

std::string title(GrowthChannel channel) {
    switch (channel) {
    case GrowthChannel::appStoreOptimization: return "App store search";
    case GrowthChannel::searchAndContent: return "SEO and content";
    case GrowthChannel::communities: return "Communities";
    case GrowthChannel::launches: return "Launches";
    case GrowthChannel::referrals: return "Referrals";
    case GrowthChannel::crossPromotion: return "Cross-promotion";
    case GrowthChannel::partnerships: return "Partnerships";
    case GrowthChannel::paidAds: return "Paid ads";
    }
    return {};
}

std::string_view storedValue(MetricKind kind) {
    switch (kind) {
    case MetricKind::storeImpressions: return "storeImpressions";
    case MetricKind::storePageViews: return "storePageViews";
    case MetricKind::firstDownloads: return "firstDownloads";
    case MetricKind::searchClicks: return "searchClicks";
    case MetricKind::searchImpressions: return "searchImpressions";
    }
    return {};
}

std::optional<MetricKind> parseMetricKind(std::string_view text) { return parseStored<MetricKind>(text); }

std::string label(MetricKind kind) {
    switch (kind) {
    case MetricKind::storeImpressions: return "Store impressions";
    case MetricKind::storePageViews: return "Product page views";
    case MetricKind::firstDownloads: return "First-time downloads";
    case MetricKind::searchClicks: return "Google search clicks";
    case MetricKind::searchImpressions: return "Google search impressions";
    }
    return {};
}

MetricDay MetricDay::make(const Uuid& productID, const Uuid& surfaceID, MetricKind kind, std::string date,
                          double value) {
    std::string id = surfaceID.text() + "-" + std::string(storedValue(kind)) + "-" + date;
    return MetricDay{std::move(id), productID, surfaceID, kind, std::move(date), value};
}

constexpr std::tuple metricDayFields{
    json::field("id", &MetricDay::id),
    json::field("productID", &MetricDay::productID),
    json::field("surfaceID", &MetricDay::surfaceID),
    json::field("kind", &MetricDay::kind),
    json::field("date", &MetricDay::date),
    json::field("value", &MetricDay::value),
};

Json encodeJson(const MetricDay& d) { return json::encodeFields(d, metricDayFields); }

MetricDay decodeJson(const Json& json, JsonTag<MetricDay>) { return json::decodeFields(json, metricDayFields); }

constexpr std::tuple metricSyncStateFields{
    json::field("surfaceID", &MetricSyncState::surfaceID),
    json::field("productID", &MetricSyncState::productID),
    json::field("lastAttemptAt", &MetricSyncState::lastAttemptAt),
    json::field("lastError", &MetricSyncState::lastError),
};

Json encodeJson(const MetricSyncState& s) { return json::encodeFields(s, metricSyncStateFields); }

MetricSyncState decodeJson(const Json& json, JsonTag<MetricSyncState>) {
    return json::decodeFields(json, metricSyncStateFields);
}

std::optional<double> MetricTrend::change() const {
    if (!(prior > 0)) return std::nullopt;
    return (recent - prior) / prior;
}

WorkOutcome MetricTrend::trendSummary(const std::optional<MetricTrend>& trend, WorkOutcome outcome) {
    if (!trend || !(trend->prior > 0)) return outcome;
    if (!std::isfinite(trend->prior) || !std::isfinite(trend->recent)) return outcome;
    const std::string sentence = label(trend->kind) + " went from " + std::to_string(saturatingCast<std::int64_t>(trend->prior)) +
                                 " to " + std::to_string(saturatingCast<std::int64_t>(trend->recent)) + ".";
    if (outcome.verdict == OutcomeVerdict::notEnoughData) {
        outcome.summary = sentence;
        const double change = (trend->recent - trend->prior) / trend->prior;
        if (change >= 0.15) {
            outcome.verdict = OutcomeVerdict::improved;
        } else if (change <= -0.15) {
            outcome.verdict = OutcomeVerdict::worse;
        } else {
            outcome.verdict = OutcomeVerdict::noChange;
        }
    } else {
        outcome.summary += " " + sentence;
    }
    return outcome;
}

namespace MetricMath {

namespace {

Date shiftedDays(Date moment, int days) { return moment + std::chrono::seconds(std::int64_t{days} * 86'400); }

// The sum of the kind's figures whose day key lies in [from, to).
double windowSum(const std::vector<MetricDay>& days, MetricKind kind, const std::string& from, const std::string& to) {
    double sum = 0;
    for (const auto& day : days) {
        if (day.kind == kind && day.date >= from && day.date < to) sum += day.value;
    }
    return sum;
}

} // namespace

std::string dayKey(Date moment) { return utcDayKey(moment); }

std::vector<MetricTrend> trends(const std::vector<MetricDay>& days, Date now) {
    const std::string recentFrom = dayKey(shiftedDays(now, -windowDays));
    const std::string recentTo = dayKey(shiftedDays(now, 1));
    const std::string priorFrom = dayKey(shiftedDays(now, -2 * windowDays));
    std::vector<MetricTrend> result;
    for (MetricKind kind : allCases<MetricKind>) {
        bool hasFigures = false;
        for (const auto& day : days) {
            if (day.kind == kind) {
                hasFigures = true;
                break;
            }
        }
        if (!hasFigures) continue;
        result.push_back(MetricTrend{
            .kind = kind,
            .recent = windowSum(days, kind, recentFrom, recentTo),
            .prior = windowSum(days, kind, priorFrom, recentFrom),
        });
    }
    return result;
}

std::optional<MetricTrend> headlineTrend(const std::vector<MetricDay>& days, Date pivot) {
    const std::string beforeFrom = dayKey(shiftedDays(pivot, -windowDays));
    const std::string pivotKey = dayKey(pivot);
    const std::string afterTo = dayKey(shiftedDays(pivot, windowDays));
    for (MetricKind kind : {MetricKind::firstDownloads, MetricKind::searchClicks, MetricKind::storePageViews}) {
        const double before = windowSum(days, kind, beforeFrom, pivotKey);
        const double after = windowSum(days, kind, pivotKey, afterTo);
        if (before > 0 && after > 0) return MetricTrend{.kind = kind, .recent = after, .prior = before};
    }
    return std::nullopt;
}

} // namespace MetricMath

} // namespace bw
