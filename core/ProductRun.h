#pragma once

#include "base/Date.h"
#include "base/Enum.h"
#include "base/Json.h"
#include "base/Uuid.h"

#include <optional>
#include <string>
#include <string_view>

namespace bw {

// How a research run was started.
enum class RunTrigger { scheduled, manual };
template <>
inline constexpr std::array allCases<RunTrigger> = {RunTrigger::scheduled, RunTrigger::manual};
std::string_view storedValue(RunTrigger trigger);
std::optional<RunTrigger> parseRunTrigger(std::string_view text);

// Where a research run stands.
enum class RunStatus { running, succeeded, failed, interrupted };
template <>
inline constexpr std::array allCases<RunStatus> = {RunStatus::running, RunStatus::succeeded, RunStatus::failed,
                                                   RunStatus::interrupted};
std::string_view storedValue(RunStatus status);
std::optional<RunStatus> parseRunStatus(std::string_view text);

// The six steps of a research run, in run order.
enum class RunStep { refresh, research, scan, listen, review, propose };
template <>
inline constexpr std::array allCases<RunStep> = {RunStep::refresh, RunStep::research, RunStep::scan,
                                                 RunStep::listen,  RunStep::review,   RunStep::propose};
std::string_view storedValue(RunStep step);
std::optional<RunStep> parseRunStep(std::string_view text);
std::string title(RunStep step);
// 1-based position in run order (1...6).
int stepNumber(RunStep step);

// The text a run left running at the previous application start is closed with.
inline constexpr std::string_view interruptedRunMessage = "The app closed before this run finished.";

// One research run of one product.
struct ProductRun {
    Uuid id;
    Uuid productID;
    RunTrigger trigger = RunTrigger::manual;
    RunStatus status = RunStatus::running;
    std::optional<RunStep> currentStep;
    std::string summary;
    std::optional<std::string> errorMessage;
    // Notes on skipped parts of the run, each further note appended after a single space.
    std::optional<std::string> warning;
    Date startedAt;
    std::optional<Date> finishedAt;

    bool operator==(const ProductRun&) const = default;

    // A run that has just been created: running, before its first step, with an empty summary.
    static ProductRun started(const Uuid& id, const Uuid& productID, RunTrigger trigger, Date startedAt);
    // Adds a note on a skipped part of the run after the earlier ones, separated by a single space.
    void appendWarning(std::string_view note);
};

Json encodeJson(const ProductRun& run);
ProductRun decodeJson(const Json& json, JsonTag<ProductRun>);

} // namespace bw
