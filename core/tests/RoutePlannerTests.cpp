/*
 * Checks the order in which AI connections are to be tried for a job, and the records that order
 * rests on. Most planning tests send the five connections of example through planned, which fixes
 * the job type and the clock, and compare only the resulting ids. The other tests cover the budget
 * filter, the earliest end of the limits, the history built from usage and job records, and the
 * start of the month. The current time is passed in as an argument, so the results do not depend
 * on the real clock.
 */
#include "core/RoutePlanner.h"

#include <gtest/gtest.h>

#include <chrono>

namespace bw::route_planner_tests {
namespace {

using namespace std::chrono_literals;

// Handed to the code as the current time, so limits and windows can be placed exactly on a
// boundary or 1 ms beside it.
const Date now = dateFromMilliseconds(1'780'000'000'000);

// Every connection has the same provider, so that cannot affect the order, and the same
// "own-model", so a test can see when a route replaces it. Prices left out stay empty, which is
// not the same as a price of 0.
AIConnection connection(std::string id, ConnectionMode mode, std::optional<double> input = std::nullopt,
                        std::optional<double> output = std::nullopt) {
    AIConnection c;
    c.id = std::move(id);
    c.provider = AIProvider::anthropic;
    c.mode = mode;
    c.isEnabled = true;
    c.model = "own-model";
    c.inputPricePerMTok = input;
    c.outputPricePerMTok = output;
    return c;
}

std::vector<std::string> ids(const std::vector<AIConnection>& connections) {
    std::vector<std::string> result;
    for (const auto& c : connections) result.push_back(c.id);
    return result;
}

// Keys A (3 + 15), B (1 + 5) and C (no prices), plans P and Q.
std::vector<AIConnection> example() {
    // Plans and keys are mixed on purpose: an order such as P, Q, B, A, C cannot come from the
    // input order alone.
    return {connection("A", ConnectionMode::apiKey, 3, 15), connection("P", ConnectionMode::plan),
            connection("B", ConnectionMode::apiKey, 1, 5), connection("C", ConnectionMode::apiKey),
            connection("Q", ConnectionMode::plan)};
}

// The defaults mean no route, no limits and no history. The job type is always researchGoal, so
// routes and typical times in these tests must name that type to count.
std::vector<AIConnection> planned(const std::vector<AIConnection>& candidates, RoutingStrategy strategy,
                                  const std::optional<JobRoute>& route = std::nullopt,
                                  const std::vector<ConnectionLimit>& limits = {}, const RecentTokens& tokens = {},
                                  const TypicalSeconds& typical = {}) {
    return RoutePlanner::plan(candidates, AgentJobType::researchGoal, strategy, route, limits, tokens, typical, now);
}

ConnectionLimit limitUntil(std::string id, Date availableAfter) {
    // The limit was hit an hour before now, so only availableAfter decides whether it still holds.
    return ConnectionLimit{std::move(id), now - 1h, availableAfter, "limit"};
}

TEST(RoutePlannerTest, ConnectionsWithinBudget) {
    auto noBudget = connection("none", ConnectionMode::apiKey);
    // A budget of 0 differs from no budget: it leaves nothing to spend, so this connection is
    // dropped although it has no usage.
    auto zero = connection("zero", ConnectionMode::apiKey);
    zero.monthlyBudgetUSD = 0.0;
    auto spentAll = connection("spentAll", ConnectionMode::apiKey);
    spentAll.monthlyBudgetUSD = 10.0;
    auto centUnder = connection("centUnder", ConnectionMode::apiKey);
    centUnder.monthlyBudgetUSD = 10.0;
    auto unused = connection("unused", ConnectionMode::apiKey);
    unused.monthlyBudgetUSD = 5.0;
    auto disabled = connection("disabled", ConnectionMode::plan);
    disabled.isEnabled = false;

    // The last number is the amount spent, which must be below the budget: 10.0 of 10.0 is out,
    // 9.99 of 10.0 is in. Without a budget even 1000.0 is fine. A connection with no entry has
    // spent 0, so "unused" stays within its 5.0. The disabled one is dropped whatever it spent.
    const std::map<std::string, UsageSummary> usage = {
        {"none", {"none", 9, 0, 0, 1000.0}},
        {"spentAll", {"spentAll", 1, 0, 0, 10.0}},
        {"centUnder", {"centUnder", 1, 0, 0, 9.99}},
    };
    EXPECT_EQ(ids(RoutePlanner::connectionsWithinBudget({disabled, noBudget, zero, spentAll, centUnder, unused}, usage)),
              (std::vector<std::string>{"none", "centUnder", "unused"}));
}

TEST(RoutePlannerTest, FirstAvailableAfter) {
    const auto a = connection("A", ConnectionMode::plan);
    const auto b = connection("B", ConnectionMode::apiKey);
    // A date is given only when there are connections and every one of them is at a limit. With no
    // connections, the limit on A does not matter.
    EXPECT_EQ(RoutePlanner::firstAvailableAfter({}, {limitUntil("A", now + 1h)}, now), std::nullopt);
    EXPECT_EQ(RoutePlanner::firstAvailableAfter({a, b}, {limitUntil("A", now + 1h)}, now), std::nullopt);
    // B's limit ends exactly now and is over, so B can be used and there is nothing to wait for.
    EXPECT_EQ(RoutePlanner::firstAvailableAfter({a, b}, {limitUntil("A", now + 1h), limitUntil("B", now)}, now),
              std::nullopt);
    // Both are limited, so the earlier end counts: 2 hours, not 3, whatever the order of the
    // limits.
    EXPECT_EQ(RoutePlanner::firstAvailableAfter({a, b}, {limitUntil("B", now + 2h), limitUntil("A", now + 3h)}, now),
              now + 2h);
}

TEST(RoutePlannerTest, PlansFirstThenKeysCheapestFirst) {
    // Plans keep their given order. Keys follow by price: B (1 + 5 = 6), then A (3 + 15 = 18),
    // then C, which has no prices.
    EXPECT_EQ(ids(planned(example(), RoutingStrategy::plansFirst)),
              (std::vector<std::string>{"P", "Q", "B", "A", "C"}));
}

TEST(RoutePlannerTest, BuiltInCatalogueOrder) {
    std::vector<AIConnection> catalogue;
    for (const auto& key : ConnectionKey::builtIn()) {
        auto c = AIConnection::defaultConnection(key);
        // Turned on here so that the list does not depend on which connections are enabled by
        // default.
        c.isEnabled = true;
        catalogue.push_back(c);
    }
    // The order of the keys follows the default prices, so a change to those can change this list.
    EXPECT_EQ(ids(planned(catalogue, RoutingStrategy::plansFirst)),
              (std::vector<std::string>{"anthropic.plan", "openAI.plan", "deepSeek.apiKey", "anthropic.apiKey",
                                        "gemini.apiKey", "openAI.apiKey", "kimi.apiKey"}));
}

TEST(RoutePlannerTest, SpreadPlansPutsTheLeastUsedPlanFirst) {
    // Q has no entry and counts as 0 tokens, fewer than P's 40,000. The keys stay in price order
    // behind the plans.
    EXPECT_EQ(ids(planned(example(), RoutingStrategy::spreadPlans, std::nullopt, {}, {{"P", 40'000}})),
              (std::vector<std::string>{"Q", "P", "B", "A", "C"}));
    // Equal counts keep the given order.
    EXPECT_EQ(ids(planned(example(), RoutingStrategy::spreadPlans, std::nullopt, {}, {{"P", 5}, {"Q", 5}})),
              (std::vector<std::string>{"P", "Q", "B", "A", "C"}));
}

TEST(RoutePlannerTest, FastestOrdersByTypicalTimeForTheKind) {
    auto withoutC = example();
    // Removes C by its position, so this line must follow any change to the order in example.
    withoutC.erase(withoutC.begin() + 3);
    const TypicalSeconds typical = {
        {"P", {{AgentJobType::researchGoal, 120.0}}},
        {"B", {{AgentJobType::researchGoal, 30.0}}},
        {"A", {{AgentJobType::scanChanges, 1.0}}}, // another kind does not count
    };
    // B (30 s) comes before P (120 s). Q and A have no time for researchGoal and go last, the plan
    // before the key.
    EXPECT_EQ(ids(planned(withoutC, RoutingStrategy::fastest, std::nullopt, {}, {}, typical)),
              (std::vector<std::string>{"B", "P", "Q", "A"}));
}

TEST(RoutePlannerTest, RouteMovesItsConnectionFirst) {
    // A route must win over every strategy, so the same checks run for each of them.
    for (RoutingStrategy strategy : allCases<RoutingStrategy>) {
        SCOPED_TRACE(std::string(storedValue(strategy)));
        const auto withModel = planned(example(), strategy, JobRoute{AgentJobType::researchGoal, "A", "route-model"});
        // Stops the test here if the plan is empty, because reading element 0 of an empty vector
        // is undefined.
        ASSERT_FALSE(withModel.empty());
        EXPECT_EQ(withModel[0].id, "A");
        EXPECT_EQ(withModel[0].model, "route-model");
        // Still five: the connection is moved to the front, not added a second time.
        EXPECT_EQ(withModel.size(), 5u);

        // An empty model in the route keeps the connection's own model.
        const auto ownModel = planned(example(), strategy, JobRoute{AgentJobType::researchGoal, "A", ""});
        EXPECT_EQ(ownModel[0].id, "A");
        EXPECT_EQ(ownModel[0].model, "own-model");
    }
    // The route only changes the model of its own connection.
    const auto routed = planned(example(), RoutingStrategy::plansFirst,
                                JobRoute{AgentJobType::researchGoal, "B", "x"});
    EXPECT_EQ(ids(routed), (std::vector<std::string>{"B", "P", "Q", "A", "C"}));
    EXPECT_EQ(routed[1].model, "own-model");
}

TEST(RoutePlannerTest, LimitsDropConnectionsUntilTheyAreOver) {
    const JobRoute routeToA{AgentJobType::researchGoal, "A", "route-model"};
    // A route to a connection at its limit has no effect.
    EXPECT_EQ(ids(planned(example(), RoutingStrategy::plansFirst, routeToA, {limitUntil("A", now + 1s)})),
              (std::vector<std::string>{"P", "Q", "B", "C"}));
    // A limit that ends now is over.
    EXPECT_EQ(ids(planned(example(), RoutingStrategy::plansFirst, std::nullopt, {limitUntil("P", now)})),
              (std::vector<std::string>{"P", "Q", "B", "A", "C"}));
    // Every connection limited: nothing to plan.
    std::vector<ConnectionLimit> all;
    // Limits are tied to connections by id, so the ids come from example itself and none is
    // missed.
    for (const auto& c : example()) all.push_back(limitUntil(c.id, now + 1h));
    EXPECT_TRUE(planned(example(), RoutingStrategy::fastest, routeToA, all).empty());
}

TEST(RoutingHistoryTest, FromRecordsUsesTheWindowsAndTheUpperMedian) {
    const auto usage = [](std::string id, std::int64_t in, std::int64_t out, Date at) {
        return UsageEntry{Uuid::random(), Uuid::random(), std::move(id), "m", in, out, std::nullopt,
                          UsageAccuracy::exact, at};
    };
    // The job starts the given number of seconds before it finishes, so its duration is finish
    // minus start.
    const auto job = [](std::string id, AgentJobType type, AgentJobStatus status, double seconds, Date finished) {
        const auto duration = std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
        return AgentJob{Uuid::random(), type, std::nullopt, std::move(id), status, std::nullopt, std::nullopt,
                        finished - duration, finished};
    };
    // Both window starts are inside their windows: a record exactly on the edge counts, one 1 ms
    // older does not.
    const Date weekAgo = now - std::chrono::seconds(RoutingHistory::recentTokensWindowSeconds);
    const Date monthAgo = now - std::chrono::seconds(RoutingHistory::typicalSecondsWindowSeconds);
    // P's tokens are 100 + 50 = 150, without the entry 1 ms too old, and "old" gets no entry at
    // all. Among P's jobs the failed one and the one finished too early, both 1 s long, are left
    // out; counting either would lower the median from 30 to 20.
    const auto history = RoutingHistory::fromRecords(
        {usage("P", 100, 50, weekAgo), usage("P", 1, 1, weekAgo - 1ms), usage("Q", 7, 3, now),
         usage("old", 1, 1, weekAgo - 1h)},
        {job("P", AgentJobType::researchGoal, AgentJobStatus::succeeded, 40, now),
         job("P", AgentJobType::researchGoal, AgentJobStatus::succeeded, 10, monthAgo),
         job("P", AgentJobType::researchGoal, AgentJobStatus::succeeded, 30, now),
         job("P", AgentJobType::researchGoal, AgentJobStatus::succeeded, 20, now),
         job("P", AgentJobType::researchGoal, AgentJobStatus::failed, 1, now),
         job("P", AgentJobType::researchGoal, AgentJobStatus::succeeded, 1, monthAgo - 1ms),
         job("Q", AgentJobType::scanChanges, AgentJobStatus::succeeded, 5, now)},
        now);
    EXPECT_EQ(history.recentTokens, (RecentTokens{{"P", 150}, {"Q", 10}}));
    // P's researchGoal durations 10, 20, 30, 40: the upper middle.
    EXPECT_EQ(history.typicalSeconds,
              (TypicalSeconds{{"P", {{AgentJobType::researchGoal, 30.0}}}, {"Q", {{AgentJobType::scanChanges, 5.0}}}}));
    // The input need not be sorted: 3, 1, 2 has the middle value 2. An empty list has no median.
    EXPECT_EQ(RoutingHistory::median({3, 1, 2}), 2.0);
    EXPECT_EQ(RoutingHistory::median({}), std::nullopt);
}

TEST(RoutePlannerTest, MonthStart) {
    const Calendar calendar = *Calendar::named("America/New_York");
    // The month begins at local midnight, even when the clocks have changed since then.
    EXPECT_EQ(RoutePlanner::monthStart(*calendar.date(2026, 3, 31, 23, 59), calendar), *calendar.date(2026, 3, 1));
    // 03:00 UTC on 1 April is still 23:00 on 31 March in New York, so the month is March.
    EXPECT_EQ(RoutePlanner::monthStart(*parseIso("2026-04-01T03:00:00Z"), calendar), *calendar.date(2026, 3, 1));
}

} // namespace
} // namespace bw::route_planner_tests
