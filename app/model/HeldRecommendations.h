#pragma once

// What the model knows about the recommendations it holds without walking them: kept with the held list, so
// that merging a few changed rows and counting cost what those rows cost, not what the whole history costs.
// The held list follows one order (RecommendationOrder::newestFirst, whose terms are the creation date and
// the id), so a row whose creation date and id are known is found by a binary search.
//
// It also keeps what the screens derive from the whole list: the proposed ones in the board's priority order
// and the evidence the list cites. Both are made once for a list read whole (on the worker that read it, with
// `derive`). The priority order then follows each row that joins, changes or leaves, at the cost of that row
// (a search and a pass over the positions, never a sort of the whole list); the evidence is made again on the
// first ask after such a change.

#include "base/Date.h"
#include "base/Uuid.h"
#include "core/Recommendation.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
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
    // Notes held[at] (`held` is the list this index is kept with): a row that has just joined the list there,
    // or the row that replaced the one with its id where that stood (same id and creation date).
    void add(const std::vector<Recommendation>& held, std::size_t at);
    // Notes that the row with the id left the list from position `at`, where it stood until just now.
    void remove(const Uuid& id, std::size_t at);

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
    // The positions in `held` of the product's rows, in the held order: what the product's rows cost, not
    // what the whole list does.
    std::vector<std::size_t> productPositions(const std::vector<Recommendation>& held, const Uuid& productID) const;
    // How many of the held rows are the product's.
    std::size_t productRows(const Uuid& productID) const;
    // Moves whenever a row of the product joins, changes or leaves, in this index or one made after it: the
    // same value twice means the product's rows are the same (0 for a product without rows yet).
    std::uint64_t productRevision(const Uuid& productID) const;

    // Makes what follows for `held` (the list this index is kept with) at once, so that the first asks cost
    // nothing: for a list read on a worker, before it is handed over.
    void derive(const std::vector<Recommendation>& held);
    // The positions in `held` of the proposed rows in the board's priority order (PriorityOrder).
    const std::vector<std::size_t>& proposedOrder(const std::vector<Recommendation>& held) const;
    // The ids of the evidence the held rows cite, sorted, each once.
    const std::shared_ptr<const std::vector<Uuid>>& citedEvidence(const std::vector<Recommendation>& held) const;

private:
    void count(const Place& place, std::int64_t by);
    // Notes a row's place and counts, with nothing of the list's positions.
    void note(const Recommendation& row);
    // Forgets the row's place and counts; its place, or none when it was not held.
    std::optional<Place> forget(const Uuid& id);
    template <typename Ids>
    std::vector<std::size_t> positionsOf(const std::vector<Recommendation>& held, const Ids& ids) const;

    std::unordered_map<Uuid, Place> places_;
    std::unordered_map<Uuid, std::int64_t> proposedByProduct_;
    // The ids of each product's held rows, in no order: a first read notes every row, and a hash set takes
    // each id without the comparisons a sorted one makes.
    std::unordered_map<Uuid, std::unordered_set<Uuid>> rowsByProduct_;
    std::unordered_map<Uuid, std::uint64_t> productRevisions_;
    void touch(const Uuid& productID);
    std::set<Uuid> declined_;
    std::set<Uuid> acceptedWithoutBrief_;
    std::int64_t proposed_ = 0;
    std::int64_t parked_ = 0;
    bool read_ = false;
    // Made on demand from the held list (or by `derive`), then kept up to date by add and remove.
    mutable std::optional<std::vector<std::size_t>> proposedOrder_;
    // Made on demand from the held list, forgotten whenever a row is added or removed.
    mutable std::shared_ptr<const std::vector<Uuid>> citedEvidence_;
};

} // namespace bw
