#include "core/PortfolioEntry.h"

#include <algorithm>

namespace bw {

std::string_view storedValue(AttentionState state) {
    switch (state) {
    case AttentionState::needsYou: return "needsYou";
    case AttentionState::researching: return "researching";
    case AttentionState::beingBuilt: return "beingBuilt";
    case AttentionState::quiet: return "quiet";
    }
    return "quiet";
}

std::optional<AttentionState> parseAttentionState(std::string_view text) { return parseStored<AttentionState>(text); }

std::string title(AttentionState state) {
    switch (state) {
    case AttentionState::needsYou: return "Your turn";
    case AttentionState::researching: return "Researching";
    case AttentionState::beingBuilt: return "Being built";
    case AttentionState::quiet: return "Quiet";
    }
    return "Quiet";
}

std::string progressText(RunStep step) {
    return title(step) + ", step " + std::to_string(stepNumber(step)) + " of " +
           std::to_string(allCases<RunStep>.size());
}

PortfolioEntry::PortfolioEntry(Product product, std::vector<Surface> surfaces, std::optional<ProductGoal> goal,
                               std::optional<ProductProfile> profile, std::vector<CodeLocation> locations,
                               std::vector<ProductCapability> capabilities, std::optional<InventoryState> knowledge,
                               std::optional<RunSchedule> schedule, std::optional<ProductRun> activeRun,
                               std::optional<ProductRun> lastRun, std::int64_t waitingRecommendations,
                               std::int64_t briefsInProgress)
    : product(std::move(product)),
      surfaces(std::move(surfaces)),
      goal(std::move(goal)),
      profile(std::move(profile)),
      locations(std::move(locations)),
      capabilities(std::move(capabilities)),
      knowledge(std::move(knowledge)),
      schedule(std::move(schedule)),
      activeRun(std::move(activeRun)),
      lastRun(std::move(lastRun)),
      waitingRecommendations(waitingRecommendations),
      briefsInProgress(briefsInProgress) {
    // Enumerators are declared in display order, so their underlying values order the kinds.
    std::stable_sort(this->surfaces.begin(), this->surfaces.end(),
                     [](const Surface& a, const Surface& b) { return a.kind < b.kind; });
}

bool PortfolioEntry::isGoalConfirmed() const { return goal && goal->confirmedAt; }

AttentionState PortfolioEntry::entryStatus() const {
    if (activeRun) return AttentionState::researching;
    if (!isGoalConfirmed()) return AttentionState::needsYou;
    if (waitingRecommendations > 0) return AttentionState::needsYou;
    if (briefsInProgress > 0) return AttentionState::beingBuilt;
    return AttentionState::quiet;
}

namespace {

std::string countLine(std::int64_t count, std::string_view noun, std::string_view rest) {
    std::string line = std::to_string(count);
    line += ' ';
    line += noun;
    if (count != 1) line += 's';
    line += rest;
    return line;
}

} // namespace

std::string PortfolioEntry::nextStepText() const {
    if (activeRun) {
        if (!activeRun->currentStep) return "Starting research";
        return progressText(*activeRun->currentStep);
    }
    if (!goal) return "Set this product's goal";
    if (!goal->confirmedAt) return "Confirm this product's goal";
    if (waitingRecommendations >= 1)
        return countLine(waitingRecommendations, "recommendation", " waiting for your decision");
    if (briefsInProgress >= 1) return countLine(briefsInProgress, "design brief", " being built");
    if (!schedule || !schedule->confirmedAt) return "Goal confirmed. Choose a research schedule";
    return "Nothing needs you right now";
}

bool PortfolioEntry::hasSurface(SurfaceKind kind) const {
    return std::any_of(surfaces.begin(), surfaces.end(), [kind](const Surface& s) { return s.kind == kind; });
}

} // namespace bw
