#pragma once

#include "base/Date.h"
#include "base/Uuid.h"
#include "core/Product.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bw {

// One project folder of a product.
struct CodeLocation {
    Uuid id;
    Uuid productID;
    std::string path;                    // the folder's path
    std::vector<std::uint8_t> bookmark;  // the folder's saved access reference
    std::vector<SurfaceKind> surfaces;   // the platforms whose code lives there
    std::string note;
    Date createdAt;

    bool operator==(const CodeLocation&) const = default;
};

} // namespace bw
