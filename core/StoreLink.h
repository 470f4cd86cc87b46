#pragma once

#include "base/Url.h"

#include <optional>
#include <string>
#include <string_view>

namespace bw {

// Recognises App Store and Google Play page links typed or pasted in place of a bare identifier.
namespace StoreLink {

struct AppStore {
    std::string trackID;                // digits, without the "id" prefix
    std::optional<std::string> country; // lower-cased two-letter storefront code

    bool operator==(const AppStore&) const = default;
};

// The trimmed text as a URL ("https://" put in front when it names no scheme); nothing for a text without
// "/" (a bare identifier) or one that does not parse.
std::optional<Url> normalizedURL(std::string_view text);
// An App Store app page link: its track id and storefront country.
std::optional<AppStore> appStoreLink(std::string_view text);
// A Google Play app page link: the package name in its first "id" query item.
std::optional<std::string> googlePlayID(std::string_view text);
// The App Store lookup service's address for one bundle identifier: https, path "/lookup", the single query
// item "bundleId" with the identifier percent-encoded.
std::string lookupAddress(std::string_view bundleID);

} // namespace StoreLink

} // namespace bw
