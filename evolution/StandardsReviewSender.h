#pragma once

// Asks the coding agents of a product's project folders to review their code against the owner's Build
// Standards: writes a review file into each chosen folder and records a review with a snapshot of the
// standards. Each background pass reads the files back and closes the reviews the agent marked done.

#include "base/Date.h"
#include "base/Error.h"
#include "base/Uuid.h"
#include "core/CodeLocation.h"
#include "core/StandardsReview.h"
#include "evolution/JobPerformer.h"

#include <memory>
#include <string>
#include <vector>

namespace bw {

class PortfolioStore;

// No standard of the owner's counts (none on, or only blank ones); raised by the review sender and the
// standards checker before anything is sent.
class StandardsReviewError : public Error {
public:
    enum class Kind { noStandards };

    static StandardsReviewError noStandards() { return StandardsReviewError(Kind::noStandards); }

    Kind kind() const { return kind_; }
    static std::string sentenceFor(Kind kind);

private:
    explicit StandardsReviewError(Kind kind) : Error(sentenceFor(kind)), kind_(kind) {}
    Kind kind_;
};

class StandardsReviewSender {
public:
    // Throws std::invalid_argument without a store. New reviews take the environment's ids; its calendar
    // dates the review files.
    explicit StandardsReviewSender(std::shared_ptr<PortfolioStore> store, EngineEnvironment environment = {});

    // Writes a review file into each chosen folder (a file already there stays untouched) and stores one
    // review per folder, in the chosen order, all sent at `sentAt`. Throws HandoffError::nothingToSend,
    // StandardsReviewError::noStandards, ProjectFileError (with the file system's words) and the store's
    // errors; files written before a failure stay, and no review is stored unless every file step succeeded.
    std::vector<StandardsReview> send(const Uuid& productID, const std::string& productName,
                                      const std::vector<CodeLocation>& chosen, Date sentAt) const;

    // Closes every open review whose file's completion notes now say done, dated `now`. True when one was
    // closed. Files that can't be read are passed over; throws the store's errors.
    bool poll(Date now) const;

private:
    std::shared_ptr<PortfolioStore> store_;
    EngineEnvironment environment_;
};

} // namespace bw
