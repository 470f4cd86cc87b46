#pragma once

// The look-ups the model's look-ups share: a copy of the first element of one of its lists whose identifying
// field (its id, or another UUID field such as a lineage id) equals the id, and the elements of a product.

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

// Copies of the elements of a list that belong to the product.
template <class T>
std::vector<T> ofProduct(const std::vector<T>& list, const Uuid& productID) {
    std::vector<T> matching;
    for (const T& element : list) {
        if (element.productID == productID) matching.push_back(element);
    }
    return matching;
}

} // namespace bw
