#pragma once

#include "base/Date.h"
#include "platform/Fetch.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

struct PortfolioEntry;

// Finds a product's icon in its public places: the App Store record of each App Store surface, then the icons
// the page of each web surface declares (and, for a home page, the two conventional files at the site root).
// Holds only the download operation it uses; safe to call from any thread.
struct ProductIconFinder {
    // From an address to the bytes found there (the standard fetcher in the application).
    FetchFunction fetch;

    // The size of a found icon's longer side, in pixels.
    static constexpr int iconSize = 512;

    // Whether to look the product's icon up again: always when forced; otherwise when no icon was saved in
    // the last 30 days and no attempt was made in the last day.
    static bool isLookupDue(std::optional<Date> saved, std::optional<Date> lastAttempt, bool forced, Date now);

    // The first icon found, as PNG at most 512 pixels on its longer side; nothing when none is found. Never
    // throws: every failure moves on to the next place.
    std::optional<std::vector<std::uint8_t>> findIcon(const PortfolioEntry& entry) const;
    // The artwork of an App Store record.
    std::optional<std::vector<std::uint8_t>> storeArtwork(const std::string& identifier) const;
    // The icons a page declares, touch icons first, then for a home page the two files at the site root.
    std::optional<std::vector<std::uint8_t>> pageIcon(const std::string& page) const;

    // The web addresses of the page's icon link tags, touch icons first, each in document order.
    static std::vector<std::string> iconLinks(std::string_view html, const std::string& page);
    // The quoted value of an attribute in a tag.
    static std::optional<std::string> linkAttribute(std::string_view name, std::string_view tag);
    // A page at the site root, or a single top-level file there.
    static bool isHomePage(const std::string& page);
    // Icon file bytes as PNG at most `size` pixels on the longer side.
    static std::optional<std::vector<std::uint8_t>> normalizedIcon(std::string_view bytes, int size);
};

} // namespace bw
