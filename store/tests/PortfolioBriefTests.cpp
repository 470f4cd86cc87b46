/*
 * Checks how the store numbers and saves design briefs and what a save does to the recommendations
 * a brief names. Versions count up within a lineage, whether the caller picks the number with
 * saveBrief or leaves it to saveNextBriefVersion. Saving a brief also rewrites the recommendations
 * it lists, and saving a re-exploration clears a flag on its own, so the tests read those rows
 * back after each save. Saves that must fail are followed by checks that the earlier rows are
 * unchanged.
 */
#include "store/tests/PortfolioFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace bw {
namespace {

using namespace testsupport;

class BriefTest : public ::testing::Test {
protected:
    std::shared_ptr<PortfolioStore> store = PortfolioStore::inMemory();
    Product product = makeProduct("Trailmark");

    void SetUp() override { insertOne(*store, product); }
    // Reads the row again by id, so the result shows what the store holds and not the test's copy.
    // The row must exist, because the result is dereferenced unchecked.
    Recommendation stored(const Recommendation& r) { return *fetch<Recommendation>(*store, r.id); }
};

TEST_F(BriefTest, NextVersionFollowsTheHighestOfTheLineage) {
    const Uuid lineage = Uuid::random();
    // A lineage with no briefs starts at 1.
    EXPECT_EQ(store->fetchBriefVersion(lineage), 1);
    store->saveBrief(makeBrief(product.id, lineage, 2, {}, t0));
    store->saveBrief(makeBrief(product.id, lineage, 1, {}, t0 + 1s));
    store->saveBrief(makeBrief(product.id, Uuid::random(), 7, {}, t0 + 2s));
    // Version 2 was saved before version 1, so the answer 3 comes from the highest version, not
    // the latest save. The 7 belongs to another lineage and does not count.
    EXPECT_EQ(store->fetchBriefVersion(lineage), 3);
}

TEST_F(BriefTest, WritersOfOneLineageSideBySideGetDistinctVersions) {
    const Uuid lineage = Uuid::random();
    store->saveBrief(makeBrief(product.id, lineage, 1, {}, t0));
    // The vector has its full size before the threads start and each thread writes only its own
    // slot, so no lock is needed.
    std::vector<std::int64_t> versions(6);
    {
        // The threads join when this vector is destroyed at the end of the block, so every slot is
        // filled before the sort.
        std::vector<std::jthread> writers;
        for (std::size_t i = 0; i < versions.size(); ++i) {
            // The index is captured by value because the loop goes on changing it while the
            // threads run.
            writers.emplace_back([&, i] {
                const auto brief = makeBrief(product.id, lineage, 1, {}, t0 + std::chrono::seconds(i + 1));
                versions[i] = store->saveNextBriefVersion(brief).version;
            });
        }
    }
    // Which writer gets which number depends on timing. All six pass version 1, and the store
    // hands out 2 to 7 instead.
    std::ranges::sort(versions);
    EXPECT_EQ(versions, (std::vector<std::int64_t>{2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(store->fetchBriefVersion(lineage), 8);
    EXPECT_EQ(store->saveNextBriefVersion(makeBrief(product.id, Uuid::random(), 9, {}, t0)).version, 1);
}

TEST_F(BriefTest, SavingABriefTakesUpItsRecommendations) {
    auto parked = makeRecommendation(product.id, "Parked", RecommendationStatus::parked);
    parked.parkedPriority = RatingLevel::high;
    parked.parkedNote = "later";
    parked.parkedAt = t0;
    parked.ownerRank = 1;
    parked.hasNewEvidence = true;
    auto declined = makeRecommendation(product.id, "Declined", RecommendationStatus::declined);
    declined.declineReason = DeclineReason::disagree;
    declined.declinedAt = t0;
    insertAll(*store, std::vector{parked, declined});

    const Uuid lineage = Uuid::random();
    // The id in the middle matches no recommendation. It must neither fail the save nor keep the
    // declined one after it from being taken up.
    const DesignBrief brief = makeBrief(product.id, lineage, 1, {parked.id, Uuid::random(), declined.id});
    store->saveBrief(brief);

    EXPECT_EQ(store->fetchBriefs(), std::vector{brief});
    // Starting from the full parked row makes the comparison catch a change to any other field as
    // well.
    Recommendation expected = parked;
    expected.status = RecommendationStatus::accepted;
    expected.briefLineageID = lineage;
    expected.parkedPriority = std::nullopt;
    expected.parkedNote = std::nullopt;
    expected.parkedAt = std::nullopt;
    expected.ownerRank = std::nullopt;
    expected.hasNewEvidence = false;
    EXPECT_EQ(stored(parked), expected);
    const auto takenUp = stored(declined);
    EXPECT_EQ(takenUp.status, RecommendationStatus::accepted);
    EXPECT_EQ(takenUp.briefLineageID, lineage);
    // The reason for declining survives acceptance, whereas the parked fields are cleared.
    EXPECT_EQ(takenUp.declineReason, DeclineReason::disagree);

    // Version 2 of the same lineage rewrites the same values.
    store->saveBrief(makeBrief(product.id, lineage, 2, {parked.id}, t0 + 1s));
    EXPECT_EQ(stored(parked), expected);
}

TEST_F(BriefTest, ATakenVersionFailsAndChangesNothing) {
    const auto r = makeRecommendation(product.id);
    insertOne(*store, r);
    const Uuid lineage = Uuid::random();
    const DesignBrief first = makeBrief(product.id, lineage, 1, {});
    store->saveBrief(first);
    // The failing brief names a recommendation, so the next check shows that it was not taken up
    // by a save that threw.
    EXPECT_THROW(store->saveBrief(makeBrief(product.id, lineage, 1, {r.id}, t0 + 1s)), DatabaseError);
    EXPECT_EQ(stored(r), r);
    EXPECT_EQ(store->fetchBriefs(), std::vector{first});
}

TEST_F(BriefTest, ReExplorationClearsNewEvidenceAndNeedsItsRecommendation) {
    auto r = makeRecommendation(product.id, "Parked", RecommendationStatus::parked);
    r.hasNewEvidence = true;
    insertOne(*store, r);
    const ReExploration older{Uuid::random(), r.id, ReExplorationVerdict::stronger, "More reviews", "Still real", {},
                              t0};
    const ReExploration newer{Uuid::random(), r.id, ReExplorationVerdict::unchanged, "", "", {}, t0 + 1s};
    store->saveReExploration(older);
    EXPECT_FALSE(stored(r).hasNewEvidence);
    store->saveReExploration(newer);
    EXPECT_EQ(store->fetchReExplorations(), (std::vector{newer, older}));

    // Its recommendation id matches no row, so the save throws and the count stays at the two
    // saved above.
    const ReExploration orphan{Uuid::random(), Uuid::random(), ReExplorationVerdict::noLongerRelevant, "", "", {}, t0};
    EXPECT_THROW(store->saveReExploration(orphan), DatabaseError);
    EXPECT_EQ(rowCount(*store, "reExploration"), 2);
}

TEST_F(BriefTest, BriefsNewestFirst) {
    const auto older = makeBrief(product.id, Uuid::random(), 1, {}, t0);
    const auto newer = makeBrief(product.id, Uuid::random(), 1, {}, t0 + 1min);
    store->saveBrief(older);
    store->saveBrief(newer);
    EXPECT_EQ(store->fetchBriefs(), (std::vector{newer, older}));
}

} // namespace
} // namespace bw
