#include "core/StoreLink.h"

#include "base/Regex.h"
#include "base/Text.h"

namespace bw::StoreLink {

namespace {

constexpr std::string_view appStoreHost = "apps.apple.com";
constexpr std::string_view iTunesHost = "itunes.apple.com";
constexpr std::string_view googlePlayHost = "play.google.com";

bool isAllNumbers(std::string_view s) {
    static const Regex numbers(R"(\p{N}+)", false);
    return numbers.matchesWhole(s);
}

bool isTwoLetters(std::string_view s) {
    static const Regex letter(R"(\p{L}\p{M}*)", false);
    if (text::graphemeCount(s) != 2) return false;
    for (const auto& character : text::graphemes(s)) {
        if (!letter.matchesWhole(character)) return false;
    }
    return true;
}

} // namespace

std::optional<Url> normalizedURL(std::string_view text) {
    std::string clean = text::trimWhitespaceAndNewlines(text);
    if (clean.find('/') == std::string::npos) return std::nullopt;
    if (clean.find("://") == std::string::npos) clean = "https://" + clean;
    return Url::parse(clean);
}

std::optional<AppStore> appStoreLink(std::string_view text) {
    auto url = normalizedURL(text);
    if (!url) return std::nullopt;
    std::string host = text::lowercased(url->host);
    if (host != appStoreHost && host != iTunesHost) return std::nullopt;

    std::vector<std::string> segments = url->pathSegments();
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
        if (!text::startsWith(*it, "id")) continue;
        std::string trackID = it->substr(2);
        if (trackID.empty() || !isAllNumbers(trackID)) return std::nullopt;
        std::optional<std::string> country;
        if (isTwoLetters(segments.front())) country = text::lowercased(segments.front());
        return AppStore{std::move(trackID), std::move(country)};
    }
    return std::nullopt;
}

std::optional<std::string> googlePlayID(std::string_view text) {
    auto url = normalizedURL(text);
    if (!url) return std::nullopt;
    if (text::lowercased(url->host) != googlePlayHost) return std::nullopt;
    for (const auto& item : url->queryItems()) {
        if (item.name != "id") continue;
        if (!item.value || item.value->empty()) return std::nullopt;
        return item.value;
    }
    return std::nullopt;
}

std::string lookupAddress(std::string_view bundleID) {
    return "https://" + std::string(iTunesHost) + "/lookup?bundleId=" + percentEncode(bundleID);
}

} // namespace bw::StoreLink
