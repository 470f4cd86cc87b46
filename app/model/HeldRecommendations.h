#pragma once

// What the model knows about the recommendations it holds without walking them: kept with the held list, so
// that merging a few changed rows and counting cost what those rows cost, not what the whole history costs.
// The held list follows one order (RecommendationOrder::newestFirst, whose terms are the creation date and
// the id), so a row whose creation date and id are known is found by a binary search.
//
// It also keeps what the screens derive from the whole list: the proposed ones in the board's priority order
// and the evidence the list cites. Both are made once for a list read whole (on the worker that read it, with
// `derive`), and made again on the first ask after a row joined, changed or left.

#include "base/Date.h"
#include "base/Uuid.h"
#include "core/Recommendation.h"

#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace bw {

class HeldRecommendations {
public:
    // What places a held row, and what it counts towards.
    struct Place {
        Date createdAt;
        RecommendationStatus status = RecommendationStatus::proposed;
        Uuid productID;
    };

    // The index of nothing read yet.
    HeldRecommendations() = default;
    // The index of a whole held list.
    explicit HeldRecommendations(const std::vector<Recommendation>& held);

    // Whether it indexes a list that was read (or assigned), however short; false for the index of nothing
    // read yet.
    bool isRead() const { return read_; }

    // The place of the held row with the id; none when it is not held.
    const Place* find(const Uuid& id) const;
    // Notes a row that joined the list, or the row it was replaced with (same id), or that it left.
    void add(const Recommendation& row);
    void remove(const Uuid& id);

    // The position of the held row with the id and place in `held` (the list this index is kept with);
    // held.size() when it is not there.
    static std::size_t locate(const std::vector<Recommendation>& held, const Uuid& id, const Place& place);
    // The position a row joining `held` takes, in the held order.
    static std::size_t placeFor(const std::vector<Recommendation>& held, const Recommendation& row);

    // Counts of the held rows: proposed (all, and of one product) and parked.
    std::int64_t proposed() const { return proposed_; }
    std::int64_t proposed(const Uuid& productID) const;
    std::int64_t parked() const { return parked_; }
    // The ids of the held declined rows, and of the held accepted rows no brief names yet.
    const std::set<Uuid>& declined() const { return declined_; }
    const std::set<Uuid>& acceptedWithoutBrief() const { return acceptedWithoutBrief_; }
    // The positions in `held` of the rows with these ids (each held), in the held order.
    std::vector<std::size_t> positions(const std::vector<Recommendation>& held, const std::set<Uuid>& ids) const;

    // Makes what follows for `held` (the list this index is kept with) at once, so that the first asks cost
    // nothing: for a list read on a worker, before it is handed over.
    void derive(const std::vector<Recommendation>& held);
    // The positions in `held` of the proposed rows in the board's priority order (PriorityOrder).
    const std::vector<std::size_t>& proposedOrder(const std::vector<Recommendation>& held) const;
    // The ids of the evidence the held rows cite, sorted, each once.
    const std::vector<Uuid>& citedEvidence(const std::vector<Recommendation>& held) const;

private:
    void count(const Place& place, std::int64_t by);

    std::unordered_map<Uuid, Place> places_;
    std::unordered_map<Uuid, std::int64_t> proposedByProduct_;
    std::set<Uuid> declined_;
    std::set<Uuid> acceptedWithoutBrief_;
    std::int64_t proposed_ = 0;
    std::int64_t parked_ = 0;
    bool read_ = false;
    // Made on demand from the held list, forgotten whenever a row is noted or removed.
    mutable std::optional<std::vector<std::size_t>> proposedOrder_;
    mutable std::optional<std::vector<Uuid>> citedEvidence_;
};

} // namespace bw
