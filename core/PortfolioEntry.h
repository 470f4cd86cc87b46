#pragma once

#include "base/Enum.h"
#include "core/CodeLocation.h"
#include "core/Product.h"
#include "core/ProductCapability.h"
#include "core/ProductProfile.h"
#include "core/ProductRun.h"
#include "core/RunSchedule.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// How much a product needs the owner.
enum class AttentionState { needsYou, researching, beingBuilt, quiet };

template <>
inline constexpr std::array allCases<AttentionState> = {AttentionState::needsYou, AttentionState::researching,
                                                        AttentionState::beingBuilt, AttentionState::quiet};

std::string_view storedValue(AttentionState state);
std::optional<AttentionState> parseAttentionState(std::string_view text);
std::string title(AttentionState state);

// The progress line of a running research run: "Researching against the goal, step 2 of 6".
std::string progressText(RunStep step);

// Everything shown about one product, rebuilt from the stored records at each reload; never stored.
struct PortfolioEntry {
    Product product;
    std::vector<Surface> surfaces; // in kind order
    std::optional<ProductGoal> goal; // the highest version
    std::optional<ProductProfile> profile; // the highest version
    std::vector<CodeLocation> locations; // in the order added
    std::vector<ProductCapability> capabilities; // not dismissed
    std::optional<InventoryState> knowledge;
    std::optional<RunSchedule> schedule;
    std::optional<ProductRun> activeRun; // the latest started run still running
    std::optional<ProductRun> lastRun;   // the latest started run that was not interrupted
    std::int64_t waitingRecommendations = 0; // proposed recommendations
    std::int64_t briefsInProgress = 0;       // roadmap items in progress

    PortfolioEntry() = default;
    // Stores the surfaces sorted stably by the declaration order of their kinds. Later assignments to
    // `surfaces` keep the order given.
    PortfolioEntry(Product product, std::vector<Surface> surfaces, std::optional<ProductGoal> goal,
                   std::optional<ProductProfile> profile, std::vector<CodeLocation> locations,
                   std::vector<ProductCapability> capabilities, std::optional<InventoryState> knowledge,
                   std::optional<RunSchedule> schedule, std::optional<ProductRun> activeRun,
                   std::optional<ProductRun> lastRun, std::int64_t waitingRecommendations,
                   std::int64_t briefsInProgress);

    const Uuid& id() const { return product.id; }
    bool isGoalConfirmed() const;
    AttentionState entryStatus() const;
    std::string nextStepText() const;
    bool hasSurface(SurfaceKind kind) const;

    bool operator==(const PortfolioEntry&) const = default;
};

} // namespace bw
