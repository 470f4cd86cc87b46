#include "core/UserVoice.h"

#include "base/JsonCoding.h"

namespace bw {

std::string_view storedValue(ReviewSource source) {
    switch (source) {
    case ReviewSource::appStoreFeed: return "appStoreFeed";
    case ReviewSource::appStoreConnect: return "appStoreConnect";
    case ReviewSource::googlePlay: return "googlePlay";
    }
    return "appStoreFeed";
}

std::string title(ReviewSource source) {
    switch (source) {
    case ReviewSource::appStoreFeed: return "App Store (public)";
    case ReviewSource::appStoreConnect: return "App Store Connect";
    case ReviewSource::googlePlay: return "Google Play";
    }
    return {};
}

std::optional<ReviewSource> parseReviewSource(std::string_view text) { return parseStored<ReviewSource>(text); }

UserVoiceItem UserVoiceItem::fromReview(const Uuid& productID, const Uuid& surfaceID, ReviewSource source,
                                        const ReviewRecord& review, const Uuid& id) {
    UserVoiceItem item;
    item.id = id;
    item.productID = productID;
    item.surfaceID = surfaceID;
    item.source = source;
    item.externalID = review.externalID;
    item.rating = review.rating;
    item.title = review.title;
    item.text = review.text;
    item.reviewedAt = review.reviewedAt;
    item.appVersion = review.appVersion;
    item.locale = review.locale;
    return item;
}

Json encodeJson(const UserVoiceItem& item) {
    Json obj = Json::object();
    json::put(obj, "id", item.id);
    json::put(obj, "productID", item.productID);
    json::put(obj, "surfaceID", item.surfaceID);
    json::put(obj, "source", item.source);
    json::put(obj, "externalID", item.externalID);
    json::put(obj, "rating", item.rating);
    json::put(obj, "title", item.title);
    json::put(obj, "text", item.text);
    json::put(obj, "reviewedAt", item.reviewedAt);
    json::put(obj, "appVersion", item.appVersion);
    json::put(obj, "locale", item.locale);
    json::put(obj, "themeID", item.themeID);
    json::put(obj, "triagedAt", item.triagedAt);
    return obj;
}

UserVoiceItem decodeJson(const Json& obj, JsonTag<UserVoiceItem>) {
    UserVoiceItem item;
    item.id = json::required<Uuid>(obj, "id");
    item.productID = json::required<Uuid>(obj, "productID");
    item.surfaceID = json::required<Uuid>(obj, "surfaceID");
    item.source = json::required<ReviewSource>(obj, "source");
    item.externalID = json::required<std::string>(obj, "externalID");
    item.rating = json::optional<std::int64_t>(obj, "rating");
    item.title = json::required<std::string>(obj, "title");
    item.text = json::required<std::string>(obj, "text");
    item.reviewedAt = json::required<Date>(obj, "reviewedAt");
    item.appVersion = json::optional<std::string>(obj, "appVersion");
    item.locale = json::optional<std::string>(obj, "locale");
    item.themeID = json::optional<Uuid>(obj, "themeID");
    item.triagedAt = json::optional<Date>(obj, "triagedAt");
    return item;
}

} // namespace bw
