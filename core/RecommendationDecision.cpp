#include "core/RecommendationDecision.h"

#include "base/Text.h"

#include <algorithm>

namespace bw::RecommendationDecision {

namespace {

DecisionResult unchanged(const Recommendation& recommendation) {
    return DecisionResult{.recommendation = recommendation,
                          .applies = false,
                          .capabilityToRecord = std::nullopt,
                          .removesRecordedCapabilities = false};
}

DecisionResult changed(Recommendation recommendation) {
    return DecisionResult{.recommendation = std::move(recommendation),
                          .applies = true,
                          .capabilityToRecord = std::nullopt,
                          .removesRecordedCapabilities = false};
}

void clearParking(Recommendation& recommendation) {
    recommendation.parkedPriority.reset();
    recommendation.parkedNote.reset();
    recommendation.parkedAt.reset();
}

void makeAccepted(Recommendation& recommendation) {
    recommendation.status = RecommendationStatus::accepted;
    clearParking(recommendation);
    recommendation.hasNewEvidence = false;
    recommendation.ownerRank.reset();
}

} // namespace

DecisionResult accept(const Recommendation& recommendation) {
    if (recommendation.status == RecommendationStatus::accepted || recommendation.hasBrief())
        return unchanged(recommendation);
    Recommendation result = recommendation;
    makeAccepted(result);
    return changed(std::move(result));
}

DecisionResult park(const Recommendation& recommendation, RatingLevel priority, std::string_view note, Date now) {
    if (recommendation.hasBrief()) return unchanged(recommendation);
    Recommendation result = recommendation;
    result.status = RecommendationStatus::parked;
    result.parkedPriority = priority;
    if (std::string trimmed = text::trimWhitespaceAndNewlines(note); !trimmed.empty())
        result.parkedNote = std::move(trimmed);
    if (!result.parkedAt) result.parkedAt = now;
    result.ownerRank.reset();
    return changed(std::move(result));
}

DecisionResult decline(const Recommendation& recommendation, DeclineReason reason, std::string_view note, Date date,
                       const Uuid& capabilityID) {
    if (recommendation.status == RecommendationStatus::declined || recommendation.hasBrief())
        return unchanged(recommendation);
    const std::string trimmedNote = text::trimWhitespaceAndNewlines(note);
    Recommendation result = recommendation;
    result.status = RecommendationStatus::declined;
    result.declineReason = reason;
    result.declineNote = trimmedNote.empty() ? std::nullopt : std::optional(trimmedNote);
    result.declinedAt = date;
    result.possiblyBuilt.reset();
    clearParking(result);
    result.hasNewEvidence = false;
    result.ownerRank.reset();

    DecisionResult outcome = changed(std::move(result));
    if (reason == DeclineReason::alreadyBuilt) {
        outcome.capabilityToRecord = ProductCapability{
            .id = capabilityID,
            .productID = recommendation.productID,
            .title = recommendation.title,
            .detail = trimmedNote.empty() ? recommendation.proposedChange : trimmedNote,
            .surfaces = {},
            .status = CapabilityStatus::built,
            .evidence = {},
            .source = CapabilitySource::owner,
            .isDismissed = false,
            .recommendationID = recommendation.id,
            .createdAt = date,
        };
    }
    return outcome;
}

DecisionResult restore(const Recommendation& recommendation) {
    if (recommendation.status == RecommendationStatus::proposed || recommendation.hasBrief())
        return unchanged(recommendation);
    Recommendation result = recommendation;
    result.status = RecommendationStatus::proposed;
    result.declineReason.reset();
    result.declineNote.reset();
    result.declinedAt.reset();
    clearParking(result);
    result.hasNewEvidence = false;
    DecisionResult outcome = changed(std::move(result));
    outcome.removesRecordedCapabilities = true;
    return outcome;
}

DecisionResult reorder(const Recommendation& recommendation, const std::vector<Uuid>& orderedIDs) {
    auto position = std::find(orderedIDs.begin(), orderedIDs.end(), recommendation.id);
    if (position == orderedIDs.end()) return unchanged(recommendation);
    Recommendation result = recommendation;
    result.ownerRank = static_cast<std::int64_t>(position - orderedIDs.begin());
    return changed(std::move(result));
}

DecisionResult addEvidence(const Recommendation& recommendation, const std::vector<Uuid>& evidenceIDs) {
    if (recommendation.status != RecommendationStatus::parked) return unchanged(recommendation);
    Recommendation result = recommendation;
    bool added = false;
    for (const Uuid& id : evidenceIDs) {
        if (std::find(result.evidenceIDs.begin(), result.evidenceIDs.end(), id) == result.evidenceIDs.end()) {
            result.evidenceIDs.push_back(id);
            added = true;
        }
    }
    if (!added) return unchanged(recommendation);
    result.hasNewEvidence = true;
    return changed(std::move(result));
}

DecisionResult markReExplored(const Recommendation& recommendation) {
    Recommendation result = recommendation;
    result.hasNewEvidence = false;
    return changed(std::move(result));
}

DecisionResult applyAudit(const Recommendation& recommendation, const std::optional<std::string>& note) {
    if (!note && !recommendation.possiblyBuilt) return unchanged(recommendation);
    Recommendation result = recommendation;
    result.possiblyBuilt = note;
    return changed(std::move(result));
}

DecisionResult saveAdjustment(const Recommendation& stored, const Recommendation& adjusted, bool acceptNow) {
    if (!stored.canAdjust()) return unchanged(stored);
    Recommendation result = adjusted;
    result.status = stored.status;
    result.ownerRank = stored.ownerRank;
    result.briefLineageID = stored.briefLineageID;
    result.parkedPriority = stored.parkedPriority;
    result.parkedNote = stored.parkedNote;
    result.parkedAt = stored.parkedAt;
    if (acceptNow && result.status != RecommendationStatus::accepted && !result.hasBrief()) makeAccepted(result);
    return changed(std::move(result));
}

DecisionResult briefWritten(const Recommendation& recommendation, const Uuid& lineageID) {
    Recommendation result = recommendation;
    result.status = RecommendationStatus::accepted;
    result.briefLineageID = lineageID;
    clearParking(result);
    result.ownerRank.reset();
    result.hasNewEvidence = false;
    return changed(std::move(result));
}

} // namespace bw::RecommendationDecision
