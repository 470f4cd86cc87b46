#include "core/StorefrontReview.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"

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

constexpr std::tuple storefrontFindingFields{
    json::field("id", &StorefrontFinding::id),
    json::field("area", &StorefrontFinding::area),
    json::field("severity", &StorefrontFinding::severity),
    json::field("issue", &StorefrontFinding::issue),
    json::field("why", &StorefrontFinding::why),
    json::field("current", &StorefrontFinding::current),
    json::field("suggested", &StorefrontFinding::suggested),
};

Json encodeJson(const StorefrontFinding& f) { return json::encodeFields(f, storefrontFindingFields); }

StorefrontFinding decodeJson(const Json& json, JsonTag<StorefrontFinding>) {
    return json::decodeFields(json, storefrontFindingFields);
}

constexpr std::tuple storefrontReviewFields{
    json::field("id", &StorefrontReview::id),
    json::field("productID", &StorefrontReview::productID),
    json::field("surfaceID", &StorefrontReview::surfaceID),
    json::field("summary", &StorefrontReview::summary),
    json::field("strengths", &StorefrontReview::strengths),
    json::field("findings", &StorefrontReview::findings),
    json::field("competitorsCompared", &StorefrontReview::competitorsCompared),
    json::field("createdAt", &StorefrontReview::createdAt),
};

Json encodeJson(const StorefrontReview& r) { return json::encodeFields(r, storefrontReviewFields); }

StorefrontReview decodeJson(const Json& json, JsonTag<StorefrontReview>) {
    return json::decodeFields(json, storefrontReviewFields);
}

} // namespace bw
