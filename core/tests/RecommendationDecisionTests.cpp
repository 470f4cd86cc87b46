/*
 * Checks owner decisions on a recommendation by comparing whole records, so a field changed by
 * mistake fails a case just as a missing change does. Most tests are tables: a case edits a
 * baseline record, the code under test produces a new one, and a second edit turns a copy of the
 * baseline into the expected record. Small helpers such as parked and clearParking serve both
 * sides, so editing one shifts the input and the expectation of many cases together. Fixed IDs and
 * three ordered dates make a swapped ID or a wrong time stamp show up in the comparison.
 */
#include "core/RecommendationDecision.h"

#include "base/Text.h"

#include <gtest/gtest.h>

#include <functional>

namespace bw::recommendation_decision_tests {
namespace {

// Text that does not parse leaves no value to take, so a mistyped date throws. The constants below
// call this before main runs, where a throw ends the whole test program instead of failing one
// test.
Date at(std::string_view iso) { return parseIso(iso).value(); }

// The four IDs differ in every group that carries the repeated digit, so code that puts a product
// ID where a lineage or capability ID belongs cannot pass by chance.
const Uuid recommendationID = Uuid::parse("11111111-1111-4111-8111-111111111111").value();
const Uuid productID = Uuid::parse("22222222-2222-4222-8222-222222222222").value();
const Uuid lineageID = Uuid::parse("33333333-3333-4333-8333-333333333333").value();
const Uuid capabilityID = Uuid::parse("44444444-4444-4444-8444-444444444444").value();
// The evidence IDs differ only in their last digit. Their order matters in the merge cases, which
// compare the lists element by element.
const Uuid evidenceA = Uuid::parse("AAAAAAAA-0000-4000-8000-000000000001").value();
const Uuid evidenceB = Uuid::parse("AAAAAAAA-0000-4000-8000-000000000002").value();
const Uuid evidenceC = Uuid::parse("AAAAAAAA-0000-4000-8000-000000000003").value();
const Uuid evidenceD = Uuid::parse("AAAAAAAA-0000-4000-8000-000000000004").value();
// The three dates must stay distinct and in this order. Earlier is when a record was parked or
// declined, now is when the tested decision happens, so an expected parkedAt shows whether the
// decision kept the old date or stamped a new one.
const Date created = at("2026-01-01T09:00:00Z");
const Date earlier = at("2026-01-05T09:00:00Z");
const Date now = at("2026-01-10T09:00:00Z");

// A research proposal waiting for a decision.
Recommendation proposal() {
    // Optional fields not set here stay absent, which lets a case prove that a decision adds
    // nothing extra. The record cites only evidenceA, so evidenceB counts as new, and its high
    // impact makes the adjusted medium impact a real change.
    Recommendation r;
    r.id = recommendationID;
    r.productID = productID;
    r.runID = Uuid::parse("55555555-5555-4555-8555-555555555555");
    r.title = "Offline mode";
    r.kind = RecommendationKind::newCapability;
    r.horizon = RecommendationHorizon::nextRelease;
    r.origin = RecommendationOrigin::goalLedResearch;
    r.goalLink = "Serves travellers.";
    r.problem = "Nothing works on a plane.";
    r.proposedChange = "Cache the reading list.";
    r.evidenceIDs = {evidenceA};
    r.userImpact = RatingLevel::high;
    r.confidence = RatingLevel::medium;
    r.effort = RatingLevel::high;
    r.status = RecommendationStatus::proposed;
    r.createdAt = created;
    return r;
}

// Fills the same three fields that clearParking empties; a parking field added to one belongs in
// the other. The date is earlier, not now, so that parking again can be seen to keep it.
void parked(Recommendation& r) {
    r.status = RecommendationStatus::parked;
    r.parkedPriority = RatingLevel::low;
    r.parkedNote = "Later";
    r.parkedAt = earlier;
}

// Leaves any parking fields alone, so it should start from a record that is not parked. The
// decline fields matter later too: accepting or parking a declined record keeps them, and only
// restoring takes them out.
void declined(Recommendation& r) {
    r.status = RecommendationStatus::declined;
    r.declineReason = DeclineReason::notDoing;
    r.declineNote = "No time";
    r.declinedAt = earlier;
}

// A brief closes the record: accept, park, decline, restore and saveAdjustment all return it
// unchanged. The case acceptWithBrief sets the status back to parked after this call, which shows
// that the lineage ID blocks the decision even when the status would allow it.
void withBrief(Recommendation& r) {
    r.status = RecommendationStatus::accepted;
    r.briefLineageID = lineageID;
}

// Does not touch the status, so callers set that themselves. It serves two purposes: building
// expected records after a decision, and making the copy in adjustedCopy look out of date.
void clearParking(Recommendation& r) {
    r.parkedPriority.reset();
    r.parkedNote.reset();
    r.parkedAt.reset();
}

// What the adjust sheet would send: a new title, change and ratings, with more evidence.
Recommendation adjustedCopy(const Recommendation& stored) {
    // Starting from the stored record keeps the fields that are not edited equal to it. The
    // evidence list is replaced by evidenceB alone, yet the adjusted copy cites A and B, because
    // adjusted merges the idea's evidence into the record's.
    RefinedIdea idea = RefinedIdea::from(stored);
    idea.title = "Offline reading";
    idea.userImpact = RatingLevel::medium;
    idea.evidenceIDs = {evidenceB};
    Recommendation copy = stored.adjusted(idea, "Keep it small", now);
    // A copy made from an older view of the record: the store must keep its own status, rank and parking.
    copy.status = RecommendationStatus::proposed;
    // No case uses rank 9, so a rank taken from the copy instead of the stored record fails the
    // comparison.
    copy.ownerRank = 9;
    clearParking(copy);
    return copy;
}

// Mirrors the edits in adjustedCopy, and the two must change together. The original suggestion is
// the old title, an empty line and the old proposed change, and it is written only when none is
// stored, so it has to be settled before the title changes.
void asAdjusted(Recommendation& r) {
    if (!r.originalSuggestion) r.originalSuggestion = "Offline mode\n\nCache the reading list.";
    r.title = "Offline reading";
    r.userImpact = RatingLevel::medium;
    r.evidenceIDs.push_back(evidenceB);
    r.ownerContext = "Keep it small";
    r.adjustedAt = now;
}

// One row of the decision table. The last two members have defaults, so a row that leaves them out
// still asserts that no capability is recorded and that none is to be removed.
struct DecisionCase {
    const char* name;
    // Edits a fresh proposal in place before the decision sees it.
    std::function<void(Recommendation&)> before;
    // Takes the record as const, so the decision has to hand back its outcome in the result
    // instead of changing its input.
    std::function<DecisionResult(const Recommendation&)> decide;
    // When false, the returned record must equal the one passed in, field for field.
    bool applies;
    // Changes from the record before to the expected record after; ignored when the decision does not apply.
    std::function<void(Recommendation&)> after;
    // The detail text of the capability that declining should record. Absent means the result must
    // carry no capability at all.
    std::optional<std::string> recordedCapabilityDetail = std::nullopt;
    bool removesRecordedCapabilities = false;
};

// Stands for an edit that changes nothing: the plain proposal as a starting point, or the unused
// after step of a decision that does not apply.
void none(Recommendation&) {}

// Some rules show only in the rows. Reorder stores the zero-based place in the given list, so a
// record listed third gets rank 2, and one not listed is left alone. New evidence applies only to
// a parked record and only when at least one ID is unknown. An audit that names nothing applies
// only when there is an old possiblyBuilt text to clear.
std::vector<DecisionCase> decisionCases() {
    using namespace RecommendationDecision;
    // The rows use positional initialisation, so their values follow the member order of
    // DecisionCase. Inserting a member in the middle would shift the values of all rows.
    return {
        // Accept
        {"acceptParked",
         [](Recommendation& r) { parked(r); r.hasNewEvidence = true; r.ownerRank = 3; r.declineNote = "kept"; },
         [](const Recommendation& r) { return accept(r); }, true,
         [](Recommendation& r) { r.status = RecommendationStatus::accepted; clearParking(r); r.hasNewEvidence = false; r.ownerRank.reset(); }},
        {"acceptDeclinedKeepsDeclineFields", declined, [](const Recommendation& r) { return accept(r); }, true,
         [](Recommendation& r) { r.status = RecommendationStatus::accepted; }},
        {"acceptAccepted", [](Recommendation& r) { r.status = RecommendationStatus::accepted; r.ownerRank = 1; },
         [](const Recommendation& r) { return accept(r); }, false, none},
        {"acceptWithBrief", [](Recommendation& r) { withBrief(r); r.status = RecommendationStatus::parked; },
         [](const Recommendation& r) { return accept(r); }, false, none},
        // Park
        {"parkProposed", [](Recommendation& r) { r.ownerRank = 2; r.hasNewEvidence = true; },
         [](const Recommendation& r) { return park(r, RatingLevel::high, "  After launch \n", now); }, true,
         [](Recommendation& r) {
             // Parking drops the owner's rank but leaves hasNewEvidence as it was: the case sets
             // it to true and expects no change. Accepting, declining and restoring a parked
             // record clear that flag instead.
             r.status = RecommendationStatus::parked; r.parkedPriority = RatingLevel::high;
             // The note is trimmed, from two leading spaces and a trailing line break to the bare
             // words. The date becomes now because the record was not parked before. Parking a
             // parked record again keeps the earlier date, and a note that trims to nothing keeps
             // the old note, so "Later" survives.
             r.parkedNote = "After launch"; r.parkedAt = now; r.ownerRank.reset();
         }},
        {"parkParkedWithEmptyNote", parked,
         [](const Recommendation& r) { return park(r, RatingLevel::high, " \n ", now); }, true,
         [](Recommendation& r) { r.parkedPriority = RatingLevel::high; }},
        {"parkParkedWithNewNote", parked,
         [](const Recommendation& r) { return park(r, RatingLevel::medium, "Q3", now); }, true,
         [](Recommendation& r) { r.parkedPriority = RatingLevel::medium; r.parkedNote = "Q3"; }},
        {"parkDeclinedKeepsDeclineFields", declined,
         [](const Recommendation& r) { return park(r, RatingLevel::low, "", now); }, true,
         [](Recommendation& r) { r.status = RecommendationStatus::parked; r.parkedPriority = RatingLevel::low; r.parkedAt = now; }},
        {"parkWithBrief", withBrief, [](const Recommendation& r) { return park(r, RatingLevel::low, "x", now); },
         false, none},
        // Decline
        {"declineParked",
         [](Recommendation& r) { parked(r); r.hasNewEvidence = true; r.ownerRank = 0; r.possiblyBuilt = "Maybe"; },
         [](const Recommendation& r) { return decline(r, DeclineReason::disagree, " Wrong audience ", now, capabilityID); },
         true,
         [](Recommendation& r) {
             // A capability ID is passed here as well, but the reason is disagree, so the row
             // expects no recorded capability. Only alreadyBuilt produces one.
             r.status = RecommendationStatus::declined; r.declineReason = DeclineReason::disagree;
             // Declining settles the audit's hint, so possiblyBuilt goes. The note is trimmed like
             // a parking note, and a note of spaces alone leaves declineNote absent, not empty.
             r.declineNote = "Wrong audience"; r.declinedAt = now; r.possiblyBuilt.reset(); clearParking(r);
             r.hasNewEvidence = false; r.ownerRank.reset();
         }},
        {"declineWithoutNote", none,
         [](const Recommendation& r) { return decline(r, DeclineReason::notDoing, "  ", now, capabilityID); }, true,
         [](Recommendation& r) { r.status = RecommendationStatus::declined; r.declineReason = DeclineReason::notDoing; r.declinedAt = now; }},
        {"declineAlreadyBuiltWithNote", none,
         [](const Recommendation& r) { return decline(r, DeclineReason::alreadyBuilt, "In settings", now, capabilityID); },
         true,
         [](Recommendation& r) {
             // Declining as already built also yields a capability to record. Its detail is the
             // note, here "In settings"; with an empty note it falls back to the proposed change,
             // which gives "Cache the reading list." in the next row.
             r.status = RecommendationStatus::declined; r.declineReason = DeclineReason::alreadyBuilt;
             r.declineNote = "In settings"; r.declinedAt = now;
         },
         "In settings"},
        {"declineAlreadyBuiltWithoutNote", none,
         [](const Recommendation& r) { return decline(r, DeclineReason::alreadyBuilt, "", now, capabilityID); }, true,
         [](Recommendation& r) { r.status = RecommendationStatus::declined; r.declineReason = DeclineReason::alreadyBuilt; r.declinedAt = now; },
         "Cache the reading list."},
        {"declineDeclined", declined,
         [](const Recommendation& r) { return decline(r, DeclineReason::alreadyBuilt, "x", now, capabilityID); }, false,
         none},
        {"declineWithBrief", withBrief,
         [](const Recommendation& r) { return decline(r, DeclineReason::disagree, "x", now, capabilityID); }, false, none},
        // Restore
        {"restoreDeclined", [](Recommendation& r) { declined(r); r.ownerRank = 4; },
         [](const Recommendation& r) { return restore(r); }, true,
         [](Recommendation& r) {
             // Restoring undoes the decline fields but keeps the owner's rank, here 4. The row
             // also expects the flag to remove recorded capabilities, although the reason was
             // notDoing: restoring raises it whenever it applies, from declined, parked or
             // accepted.
             r.status = RecommendationStatus::proposed; r.declineReason.reset(); r.declineNote.reset(); r.declinedAt.reset();
         },
         std::nullopt, true},
        {"restoreParked", [](Recommendation& r) { parked(r); r.hasNewEvidence = true; },
         [](const Recommendation& r) { return restore(r); }, true,
         [](Recommendation& r) { r.status = RecommendationStatus::proposed; clearParking(r); r.hasNewEvidence = false; },
         std::nullopt, true},
        {"restoreAccepted", [](Recommendation& r) { r.status = RecommendationStatus::accepted; },
         [](const Recommendation& r) { return restore(r); }, true,
         [](Recommendation& r) { r.status = RecommendationStatus::proposed; }, std::nullopt, true},
        {"restoreProposed", none, [](const Recommendation& r) { return restore(r); }, false, none},
        {"restoreWithBrief", withBrief, [](const Recommendation& r) { return restore(r); }, false, none},
        // Reorder
        {"reorder", parked,
         [](const Recommendation& r) { return reorder(r, {evidenceA, evidenceB, r.id, evidenceC}); }, true,
         [](Recommendation& r) { r.ownerRank = 2; }},
        {"reorderNotListed", none, [](const Recommendation& r) { return reorder(r, {evidenceA}); }, false, none},
        // New evidence for parked recommendations
        {"newEvidenceForParked", parked,
         [](const Recommendation& r) { return addEvidence(r, {evidenceA, evidenceB, evidenceC}); }, true,
         [](Recommendation& r) { r.evidenceIDs = {evidenceA, evidenceB, evidenceC}; r.hasNewEvidence = true; }},
        {"knownEvidenceForParked", parked, [](const Recommendation& r) { return addEvidence(r, {evidenceA}); }, false,
         none},
        {"newEvidenceForProposed", none, [](const Recommendation& r) { return addEvidence(r, {evidenceB}); }, false,
         none},
        // Re-explored
        {"reExploredStaysParked", [](Recommendation& r) { parked(r); r.hasNewEvidence = true; },
         [](const Recommendation& r) { return markReExplored(r); }, true,
         [](Recommendation& r) { r.hasNewEvidence = false; }},
        // Possibly built
        {"auditNamesIt", [](Recommendation& r) { r.possiblyBuilt = "Old"; },
         [](const Recommendation& r) { return applyAudit(r, std::string("Settings has this")); }, true,
         [](Recommendation& r) { r.possiblyBuilt = "Settings has this"; }},
        {"auditNamesDeclined", declined,
         [](const Recommendation& r) { return applyAudit(r, std::string("Maybe")); }, true,
         [](Recommendation& r) { r.possiblyBuilt = "Maybe"; }},
        {"auditNoLongerNamesIt", [](Recommendation& r) { r.possiblyBuilt = "Old"; },
         [](const Recommendation& r) { return applyAudit(r, std::nullopt); }, true,
         [](Recommendation& r) { r.possiblyBuilt.reset(); }},
        {"auditNeverNamedIt", none, [](const Recommendation& r) { return applyAudit(r, std::nullopt); }, false, none},
        // Saving an adjustment
        {"adjustParkedKeepsStoredState", [](Recommendation& r) { parked(r); r.ownerRank = 1; },
         [](const Recommendation& r) { return saveAdjustment(r, adjustedCopy(r), false); }, true, asAdjusted},
        {"adjustAndAcceptParked", [](Recommendation& r) { parked(r); r.ownerRank = 1; r.hasNewEvidence = true; },
         [](const Recommendation& r) { return saveAdjustment(r, adjustedCopy(r), true); }, true,
         [](Recommendation& r) {
             // Saving with acceptance combines both effects: the adjusted text, plus the cleared
             // parking, rank and evidence flag of an accept. Without acceptance the stored parking
             // and rank 1 stay. A record that is already accepted keeps its rank 5, because there
             // is no second accept to clear it.
             asAdjusted(r); r.status = RecommendationStatus::accepted; clearParking(r); r.ownerRank.reset();
             r.hasNewEvidence = false;
         }},
        {"adjustAndAcceptAccepted", [](Recommendation& r) { r.status = RecommendationStatus::accepted; r.ownerRank = 5; },
         [](const Recommendation& r) { return saveAdjustment(r, adjustedCopy(r), true); }, true, asAdjusted},
        {"adjustDeclined", declined,
         [](const Recommendation& r) { return saveAdjustment(r, adjustedCopy(r), true); }, false, none},
        {"adjustWithBrief", withBrief,
         [](const Recommendation& r) { return saveAdjustment(r, adjustedCopy(r), false); }, false, none},
        // Design brief written
        {"briefWrittenFromParked", [](Recommendation& r) { parked(r); r.ownerRank = 2; r.hasNewEvidence = true; },
         [](const Recommendation& r) { return briefWritten(r, lineageID); }, true,
         [](Recommendation& r) {
             // Writing a brief accepts the record in the same step, so it clears what accepting
             // clears and adds the lineage ID. From then on the record is closed to the other
             // decisions that check for a brief.
             r.status = RecommendationStatus::accepted; r.briefLineageID = lineageID; clearParking(r);
             r.ownerRank.reset(); r.hasNewEvidence = false;
         }},
    };
}

// Runs the rows through one shared sequence. Each row builds its own proposal, so no row depends
// on the one before it and they can be reordered freely.
TEST(RecommendationDecision, table) {
    for (const DecisionCase& c : decisionCases()) {
        // Adds the row's name to failure messages; without it a failed comparison in the loop
        // would not say which row it came from.
        SCOPED_TRACE(c.name);
        Recommendation before = proposal();
        c.before(before);
        // The copy is taken after the before step, so the after step needs to list only what the
        // decision itself changes.
        Recommendation expected = before;
        if (c.applies) c.after(expected);

        // Called once, and the parts of the result are checked together: a decision could return
        // the right record and still ask for the wrong capability work.
        const DecisionResult result = c.decide(before);
        EXPECT_EQ(result.applies, c.applies);
        EXPECT_EQ(result.recommendation, expected);
        EXPECT_EQ(result.removesRecordedCapabilities, c.removesRecordedCapabilities);
        if (c.recordedCapabilityDetail) {
            // Must be an ASSERT, because the next check dereferences the optional. A missing
            // capability therefore ends the whole test, and later rows do not run.
            ASSERT_TRUE(result.capabilityToRecord.has_value());
            // The title comes from the recommendation, the ID from the caller, and createdAt from
            // the time of the decline. The recommendationID ties the capability to its
            // recommendation.
            EXPECT_EQ(*result.capabilityToRecord, (ProductCapability{.id = capabilityID,
                                                                     .productID = productID,
                                                                     .title = "Offline mode",
                                                                     .detail = *c.recordedCapabilityDetail,
                                                                     .surfaces = {},
                                                                     .status = CapabilityStatus::built,
                                                                     .evidence = {},
                                                                     .source = CapabilitySource::owner,
                                                                     .isDismissed = false,
                                                                     .recommendationID = recommendationID,
                                                                     .createdAt = now}));
        } else {
            // Also covers decisions that do not apply, such as declining a declined record as
            // already built.
            EXPECT_FALSE(result.capabilityToRecord.has_value());
        }
    }
}

// The owner's adjustment of a suggestion, applied to a copy.
struct AdjustCase {
    const char* name;
    std::function<void(Recommendation&)> before;
    std::function<void(RefinedIdea&)> edit; // applied to RefinedIdea::from(before)
    // The text as typed. It is trimmed before it is stored, and blank text removes an earlier
    // context instead of keeping it: " \t" clears "old".
    const char* ownerContext;
    std::function<void(Recommendation&)> after; // besides adjustedAt, which is always set
};

TEST(RecommendationAdjusted, table) {
    // Blank input is treated differently by field. A blank title or proposed change keeps the old
    // text, while an empty goal link really empties it. Evidence keeps the record's order and
    // appends unknown IDs in the idea's order: A, B merged with B, C, A, D gives A, B, C, D. The
    // idea's fit, risk, assessment and risks are taken over only when fit and risk are both
    // present.
    const std::vector<AdjustCase> cases{
        {"firstAdjustmentKeepsSuggestion", none,
         [](RefinedIdea& i) { i.title = "  New title \n"; i.proposedChange = " Sync later. "; i.kind = RecommendationKind::fixFriction;
                              i.horizon = RecommendationHorizon::quickWin; i.isSpeculative = true; i.effort = RatingLevel::low; },
         "  Be brief ",
         [](Recommendation& r) {
             // The suggestion is put together from the title and change before the edit. An empty
             // change drops the separating blank line too, leaving "Offline mode". If both are
             // empty, an empty string is stored, which is not the same as no suggestion.
             r.originalSuggestion = "Offline mode\n\nCache the reading list.";
             r.title = "New title"; r.proposedChange = "Sync later."; r.kind = RecommendationKind::fixFriction;
             r.horizon = RecommendationHorizon::quickWin; r.isSpeculative = true; r.effort = RatingLevel::low;
             r.ownerContext = "Be brief";
         }},
        {"blankTitleKeepsOldTitle", [](Recommendation& r) { r.proposedChange = ""; },
         [](RefinedIdea& i) { i.title = "   "; }, "",
         [](Recommendation& r) { r.originalSuggestion = "Offline mode"; }},
        {"secondAdjustmentKeepsFirstSuggestion", [](Recommendation& r) { r.originalSuggestion = "First"; r.ownerContext = "old"; },
         [](RefinedIdea& i) { i.title = "Another"; }, " \t",
         [](Recommendation& r) { r.title = "Another"; r.ownerContext.reset(); }},
        {"emptySuggestionStoredAsPresent", [](Recommendation& r) { r.title = ""; r.proposedChange = ""; },
         [](RefinedIdea&) {}, "", [](Recommendation& r) { r.originalSuggestion = ""; }},
        {"emptyGoalLinkEmptiesEmptyChangeKeeps", none,
         [](RefinedIdea& i) { i.goalLink = ""; i.problem = " Slow. "; i.proposedChange = "  "; }, "",
         [](Recommendation& r) { r.originalSuggestion = "Offline mode\n\nCache the reading list."; r.goalLink = ""; r.problem = "Slow."; }},
        {"evidenceMergedInOrder", [](Recommendation& r) { r.evidenceIDs = {evidenceA, evidenceB}; },
         [](RefinedIdea& i) { i.evidenceIDs = {evidenceB, evidenceC, evidenceA, evidenceD}; }, "",
         [](Recommendation& r) { r.originalSuggestion = "Offline mode\n\nCache the reading list."; r.evidenceIDs = {evidenceA, evidenceB, evidenceC, evidenceD}; }},
        {"fitWithoutRiskKeepsIdeaFields",
         [](Recommendation& r) { r.ideaFit = RatingLevel::low; r.ideaRisk = RatingLevel::high; r.ideaAssessment = "a"; r.ideaRisks = std::vector<std::string>{"x"}; },
         [](RefinedIdea& i) { i.fit = RatingLevel::high; i.risk.reset(); i.assessment = "new"; i.risks = {"y"}; }, "",
         [](Recommendation& r) { r.originalSuggestion = "Offline mode\n\nCache the reading list."; }},
        {"fitAndRiskReplaceIdeaFields",
         [](Recommendation& r) { r.ideaFit = RatingLevel::low; r.ideaRisk = RatingLevel::high; r.ideaAssessment = "a"; r.ideaRisks = std::vector<std::string>{"x"}; },
         [](RefinedIdea& i) { i.fit = RatingLevel::high; i.risk = RatingLevel::low; i.assessment = ""; i.risks = {}; }, "",
         [](Recommendation& r) {
             // With both ratings given, the old assessment and risks do not survive. The empty
             // text and the empty list are stored as absent.
             r.originalSuggestion = "Offline mode\n\nCache the reading list."; r.ideaFit = RatingLevel::high;
             r.ideaRisk = RatingLevel::low; r.ideaAssessment.reset(); r.ideaRisks.reset();
         }},
        {"unassessedPrefillLeavesIdeaFields", [](Recommendation& r) { r.ideaRisk = RatingLevel::medium; }, [](RefinedIdea&) {}, "",
         [](Recommendation& r) { r.originalSuggestion = "Offline mode\n\nCache the reading list."; }},
        {"decisionFieldsCopied",
         [](Recommendation& r) { parked(r); r.ownerRank = 3; r.hasNewEvidence = true; r.ownerIdea = "mine"; r.externalID = "x"; r.euMarket = EUMarket::no; },
         [](RefinedIdea& i) { i.overlapsWith = "Something"; }, "",
         [](Recommendation& r) { r.originalSuggestion = "Offline mode\n\nCache the reading list."; }},
    };
    for (const AdjustCase& c : cases) {
        SCOPED_TRACE(c.name);
        Recommendation before = proposal();
        c.before(before);
        // The idea is prefilled from the record and then edited, as an owner would start from the
        // current text. This also tests the prefill, since a field it loses would come back
        // changed.
        RefinedIdea idea = RefinedIdea::from(before);
        c.edit(idea);
        // Starting from the record before requires parking, rank, owner idea and other untouched
        // fields to be carried over by the adjustment.
        Recommendation expected = before;
        c.after(expected);
        expected.adjustedAt = now;
        const Recommendation result = before.adjusted(idea, c.ownerContext, now);
        EXPECT_EQ(result, expected);
        // Holds for the row with an empty stored suggestion as well, so wasAdjusted cannot depend
        // on that text having content.
        EXPECT_TRUE(result.wasAdjusted());
    }
}

// A new recommendation from the owner's idea.
struct IdeaCase {
    const char* name;
    RecommendationStatus status;
    // Counts only for a parked idea, where a missing priority becomes medium. For proposed and
    // accepted ideas it is dropped.
    std::optional<RatingLevel> priority;
    std::function<void(RefinedIdea&)> edit;
    std::function<void(Recommendation&)> expected; // changes from the plain expectation
};

TEST(RecommendationFromOwnerIdea, table) {
    auto plainIdea = [] {
        // The text becomes the proposed change with its outer spaces removed. The title set from
        // it is replaced on the next line, so this test does not check how titles are derived.
        RefinedIdea idea = RefinedIdea::fromIdeaText("  Share lists with friends \n");
        idea.title = " Shared lists\n";
        idea.goalLink = " Grows use. ";
        // Deliberately not in ID order, so sorting the evidence would fail the test.
        idea.evidenceIDs = {evidenceB, evidenceA};
        idea.fit = RatingLevel::high;
        idea.risk = RatingLevel::medium;
        idea.assessment = " Worth it. ";
        idea.risks = {"Privacy"};
        // Has no counterpart in the expected record: the overlap belongs to the idea and is not
        // carried into the recommendation.
        idea.overlapsWith = "Export";
        return idea;
    };
    // Neither helper sets the ratings, so an idea made from plain text must bring the same impact,
    // confidence and effort as a fresh Recommendation.
    auto plainRecommendation = [] {
        Recommendation r;
        r.id = recommendationID;
        r.productID = productID;
        r.title = "Shared lists";
        r.kind = RecommendationKind::newCapability;
        r.horizon = RecommendationHorizon::nextRelease;
        r.origin = RecommendationOrigin::ownerIdea;
        r.goalLink = "Grows use.";
        r.proposedChange = "Share lists with friends";
        r.evidenceIDs = {evidenceB, evidenceA};
        r.status = RecommendationStatus::proposed;
        r.createdAt = now;
        r.ownerIdea = "Share lists with friends";
        r.ideaFit = RatingLevel::high;
        r.ideaRisk = RatingLevel::medium;
        // Keeps its outer spaces, unlike the title and goal link, which are trimmed.
        r.ideaAssessment = " Worth it. ";
        r.ideaRisks = std::vector<std::string>{"Privacy"};
        return r;
    };
    // In the last row fit is removed but the medium risk stays in the record. A new recommendation
    // takes each rating by itself, whereas an adjustment needs both before it takes either.
    const std::vector<IdeaCase> cases{
        {"proposedIgnoresPriority", RecommendationStatus::proposed, RatingLevel::high, [](RefinedIdea&) {},
         [](Recommendation&) {}},
        {"acceptedIgnoresPriority", RecommendationStatus::accepted, RatingLevel::low, [](RefinedIdea&) {},
         [](Recommendation& r) { r.status = RecommendationStatus::accepted; }},
        {"parkedWithoutPriority", RecommendationStatus::parked, std::nullopt, [](RefinedIdea&) {},
         [](Recommendation& r) { r.status = RecommendationStatus::parked; r.parkedPriority = RatingLevel::medium; r.parkedAt = now; }},
        {"parkedWithPriority", RecommendationStatus::parked, RatingLevel::high, [](RefinedIdea&) {},
         [](Recommendation& r) { r.status = RecommendationStatus::parked; r.parkedPriority = RatingLevel::high; r.parkedAt = now; }},
        {"noAssessment", RecommendationStatus::proposed, std::nullopt,
         [](RefinedIdea& i) { i.fit.reset(); i.assessment = ""; i.risks = {}; },
         [](Recommendation& r) { r.ideaFit.reset(); r.ideaAssessment.reset(); r.ideaRisks.reset(); }},
    };
    for (const IdeaCase& c : cases) {
        SCOPED_TRACE(c.name);
        RefinedIdea idea = plainIdea();
        c.edit(idea);
        Recommendation expected = plainRecommendation();
        c.expected(expected);
        // The raw text is passed again beside the idea and ends up trimmed in ownerIdea. One time
        // serves as createdAt and, for a parked idea, as parkedAt too.
        EXPECT_EQ(Recommendation::fromOwnerIdea(recommendationID, productID, "  Share lists with friends \n", idea,
                                                c.status, c.priority, now),
                  expected);
    }
}

TEST(RefinedIdea, fromIdeaTextCutsTheTitleAtEightyCharacters) {
    std::string text = "  ";
    // The 85 characters take 170 bytes, so a limit of 80 bytes would leave only 40 of them.
    for (int i = 0; i < 85; ++i) text += "é"; // one user-perceived character, two bytes
    const RefinedIdea idea = RefinedIdea::fromIdeaText(text + "\n");
    EXPECT_EQ(text::graphemeCount(idea.title), 80u);
    // Only the title is cut. The change keeps all 85 characters and loses just the two leading
    // spaces and the line break.
    EXPECT_EQ(text::graphemeCount(idea.proposedChange), 85u);
    EXPECT_EQ(idea.kind, RecommendationKind::newCapability);
    EXPECT_EQ(idea.horizon, RecommendationHorizon::nextRelease);
    EXPECT_FALSE(idea.fit.has_value());
}

TEST(Recommendation, openQueries) {
    Recommendation r = proposal();
    EXPECT_TRUE(r.canAdjust());
    // A record cannot move to the status it already has.
    EXPECT_FALSE(r.canMove(RecommendationStatus::proposed));
    EXPECT_TRUE(r.canMove(RecommendationStatus::parked));
    declined(r);
    // A declined record must be restored before it can be adjusted, and moving it back to proposed
    // is allowed for that reason.
    EXPECT_FALSE(r.canAdjust());
    EXPECT_TRUE(r.canMove(RecommendationStatus::proposed));
    Recommendation briefed = proposal();
    withBrief(briefed);
    EXPECT_TRUE(briefed.hasBrief());
    EXPECT_FALSE(briefed.canAdjust());
    // The loop includes accepted, the status the record holds, so a brief rules out each listed
    // target.
    for (RecommendationStatus status : allCases<RecommendationStatus>) EXPECT_FALSE(briefed.canMove(status));
}

} // namespace
} // namespace bw::recommendation_decision_tests
