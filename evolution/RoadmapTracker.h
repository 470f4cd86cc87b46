#pragma once

// A product's releases, exact ones from the App Store lookup and approximate ones from the versions its
// reviews name, and the outcomes of shipped work: reviews and metrics four weeks before against four weeks
// after shipping, measured once 28 days have passed.

#include "base/Date.h"
#include "core/Roadmap.h"
#include "evolution/JobPerformer.h"
#include "evolution/RunEngines.h"
#include "platform/Fetch.h"

#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace bw {

struct Surface;
struct UserVoiceItem;

class RoadmapTracker final : public RoadmapTracking {
public:
    // `fetch` reads the App Store lookup (the standard fetcher in the application). Throws
    // std::invalid_argument without a store or a fetch function.
    RoadmapTracker(std::shared_ptr<PortfolioStore> store, FetchFunction fetch, EngineEnvironment environment = {});

    // Stores the releases found for the entry's surfaces, exact ones first; a surface and version already
    // stored is skipped. Throws nothing: a lookup or read that fails gives no release, a failed save loses
    // this pass's releases. A stop request ends it between lookups, saving nothing.
    void track(const PortfolioEntry& entry, std::stop_token stop = {}) const override;
    // The releases track would store once `fetched` (reviews of the product fetched but not yet stored) are,
    // found without storing anything: the store lookups' releases, then one approximate release per version
    // named by `fetched` or by the stored reviews, at its earliest review. Of the stored reviews' versions only
    // those without a stored release are read, the others could add nothing. None when stopped. Throws nothing.
    std::vector<Release> findReleases(const PortfolioEntry& entry, const std::vector<UserVoiceItem>& fetched,
                                      std::stop_token stop = {}) const;
    // The surface's current App Store version as an exact release; nothing on any failure.
    std::optional<Release> latestStoreRelease(const Surface& surface) const;

    // Measures every shipped roadmap item without an outcome whose ship date is 28 days old, in stored
    // order, from the rows of the item's own product, and saves each outcome. Throws the store's errors (outcomes saved
    // before stay) and EngineStopped.
    void measureOutcomes(Date now, std::stop_token stop = {}) const override;
    // track, then measureOutcomes as of now, whose failure is ignored. Throws nothing.
    void refresh(const PortfolioEntry& entry, std::stop_token stop = {}) const;

    // The most reviews of one product read for its review versions and outcomes, newest first.
    static constexpr std::int64_t reviewsRead = 50'000;
    static constexpr std::size_t notesLimit = 2'000;

private:
    std::shared_ptr<PortfolioStore> store_;
    FetchFunction fetch_;
    EngineEnvironment environment_;
};

} // namespace bw
