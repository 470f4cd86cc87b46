#include "core/ProductRun.h"

#include "base/JsonCoding.h"

namespace bw {

std::string_view storedValue(RunTrigger trigger) {
    switch (trigger) {
    case RunTrigger::scheduled: return "scheduled";
    case RunTrigger::manual: return "manual";
    }
    return {};
}

std::optional<RunTrigger> parseRunTrigger(std::string_view text) { return parseStored<RunTrigger>(text); }

std::string_view storedValue(RunStatus status) {
    switch (status) {
    case RunStatus::running: return "running";
    case RunStatus::succeeded: return "succeeded";
    case RunStatus::failed: return "failed";
    case RunStatus::interrupted: return "interrupted";
    }
    return {};
}

std::optional<RunStatus> parseRunStatus(std::string_view text) { return parseStored<RunStatus>(text); }

std::string_view storedValue(RunStep step) {
    switch (step) {
    case RunStep::refresh: return "refresh";
    case RunStep::research: return "research";
    case RunStep::scan: return "scan";
    case RunStep::listen: return "listen";
    case RunStep::review: return "review";
    case RunStep::propose: return "propose";
    }
    return {};
}

std::optional<RunStep> parseRunStep(std::string_view text) { return parseStored<RunStep>(text); }

std::string title(RunStep step) {
    switch (step) {
    case RunStep::refresh: return "Refreshing reviews and screens";
    case RunStep::research: return "Researching against the goal";
    case RunStep::scan: return "Scanning for changes";
    case RunStep::listen: return "Grouping user feedback";
    case RunStep::review: return "Reviewing a key journey";
    case RunStep::propose: return "Writing recommendations";
    }
    return {};
}

int stepNumber(RunStep step) {
    int position = 1;
    for (RunStep candidate : allCases<RunStep>) {
        if (candidate == step) return position;
        ++position;
    }
    return 0;
}

ProductRun ProductRun::started(const Uuid& id, const Uuid& productID, RunTrigger trigger, Date startedAt) {
    return ProductRun{
        .id = id,
        .productID = productID,
        .trigger = trigger,
        .status = RunStatus::running,
        .currentStep = std::nullopt,
        .summary = {},
        .errorMessage = std::nullopt,
        .warning = std::nullopt,
        .startedAt = startedAt,
        .finishedAt = std::nullopt,
    };
}

void ProductRun::appendWarning(std::string_view note) {
    if (warning) {
        *warning += ' ';
        *warning += note;
    } else {
        warning = std::string(note);
    }
}

Json encodeJson(const ProductRun& run) {
    Json object = Json::object();
    json::put(object, "id", run.id);
    json::put(object, "productID", run.productID);
    json::put(object, "trigger", run.trigger);
    json::put(object, "status", run.status);
    json::put(object, "currentStep", run.currentStep);
    json::put(object, "summary", run.summary);
    json::put(object, "errorMessage", run.errorMessage);
    json::put(object, "warning", run.warning);
    json::put(object, "startedAt", run.startedAt);
    json::put(object, "finishedAt", run.finishedAt);
    return object;
}

ProductRun decodeJson(const Json& json, JsonTag<ProductRun>) {
    return ProductRun{
        .id = json::required<Uuid>(json, "id"),
        .productID = json::required<Uuid>(json, "productID"),
        .trigger = json::required<RunTrigger>(json, "trigger"),
        .status = json::required<RunStatus>(json, "status"),
        .currentStep = json::optional<RunStep>(json, "currentStep"),
        .summary = json::required<std::string>(json, "summary"),
        .errorMessage = json::optional<std::string>(json, "errorMessage"),
        .warning = json::optional<std::string>(json, "warning"),
        .startedAt = json::required<Date>(json, "startedAt"),
        .finishedAt = json::optional<Date>(json, "finishedAt"),
    };
}

} // namespace bw
