/*
 * These tests check the stored facts that routing works from, such as job history, token use,
 * connections, routes and limits, and then digests, metrics and storefront reviews. The fixture's
 * two helpers feed separate figures: job() stores a job without usage and drives the timings,
 * while usage() stores a failed job with usage and drives the token and cost totals. Time windows
 * are tested with dates on both sides of their edge. Other tests save twice under one key to show
 * replacement, or break a write to show that nothing of it stays.
 */
#include "store/tests/MarketFixtures.h"
#include "core/TokenCount.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

using namespace testsupport;

class RoutingOperationsTest : public ::testing::Test {
protected:
    std::shared_ptr<PortfolioStore> store = PortfolioStore::inMemory();
    Product product = makeProduct("Trailmark");
    Product other = makeProduct("Pocket Ledger");
    // Sixty days after t0. Tests that use it count their windows back from here, not from the
    // system clock.
    const Date now = t0 + 24h * 60;

    void SetUp() override { insertAll(*store, std::vector{product, other}); }

    // Stores a job without usage, so it can affect timings, recent jobs and last-success dates but
    // no token totals.
    void job(std::string connection, AgentJobType type, AgentJobStatus status, double seconds, Date finishedAt,
             std::optional<Uuid> productID = std::nullopt) {
        // The start is worked out backwards from the finish: 7.5 seconds and a finish at `now`
        // give a start 7.5 seconds earlier. The cast is needed because a duration held as a double
        // does not convert implicitly to the clock's integer ticks.
        const auto started = finishedAt - std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
        store->insertUsage(makeJob(std::move(connection), type, status, started, finishedAt, productID), std::nullopt);
    }
    // createdAt serves as the job's start and finish and as the date of its usage, so one argument
    // decides which window the tokens fall into.
    void usage(std::string connection, std::int64_t input, std::int64_t output, std::optional<double> cost,
               Date createdAt, std::string model = "model") {
        // The job failed after its usage was reported, so it adds nothing to the typical seconds.
        const auto j = makeJob(std::move(connection), AgentJobType::groupReviews, AgentJobStatus::failed, createdAt,
                               createdAt);
        store->insertUsage(j, makeUsage(j, input, output, cost, createdAt, std::move(model)));
    }
};

TEST_F(RoutingOperationsTest, RecentTokensCountTheLastSevenDays) {
    // 604,800 seconds is 7 × 86,400, exactly seven days. The entry at that instant counts with 100
    // + 50 = 150 tokens, while the one a millisecond older adds nothing of its 1000.
    const Date weekAgo = now - std::chrono::seconds(604'800);
    usage("anthropic.plan", 100, 50, std::nullopt, weekAgo);
    usage("anthropic.plan", 1000, 0, std::nullopt, weekAgo - 1ms);
    // An entry dated after `now` still counts, 1 + 2 = 3, so the window has a lower edge but no
    // upper one.
    usage("openAI.plan", 1, 2, std::nullopt, now + 1h);
    const auto history = store->fetchRoutingHistory(now);
    EXPECT_EQ(history.recentTokens, (RecentTokens{{"anthropic.plan", 150}, {"openAI.plan", 3}}));
    // Thirty days on, the newest entry is far outside the window. A connection without recent
    // tokens is left out of the map instead of being listed with zero.
    EXPECT_TRUE(store->fetchRoutingHistory(now + 24h * 30).recentTokens.empty());
}

TEST_F(RoutingOperationsTest, TypicalSecondsAreTheUpperMedianOfSucceededJobs) {
    const auto review = AgentJobType::reviewExperience;
    const auto group = AgentJobType::groupReviews;
    // Sorted, the times are 5, 9, 40, and the middle one is 9. The two group times, 10 and 20,
    // have no middle, so the upper one, 20, is taken and not their average of 15.
    for (double s : {5.0, 40.0, 9.0}) job("anthropic.plan", review, AgentJobStatus::succeeded, s, now - 1h);
    for (double s : {10.0, 20.0}) job("anthropic.plan", group, AgentJobStatus::succeeded, s, now - 1h);
    job("openAI.plan", review, AgentJobStatus::succeeded, 7.5, now);
    // Neither of the next two jobs may count: this one failed, and the following one finished 31
    // days ago. Without them openAI.plan has a single time, 7.5, and no entry for group.
    job("openAI.plan", review, AgentJobStatus::failed, 1.0, now);
    job("openAI.plan", group, AgentJobStatus::succeeded, 2.0, now - 24h * 31);
    // Finished inside the window after starting outside it: counted.
    job("kimi.apiKey", group, AgentJobStatus::succeeded, 86'400.0 * 40, now);
    // This connection has failed jobs only, so it is missing from the typical seconds but still
    // appears in the recent tokens through its usage.
    job("gemini.apiKey", group, AgentJobStatus::failed, 3.0, now);
    usage("gemini.apiKey", 1, 1, std::nullopt, now);

    const auto history = store->fetchRoutingHistory(now);
    EXPECT_EQ(history.typicalSeconds, (TypicalSeconds{{"anthropic.plan", {{review, 9.0}, {group, 20.0}}},
                                                      {"openAI.plan", {{review, 7.5}}},
                                                      {"kimi.apiKey", {{group, 86'400.0 * 40}}}}));
    EXPECT_TRUE(history.recentTokens.contains("gemini.apiKey"));
}

TEST_F(RoutingOperationsTest, UsageSumsCountFromTheStartOfThePeriod) {
    const Date since = t0 + 24h;
    // Dated exactly at the start of the period, which belongs to it; the entry one second earlier
    // does not.
    usage("anthropic.apiKey", 10, 5, 0.25, since);
    usage("anthropic.apiKey", 20, 7, std::nullopt, since + 1h, "newer");
    usage("anthropic.apiKey", 1000, 1000, 9.0, since - 1s);
    usage("openAI.apiKey", 1, 1, 0.5, since + 2h);
    const auto sums = store->fetchUsageByConnection(since);
    // The expected figures are the number of entries, input, output and cost. For anthropic.apiKey
    // that is 2 entries, 10 + 20 = 30, 5 + 7 = 12, and 0.25, since an entry without a cost adds
    // nothing to the sum.
    EXPECT_EQ(sums, (std::map<std::string, UsageSummary>{{"anthropic.apiKey", {"anthropic.apiKey", 2, 30, 12, 0.25}},
                                                         {"openAI.apiKey", {"openAI.apiKey", 1, 1, 1, 0.5}}}));
    EXPECT_TRUE(store->fetchUsageByConnection(since + 24h).empty());
    // The model comes from the newest entry, and a connection without usage has none.
    EXPECT_EQ(store->lastUsedModel("anthropic.apiKey"), "newer");
    EXPECT_FALSE(store->lastUsedModel("kimi.apiKey"));
}

// Counts stored before replies were held to the per-job range (or edited by hand) neither overflow the
// totals, which would fail the read before every job, nor take tokens away.
TEST_F(RoutingOperationsTest, UsageTotalsHoldEachStoredCountToTheRangeOfAJob) {
    const Date since = t0 + 24h;
    // Two of these add up to 2^63 + 2, past the largest signed 64-bit value of 2^63 - 1, so a
    // plain sum would overflow.
    const std::int64_t huge = (std::int64_t{1} << 62) + 1;
    usage("anthropic.apiKey", huge, huge, std::nullopt, since);
    usage("anthropic.apiKey", huge, huge, std::nullopt, since + 1h);
    usage("anthropic.apiKey", -50, 7, std::nullopt, since + 2h);
    const auto sums = store->fetchUsageByConnection(since);
    // Each huge count is cut to tokensPerJobLimit before adding, and -50 counts as 0. That gives
    // twice the limit for input and twice the limit plus 7 for output; the cost is 0.0 as none was
    // reported.
    EXPECT_EQ(sums, (std::map<std::string, UsageSummary>{
                        {"anthropic.apiKey",
                         {"anthropic.apiKey", 3, 2 * tokensPerJobLimit, 2 * tokensPerJobLimit + 7, 0.0}}}));
    // Recent tokens add input and output under the same rule: 2 + 2 limits and the 7.
    EXPECT_EQ(store->fetchRoutingHistory(since + 3h).recentTokens,
              (RecentTokens{{"anthropic.apiKey", 4 * tokensPerJobLimit + 7}}));
}

TEST_F(RoutingOperationsTest, AJobIsNeverStoredWithoutItsUsage) {
    const auto j = makeJob("anthropic.plan", AgentJobType::groupReviews, AgentJobStatus::succeeded, t0, t0);
    auto entry = makeUsage(j, 1, 1, std::nullopt, t0);
    store->insertUsage(j, entry);
    auto second = makeJob("anthropic.plan", AgentJobType::groupReviews, AgentJobStatus::succeeded, t0, t0 + 1h);
    auto clash = makeUsage(second, 1, 1, std::nullopt, t0);
    // Reusing the first entry's id makes the second usage fail to insert. The count of one job
    // afterwards shows that the second job was taken back with it.
    clash.id = entry.id;
    EXPECT_THROW(store->insertUsage(second, clash), DatabaseError);
    EXPECT_EQ(rowCount(*store, "agentJob"), 1);
    job("openAI.plan", AgentJobType::groupReviews, AgentJobStatus::failed, 1, t0 + 2h);
    job("openAI.plan", AgentJobType::groupReviews, AgentJobStatus::failed, 1, t0 + 3h);
    // Twelve are asked for and three exist, so the limit is an upper bound. Jobs stored without
    // usage are listed too, latest finish first, which puts the job from t0 last.
    const auto recent = store->fetchRecentJobs(12);
    ASSERT_EQ(recent.size(), 3u);
    EXPECT_EQ(recent[0].finishedAt, t0 + 3h);
    EXPECT_EQ(recent[2], j);
    EXPECT_EQ(store->fetchRecentJobs(1).size(), 1u);
}

TEST_F(RoutingOperationsTest, TheLastSuccessfulJobIsOfThatKindAndProduct) {
    const auto kind = AgentJobType::findCompetitors;
    EXPECT_FALSE(store->lastSuccessfulJobDate(kind, product.id));
    // Two jobs qualify; the four after them finish later but differ in one respect each: failed,
    // another kind, another product, or no product.
    job("a", kind, AgentJobStatus::succeeded, 1, t0, product.id);
    job("a", kind, AgentJobStatus::succeeded, 1, t0 + 1h, product.id);
    job("a", kind, AgentJobStatus::failed, 1, t0 + 2h, product.id);
    job("a", AgentJobType::reviewStorefront, AgentJobStatus::succeeded, 1, t0 + 3h, product.id);
    job("a", kind, AgentJobStatus::succeeded, 1, t0 + 4h, other.id);
    job("a", kind, AgentJobStatus::succeeded, 1, t0 + 5h);
    // The date is that of the finish. The job ran for one second, so its start would have been a
    // second before t0 + 1h.
    EXPECT_EQ(store->lastSuccessfulJobDate(kind, product.id), t0 + 1h);
}

TEST_F(RoutingOperationsTest, ConnectionsAreTheCatalogueWithTheStoredOnesInPlace) {
    const auto defaults = store->fetchConnections();
    ASSERT_EQ(defaults.size(), 7u);
    // With nothing saved, the list is the built-in catalogue in its own order. The size is
    // asserted first so that the indexing stays in range.
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(defaults[i], AIConnection::defaultConnection(ConnectionKey::builtIn()[i]));
    }
    auto gemini = AIConnection::defaultConnection({AIProvider::gemini, ConnectionMode::apiKey});
    gemini.isEnabled = true;
    gemini.monthlyBudgetUSD = 5;
    store->saveConnection(gemini);
    gemini.model = "other";
    store->saveConnection(gemini);
    auto stranger = gemini;
    // An id outside the catalogue is stored but not listed, so the list stays at seven.
    stranger.id = "someone.else";
    store->saveConnection(stranger);
    const auto connections = store->fetchConnections();
    ASSERT_EQ(connections.size(), 7u);
    // The saved connection takes the place of its default at index 4, with the model from the
    // second save, and its neighbours keep their positions.
    EXPECT_EQ(connections[4], gemini);
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u}) EXPECT_EQ(connections[i], defaults[i]);
    // One row for the connection saved twice and one for the unknown id; the other defaults have
    // no rows.
    EXPECT_EQ(rowCount(*store, "aiConnection"), 2);
}

TEST_F(RoutingOperationsTest, SettingsTablesReadAsDefaultsUntilSaved) {
    EXPECT_EQ(store->fetchRoutingSettings(), (RoutingSettings{1, RoutingStrategy::plansFirst}));
    EXPECT_EQ(store->fetchDigestSchedule(), DigestSchedule::make(2, 8, false, std::nullopt));
    EXPECT_FALSE(store->fetchAppStoreConnectSettings());
    // Reading defaults must not write them, so both tables are still empty.
    EXPECT_EQ(rowCount(*store, "routingSettings") + rowCount(*store, "digestSchedule"), 0);

    store->saveRoutingSettings({1, RoutingStrategy::fastest});
    // The second save replaces the first, as the settings are a single record.
    store->saveRoutingSettings({1, RoutingStrategy::spreadPlans});
    EXPECT_EQ(store->fetchRoutingSettings(), (RoutingSettings{1, RoutingStrategy::spreadPlans}));
    store->saveDigestSchedule(DigestSchedule::make(2, 8, true, std::nullopt));
    EXPECT_TRUE(store->fetchDigestSchedule().isEnabled);

    // Saving nothing deletes the record, and it is no error when there is none to delete.
    store->saveAppStoreConnectSettings(std::nullopt);
    store->saveAppStoreConnectSettings(AppStoreConnectSettings{1, "issuer-1", "key-1"});
    store->saveAppStoreConnectSettings(AppStoreConnectSettings{1, "issuer-2", "key-2"});
    EXPECT_EQ(store->fetchAppStoreConnectSettings(), (AppStoreConnectSettings{1, "issuer-2", "key-2"}));
    EXPECT_EQ(rowCount(*store, "appStoreConnectSettings"), 1);
    store->saveAppStoreConnectSettings(std::nullopt);
    EXPECT_FALSE(store->fetchAppStoreConnectSettings());
}

TEST_F(RoutingOperationsTest, RoutesAndLimitsAreOnePerKey) {
    // Removing a route that does not exist passes without an error.
    store->setJobRoute(std::nullopt, AgentJobType::groupReviews);
    // The route names one job type and the key argument another. The list read back below has a
    // single route for groupReviews, so nothing is left under reExplore.
    store->setJobRoute(JobRoute{AgentJobType::groupReviews, "anthropic.plan", ""}, AgentJobType::reExplore);
    store->setJobRoute(JobRoute{AgentJobType::groupReviews, "openAI.plan", "gpt"}, AgentJobType::groupReviews);
    EXPECT_EQ(store->fetchJobRoutes(), (std::vector<JobRoute>{{AgentJobType::groupReviews, "openAI.plan", "gpt"}}));
    store->setJobRoute(std::nullopt, AgentJobType::groupReviews);
    EXPECT_TRUE(store->fetchJobRoutes().empty());

    // The return value tells whether a limit was there to clear, hence false before the saves and
    // again after the first clearing.
    EXPECT_FALSE(store->clearConnectionLimit("openAI.plan"));
    store->saveConnectionLimit({"openAI.plan", t0, t0 + 1h, "first"});
    // A connection has one limit at a time, so this replaces the first along with its dates.
    store->saveConnectionLimit({"openAI.plan", t0 + 1h, t0 + 2h, "second"});
    EXPECT_EQ(store->fetchConnectionLimits(), (std::vector<ConnectionLimit>{{"openAI.plan", t0 + 1h, t0 + 2h, "second"}}));
    EXPECT_TRUE(store->clearConnectionLimit("openAI.plan"));
    EXPECT_FALSE(store->clearConnectionLimit("openAI.plan"));
}

TEST_F(RoutingOperationsTest, AnAnsweredJobClearsItsConnectionsLimitInTheSameWrite) {
    store->saveConnectionLimit({"openAI.plan", t0, t0 + 1h, "limit"});
    store->saveConnectionLimit({"anthropic.plan", t0, t0 + 1h, "limit"});
    const auto j = makeJob("openAI.plan", AgentJobType::groupReviews, AgentJobStatus::succeeded, t0, t0);
    // True reports that a limit was removed. The limit of the other connection has to survive.
    EXPECT_TRUE(store->insertAnsweredJob(j, makeUsage(j, 10, 20, std::nullopt, t0)));
    EXPECT_EQ(store->fetchConnectionLimits(),
              (std::vector<ConnectionLimit>{{"anthropic.plan", t0, t0 + 1h, "limit"}}));
    const auto again = makeJob("openAI.plan", AgentJobType::groupReviews, AgentJobStatus::failed, t0, t0);
    // The limit is already gone, so the answer is false, yet job and usage are stored: false does
    // not mean that the write failed.
    EXPECT_FALSE(store->insertAnsweredJob(again, makeUsage(again, 1, 2, std::nullopt, t0)));
    EXPECT_EQ(rowCount(*store, "usageEntry"), 2);
}

TEST_F(RoutingOperationsTest, ALimitThatCannotBeClearedNeverCostsTheRecordOfSpentTokens) {
    store->saveConnectionLimit({"openAI.plan", t0, t0 + 1h, "limit"});
    // The trigger makes the deletion of a limit fail. RAISE(ABORT) undoes that statement but
    // leaves the transaction open, so the job and its usage can still be committed. A TEMP trigger
    // belongs to the database connection that made it, so it must be created on the one the store
    // writes with.
    store->database().exclusive([](Connection& c) {
        c.execute("CREATE TEMP TRIGGER keepLimits BEFORE DELETE ON connectionLimit "
                  "BEGIN SELECT RAISE(ABORT, 'kept'); END");
    });
    const auto j = makeJob("openAI.plan", AgentJobType::groupReviews, AgentJobStatus::succeeded, t0, t0);
    const auto entry = makeUsage(j, 10, 20, 0.5, t0);
    // False here means that the limit is still in place, while the job and its tokens were
    // recorded.
    EXPECT_FALSE(store->insertAnsweredJob(j, entry));
    EXPECT_EQ(fetchEvery<AgentJob>(*store), std::vector{j});
    EXPECT_EQ(fetchEvery<UsageEntry>(*store), std::vector{entry});
    EXPECT_EQ(store->fetchConnectionLimits().size(), 1u);

    // A write that fails as a whole keeps nothing of the job.
    auto clash = makeJob("openAI.plan", AgentJobType::groupReviews, AgentJobStatus::succeeded, t0, t0);
    auto clashingUsage = makeUsage(clash, 1, 1, std::nullopt, t0);
    // A repeated usage id breaks the part of the write that must not fail, so this call throws
    // instead of returning false.
    clashingUsage.id = entry.id;
    EXPECT_THROW(store->insertAnsweredJob(clash, clashingUsage), DatabaseError);
    EXPECT_EQ(rowCount(*store, "agentJob"), 1);
}

TEST_F(RoutingOperationsTest, DigestsComeNewestFirstUpToTheLimit) {
    // The 25 digests are an hour apart from t0 to t0 + 24h. The newest 20 therefore run from t0 +
    // 24h back to t0 + 5h.
    for (int i = 0; i < 25; ++i) store->insertDigest(PortfolioDigest{Uuid::random(), "d", {}, {}, t0 + i * 1h});
    const auto digests = store->fetchDigests(20);
    ASSERT_EQ(digests.size(), 20u);
    EXPECT_EQ(digests.front().createdAt, t0 + 24h);
    EXPECT_EQ(digests.back().createdAt, t0 + 5h);
    EXPECT_TRUE(store->fetchDigests(0).empty());
    // SQLite reads a negative LIMIT as no limit, so a -1 handed straight to it would return every
    // digest.
    EXPECT_TRUE(store->fetchDigests(-1).empty());
}

TEST_F(RoutingOperationsTest, MetricDaysAreOverwrittenByTheirKey) {
    const Surface surface = makeSurface(product.id);
    insertOne(*store, surface);
    const auto monday = MetricDay::make(product.id, surface.id, MetricKind::firstDownloads, "2025-04-07", 3);
    auto tuesday = MetricDay::make(product.id, surface.id, MetricKind::firstDownloads, "2025-04-08", 4);
    store->saveMetricDays({monday, tuesday});
    // An empty batch is accepted and leaves the stored days alone.
    store->saveMetricDays({});
    tuesday.value = 9;
    const auto wednesday = MetricDay::make(product.id, surface.id, MetricKind::firstDownloads, "2025-04-09", 1);
    store->saveMetricDays({tuesday, wednesday});
    // Monday, Tuesday and Wednesday. The second save of Tuesday overwrote its row, and Monday
    // stayed although that batch left it out.
    EXPECT_EQ(rowCount(*store, "metricDay"), 3);
    EXPECT_EQ(fetch<MetricDay>(*store, tuesday.id)->value, 9);
    auto orphan = MetricDay::make(Uuid::random(), surface.id, MetricKind::searchClicks, "2025-04-10", 1);
    // The valid day comes before the one with an unknown product, so the count still at 3 shows
    // that the whole batch was undone.
    EXPECT_THROW(store->saveMetricDays({MetricDay::make(product.id, surface.id, MetricKind::searchClicks, "2025-04-10", 2),
                                        orphan}),
                 DatabaseError);
    EXPECT_EQ(store->fetchMetricDays().size(), 3u);

    store->saveMetricSyncState({surface.id, product.id, t0, std::string("denied")});
    // The later state replaces the earlier one for this surface, and its empty message clears
    // "denied" instead of keeping it.
    store->saveMetricSyncState({surface.id, product.id, t0 + 1h, std::nullopt});
    EXPECT_EQ(store->fetchMetricSyncStates(), (std::vector<MetricSyncState>{{surface.id, product.id, t0 + 1h, std::nullopt}}));

    const StorefrontReview older{Uuid::random(), product.id, surface.id, "a", {}, {}, {}, t0};
    const StorefrontReview newer{Uuid::random(), product.id, surface.id, "b", {}, {}, {}, t0 + 1h};
    store->insertStorefrontReview(older);
    store->insertStorefrontReview(newer);
    // Reviews are inserted and not overwritten, unlike the metric days: a second insert with the
    // same id is an error.
    EXPECT_THROW(store->insertStorefrontReview(older), DatabaseError);
    EXPECT_EQ(store->fetchStorefrontReviews(), (std::vector{newer, older}));
}

} // namespace
} // namespace bw
