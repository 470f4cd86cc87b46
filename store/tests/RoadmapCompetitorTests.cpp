/*
 * These tests check the store's rules for releases, roadmap stages and outcomes, and for merging
 * competitor research into saved competitors. A fixture object is built anew for each test, so a
 * test starts with its own in-memory store holding only the rows its SetUp wrote. Tests then
 * change rows through PortfolioStore and read them back, often comparing whole records so that an
 * unexpected change in some other field also fails. The failure tests make a call break partway
 * and check that its earlier effects were undone.
 */
#include "store/tests/MarketFixtures.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

using namespace testsupport;

class RoadmapTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, so product must stay above surface,
    // and both above release, because their ids are copied from one to the next.
    std::shared_ptr<PortfolioStore> store = PortfolioStore::inMemory();
    Product product = makeProduct("Trailmark");
    Product other = makeProduct("Pocket Ledger");
    Surface surface = makeSurface(product.id);
    Release release{Uuid::random(), product.id, surface.id, "2.0", t0, "notes", false};

    void SetUp() override {
        // Products go in first because the surface and the release refer to them. Version 2.0 is
        // therefore already stored when a test body starts.
        insertAll(*store, std::vector{product, other});
        insertOne(*store, surface);
        store->insertReleases({release});
    }

    // Builds an outcome measured at t0. The lineage id ties it to a roadmap item, but no such item
    // has to exist for it to be saved.
    WorkOutcome outcome(const Uuid& lineageID) {
        return WorkOutcome{lineageID, product.id, OutcomeVerdict::improved, "better", 1, 2, std::nullopt,
                           std::nullopt, std::nullopt, std::nullopt, t0};
    }
};

TEST_F(RoadmapTest, ReleasesAreStoredOncePerSurfaceAndVersion) {
    Release sameVersion{Uuid::random(), product.id, surface.id, "2.0", t0 + 1h, "again", false};
    Release newer{Uuid::random(), product.id, surface.id, "2.1", t0 + 2h, "", true};
    // The batch repeats the stored release and adds a second "2.0" under a new id for the same
    // surface. Both are passed over without an error, and 2.1 still goes in.
    store->insertReleases({release, sameVersion, newer});
    store->insertReleases({release, newer});
    // The release dated t0 + 2h comes before the one dated t0, and the 2.0 kept is the first one
    // stored, with "notes" and not "again".
    EXPECT_EQ(store->fetchReleases(), (std::vector{newer, release}));
    // Any other failure leaves none of the call's releases.
    Release orphan{Uuid::random(), Uuid::random(), surface.id, "3.0", t0, "", false};
    // The valid release stands first in the failing call, so a count still at 2 afterwards shows
    // that it was rolled back and not merely left unreached.
    Release fine{Uuid::random(), product.id, surface.id, "2.2", t0, "", false};
    EXPECT_THROW(store->insertReleases({fine, orphan}), DatabaseError);
    EXPECT_EQ(rowCount(*store, "release"), 2);
}

// Each case starts from a lineage in a given state (no item when `from` is none) and moves it.
TEST_F(RoadmapTest, StageChangesSetTheDatesTheNewStageAsksFor) {
    // The three dates differ so that a result reveals its source: the start already stored, the
    // ship date passed in, or the time of the call.
    const Date earlier = t0 - 24h;
    const Date shipDay = t0 + 48h;
    const Date now = t0 + 72h;
    // The fields after `to` fall into two groups. shippedAt and withRelease are arguments of the
    // call, while startedAt, expectedShippedAt and keepsRelease describe the row expected
    // afterwards.
    struct Case {
        const char* name;
        std::optional<RoadmapItem> from; // lineage and product filled in below
        WorkStage to;
        std::optional<Date> shippedAt;
        bool withRelease;
        std::optional<Date> startedAt;
        std::optional<Date> expectedShippedAt;
        bool keepsRelease;
    };
    const auto item = [&](WorkStage stage, std::optional<Date> started, std::optional<Date> shipped, bool released) {
        return RoadmapItem{Uuid{}, Uuid{}, stage, started, shipped,
                           released ? std::optional<Uuid>(release.id) : std::nullopt};
    };
    // Shipping a planned item without dates sets start and ship date to now, t0 + 72h. An earlier
    // start of t0 - 24h is kept, and a passed ship date of t0 + 48h wins over now. Going back to
    // work clears the ship date and release, and going back to planned clears the start too.
    // Shipping again without arguments drops the old release and replaces t0 + 48h with t0 + 72h.
    const std::vector<Case> cases = {
        {"new item in progress", std::nullopt, WorkStage::inProgress, std::nullopt, false, now, std::nullopt, false},
        {"new item planned", std::nullopt, WorkStage::planned, std::nullopt, false, std::nullopt, std::nullopt, false},
        {"shipped without start or date", item(WorkStage::planned, std::nullopt, std::nullopt, false),
         WorkStage::shipped, std::nullopt, false, now, now, false},
        {"shipped keeps the earlier start", item(WorkStage::inProgress, earlier, std::nullopt, false),
         WorkStage::shipped, shipDay, true, earlier, shipDay, true},
        {"back to work from shipped", item(WorkStage::shipped, earlier, shipDay, true), WorkStage::inProgress,
         std::nullopt, false, earlier, std::nullopt, false},
        {"back to planned", item(WorkStage::shipped, earlier, shipDay, true), WorkStage::planned, std::nullopt,
         false, std::nullopt, std::nullopt, false},
        {"shipped again without a release", item(WorkStage::shipped, earlier, shipDay, true), WorkStage::shipped,
         std::nullopt, false, earlier, now, false},
    };
    for (const Case& c : cases) {
        // A fresh lineage per case lets the cases share one store without seeing each other's
        // rows.
        const Uuid lineage = Uuid::random();
        if (c.from) {
            RoadmapItem start = *c.from;
            start.lineageID = lineage;
            start.productID = product.id;
            insertOne(*store, start);
        }
        // The outcome is saved before the move so that the last check of the loop can show the
        // move deleting it, even when the stage stays at shipped.
        store->saveOutcome(outcome(lineage));
        // The product id passed is used only for a new item.
        store->setRoadmapStage(c.to, lineage, c.from ? other.id : product.id, c.shippedAt,
                               c.withRelease ? std::optional<Uuid>(release.id) : std::nullopt, now);
        const auto stored = fetch<RoadmapItem>(*store, lineage);
        ASSERT_TRUE(stored) << c.name;
        // An existing item was moved with the other product's id, so this match shows that the
        // stored product was left alone.
        EXPECT_EQ(stored->productID, product.id) << c.name;
        EXPECT_EQ(stored->stage, c.to) << c.name;
        EXPECT_EQ(stored->startedAt, c.startedAt) << c.name;
        EXPECT_EQ(stored->shippedAt, c.expectedShippedAt) << c.name;
        EXPECT_EQ(stored->releaseID.has_value(), c.keepsRelease) << c.name;
        EXPECT_FALSE(fetch<WorkOutcome>(*store, lineage)) << c.name;
    }
}

TEST_F(RoadmapTest, AFailingStageChangeKeepsItemAndOutcome) {
    const Uuid lineage = Uuid::random();
    store->setRoadmapStage(WorkStage::inProgress, lineage, product.id, std::nullopt, std::nullopt, t0);
    store->saveOutcome(outcome(lineage));
    // The random release id belongs to no stored release, so the call fails. A successful move
    // would have changed the stage and deleted the outcome, so both must still be as they were.
    EXPECT_THROW(store->setRoadmapStage(WorkStage::shipped, lineage, product.id, std::nullopt, Uuid::random(), t0 + 1h),
                 DatabaseError);
    EXPECT_EQ(fetch<RoadmapItem>(*store, lineage)->stage, WorkStage::inProgress);
    EXPECT_TRUE(fetch<WorkOutcome>(*store, lineage));
}

TEST_F(RoadmapTest, OutcomesAreSavedByLineageNewestFirst) {
    auto first = outcome(Uuid::random());
    auto second = outcome(Uuid::random());
    second.measuredAt = t0 + 1h;
    store->saveOutcome(first);
    store->saveOutcome(second);
    // Saving the same lineage again replaces its outcome instead of adding a second. measuredAt
    // stays at t0, so the edited outcome still sorts behind the one from t0 + 1h.
    first.summary = "worse";
    store->saveOutcome(first);
    EXPECT_EQ(store->fetchOutcomes(), (std::vector{second, first}));
}

class CompetitorMergeTest : public ::testing::Test {
protected:
    std::shared_ptr<PortfolioStore> store = PortfolioStore::inMemory();
    Product product = makeProduct("Trailmark");
    Product other = makeProduct("Pocket Ledger");

    void SetUp() override { insertAll(*store, std::vector{product, other}); }

    // Looks up by id, so an empty result means that this very record is not stored, even if one
    // with the same name is.
    std::optional<Competitor> stored(const Competitor& competitor) { return fetch<Competitor>(*store, competitor.id); }
    // Builds a search result as a suggestion. Its date and summary differ from those of the stored
    // competitors, so a test can tell whether a row took over the research.
    Competitor found(std::string name, std::string url, std::int64_t rank) {
        auto competitor = makeCompetitor(product.id, std::move(name), std::move(url), CompetitorStatus::suggested, rank,
                                         t0 + 24h);
        competitor.summary = "fresh research";
        return competitor;
    }
};

TEST_F(CompetitorMergeTest, AnEmptySearchDropsOnlyStaleSuggestions) {
    const auto suggested = makeCompetitor(product.id, "Rival", "https://rival.example", CompetitorStatus::suggested, 0);
    const auto confirmed = makeCompetitor(product.id, "Peak", "https://peak.example", CompetitorStatus::confirmed, 1);
    const auto dismissed = makeCompetitor(product.id, "Meh", "https://meh.example", CompetitorStatus::dismissed, 2);
    // Same name and address as the stale suggestion but under another product, to show that a
    // merge touches only the product it is given.
    const auto othersSuggestion = makeCompetitor(other.id, "Rival", "https://rival.example", CompetitorStatus::suggested, 0);
    insertAll(*store, std::vector{suggested, confirmed, dismissed, othersSuggestion});
    store->mergeCompetitors({}, product.id);
    EXPECT_FALSE(stored(suggested));
    EXPECT_EQ(stored(confirmed), confirmed);
    EXPECT_EQ(stored(dismissed), dismissed);
    EXPECT_EQ(stored(othersSuggestion), othersSuggestion);
}

TEST_F(CompetitorMergeTest, AMatchTakesTheResearchAndKeepsIdentityAndVerdict) {
    const auto confirmed = makeCompetitor(product.id, "Peak", "https://www.peak.example/app", CompetitorStatus::confirmed, 4);
    const auto dismissed = makeCompetitor(product.id, "Meh", "https://meh.example", CompetitorStatus::dismissed, 2);
    const auto leftOut = makeCompetitor(product.id, "Quiet", "https://quiet.example", CompetitorStatus::confirmed, 1);
    insertAll(*store, std::vector{confirmed, dismissed, leftOut});

    const auto byHost = found("Peak Hiking", "https://peak.example", 0);
    // With no address to go by, this one must match on the name, ignoring case and punctuation.
    const auto byName = found("peak!", "", 1);
    const auto matchingDismissed = found("MEH", "https://other.example", 2);
    const auto brandNew = found("Newcomer", "https://new.example", 3);
    store->mergeCompetitors({byHost, byName, matchingDismissed, brandNew}, product.id);

    // Both results matched the same stored competitor; the later one wins.
    const auto merged = *stored(confirmed);
    EXPECT_EQ(merged.name, "Peak");
    EXPECT_EQ(merged.url, "https://www.peak.example/app");
    EXPECT_EQ(merged.status, CompetitorStatus::confirmed);
    // The stored rank was 4 and the first match brought 0; the later match brought 1, which is
    // what remains.
    EXPECT_EQ(merged.rank, 1);
    EXPECT_EQ(merged.updatedAt, t0 + 24h);
    EXPECT_EQ(merged.summary, "fresh research");
    // A dismissed competitor takes nothing from its match, not even the new summary, and the match
    // does not bring it back as a suggestion.
    EXPECT_EQ(stored(dismissed), dismissed);
    EXPECT_EQ(stored(brandNew), brandNew);
    // Results that matched get no row of their own, so their ids are absent.
    EXPECT_FALSE(stored(byHost));
    EXPECT_FALSE(stored(matchingDismissed));
    // A confirmed competitor the search no longer reports moves behind the four results.
    EXPECT_EQ(stored(leftOut)->rank, 5);
    // The three competitors stored at the start plus the newcomer.
    EXPECT_EQ(rowCount(*store, "competitor"), 4);
}

TEST_F(CompetitorMergeTest, AFailingMergeChangesNothing) {
    const auto suggested = makeCompetitor(product.id, "Rival", "https://rival.example", CompetitorStatus::suggested, 0);
    insertOne(*store, suggested);
    auto clash = found("Newcomer", "https://new.example", 0);
    // An unknown product makes the insert fail. The stored suggestion matches nothing in the
    // search and would have been dropped by a successful merge, so finding it again proves the
    // rollback.
    clash.productID = Uuid::random();
    EXPECT_THROW(store->mergeCompetitors({clash}, product.id), DatabaseError);
    EXPECT_EQ(stored(suggested), suggested);
}

TEST_F(CompetitorMergeTest, TheOwnerSetsStatusesAndAddsCompetitors) {
    auto mine = makeCompetitor(product.id, "Mine", "https://mine.example", CompetitorStatus::confirmed, 3);
    store->saveCompetitor(mine);
    mine.summary = "edited";
    store->saveCompetitor(mine);
    const auto theirs = makeCompetitor(other.id, "Theirs", "", CompetitorStatus::suggested, 1);
    store->saveCompetitor(theirs);
    store->setCompetitorStatus(CompetitorStatus::dismissed, mine.id);
    // Setting the status of an unknown id is accepted silently and changes no row.
    store->setCompetitorStatus(CompetitorStatus::confirmed, Uuid::random());
    mine.status = CompetitorStatus::dismissed;
    // The list spans products and follows the rank: 1 comes before 3, although the competitor with
    // rank 3 was saved first.
    EXPECT_EQ(store->fetchCompetitors(), (std::vector{theirs, mine}));
}

} // namespace
} // namespace bw
