#pragma once

#include "core/PortfolioEntry.h"
#include "core/PromptSource.h"
#include "platform/Fetch.h"

#include <filesystem>
#include <string>
#include <vector>

namespace bw {

// Gathers what is known about a product into the product material that AI prompts quote: the product as the
// owner entered it, the text of its web pages, its App Store listing and the description documents of its
// project folders. Every outside source is optional and capped; none is fetched in parallel.
struct ProductContextBuilder {
    // Fetches web pages and the App Store lookup (the standard fetcher in the application).
    FetchFunction fetch;

    // Never fails: it always returns at least the product section. Runs on the caller's thread and waits for
    // each fetch in turn. `folders` are the product's project folders, in order. All of it is outside text: the
    // product's name and summary may have been filled in from its store listing.
    OutsideText productMaterial(const PortfolioEntry& entry, const std::vector<std::filesystem::path>& folders) const;

    // Characters (grapheme clusters) kept of each source.
    static constexpr std::size_t pageLimit = 12000;
    static constexpr std::size_t listingDescriptionLimit = 6000;
};

} // namespace bw
