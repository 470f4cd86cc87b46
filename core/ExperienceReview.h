#pragma once

#include "base/Date.h"
#include "base/Enum.h"
#include "base/Json.h"
#include "base/Uuid.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bw {

// How much an experience or storefront finding harms its journey or listing.
enum class ExperienceSeverity { minor, moderate, severe };

template <>
inline constexpr std::array allCases<ExperienceSeverity> = {ExperienceSeverity::minor, ExperienceSeverity::moderate,
                                                            ExperienceSeverity::severe};

std::string_view storedValue(ExperienceSeverity severity);
std::optional<ExperienceSeverity> parseExperienceSeverity(std::string_view text);
// The stored value with its first letter in upper case.
std::string title(ExperienceSeverity severity);

// One problem pinned to a point on one screen.
struct ExperienceFinding {
    Uuid id;
    std::string title;
    std::string detail;
    std::string suggestion;
    ExperienceSeverity severity = ExperienceSeverity::minor;
    // The screen capture the problem is on.
    Uuid screenID;
    // Fractions of the image's width and height from its top-left corner.
    double x = 0;
    double y = 0;

    bool operator==(const ExperienceFinding&) const = default;

    // A finding with x and y clamped into 0...1 (a value not above 0, or not a number, becomes 0; one above 1
    // becomes 1).
    static ExperienceFinding make(const Uuid& id, std::string title, std::string detail, std::string suggestion,
                                  ExperienceSeverity severity, const Uuid& screenID, double x, double y);
};

// Decoding keeps x and y as stored.
Json encodeJson(const ExperienceFinding& finding);
ExperienceFinding decodeJson(const Json& json, JsonTag<ExperienceFinding>);

// One AI review of one journey on the screens of one surface.
struct ExperienceReview {
    Uuid id;
    Uuid productID;
    Uuid surfaceID;
    // The research run it was made in; absent when the owner asked for it.
    std::optional<Uuid> runID;
    std::string journey;
    std::string summary;
    std::string coverageNote;
    // The captures reviewed, in the order shown to the AI; they are kept while the review exists.
    std::vector<Uuid> screenIDs;
    std::vector<ExperienceFinding> findings;
    Date createdAt;

    bool operator==(const ExperienceReview&) const = default;
};

Json encodeJson(const ExperienceReview& review);
ExperienceReview decodeJson(const Json& json, JsonTag<ExperienceReview>);

// Which journey to review next, on which surface, so that every pair of key journey and surface is judged
// in turn, the longest-unreviewed first.
namespace JourneyRotation {

// The journey reviewed when a product names no key journeys.
inline constexpr std::string_view firstImpression =
    "First impression: understanding what this is and why to use it";

// The pair never reviewed, or reviewed longest ago, walking journeys then surfaces in list order (ties keep
// the earlier pair); nothing when there are no surfaces. Reviews are matched by exact journey text.
std::optional<std::pair<std::string, Uuid>> nextJourney(const std::vector<std::string>& journeys,
                                                        const std::vector<Uuid>& surfaceIDs,
                                                        const std::vector<ExperienceReview>& reviews);

} // namespace JourneyRotation

} // namespace bw
