#pragma once

#include "base/Date.h"
#include "base/Uuid.h"
#include "core/ProductCapability.h"
#include "core/Recommendation.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// What one of the owner's decisions does to a stored recommendation, for the store to write.
struct DecisionResult {
    // The recommendation as it is to be stored (the input unchanged when the rule did not apply).
    Recommendation recommendation;
    // False: the decision does not apply to this recommendation and nothing is written.
    bool applies = false;
    // Declined as already built: the capability to add to the product's knowledge base.
    std::optional<ProductCapability> capabilityToRecord;
    // Restored to the waiting list: delete the capabilities recorded from this recommendation.
    bool removesRecordedCapabilities = false;

    bool operator==(const DecisionResult&) const = default;
};

// The owner's decisions on one recommendation, as pure rules. Once a recommendation has a brief, no
// decision changes its status.
namespace RecommendationDecision {

// Accept: not for one already accepted or with a brief. Clears parking, new evidence and the owner's rank;
// leaves the decline fields alone.
DecisionResult accept(const Recommendation& recommendation);

// Park with a priority and a note: not for one with a brief. An empty (trimmed) note keeps the old note;
// the first parking date is kept. Clears the owner's rank; leaves new evidence and the decline fields alone.
DecisionResult park(const Recommendation& recommendation, RatingLevel priority, std::string_view note, Date now);

// Decline: not for one already declined or with a brief. Declining as already built also records a
// capability of the product (`capabilityID` is its new id, created at `date`).
DecisionResult decline(const Recommendation& recommendation, DeclineReason reason, std::string_view note, Date date,
                       const Uuid& capabilityID);

// Back to the waiting list: not for one already proposed or with a brief. Removes the capabilities recorded
// from it; keeps the owner's rank.
DecisionResult restore(const Recommendation& recommendation);

// The owner's order: the recommendation's position in `orderedIDs`, counted from 0.
DecisionResult reorder(const Recommendation& recommendation, const std::vector<Uuid>& orderedIDs);

// New evidence from a research run, for parked recommendations only: the ids it lacks are appended in order,
// and any addition marks it as having new evidence.
DecisionResult addEvidence(const Recommendation& recommendation, const std::vector<Uuid>& evidenceIDs);

// A fresh look at it was saved.
DecisionResult markReExplored(const Recommendation& recommendation);

// The audit of the product's recommendations: its note for this one replaces an earlier note, and no note
// (the audit did not name it) clears one.
DecisionResult applyAudit(const Recommendation& recommendation, const std::optional<std::string>& note);

// Saving an adjustment made with Recommendation::adjusted, only while the stored one can still be adjusted.
// The stored status, rank, brief and parking are kept; `acceptNow` then accepts it as accept() does.
DecisionResult saveAdjustment(const Recommendation& stored, const Recommendation& adjusted, bool acceptNow);

// Included in a design brief of the lineage `lineageID`.
DecisionResult briefWritten(const Recommendation& recommendation, const Uuid& lineageID);

} // namespace RecommendationDecision

} // namespace bw
