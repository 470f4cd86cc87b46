#include "core/JobPreview.h"

#include "base/Saturating.h"
#include "base/Text.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace bw {

std::string JobDestination::modelLabel() const {
    if (modelName) return *modelName;
    std::string base = "Default model";
    if (connection.mode == ConnectionMode::plan) {
        if (connection.provider == AIProvider::anthropic) {
            base = "Claude Code's default";
        } else if (connection.provider == AIProvider::openAI) {
            base = "Codex's default";
        }
    }
    if (lastRunModel) return base + " (last run: " + *lastRunModel + ")";
    return base;
}

std::string JobPreview::summaryText() const {
    if (destinations.empty()) return problem.value_or("No AI connection is ready. Check AI Usage.");
    const JobDestination& first = destinations[0];
    std::string text = "AI: " + first.connection.key().subtitle() + "\nModel: " + first.modelLabel();
    if (destinations.size() > 1) {
        const JobDestination& second = destinations[1];
        text += "\nIf that fails: " + second.connection.key().subtitle() + ", " + second.modelLabel();
    }
    return text;
}

int storedValue(BriefStep step) {
    switch (step) {
    case BriefStep::gathering: return 1;
    case BriefStep::writing: return 2;
    case BriefStep::saving: return 3;
    }
    return 1;
}

std::optional<BriefStep> parseBriefStep(int number) {
    for (BriefStep step : allCases<BriefStep>) {
        if (storedValue(step) == number) return step;
    }
    return std::nullopt;
}

std::string title(BriefStep step) {
    switch (step) {
    case BriefStep::gathering: return "Gathering product details";
    case BriefStep::writing: return "Writing the brief";
    case BriefStep::saving: return "Saving the brief";
    }
    return {};
}

namespace {

// Seconds from `from` to `to`; exact to the nanosecond unless the difference overflows the clock's count.
double secondsBetween(Date from, Date to) {
    if (const auto difference = checkedSubtract(to.time_since_epoch().count(), from.time_since_epoch().count())) {
        return std::chrono::duration<double>(Date::duration(*difference)).count();
    }
    return std::chrono::duration<double>(to.time_since_epoch()).count() -
           std::chrono::duration<double>(from.time_since_epoch()).count();
}

} // namespace

std::string BriefProgress::stepText() const {
    return title(step) + ", step " + std::to_string(storedValue(step)) + " of 3";
}

std::optional<double> BriefProgress::estimatedFraction(Date now) const {
    if (step != BriefStep::writing || !typicalSeconds || !(*typicalSeconds > 0)) return std::nullopt;
    const double fraction = secondsBetween(stepStartedAt, now) / *typicalSeconds;
    if (!(fraction > 0)) return 0.0;
    return std::min(fraction, 0.95);
}

std::optional<std::string> BriefProgress::remainingText(Date now) const {
    if (step != BriefStep::writing) return std::nullopt;
    double elapsed = secondsBetween(stepStartedAt, now);
    if (!(elapsed > 0)) elapsed = 0;

    if (typicalSeconds && *typicalSeconds > 0) {
        const double remaining = *typicalSeconds - elapsed;
        if (remaining <= 0) return "Taking longer than usual";
        if (remaining <= 60) return "Less than a minute left";
        return "About " + text::formatFixed(std::ceil(remaining / 60.0), 0) + " min left";
    }

    const auto seconds = static_cast<std::int64_t>(std::floor(elapsed));
    if (seconds <= 59) return std::to_string(seconds) + "s so far";
    return std::to_string(seconds / 60) + "m " + std::to_string(seconds % 60) + "s so far";
}

} // namespace bw
