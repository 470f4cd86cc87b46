/*
 * Reads a route's payload, turns portfolio layouts into text and back, and hashes routes for
 * unordered containers.
 */
#include "app/model/Route.h"

#include "base/Hashing.h"

namespace bw {

std::optional<Uuid> Route::id() const {
    if (!hasPayload()) return std::nullopt;
    return id_;
}

std::string_view rawValue(PortfolioLayout layout) {
    switch (layout) {
    case PortfolioLayout::grid: return "Grid";
    case PortfolioLayout::board: return "Board";
    }
    // Reached only by a value outside the enum's named layouts, which then reads as the grid.
    return "Grid";
}

std::optional<PortfolioLayout> parsePortfolioLayout(std::string_view text) {
    for (PortfolioLayout layout : allPortfolioLayouts) {
        if (rawValue(layout) == text) return layout;
    }
    return std::nullopt;
}

} // namespace bw

std::size_t std::hash<bw::Route>::operator()(const bw::Route& route) const noexcept {
    std::size_t seed = std::hash<int>{}(static_cast<int>(route.kind()));
    // A product route and a brief route with the same UUID still differ by the kind already in the
    // seed.
    if (const auto id = route.id()) bw::hashCombine(seed, std::hash<bw::Uuid>{}(*id));
    return seed;
}
