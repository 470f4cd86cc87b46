#include "core/ExperienceReview.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"

#include <cmath>

namespace bw {

std::string_view storedValue(ExperienceSeverity severity) {
    switch (severity) {
    case ExperienceSeverity::minor: return "minor";
    case ExperienceSeverity::moderate: return "moderate";
    case ExperienceSeverity::severe: return "severe";
    }
    return {};
}

std::optional<ExperienceSeverity> parseExperienceSeverity(std::string_view text) {
    return parseStored<ExperienceSeverity>(text);
}

std::string title(ExperienceSeverity severity) {
    std::string text(storedValue(severity));
    if (!text.empty()) text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

namespace {

// A value that is not a number is taken as 0, so a pin position is always a real fraction.
double clampedFraction(double value) {
    if (std::isnan(value) || value <= 0) value = 0;
    if (value > 1) value = 1;
    return value;
}

} // namespace

ExperienceFinding ExperienceFinding::make(const Uuid& id, std::string title, std::string detail, std::string suggestion,
                                          ExperienceSeverity severity, const Uuid& screenID, double x, double y) {
    return ExperienceFinding{id,       std::move(title), std::move(detail), std::move(suggestion),
                             severity, screenID,         clampedFraction(x), clampedFraction(y)};
}

constexpr std::tuple experienceFindingFields{
    json::field("id", &ExperienceFinding::id),
    json::field("title", &ExperienceFinding::title),
    json::field("detail", &ExperienceFinding::detail),
    json::field("suggestion", &ExperienceFinding::suggestion),
    json::field("severity", &ExperienceFinding::severity),
    json::field("screenID", &ExperienceFinding::screenID),
    json::field("x", &ExperienceFinding::x),
    json::field("y", &ExperienceFinding::y),
};

Json encodeJson(const ExperienceFinding& f) { return json::encodeFields(f, experienceFindingFields); }

ExperienceFinding decodeJson(const Json& json, JsonTag<ExperienceFinding>) {
    return json::decodeFields(json, experienceFindingFields);
}

constexpr std::tuple experienceReviewFields{
    json::field("id", &ExperienceReview::id),
    json::field("productID", &ExperienceReview::productID),
    json::field("surfaceID", &ExperienceReview::surfaceID),
    json::field("runID", &ExperienceReview::runID),
    json::field("journey", &ExperienceReview::journey),
    json::field("summary", &ExperienceReview::summary),
    json::field("coverageNote", &ExperienceReview::coverageNote),
    json::field("screenIDs", &ExperienceReview::screenIDs),
    json::field("findings", &ExperienceReview::findings),
    json::field("createdAt", &ExperienceReview::createdAt),
};

Json encodeJson(const ExperienceReview& r) { return json::encodeFields(r, experienceReviewFields); }

ExperienceReview decodeJson(const Json& json, JsonTag<ExperienceReview>) {
    return json::decodeFields(json, experienceReviewFields);
}

namespace JourneyRotation {

std::optional<std::pair<std::string, Uuid>> nextJourney(const std::vector<std::string>& journeys,
                                                        const std::vector<Uuid>& surfaceIDs,
                                                        const std::vector<ExperienceReview>& reviews) {
    if (surfaceIDs.empty()) return std::nullopt;
    const std::vector<std::string> fallback{std::string(firstImpression)};
    const auto& candidates = journeys.empty() ? fallback : journeys;

    std::optional<std::pair<std::string, Uuid>> best;
    Date bestTime{};
    for (const auto& journey : candidates) {
        for (const auto& surfaceID : surfaceIDs) {
            // A pair never reviewed counts as reviewed before any real date.
            Date last = Date::min();
            for (const auto& review : reviews) {
                if (review.journey == journey && review.surfaceID == surfaceID && review.createdAt > last) {
                    last = review.createdAt;
                }
            }
            if (!best || last < bestTime) {
                best = std::make_pair(journey, surfaceID);
                bestTime = last;
            }
        }
    }
    return best;
}

} // namespace JourneyRotation

} // namespace bw
