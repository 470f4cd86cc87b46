/*
 * Turns a design brief into files inside project folders and later learns from those same files
 * whether the work is finished. Sending runs in a fixed order: check the brief, ask HandoffBuilder
 * for plans, write the files, save the handoffs, then touch the roadmap, so the store changes
 * last. The path kept in each handoff is what poll reads back, and the two steps share nothing but
 * the store and the files on disk.
 */
#include "evolution/HandoffSender.h"

#include "context/ProjectFiles.h"
#include "core/BuildStandard.h"
#include "core/DesignBrief.h"
#include "core/EUCompliancePack.h"
#include "core/EUComplianceRecord.h"
#include "core/Roadmap.h"
#include "store/PortfolioStore.h"

#include <stdexcept>
#include <utility>

namespace bw {

std::string HandoffError::sentenceFor(Kind kind) {
    switch (kind) {
    case Kind::nothingToSend: return "Choose at least one code location.";
    case Kind::requiredQuestionsOpen:
        return "This brief has EU questions that are required before handoff. Answer them, or hand off anyway "
               "with a reason.";
    }
    // Reached just for a value outside the enum. With no default in the switch, a compiler can
    // warn when a new kind has no sentence.
    return {};
}

HandoffSender::HandoffSender(std::shared_ptr<PortfolioStore> store, EngineEnvironment environment)
    : store_(std::move(store)), environment_(std::move(environment)) {
    if (!store_) throw std::invalid_argument("HandoffSender needs a store");
}

std::vector<BriefHandoff> HandoffSender::send(const DesignBrief& brief, const std::vector<CodeLocation>& chosen) const {
    if (chosen.empty()) throw HandoffError::nothingToSend();
    if (brief.content.blocksHandoff()) throw HandoffError::requiredQuestionsOpen();

    const std::vector<CodeLocation> allLocations = store_->fetchCodeLocations();
    const bool labelOutsideText = BuildStandards::isBuiltInOn(store_->fetchBuildStandards());
    const std::vector<HandoffPlan> plans = HandoffBuilder::plans(brief, chosen, allLocations, labelOutsideText);

    // Compliance records go in before any brief file, so a failure here stops the send with no
    // brief file written.
    if (brief.content.euDesign) {
        const StandardsPackSetting setting = store_->fetchStandardsPack();
        for (const CodeLocation& location : chosen) writeComplianceRecord(brief, location, setting);
    }

    std::vector<BriefHandoff> handoffs;
    handoffs.reserve(plans.size());
    for (const HandoffPlan& plan : plans) {
        // A file already there belongs to the agent or the owner now; the handoff still points at it.
        ProjectFiles::createFile(plan.location.directoryPath(), plan.relativeFile, plan.fileContent);
        handoffs.push_back(BriefHandoff::sent(environment_.newID(), brief, plan, environment_.clock()));
    }

    store_->saveHandoff(handoffs);

    std::optional<RoadmapItem> item;
    for (RoadmapItem& candidate : store_->fetchRoadmapItems()) {
        if (candidate.lineageID == brief.lineageID) {
            item = std::move(candidate);
            break;
        }
    }
    // A product without a matching item, or with one still planned, moves to in progress. Any
    // other stage stays as it is, so sending a brief again doesn't pull later work back.
    if (!item || item->stage == WorkStage::planned) {
        store_->setRoadmapStage(WorkStage::inProgress, brief.lineageID, brief.productID, std::nullopt, std::nullopt,
                                environment_.clock());
    }
    return handoffs;
}

void HandoffSender::writeComplianceRecord(const DesignBrief& brief, const CodeLocation& location,
                                          const StandardsPackSetting& setting) const {
    const std::string folder = location.directoryPath();
    // Checking first avoids building a document that won't be used. Two chosen locations with one
    // folder also meet here: the second keeps the first one's record.
    if (ProjectFiles::exists(folder, EUComplianceRecord::relativePath)) return;
    const std::string text = EUComplianceRecord::complianceDocument(
        brief.productName, location.platformsText(), brief, setting, environment_.clock(), environment_.calendar);
    ProjectFiles::createFile(folder, EUComplianceRecord::relativePath, text);
}

bool HandoffSender::poll(Date now) const {
    bool closed = false;
    for (const BriefHandoff& handoff : store_->fetchHandoffs()) {
        // Skipping finished handoffs keeps their notes and date from being replaced on later
        // polls.
        if (handoff.isDone) continue;
        const auto text = ProjectFiles::readText(handoff.locationPath, handoff.filePath);
        if (!text) continue;
        auto notes = HandoffBuilder::completionStatus(*text);
        if (!notes) continue;
        store_->updateHandoff(handoff.finished(std::move(*notes), now));
        closed = true;
    }
    return closed;
}

} // namespace bw
