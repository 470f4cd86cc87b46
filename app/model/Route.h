#pragma once

// Where the main window is and how the portfolio is laid out.

#include "base/Uuid.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace bw {

// The destination of the main window's detail area. Routes with a payload (exploration, product, brief)
// carry the UUID of what they show; two routes are equal when they are the same case with the same UUID.
class Route {
public:
    enum class Kind {
        setup,
        overview,
        explorer,
        exploration, // an Exploration's id
        digest,
        decisions,
        roadmap,
        parked,
        ai,
        product, // a Product's id
        brief,   // a brief lineage's id
        connections,
        standards,
    };

    // The overview, the initial route.
    Route() = default;

    static Route setup() { return Route(Kind::setup); }
    static Route overview() { return Route(Kind::overview); }
    static Route explorer() { return Route(Kind::explorer); }
    static Route exploration(const Uuid& explorationID) { return Route(Kind::exploration, explorationID); }
    static Route digest() { return Route(Kind::digest); }
    static Route decisions() { return Route(Kind::decisions); }
    static Route roadmap() { return Route(Kind::roadmap); }
    static Route parked() { return Route(Kind::parked); }
    static Route ai() { return Route(Kind::ai); }
    static Route product(const Uuid& productID) { return Route(Kind::product, productID); }
    static Route brief(const Uuid& lineageID) { return Route(Kind::brief, lineageID); }
    static Route connections() { return Route(Kind::connections); }
    static Route standards() { return Route(Kind::standards); }

    Kind kind() const { return kind_; }
    // The payload of exploration, product and brief routes; nothing for the others.
    std::optional<Uuid> id() const;
    bool hasPayload() const { return hasPayload(kind_); }
    static bool hasPayload(Kind kind) {
        return kind == Kind::exploration || kind == Kind::product || kind == Kind::brief;
    }

    bool operator==(const Route&) const = default;

private:
    explicit Route(Kind kind, const Uuid& id = {}) : kind_(kind), id_(id) {}

    Kind kind_ = Kind::overview;
    Uuid id_; // nil for the routes without a payload, so equality compares only what a route carries
};

inline constexpr std::array allRouteKinds = {
    Route::Kind::setup,   Route::Kind::overview, Route::Kind::explorer, Route::Kind::exploration, Route::Kind::digest,
    Route::Kind::decisions, Route::Kind::roadmap, Route::Kind::parked,   Route::Kind::ai,          Route::Kind::product,
    Route::Kind::brief,   Route::Kind::connections, Route::Kind::standards};

// The layout of the portfolio view.
enum class PortfolioLayout { grid, board };
inline constexpr std::array allPortfolioLayouts = {PortfolioLayout::grid, PortfolioLayout::board};
// "Grid", "Board".
std::string_view rawValue(PortfolioLayout layout);
// Only exactly "Grid" or "Board".
std::optional<PortfolioLayout> parsePortfolioLayout(std::string_view text);

} // namespace bw

// The case's position (0 to 12), then the payload for the three cases that carry one.
template <>
struct std::hash<bw::Route> {
    std::size_t operator()(const bw::Route& route) const noexcept;
};
