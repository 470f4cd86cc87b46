#pragma once

// Owner-facing state around AI jobs: where a job would be sent, and how far writing a design brief has got.

#include "base/Date.h"
#include "base/Enum.h"
#include "core/AIConnection.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace bw {

// One connection a job would go to.
struct JobDestination {
    AIConnection connection;
    // The connection's model by its display name when known, else its identifier; absent when the connection
    // names no model.
    std::optional<std::string> modelName;
    // Only without modelName: the model of the connection's newest usage entry.
    std::optional<std::string> lastRunModel;

    // The model text: the model name, else the default's name with " (last run: ...)" when known.
    std::string modelLabel() const;

    bool operator==(const JobDestination&) const = default;
};

// Where a job of one kind would be sent: at most two destinations, or why none can take it.
struct JobPreview {
    std::vector<JobDestination> destinations;
    std::optional<std::string> problem; // only without destinations

    // One to three lines: "AI: ...", "Model: ..." and "If that fails: ..." for a second destination.
    std::string summaryText() const;

    bool operator==(const JobPreview&) const = default;
};

// The steps of writing a design brief; stored as the numbers 1 to 3.
enum class BriefStep { gathering, writing, saving };
template <>
inline constexpr std::array allCases<BriefStep> = {BriefStep::gathering, BriefStep::writing, BriefStep::saving};
int storedValue(BriefStep step);
// Nothing for any number but 1, 2 or 3.
std::optional<BriefStep> parseBriefStep(int number);
std::string title(BriefStep step);

// The design brief being written.
struct BriefProgress {
    BriefStep step = BriefStep::gathering;
    Date stepStartedAt;
    std::optional<double> typicalSeconds; // how long writing a brief usually takes; finite when present

    // "Writing the brief, step 2 of 3".
    std::string stepText() const;
    // While writing with a typical duration: elapsed over typical, between 0 and 0.95.
    std::optional<double> estimatedFraction(Date now) const;
    // While writing: time left against the typical duration, or the time so far without one.
    std::optional<std::string> remainingText(Date now) const;

    bool operator==(const BriefProgress&) const = default;
};

} // namespace bw
