/*
 * Turns the surfaces of a portfolio entry into one PNG icon by trying places in a fixed order and
 * stopping at the first that yields a usable image. Every download goes through fetched(), which
 * refuses addresses that are not web addresses and turns an exception into an empty result, so a
 * failure simply leads to the next place. A store surface takes two downloads, the record and then
 * the artwork it names. A web surface takes one for the page and then one for each candidate
 * address until ScreenImage::iconPNG accepts the bytes. findIcon does not consult isLookupDue:
 * whether a search is due is a separate question for the caller.
 */
#include "capture/ProductIconFinder.h"

#include "base/AsciiCase.h"
#include "base/JsonCoding.h"
#include "base/Regex.h"
#include "base/Text.h"
#include "base/Url.h"
#include "capture/ScreenImage.h"
#include "core/PortfolioEntry.h"
#include "core/StoreLink.h"

#include <QtCore/QString>

#include <algorithm>
#include <chrono>

namespace bw {

namespace {

using namespace std::chrono_literals;

constexpr auto relookupAge = std::chrono::seconds(2'592'000);
constexpr auto retryPause = std::chrono::seconds(86'400);
constexpr std::string_view fallbackPaths[] = {"/apple-touch-icon.png", "/favicon.ico"};
// Pages come from outside: a backstop for the patterns run over them.
constexpr int regexTimeLimit = 2000;

std::optional<std::string> fetched(const FetchFunction& fetch, const std::string& address) {
    // Addresses come from outside: only web addresses are ever fetched.
    if (!Url::parseWeb(address)) return std::nullopt;
    try {
        return fetch(address);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A reference that resolves to some other scheme, such as an icon written inline as a data:
// address, is dropped here and never becomes a candidate.
std::optional<std::string> absoluteWebAddress(const std::string& page, std::string_view reference) {
    auto resolved = resolveReference(page, reference);
    if (!resolved) return std::nullopt;
    const auto url = Url::parse(*resolved);
    if (!url || !url->isHttp()) return std::nullopt;
    return resolved;
}

bool isAppStoreSurface(SurfaceKind kind) { return kind == SurfaceKind::iPhone || kind == SurfaceKind::mac; }
bool isWebSurface(SurfaceKind kind) { return kind == SurfaceKind::webApp || kind == SurfaceKind::website; }

} // namespace

bool ProductIconFinder::isLookupDue(std::optional<Date> saved, std::optional<Date> lastAttempt, bool forced,
                                    Date now) {
    if (forced) return true;
    // The negated comparison keeps an icon saved exactly 30 days ago fresh; it must be strictly
    // older to go on. One saved 31 days ago passes this line, but with an attempt two hours ago
    // the next line still answers false.
    if (saved && !(*saved < now - relookupAge)) return false;
    return !lastAttempt || *lastAttempt < now - retryPause;
}

std::optional<std::vector<std::uint8_t>> ProductIconFinder::findIcon(const PortfolioEntry& entry) const {
    // Two passes rather than one, so that store artwork wins whatever the order of the surfaces:
    // with a website listed before an iPhone app, the app is still tried first.
    for (const Surface& surface : entry.surfaces) {
        if (!isAppStoreSurface(surface.kind) || surface.identifier.empty()) continue;
        if (auto icon = storeArtwork(surface.identifier)) return icon;
    }
    for (const Surface& surface : entry.surfaces) {
        if (!isWebSurface(surface.kind)) continue;
        const auto url = Url::parse(surface.identifier);
        if (!url || !url->hasHost()) continue;
        if (auto icon = pageIcon(surface.identifier)) return icon;
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> ProductIconFinder::storeArtwork(const std::string& identifier) const {
    const std::string lookup = StoreLink::lookupAddress(text::trimWhitespaceAndNewlines(identifier));
    const auto bytes = fetched(fetch, lookup);
    if (!bytes) return std::nullopt;
    const auto reply = json::tryParse(*bytes);
    if (!reply || !reply->is_object()) return std::nullopt;
    const auto results = reply->find("results");
    if (results == reply->end() || !results->is_array() || results->empty()) return std::nullopt;
    // Only the first result is used, but one element that is not an object rejects the whole
    // reply. This check also makes the member lookups on the first record valid.
    for (const Json& result : *results) {
        if (!result.is_object()) return std::nullopt;
    }
    const Json& record = results->front();
    auto artwork = record.find("artworkUrl512");
    // The smaller artwork stands in only when the larger one's key is absent. A larger one that is
    // present but not a string ends the lookup.
    if (artwork == record.end()) artwork = record.find("artworkUrl100");
    if (artwork == record.end() || !artwork->is_string()) return std::nullopt;
    const auto image = fetched(fetch, artwork->get<std::string>());
    if (!image) return std::nullopt;
    return ScreenImage::iconPNG(*image, iconSize);
}

std::optional<std::vector<std::uint8_t>> ProductIconFinder::pageIcon(const std::string& page) const {
    std::vector<std::string> candidates;
    // A page that can't be downloaded leaves the list empty instead of ending the search, so a
    // home page still gets its fallback files tried.
    if (const auto html = fetched(fetch, page)) {
        // Invalid UTF-8 becomes the replacement character.
        const std::string text = QString::fromUtf8(html->data(), static_cast<qsizetype>(html->size())).toStdString();
        candidates = iconLinks(text, page);
    }
    if (isHomePage(page)) {
        for (std::string_view path : fallbackPaths) {
            if (auto address = absoluteWebAddress(page, path)) candidates.push_back(std::move(*address));
        }
    }
    for (const std::string& candidate : candidates) {
        const auto bytes = fetched(fetch, candidate);
        if (!bytes) continue;
        // Bytes that are no image, or an image too narrow, move on to the next candidate.
        if (auto icon = ScreenImage::iconPNG(*bytes, iconSize)) return icon;
    }
    return std::nullopt;
}

std::vector<std::string> ProductIconFinder::iconLinks(std::string_view html, const std::string& page) {
    static const Regex linkTag("(?i)<link\\b[^>]*>", Regex::Options{.timeLimit = regexTimeLimit});
    std::vector<std::string> touch;
    std::vector<std::string> other;
    std::vector<Regex::Match> tags;
    try {
        tags = linkTag.allMatches(html);
    } catch (const RegexTimeout&) {
        return {};
    }
    for (const Regex::Match& tag : tags) {
        const auto rel = linkAttribute("rel", tag.text);
        if (!rel) continue;
        const std::string relation = asciiLowercased(*rel);
        // A substring test, because rel may hold several words: "shortcut icon" and
        // "apple-touch-icon-precomposed" both pass, and the latter counts as a touch icon below.
        if (relation.find("icon") == std::string::npos) continue;
        const auto href = linkAttribute("href", tag.text);
        if (!href) continue;
        auto address = absoluteWebAddress(page, *href);
        if (!address) continue;
        (relation.find("apple-touch-icon") != std::string::npos ? touch : other).push_back(std::move(*address));
    }
    touch.insert(touch.end(), other.begin(), other.end());
    return touch;
}

// The name goes into the pattern unescaped, so it must be plain text, as "rel" and "href" are. An
// empty or unquoted value gives nothing, since the pattern needs at least one character between
// quotes.
std::optional<std::string> ProductIconFinder::linkAttribute(std::string_view name, std::string_view tag) {
    try {
        const Regex pattern("(?i)\\b" + std::string(name) + "\\s*=\\s*[\"']([^\"']+)[\"']",
                            Regex::Options{.timeLimit = regexTimeLimit});
        const auto match = pattern.firstMatch(tag);
        if (!match) return std::nullopt;
        return match->group(1);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool ProductIconFinder::isHomePage(const std::string& page) {
    const auto url = Url::parse(page);
    if (!url) return false;
    const auto parts = url->pathSegments();
    if (parts.empty()) return true;
    // A lone segment counts only with a dot in it: "index.html" is a home page, "about" is not,
    // and neither is "docs/index.html" with its two segments.
    return parts.size() == 1 && parts.front().find('.') != std::string::npos;
}

std::optional<std::vector<std::uint8_t>> ProductIconFinder::normalizedIcon(std::string_view bytes, int size) {
    return ScreenImage::iconPNG(bytes, size);
}

} // namespace bw
