#include "app/model/HeldRecommendations.h"

#include "core/PriorityOrderKey.h"
#include "store/RecommendationOrder.h"

#include <algorithm>
#include <atomic>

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

// True when held[a] stands before held[b] in the priority order; rows that tie keep the held order.
bool standsBefore(const std::vector<Recommendation>& held, std::size_t a, std::size_t b) {
    if (PriorityOrder::comesFirst(held[a], held[b])) return true;
    if (PriorityOrder::comesFirst(held[b], held[a])) return false;
    return a < b;
}

} // namespace

HeldRecommendations::HeldRecommendations(const std::vector<Recommendation>& held) : read_(true) {
    places_.reserve(held.size());
    for (const Recommendation& row : held) note(row);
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

void HeldRecommendations::note(const Recommendation& row) {
    Place place{row.createdAt, row.status, row.productID};
    if (place.status == RecommendationStatus::declined) declined_.insert(row.id);
    if (place.status == RecommendationStatus::accepted && !row.briefLineageID) acceptedWithoutBrief_.insert(row.id);
    count(place, 1);
    rowsByProduct_[row.productID].insert(row.id);
    touch(row.productID);
    places_.insert_or_assign(row.id, place);
}

void HeldRecommendations::touch(const Uuid& productID) {
    // One count for every index of the process (they are made on workers too), so that an index made after
    // another never repeats a value the other gave.
    static std::atomic<std::uint64_t> revisions{0};
    productRevisions_[productID] = ++revisions;
}

std::uint64_t HeldRecommendations::productRevision(const Uuid& productID) const {
    const auto found = productRevisions_.find(productID);
    return found == productRevisions_.end() ? 0 : found->second;
}

std::optional<HeldRecommendations::Place> HeldRecommendations::forget(const Uuid& id) {
    auto found = places_.find(id);
    if (found == places_.end()) return std::nullopt;
    const Place place = found->second;
    count(place, -1);
    declined_.erase(id);
    acceptedWithoutBrief_.erase(id);
    touch(place.productID);
    if (auto product = rowsByProduct_.find(place.productID); product != rowsByProduct_.end()) {
        product->second.erase(id);
        if (product->second.empty()) rowsByProduct_.erase(product);
    }
    places_.erase(found);
    return place;
}

void HeldRecommendations::add(const std::vector<Recommendation>& held, std::size_t at) {
    const Recommendation& row = held[at];
    const std::optional<Place> was = forget(row.id);
    note(row);
    citedEvidence_.reset();
    if (!proposedOrder_) return;
    std::vector<std::size_t>& order = *proposedOrder_;
    if (was) {
        // Replaced where it stood: only its own entry may move.
        if (was->status == RecommendationStatus::proposed) std::erase(order, at);
    } else {
        // Joined: the rows from `at` on stand one further down.
        for (std::size_t& position : order) {
            if (position >= at) ++position;
        }
    }
    if (row.status == RecommendationStatus::proposed) {
        const auto before = [&held](std::size_t a, std::size_t b) { return standsBefore(held, a, b); };
        order.insert(std::lower_bound(order.begin(), order.end(), at, before), at);
    }
}

void HeldRecommendations::remove(const Uuid& id, std::size_t at) {
    const std::optional<Place> was = forget(id);
    if (!was) return;
    citedEvidence_.reset();
    if (!proposedOrder_) return;
    std::vector<std::size_t>& order = *proposedOrder_;
    if (was->status == RecommendationStatus::proposed) std::erase(order, at);
    // The rows after it stand one further up.
    for (std::size_t& position : order) {
        if (position > at) --position;
    }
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

template <typename Ids>
std::vector<std::size_t> HeldRecommendations::positionsOf(const std::vector<Recommendation>& held, const Ids& ids) const {
    std::vector<std::size_t> result;
    result.reserve(ids.size());
    for (const Uuid& id : ids) {
        if (const Place* place = find(id)) result.push_back(locate(held, id, *place));
    }
    std::sort(result.begin(), result.end());
    return result;
}

std::vector<std::size_t> HeldRecommendations::positions(const std::vector<Recommendation>& held,
                                                       const std::set<Uuid>& ids) const {
    return positionsOf(held, ids);
}

std::vector<std::size_t> HeldRecommendations::productPositions(const std::vector<Recommendation>& held,
                                                              const Uuid& productID) const {
    const auto found = rowsByProduct_.find(productID);
    return found == rowsByProduct_.end() ? std::vector<std::size_t>{} : positionsOf(held, found->second);
}

std::size_t HeldRecommendations::productRows(const Uuid& productID) const {
    const auto found = rowsByProduct_.find(productID);
    return found == rowsByProduct_.end() ? 0 : found->second.size();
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
    // Sorted by what places each row in the order, gathered once, rather than by the records: comparing the
    // records reaches into a different one of them at every step.
    struct Ranked {
        PriorityOrder::Key key;
        std::size_t position;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(static_cast<std::size_t>(proposed_));
    for (std::size_t index = 0; index < held.size(); ++index) {
        if (held[index].status == RecommendationStatus::proposed) {
            ranked.push_back({PriorityOrder::keyOf(held[index]), index});
        }
    }
    // Rows that tie keep the held order, as a stable sort would.
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.key < b.key) return true;
        if (b.key < a.key) return false;
        return a.position < b.position;
    });
    std::vector<std::size_t> order;
    order.reserve(ranked.size());
    for (const Ranked& entry : ranked) order.push_back(entry.position);
    return proposedOrder_.emplace(std::move(order));
}

const std::shared_ptr<const std::vector<Uuid>>& HeldRecommendations::citedEvidence(
    const std::vector<Recommendation>& held) const {
    if (citedEvidence_) return citedEvidence_;
    std::vector<Uuid> cited;
    for (const Recommendation& row : held) cited.insert(cited.end(), row.evidenceIDs.begin(), row.evidenceIDs.end());
    std::sort(cited.begin(), cited.end());
    cited.erase(std::unique(cited.begin(), cited.end()), cited.end());
    citedEvidence_ = std::make_shared<const std::vector<Uuid>>(std::move(cited));
    return citedEvidence_;
}

} // namespace bw
