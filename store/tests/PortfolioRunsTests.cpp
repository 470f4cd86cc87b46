/*
 * Tests the record of work done for a product: starting and updating runs, closing runs that were
 * cut off, saving the schedule, and storing findings and recommendations in batches. Each test has
 * a fresh in-memory store with one product, which the rows must refer to. Most checks compare
 * whole records, so a field changed by accident fails a test too. Batches go in completely or not
 * at all, and lists of findings and runs come back newest first.
 */
#include "store/tests/PortfolioFixtures.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

using namespace testsupport;

class RunsTest : public ::testing::Test {
protected:
    std::shared_ptr<PortfolioStore> store = PortfolioStore::inMemory();
    Product product = makeProduct("Trailmark");

    void SetUp() override { insertOne(*store, product); }
};

TEST_F(RunsTest, StartRunInsertsARunningRecordEveryTime) {
    const ProductRun first = store->startRun(product.id, RunTrigger::scheduled, t0);
    const ProductRun second = store->startRun(product.id, RunTrigger::manual, t0 + 1s);
    // The returned record has to equal a freshly started one, and the check below shows that the
    // same record is in the database.
    EXPECT_EQ(first, ProductRun::started(first.id, product.id, RunTrigger::scheduled, t0));
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(fetch<ProductRun>(*store, first.id), first);
    EXPECT_EQ(rowCount(*store, "productRun"), 2);

    EXPECT_THROW(store->startRun(Uuid::random(), RunTrigger::manual, t0), DatabaseError); // no such product
    // The failed start leaves no row behind, so the count is still two.
    EXPECT_EQ(rowCount(*store, "productRun"), 2);
}

TEST_F(RunsTest, UpdateRunRewritesTheRowAndFailsWhenItIsGone) {
    ProductRun run = store->startRun(product.id, RunTrigger::manual, t0);
    run.status = RunStatus::succeeded;
    run.currentStep = RunStep::propose;
    run.summary = "Three new recommendations";
    run.finishedAt = t0 + 90s;
    store->updateRun(run);
    EXPECT_EQ(fetch<ProductRun>(*store, run.id), run);

    // Built but never stored. Updating it must fail with recordNotFound rather than insert it, as
    // the row count at the end confirms.
    const ProductRun missing = ProductRun::started(Uuid::random(), product.id, RunTrigger::manual, t0);
    try {
        store->updateRun(missing);
        FAIL() << "updating a missing run must fail";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.kind(), DatabaseErrorKind::recordNotFound);
    }
    EXPECT_EQ(rowCount(*store, "productRun"), 1);
}

TEST_F(RunsTest, RepairClosesOnlyRunningRunsEachAtItsOwnTime) {
    // The step, summary and warning are filled in so that the comparison below would notice if the
    // repair wiped them.
    ProductRun running = makeRun(product.id, RunStatus::running, t0);
    running.currentStep = RunStep::listen;
    running.summary = "half way";
    running.warning = "Screens were skipped.";
    const ProductRun alsoRunning = makeRun(product.id, RunStatus::running, t0 + 1s);
    std::vector<ProductRun> finished;
    for (RunStatus status : {RunStatus::succeeded, RunStatus::failed, RunStatus::interrupted}) {
        finished.push_back(makeRun(product.id, status, t0 + 2s));
    }
    insertAll(*store, std::vector{running, alsoRunning});
    insertAll(*store, finished);

    // Every call moves this clock on by a second, so the first answer is t0 + 1h + 1s. Two runs
    // closed with one shared reading would get equal times and fail the test.
    Date clockTime = t0 + 1h;
    store->repairInterruptedRuns([&] { return clockTime += 1s; });

    const auto repaired = fetch<ProductRun>(*store, running.id);
    const auto repairedToo = fetch<ProductRun>(*store, alsoRunning.id);
    for (const auto& [before, after] : {std::pair{running, repaired}, std::pair{alsoRunning, repairedToo}}) {
        ProductRun expected = before;
        expected.status = RunStatus::interrupted;
        expected.errorMessage = "The app closed before this run finished.";
        // Which run is repaired first is left open, so the time is taken from the result and
        // checked separately below.
        expected.finishedAt = after->finishedAt;
        EXPECT_EQ(after, expected);
        ASSERT_TRUE(after->finishedAt);
        EXPECT_GT(*after->finishedAt, t0 + 1h);
    }
    EXPECT_NE(repaired->finishedAt, repairedToo->finishedAt);
    for (const auto& run : finished) EXPECT_EQ(fetch<ProductRun>(*store, run.id), run);
}

TEST_F(RunsTest, RepairWithNothingRunningWritesNothing) {
    const ProductRun done = makeRun(product.id, RunStatus::succeeded, t0);
    insertOne(*store, done);
    // Counts how often the clock is asked: with no running run it must not be read at all.
    int calls = 0;
    store->repairInterruptedRuns([&] {
        ++calls;
        return t0;
    });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(fetch<ProductRun>(*store, done.id), done);
}

TEST_F(RunsTest, ScheduleIsSavedOncePerProduct) {
    RunSchedule schedule{.productID = product.id, .weekdays = {2}, .hour = 6, .maxRecommendations = 5,
                         .isEnabled = true, .confirmedAt = std::nullopt};
    store->saveSchedule(schedule);
    schedule.weekdays = {2, 4};
    schedule.confirmedAt = t0;
    // A product has one schedule, so the second save replaces the first, weekdays and confirmation
    // included.
    store->saveSchedule(schedule);
    EXPECT_EQ(fetchEvery<RunSchedule>(*store), std::vector{schedule});
}

TEST_F(RunsTest, InsertsAreAllOrNothing) {
    // An empty batch is accepted and stores nothing.
    store->insertFindings({});
    EXPECT_EQ(rowCount(*store, "finding"), 0);

    const Finding finding = makeFinding(product.id, t0);
    Finding orphan = makeFinding(Uuid::random(), t0 + 1s); // names no product
    // The valid finding comes first, so it has to be rolled back when the orphan after it fails.
    EXPECT_THROW(store->insertFindings({finding, orphan}), DatabaseError);
    EXPECT_EQ(rowCount(*store, "finding"), 0);

    const auto recommendation = makeRecommendation(product.id);
    EXPECT_THROW(store->insertRecommendations({recommendation, recommendation}), DatabaseError);
    EXPECT_EQ(rowCount(*store, "recommendation"), 0);
    // The same recommendation can be stored now, which shows that the failed batch left no row
    // with its ID.
    store->insertRecommendations({recommendation});
    EXPECT_EQ(store->fetchRecommendations(), std::vector{recommendation});
}

TEST_F(RunsTest, FindingsNewestFirstAndRecentRunsLimited) {
    const Finding older = makeFinding(product.id, t0);
    const Finding newer = makeFinding(product.id, t0 + 1min);
    store->insertFindings({older, newer});
    EXPECT_EQ(store->fetchFindings(), (std::vector{newer, older}));

    const ProductRun nine = makeRun(product.id, RunStatus::succeeded, t0);
    const ProductRun eleven = makeRun(product.id, RunStatus::interrupted, t0 + 2h);
    const ProductRun ten = makeRun(product.id, RunStatus::running, t0 + 1h);
    // Inserted out of time order on purpose, so the expected order can only come from sorting by
    // time. The running and interrupted ones count as recent runs just like the finished one.
    insertAll(*store, std::vector{nine, eleven, ten});
    EXPECT_EQ(store->fetchRecentRuns(2), (std::vector{eleven, ten}));
    EXPECT_EQ(store->fetchRecentRuns(10).size(), 3u);
    EXPECT_TRUE(store->fetchRecentRuns(0).empty());
    // SQLite takes a negative LIMIT to mean no limit, so passing -1 straight through would return
    // all three runs instead of none.
    EXPECT_TRUE(store->fetchRecentRuns(-1).empty());
}

} // namespace
} // namespace bw
