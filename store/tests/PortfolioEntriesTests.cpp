/*
 * Checks how the store assembles one portfolio entry per product from the product's goals,
 * profiles, runs, surfaces, code locations, capabilities, recommendations, roadmap items, schedule
 * and inventory state. Most tests insert rows directly, often in an order that differs from the
 * expected one, and then compare what fetchPortfolioEntries returns. The last test instead drives
 * the store's own operations from a new product to a brief in progress and reads the entries
 * between steps. Entries come sorted by product name, and the tests that index into them depend on
 * that.
 */
#include "store/tests/PortfolioFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace bw {
namespace {

using namespace testsupport;

// Starts without a product, so a test sees just the entries it adds.
class EntriesTest : public ::testing::Test {
protected:
    std::shared_ptr<PortfolioStore> store = PortfolioStore::inMemory();

    Product add(std::string name) {
        auto product = makeProduct(std::move(name));
        insertOne(*store, product);
        return product;
    }
    // Keeps the order in which the store returns the entries, which is what the ordering test
    // compares.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& entry : store->fetchPortfolioEntries()) out.push_back(entry.product.name);
        return out;
    }
};

TEST_F(EntriesTest, ABareProductHasAnEmptyEntry) {
    EXPECT_TRUE(store->fetchPortfolioEntries().empty());
    const auto product = add("Trailmark");
    const auto entries = store->fetchPortfolioEntries();
    ASSERT_EQ(entries.size(), 1u);
    // Compares the whole entry: a product without child rows still gets one, with empty lists,
    // absent optionals and zero counts.
    EXPECT_EQ(entries[0], PortfolioEntry(product, {}, std::nullopt, std::nullopt, {}, {}, std::nullopt, std::nullopt,
                                         std::nullopt, std::nullopt, 0, 0));
}

TEST_F(EntriesTest, ProductsAreOrderedByNameWithoutRegardToCase) {
    // Plain byte order would give "Banana" before "apple", because ASCII capitals sort ahead of
    // small letters. "Banana" comes before "banana split" as its prefix once case is ignored.
    for (const char* name : {"cherry", "Banana", "apple", "Éclair", "banana split"}) add(name);
    EXPECT_EQ(names(), (std::vector<std::string>{"apple", "Banana", "banana split", "cherry", "Éclair"}));
}

TEST_F(EntriesTest, HighestGoalAndProfileVersionsWhateverTheirState) {
    const auto product = add("Trailmark");
    const GoalDraft draft{"Help hikers", "", "", "", ""};
    const ProductGoal first = ProductGoal::make(Uuid::random(), product.id, 1, draft, t0, t0);
    const ProductGoal second = ProductGoal::make(Uuid::random(), product.id, 2, draft, std::nullopt, t0 + 1s);
    // The higher version goes in first, so taking the last row stored would give the wrong goal.
    // The profiles below are stored the same way round.
    insertAll(*store, std::vector{second, first});
    const ProductProfile owner{Uuid::random(), product.id, 1, "p", {}, {}, ProfileSource::owner, t0};
    const ProductProfile ai{Uuid::random(), product.id, 2, "q", {}, {}, ProfileSource::ai, t0 + 1s};
    insertAll(*store, std::vector{ai, owner});

    const auto entry = store->fetchPortfolioEntries().at(0);
    EXPECT_EQ(entry.goal, second);
    // The version alone decides: the AI profile with version 2 wins over the owner's version 1.
    EXPECT_EQ(entry.profile, ai);
}

TEST_F(EntriesTest, ActiveAndLastRuns) {
    struct Case {
        std::string name;
        std::vector<std::pair<RunStatus, int>> runs; // status, start hour
        std::optional<int> activeHour;
        std::optional<int> lastHour;
    };
    // Interrupted runs count neither as active nor as last. In the first case the run at hour 11
    // is the newest but is passed over, so the running one at 10 fills both places. In the second
    // the two differ: 9 is still running, while 10 started last. The final case lists hour 10
    // before hour 9, so the last run must be found by start time.
    const std::vector<Case> cases = {
        {"running in the middle",
         {{RunStatus::succeeded, 9}, {RunStatus::running, 10}, {RunStatus::interrupted, 11}},
         10,
         10},
        {"an older run still running", {{RunStatus::running, 9}, {RunStatus::failed, 10}}, 9, 10},
        {"only interrupted", {{RunStatus::interrupted, 9}}, std::nullopt, std::nullopt},
        {"finished runs", {{RunStatus::failed, 10}, {RunStatus::succeeded, 9}}, std::nullopt, 10},
    };
    // Every case gets a product named after it in the same store, so a run attached to the wrong
    // product would also show up.
    for (const auto& c : cases) {
        const auto product = add(c.name);
        std::vector<ProductRun> runs;
        for (const auto& [status, hour] : c.runs) runs.push_back(makeRun(product.id, status, t0 + std::chrono::hours(hour)));
        insertAll(*store, runs);
    }
    for (const auto& entry : store->fetchPortfolioEntries()) {
        // The name leads back to the case. The search result is dereferenced unchecked, which
        // holds because the store has no products other than those of the cases.
        const auto& c = *std::find_if(cases.begin(), cases.end(), [&](const Case& k) { return k.name == entry.product.name; });
        auto hourOf = [](const std::optional<ProductRun>& run) -> std::optional<int> {
            if (!run) return std::nullopt;
            // Turns the start time back into the hour of the table, exact because runs start at
            // whole hours after t0.
            return static_cast<int>(std::chrono::duration_cast<std::chrono::hours>(run->startedAt - t0).count());
        };
        EXPECT_EQ(hourOf(entry.activeRun), c.activeHour) << c.name;
        EXPECT_EQ(hourOf(entry.lastRun), c.lastHour) << c.name;
    }
}

TEST_F(EntriesTest, ChildRowsJoinToTheirProductOnly) {
    const auto product = add("Trailmark");
    const auto other = add("Pocket Ledger");
    const Surface website{Uuid::random(), product.id, SurfaceKind::website, "https://t.example", t0};
    const Surface iPhone{Uuid::random(), product.id, SurfaceKind::iPhone, "com.t", t0 + 1s};
    const Surface android{Uuid::random(), product.id, SurfaceKind::android, "com.t", t0 + 2s};
    insertAll(*store, std::vector{website, iPhone, android});
    const CodeLocation newer{Uuid::random(), product.id, "/src/b", {}, {}, "", t0 + 1s};
    const CodeLocation older{Uuid::random(), product.id, "/src/a", {}, {}, "", t0};
    insertAll(*store, std::vector{newer, older});
    const auto open = makeCapability(product.id, "Maps", CapabilitySource::project, false, t0 + 1s);
    const auto early = makeCapability(product.id, "Routes", CapabilitySource::owner, false, t0);
    // The dismissed capability must be missing from the entry. The other two are stored later one
    // first, yet expected by creation date.
    insertAll(*store, std::vector{open, early, makeCapability(product.id, "Gone", CapabilitySource::project, true)});
    // Of these five, the two proposed ones count as waiting.
    for (auto status : {RecommendationStatus::proposed, RecommendationStatus::proposed, RecommendationStatus::accepted,
                        RecommendationStatus::parked, RecommendationStatus::declined}) {
        insertOne(*store, makeRecommendation(product.id, "r", status));
    }
    insertOne(*store, makeRecommendation(other.id, "r"));
    // One item per stage; just the one in progress counts towards briefsInProgress.
    insertAll(*store, std::vector{
                          RoadmapItem{Uuid::random(), product.id, WorkStage::inProgress, t0, std::nullopt, std::nullopt},
                          RoadmapItem{Uuid::random(), product.id, WorkStage::planned, {}, {}, {}},
                          RoadmapItem{Uuid::random(), product.id, WorkStage::shipped, t0, t0, std::nullopt},
                      });
    const RunSchedule schedule{product.id, {2}, 6, 5, true, t0};
    store->saveSchedule(schedule);
    const InventoryState state{product.id, {"PRODUCT.md"}, "today", "summary", {}, {}, 0, 0, t0};
    store->saveInventoryState(state);

    // Rows whose product is gone are read and left out.
    store->database().exclusive([&](Connection& c) {
        c.execute("PRAGMA foreign_keys = OFF");
        records::insert(c, Surface{Uuid::random(), Uuid::random(), SurfaceKind::mac, "orphan", t0});
        records::insert(c, makeRun(Uuid::random(), RunStatus::running, t0));
        records::insert(c, makeRecommendation(Uuid::random()));
        // The setting belongs to the connection and would outlast this block.
        c.execute("PRAGMA foreign_keys = ON");
    });

    const auto entries = store->fetchPortfolioEntries();
    ASSERT_EQ(entries.size(), 2u);
    // "Pocket Ledger" sorts before "Trailmark", although it was added second.
    const auto& ledger = entries[0];
    EXPECT_EQ(ledger.product, other);
    // Its one proposed recommendation; the orphan recommendation is not added to this count, nor
    // does the orphan run appear as active.
    EXPECT_EQ(ledger.waitingRecommendations, 1);
    EXPECT_TRUE(ledger.surfaces.empty());
    EXPECT_FALSE(ledger.activeRun);

    const auto& entry = entries[1];
    // The surfaces were created and stored as website, iPhone, android, so this order follows
    // neither dates nor insertion.
    EXPECT_EQ(entry.surfaces, (std::vector{iPhone, android, website}));
    EXPECT_EQ(entry.locations, (std::vector{older, newer}));
    EXPECT_EQ(entry.capabilities, (std::vector{early, open}));
    EXPECT_EQ(entry.schedule, schedule);
    EXPECT_EQ(entry.knowledge, state);
    EXPECT_EQ(entry.waitingRecommendations, 2);
    EXPECT_EQ(entry.briefsInProgress, 1);
}

TEST_F(EntriesTest, AScriptedFlowShowsInTheEntries) {
    store->addSampleProducts(t0);
    const Uuid id = store->saveProduct({"Alpine Notes", "Field notes", {{SurfaceKind::iPhone, "com.alpine"}}},
                                       std::nullopt, t0);
    store->saveGoal({"Help climbers log routes", "Climbers", "", "", ""}, id, t0);
    store->saveProfileDraft({"ignored", "", "", "", ""}, {"Route log", {"Logbook"}, {}}, id, t0);

    ProductRun run = store->startRun(id, RunTrigger::manual, t0 + 1min);
    // "Alpine Notes" sorts ahead of the sample products, so it stays at index 0 throughout the
    // test.
    auto entry = store->fetchPortfolioEntries().at(0);
    EXPECT_EQ(entry.product.id, id);
    EXPECT_EQ(entry.activeRun, run);
    EXPECT_EQ(entry.lastRun, run);

    const Finding finding = makeFinding(id, t0 + 2min, run.id);
    store->insertFindings({finding});
    std::vector<Recommendation> proposed;
    for (const char* title : {"Offline sync", "Photo tags", "Export GPX", "Dark mode"}) {
        auto r = makeRecommendation(id, title, RecommendationStatus::proposed, t0 + 3min);
        // makeRecommendation sets neither run nor evidence, so both links are made by hand.
        r.runID = run.id;
        r.evidenceIDs = {finding.id};
        proposed.push_back(r);
    }
    store->insertRecommendations(proposed);
    run.status = RunStatus::succeeded;
    run.currentStep = RunStep::propose;
    run.summary = "Four recommendations";
    run.finishedAt = t0 + 4min;
    // The finished run leaves the active place but remains the last run, with the values saved
    // here.
    store->updateRun(run);

    entry = store->fetchPortfolioEntries().at(0);
    EXPECT_FALSE(entry.activeRun);
    EXPECT_EQ(entry.lastRun, run);
    EXPECT_EQ(entry.waitingRecommendations, 4);
    // The goal saved first stays confirmed, even though the profile draft was passed with a goal
    // draft of its own.
    EXPECT_TRUE(entry.isGoalConfirmed());
    EXPECT_EQ(entry.profile->source, ProfileSource::ai);

    // Three of the four proposals are decided in three different ways, which leaves "Dark mode" as
    // the one still waiting.
    store->acceptRecommendations({proposed[0].id});
    store->parkRecommendation(proposed[1].id, RatingLevel::medium, "after 2.0", t0 + 5min);
    store->declineRecommendations({proposed[2].id}, DeclineReason::alreadyBuilt, "", t0 + 5min);
    const Uuid lineage = Uuid::random();
    store->saveBrief(makeBrief(id, lineage, store->fetchBriefVersion(lineage), {proposed[0].id}, t0 + 6min));
    // The roadmap item takes the brief's lineage as its id and is inserted directly; it is what
    // counts as the brief in progress.
    insertOne(*store, RoadmapItem{lineage, id, WorkStage::inProgress, t0 + 6min, std::nullopt, std::nullopt});

    entry = store->fetchPortfolioEntries().at(0);
    EXPECT_EQ(entry.waitingRecommendations, 1);
    EXPECT_EQ(entry.briefsInProgress, 1);
    // Only the decline as already built records a capability, so accepting and parking must not
    // add to the list.
    ASSERT_EQ(entry.capabilities.size(), 1u);
    EXPECT_EQ(entry.capabilities[0].title, "Export GPX");
    EXPECT_EQ(entry.surfaces.size(), 1u);

    // The samples follow in name order, untouched by the flow.
    std::vector<std::string> sampleNames;
    for (const auto& e : store->fetchPortfolioEntries()) {
        if (e.product.isSample) sampleNames.push_back(e.product.name);
    }
    EXPECT_EQ(sampleNames, (std::vector<std::string>{"Harborlight", "Pocket Ledger", "Studio Hours", "Trailmark"}));
}

} // namespace
} // namespace bw
