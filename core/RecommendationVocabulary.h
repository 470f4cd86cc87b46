#pragma once

#include "base/Enum.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bw {

// What kind of change a recommendation proposes.
enum class RecommendationKind : std::uint8_t {
    expandScope,
    newCapability,
    improveJourney,
    fixFriction,
    userSupport,
    listingPositioning,
    simplifyRetire,
    growth,
};
template <>
inline constexpr std::array allCases<RecommendationKind> = {
    RecommendationKind::expandScope,        RecommendationKind::newCapability,  RecommendationKind::improveJourney,
    RecommendationKind::fixFriction,        RecommendationKind::userSupport,    RecommendationKind::listingPositioning,
    RecommendationKind::simplifyRetire,     RecommendationKind::growth,
};
std::string_view storedValue(RecommendationKind kind);
std::optional<RecommendationKind> parseRecommendationKind(std::string_view text);
std::string title(RecommendationKind kind);

// How soon the change can be done.
enum class RecommendationHorizon : std::uint8_t { quickWin, nextRelease, biggerBet };
template <>
inline constexpr std::array allCases<RecommendationHorizon> = {
    RecommendationHorizon::quickWin, RecommendationHorizon::nextRelease, RecommendationHorizon::biggerBet};
std::string_view storedValue(RecommendationHorizon horizon);
std::optional<RecommendationHorizon> parseRecommendationHorizon(std::string_view text);
std::string title(RecommendationHorizon horizon);

// Where a recommendation came from.
enum class RecommendationOrigin : std::uint8_t {
    goalLedResearch,
    userVoice,
    experienceReview,
    marketChange,
    ownerIdea,
    growthResearch,
    launchPlan,
};
template <>
inline constexpr std::array allCases<RecommendationOrigin> = {
    RecommendationOrigin::goalLedResearch, RecommendationOrigin::userVoice,      RecommendationOrigin::experienceReview,
    RecommendationOrigin::marketChange,    RecommendationOrigin::ownerIdea,      RecommendationOrigin::growthResearch,
    RecommendationOrigin::launchPlan,
};
std::string_view storedValue(RecommendationOrigin origin);
std::optional<RecommendationOrigin> parseRecommendationOrigin(std::string_view text);
std::string title(RecommendationOrigin origin);

// A three-step rating, from the lowest to the highest.
enum class RatingLevel : std::uint8_t { low, medium, high };
template <>
inline constexpr std::array allCases<RatingLevel> = {RatingLevel::low, RatingLevel::medium, RatingLevel::high};
std::string_view storedValue(RatingLevel level);
std::optional<RatingLevel> parseRatingLevel(std::string_view text);
std::string title(RatingLevel level);
std::string fitLabel(RatingLevel level);
std::string riskLabel(RatingLevel level);
// Position in allCases<RatingLevel>: low 0, medium 1, high 2.
int ratingPosition(RatingLevel level);

// Where a recommendation stands on the decision board.
enum class RecommendationStatus : std::uint8_t { proposed, accepted, parked, declined };
template <>
inline constexpr std::array allCases<RecommendationStatus> = {
    RecommendationStatus::proposed, RecommendationStatus::accepted, RecommendationStatus::parked,
    RecommendationStatus::declined};
std::string_view storedValue(RecommendationStatus status);
std::optional<RecommendationStatus> parseRecommendationStatus(std::string_view text);

// Why the owner declined a recommendation.
enum class DeclineReason : std::uint8_t { disagree, notDoing, alreadyBuilt };
template <>
inline constexpr std::array allCases<DeclineReason> = {DeclineReason::disagree, DeclineReason::notDoing,
                                                       DeclineReason::alreadyBuilt};
std::string_view storedValue(DeclineReason reason);
std::optional<DeclineReason> parseDeclineReason(std::string_view text);
// The name of the choice where the owner picks a reason.
std::string title(DeclineReason reason);
// The short label on a declined recommendation's row.
std::string tag(DeclineReason reason);
// The line of help under each choice.
std::string explanation(DeclineReason reason);

} // namespace bw
