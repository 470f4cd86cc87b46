#pragma once

// Hands a version of a design brief to the coding agents of the chosen project folders: writes the brief's
// file (and, for a brief with an EU design, the EU compliance record) into each folder, records the handoffs
// and moves the brief's roadmap item to in progress. Each background pass then reads the files back and
// closes the handoffs whose completion notes the agent marked done.

#include "base/Date.h"
#include "base/Error.h"
#include "core/CodeLocation.h"
#include "core/HandoffBuilder.h"
#include "evolution/JobPerformer.h"

#include <memory>
#include <string>
#include <vector>

namespace bw {

class PortfolioStore;
struct DesignBrief;
struct StandardsPackSetting;

// Why a handoff was not sent; raised before anything is read.
class HandoffError : public Error {
public:
    enum class Kind { nothingToSend, requiredQuestionsOpen };

    static HandoffError nothingToSend() { return HandoffError(Kind::nothingToSend); }
    static HandoffError requiredQuestionsOpen() { return HandoffError(Kind::requiredQuestionsOpen); }

    Kind kind() const { return kind_; }
    static std::string sentenceFor(Kind kind);

private:
    explicit HandoffError(Kind kind) : Error(sentenceFor(kind)), kind_(kind) {}
    Kind kind_;
};

class HandoffSender {
public:
    // Throws std::invalid_argument without a store. The environment's clock dates the records, its calendar
    // the compliance record; new handoffs take its ids.
    explicit HandoffSender(std::shared_ptr<PortfolioStore> store, EngineEnvironment environment = {});

    // Writes the brief into each chosen folder (a file already there stays untouched) and records one
    // handoff per folder, in the chosen order. Throws HandoffError, ProjectFileError (with the file system's
    // words) and the store's errors; files written before a failure stay, and no handoff is recorded and the
    // roadmap left alone unless every file step succeeded.
    std::vector<BriefHandoff> send(const DesignBrief& brief, const std::vector<CodeLocation>& chosen) const;

    // Places the EU compliance record in the folder unless one is there already. Throws ProjectFileError.
    void writeComplianceRecord(const DesignBrief& brief, const CodeLocation& location,
                               const StandardsPackSetting& setting) const;

    // Closes every open handoff whose file's completion notes now say done, dated `now`. True when one was
    // closed. Files that can't be read are passed over; throws the store's errors.
    bool poll(Date now) const;

private:
    std::shared_ptr<PortfolioStore> store_;
    EngineEnvironment environment_;
};

} // namespace bw
