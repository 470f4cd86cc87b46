// The periodic work of the model: the weekly digest and the standards due-checks at their boundaries, and
// the daily refresh of reviews, metrics and releases.

#include "app/model/OutsideDataRefreshing.h"
#include "app/tests/BackgroundFixture.h"
#include "core/BuildStandard.h"
#include "core/PortfolioDigest.h"
#include "core/ReviewSyncState.h"

#include <QSignalSpy>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <map>

namespace bw::testsupport {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Two researched products and a digest schedule whose Wednesday 09:00 slot has passed.
struct DigestDue : ::testing::Test {
    ModelHarness harness;

    // Fills the store before the model is made and reloaded, so that reload finds both researched
    // products and the schedule. The schedule's arguments are the weekday (1 is Sunday, so 4 is
    // Wednesday), the hour, whether it is enabled and when it was confirmed. The harness keeps the
    // model; callers get a reference that lasts as long as the harness holds it.
    AppModel& makeModel(AppEnvironment environment) {
        acknowledge(harness);
        addProduct(*harness.store, "Alpha", {.succeededRunAt = testNow - 2h});
        addProduct(*harness.store, "Beta", {.succeededRunAt = testNow - 2h});
        harness.store->saveDigestSchedule(DigestSchedule::make(4, 9, true, testNow - 24h * 14));
        AppModel& model = harness.makeModel(std::move(environment));
        harness.engines->digest = [] { return PortfolioDigest{}; };
        await(model.reload());
        return model;
    }
    AppModel& makeModel() { return makeModel(harness.environment()); }
    // Counts attempts, not successes: a write that fails is noted as well.
    int written() { return countOf(harness.engines->noted(), "writeDigest"); }
};

TEST_F(DigestDue, ADueDigestIsWrittenAndAnnouncedOnce) {
    AppModel& model = makeModel();
    await(model.checkDigestDue());
    EXPECT_EQ(written(), 1);
    EXPECT_THAT(harness.notifier->posted,
                ElementsAre(std::pair<std::string, std::string>("Portfolio Digest", "This week's digest is ready.")));
    EXPECT_FALSE(model.isWritingDigest());
    // The attempt carries the harness clock's time, which the retry wait is measured from.
    EXPECT_EQ(model.lastDigestAttempt(), testNow);
}

// Each case starts from a digest that would be written and changes one condition. The changes are
// made after the reload, so that it cannot overwrite them with what the store holds.
TEST_F(DigestDue, NothingIsWrittenWhileAGuardHolds) {
    const struct {
        const char* name;
        std::function<void(ModelHarness&, AppModel&)> arrange;
    } cases[] = {
        {"not acknowledged", [](ModelHarness& h, AppModel& m) {
             // Clears the stored default as well as the model's own flag, so the two agree.
             h.defaults().setBool(DefaultsKey::setupAcknowledged, false);
             m.setSetupAcknowledged(false);
         }},
        {"a run is queued", [](ModelHarness&, AppModel& m) { m.setQueuedRuns({Uuid::random()}); }},
        {"one researched product", [](ModelHarness&, AppModel& m) {
             // Keeping a single run leaves at most one product with research, though both products
             // stay in the portfolio.
             std::vector<ProductRun> runs = m.runs();
             runs.resize(1);
             m.setRuns(runs);
         }},
        {"not enabled", [](ModelHarness&, AppModel& m) {
             m.setDigestSchedule(DigestSchedule::make(4, 9, false, testNow - 24h * 14));
         }},
        {"not confirmed", [](ModelHarness&, AppModel& m) {
             m.setDigestSchedule(DigestSchedule::make(4, 9, true, std::nullopt));
         }},
        {"a digest written since the slot", [](ModelHarness&, AppModel& m) {
             PortfolioDigest digest;
             digest.createdAt = testNow - 1h;
             m.setDigests({digest});
         }},
        {"a failed write two hours ago", [](ModelHarness&, AppModel& m) { m.setLastDigestAttempt(testNow - 2h); }},
        {"every connection at its limit", [](ModelHarness& h, AppModel&) { h.engines->limited = testNow + 1h; }},
        {"no new research", [](ModelHarness& h, AppModel&) { h.engines->newResearch = false; }},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        // A harness of its own for each case, so that neither the arranged state nor the noted
        // calls carry over to the next.
        ModelHarness local;
        acknowledge(local);
        addProduct(*local.store, "Alpha", {.succeededRunAt = testNow - 2h});
        addProduct(*local.store, "Beta", {.succeededRunAt = testNow - 2h});
        local.store->saveDigestSchedule(DigestSchedule::make(4, 9, true, testNow - 24h * 14));
        AppModel& model = local.makeModel();
        local.engines->digest = [] { return PortfolioDigest{}; };
        await(model.reload());
        one.arrange(local, model);
        await(model.checkDigestDue());
        EXPECT_EQ(countOf(local.engines->noted(), "writeDigest"), 0);
        EXPECT_TRUE(local.notifier->posted.empty());
        // Compared with testNow and not with an empty value, because the failed-write case sets an
        // attempt two hours back. A check that a guard stops must not record a new attempt.
        EXPECT_NE(model.lastDigestAttempt(), testNow);
    }
}

TEST_F(DigestDue, AFailedWriteIsTriedAgainOnlyAfterSixHours) {
    AppModel& model = makeModel();
    // Without a digest to return the fake write fails, yet the call is still noted.
    harness.engines->digest = nullptr; // the write fails
    await(model.checkDigestDue());
    EXPECT_EQ(written(), 1);
    EXPECT_TRUE(harness.notifier->posted.empty());
    // A failed background write stays quiet: no announcement, no error message, and the writing
    // mark is cleared so that a later check can try again.
    EXPECT_FALSE(model.errorMessage());
    EXPECT_FALSE(model.isWritingDigest());

    *harness.clock = testNow + 6h;
    await(model.checkDigestDue());
    // The wait must be exceeded: at exactly six hours nothing is written, and one second later the
    // second attempt is made.
    EXPECT_EQ(written(), 1);
    *harness.clock = testNow + 6h + 1s;
    await(model.checkDigestDue());
    EXPECT_EQ(written(), 2);
}

// Two checks that overlap (the start's and a pass's) both pass the early guards; only one writes.
TEST_F(DigestDue, OverlappingChecksWriteOneDigest) {
    AppModel& model = makeModel();
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    // Stops each check inside its limit query until the promise is set. The shared future is
    // captured by value, so the hook holds its own copy, and more than one worker can wait on it.
    harness.engines->hold = [released](const std::string& call) {
        if (call == "limitedUntil") released.wait();
    };
    // The task starts running when it is called and returns at its first suspension, so the second
    // check can begin before the first has finished.
    QCoro::Task<void> first = model.checkDigestDue();
    QCoro::Task<void> second = model.checkDigestDue(); // both are past the early guards
    // Must come before the awaits, or both checks would stay blocked in the limit query and the
    // test would hang. Once set, the future stays ready and later queries pass straight through.
    release.set_value();
    await(std::move(first));
    await(std::move(second));
    // Both checks found no digest under way before their queries, so the one that resumes second
    // has to look again before writing.
    EXPECT_EQ(written(), 1);
    EXPECT_EQ(harness.notifier->posted.size(), 1u);
}

// An owner's digest under way when the check comes back from its queries: the check leaves it alone.
TEST_F(DigestDue, ADigestTheOwnerStartedMeanwhileIsNotWrittenTwice) {
    AppModel& model = makeModel();
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    harness.engines->hold = [released](const std::string& call) {
        if (call == "limitedUntil") released.wait();
    };
    QCoro::Task<void> check = model.checkDigestDue();
    model.setIsWritingDigest(true); // the owner's request, while the check waits on its queries
    release.set_value();
    await(std::move(check));
    EXPECT_EQ(written(), 0);
    // The mark belongs to the owner's request. The check that steps aside must not clear it, or
    // the digest would seem finished while it is still being written.
    EXPECT_TRUE(model.isWritingDigest());
}

// The slot is the local hour: on the day the clocks go forward, Sunday 08:00 in Berlin is 06:00 UTC, not 07:00.
TEST_F(DigestDue, TheSlotFollowsTheLocalClockAcrossADaylightSavingChange) {
    AppEnvironment environment = harness.environment();
    environment.calendar = *Calendar::named("Europe/Berlin");
    // One second before the slot. Berlin moves to UTC+2 at 01:00 UTC that day, so this is 07:59:59
    // local time. With the previous day's UTC+1 the slot would fall at 07:00 UTC and the write
    // expected below would not come.
    const Date sunday = *parseDatabaseText("2026-03-29 05:59:59.000");
    *harness.clock = sunday;
    AppModel& model = makeModel(std::move(environment));
    // Replaces the Wednesday schedule in the model alone, after the reload; weekday 1 is Sunday.
    model.setDigestSchedule(DigestSchedule::make(1, 8, true, testNow - 24h * 14));
    // The week's earlier digest, written before the slot.
    PortfolioDigest earlier;
    // This is 10:00 in Berlin, still on UTC+1, and so after the 08:00 slot of 22 March. It covers
    // that week, which is why nothing is due until the slot of 29 March.
    earlier.createdAt = *parseDatabaseText("2026-03-22 09:00:00.000");
    model.setDigests({earlier});

    await(model.checkDigestDue());
    EXPECT_EQ(written(), 0);
    *harness.clock = sunday + 1s;
    await(model.checkDigestDue());
    // The slot's own second counts as passed: at 06:00:00 UTC the earlier digest is older than the
    // newest slot.
    EXPECT_EQ(written(), 1);
}

// One product, confirmed, never checked against the owner's one standard.
struct StandardsDue : ::testing::Test {
    ModelHarness harness;
    // Null until makeModel runs; the harness owns the model it points to.
    AppModel* model = nullptr;

    // Ends with a reload, so a test adds its products to the store before calling this.
    AppModel& makeModel() {
        acknowledge(harness);
        harness.store->saveBuildStandards({BuildStandard{Uuid::random(), "Include analytics", true, 1, testNow}});
        model = &harness.makeModel();
        await(model->reload());
        return *model;
    }
    // Counts the checks noted for one product, which the engines record under its name.
    int checks(const std::string& name) { return countOf(harness.engines->noted(), "checkStandards:" + name); }
};

TEST_F(StandardsDue, AProductIsCheckedAgainOnlyAfterSixHours) {
    addProduct(*harness.store, "Alpha");
    AppModel& model = makeModel();
    await(model.checkStandardsDue(testNow));
    EXPECT_EQ(checks("Alpha"), 1);
    // There is one product, so the map's first entry is Alpha's.
    EXPECT_EQ(model.lastStandardsAttempt().begin()->second, testNow);
    EXPECT_TRUE(model.checkingStandards().empty());

    *harness.clock = testNow + 5h + 59min;
    // The check takes the time as an argument, so the clock and the argument are moved together.
    await(model.checkStandardsDue(*harness.clock));
    EXPECT_EQ(checks("Alpha"), 1);
    *harness.clock = testNow + 6h;
    await(model.checkStandardsDue(*harness.clock));
    // Six hours exactly is enough here, whereas the digest's retry needs more than six.
    EXPECT_EQ(checks("Alpha"), 2);
}

TEST_F(StandardsDue, OnlyConfirmedRealProductsAreChecked) {
    addProduct(*harness.store, "Alpha");
    addProduct(*harness.store, "Unconfirmed", {.confirmedSchedule = false});
    harness.store->addSampleProducts(testNow);
    AppModel& model = makeModel();
    await(model.checkStandardsDue(testNow));
    std::vector<std::string> checked;
    // The engines also note the limit query, so the standards checks are picked out before
    // comparing.
    for (const std::string& call : harness.engines->noted()) {
        if (call.starts_with("checkStandards:")) checked.push_back(call);
    }
    EXPECT_THAT(checked, ElementsAre("checkStandards:Alpha"));
}

// The guards are tried one after another on the same model, and the noted calls add up. Each stage
// therefore also relies on the earlier ones having called nothing.
TEST_F(StandardsDue, NothingIsCheckedWhileAGuardHolds) {
    addProduct(*harness.store, "Alpha");
    AppModel& model = makeModel();

    model.setSetupAcknowledged(false);
    await(model.checkStandardsDue(testNow));
    EXPECT_TRUE(harness.engines->noted().empty()); // not even the limit query
    // A background check that lacks the owner's acknowledgement ends quietly and does not ask for
    // consent.
    EXPECT_FALSE(model.consentRequested());

    model.setSetupAcknowledged(true);
    // Empties the model's list but not the store's, so the reload below brings the standard back.
    model.setBuildStandards({});
    await(model.checkStandardsDue(testNow));
    EXPECT_TRUE(harness.engines->noted().empty());

    await(model.reload());
    harness.engines->limited = testNow + 1h;
    await(model.checkStandardsDue(testNow));
    // The limit is asked for once and stops the check before any product is reached.
    EXPECT_THAT(harness.engines->noted(), ElementsAre("limitedUntil"));
    harness.engines->limited.reset();
    // Two hours later is still inside the six-hour wait. That the check runs now shows that the
    // one stopped by the limit was not recorded as an attempt.
    await(model.checkStandardsDue(testNow + 2h));
    EXPECT_EQ(checks("Alpha"), 1);
}

struct MeasurementRefresh : ::testing::Test {
    ModelHarness harness;
};

TEST_F(MeasurementRefresh, OnlyProductsWithStaleStoreSurfacesAreRefreshed) {
    // Two store surfaces, of which one gets a sync state below: a single stale surface must be
    // enough to make the product due.
    const Uuid mixed = addProduct(*harness.store, "Mixed",
                                  {.surfaces = {{SurfaceKind::iPhone, "com.example.mixed"}, {SurfaceKind::android, "m.x"}}});
    addProduct(*harness.store, "Web only",
               {.surfaces = {{SurfaceKind::website, "https://w.example"}, {SurfaceKind::webApp, "https://a.example"}}});
    addProduct(*harness.store, "No identifier", {.surfaces = {{SurfaceKind::iPhone, ""}}});
    addProduct(*harness.store, "Fresh", {.surfaces = {{SurfaceKind::android, "f.r"}}});
    const Uuid running = addProduct(*harness.store, "Running");
    // The run is started and left unfinished, so the product is busy while the sweep looks for
    // work.
    harness.store->startRun(running, RunTrigger::manual, testNow - 1min);
    harness.store->addSampleProducts(testNow);
    AppModel& model = harness.makeModel();
    await(model.reload());
    // Mixed: one store surface synced an hour ago, the other never. Fresh: synced an hour ago.
    for (const PortfolioEntry& entry : model.entries()) {
        if (entry.id() != mixed && entry.product.name != "Fresh") continue;
        // A state is saved for the first surface alone. That covers all of Fresh, which has one,
        // and half of Mixed.
        const Surface& surface = entry.surfaces.front();
        harness.store->saveSurfaceSyncState(SurfaceSyncState{surface.id, entry.id(), std::nullopt, testNow - 1h, {}});
    }
    await(model.reload());

    await(model.syncMeasurements());
    // The order matters to ElementsAre: reviews, then metrics, then releases, and no call for any
    // other product.
    EXPECT_THAT(harness.engines->noted(),
                ElementsAre("syncReviews:Mixed", "syncMeasurements:Mixed", "refreshRoadmap:Mixed"));
    EXPECT_TRUE(model.syncingProducts().empty());
}

// Engines that fetch a product's outside data apart from writing it, whose first `failures` writes fail as a
// write to a database another process keeps locked does.
class BatchingEngines final : public FakeEngines, public OutsideDataRefreshing {
public:
    // The failures argument is how many saves are refused before one succeeds; 0 lets the first
    // through.
    BatchingEngines(EngineContext context, int failures) : FakeEngines(std::move(context)), failures_(failures) {}

    // Fetches the first `takes` products of each trip (all when it is 0), noting them per trip.
    std::vector<ProductOutsideData> fetchOutsideData(const std::vector<OutsideDataRequest>& products,
                                                     std::chrono::milliseconds, std::stop_token) override {
        std::vector<ProductOutsideData> found;
        std::string trip;
        for (const OutsideDataRequest& product : products) {
            // Returning fewer products than were offered is how a trip shows that it ended early.
            // The check comes before the product is added, so a limit of 2 gives exactly two.
            if (takes > 0 && found.size() == takes) break;
            const PortfolioEntry& entry = product.entry;
            // Notes the names as one text, such as P4,P5(no reviews),P6,P7, so that a test can
            // compare whole trips.
            trip += (trip.empty() ? "" : ",") + entry.product.name + (product.withReviews ? "" : "(no reviews)");
            ProductOutsideData data{.productID = entry.id(), .reviews = {}, .metrics = {}, .releases = {}};
            // One sync state, for the product's first surface and with no reviews, stands for a
            // successful fetch.
            data.reviews.push_back(SurfaceReviews{
                SurfaceSyncState{entry.surfaces.front().id, entry.id(), std::nullopt, testNow, {}}, {}});
            found.push_back(std::move(data));
        }
        note("fetch:" + trip);
        return found;
    }
    bool saveOutsideData(const std::vector<ProductOutsideData>& found, Date, std::stop_token) override {
        std::string products;
        for (const ProductOutsideData& product : found) {
            // The products carry identifiers alone, so each must have an entry in names; at()
            // throws for one that is missing.
            products += (products.empty() ? "" : ",") + names.at(product.productID);
        }
        note("save:" + products);
        std::lock_guard lock(mutex);
        // The count goes up first: with one failure allowed for, the first save compares 1 > 1 and
        // is refused, the second 2 > 1 and succeeds.
        return ++saves_ > failures_;
    }
    // Set before the model starts.
    std::map<Uuid, std::string> names;
    std::size_t takes = 0;

private:
    const int failures_;
    int saves_ = 0;
};

TEST_F(MeasurementRefresh, AFailedWriteOfTheSweepIsTriedAgainWithEverythingItFetched) {
    struct Case {
        int failures;
        std::vector<std::string> saves;
    };
    // With no failure there is one save, with one failure a second follows, and with ten the sweep
    // stops after three. Each retry names both products, so nothing fetched is dropped between
    // tries.
    const std::vector<Case> cases{
        {0, {"save:First,Second"}},
        {1, {"save:First,Second", "save:First,Second"}},
        // Given up after a few tries: the products stay due for the next pass.
        {10, {"save:First,Second", "save:First,Second", "save:First,Second"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.failures);
        ModelHarness local;
        const Uuid first = addProduct(*local.store, "First", {.surfaces = {{SurfaceKind::iPhone, "com.example.first"}}});
        const Uuid second = addProduct(*local.store, "Second", {.surfaces = {{SurfaceKind::android, "s.e"}}});
        AppEnvironment environment = local.environment();
        BatchingEngines* engines = nullptr;
        // The factory gives the engines away and keeps a plain pointer for reading the noted
        // calls. The pointer is null until the factory has run, which ASSERT_NE checks before it
        // is used.
        environment.engines = [&](const EngineContext& context) {
            auto made = std::make_unique<BatchingEngines>(context, test.failures);
            made->names = {{first, "First"}, {second, "Second"}};
            engines = made.get();
            return made;
        };
        AppModel& model = local.makeModel(std::move(environment));
        await(model.reload());
        await(model.syncMeasurements());
        ASSERT_NE(engines, nullptr);
        std::vector<std::string> saves;
        for (const std::string& call : engines->noted()) {
            if (call.starts_with("save:")) saves.push_back(call);
        }
        EXPECT_EQ(saves, test.saves);
        // The marks are cleared even when every save failed, so the products are free for the next
        // pass.
        EXPECT_TRUE(model.syncingProducts().empty());
    }
}

TEST_F(MeasurementRefresh, EveryDueProductIsRefreshedAndTheModelReadOnceAtTheEnd) {
    addProduct(*harness.store, "First", {.surfaces = {{SurfaceKind::iPhone, "com.example.first"}}});
    addProduct(*harness.store, "Second", {.surfaces = {{SurfaceKind::android, "s.e"}}});
    // The hook below captures this copy, which keeps the store alive for as long as the hook
    // exists.
    std::shared_ptr<PortfolioStore> store = harness.store;
    AppModel& model = harness.makeModel();
    // The review sync records its outcome for each surface, as the real one does.
    harness.engines->reviewSync = [store](const PortfolioEntry& entry) {
        for (const Surface& surface : entry.surfaces)
            store->saveSurfaceSyncState(SurfaceSyncState{surface.id, entry.id(), std::nullopt, testNow, {}});
    };
    await(model.reload());
    std::vector<std::size_t> syncingSeen;
    // Connected after the first reload, so that the sizes seen come from the sweep alone.
    QObject::connect(&model, &AppModel::syncingProductsChanged, &model,
                     [&] { syncingSeen.push_back(model.syncingProducts().size()); });
    QSignalSpy syncStates(&model, &AppModel::syncStatesChanged);

    await(model.syncMeasurements());
    EXPECT_THAT(harness.engines->noted(),
                ElementsAre("syncReviews:First", "syncMeasurements:First", "refreshRoadmap:First", "syncReviews:Second",
                            "syncMeasurements:Second", "refreshRoadmap:Second"));
    // One reload brought both products' sync states in; both stayed syncing until then.
    EXPECT_EQ(syncStates.count(), 1);
    EXPECT_EQ(model.syncStates().size(), 2u);
    // First is marked (1), then Second while First still is (2); after the reload the marks go one
    // at a time (1, 0).
    EXPECT_THAT(syncingSeen, ElementsAre(1u, 2u, 1u, 0u));
    EXPECT_TRUE(model.syncingProducts().empty());
}

// Products whose fetches end at once go many to a trip: each trip is offered twice as many as the one before
// while it fetches all it is offered, and one again after a trip that ended before the last of them.
TEST_F(MeasurementRefresh, TheSweepsTripsGrowWhileTheyFetchEverythingTheyAreOffered) {
    struct Case {
        std::size_t takes;
        std::vector<std::string> trips;
    };
    // Without a limit the offers are 1, 2 and 4 products, and the last trip takes the one that is
    // left. With a limit of 2 the third trip is offered P4 to P7 but ends after P5, so the next is
    // offered P6 alone; that one succeeds in full, and the offer doubles to P7 and P8.
    const std::vector<Case> cases{
        {0, {"fetch:P1", "fetch:P2,P3", "fetch:P4,P5,P6,P7", "fetch:P8"}},
        // Each trip ends after its first two products.
        {2, {"fetch:P1", "fetch:P2,P3", "fetch:P4,P5", "fetch:P6", "fetch:P7,P8"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.takes);
        ModelHarness local;
        std::map<Uuid, std::string> names;
        Uuid fifth;
        for (int number = 1; number <= 8; ++number) {
            const std::string name = "P" + std::to_string(number);
            const Uuid id = addProduct(*local.store, name, {.surfaces = {{SurfaceKind::iPhone, "com.example.p" + name}}});
            names[id] = name;
            // P5 sits in the middle, so its missing reviews must not break up or shorten the trip
            // it travels in.
            if (number == 5) fifth = id;
        }
        AppEnvironment environment = local.environment();
        BatchingEngines* engines = nullptr;
        environment.engines = [&](const EngineContext& context) {
            // No save fails here, so the trips are not mixed with retries.
            auto made = std::make_unique<BatchingEngines>(context, 0);
            made->names = names;
            made->takes = test.takes;
            engines = made.get();
            return made;
        };
        AppModel& model = local.makeModel(std::move(environment));
        await(model.reload());
        // An owner-started review sync of P5 is under way: the sweep fetches its metrics and releases only.
        model.insertBusyID(AppModel::BusySet::syncingProducts, fifth);
        await(model.syncMeasurements());
        ASSERT_NE(engines, nullptr);
        std::vector<std::string> trips;
        // Taken by value, because the mark is cut out of the text below.
        for (std::string call : engines->noted()) {
            if (!call.starts_with("fetch:")) continue;
            const std::string withoutReviews = "(no reviews)";
            const auto marked = call.find(withoutReviews);
            // Both sides must agree: a trip carries the mark exactly when P5 is in it. The mark is
            // then removed, so the expected trips can list plain names.
            EXPECT_EQ(marked == std::string::npos, call.find("P5") == std::string::npos) << call;
            if (marked != std::string::npos) call.erase(marked, withoutReviews.size());
            trips.push_back(call);
        }
        EXPECT_EQ(trips, test.trips);
        // The last noted call is one save with all eight products, in the order they were fetched,
        // however many trips it took.
        EXPECT_EQ(engines->noted().back(), "save:P1,P2,P3,P4,P5,P6,P7,P8");
        // Only the product whose own sync is under way stays marked.
        EXPECT_EQ(model.syncingProducts(), std::set<Uuid>{fifth});
    }
}

} // namespace
} // namespace bw::testsupport
