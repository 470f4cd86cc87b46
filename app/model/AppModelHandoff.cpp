// Handing a brief to coding agents: the override of open EU questions, sending the brief into project
// folders, the state of each handoff, the owner's edits as new versions, and starting an agent in a terminal.

#include "agents-cli/CodingTool.h"
#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "app/model/OperationFrame.h"
#include "app/model/ModelEngines.h"
#include "base/Text.h"
#include "core/BriefContent.h"
#include "core/DesignBrief.h"
#include "core/EUDesign.h"
#include "core/HandoffBuilder.h"
#include "core/Roadmap.h"
#include "store/PortfolioStore.h"

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <system_error>

namespace bw {

namespace {

// Takes the engines as a plain pointer so that handOffBrief can give it to a worker as a named
// function; the handoffs the engines return go back to the caller unchanged.
std::vector<BriefHandoff> sendHandoff(ModelEngines* engines, const DesignBrief& brief,
                                      const std::vector<CodeLocation>& locations) {
    return engines->sendHandoff(brief, locations);
}

void openScript(const std::filesystem::path& script) { CodingTerminal::openInTerminal(script); }

} // namespace

// Stores the reason in the brief it was given, with the version left as it came, whereas
// saveEditedBrief goes through storeBriefVersion. A reason of only blanks or newlines changes
// nothing, and "  accepted \n" is kept as "accepted".
QCoro::Task<void> AppModel::overrideRequiredQuestions(DesignBrief brief, std::string reason) {
    const std::string trimmed = text::trimWhitespaceAndNewlines(reason);
    if (trimmed.empty()) co_return;
    brief.content.handoffOverride = RequiredOverride{trimmed, now()};

    const std::shared_ptr<PortfolioStore> db = store();
    co_await routedWork(*this, &PortfolioStore::updateBrief, db, brief);
    co_await reload();
}

// An empty optional means the work gave no result, which is different from an empty list of
// handoffs. The model is reloaded in both cases before the caller gets its answer.
QCoro::Task<std::optional<std::vector<BriefHandoff>>> AppModel::handOffBrief(DesignBrief brief,
                                                                             std::vector<CodeLocation> locations) {
    ModelEngines* engineSet = &engines();
    std::optional<std::vector<BriefHandoff>> sent =
        co_await routedWork(*this, &sendHandoff, engineSet, brief, locations);
    co_await reload();
    co_return sent;
}

// Paths are looked up on each call and not kept. startCodingAgent looks its tool up again, so one
// removed after this list was made is still caught there.
std::vector<CodingTool> AppModel::availableCodingTools() const {
    std::vector<CodingTool> tools;
    for (CodingTool tool : allCases<CodingTool>) {
        if (codingToolPath(tool)) tools.push_back(tool);
    }
    return tools;
}

// The handoff passed in may be a copy older than the model's list, so the entry with the same
// lineage, version and location decides. The copy's own state counts only when the list has no
// such entry.
bool AppModel::handoffStatus(const BriefHandoff& handoff) const {
    for (const BriefHandoff& stored : handoffs()) {
        if (stored.lineageID == handoff.lineageID && stored.version == handoff.version &&
            stored.locationID == handoff.locationID) {
            return stored.isStarted();
        }
    }
    return handoff.isStarted();
}

QCoro::Task<void> AppModel::markHandoffPasted(BriefHandoff handoff) {
    const std::shared_ptr<PortfolioStore> db = store();
    // Read before the store work is handed over, so time spent waiting for it doesn't shift the
    // recorded start.
    const Date moment = now();
    co_await routedWork(*this, &PortfolioStore::markHandoffStarted, db, handoff.lineageID, handoff.version,
                        handoff.locationID, moment);
    co_await reload();
}

std::vector<BriefHandoff> AppModel::handoffsForLineage(const Uuid& lineageID) const {
    std::vector<BriefHandoff> found;
    const auto places = lineagePlaces().handoffs.find(lineageID);
    if (places == lineagePlaces().handoffs.end()) return found;
    // The places are positions in handoffs(), so they only fit the list they were made from;
    // nothing is awaited between reading the two.
    for (const std::size_t at : places->second) found.push_back(handoffs()[at]);
    return found;
}

bool AppModel::isReadyToMarkShipped(const Uuid& lineageID) const {
    const std::vector<BriefHandoff> sent = handoffsForLineage(lineageID);
    // Without this check a lineage that was never sent would pass the loop below.
    if (sent.empty()) return false;
    // One unfinished handoff is enough to say no, whichever version or location it belongs to:
    // with three sent and two done the answer is false.
    for (const BriefHandoff& handoff : sent) {
        if (!handoff.isDone) return false;
    }
    const auto item = roadmapItemForLineage(lineageID);
    return item && item->stage == WorkStage::inProgress;
}

QCoro::Task<void> AppModel::saveEditedBrief(DesignBrief brief, BriefContent content) {
    // The required questions are worked out again from the edited answers, with missing answers
    // taken as an empty list. Content without an EU design keeps the questions it came with.
    if (content.euDesign) {
        content.requiredQuestions =
            content.euDesign->requiredQuestions(content.answeredQuestions.value_or(std::vector<BriefAnswer>{}));
    }
    // An override answered the open questions of an earlier version, not of this edit.
    content.handoffOverride.reset();

    const std::optional<DesignBrief> saved = co_await routed(*this, &AppModel::storeBriefVersion, this, brief, content);
    co_await reload();
    // Emitted after the reload, so that receivers read the refreshed model, and not at all when no
    // version came back.
    if (saved) emit briefVersionSaved(saved->lineageID, saved->version);
}

// True means the script was written and opened without an exception; it says nothing of how the
// agent fares afterwards. Each false comes with an error message.
QCoro::Task<bool> AppModel::startCodingAgent(std::string folder, std::string prompt, CodingTool tool) {
    const std::string name = title(tool);
    const std::optional<std::string> program = codingToolPath(tool);
    if (!program) {
        setErrorMessage(name + " isn't installed on this computer. Copy the prompt into your coding chat instead.");
        co_return false;
    }
    // With an error code the check doesn't throw: a folder that can't be examined counts as not
    // found and gets the same message.
    std::error_code missing;
    if (!std::filesystem::exists(folder, missing)) {
        setErrorMessage("The folder " + folder + " couldn't be found. It may have been moved.");
        co_return false;
    }
    if (!CodingTerminal::findTerminal()) {
        setErrorMessage("The terminal couldn't be found. Copy the prompt into your coding chat instead.");
        co_return false;
    }

    // The folder and the prompt reach the script as single-quoted arguments and nothing else: no text of
    // theirs is ever run by a shell.
    std::optional<std::string> problem;
    // The script must be written before it is opened, as the second step needs the path the first
    // returns. A standard exception from either ends up in one message that names the tool.
    try {
        const std::filesystem::path script =
            co_await onWorker(workers(), &CodingTerminal::writeTerminalHandoff, *program, folder, prompt);
        co_await onWorker(workers(), &openScript, script);
    } catch (const std::exception& error) {
        problem = error.what();
    }
    if (problem) {
        setErrorMessage(name + " couldn't be started in the terminal. " + *problem);
        co_return false;
    }
    co_return true;
}

} // namespace bw
