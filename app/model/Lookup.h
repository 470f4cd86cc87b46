#pragma once

// The look-up by id that the model's look-ups share: a copy of the first element of one of its lists whose
// identifying field (its id, or another UUID field such as a lineage id) equals the id.

#include "base/Uuid.h"

#include <optional>
#include <vector>

namespace bw {

template <class T, class Field = Uuid T::*>
std::optional<T> firstMatchingID(const std::vector<T>& list, const Uuid& id, Field field = &T::id) {
    for (const T& element : list) {
        if (element.*field == id) return element;
    }
    return std::nullopt;
}

} // namespace bw
