/*
 * Exercises the owner's decisions on recommendations (accept, decline, restore, park, adjust,
 * rank) against an in-memory store that holds one product. A test adds recommendations, calls one
 * of the store's operations and reads the rows back by id, since the local copies do not follow
 * the database. Where an operation must change nothing, the whole record is compared, so a stray
 * change to an unrelated field fails too. Capabilities are checked alongside, because declining as
 * already built writes one and restoring deletes it.
 */
#include "store/tests/PortfolioFixtures.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

using namespace testsupport;

// GoogleTest builds a new fixture object for each test, so rows do not carry over from one to the
// next. The members are initialised before SetUp runs, and SetUp stores the product first because
// the recommendations refer to its id.
class DecisionTest : public ::testing::Test {
protected:
    std::shared_ptr<PortfolioStore> store = PortfolioStore::inMemory();
    Product product = makeProduct("Trailmark");

    void SetUp() override { insertOne(*store, product); }

    // Returns the record as it was inserted. Fields set on it afterwards reach the database only
    // through records::update.
    Recommendation add(RecommendationStatus status, std::string title = "Offline maps") {
        auto r = makeRecommendation(product.id, std::move(title), status);
        insertOne(*store, r);
        return r;
    }
    // The row must exist, as the optional is dereferenced without a check.
    Recommendation stored(const Recommendation& r) { return *fetch<Recommendation>(*store, r.id); }
    std::vector<ProductCapability> capabilities() { return store->fetchCapabilities(); }
};

TEST_F(DecisionTest, AcceptSkipsAcceptedBriefedAndMissingAndKeepsDeclineFields) {
    auto proposed = add(RecommendationStatus::proposed);
    // A rank has to be present beforehand, or its clearing by the accept could not be seen.
    proposed.ownerRank = 3;
    auto declined = add(RecommendationStatus::declined);
    declined.declineReason = DeclineReason::notDoing;
    declined.declineNote = "later";
    declined.declinedAt = t0;
    auto briefed = add(RecommendationStatus::parked);
    briefed.briefLineageID = Uuid::random();
    // add() stored the rows before the decline fields, rank and lineage were set, so they are
    // written here in a second step.
    store->write([&](Connection& c) {
        for (const auto& r : {proposed, declined, briefed}) records::update(c, r);
    });

    // One call mixes ids that change with ids that do not: the unknown id in the middle must
    // neither throw nor stop the ids after it.
    store->acceptRecommendations({proposed.id, Uuid::random(), declined.id, briefed.id});

    auto accepted = stored(proposed);
    EXPECT_EQ(accepted.status, RecommendationStatus::accepted);
    EXPECT_EQ(accepted.ownerRank, std::nullopt);
    auto acceptedDeclined = stored(declined);
    EXPECT_EQ(acceptedDeclined.status, RecommendationStatus::accepted);
    EXPECT_EQ(acceptedDeclined.declineReason, DeclineReason::notDoing);
    EXPECT_EQ(acceptedDeclined.declineNote, "later");
    EXPECT_EQ(acceptedDeclined.declinedAt, t0);
    // The row is parked and has a brief lineage, and it comes back identical, still parked.
    EXPECT_EQ(stored(briefed), briefed);

    // Accepting a second time must leave the first result as it is, field for field.
    store->acceptRecommendations({proposed.id});
    EXPECT_EQ(stored(proposed), accepted);
}

TEST_F(DecisionTest, DeclineAsAlreadyBuiltRecordsACapability) {
    struct Case {
        std::string note;
        std::string expectedDetail;
        std::optional<std::string> expectedNote;
    };
    // The note is trimmed before use. "   \n" becomes blank, so no note is stored and the
    // capability's detail falls back to the proposed change that makeRecommendation sets. "
    // Shipped in 2.0\n" becomes "Shipped in 2.0" and serves as both note and detail.
    const std::vector<Case> cases = {
        {"", "Add offline maps", std::nullopt},
        {"   \n", "Add offline maps", std::nullopt},
        {"  Shipped in 2.0\n", "Shipped in 2.0", "Shipped in 2.0"},
    };
    for (const auto& c : cases) {
        // The raw note goes into the title, so the title check below also shows that titles are
        // copied with their whitespace.
        const auto r = add(RecommendationStatus::proposed, "Case " + c.note);
        store->declineRecommendations({r.id}, DeclineReason::alreadyBuilt, c.note, t0 + 5s);
        const auto declined = stored(r);
        EXPECT_EQ(declined.status, RecommendationStatus::declined);
        EXPECT_EQ(declined.declineNote, c.expectedNote);
        EXPECT_EQ(declined.declinedAt, t0 + 5s);
        // The cases share one store, so capabilities of earlier rounds are still there and the
        // lookup goes by recommendation.
        const auto recorded = fetchEvery<ProductCapability>(*store, "WHERE \"recommendationID\" = ?", {toSql(r.id)});
        ASSERT_EQ(recorded.size(), 1u);
        EXPECT_EQ(recorded[0].title, r.title);
        EXPECT_EQ(recorded[0].detail, c.expectedDetail);
        EXPECT_EQ(recorded[0].source, CapabilitySource::owner);
        EXPECT_EQ(recorded[0].status, CapabilityStatus::built);
    }
}

// The second call gives the reason that would record a capability. An empty capability list
// therefore shows both that the first reason records none and that the repeat was skipped.
TEST_F(DecisionTest, DecliningAgainOrForOtherReasonsRecordsNothing) {
    const auto r = add(RecommendationStatus::proposed);
    store->declineRecommendations({r.id}, DeclineReason::disagree, "not for us", t0);
    const auto first = stored(r);
    store->declineRecommendations({r.id}, DeclineReason::alreadyBuilt, "other note", t0 + 1s);
    EXPECT_EQ(stored(r), first);
    EXPECT_TRUE(capabilities().empty());
}

TEST_F(DecisionTest, FailingDeclineRollsBackEveryChangeOfTheCall) {
    const auto a = add(RecommendationStatus::proposed, "A");
    const auto b = add(RecommendationStatus::proposed, "B");
    // The second recommendation's update is refused, after the first was declined and its capability recorded.
    store->write([&](Connection& c) {
        // RAISE(ABORT) undoes just the failing statement and leaves the transaction's earlier ones
        // in place, so undoing A's decline is up to the store. A TEMP trigger exists only on the
        // connection that made it, so the test relies on the decline writing through that same
        // connection.
        c.execute("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON recommendation WHEN NEW.title = 'B' "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    EXPECT_THROW(store->declineRecommendations({a.id, b.id}, DeclineReason::alreadyBuilt, "", t0), DatabaseError);
    EXPECT_EQ(stored(a), a);
    EXPECT_TRUE(capabilities().empty());
}

TEST_F(DecisionTest, RestoreClearsDeclineAndDeletesRecordedCapability) {
    auto r = add(RecommendationStatus::proposed);
    r.ownerRank = 4;
    store->write([&](Connection& c) { records::update(c, r); });
    store->declineRecommendations({r.id}, DeclineReason::alreadyBuilt, "done", t0);
    // Declining clears the rank; the owner's later rank stays through a restore.
    store->saveOwnerRanks({Uuid::random(), r.id});
    // Makes sure there is a capability to delete, otherwise the empty list at the end would prove
    // nothing.
    ASSERT_EQ(capabilities().size(), 1u);

    store->restoreRecommendation(r.id);
    const auto restored = stored(r);
    EXPECT_EQ(restored.status, RecommendationStatus::proposed);
    EXPECT_EQ(restored.declineReason, std::nullopt);
    EXPECT_EQ(restored.declineNote, std::nullopt);
    EXPECT_EQ(restored.declinedAt, std::nullopt);
    // The id was second in the saved list, hence rank 1. A 4 here would mean that the rank from
    // before the decline had come back.
    EXPECT_EQ(restored.ownerRank, 1);
    EXPECT_TRUE(capabilities().empty());
}

// The capability carries the recommendation's id, the link a restore could delete by. Since the
// recommendation is still proposed, it must survive, and an unknown id must pass without an error.
TEST_F(DecisionTest, RestoringAnAwaitingRecommendationChangesNothing) {
    const auto r = add(RecommendationStatus::proposed);
    auto capability = makeCapability(product.id, "Offline maps", CapabilitySource::owner);
    capability.recommendationID = r.id;
    insertOne(*store, capability);
    store->restoreRecommendation(r.id);
    store->restoreRecommendation(Uuid::random());
    EXPECT_EQ(stored(r), r);
    EXPECT_EQ(capabilities(), std::vector{capability});
}

TEST_F(DecisionTest, ParkingTwiceKeepsFirstNoteAndDate) {
    const auto r = add(RecommendationStatus::proposed);
    store->parkRecommendation(r.id, RatingLevel::low, "  after launch ", t0);
    // A blank second note does not erase the first, and the date stays at t0 rather than moving an
    // hour on. The priority is the one value the repeat replaces, from low to high.
    store->parkRecommendation(r.id, RatingLevel::high, " \n", t0 + 1h);
    const auto parked = stored(r);
    EXPECT_EQ(parked.status, RecommendationStatus::parked);
    EXPECT_EQ(parked.parkedPriority, RatingLevel::high);
    EXPECT_EQ(parked.parkedNote, "after launch");
    EXPECT_EQ(parked.parkedAt, t0);
}

TEST_F(DecisionTest, ParkedUpdatesAppendOnlyNewEvidenceToParkedRecommendations) {
    auto parked = add(RecommendationStatus::parked, "Parked");
    const Uuid known = Uuid::random();
    parked.evidenceIDs = {known};
    store->write([&](Connection& c) { records::update(c, parked); });
    const auto proposed = add(RecommendationStatus::proposed, "Proposed");

    // Three entries that must have no effect: evidence the parked row already has, a
    // recommendation that is not parked, and an id without a row.
    store->applyParkedUpdates({{parked.id, {known}}, {proposed.id, {Uuid::random()}}, {Uuid::random(), {known}}});
    EXPECT_EQ(stored(parked), parked);
    EXPECT_EQ(stored(proposed), proposed);

    const Uuid fresh1 = Uuid::random(), fresh2 = Uuid::random();
    store->applyParkedUpdates({{parked.id, {fresh2, known, fresh1, fresh2}}});
    const auto updated = stored(parked);
    // The known id keeps its place, and new ids follow in the order given with repeats dropped:
    // fresh2, known, fresh1, fresh2 adds fresh2, then fresh1.
    EXPECT_EQ(updated.evidenceIDs, (std::vector{known, fresh2, fresh1}));
    EXPECT_TRUE(updated.hasNewEvidence);
}

TEST_F(DecisionTest, AdjustKeepsTheDecisionUnlessAcceptingAndNeverTouchesDeclinedOrBriefed) {
    auto parked = add(RecommendationStatus::parked, "Parked");
    store->parkRecommendation(parked.id, RatingLevel::medium, "wait", t0);
    // Read again so that the edited copy starts from the stored parking fields.
    parked = stored(parked);

    Recommendation edited = parked;
    edited.title = "Offline maps, adjusted";
    // The copy also alters the decision itself. With the flag false, the title and adjustment date
    // are taken over while status, priority and note keep their stored values.
    edited.status = RecommendationStatus::proposed;
    edited.parkedPriority = std::nullopt;
    edited.parkedNote = "changed";
    edited.adjustedAt = t0 + 1s;
    store->saveAdjustedRecommendation(edited, false);
    auto saved = stored(parked);
    EXPECT_EQ(saved.title, "Offline maps, adjusted");
    EXPECT_EQ(saved.adjustedAt, t0 + 1s);
    EXPECT_EQ(saved.status, RecommendationStatus::parked);
    EXPECT_EQ(saved.parkedPriority, RatingLevel::medium);
    EXPECT_EQ(saved.parkedNote, "wait");
    EXPECT_EQ(saved.parkedAt, t0);

    store->saveAdjustedRecommendation(edited, true);
    saved = stored(parked);
    EXPECT_EQ(saved.status, RecommendationStatus::accepted);
    EXPECT_EQ(saved.parkedPriority, std::nullopt);

    const auto declined = add(RecommendationStatus::declined, "Declined");
    auto briefed = add(RecommendationStatus::accepted, "Briefed");
    briefed.briefLineageID = Uuid::random();
    store->write([&](Connection& c) { records::update(c, briefed); });
    // With the accept flag set, a declined row and one with a brief lineage still refuse the whole
    // edit, title included.
    for (auto r : {declined, briefed}) {
        Recommendation change = r;
        change.title = "changed";
        store->saveAdjustedRecommendation(change, true);
        EXPECT_EQ(stored(r), r);
    }
}

TEST_F(DecisionTest, OwnerRanksFollowPositionsAndSkipMissingIds) {
    const auto a = add(RecommendationStatus::proposed, "A");
    const auto b = add(RecommendationStatus::proposed, "B");
    const auto c = add(RecommendationStatus::proposed, "C");
    // A rank is the zero-based position in the list. The unknown id uses up position 1, so A gets
    // 2 and B gets 3, with a gap between C and A.
    store->saveOwnerRanks({c.id, Uuid::random(), a.id, b.id});
    EXPECT_EQ(stored(c).ownerRank, 0);
    EXPECT_EQ(stored(a).ownerRank, 2);
    EXPECT_EQ(stored(b).ownerRank, 3);
}

TEST_F(DecisionTest, RecommendationsNewestFirst) {
    const auto older = makeRecommendation(product.id, "Older", RecommendationStatus::proposed, t0);
    const auto newer = makeRecommendation(product.id, "Newer", RecommendationStatus::declined, t0 + 1s);
    // The older row is stored first, so the expected result cannot come from insertion order.
    insertAll(*store, std::vector{older, newer});
    EXPECT_EQ(store->fetchRecommendations(), (std::vector{newer, older}));
}

} // namespace
} // namespace bw
