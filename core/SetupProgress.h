#pragma once

#include "base/Enum.h"
#include "core/PortfolioEntry.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace bw {

// The steps of the Get Started guide, in guide order.
enum class SetupStep { privacy, ai, product, code, goal, schedule, firstRun };

template <>
inline constexpr std::array allCases<SetupStep> = {SetupStep::privacy, SetupStep::ai,       SetupStep::product,
                                                   SetupStep::code,    SetupStep::goal,     SetupStep::schedule,
                                                   SetupStep::firstRun};

// A step is stored as its position, from 0.
std::int64_t storedNumber(SetupStep step);
std::optional<SetupStep> parseSetupStep(std::int64_t number);
std::string title(SetupStep step);

// Which guide steps are done, which comes next and why a step cannot start yet.
struct SetupProgress {
    std::set<SetupStep> done;
    bool hasProduct = false;
    bool hasReadyAI = false;
    bool isGoalConfirmed = false;

    // `entry` is the setup product's entry (the earliest-created product that is not a sample), if any.
    static SetupProgress make(bool privacyDone, bool hasReadyAI, const std::optional<PortfolioEntry>& entry);

    // True when research of the product has finished at least once: its last run succeeded, or
    // recommendations wait. A run still going or one that failed has not run the research.
    static bool hasRunResearch(const PortfolioEntry& entry);

    bool isDone(SetupStep step) const { return done.contains(step); }
    // The first step, in guide order, that is required and not done.
    std::optional<SetupStep> nextStep() const;
    bool isComplete() const { return !nextStep(); }
    static constexpr std::size_t requiredStepCount = 6;
    std::size_t doneCount() const;
    std::optional<std::string> blockedReason(SetupStep step) const;

    bool operator==(const SetupProgress&) const = default;
};

} // namespace bw
