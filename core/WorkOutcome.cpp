#include "core/WorkOutcome.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"
#include "base/Saturating.h"
#include "base/Text.h"

#include <cmath>

namespace bw {

std::string_view storedValue(OutcomeVerdict verdict) {
    switch (verdict) {
    case OutcomeVerdict::improved: return "improved";
    case OutcomeVerdict::noChange: return "noChange";
    case OutcomeVerdict::worse: return "worse";
    case OutcomeVerdict::notEnoughData: return "notEnoughData";
    }
    return {};
}

std::optional<OutcomeVerdict> parseOutcomeVerdict(std::string_view text) { return parseStored<OutcomeVerdict>(text); }

std::string title(OutcomeVerdict verdict) {
    switch (verdict) {
    case OutcomeVerdict::improved: return "Improved";
    case OutcomeVerdict::noChange: return "No clear change";
    case OutcomeVerdict::worse: return "Got worse";
    case OutcomeVerdict::notEnoughData: return "Not enough data";
    }
    return {};
}

constexpr std::tuple workOutcomeFields{
    json::field("lineageID", &WorkOutcome::lineageID),
    json::field("productID", &WorkOutcome::productID),
    json::field("verdict", &WorkOutcome::verdict),
    json::field("summary", &WorkOutcome::summary),
    json::field("reviewsBefore", &WorkOutcome::reviewsBefore),
    json::field("reviewsAfter", &WorkOutcome::reviewsAfter),
    json::field("ratingBefore", &WorkOutcome::ratingBefore),
    json::field("ratingAfter", &WorkOutcome::ratingAfter),
    json::field("problemShareBefore", &WorkOutcome::problemShareBefore),
    json::field("problemShareAfter", &WorkOutcome::problemShareAfter),
    json::field("measuredAt", &WorkOutcome::measuredAt),
};

Json encodeJson(const WorkOutcome& o) { return json::encodeFields(o, workOutcomeFields); }

WorkOutcome decodeJson(const Json& json, JsonTag<WorkOutcome>) { return json::decodeFields(json, workOutcomeFields); }

namespace OutcomeMeasure {

std::optional<double> averageRating(const std::vector<UserVoiceItem>& items) {
    std::int64_t sum = 0;
    double wideSum = 0;
    bool overflowed = false;
    std::int64_t count = 0;
    for (const UserVoiceItem& item : items) {
        if (!item.rating) continue;
        ++count;
        wideSum += static_cast<double>(*item.rating);
        // Ratings come from outside; a sum beyond 64 bits is averaged in floating point instead.
        if (!overflowed) {
            const auto next = checkedAdd(sum, *item.rating);
            overflowed = !next;
            sum = next.value_or(sum);
        }
    }
    if (count == 0) return std::nullopt;
    return (overflowed ? wideSum : static_cast<double>(sum)) / static_cast<double>(count);
}

double problemShare(const std::vector<UserVoiceItem>& items, const std::set<Uuid>& themeIDs) {
    std::size_t inTheme = 0;
    for (const UserVoiceItem& item : items) {
        if (item.themeID && themeIDs.contains(*item.themeID)) ++inTheme;
    }
    const std::size_t denominator = items.empty() ? 1 : items.size();
    return static_cast<double>(inTheme) / static_cast<double>(denominator);
}

std::string percentText(double fraction) {
    return std::to_string(text::roundHalfAwayFromZero(fraction * 100.0)) + "%";
}

std::optional<WorkOutcome> measureOutcome(const RoadmapItem& roadmapItem, std::optional<Uuid> surfaceID,
                                          const std::vector<UserVoiceItem>& voiceItems,
                                          const std::set<Uuid>& targetedThemeIDs, Date now) {
    if (!roadmapItem.shippedAt) return std::nullopt;
    const Date shipped = *roadmapItem.shippedAt;
    const auto window = std::chrono::seconds(windowDays * 86'400);
    if (now < shipped + window) return std::nullopt;

    std::vector<UserVoiceItem> before;
    std::vector<UserVoiceItem> after;
    for (const UserVoiceItem& item : voiceItems) {
        if (item.productID != roadmapItem.productID) continue;
        if (surfaceID && item.surfaceID != *surfaceID) continue;
        if (item.reviewedAt >= shipped - window && item.reviewedAt < shipped) before.push_back(item);
        else if (item.reviewedAt >= shipped && item.reviewedAt < shipped + window) after.push_back(item);
    }

    WorkOutcome outcome{
        .lineageID = roadmapItem.lineageID,
        .productID = roadmapItem.productID,
        .verdict = OutcomeVerdict::notEnoughData,
        .summary = {},
        .reviewsBefore = static_cast<std::int64_t>(before.size()),
        .reviewsAfter = static_cast<std::int64_t>(after.size()),
        .ratingBefore = averageRating(before),
        .ratingAfter = averageRating(after),
        .problemShareBefore = std::nullopt,
        .problemShareAfter = std::nullopt,
        .measuredAt = now,
    };

    if (outcome.reviewsBefore < minimumReviews || outcome.reviewsAfter < minimumReviews) {
        outcome.summary = "There were " + std::to_string(outcome.reviewsBefore) +
                          " reviews in the four weeks before and " + std::to_string(outcome.reviewsAfter) +
                          " after, which is too few to judge.";
        return outcome;
    }

    std::optional<OutcomeVerdict> verdict;
    std::vector<std::string> sentences;
    if (!targetedThemeIDs.empty()) {
        const double shareBefore = problemShare(before, targetedThemeIDs);
        const double shareAfter = problemShare(after, targetedThemeIDs);
        outcome.problemShareBefore = shareBefore;
        outcome.problemShareAfter = shareAfter;
        if (shareBefore > 0 || shareAfter > 0) {
            sentences.push_back("The problems this work targeted went from " + percentText(shareBefore) +
                                " of reviews to " + percentText(shareAfter) + ".");
            if (std::abs(shareAfter - shareBefore) >= 0.05) {
                if (shareAfter <= shareBefore * 0.75) verdict = OutcomeVerdict::improved;
                else if (shareAfter >= shareBefore * 1.25) verdict = OutcomeVerdict::worse;
            }
        }
    }

    if (outcome.ratingBefore && outcome.ratingAfter) {
        const double ratingBefore = *outcome.ratingBefore;
        const double ratingAfter = *outcome.ratingAfter;
        sentences.push_back("Average rating went from " + text::formatFixed(ratingBefore, 1) + " to " +
                            text::formatFixed(ratingAfter, 1) + ".");
        if (!verdict) {
            if (ratingAfter - ratingBefore >= 0.2) verdict = OutcomeVerdict::improved;
            else if (ratingBefore - ratingAfter >= 0.2) verdict = OutcomeVerdict::worse;
            else verdict = OutcomeVerdict::noChange;
        }
    }
    outcome.verdict = verdict.value_or(OutcomeVerdict::noChange);
    outcome.summary = text::join(sentences, " ");
    return outcome;
}

} // namespace OutcomeMeasure

} // namespace bw
