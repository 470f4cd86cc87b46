#include "app/model/HeldRecommendations.h"

#include "store/RecommendationOrder.h"

#include <algorithm>

namespace bw {

namespace {

// A row that compares in the held order as the row with this id and creation date does (the order's only
// terms).
Recommendation probeFor(const Uuid& id, const Date& createdAt) {
    Recommendation probe;
    probe.id = id;
    probe.createdAt = createdAt;
    return probe;
}

} // namespace

HeldRecommendations::HeldRecommendations(const std::vector<Recommendation>& held) : read_(true) {
    places_.reserve(held.size());
    for (const Recommendation& row : held) add(row);
}

const HeldRecommendations::Place* HeldRecommendations::find(const Uuid& id) const {
    auto found = places_.find(id);
    return found == places_.end() ? nullptr : &found->second;
}

void HeldRecommendations::count(const Place& place, std::int64_t by) {
    switch (place.status) {
    case RecommendationStatus::proposed:
        proposed_ += by;
        if ((proposedByProduct_[place.productID] += by) == 0) proposedByProduct_.erase(place.productID);
        break;
    case RecommendationStatus::parked: parked_ += by; break;
    default: break;
    }
}

void HeldRecommendations::add(const Recommendation& row) {
    remove(row.id);
    proposedOrder_.reset();
    citedEvidence_.reset();
    Place place{row.createdAt, row.status, row.productID};
    if (place.status == RecommendationStatus::declined) declined_.insert(row.id);
    if (place.status == RecommendationStatus::accepted && !row.briefLineageID) acceptedWithoutBrief_.insert(row.id);
    count(place, 1);
    places_.insert_or_assign(row.id, place);
}

void HeldRecommendations::remove(const Uuid& id) {
    auto found = places_.find(id);
    if (found == places_.end()) return;
    proposedOrder_.reset();
    citedEvidence_.reset();
    count(found->second, -1);
    declined_.erase(id);
    acceptedWithoutBrief_.erase(id);
    places_.erase(found);
}

std::int64_t HeldRecommendations::proposed(const Uuid& productID) const {
    auto found = proposedByProduct_.find(productID);
    return found == proposedByProduct_.end() ? 0 : found->second;
}

std::size_t HeldRecommendations::locate(const std::vector<Recommendation>& held, const Uuid& id, const Place& place) {
    const RecommendationOrder& order = RecommendationOrder::newestFirst();
    auto at = std::lower_bound(held.begin(), held.end(), probeFor(id, place.createdAt), order);
    // A list out of the held order (assigned from outside) is looked through as it stands.
    if (at == held.end() || at->id != id) {
        at = std::find_if(held.begin(), held.end(), [&](const Recommendation& row) { return row.id == id; });
    }
    return static_cast<std::size_t>(at - held.begin());
}

std::vector<std::size_t> HeldRecommendations::positions(const std::vector<Recommendation>& held,
                                                       const std::set<Uuid>& ids) const {
    std::vector<std::size_t> result;
    result.reserve(ids.size());
    for (const Uuid& id : ids) {
        if (const Place* place = find(id)) result.push_back(locate(held, id, *place));
    }
    std::sort(result.begin(), result.end());
    return result;
}

std::size_t HeldRecommendations::placeFor(const std::vector<Recommendation>& held, const Recommendation& row) {
    const auto at = std::lower_bound(held.begin(), held.end(), row, RecommendationOrder::newestFirst());
    return static_cast<std::size_t>(at - held.begin());
}

void HeldRecommendations::derive(const std::vector<Recommendation>& held) {
    proposedOrder(held);
    citedEvidence(held);
}

const std::vector<std::size_t>& HeldRecommendations::proposedOrder(const std::vector<Recommendation>& held) const {
    if (proposedOrder_) return *proposedOrder_;
    // Sorted by place rather than by record: whole records moved about by a sort cost far more than the
    // places.
    std::vector<std::size_t> order;
    order.reserve(static_cast<std::size_t>(proposed_));
    for (std::size_t index = 0; index < held.size(); ++index) {
        if (held[index].status == RecommendationStatus::proposed) order.push_back(index);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&held](std::size_t a, std::size_t b) { return PriorityOrder::comesFirst(held[a], held[b]); });
    return proposedOrder_.emplace(std::move(order));
}

const std::vector<Uuid>& HeldRecommendations::citedEvidence(const std::vector<Recommendation>& held) const {
    if (citedEvidence_) return *citedEvidence_;
    std::vector<Uuid> cited;
    for (const Recommendation& row : held) cited.insert(cited.end(), row.evidenceIDs.begin(), row.evidenceIDs.end());
    std::sort(cited.begin(), cited.end());
    cited.erase(std::unique(cited.begin(), cited.end()), cited.end());
    return citedEvidence_.emplace(std::move(cited));
}

} // namespace bw
