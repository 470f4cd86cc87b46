#pragma once

// What places a recommendation in the board's priority order (PriorityOrder in Recommendation.h), apart from
// the record: `a` comes first exactly when keyOf(a) < keyOf(b), and PriorityOrder::comesFirst compares the
// keys. A long list is sorted by its keys, which are small and side by side, rather than by its records.

#include "base/Date.h"
#include "core/Forward.h"

#include <cstdint>

namespace bw::PriorityOrder {

struct Key {
    bool ranked = false;
    std::int64_t rank = 0; // the owner's rank; 0 when unranked
    int impact = 0;        // the user impact's position
    Date createdAt;
    bool operator<(const Key& other) const;
};

Key keyOf(const Recommendation& recommendation);

} // namespace bw::PriorityOrder
