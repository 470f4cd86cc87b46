#pragma once

// How well a product's public listing or page attracts the right people and persuades them to act: one AI
// job per surface with listing material (the listing text, its current screens and competitors' pages).

#include "agents/AgentProvider.h"
#include "base/Json.h"
#include "core/Prompt.h"
#include "core/ScreenCapture.h"
#include "core/StorefrontReview.h"
#include "evolution/JobPerformer.h"
#include "evolution/RunEngines.h"
#include "evolution/StorefrontError.h"
#include "platform/Fetch.h"
#include "store/ScreenLibrary.h"

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bw {

struct Surface;

// The storefront job's reply; every key is required.
struct StorefrontOutput {
    struct Item {
        StorefrontArea area = StorefrontArea::other;
        ExperienceSeverity severity = ExperienceSeverity::minor;
        std::string issue;
        std::string why;
        std::string current;
        std::string suggested;

        bool operator==(const Item&) const = default;
    };
    std::string summary;
    std::vector<std::string> strengths;
    std::vector<Item> findings;

    bool operator==(const StorefrontOutput&) const = default;
};

Json encodeJson(const StorefrontOutput::Item& item);
StorefrontOutput::Item decodeJson(const Json& json, JsonTag<StorefrontOutput::Item>);
Json encodeJson(const StorefrontOutput& output);
StorefrontOutput decodeJson(const Json& json, JsonTag<StorefrontOutput>);

class StorefrontReviewer final : public StorefrontReviewing {
public:
    // `fetch` downloads listings and competitors' pages (the standard fetcher in the application). Throws
    // std::invalid_argument without a store or a fetch function.
    StorefrontReviewer(std::shared_ptr<PortfolioStore> store, ScreenLibrary library, FetchFunction fetch,
                       JobPerformer performer);

    // Never reviewed, or the last successful review is 30 days old. Throws the store's errors.
    bool isDue(const PortfolioEntry& entry, Date now) const override;
    // Reviews every surface with listing material, in the entry's order, and saves each review; returns the
    // saved ones. A surface whose job or save fails doesn't stop the others. Throws StorefrontError when no
    // surface has material, the last surface's failure when none was saved, the store's errors when the
    // screens or competitors can't be read, and EngineStopped.
    std::vector<StorefrontReview> reviewListings(const PortfolioEntry& entry, std::stop_token stop = {}) const;
    void reviewStorefront(const PortfolioEntry& entry, std::stop_token stop = {}) const override;

    // Listing material. Each never fails: what can't be had is left out. `screens` are the surface's current
    // ones, newest first.
    std::optional<std::string> listingMaterial(const Surface& surface, const std::vector<ScreenCapture>& screens) const;
    std::optional<std::string> appStoreListing(const Surface& surface) const;
    std::optional<std::string> googlePlayListing(const Surface& surface) const;
    // At most three competitors' pages, as (name, text); throws when the competitors can't be read.
    std::vector<std::pair<std::string, std::string>> competitorPages(const PortfolioEntry& entry) const;
    // At most four images: store screenshots first, owner screens left out; unreadable files are not replaced.
    std::vector<AgentImage> images(const std::vector<ScreenCapture>& screens) const;
    static std::optional<std::string> capturedPages(const std::vector<ScreenCapture>& screens);

    static constexpr std::size_t findingsKept = 6;
    static constexpr std::size_t strengthsKept = 3;
    static constexpr std::string_view schemaName = "storefront_review";
    static const std::string& systemText();
    static std::string schema();
    static Prompt prompt(const PortfolioEntry& entry, SurfaceKind kind, bool withImages, const std::string& listing,
                         const std::vector<std::pair<std::string, std::string>>& competitors);
    // The reply as a review of one surface, for the listing text it was shown.
    static StorefrontReview makeReview(const StorefrontOutput& output, const std::string& listing,
                                       const Uuid& productID, const Uuid& surfaceID,
                                       std::vector<std::string> competitorsCompared,
                                       const EngineEnvironment& environment);

private:
    std::shared_ptr<PortfolioStore> store_;
    ScreenLibrary library_;
    FetchFunction fetch_;
    JobPerformer performer_;
};

} // namespace bw
