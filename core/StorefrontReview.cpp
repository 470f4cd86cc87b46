#include "core/StorefrontReview.h"

#include "base/JsonCoding.h"

namespace bw {

std::string_view storedValue(StorefrontArea area) {
    switch (area) {
    case StorefrontArea::headline: return "headline";
    case StorefrontArea::description: return "description";
    case StorefrontArea::visuals: return "visuals";
    case StorefrontArea::callToAction: return "callToAction";
    case StorefrontArea::pricing: return "pricing";
    case StorefrontArea::trust: return "trust";
    case StorefrontArea::other: return "other";
    }
    return {};
}

std::optional<StorefrontArea> parseStorefrontArea(std::string_view text) { return parseStored<StorefrontArea>(text); }

std::string title(StorefrontArea area) {
    switch (area) {
    case StorefrontArea::headline: return "Headline";
    case StorefrontArea::description: return "Description";
    case StorefrontArea::visuals: return "Visuals";
    case StorefrontArea::callToAction: return "Call to action";
    case StorefrontArea::pricing: return "Pricing";
    case StorefrontArea::trust: return "Trust and proof";
    case StorefrontArea::other: return "Other";
    }
    return {};
}

std::string StorefrontFinding::line() const {
    std::string text = title(area) + ": " + issue;
    if (!current.empty()) {
        text += " Change \"" + current + "\" to \"" + suggested + "\".";
    } else {
        text += " Add: " + suggested;
    }
    return text;
}

Json encodeJson(const StorefrontFinding& f) {
    Json object = Json::object();
    json::put(object, "id", f.id);
    json::put(object, "area", f.area);
    json::put(object, "severity", f.severity);
    json::put(object, "issue", f.issue);
    json::put(object, "why", f.why);
    json::put(object, "current", f.current);
    json::put(object, "suggested", f.suggested);
    return object;
}

StorefrontFinding decodeJson(const Json& json, JsonTag<StorefrontFinding>) {
    return StorefrontFinding{
        .id = json::required<Uuid>(json, "id"),
        .area = json::required<StorefrontArea>(json, "area"),
        .severity = json::required<ExperienceSeverity>(json, "severity"),
        .issue = json::required<std::string>(json, "issue"),
        .why = json::required<std::string>(json, "why"),
        .current = json::required<std::string>(json, "current"),
        .suggested = json::required<std::string>(json, "suggested"),
    };
}

Json encodeJson(const StorefrontReview& r) {
    Json object = Json::object();
    json::put(object, "id", r.id);
    json::put(object, "productID", r.productID);
    json::put(object, "surfaceID", r.surfaceID);
    json::put(object, "summary", r.summary);
    json::put(object, "strengths", r.strengths);
    json::put(object, "findings", r.findings);
    json::put(object, "competitorsCompared", r.competitorsCompared);
    json::put(object, "createdAt", r.createdAt);
    return object;
}

StorefrontReview decodeJson(const Json& json, JsonTag<StorefrontReview>) {
    return StorefrontReview{
        .id = json::required<Uuid>(json, "id"),
        .productID = json::required<Uuid>(json, "productID"),
        .surfaceID = json::required<Uuid>(json, "surfaceID"),
        .summary = json::required<std::string>(json, "summary"),
        .strengths = json::required<std::vector<std::string>>(json, "strengths"),
        .findings = json::required<std::vector<StorefrontFinding>>(json, "findings"),
        .competitorsCompared = json::required<std::vector<std::string>>(json, "competitorsCompared"),
        .createdAt = json::required<Date>(json, "createdAt"),
    };
}

} // namespace bw
