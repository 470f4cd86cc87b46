/*
 * Builds the roadmap's lanes from briefs and their stages, then joins them with the accepted
 * recommendations and the products that have either. The lanes depend on briefs and roadmap items
 * alone, so they can be kept and reused while only recommendations or entries change. Items carry
 * positions in the source vectors, which hold only as long as those vectors keep their order.
 */
#include "app/model/RoadmapListing.h"

#include <iterator>
#include <unordered_map>
#include <unordered_set>

namespace bw {

bool RoadmapListing::empty() const { return size() == 0; }

std::size_t RoadmapListing::size() const {
    std::size_t count = accepted.size();
    for (const std::vector<Item>& lane : lanes) count += lane.size();
    return count;
}

// Copies the matching items in their order; their positions still refer to the unfiltered source
// vectors.
RoadmapListing RoadmapListing::ofProduct(const Uuid& productID) const {
    const auto only = [&productID](const std::vector<Item>& items) {
        std::vector<Item> kept;
        std::copy_if(items.begin(), items.end(), std::back_inserter(kept),
                     [&productID](const Item& item) { return item.productID == productID; });
        return kept;
    };
    RoadmapListing listing;
    listing.accepted = only(accepted);
    for (std::size_t index = 0; index < lanes.size(); ++index) listing.lanes[index] = only(lanes[index]);
    // The product list stays whole, so it still names the products filtered out.
    listing.products = products;
    return listing;
}

RoadmapLanes makeRoadmapLanes(const std::vector<DesignBrief>& briefs, const std::vector<RoadmapItem>& items) {
    RoadmapLanes lanes;
    // The stage of each lineage; the first item of a lineage counts, as it does for the model's own look-up.
    std::unordered_map<Uuid, WorkStage> stages;
    stages.reserve(items.size());
    for (const RoadmapItem& item : items) stages.emplace(item.lineageID, item.stage);
    // The briefs are newest first, so the first one met of a lineage is its latest version.
    std::unordered_set<Uuid> met;
    met.reserve(briefs.size());
    for (std::size_t at = 0; at < briefs.size(); ++at) {
        const DesignBrief& brief = briefs[at];
        // For briefs of lineages A, B, A, positions 0 and 1 are kept and 2 is skipped.
        if (!met.insert(brief.lineageID).second) continue;
        const auto stage = stages.find(brief.lineageID);
        const WorkStage lane = stage == stages.end() ? WorkStage::planned : stage->second;
        // The stage's numeric value is the lane's index, so the enum and the lanes must stay in
        // step.
        lanes.lanes[static_cast<std::size_t>(lane)].push_back({brief.id, brief.productID, at});
        lanes.products.insert(brief.productID);
    }
    return lanes;
}

RoadmapListing makeRoadmapListing(const RoadmapLanes& lanes, const std::vector<Recommendation>& held,
                                  const std::vector<std::size_t>& accepted, const std::vector<PortfolioEntry>& entries) {
    RoadmapListing listing;
    std::unordered_set<Uuid> withAccepted;
    listing.accepted.reserve(accepted.size());
    // Each entry of accepted is a position in held and must lie within it, since the access is
    // unchecked.
    for (const std::size_t at : accepted) {
        const Recommendation& recommendation = held[at];
        listing.accepted.push_back({recommendation.id, recommendation.productID, at});
        withAccepted.insert(recommendation.productID);
    }
    listing.lanes = lanes.lanes;
    // Walking the entries gives the products in portfolio order; a product without an entry is not
    // listed, though its items stay.
    for (const PortfolioEntry& entry : entries) {
        if (lanes.products.contains(entry.product.id) || withAccepted.contains(entry.product.id)) {
            listing.products.push_back({entry.product.id, entry.product.name});
        }
    }
    return listing;
}

RoadmapListing makeRoadmapListing(const std::vector<DesignBrief>& briefs, const std::vector<RoadmapItem>& items,
                                  const std::vector<Recommendation>& held, const std::vector<std::size_t>& accepted,
                                  const std::vector<PortfolioEntry>& entries) {
    return makeRoadmapListing(makeRoadmapLanes(briefs, items), held, accepted, entries);
}

} // namespace bw
