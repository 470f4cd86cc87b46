// What the tray menu says the application is doing.

#include "app/tests/ModelTestSupport.h"
#include "core/AIConnection.h"
#include "core/PortfolioEntry.h"
#include "core/RoutingSettings.h"

#include <gtest/gtest.h>

namespace bw::testsupport {
namespace {

using std::chrono::minutes;

// Puts entries, queue, limits and connections into the model by hand and compares the status lines
// it then reports. Helpers build an idle product, one with research under way and a Thursday
// schedule; each test gets a new model that is never started, so no background work adds to the
// state. Running work is reported first, and limits take the place of the next scheduled run.
PortfolioEntry entryNamed(const std::string& name) {
    PortfolioEntry entry;
    entry.product.id = Uuid::random();
    entry.product.name = name;
    return entry;
}

// The run carries the product's own id and an explicit step, because the entry's nextStepText()
// later supplies the expected status text.
PortfolioEntry runningEntry(const std::string& name) {
    PortfolioEntry entry = entryNamed(name);
    ProductRun run = ProductRun::started(Uuid::random(), entry.product.id, RunTrigger::manual, testNow - minutes(3));
    run.currentStep = RunStep::research;
    entry.activeRun = run;
    return entry;
}

// Day 5 at hour 9 comes out as Thursday 5 March 2026, 09:00, so days count from Sunday as 1. A
// schedule counts only when it is both enabled and confirmed, hence the two parameters.
RunSchedule thursdayMorning(const Uuid& productID, bool enabled, std::optional<Date> confirmedAt) {
    RunSchedule schedule;
    schedule.productID = productID;
    schedule.weekdays = {5};
    schedule.hour = 9;
    schedule.isEnabled = enabled;
    schedule.confirmedAt = confirmedAt;
    return schedule;
}

class WorkStatus : public ::testing::Test {
protected:
    WorkStatus() : model(harness.makeModel()) {}
    // Must stay declared before model: members are initialized in declaration order, and the
    // constructor binds model through harness.makeModel().
    ModelHarness harness;
    AppModel& model;
};

// Each entry misses one condition: the first is enabled but unconfirmed, the second confirmed but
// switched off.
TEST_F(WorkStatus, IdleWithoutAConfirmedScheduleSaysSo) {
    PortfolioEntry unconfirmed = entryNamed("Trailmark");
    unconfirmed.schedule = thursdayMorning(unconfirmed.product.id, true, std::nullopt);
    PortfolioEntry off = entryNamed("Pocket Ledger");
    off.schedule = thursdayMorning(off.product.id, false, testNow - minutes(60));
    model.setEntries({unconfirmed, off});
    EXPECT_FALSE(model.isWorking());
    EXPECT_EQ(model.workStatus(), std::vector<std::string>{"No research scheduled"});
    EXPECT_EQ(model.nextScheduledRun(unconfirmed), std::nullopt);
}

TEST_F(WorkStatus, IdleWithSchedulesNamesTheEarliestNextRun) {
    // Listed first although it runs at 15:00, six hours after the other, so taking the first entry
    // would name the wrong product.
    PortfolioEntry later = entryNamed("Pocket Ledger");
    later.schedule = thursdayMorning(later.product.id, true, testNow - minutes(60));
    later.schedule->hour = 15;
    PortfolioEntry sooner = entryNamed("Trailmark");
    sooner.schedule = thursdayMorning(sooner.product.id, true, testNow - minutes(60));
    model.setEntries({later, sooner});
    const auto next = model.nextScheduledRun(sooner);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->second, *parseDatabaseText("2026-03-05 09:00:00.000"));
    EXPECT_EQ(model.workStatus(), std::vector<std::string>{"Next: Trailmark, Thu 9:00 AM"});
}

TEST_F(WorkStatus, RunningResearchThenTheRestOfTheQueue) {
    const PortfolioEntry running = runningEntry("Trailmark");
    const PortfolioEntry second = entryNamed("Pocket Ledger");
    const PortfolioEntry third = entryNamed("Studio Hours");
    model.setEntries({running, second, third});
    // The queue still holds the product being researched, which is left out of the count: three
    // ids give "2 more".
    model.setQueuedRuns({running.product.id, second.product.id, third.product.id});
    EXPECT_TRUE(model.isWorking());
    EXPECT_EQ(model.workStatus(),
              (std::vector<std::string>{"Trailmark: " + running.nextStepText(), "2 more products queued"}));

    model.setQueuedRuns({running.product.id, second.product.id});
    EXPECT_EQ(model.workStatus().back(), "1 more product queued");

    model.setQueuedRuns({});
    // The entry with the active run goes too, so the digest alone has to make the model count as
    // working.
    model.setEntries({second});
    model.setIsWritingDigest(true);
    EXPECT_TRUE(model.isWorking());
    EXPECT_EQ(model.workStatus(), std::vector<std::string>{"Writing the Portfolio Digest"});
}

TEST_F(WorkStatus, EveryUsableConnectionAtItsLimitIsShownInsteadOfTheNextRun) {
    PortfolioEntry scheduled = entryNamed("Trailmark");
    scheduled.schedule = thursdayMorning(scheduled.product.id, true, testNow - minutes(60));
    model.setEntries({scheduled});
    const AIConnection plan = AIConnection::defaultConnection({AIProvider::anthropic, ConnectionMode::plan});
    model.setConnections({plan});
    // The limit is matched by connection id and ends an hour after testNow, which the line shows
    // as 11:30 AM.
    model.setLimits({ConnectionLimit{plan.id, testNow - minutes(5), testNow + minutes(60), "Limit"}});
    EXPECT_FALSE(model.isWorking());
    EXPECT_EQ(model.workStatus(), std::vector<std::string>{"AI limits reached, back around 11:30 AM"});

    // A connection without a limit is still usable.
    AIConnection key = AIConnection::defaultConnection({AIProvider::gemini, ConnectionMode::apiKey});
    key.isEnabled = true;
    model.setConnections({plan, key});
    EXPECT_EQ(model.workStatus(), std::vector<std::string>{"Next: Trailmark, Thu 9:00 AM"});

    // Without any connection there is no limits line.
    model.setConnections({});
    // The plan's limit is still set here. With no connections, "all are limited" would hold
    // trivially, so the empty list needs its own answer.
    EXPECT_EQ(model.workStatus().size(), 1u);
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // check.
    EXPECT_EQ(model.workStatus().front().rfind("Next: ", 0), 0u);
}

} // namespace
} // namespace bw::testsupport
