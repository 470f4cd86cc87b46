#pragma once

#include "base/Date.h"
#include "base/Enum.h"
#include "base/Json.h"
#include "base/Uuid.h"
#include "core/Roadmap.h"
#include "core/UserVoice.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// Whether shipped work changed what users say.
enum class OutcomeVerdict { improved, noChange, worse, notEnoughData };
template <>
inline constexpr std::array allCases<OutcomeVerdict> = {OutcomeVerdict::improved, OutcomeVerdict::noChange,
                                                        OutcomeVerdict::worse, OutcomeVerdict::notEnoughData};
std::string_view storedValue(OutcomeVerdict verdict);
std::optional<OutcomeVerdict> parseOutcomeVerdict(std::string_view text);
std::string title(OutcomeVerdict verdict);

// The measured effect of one shipped roadmap item: four weeks of user voice before and after shipping.
struct WorkOutcome {
    Uuid lineageID;
    Uuid productID;
    OutcomeVerdict verdict = OutcomeVerdict::notEnoughData;
    // Zero, one or two sentences joined by one space.
    std::string summary;
    std::int64_t reviewsBefore = 0;
    std::int64_t reviewsAfter = 0;
    std::optional<double> ratingBefore;
    std::optional<double> ratingAfter;
    // Fraction (0...1) of the items in a targeted theme; absent without targeted themes or enough items.
    std::optional<double> problemShareBefore;
    std::optional<double> problemShareAfter;
    Date measuredAt;

    bool operator==(const WorkOutcome&) const = default;
};

Json encodeJson(const WorkOutcome& outcome);
WorkOutcome decodeJson(const Json& json, JsonTag<WorkOutcome>);

namespace OutcomeMeasure {

// Each window is this many days of 86,400 s each.
inline constexpr std::int64_t windowDays = 28;
// Items each window needs for a verdict.
inline constexpr std::int64_t minimumReviews = 5;

// The outcome of a shipped item once 28 days have passed since its ship date, else nothing. Only items of the
// item's product count, and of `surfaceID` when one is given.
std::optional<WorkOutcome> measureOutcome(const RoadmapItem& roadmapItem, std::optional<Uuid> surfaceID,
                                          const std::vector<UserVoiceItem>& voiceItems,
                                          const std::set<Uuid>& targetedThemeIDs, Date now);
// The mean of the present ratings, or nothing when none is rated.
std::optional<double> averageRating(const std::vector<UserVoiceItem>& items);
// The fraction of the items placed in one of the themes; 0 for no items.
double problemShare(const std::vector<UserVoiceItem>& items, const std::set<Uuid>& themeIDs);
// A fraction as a whole percentage, halves rounded away from zero: 0.125 -> "13%".
std::string percentText(double fraction);

} // namespace OutcomeMeasure

} // namespace bw
