// Operations that run on by themselves after their caller returned: the model's worker pool resumes every
// one still waiting when the model goes, so each ends while the model exists and none is left behind.

#include "app/model/EngineCall.h"
#include "app/model/UserDefaults.h"
#include "app/tests/BackgroundFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace bw::testsupport {
namespace {

int doubled(int value) { return value * 2; }

int counted(std::atomic<int>* runs) { return ++*runs; }

// Two awaits one after another; `held` lives as long as the operation does.
QCoro::Task<void> twoSteps(QThreadPool* pool, std::shared_ptr<int> held, std::vector<std::string>* log,
                           std::atomic<int>* runs) {
    const int first = co_await onWorker(pool, &doubled, 21);
    log->push_back("first " + std::to_string(first));
    try {
        co_await onWorker(pool, &counted, runs);
        log->push_back("second ran");
    } catch (const OperationCancelled&) {
        log->push_back("second refused");
    }
    static_cast<void>(held);
}

TEST(WorkerPoolClosing, AWaitingOperationRunsToItsEndAndLaterWorkIsRefused) {
    WorkerPool pool;
    const auto held = std::make_shared<int>(0);
    std::vector<std::string> log;
    std::atomic<int> runs{0};

    twoSteps(&pool, held, &log, &runs); // runs on by itself
    EXPECT_EQ(pool.waitingCount(), 1U);
    EXPECT_EQ(held.use_count(), 2);

    pool.close();
    EXPECT_EQ(log, (std::vector<std::string>{"first 42", "second refused"}));
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(held.use_count(), 1); // the operation has ended and freed what it held
    EXPECT_EQ(pool.waitingCount(), 0U);
}

TEST(WorkerPoolClosing, AnOpenPoolResumesOperationsAsTheirWorkFinishes) {
    WorkerPool pool;
    const auto held = std::make_shared<int>(0);
    std::vector<std::string> log;
    std::atomic<int> runs{0};

    await(twoSteps(&pool, held, &log, &runs));
    EXPECT_EQ(log, (std::vector<std::string>{"first 42", "second ran"}));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(pool.waitingCount(), 0U);
    pool.close(); // nothing left to do
    EXPECT_EQ(held.use_count(), 1);
}

bool wasCalled(FakeEngines& engines, const std::string& call) {
    const std::vector<std::string> calls = engines.noted();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

TEST(AcknowledgingSetup, QueuesTheRunsThatFellDueWhileAIWorkWaited) {
    ModelHarness harness;
    addProduct(*harness.store, "Due"); // never researched: due
    AppModel& model = harness.makeModel();
    await(model.reload());
    harness.engines->run = [](const PortfolioEntry& entry, RunTrigger trigger, const std::function<void()>&) {
        return ProductRun::started(Uuid::random(), entry.id(), trigger, testNow);
    };

    model.acknowledgeSetup();
    ASSERT_TRUE(settle([&] { return wasCalled(*harness.engines, "run:Due") && !model.isProcessingQueue(); }));
    EXPECT_TRUE(model.queuedRuns().empty());
}

// The due check is still waiting for its worker when the model goes: it is resumed and ends at once, starts
// no research, tells no one and leaves nothing behind.
TEST(AcknowledgingSetup, AModelThatGoesFirstEndsTheDueCheckCleanly) {
    ModelHarness harness;
    addProduct(*harness.store, "Due");
    AppModel& model = harness.makeModel();
    await(model.reload());
    FakeEngines* engines = harness.engines;
    std::atomic<int> runs{0};
    engines->run = [&runs](const PortfolioEntry& entry, RunTrigger trigger, const std::function<void()>&) {
        ++runs;
        return ProductRun::started(Uuid::random(), entry.id(), trigger, testNow);
    };

    // The limit query stays on its worker for a while, so the due check is surely waiting for it when the
    // model goes (a query that ended at once would let the check go on before the model went).
    engines->hold = [](const std::string& call) {
        if (call == "limitedUntil") std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    model.acknowledgeSetup();
    harness.model.reset();

    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(harness.notifier->posted.empty());
    EXPECT_TRUE(harness.defaults().boolValue(DefaultsKey::setupAcknowledged));
}

} // namespace
} // namespace bw::testsupport
