#include "core/ExperienceReview.h"

#include "base/JsonCoding.h"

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

Json encodeJson(const ExperienceFinding& f) {
    Json object = Json::object();
    json::put(object, "id", f.id);
    json::put(object, "title", f.title);
    json::put(object, "detail", f.detail);
    json::put(object, "suggestion", f.suggestion);
    json::put(object, "severity", f.severity);
    json::put(object, "screenID", f.screenID);
    json::put(object, "x", f.x);
    json::put(object, "y", f.y);
    return object;
}

ExperienceFinding decodeJson(const Json& json, JsonTag<ExperienceFinding>) {
    return ExperienceFinding{
        .id = json::required<Uuid>(json, "id"),
        .title = json::required<std::string>(json, "title"),
        .detail = json::required<std::string>(json, "detail"),
        .suggestion = json::required<std::string>(json, "suggestion"),
        .severity = json::required<ExperienceSeverity>(json, "severity"),
        .screenID = json::required<Uuid>(json, "screenID"),
        .x = json::required<double>(json, "x"),
        .y = json::required<double>(json, "y"),
    };
}

Json encodeJson(const ExperienceReview& r) {
    Json object = Json::object();
    json::put(object, "id", r.id);
    json::put(object, "productID", r.productID);
    json::put(object, "surfaceID", r.surfaceID);
    json::put(object, "runID", r.runID);
    json::put(object, "journey", r.journey);
    json::put(object, "summary", r.summary);
    json::put(object, "coverageNote", r.coverageNote);
    json::put(object, "screenIDs", r.screenIDs);
    json::put(object, "findings", r.findings);
    json::put(object, "createdAt", r.createdAt);
    return object;
}

ExperienceReview decodeJson(const Json& json, JsonTag<ExperienceReview>) {
    return ExperienceReview{
        .id = json::required<Uuid>(json, "id"),
        .productID = json::required<Uuid>(json, "productID"),
        .surfaceID = json::required<Uuid>(json, "surfaceID"),
        .runID = json::optional<Uuid>(json, "runID"),
        .journey = json::required<std::string>(json, "journey"),
        .summary = json::required<std::string>(json, "summary"),
        .coverageNote = json::required<std::string>(json, "coverageNote"),
        .screenIDs = json::required<std::vector<Uuid>>(json, "screenIDs"),
        .findings = json::required<std::vector<ExperienceFinding>>(json, "findings"),
        .createdAt = json::required<Date>(json, "createdAt"),
    };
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
