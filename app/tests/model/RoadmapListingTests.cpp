// What the roadmap lists: made from the model's briefs, roadmap items, recommendations and entries, shared until
// one of them changes, and the records of its items read back from the model's lists.

#include "app/model/RoadmapListing.h"
#include "app/tests/ModelTestSupport.h"
#include "core/DesignBrief.h"
#include "core/HandoffBuilder.h"
#include "core/PortfolioEntry.h"
#include "core/Recommendation.h"
#include "core/Roadmap.h"
#include "core/WorkOutcome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <span>

namespace bw::testsupport {
namespace {

using ListedItem = RoadmapListing::Item;

// Builds a small portfolio of entries, briefs, roadmap items and recommendations, sets it on an
// AppModel and checks the listing the model derives from it. The helper functions make single
// records with random ids, ListedPortfolio ties them together, and its into() hands the lists to a
// model. A listed item carries a record's id, its product's id and its position in the source
// list, so the order of the briefs and recommendations is part of what is expected. The tests
// cover the listing's content, its sharing and remaking, the reading of records through listed
// items, and the model's lookups by lineage.
PortfolioEntry listedEntry(const std::string& name) {
    PortfolioEntry entry;
    entry.product.id = Uuid::random();
    entry.product.name = name;
    return entry;
}

// Versions of one brief share the lineageID the caller passes, while each call draws a new brief
// id. A smaller minutesAgo means a newer brief; the caller has to place it in the list
// accordingly, as nothing here sorts.
DesignBrief listedBrief(const PortfolioEntry& entry, const Uuid& lineageID, int version, int minutesAgo) {
    DesignBrief brief;
    brief.id = Uuid::random();
    brief.lineageID = lineageID;
    brief.version = version;
    brief.productID = entry.product.id;
    brief.productName = entry.product.name;
    brief.content.title = entry.product.name + " v" + std::to_string(version);
    brief.createdAt = testNow - std::chrono::minutes(minutesAgo);
    return brief;
}

// Leaving out briefLineageID makes a recommendation without a brief. With the status accepted,
// that is the kind the listing shows under accepted; with a lineage given, the work shows through
// its brief instead.
Recommendation listedRecommendation(const PortfolioEntry& entry, RecommendationStatus status, int minutesAgo,
                                std::optional<Uuid> briefLineageID = std::nullopt) {
    Recommendation recommendation;
    recommendation.id = Uuid::random();
    recommendation.productID = entry.product.id;
    recommendation.status = status;
    recommendation.briefLineageID = briefLineageID;
    recommendation.title = "Idea for " + entry.product.name;
    recommendation.createdAt = testNow - std::chrono::minutes(minutesAgo);
    return recommendation;
}

// The item is tied to the brief's lineage, not to the brief's own id, so one item stands for all
// versions of that brief.
RoadmapItem listedItemAt(const DesignBrief& brief, WorkStage stage) {
    RoadmapItem item = RoadmapItem::planned(brief.lineageID, brief.productID);
    item.stage = stage;
    return item;
}

// Three products with work and one without: Atlas's lineage in two versions and no roadmap item, Beacon's
// lineage with two items (the first counts), Comet's shipped, and recommendations of every kind.
struct ListedPortfolio {
    // Members are initialized in the order they are declared, and the lists below copy ids out of
    // these entries and lineages. Moving a list above them would read members not yet made.
    PortfolioEntry atlas = listedEntry("Atlas");
    PortfolioEntry beacon = listedEntry("Beacon");
    PortfolioEntry comet = listedEntry("Comet");
    PortfolioEntry idle = listedEntry("Idle");
    Uuid atlasLineage = Uuid::random();
    Uuid beaconLineage = Uuid::random();
    Uuid cometLineage = Uuid::random();
    // Newest first.
    std::vector<DesignBrief> briefs{listedBrief(atlas, atlasLineage, 2, 10), listedBrief(beacon, beaconLineage, 1, 20),
                                    listedBrief(atlas, atlasLineage, 1, 30), listedBrief(comet, cometLineage, 1, 40)};
    // briefs[1] is Beacon's and briefs[3] Comet's. Beacon's two items disagree on purpose of the
    // check: if the last one counted, Beacon would land in the shipped lane instead of inProgress.
    std::vector<RoadmapItem> items{listedItemAt(briefs[1], WorkStage::inProgress), listedItemAt(briefs[1], WorkStage::shipped),
                                   listedItemAt(briefs[3], WorkStage::shipped)};
    // Newest first: accepted without a brief (Beacon's), accepted with a brief, proposed, accepted without a
    // brief (Comet's), parked.
    std::vector<Recommendation> recommendations{
        listedRecommendation(beacon, RecommendationStatus::accepted, 5),
        listedRecommendation(atlas, RecommendationStatus::accepted, 15, atlasLineage),
        listedRecommendation(idle, RecommendationStatus::proposed, 25),
        listedRecommendation(comet, RecommendationStatus::accepted, 35),
        listedRecommendation(idle, RecommendationStatus::parked, 45),
    };
    // This order differs from that of the briefs (Atlas, Beacon, Comet), so a product list taken
    // from the briefs' order would not match the expected one.
    std::vector<PortfolioEntry> entries{comet, idle, atlas, beacon};

    // Changes nothing in the portfolio, so it can be called again to give a model equal values;
    // the sharing test depends on that.
    void into(AppModel& model) const {
        model.setEntries(entries);
        model.setBriefs(briefs);
        model.setRoadmapItems(items);
        model.setRecommendations(recommendations);
    }
};

TEST(RoadmapListing, ListsTheLatestVersionOfEachLineageByItsFirstItemAndTheAcceptedWorkWithoutABrief) {
    const ListedPortfolio p;
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    p.into(model);
    // The reference does not hold the shared pointer, so it is valid just as long as something
    // else keeps this listing. No list of this model is changed after this line.
    const RoadmapListing& listing = *model.roadmapListing();

    // The last value is the position in the recommendations list: 0 for Beacon's and 3 for
    // Comet's. Position 1 is accepted too but has Atlas's lineage, so it is not repeated here.
    const ListedItem beaconAccepted{p.recommendations[0].id, p.beacon.product.id, 0};
    const ListedItem cometAccepted{p.recommendations[3].id, p.comet.product.id, 3};
    EXPECT_EQ(listing.accepted, (std::vector<ListedItem>{beaconAccepted, cometAccepted}));
    // Atlas has no roadmap item and so falls into the planned lane. Its version 2 stands at
    // position 0; version 1 at position 2 appears in no lane.
    EXPECT_EQ(listing.lane(WorkStage::planned), (std::vector<ListedItem>{{p.briefs[0].id, p.atlas.product.id, 0}}));
    EXPECT_EQ(listing.lane(WorkStage::inProgress), (std::vector<ListedItem>{{p.briefs[1].id, p.beacon.product.id, 1}}));
    EXPECT_EQ(listing.lane(WorkStage::shipped), (std::vector<ListedItem>{{p.briefs[3].id, p.comet.product.id, 3}}));
    // Two accepted recommendations and one brief in each of the three lanes make 5. The three
    // products are not counted.
    EXPECT_EQ(listing.size(), 5u);
    EXPECT_FALSE(listing.empty());
    // In the entries' order; Idle has only a proposed and a parked recommendation.
    EXPECT_EQ(listing.products, (std::vector<RoadmapListing::Product>{{p.comet.product.id, "Comet"},
                                                                      {p.atlas.product.id, "Atlas"},
                                                                      {p.beacon.product.id, "Beacon"}}));

    // Narrowing to a product filters the accepted work and the lanes but leaves positions alone:
    // Beacon's brief keeps position 1, its place in the model's full list, so its record can still
    // be found there.
    const RoadmapListing beacon = listing.ofProduct(p.beacon.product.id);
    EXPECT_EQ(beacon.accepted, (std::vector<ListedItem>{beaconAccepted}));
    EXPECT_TRUE(beacon.lane(WorkStage::planned).empty());
    EXPECT_EQ(beacon.lane(WorkStage::inProgress), listing.lane(WorkStage::inProgress));
    EXPECT_TRUE(beacon.lane(WorkStage::shipped).empty());
    // The products stay complete in a narrowed listing, so the choice of products does not shrink
    // to the one chosen.
    EXPECT_EQ(beacon.products, listing.products);
    EXPECT_TRUE(listing.ofProduct(p.idle.product.id).empty());

    // A model with no lists set still returns a listing, not a null pointer; the call dereferences
    // it without a check.
    ModelHarness emptyHarness;
    EXPECT_TRUE(emptyHarness.makeModel().roadmapListing()->empty());
}

// Each case applies one change to a model holding the same starting portfolio, then compares
// pointers to see what was made again and values to see what the new listing says.
TEST(RoadmapListing, IsSharedUntilAListItIsMadeFromChangesAndThenFollowsIt) {
    const ListedPortfolio p;
    // The functions capture the portfolio and atlasV3 by reference, so both must be declared
    // before the cases and outlive them.
    struct Case {
        const char* what;
        std::function<void(AppModel&)> change;
        std::function<void(const RoadmapListing&)> expect;
        // Whether the lanes are kept (neither the briefs nor the roadmap items changed): the listing is made
        // again without listing the briefs anew.
        bool keepsLanes;
    };
    // Made once, outside the case, because its id is random: the change and the expectation must
    // name the same brief.
    const DesignBrief atlasV3 = listedBrief(p.atlas, p.atlasLineage, 3, 1);
    const std::vector<Case> cases{
        {"Atlas's work starts",
         [&](AppModel& model) {
             std::vector<RoadmapItem> items = p.items;
             // Atlas's lineage had no item before, so this one is its first and counts although it
             // stands last in the list.
             items.push_back(listedItemAt(p.briefs[0], WorkStage::inProgress));
             model.setRoadmapItems(items);
         },
         [&](const RoadmapListing& listing) {
             EXPECT_TRUE(listing.lane(WorkStage::planned).empty());
             // Within a lane the order is that of the briefs, not of the roadmap items: Atlas at
             // position 0 comes before Beacon at 1, though Atlas's item was added last.
             EXPECT_EQ(listing.lane(WorkStage::inProgress),
                       (std::vector<ListedItem>{{p.briefs[0].id, p.atlas.product.id, 0},
                                          {p.briefs[1].id, p.beacon.product.id, 1}}));
         },
         false},
        {"a third version of Atlas's brief",
         [&](AppModel& model) {
             std::vector<DesignBrief> briefs = p.briefs;
             // The list runs newest first, so the new version goes to the front. At the end it
             // would stand behind version 2 of the same lineage.
             briefs.insert(briefs.begin(), atlasV3);
             model.setBriefs(briefs);
         },
         [&](const RoadmapListing& listing) {
             EXPECT_EQ(listing.lane(WorkStage::planned), (std::vector<ListedItem>{{atlasV3.id, p.atlas.product.id, 0}}));
             // Comet's brief is the same, but the insertion moved it from position 3 to 4. Lanes
             // kept from before would hold the old position.
             EXPECT_EQ(listing.lane(WorkStage::shipped), (std::vector<ListedItem>{{p.briefs[3].id, p.comet.product.id, 4}}));
         },
         false},
        {"Comet's accepted recommendation gets its brief",
         [&](AppModel& model) {
             std::vector<Recommendation> recommendations = p.recommendations;
             // With a lineage set, the recommendation leaves the accepted list, which goes from
             // two items to one.
             recommendations[3].briefLineageID = p.cometLineage;
             model.setRecommendations(recommendations);
         },
         [&](const RoadmapListing& listing) {
             EXPECT_EQ(listing.accepted, (std::vector<ListedItem>{{p.recommendations[0].id, p.beacon.product.id, 0}}));
             EXPECT_EQ(listing.lane(WorkStage::shipped), (std::vector<ListedItem>{{p.briefs[3].id, p.comet.product.id, 3}}));
             // Comet still has its brief listed.
             EXPECT_EQ(listing.products, (std::vector<RoadmapListing::Product>{{p.comet.product.id, "Comet"},
                                                                               {p.atlas.product.id, "Atlas"},
                                                                               {p.beacon.product.id, "Beacon"}}));
         },
         true},
        {"Beacon renamed and moved first",
         [&](AppModel& model) {
             PortfolioEntry beacon = p.beacon;
             beacon.product.name = "Beacon Pro";
             // The briefs still carry "Beacon" as their productName, so the expected "Beacon Pro"
             // can come just from the entry.
             model.setEntries({beacon, p.comet, p.idle, p.atlas});
         },
         [&](const RoadmapListing& listing) {
             EXPECT_EQ(listing.products, (std::vector<RoadmapListing::Product>{{p.beacon.product.id, "Beacon Pro"},
                                                                               {p.comet.product.id, "Comet"},
                                                                               {p.atlas.product.id, "Atlas"}}));
             // Lane items hold ids and positions but no names, so renaming or reordering entries
             // leaves them as they were.
             EXPECT_EQ(listing.lane(WorkStage::planned), (std::vector<ListedItem>{{p.briefs[0].id, p.atlas.product.id, 0}}));
         },
         true},
    };
    // A new harness and model for each case keep the changes from adding up.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelHarness harness;
        AppModel& model = harness.makeModel();
        p.into(model);
        // Holding both pointers keeps the old objects alive through the change. Otherwise a new
        // object could be placed at the freed address and the pointer comparisons below would mean
        // nothing.
        const std::shared_ptr<const RoadmapListing> before = model.roadmapListing();
        const std::shared_ptr<const RoadmapLanes> lanesBefore = model.roadmapLanes();
        // The same values again change nothing: the listing is shared, not made again.
        p.into(model);
        // Compares the pointers, not the contents: an equal listing made anew would fail here.
        EXPECT_EQ(model.roadmapListing(), before);
        c.change(model);
        const std::shared_ptr<const RoadmapListing> after = model.roadmapListing();
        EXPECT_NE(after, before);
        c.expect(*after);
        // True for changes to the recommendations or entries, where the lanes must be the very
        // same object, and false for changes to the items or briefs, where they must be a new one.
        EXPECT_EQ(model.roadmapLanes() == lanesBefore, c.keepsLanes);
        // Made in parts, the listing is the one made from the lists at once.
        std::vector<std::size_t> acceptedAt;
        // makeRoadmapListing takes the accepted recommendations as positions in the list, which
        // are what each listed item holds in at.
        for (const ListedItem& item : after->accepted) acceptedAt.push_back(item.at);
        const RoadmapListing whole = makeRoadmapListing(model.briefs(), model.roadmapItems(), model.recommendations(),
                                                        acceptedAt, model.entries());
        EXPECT_EQ(whole.accepted, after->accepted);
        EXPECT_EQ(whole.lanes, after->lanes);
        EXPECT_EQ(whole.products, after->products);
        // What a screen held stays as it was.
        EXPECT_EQ(before->size(), 5u);
    }
}

// A listed item's position may be out of date by the time its record is read. These cases change
// the list after the items were made and expect the record with the item's id, wherever it now
// stands.
TEST(RoadmapListing, ReadsTheRecordsOfItsItemsFromTheListAsItStandsNow) {
    const ListedPortfolio p;
    const std::vector<DesignBrief>& briefs = p.briefs;
    const auto ids = [](const std::vector<DesignBrief>& found) {
        std::vector<Uuid> named;
        for (const DesignBrief& brief : found) named.push_back(brief.id);
        return named;
    };
    // Both items keep the positions of the original list, 0 and 3, in all the cases, whichever
    // list is searched.
    const ListedItem first{briefs[0].id, briefs[0].productID, 0};
    const ListedItem last{briefs[3].id, briefs[3].productID, 3};
    struct Case {
        const char* what;
        std::vector<DesignBrief> list;
        std::vector<ListedItem> items;
        std::vector<Uuid> expected;
    };
    std::vector<DesignBrief> newer = briefs;
    // The insertion moves the wanted briefs from 0 to 1 and from 3 to 4. Position 0 now holds
    // another brief, so reading by position alone would return the wrong record.
    newer.insert(newer.begin(), listedBrief(p.comet, p.cometLineage, 2, 1));
    std::vector<DesignBrief> without = briefs;
    // Three briefs are left: the last one moves from position 3 to 2, so its old position lies
    // past the end, and position 0 now holds Beacon's brief, which must not be returned for the
    // missing one.
    without.erase(without.begin());
    // The first case asks for the last brief before the first, which shows that the result follows
    // the order of the items and not that of the list. An item whose record is gone is left out
    // without a gap.
    const std::vector<Case> cases{
        {"where they stood", briefs, {last, first}, {briefs[3].id, briefs[0].id}},
        {"moved down by a newer brief", newer, {first, last}, {briefs[0].id, briefs[3].id}},
        {"one gone", without, {first, last}, {briefs[3].id}},
        {"none asked", briefs, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ids(RoadmapListing::records(c.list, std::span<const ListedItem>(c.items))), c.expected);
    }
}

TEST(RoadmapListing, ALineagesItemOutcomeAndHandoffsAreLookedUpAsTheirListsStandNow) {
    const Uuid lineage = Uuid::random();
    const Uuid other = Uuid::random();
    const Uuid product = Uuid::random();
    // Two items made with the same arguments must compare equal, since the expectations below
    // build a second one instead of keeping the first.
    const auto item = [&](const Uuid& lineageID, WorkStage stage) {
        RoadmapItem made = RoadmapItem::planned(lineageID, product);
        made.stage = stage;
        return made;
    };
    const auto outcome = [&](const Uuid& lineageID, const std::string& summary) {
        WorkOutcome made;
        made.lineageID = lineageID;
        made.productID = product;
        made.summary = summary;
        return made;
    };
    // Each handoff gets a random id, so the ones sent are kept in a list and compared by id rather
    // than made again.
    const auto handoff = [&](const Uuid& lineageID, bool done) {
        BriefHandoff made;
        made.id = Uuid::random();
        made.lineageID = lineageID;
        made.productID = product;
        made.isDone = done;
        return made;
    };
    // The open handoff of the other lineage stands between two finished ones, so a lookup that
    // mixed lineages would show both in the ids and in the readiness check.
    const std::vector<BriefHandoff> sent{handoff(lineage, true), handoff(other, false), handoff(lineage, true)};
    const auto ids = [](const std::vector<BriefHandoff>& handoffs) {
        std::vector<Uuid> named;
        for (const BriefHandoff& h : handoffs) named.push_back(h.id);
        return named;
    };

    ModelHarness harness;
    AppModel& model = harness.makeModel();
    // Before any list is set, a lineage without records gives an empty optional or an empty list,
    // not an error.
    EXPECT_EQ(model.roadmapItemForLineage(lineage), std::nullopt);
    EXPECT_EQ(model.outcomeForLineage(lineage), std::nullopt);
    EXPECT_TRUE(model.handoffsForLineage(lineage).empty());

    // The first item and outcome of a lineage count; its handoffs come in their list's order.
    model.setRoadmapItems({item(other, WorkStage::shipped), item(lineage, WorkStage::inProgress),
                           item(lineage, WorkStage::shipped)});
    model.setOutcomes({outcome(lineage, "first"), outcome(lineage, "second")});
    model.setHandoffs(sent);
    EXPECT_EQ(model.roadmapItemForLineage(lineage), item(lineage, WorkStage::inProgress));
    EXPECT_EQ(model.roadmapItemForLineage(other), item(other, WorkStage::shipped));
    // Stops the test if there is no outcome, because the next line dereferences it.
    ASSERT_TRUE(model.outcomeForLineage(lineage));
    EXPECT_EQ(model.outcomeForLineage(lineage)->summary, "first");
    EXPECT_EQ(ids(model.handoffsForLineage(lineage)), (std::vector<Uuid>{sent[0].id, sent[2].id}));
    // The lineage is in progress and both of its handoffs are done. The other lineage's open
    // handoff does not hold it back.
    EXPECT_TRUE(model.isReadyToMarkShipped(lineage));

    // Each list changed on its own is looked up as it stands.
    model.setRoadmapItems({item(lineage, WorkStage::shipped)});
    EXPECT_EQ(model.roadmapItemForLineage(lineage), item(lineage, WorkStage::shipped));
    EXPECT_EQ(model.roadmapItemForLineage(other), std::nullopt);
    // Just the roadmap items changed since the check above, so it is the shipped stage that turns
    // this false; the handoffs are still done.
    EXPECT_FALSE(model.isReadyToMarkShipped(lineage));
    // The lineage's outcome now stands second. A lookup that remembered the old position 0 would
    // return "other".
    model.setOutcomes({outcome(other, "other"), outcome(lineage, "again")});
    EXPECT_EQ(model.outcomeForLineage(lineage)->summary, "again");
    // Leaves one handoff, the other lineage's, so the first lineage must lose both of its own.
    model.setHandoffs({sent[1]});
    EXPECT_TRUE(model.handoffsForLineage(lineage).empty());
    EXPECT_EQ(ids(model.handoffsForLineage(other)), (std::vector<Uuid>{sent[1].id}));
}

} // namespace
} // namespace bw::testsupport
