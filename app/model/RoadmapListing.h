#pragma once

// What the roadmap lists, worked out from the whole of the model's briefs, roadmap items, recommendations and
// entries: the accepted recommendations no brief names yet, and the latest version of each brief lineage in the
// lane of its lineage's stage. The model makes it once after any of those change and shares it; a screen that
// shows the roadmap holds it and reads from the model only the records of the rows it makes.

#include "base/Uuid.h"
#include "core/DesignBrief.h"
#include "core/PortfolioEntry.h"
#include "core/Recommendation.h"
#include "core/Roadmap.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace bw {

struct RoadmapListing {
    // One listed record: its id, its product, and where it stood in the model's list the listing was made of.
    struct Item {
        Uuid id;
        Uuid productID;
        std::size_t at = 0;
        bool operator==(const Item&) const = default;
    };
    // A product with work on the roadmap: its id and name.
    struct Product {
        Uuid id;
        std::string name;
        bool operator==(const Product&) const = default;
    };

    // The accepted recommendations no brief names yet, in the held order.
    std::vector<Item> accepted;
    // The latest version of each brief lineage, newest first, by the stage of its lineage's roadmap item (the
    // first item of a lineage counts; planned without one), indexed by WorkStage.
    std::array<std::vector<Item>, 3> lanes;
    // The products with an accepted recommendation or a brief listed, in the entries' order.
    std::vector<Product> products;

    bool empty() const;
    // How many accepted recommendations and briefs it lists.
    std::size_t size() const;
    const std::vector<Item>& lane(WorkStage stage) const { return lanes[static_cast<std::size_t>(stage)]; }
    // Only the accepted recommendations and briefs of the product, in the same order; the products stay.
    RoadmapListing ofProduct(const Uuid& productID) const;

    // The records `items` name, copied from `list` (the model's list as it stands now) in the items' order: from
    // where they stood when the listing was made, else found by id; an item whose record is gone is left out.
    template <class Record>
    static std::vector<Record> records(const std::vector<Record>& list, std::span<const Item> items) {
        std::vector<Record> found;
        found.reserve(items.size());
        for (const Item& item : items) {
            if (item.at < list.size() && list[item.at].id == item.id) {
                found.push_back(list[item.at]);
                continue;
            }
            const auto named =
                std::find_if(list.begin(), list.end(), [&item](const Record& record) { return record.id == item.id; });
            if (named != list.end()) found.push_back(*named);
        }
        return found;
    }
};

// What of a listing the briefs and the roadmap items alone decide: the lanes, and the products with a brief
// listed. The model keeps it while those two lists stay as they are, so a change of the recommendations or the
// entries lists the briefs anew without walking them.
struct RoadmapLanes {
    std::array<std::vector<RoadmapListing::Item>, 3> lanes;
    std::unordered_set<Uuid> products;
};

// The lanes of `briefs` (every version, newest first) by the stages of the lineages' `items`.
RoadmapLanes makeRoadmapLanes(const std::vector<DesignBrief>& briefs, const std::vector<RoadmapItem>& items);

// The listing of `lanes`, the accepted recommendations without a brief (`held` at the positions `accepted`, in
// the held order) and the `entries`.
RoadmapListing makeRoadmapListing(const RoadmapLanes& lanes, const std::vector<Recommendation>& held,
                                  const std::vector<std::size_t>& accepted, const std::vector<PortfolioEntry>& entries);

// The listing of `briefs` (every version, newest first), the lineages' `items`, the accepted recommendations
// without a brief (`held` at the positions `accepted`, in the held order) and the `entries`.
RoadmapListing makeRoadmapListing(const std::vector<DesignBrief>& briefs, const std::vector<RoadmapItem>& items,
                                  const std::vector<Recommendation>& held, const std::vector<std::size_t>& accepted,
                                  const std::vector<PortfolioEntry>& entries);

} // namespace bw
