#pragma once

#include "base/Date.h"
#include "base/Enum.h"
#include "base/Json.h"
#include "base/Uuid.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bw {

// Where a review was read from.
enum class ReviewSource { appStoreFeed, appStoreConnect, googlePlay };
template <>
inline constexpr std::array allCases<ReviewSource> = {ReviewSource::appStoreFeed, ReviewSource::appStoreConnect,
                                                      ReviewSource::googlePlay};
std::string_view storedValue(ReviewSource source);
std::string title(ReviewSource source);
std::optional<ReviewSource> parseReviewSource(std::string_view text);

// One review exactly as a review source delivers it; never stored.
struct ReviewRecord {
    std::string externalID;
    std::optional<std::int64_t> rating;
    std::string title;
    std::string text;
    Date reviewedAt;
    std::optional<std::string> appVersion;
    std::optional<std::string> locale;

    bool operator==(const ReviewRecord&) const = default;
};

// One stored review of one surface of one product.
struct UserVoiceItem {
    Uuid id;
    Uuid productID;
    Uuid surfaceID;
    ReviewSource source = ReviewSource::appStoreFeed;
    std::string externalID;
    std::optional<std::int64_t> rating;
    std::string title;
    std::string text;
    Date reviewedAt;
    std::optional<std::string> appVersion;
    std::optional<std::string> locale;
    std::optional<Uuid> themeID;
    std::optional<Date> triagedAt;

    // An untriaged item without a theme, made from a fetched (already scrubbed) review.
    static UserVoiceItem fromReview(const Uuid& productID, const Uuid& surfaceID, ReviewSource source,
                                    const ReviewRecord& review, const Uuid& id = Uuid::random());

    bool isTriaged() const { return triagedAt.has_value(); }

    bool operator==(const UserVoiceItem&) const = default;
};

Json encodeJson(const UserVoiceItem& item);
UserVoiceItem decodeJson(const Json& json, JsonTag<UserVoiceItem>);

} // namespace bw
