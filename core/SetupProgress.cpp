#include "core/SetupProgress.h"

namespace bw {

std::int64_t storedNumber(SetupStep step) { return static_cast<std::int64_t>(step); }

std::optional<SetupStep> parseSetupStep(std::int64_t number) {
    if (number < 0 || number >= static_cast<std::int64_t>(allCases<SetupStep>.size())) return std::nullopt;
    return allCases<SetupStep>[static_cast<std::size_t>(number)];
}

std::string title(SetupStep step) {
    switch (step) {
    case SetupStep::privacy: return "Know what leaves your computer";
    case SetupStep::ai: return "Connect an AI account";
    case SetupStep::product: return "Add your first product";
    case SetupStep::code: return "Point to its code";
    case SetupStep::goal: return "Confirm its goal";
    case SetupStep::schedule: return "Choose when it's researched";
    case SetupStep::firstRun: return "Run the first research";
    }
    return {};
}

SetupProgress SetupProgress::make(bool privacyDone, bool hasReadyAI, const std::optional<PortfolioEntry>& entry) {
    SetupProgress progress;
    progress.hasProduct = entry.has_value();
    progress.hasReadyAI = hasReadyAI;
    progress.isGoalConfirmed = entry && entry->isGoalConfirmed();
    if (privacyDone) progress.done.insert(SetupStep::privacy);
    if (hasReadyAI) progress.done.insert(SetupStep::ai);
    if (entry) {
        progress.done.insert(SetupStep::product);
        if (!entry->locations.empty()) progress.done.insert(SetupStep::code);
        if (progress.isGoalConfirmed) progress.done.insert(SetupStep::goal);
        if (entry->schedule && entry->schedule->confirmedAt) progress.done.insert(SetupStep::schedule);
        if (hasRunResearch(*entry)) progress.done.insert(SetupStep::firstRun);
    }
    return progress;
}

bool SetupProgress::hasRunResearch(const PortfolioEntry& entry) {
    return (entry.lastRun && entry.lastRun->status == RunStatus::succeeded) || entry.waitingRecommendations > 0;
}

std::optional<SetupStep> SetupProgress::nextStep() const {
    for (SetupStep step : allCases<SetupStep>) {
        if (step != SetupStep::code && !isDone(step)) return step;
    }
    return std::nullopt;
}

std::size_t SetupProgress::doneCount() const { return done.size() - (isDone(SetupStep::code) ? 1 : 0); }

std::optional<std::string> SetupProgress::blockedReason(SetupStep step) const {
    switch (step) {
    case SetupStep::privacy:
    case SetupStep::ai:
    case SetupStep::product: return std::nullopt;
    case SetupStep::code:
    case SetupStep::goal:
    case SetupStep::schedule:
        if (!hasProduct) return "Add a product first.";
        return std::nullopt;
    case SetupStep::firstRun:
        if (!hasProduct) return "Add a product first.";
        if (!isGoalConfirmed) return "Confirm the product's goal first.";
        if (!hasReadyAI) return "Connect an AI account first.";
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace bw
