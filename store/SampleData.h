#pragma once

// The sample portfolio a new owner can load to see the application at work.

#include "core/Product.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bw::SampleData {

struct SampleProduct {
    std::string name;
    std::string summary;
    std::vector<std::pair<SurfaceKind, std::string>> surfaces; // kind and store identifier or address, in order
    std::optional<GoalDraft> goal;

    bool operator==(const SampleProduct&) const = default;
};

// The four samples, in order: Trailmark, Pocket Ledger, Studio Hours, Harborlight.
const std::vector<SampleProduct>& samples();

} // namespace bw::SampleData
