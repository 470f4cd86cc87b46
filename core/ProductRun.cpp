#include "core/ProductRun.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"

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

constexpr std::tuple productRunFields{
    json::field("id", &ProductRun::id),
    json::field("productID", &ProductRun::productID),
    json::field("trigger", &ProductRun::trigger),
    json::field("status", &ProductRun::status),
    json::field("currentStep", &ProductRun::currentStep),
    json::field("summary", &ProductRun::summary),
    json::field("errorMessage", &ProductRun::errorMessage),
    json::field("warning", &ProductRun::warning),
    json::field("startedAt", &ProductRun::startedAt),
    json::field("finishedAt", &ProductRun::finishedAt),
};

Json encodeJson(const ProductRun& run) { return json::encodeFields(run, productRunFields); }

ProductRun decodeJson(const Json& json, JsonTag<ProductRun>) { return json::decodeFields(json, productRunFields); }

} // namespace bw
