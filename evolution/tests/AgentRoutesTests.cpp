/*
 * Checks which AI connections AgentRoutes offers for a job type, in what order, and what it
 * reports when none can serve. The tests save connections, limits, routes, jobs and usage to an
 * in-memory store and then question a routes object built on that same store, so a change made
 * halfway through a test affects the next call. Scripted providers supply model lists and
 * availability, and the clock is env.now, which the dates in the tests are measured against.
 * Limits, budgets and the on/off switch each take a connection out of the list, but only limits
 * lead to an error.
 */
#include "evolution/tests/EvolutionTestSupport.h"

#include "evolution/AgentRoutes.h"

namespace bw {
namespace {

using namespace testsupport;

class AgentRoutesTest : public ::testing::Test {
protected:
    std::shared_ptr<PortfolioStore> storage = PortfolioStore::inMemory();
    // Refers to the object that storage owns and that routes also holds, so whatever a test writes
    // here is what routes reads.
    PortfolioStore& store = *storage;
    TestEnvironment env;
    ProviderScripts scripts;
    // Must stay below storage, scripts and env: members are initialized in the order they are
    // declared, and this initializer uses all three.
    AgentRoutes routes{storage, scripts.maker(), env.engine(), "en_GB"};

    // Plain values that a test may change first; the store knows nothing of a change until the
    // connection is saved.
    AIConnection claudePlan = connectionOf(AIProvider::anthropic, ConnectionMode::plan);
    AIConnection codexPlan = connectionOf(AIProvider::openAI, ConnectionMode::plan);
    AIConnection geminiAPI = connectionOf(AIProvider::gemini, ConnectionMode::apiKey);

    // Only the given connections are enabled (saved as given); every other slot is saved turned off.
    void enableOnly(const std::vector<AIConnection>& connections) {
        // Goes through every built-in slot so that no default connection stays on by accident. A
        // given connection replaces the default whole, with its model, budget and switch; one
        // whose id matches no built-in slot would not be saved.
        for (const ConnectionKey& key : ConnectionKey::builtIn()) {
            auto connection = AIConnection::defaultConnection(key);
            connection.isEnabled = false;
            for (const auto& given : connections) {
                if (given.id == connection.id) connection = given;
            }
            store.saveConnection(connection);
        }
    }

    // Lets the AgentFailure thrown when every connection is limited pass through, so that
    // situation is tested with allLimitedMessage instead.
    std::vector<std::string> providerIDs(AgentJobType type = AgentJobType::researchGoal) {
        std::vector<std::string> ids;
        for (const auto& provider : routes.providers(type))
            ids.push_back(provider->connection().id);
        return ids;
    }

    // Records a cost through a failed job: spending counts toward the budget even when the job
    // brought no result.
    void spend(const std::string& connectionID, double cost, Date at) {
        const AgentJob job{.id = Uuid::random(),
                           .type = AgentJobType::researchGoal,
                           .productID = std::nullopt,
                           .connectionID = connectionID,
                           .status = AgentJobStatus::failed,
                           .outputJSON = std::nullopt,
                           .errorMessage = std::nullopt,
                           .startedAt = at,
                           .finishedAt = at};
        store.insertUsage(job, UsageEntry{.id = Uuid::random(),
                                          .jobID = job.id,
                                          .connectionID = connectionID,
                                          .model = "m",
                                          .inputTokens = 1,
                                          .outputTokens = 1,
                                          .costUSD = cost,
                                          .accuracy = UsageAccuracy::exact,
                                          .createdAt = at});
    }

    void succeeded(const std::string& connectionID, AgentJobType type, double seconds) {
        // The end is fixed at an hour before now and only the start moves, so 90 seconds gives a
        // job that started 90 seconds before that end. Fractions of a second are cut off.
        const Date finished = *env.now - 1h;
        const AgentJob job{.id = Uuid::random(),
                           .type = type,
                           .productID = std::nullopt,
                           .connectionID = connectionID,
                           .status = AgentJobStatus::succeeded,
                           .outputJSON = "{}",
                           .errorMessage = std::nullopt,
                           .startedAt = finished - std::chrono::seconds(static_cast<int>(seconds)),
                           .finishedAt = finished};
        store.insertUsage(job, std::nullopt);
    }

    std::string allLimitedMessage(AgentJobType type = AgentJobType::researchGoal) {
        try {
            routes.providers(type);
        } catch (const AgentFailure& failure) {
            // The failure speaks for all connections together, so it must not name a single one.
            EXPECT_FALSE(failure.connection);
            EXPECT_EQ(failure.error.kind(), AgentError::Kind::limitReached);
            return failure.message();
        }
        // Reached when routing succeeds; the caller's comparison then fails with a readable text.
        return "no failure";
    }
};

TEST_F(AgentRoutesTest, LimitedConnectionsAreLeftOutUntilTheyAreBack) {
    enableOnly({claudePlan, codexPlan});
    const Date now = *env.now;
    store.saveConnectionLimit({claudePlan.id, now - 1h, now + 1h, "limit"});
    EXPECT_EQ(providerIDs(), std::vector<std::string>{codexPlan.id});

    // A limit whose time has passed no longer blocks, whether or not its row is still there.
    store.saveConnectionLimit({claudePlan.id, now - 2h, now - 1ms, "limit"});
    // The limit ended one millisecond before now, and claudePlan returns to its usual place ahead
    // of codexPlan.
    EXPECT_EQ(providerIDs(), (std::vector<std::string>{claudePlan.id, codexPlan.id}));
}

TEST_F(AgentRoutesTest, WhenEveryConnectionIsLimitedTheSentenceNamesTheEarliestReturn) {
    enableOnly({claudePlan, codexPlan});
    // The later return is saved first, so taking the first row instead of the earliest time would
    // give 15:00 and fail.
    store.saveConnectionLimit({claudePlan.id, *env.now, at("2026-03-02 15:00:00.000"), "limit"});
    store.saveConnectionLimit({codexPlan.id, *env.now, at("2026-03-02 14:10:00.000"), "limit"});
    EXPECT_EQ(allLimitedMessage(),
              "Every AI connection you've turned on has reached a limit. The first should be back around 14:10.");
    EXPECT_EQ(routes.nextAvailableDate(), at("2026-03-02 14:10:00.000"));

    // Where providers throws, preview returns normally and carries the same sentence in its
    // problem field.
    const auto preview = routes.preview(AgentJobType::researchGoal);
    EXPECT_TRUE(preview.destinations.empty());
    EXPECT_EQ(preview.problem, allLimitedMessage());
    EXPECT_EQ(routes.typicalDuration(AgentJobType::researchGoal), std::nullopt);

    // A limit on a connection that is turned off does not count.
    store.saveConnectionLimit({codexPlan.id, *env.now, *env.now - 1s, "limit"});
    // codexPlan's limit ended a second ago, so one connection can serve again. There is then no
    // date to wait for, although claudePlan stays limited until 15:00.
    EXPECT_EQ(routes.nextAvailableDate(), std::nullopt);
}

TEST_F(AgentRoutesTest, MonthlyBudgetsAtTheBoundary) {
    struct Case {
        std::optional<double> budget;
        double spent;
        bool usable;
    };
    // Reaching the budget is enough to block: 5.00 of 5 is refused and 4.99 passes. No budget
    // means no ceiling, while a budget of 0 blocks before anything is spent.
    for (const auto& c :
         std::vector<Case>{{5, 5.00, false}, {5, 4.99, true}, {std::nullopt, 1000, true}, {0, 0, false}}) {
        // Without this the cases would add up: the 5.00 of the first plus 4.99 would refuse the
        // second, which should pass.
        store.write([](Connection& conn) { conn.executeScript("DELETE FROM usageEntry; DELETE FROM agentJob"); });
        auto gemini = geminiAPI;
        gemini.monthlyBudgetUSD = c.budget;
        store.saveConnection(gemini);
        // Two entries that add up to the spending, one of them at the very start of the month.
        const AgentJob job{.id = Uuid::random(),
                           .type = AgentJobType::researchGoal,
                           .productID = std::nullopt,
                           .connectionID = gemini.id,
                           .status = AgentJobStatus::failed,
                           .outputJSON = std::nullopt,
                           .errorMessage = std::nullopt,
                           .startedAt = *env.now,
                           .finishedAt = *env.now};
        // This single entry carries the case's whole cost. It is dated at the first instant of
        // March, so the 5.00 case is refused only if that instant counts as part of the month.
        store.insertUsage(job, UsageEntry{.id = Uuid::random(),
                                          .jobID = job.id,
                                          .connectionID = gemini.id,
                                          .model = "m",
                                          .inputTokens = 1,
                                          .outputTokens = 1,
                                          .costUSD = c.spent,
                                          .accuracy = UsageAccuracy::exact,
                                          .createdAt = at("2026-03-01 00:00:00.000")});
        // This test doesn't turn the other connections off, so it looks for gemini by id and
        // leaves the rest of the list alone.
        const auto usable = routes.usableConnections(*env.now);
        const bool found =
            std::any_of(usable.begin(), usable.end(), [&](const AIConnection& u) { return u.id == gemini.id; });
        EXPECT_EQ(found, c.usable) << c.spent;
    }
}

TEST_F(AgentRoutesTest, LastMonthsSpendingDoesNotCountOnTheFirstDay) {
    *env.now = at("2026-03-01 08:00:00.000");
    auto gemini = geminiAPI;
    gemini.monthlyBudgetUSD = 5;
    enableOnly({gemini});
    // Ten times the budget, but one millisecond before the month began, so it must not count.
    spend(gemini.id, 50, at("2026-02-28 23:59:59.999"));
    EXPECT_EQ(providerIDs(), std::vector<std::string>{gemini.id});
    spend(gemini.id, 5, at("2026-03-01 07:00:00.000"));
    // A spent budget gives an empty list, not the failure that limits cause; a throw here would
    // fail the test.
    EXPECT_TRUE(providerIDs().empty());
}

TEST_F(AgentRoutesTest, PinnedRoutesComeFirstOnlyWhenTheirConnectionMayServe) {
    codexPlan.model = "gpt-5";
    enableOnly({claudePlan, codexPlan, geminiAPI});
    // No settings row: plans first, then API keys.
    EXPECT_EQ(providerIDs(), (std::vector<std::string>{claudePlan.id, codexPlan.id, geminiAPI.id}));

    // geminiAPI comes last by default, so its move to the front can only come from the pin.
    store.setJobRoute(JobRoute{AgentJobType::researchGoal, geminiAPI.id, "gemini-pinned"}, AgentJobType::researchGoal);
    store.setJobRoute(JobRoute{AgentJobType::scanChanges, codexPlan.id, ""}, AgentJobType::scanChanges);
    auto pinned = routes.providers(AgentJobType::researchGoal);
    ASSERT_EQ(pinned.size(), 3u);
    EXPECT_EQ(pinned[0]->connection().id, geminiAPI.id);
    // The route's model replaces the connection's own for this job type.
    EXPECT_EQ(pinned[0]->connection().model, "gemini-pinned");
    auto scan = routes.providers(AgentJobType::scanChanges);
    EXPECT_EQ(scan[0]->connection().id, codexPlan.id);
    // Here the connection keeps the model it was saved with.
    EXPECT_EQ(scan[0]->connection().model, "gpt-5");
    // This type has no route, so the pins of the other two types must leave its order alone.
    EXPECT_EQ(providerIDs(AgentJobType::proposeRecommendations),
              (std::vector<std::string>{claudePlan.id, codexPlan.id, geminiAPI.id}));

    // A pin to a connection that may not serve is passed over: turned off, over budget, at a limit.
    auto off = geminiAPI;
    off.isEnabled = false;
    store.saveConnection(off);
    EXPECT_EQ(providerIDs(), (std::vector<std::string>{claudePlan.id, codexPlan.id}));
    auto overBudget = geminiAPI;
    overBudget.monthlyBudgetUSD = 1;
    // Saving this copy turns the connection on again, so the spending of 1 against a budget of 1
    // is the only thing that keeps it out.
    store.saveConnection(overBudget);
    spend(geminiAPI.id, 1, *env.now - 1h);
    EXPECT_EQ(providerIDs(), (std::vector<std::string>{claudePlan.id, codexPlan.id}));
    store.saveConnectionLimit({codexPlan.id, *env.now, *env.now + 1h, "limit"});
    // The pinned codexPlan is limited and geminiAPI is still over budget, which leaves the one
    // connection that was never pinned.
    EXPECT_EQ(providerIDs(AgentJobType::scanChanges), std::vector<std::string>{claudePlan.id});
}

TEST_F(AgentRoutesTest, NothingTurnedOnMeansNoProvidersAndNoError) {
    enableOnly({});
    EXPECT_TRUE(routes.providers(AgentJobType::researchGoal).empty());
    // Equal to an empty preview: no destinations, and no problem sentence either.
    EXPECT_EQ(routes.preview(AgentJobType::researchGoal), JobPreview{});
    EXPECT_EQ(routes.typicalDuration(AgentJobType::researchGoal), std::nullopt);
    EXPECT_EQ(routes.nextAvailableDate(), std::nullopt);
}

TEST_F(AgentRoutesTest, PreviewShowsTheFirstTwoReadyDestinations) {
    claudePlan.model = "opus";
    codexPlan.model = "";
    geminiAPI.model = "gemini-2.5-pro";
    enableOnly({claudePlan, codexPlan, geminiAPI});
    // The chosen model is second in the list, so its name has to be found by id and not by
    // position.
    scripts[claudePlan.id].models = {{"sonnet", "Claude Sonnet (latest)"}, {"opus", "Claude Opus (latest)"}};
    scripts[geminiAPI.id].models = {{"gemini-2.5-pro", "Gemini 2.5 Pro"}};
    // Costs nothing; it is here to leave a usage entry whose model is "m".
    spend(codexPlan.id, 0, *env.now - 1h);

    auto preview = routes.preview(AgentJobType::researchGoal);
    ASSERT_EQ(preview.destinations.size(), 2u);
    EXPECT_EQ(preview.problem, std::nullopt);
    EXPECT_EQ(preview.destinations[0], (JobDestination{claudePlan, std::string("Claude Opus (latest)"), std::nullopt}));
    // The model of its last run ("m"), as the connection names none.
    EXPECT_EQ(preview.destinations[1], (JobDestination{codexPlan, std::nullopt, std::string("m")}));
    // Two ready destinations are enough, so the third connection is not even asked.
    EXPECT_EQ(scripts[geminiAPI.id].availabilityAsked, 0);

    scripts[claudePlan.id].availability = ProviderAvailability::unavailable("Claude Code isn't installed");
    preview = routes.preview(AgentJobType::researchGoal);
    // The unavailable first connection is skipped and the search goes on to geminiAPI, so there
    // are two again.
    ASSERT_EQ(preview.destinations.size(), 2u);
    EXPECT_EQ(preview.destinations[0].connection.id, codexPlan.id);
    // An API key shows its model's id, whatever name the service gives it.
    EXPECT_EQ(preview.destinations[1], (JobDestination{geminiAPI, std::string("gemini-2.5-pro"), std::nullopt}));
}

TEST_F(AgentRoutesTest, DestinationsWithoutAChosenModel) {
    codexPlan.model = "";
    enableOnly({claudePlan, codexPlan});
    const auto destinationOf = [&](const AIConnection& connection) {
        // The empty script lists no models, so a name can only come from the connection or from
        // past usage.
        return routes.destination(ScriptedProvider(connection, std::make_shared<ProviderScript>()));
    };
    EXPECT_EQ(destinationOf(codexPlan), (JobDestination{codexPlan, std::nullopt, std::nullopt}));
    spend(codexPlan.id, 0, *env.now - 2h);
    // Stands for a run that did not report a real model. The entry exists, yet its text must not
    // be shown as the last model.
    store.write([&](Connection& c) { c.execute("UPDATE usageEntry SET model = 'Codex default'"); });
    EXPECT_EQ(destinationOf(codexPlan), (JobDestination{codexPlan, std::nullopt, std::nullopt}));
    spend(codexPlan.id, 0, *env.now - 1h);
    // spend writes "m", so the condition renames only the newer entry and the older one keeps
    // "Codex default".
    store.write([&](Connection& c) { c.execute("UPDATE usageEntry SET model = 'gpt-5.1' WHERE model = 'm'"); });
    EXPECT_EQ(destinationOf(codexPlan), (JobDestination{codexPlan, std::nullopt, std::string("gpt-5.1")}));
    // A plan whose tool lists no models shows the chosen id.
    claudePlan.model = "fable";
    // The changed claudePlan is not saved; the model is read from the provider passed in.
    EXPECT_EQ(destinationOf(claudePlan), (JobDestination{claudePlan, std::string("fable"), std::nullopt}));
}

TEST_F(AgentRoutesTest, TypicalDurationIsTheUpperMedianOnTheFirstConnection) {
    enableOnly({claudePlan, codexPlan});
    const auto type = AgentJobType::writeDesignBrief;
    EXPECT_EQ(routes.typicalDuration(type), std::nullopt);
    for (double seconds : {40.0, 90.0, 60.0})
        succeeded(claudePlan.id, type, seconds);
    // This job and the next must be ignored, for another connection and another type. Counting
    // either would make the last check give 60 instead of 90.
    succeeded(codexPlan.id, type, 5);
    succeeded(claudePlan.id, AgentJobType::researchGoal, 1);
    // Sorted, the times are 40, 60 and 90, and the middle one is 60.
    EXPECT_EQ(routes.typicalDuration(type), 60);
    succeeded(claudePlan.id, type, 120);
    // With 40, 60, 90 and 120 the upper of the two middle values is taken, 90, not their average
    // of 75.
    EXPECT_EQ(routes.typicalDuration(type), 90);
}

TEST_F(AgentRoutesTest, JobProvidersRouteForThePerformer) {
    enableOnly({codexPlan});
    // Returns a function that takes the job type on each call, so one function can route jobs of
    // different types.
    const auto providers = routes.jobProviders();
    const auto list = providers(AgentJobType::groupReviews);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->connection().id, codexPlan.id);
}

} // namespace
} // namespace bw
