/*
 * Hands standards reviews to coding agents as files and later reads the outcome from those files.
 * send plans the files with StandardsReviewBuilder, writes them and then stores the matching
 * reviews in one call; poll goes through the stored reviews that are still open and closes those
 * whose file reports completion. The two methods are linked only by the stored folder and file
 * paths.
 */
#include "evolution/StandardsReviewSender.h"

#include "context/ProjectFiles.h"
#include "core/BuildStandard.h"
#include "evolution/HandoffSender.h"
#include "store/PortfolioStore.h"

#include <optional>
#include <stdexcept>
#include <utility>

namespace bw {

std::string StandardsReviewError::sentenceFor(Kind kind) {
    switch (kind) {
    case Kind::noStandards: return "Switch on at least one Build Standard first.";
    }
    return {};
}

StandardsReviewSender::StandardsReviewSender(std::shared_ptr<PortfolioStore> store, EngineEnvironment environment)
    : store_(std::move(store)), environment_(std::move(environment)) {
    if (!store_) throw std::invalid_argument("StandardsReviewSender needs a store");
}

std::vector<StandardsReview> StandardsReviewSender::send(const Uuid& productID, const std::string& productName,
                                                         const std::vector<CodeLocation>& chosen, Date sentAt) const {
    if (chosen.empty()) throw HandoffError::nothingToSend();

    // Both lists are needed: the drift and the plan work on all the fetched standards, while the
    // owner's subset decides whether there is anything to review and becomes the snapshot.
    const std::vector<BuildStandard> standards = store_->fetchStandardsForProductID(productID);
    const std::vector<BuildStandard> owner = BuildStandards::ownerStandards(standards);
    if (owner.empty()) throw StandardsReviewError::noStandards();

    const StandardsDrift drift =
        StandardsDrift::sinceLastReview(standards, store_->fetchStandardsReviews(), productID);
    const std::vector<CodeLocation> allLocations = store_->fetchCodeLocations();
    // Stays empty when the product has no stored check; the plan is then built without one.
    std::optional<StandardsCheck> latestCheck;
    for (StandardsCheck& check : store_->fetchStandardsChecks()) {
        if (check.productID == productID) {
            latestCheck = std::move(check);
            break;
        }
    }

    StandardsReviewBuilder::Environment environment{
        .calendar = environment_.calendar,
        .locale = {},
        .fileExists =
            [](const CodeLocation& location, const std::string& relativeFile) {
                return ProjectFiles::exists(location.directoryPath(), relativeFile);
            },
    };
    const std::vector<HandoffPlan> plans = StandardsReviewBuilder::reviewPlan(
        productID, productName, standards, drift, latestCheck, chosen, allLocations, sentAt, environment);

    // Copies the texts as they are now, so editing a standard later doesn't change what a stored
    // review says was asked.
    std::vector<ReviewedStandard> snapshot;
    snapshot.reserve(owner.size());
    for (const BuildStandard& standard : owner) snapshot.push_back(ReviewedStandard{standard.id, standard.text});

    std::vector<StandardsReview> reviews;
    reviews.reserve(plans.size());
    for (const HandoffPlan& plan : plans) {
        ProjectFiles::createFile(plan.location.directoryPath(), plan.relativeFile, plan.fileContent);
        reviews.push_back(StandardsReview{
            .id = environment_.newID(),
            .productID = productID,
            .locationID = plan.location.id,
            .locationPath = plan.location.path,
            .surfaces = plan.location.surfaces,
            .filePath = plan.filePath(),
            .prompt = plan.prompt,
            .standards = snapshot,
            .sentAt = sentAt,
            .isDone = false,
            .completionNotes = {},
            .completedAt = std::nullopt,
        });
    }
    store_->insertStandardsReviews(reviews);
    return reviews;
}

bool StandardsReviewSender::poll(Date now) const {
    bool closed = false;
    // Iterates by value because a review is changed here before it is written back.
    for (StandardsReview review : store_->fetchStandardsReviews()) {
        if (review.isDone) continue;
        const auto text = ProjectFiles::readText(review.locationPath, review.filePath);
        if (!text) continue;
        // Without completion notes the review stays open and is looked at again on the next call.
        auto notes = HandoffBuilder::completionStatus(*text);
        if (!notes) continue;
        review.isDone = true;
        review.completionNotes = std::move(*notes);
        review.completedAt = now;
        // Saved one by one, so a store error midway leaves the reviews closed before it closed.
        store_->updateStandardsReview(review);
        closed = true;
    }
    return closed;
}

} // namespace bw
