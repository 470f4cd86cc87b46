#include "core/UserVoice.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"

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

constexpr std::tuple userVoiceItemFields{
    json::field("id", &UserVoiceItem::id),
    json::field("productID", &UserVoiceItem::productID),
    json::field("surfaceID", &UserVoiceItem::surfaceID),
    json::field("source", &UserVoiceItem::source),
    json::field("externalID", &UserVoiceItem::externalID),
    json::field("rating", &UserVoiceItem::rating),
    json::field("title", &UserVoiceItem::title),
    json::field("text", &UserVoiceItem::text),
    json::field("reviewedAt", &UserVoiceItem::reviewedAt),
    json::field("appVersion", &UserVoiceItem::appVersion),
    json::field("locale", &UserVoiceItem::locale),
    json::field("themeID", &UserVoiceItem::themeID),
    json::field("triagedAt", &UserVoiceItem::triagedAt),
};

Json encodeJson(const UserVoiceItem& item) { return json::encodeFields(item, userVoiceItemFields); }

UserVoiceItem decodeJson(const Json& obj, JsonTag<UserVoiceItem>) {
    return json::decodeFields(obj, userVoiceItemFields);
}

} // namespace bw
