// The run queue: one research run at a time in request order, a product at most once, and what the owner is
// told after each run.

#include "app/tests/BackgroundFixture.h"
#include "app/tests/PortfolioRecords.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

namespace bw::testsupport {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using Posted = std::pair<std::string, std::string>;

struct RunQueue : ::testing::Test {
    ModelHarness harness;
    // Null until makeModel sets it; idle() dereferences it, so makeModel has to come first.
    AppModel* model = nullptr;
    std::vector<std::pair<std::string, RunTrigger>> started;
    // Runs of products named here wait until the test lets them go.
    std::map<std::string, std::shared_future<void>> held;
    // New recommendations each product's run adds.
    std::map<std::string, int> added;

    void SetUp() override { acknowledge(harness); }

    AppModel& makeModel() {
        model = &harness.makeModel();
        // Installed on each call, so a test that wants another engine has to replace it after
        // makeModel.
        harness.engines->run = [this](const PortfolioEntry& entry, RunTrigger trigger, const std::function<void()>&) {
            // Noted before the wait, so a held run already counts as started.
            started.emplace_back(entry.product.name, trigger);
            if (auto hold = held.find(entry.product.name); hold != held.end()) hold->second.wait();
            std::vector<Recommendation> recommendations;
            // Looking up a product not named in added inserts it with 0, so its run adds no
            // recommendations.
            for (int index = 0; index < added[entry.product.name]; ++index) {
                recommendations.push_back(sampleRecommendation(entry.id(), "New " + std::to_string(index), testNow));
            }
            harness.store->insertRecommendations(recommendations);
            return ProductRun::started(Uuid::random(), entry.id(), trigger, testNow);
        };
        // The products are in the store before this, so once the reload is done the model knows
        // them and can queue them.
        await(model->reload());
        return *model;
    }

    // False if the queue is still busy when settle gives up; the tests assert on it so that they
    // do not go on to check half-finished runs.
    bool idle() { return settle([this] { return !model->isProcessingQueue(); }); }
};

TEST_F(RunQueue, AProductQueuedTwiceRunsOnceWithTheFirstTrigger) {
    const Uuid first = addProduct(*harness.store, "First");
    const Uuid second = addProduct(*harness.store, "Second");
    std::promise<void> release;
    // Holding the first run keeps it under way while the other requests arrive, so the queue can
    // be inspected in a known state.
    held["First"] = release.get_future().share();
    AppModel& model = makeModel();

    model.queueRun(first, RunTrigger::manual);
    model.queueRun(second, RunTrigger::scheduled);
    // The product is already waiting, so this request neither adds a second run nor replaces the
    // scheduled trigger.
    model.queueRun(second, RunTrigger::manual);
    model.queueRun(first, RunTrigger::scheduled); // its run is under way
    // The run under way still counts among the queued runs, but its trigger has been taken out,
    // which leaves just the second product in the trigger map.
    EXPECT_EQ(model.queuedRuns(), (std::vector<Uuid>{first, second}));
    EXPECT_EQ(model.queuedTriggers(), (AppModel::TriggerMap{{second, RunTrigger::scheduled}}));
    release.set_value();
    ASSERT_TRUE(idle());

    EXPECT_THAT(started, ElementsAre(std::pair<std::string, RunTrigger>("First", RunTrigger::manual),
                                     std::pair<std::string, RunTrigger>("Second", RunTrigger::scheduled)));
    EXPECT_TRUE(model.queuedRuns().empty());
    EXPECT_TRUE(model.queuedTriggers().empty());
}

TEST_F(RunQueue, AProductWithARunInProgressIsNotQueued) {
    const Uuid running = addProduct(*harness.store, "Running");
    // The run is opened in the store, not through the queue, and before makeModel, so the model
    // learns of it by loading.
    harness.store->startRun(running, RunTrigger::manual, testNow - 1min);
    AppModel& model = makeModel();
    model.queueRun(running, RunTrigger::manual);
    EXPECT_TRUE(model.queuedRuns().empty());
    EXPECT_FALSE(model.isProcessingQueue());
}

TEST_F(RunQueue, ThreeProductsRunInRequestOrder) {
    const Uuid a = addProduct(*harness.store, "A");
    const Uuid b = addProduct(*harness.store, "B");
    const Uuid c = addProduct(*harness.store, "C");
    AppModel& model = makeModel();
    // Requested as C, A, B, which matches neither the order the products were added nor that of
    // their names.
    model.queueRun(c, RunTrigger::manual);
    model.queueRun(a, RunTrigger::manual);
    model.queueRun(b, RunTrigger::manual);
    ASSERT_TRUE(idle());
    std::vector<std::string> names;
    for (const auto& [name, trigger] : started) names.push_back(name);
    EXPECT_THAT(names, ElementsAre("C", "A", "B"));
}

TEST_F(RunQueue, AProductDeletedWhileQueuedIsSkippedWithoutANotice) {
    const Uuid kept = addProduct(*harness.store, "Kept");
    const Uuid deleted = addProduct(*harness.store, "Deleted");
    std::promise<void> release;
    held["Kept"] = release.get_future().share();
    AppModel& model = makeModel();
    model.queueRun(kept, RunTrigger::manual);
    model.queueRun(deleted, RunTrigger::manual);
    // The first run is still held here, so the product is removed while it waits. The reload must
    // finish before the release, so that the model knows of the deletion when the queue reaches
    // it.
    harness.store->deleteProduct(deleted);
    await(model.reload());
    release.set_value();
    ASSERT_TRUE(idle());

    EXPECT_EQ(started.size(), 1u);
    // Nothing is set in added for the kept product, hence the 0. The deleted one must add no
    // second notice.
    EXPECT_THAT(harness.notifier->posted, ElementsAre(Posted("Kept", "0 new recommendations to review.")));
    EXPECT_TRUE(model.queuedRuns().empty());
}

TEST_F(RunQueue, TheNoticeCountsTheNewRecommendations) {
    const struct {
        int added;
        std::string body;
    } cases[] = {
        {3, "3 new recommendations to review."},
        {1, "1 new recommendation to review."},
        {0, "0 new recommendations to review."},
    };
    const Uuid productID = addProduct(*harness.store, "Trailmark");
    // Stored before any run, so it must not be counted: otherwise the first case would report 4
    // instead of 3.
    harness.store->insertRecommendations({sampleRecommendation(productID, "Older", testNow - 1h)});
    AppModel& model = makeModel();
    // The cases share one store, so recommendations pile up. Before the second case there are 4,
    // and its notice must still say 1, not 5.
    for (const auto& one : cases) {
        SCOPED_TRACE(one.body);
        harness.notifier->posted.clear();
        added["Trailmark"] = one.added;
        model.queueRun(productID, RunTrigger::scheduled);
        ASSERT_TRUE(idle());
        EXPECT_THAT(harness.notifier->posted, ElementsAre(Posted("Trailmark", one.body)));
    }
    EXPECT_FALSE(model.errorMessage());
}

TEST_F(RunQueue, AFailedRunShowsTheErrorAlertOnlyWhenTheOwnerStartedIt) {
    const Uuid productID = addProduct(*harness.store, "Trailmark");
    AppModel& model = makeModel();
    // Replaces the engine makeModel installed. It fails whatever the trigger, so the two runs
    // below differ just in who asked for them.
    harness.engines->run = [](const PortfolioEntry&, RunTrigger, const std::function<void()>&) -> ProductRun {
        throw AgentError::failed("The connection dropped.");
    };

    model.queueRun(productID, RunTrigger::scheduled);
    ASSERT_TRUE(idle());
    // A scheduled run's failure is told by the notice alone; the error alert stays unset.
    EXPECT_FALSE(model.errorMessage());
    EXPECT_THAT(harness.notifier->posted,
                ElementsAre(Posted("Trailmark", "Research didn't finish. The connection dropped.")));

    // Without this the scheduled run's notice would still be there, and the check below expects
    // exactly one.
    harness.notifier->posted.clear();
    model.queueRun(productID, RunTrigger::manual);
    ASSERT_TRUE(idle());
    EXPECT_EQ(model.errorMessage(), "The connection dropped.");
    EXPECT_THAT(harness.notifier->posted,
                ElementsAre(Posted("Trailmark", "Research didn't finish. The connection dropped.")));
}

} // namespace
} // namespace bw::testsupport
