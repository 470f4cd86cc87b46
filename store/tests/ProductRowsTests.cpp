// Reads of one product's rows: the same rows, in the same order, as the whole portfolio's read keeps for
// that product, and nothing of any other product.

#include "store/tests/MarketFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace bw {
namespace {

using namespace testsupport;
using namespace std::chrono_literals;

// googletest builds a new fixture object for each test, so the in-memory store starts fresh and no
// rows carry over. Two products with a surface apiece are there from the start, which gives a read
// that ignores its product id something wrong to return.
class ProductRowsTest : public ::testing::Test {
protected:
    std::shared_ptr<PortfolioStore> store = PortfolioStore::inMemory();
    Product product = makeProduct("Trailmark");
    Product other = makeProduct("Pocket Ledger");
    Surface surface = makeSurface(product.id);
    Surface otherSurface = makeSurface(other.id);

    void SetUp() override {
        insertAll(*store, std::vector{product, other});
        insertAll(*store, std::vector{surface, otherSurface});
    }

    // The whole read, kept to the rows of one product.
    template <class T>
    static std::vector<T> only(std::vector<T> all, const Uuid& productID) {
        // Erasing closes the gaps without reordering what stays, so the result still shows the
        // whole read's order, which the comparisons rely on.
        std::erase_if(all, [&](const T& record) { return record.productID != productID; });
        return all;
    }
};

TEST_F(ProductRowsTest, EachReadKeepsTheProductsRowsInTheWholeReadsOrder) {
    // Rows of both products, interleaved, in an order unlike the reads' own.
    for (int i = 0; i < 4; ++i) {
        // For i = 0, 1, 2, 3 the offsets are 0, 2, 4 and 1 hours. A one-product read that fell
        // back to insertion order would therefore differ from a whole read sorted by date.
        const Date at = t0 + std::chrono::hours((i * 7) % 5);
        for (const Surface& s : {surface, otherSurface}) {
            insertOne(*store, makeRecommendation(s.productID, "r" + std::to_string(i), RecommendationStatus::proposed, at));
            insertOne(*store, makeFinding(s.productID, at));
            insertOne(*store, makeCompetitor(s.productID, "c" + std::to_string(i), "https://c.example", CompetitorStatus::suggested, 4 - i));
            insertOne(*store, makeCapability(s.productID, "cap" + std::to_string(i), CapabilitySource::owner, false, at));
            insertOne(*store, makeVoiceItem(s, at));
            insertOne(*store, makeCapture(s, ScreenSource::crawl, true, at));
            insertOne(*store, makeExperienceReview(s, {}, at));
            insertOne(*store, UserTheme{Uuid::random(), s.productID, ThemeKind::pain, "t", "s", i, ThemeTrend::steady, at});
            // Versions run from 1.0 to 1.3 because a surface may hold a version just once; the
            // other surface may repeat them.
            insertOne(*store, Release{Uuid::random(), s.productID, s.id, "1." + std::to_string(i), at, "", false});
            insertOne(*store, makeBrief(s.productID, Uuid::random(), 1, {}, at));
        }
    }
    for (const Uuid& id : {product.id, other.id}) {
        EXPECT_EQ(store->fetchRecommendations(id), only(store->fetchRecommendations(), id));
        EXPECT_EQ(store->fetchFindings(id), only(store->fetchFindings(), id));
        EXPECT_EQ(store->fetchCompetitors(id), only(store->fetchCompetitors(), id));
        EXPECT_EQ(store->fetchCapabilities(id), only(store->fetchCapabilities(), id));
        EXPECT_EQ(store->fetchThemes(id), only(store->fetchThemes(), id));
        // Eight voice items are stored, so a limit of 100 cuts neither read short. A tight limit
        // on the whole read would be used up partly by the other product's items.
        EXPECT_EQ(store->fetchVoiceItems(id, 100), only(store->fetchVoiceItems(100), id));
        EXPECT_EQ(store->fetchScreenCaptures(id), only(store->fetchScreenCaptures(), id));
        EXPECT_EQ(store->fetchExperienceReviews(id), only(store->fetchExperienceReviews(), id));
        EXPECT_EQ(store->fetchReleases(id), only(store->fetchReleases(), id));
        EXPECT_EQ(store->fetchBriefs(id), only(store->fetchBriefs(), id));
        // Two empty lists would also compare equal, so this count shows that rows were found: one
        // for each of the four passes.
        EXPECT_EQ(store->fetchRecommendations(id).size(), 4u);
    }
    EXPECT_TRUE(store->fetchRecommendations(Uuid::random()).empty());
}

TEST_F(ProductRowsTest, TheNewestVoiceItemsAreThoseOfTheProductHoweverBusyTheOthers) {
    const auto mine = makeVoiceItem(surface, t0);
    const auto older = makeVoiceItem(surface, t0 - 1h);
    insertAll(*store, std::vector{older, mine});
    std::vector<UserVoiceItem> busy;
    // These are one to five hours newer than t0. If the limit were applied before the product
    // filter, the newest five rows would be the other product's and the first check would get
    // nothing.
    for (int i = 0; i < 5; ++i) busy.push_back(makeVoiceItem(otherSurface, t0 + std::chrono::hours(i + 1)));
    insertAll(*store, busy);

    EXPECT_EQ(store->fetchVoiceItems(product.id, 5), (std::vector{mine, older}));
    EXPECT_EQ(store->fetchVoiceItems(product.id, 1), (std::vector{mine}));
    EXPECT_TRUE(store->fetchVoiceItems(product.id, 0).empty());
    // SQLite takes a negative LIMIT as no limit, so -1 handed straight to the query would return
    // both items.
    EXPECT_TRUE(store->fetchVoiceItems(product.id, -1).empty());
}

TEST_F(ProductRowsTest, OneEntryIsThatProductsEntryOfThePortfolio) {
    insertAll(*store, std::vector{makeRun(product.id, RunStatus::succeeded, t0), makeRun(product.id, RunStatus::running, t0 + 1h),
                                  makeRun(other.id, RunStatus::failed, t0 + 2h)});
    // The products hold different amounts, one recommendation against two, and a capability on one
    // side, so an entry built from the wrong product's rows would not match.
    insertAll(*store, std::vector{makeRecommendation(product.id), makeRecommendation(other.id),
                                  makeRecommendation(other.id)});
    insertOne(*store, makeCapability(product.id, "Maps", CapabilitySource::owner));
    for (const PortfolioEntry& entry : store->fetchPortfolioEntries()) {
        EXPECT_EQ(store->fetchPortfolioEntry(entry.id()), entry) << entry.product.name;
    }
    EXPECT_EQ(store->fetchPortfolioEntry(Uuid::random()), std::nullopt);
}

TEST_F(ProductRowsTest, ShippedItemsWithoutAnOutcomeAwaitTheirMeasure) {
    const RoadmapItem measured{Uuid::random(), product.id, WorkStage::shipped, t0, t0, std::nullopt};
    const RoadmapItem waiting{Uuid::random(), other.id, WorkStage::shipped, t0, t0 + 1h, std::nullopt};
    const RoadmapItem building{Uuid::random(), product.id, WorkStage::inProgress, t0, std::nullopt, std::nullopt};
    insertAll(*store, std::vector{measured, waiting, building});
    WorkOutcome outcome;
    // The outcome is tied to its item by the lineage id, which is what takes measured off the
    // list.
    outcome.lineageID = measured.lineageID;
    outcome.productID = product.id;
    outcome.verdict = OutcomeVerdict::improved;
    outcome.measuredAt = t0 + 2h;
    insertOne(*store, outcome);

    // The item still in progress has no outcome either and is left out by its stage. The read
    // takes no product id, and the item it returns belongs to the other product.
    EXPECT_EQ(store->fetchUnmeasuredShippedItems(), (std::vector{waiting}));
}

} // namespace
} // namespace bw
