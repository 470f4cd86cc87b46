/*
 * Runs a PortfolioStore held in memory through its operations on explorations, segments,
 * opportunities and the builder profile. The fixture hands a test a fresh store with one product,
 * two explorations an hour apart and one segment of the first. Tests call an operation and then
 * read the rows back, so what they compare is what was stored and not the object they passed in.
 * Opportunities enter through saveSegmentResearch, which has to come before the setters and
 * updateOpportunity that work on an existing row.
 */
#include "store/tests/MarketFixtures.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

using namespace testsupport;

class ExplorerOperationsTest : public ::testing::Test {
protected:
    std::shared_ptr<PortfolioStore> store = PortfolioStore::inMemory();
    Product product = makeProduct("Trailmark");
    Exploration exploration = makeExploration(t0);
    Exploration other = makeExploration(t0 + 1h);
    // Members are initialised in the order they are declared, so exploration must stand above
    // segment, which reads its id.
    MarketSegment segment = makeSegment(exploration.id, 1, "Families");

    void SetUp() override {
        insertOne(*store, product);
        store->saveExploration(exploration);
        store->saveExploration(other);
        store->replaceSegments(exploration.id, {segment});
    }
};

TEST_F(ExplorerOperationsTest, TheBuilderProfileIsAbsentUntilSaved) {
    EXPECT_FALSE(store->fetchBuilderProfile());
    const auto profile = BuilderProfile::make(true, {SurfaceKind::iPhone}, false, false, "evenings");
    store->saveBuilderProfile(profile);
    // The second save meets a profile that is already stored and must be accepted without an
    // error.
    store->saveBuilderProfile(profile);
    EXPECT_EQ(store->fetchBuilderProfile(), profile);
}

TEST_F(ExplorerOperationsTest, MappingAgainReplacesTheSegmentsAndTheirOpportunities) {
    // Rank 0 puts this segment ahead of the later one with rank 2, although it belongs to the
    // other exploration.
    const auto othersSegment = makeSegment(other.id, 0, "Elsewhere");
    store->replaceSegments(other.id, {othersSegment});
    store->saveSegmentResearch({makeOpportunity(segment)}, segment.id, t0, 10, {"Rival"});

    const auto fresh = makeSegment(exploration.id, 2, "Solo hikers");
    // The list names the new segment alone, so the one from SetUp goes and takes its opportunity
    // along.
    store->replaceSegments(exploration.id, {fresh});
    // Segments of every exploration, interleaved by rank.
    EXPECT_EQ(store->fetchSegments(), (std::vector{othersSegment, fresh}));
    EXPECT_TRUE(store->fetchOpportunities().empty());

    store->saveSegmentResearch({makeOpportunity(fresh)}, fresh.id, t0, 1, {});
    store->deleteExploration(exploration.id);
    // Deleting what is already gone must pass without an error.
    store->deleteExploration(exploration.id);
    EXPECT_EQ(store->fetchSegments(), std::vector{othersSegment});
    EXPECT_TRUE(store->fetchOpportunities().empty());
    EXPECT_EQ(store->fetchExplorations(), std::vector{other});
}

TEST_F(ExplorerOperationsTest, TheOwnersDirectionIsTrimmedAndBlankClearsIt) {
    struct Case {
        std::string given;
        std::optional<std::string> stored;
    };
    // Whitespace goes from both ends but stays inside, so the two spaces in "solo  hikers"
    // survive. The cases run on one row in this order, so the blank one has a stored direction to
    // clear.
    for (const Case& c : std::vector<Case>{{"  families with kids \n", "families with kids"},
                                           {"\n solo  hikers\t", "solo  hikers"},
                                           {" \n\t ", std::nullopt}}) {
        store->setSegmentDirection(segment.id, c.given);
        EXPECT_EQ(fetch<MarketSegment>(*store, segment.id)->ownerDirection, c.stored) << c.given;
    }
    store->setSegmentDirection(Uuid::random(), "anything");
}

TEST_F(ExplorerOperationsTest, SettersPassOverRowsThatAreGone) {
    store->setSegmentStarred(segment.id, true);
    EXPECT_TRUE(fetch<MarketSegment>(*store, segment.id)->isStarred);
    store->setSegmentStarred(Uuid::random(), true);
    const auto opportunity = makeOpportunity(segment);
    store->saveSegmentResearch({opportunity}, segment.id, t0, 0, {});
    store->setOpportunityEUMarket(opportunity.id, EUMarket::undecided);
    store->setOpportunityEUMarket(Uuid::random(), EUMarket::no);
    store->setOpportunityStatus(OpportunityStatus::dismissed, Uuid::random());
    store->setOpportunityPortfolioProduct(Uuid::random(), product.id);
    // Comparing the whole record also shows that the calls with random identifiers left this row's
    // status and product as they were.
    auto expected = opportunity;
    expected.euMarket = EUMarket::undecided;
    EXPECT_EQ(store->fetchOpportunities(), std::vector{expected});

    // No market clears the answer.
    store->setOpportunityEUMarket(opportunity.id, std::nullopt);
    expected.euMarket = std::nullopt;
    EXPECT_EQ(store->fetchOpportunities(), std::vector{expected});
}

TEST_F(ExplorerOperationsTest, ResearchStoresOpportunitiesAndTheSegmentsFigures) {
    // The later opportunity is passed first, so the expected order, oldest first, can't come from
    // the order of insertion.
    const auto first = makeOpportunity(segment, t0 + 1h);
    const auto second = makeOpportunity(segment, t0);
    store->saveSegmentResearch({first, second}, segment.id, t0 + 2h, 40, {"Rival", "Other"});
    const auto stored = *fetch<MarketSegment>(*store, segment.id);
    EXPECT_EQ(stored.researchedAt, t0 + 2h);
    EXPECT_EQ(stored.reviewsRead, 40);
    EXPECT_EQ(stored.reviewApps, (std::vector<std::string>{"Rival", "Other"}));
    EXPECT_EQ(store->fetchOpportunities(), (std::vector{second, first}));

    // Opportunities of a segment that is gone still stay; a failing one undoes the whole call.
    store->saveSegmentResearch({makeOpportunity(segment)}, Uuid::random(), t0, 1, {});
    EXPECT_EQ(store->fetchOpportunities().size(), 3u);
    // The new opportunity stands ahead of the duplicate, so a partly kept call would show as four
    // rows, or as 99 reviews read in place of 40.
    EXPECT_THROW(store->saveSegmentResearch({makeOpportunity(segment), first}, segment.id, t0 + 5h, 99, {}),
                 DatabaseError);
    EXPECT_EQ(store->fetchOpportunities().size(), 3u);
    EXPECT_EQ(fetch<MarketSegment>(*store, segment.id)->reviewsRead, 40);
}

TEST_F(ExplorerOperationsTest, OpportunitiesAreUpdatedWholeAndLinkedToTheirProduct) {
    auto opportunity = makeOpportunity(segment);
    // Unlike the setters, an update of a row that doesn't exist is an error.
    EXPECT_THROW(store->updateOpportunity(opportunity), DatabaseError);
    store->saveSegmentResearch({opportunity}, segment.id, t0, 0, {});
    opportunity.title = "Trail diary";
    store->updateOpportunity(opportunity);
    store->setOpportunityPortfolioProduct(opportunity.id, product.id);
    store->setOpportunityStatus(OpportunityStatus::addedToPortfolio, opportunity.id);
    const auto stored = *fetch<Opportunity>(*store, opportunity.id);
    EXPECT_EQ(stored.title, "Trail diary");
    EXPECT_EQ(stored.portfolioProductID, product.id);
    EXPECT_EQ(stored.status, OpportunityStatus::addedToPortfolio);
}

TEST_F(ExplorerOperationsTest, TheConceptRecommendationIsMadeOnce) {
    const auto opportunity = makeOpportunity(segment);
    store->saveSegmentResearch({opportunity}, segment.id, t0, 0, {});
    const auto made = store->conceptRecommendation(opportunity, product.id, t0 + 1h);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->status, RecommendationStatus::accepted);
    EXPECT_EQ(made->externalID, opportunity.conceptKey());
    EXPECT_EQ(made->productID, product.id);

    // The owner changes it; asking again returns the stored row, found by its key alone.
    auto changed = *made;
    changed.title = "Renamed";
    changed.status = RecommendationStatus::parked;
    // The change is written straight through the record mapping, so conceptRecommendation has no
    // part in it.
    store->write([&](Connection& c) { records::update(c, changed); });
    const Product another = makeProduct("Pocket Ledger");
    insertOne(*store, another);
    // A different product and a later time are passed on purpose: had either been used, the result
    // would differ from the stored row.
    EXPECT_EQ(store->conceptRecommendation(opportunity, another.id, t0 + 2h), changed);
    EXPECT_EQ(rowCount(*store, "recommendation"), 1);
}

TEST_F(ExplorerOperationsTest, NoConceptRecommendationWithoutProductOrBrief) {
    const auto opportunity = makeOpportunity(segment);
    const auto briefless = makeOpportunity(segment, t0, false);
    // An identifier that belongs to no stored product gives an empty result, not an exception, and
    // so does an opportunity without a brief.
    EXPECT_FALSE(store->conceptRecommendation(opportunity, Uuid::random(), t0));
    EXPECT_FALSE(store->conceptRecommendation(briefless, product.id, t0));
    EXPECT_EQ(rowCount(*store, "recommendation"), 0);
}

} // namespace
} // namespace bw
