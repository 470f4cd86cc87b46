// A whole research run on a database file, with the AI connections on loopback servers reached through the
// provider factory, reviews from the App Store feed connector on a loopback server, and the product's
// PRODUCT.md in its project folder.
//
// The run's refresh and listen steps are the real review sync (over the App Store feed connector), knowledge
// sync and review themes job.

#include "evolution/tests/EvolutionTestSupport.h"
#include "evolution/tests/ResearchFixture.h"

#include "agents-cli/PlanProviders.h"
#include "base/JsonCoding.h"
#include "connectors/AppStoreFeedConnector.h"
#include "core/ReviewSyncState.h"
#include "evolution/AgentRoutes.h"
#include "evolution/KnowledgeSync.h"
#include "evolution/ReviewSync.h"
#include "evolution/ProductRunner.h"
#include "evolution/RunError.h"
#include "platform/testing/LoopbackServer.h"

namespace bw {
namespace {

using namespace testsupport;

// The reply of the review themes job: every review sent in one theme.
const std::string oneTheme =
    R"({"themes":[{"existingThemeID":"","kind":"pain","title":"Sync fails","summary":"Sync breaks offline.",)"
    R"("reviewIDs":["R1","R2","R3"]}]})";

std::string anthropicReply(const std::string& output) {
    Json body = Json::object();
    body["model"] = "claude-test";
    body["stop_reason"] = "end_turn";
    body["content"] = Json::array({Json::object({{"type", "text"}, {"text", output}})});
    body["usage"] = Json::object({{"input_tokens", 1000}, {"output_tokens", 500}});
    return json::dump(body);
}

std::string openAIReply(const std::string& output) {
    Json body = Json::object();
    body["model"] = "gpt-test";
    body["status"] = "completed";
    body["output"] = Json::array({Json::object(
        {{"type", "message"}, {"content", Json::array({Json::object({{"type", "output_text"}, {"text", output}})})}})});
    body["usage"] = Json::object({{"input_tokens", 2000}, {"output_tokens", 1000}});
    return json::dump(body);
}

const LoopbackServer::Reply rateLimited{
    .status = 429, .body = R"({"error":{"message":"Rate limited. Please try again in 20 seconds."}})"};

class ResearchRunEndToEnd : public ::testing::Test {
protected:
    TemporaryStore temp;
    PortfolioStore& store = *temp.store;
    TestEnvironment env;
    TemporaryFolder project;
    LoopbackServer anthropic;
    LoopbackServer openAI;
    LoopbackServer feed;
    APIKeyStore keys{APIKeyStore::applicationService, std::make_shared<InMemorySecretStore>()};
    ProviderFactory factory = makeProviderFactory(keys, std::make_shared<CurlHttpSession>(),
                                                  APIBaseAddresses{.anthropic = anthropic.baseUrl(),
                                                                   .openAI = openAI.baseUrl(),
                                                                   .gemini = "https://g.invalid",
                                                                   .deepSeek = "https://d.invalid",
                                                                   .kimi = "https://k.invalid"});
    AgentRoutes routes{temp.store, [this](const AIConnection& c) { return factory.provider(c); }, env.engine(),
                       "en_GB"};
    Uuid productID;
    std::vector<std::optional<RunStep>> savedSteps;

    void SetUp() override {
        keys.saveAPIKey("sk-ant-test", "anthropic");
        keys.saveAPIKey("sk-oai-test", "openAI");
        // Only the two API keys are on; the cheaper one is tried first.
        for (const ConnectionKey& key : ConnectionKey::builtIn()) {
            auto connection = AIConnection::defaultConnection(key);
            connection.isEnabled = key.mode == ConnectionMode::apiKey &&
                                   (key.provider == AIProvider::anthropic || key.provider == AIProvider::openAI);
            const double price = key.provider == AIProvider::anthropic ? 1 : 2;
            connection.inputPricePerMTok = price;
            connection.outputPricePerMTok = price;
            store.saveConnection(connection);
        }

        const Date start = *env.now - 24h * 40;
        productID = store.saveProduct(ProductDraft{.name = "Trailmark",
                                                   .summary = "Hiking maps.",
                                                   .identifiers = {{SurfaceKind::iPhone, "com.example.trailmark"}}},
                                      std::nullopt, start);
        store.saveGoal(GoalDraft{.purpose = "Get hikers home.",
                                 .targetUsers = "Hikers",
                                 .successLooksLike = "Safe trips",
                                 .longTermDirection = "Europe",
                                 .constraints = ""},
                       productID, start);
        store.saveCodeLocations({CodeLocation{.id = Uuid::random(),
                                              .productID = productID,
                                              .path = project.path().string(),
                                              .bookmark = {},
                                              .surfaces = {SurfaceKind::iPhone},
                                              .note = "",
                                              .createdAt = start}},
                                std::nullopt);
        std::ofstream(project.path() / "PRODUCT.md")
            << "<!-- brackenwright-format: 1 -->\n"
               "# Product: Trailmark\n\n"
               "## Capabilities\n"
               "- [built] Offline maps (iPhone): Download regions before a hike.\n"
               "- [partial] Track recording: Records the route.\n";
        feed.on({"GET", "/lookup", "bundleId=com.example.trailmark"},
                {.body = R"({"resultCount":1,"results":[{"trackId":4242,"bundleId":"com.example.trailmark"}]})"});
        const auto entry = [](std::string id, std::string rating, std::string text, std::string updated) {
            return R"({"updated":{"label":")" + updated + R"("},"im:rating":{"label":")" + rating +
                   R"("},"im:version":{"label":"2.1"},"id":{"label":")" + id +
                   R"("},"title":{"label":"Sync"},"content":{"label":")" + text + R"("}})";
        };
        feed.on(
            {"GET", "/us/rss/customerreviews/page=1/id=4242/sortby=mostrecent/json"},
            {.body =
                 R"({"feed":{"entry":[{"im:name":{"label":"Trailmark"},)"
                         R"("id":{"label":"https://apps.apple.com/us/app/id4242"}},)" +
                 entry("r2", "1", "Lost my track when sync failed. Mail me at hiker@example.com",
                       "2026-03-01T09:00:00-07:00") +
                 "," + entry("r1", "2", "Sync fails in the woods.", "2026-03-01T08:00:00-07:00") + "," +
                 entry("r3", "3", "Sync is slow.", "2026-02-28T09:00:00-07:00") + "]}}"});
        feed.on({"GET", "/us/rss/customerreviews/page=2/id=4242/sortby=mostrecent/json"}, {.status = 404});
    }

    RunEngines engines() {
        ConnectorEndpoints endpoints;
        endpoints.storeLookup = feed.baseUrl();
        endpoints.customerReviewsFeed = feed.baseUrl();
        const auto connector =
            std::make_shared<AppStoreFeedConnector>(ReviewSource::appStoreFeed, fetchHTTPData, 5, endpoints);
        const auto connectorFor = [connector](SurfaceKind kind) -> std::shared_ptr<const ReviewConnector> {
            return isAppStore(kind) ? connector : nullptr;
        };
        // No review themes stand-in: the run's listen step is the real themes job.
        JobPerformer auditPerformer(temp.store, routes.jobProviders(), env.engine());
        return RunEngines{.reviewSync = std::make_shared<ReviewSync>(temp.store, connectorFor, env.engine()),
                          .knowledge = std::make_shared<KnowledgeSync>(std::move(auditPerformer))};
    }

    ProductRunner runner() { return ProductRunner(temp.store, engines(), routes.jobProviders(), env.engine()); }

    PortfolioEntry entry() {
        for (auto& candidate : store.fetchPortfolioEntries()) {
            if (candidate.id() == productID) return candidate;
        }
        throw std::runtime_error("no product");
    }

    std::string runOutcome(RunTrigger trigger, std::optional<PortfolioEntry> given = std::nullopt) {
        savedSteps.clear();
        try {
            runner().run(given.value_or(entry()), trigger,
                         [this] { savedSteps.push_back(store.fetchRecentRuns(1).at(0).currentStep); });
            return "succeeded";
        } catch (const std::exception& error) {
            return error.what();
        }
    }

    ProductRun lastRun() { return store.fetchRecentRuns(1).at(0); }

    // The prompt of one request a server received.
    static std::string openAIPrompt(const LoopbackServer::Request& request) {
        return json::parse(request.body)["input"].get<std::string>();
    }
};

TEST_F(ResearchRunEndToEnd, AResearchRunFromStartToRecommendations) {
    *env.step = 1ms;
    const Date started = *env.now;
    anthropic.on({"POST", "/v1/messages"}, rateLimited);
    const std::string goalLed =
        findings({finding("Trail alerts", "Parks publish closures.", {source("https://parks.example")}),
                  finding("Offline rivals", "Rivals cache maps.", {source("https://news.example", false)})});
    const std::string market =
        findings({finding("Store rules", "New privacy labels.", {source("https://developer.example")})});
    std::vector<ProposedItem> items = {
        {.title = "Closure alerts", .evidence = {"F1"}, .confidence = "high"},
        {.title = "Sync repair", .evidence = {"U1", "F2"}, .origin = "userVoice"},
        {.title = "Offline maps", .evidence = {"F1"}}, // already built
        {.title = "Privacy label", .evidence = {"F3"}, .origin = "marketChange"},
        {.title = "Rival caching", .evidence = {"F2"}, .confidence = "high"},
        {.title = "Better track recording", .evidence = {"U1"}, .improves = "Track recording"},
        {.title = "Route export", .evidence = {"F1", "F3"}},
        {.title = "Beyond the limit", .evidence = {"F1"}},
    };
    openAI.onSequence({"POST", "/v1/responses"}, {{.status = 200, .body = openAIReply(goalLed)},
                                                  {.status = 200, .body = openAIReply(market)},
                                                  {.status = 200, .body = openAIReply(oneTheme)},
                                                  {.status = 200, .body = openAIReply(proposalReply(items))}});

    EXPECT_EQ(runOutcome(RunTrigger::manual), "succeeded");
    EXPECT_EQ(savedSteps,
              (std::vector<std::optional<RunStep>>{std::nullopt, RunStep::refresh, RunStep::research, RunStep::scan,
                                                   RunStep::listen, RunStep::review, RunStep::propose, std::nullopt}));
    const ProductRun run = lastRun();
    EXPECT_EQ(run.status, RunStatus::succeeded);
    EXPECT_EQ(run.summary, "Alerts stood out.");

    // The reviews of the feed, stored once each and scrubbed, all triaged into the one theme of the reply.
    const auto reviews = store.fetchVoiceItems(10);
    ASSERT_EQ(reviews.size(), 3u);
    const auto themes = store.fetchThemes();
    ASSERT_EQ(themes.size(), 1u);
    EXPECT_EQ(themes[0].title, "Sync fails");
    EXPECT_EQ(themes[0].itemCount, 3);
    EXPECT_EQ(themes[0].trend, ThemeTrend::new_);
    for (const auto& review : reviews) {
        EXPECT_EQ(review.themeID, themes[0].id);
        EXPECT_TRUE(review.triagedAt);
        EXPECT_EQ(review.text.find("hiker@example.com"), std::string::npos);
    }
    const auto syncStates = store.fetchSurfaceSyncStates();
    ASSERT_EQ(syncStates.size(), 1u);
    EXPECT_EQ(syncStates[0].source, ReviewSource::appStoreFeed);
    EXPECT_EQ(syncStates[0].lastError, std::nullopt);
    // The knowledge state of the project's PRODUCT.md.
    ASSERT_EQ(store.fetchInventoryStates().size(), 1u);
    EXPECT_EQ(store.fetchInventoryStates()[0].filePaths.size(), 1u);

    // The ledger: the limited connection's failed attempt and its limit, then four answers from the other.
    auto jobs = store.fetchRecentJobs(10);
    std::sort(jobs.begin(), jobs.end(), [](const AgentJob& a, const AgentJob& b) {
        return std::tie(a.connectionID, a.type) < std::tie(b.connectionID, b.type);
    });
    ASSERT_EQ(jobs.size(), 5u);
    EXPECT_EQ(jobs[0].connectionID, "anthropic.apiKey");
    EXPECT_EQ(jobs[0].type, AgentJobType::researchGoal);
    EXPECT_EQ(jobs[0].status, AgentJobStatus::failed);
    const auto limits = store.fetchConnectionLimits();
    ASSERT_EQ(limits.size(), 1u);
    EXPECT_EQ(limits[0].connectionID, "anthropic.apiKey");
    EXPECT_EQ(limits[0].message, jobs[0].errorMessage);
    EXPECT_EQ(limits[0].availableAfter, limits[0].hitAt + 20s);
    std::vector<AgentJobType> answered;
    for (std::size_t i = 1; i < jobs.size(); ++i) {
        EXPECT_EQ(jobs[i].connectionID, "openAI.apiKey");
        EXPECT_EQ(jobs[i].status, AgentJobStatus::succeeded);
        EXPECT_EQ(jobs[i].productID, productID);
        answered.push_back(jobs[i].type);
    }
    EXPECT_EQ(answered, (std::vector<AgentJobType>{AgentJobType::researchGoal, AgentJobType::scanChanges,
                                                   AgentJobType::proposeRecommendations, AgentJobType::groupReviews}));
    const auto usage = store.fetchUsageByConnection(started);
    ASSERT_EQ(usage.size(), 1u);
    EXPECT_EQ(usage.at("openAI.apiKey").runs, 4);
    EXPECT_EQ(usage.at("openAI.apiKey").inputTokens, 8000);
    EXPECT_NEAR(usage.at("openAI.apiKey").costUSD, 4 * (2000 * 2 + 1000 * 2) / 1e6, 1e-12);
    EXPECT_EQ(store.lastUsedModel("openAI.apiKey"), "gpt-test");
    // The limited connection was tried once: the market scan and the proposal went straight to the other.
    EXPECT_EQ(anthropic.requests().size(), 1u);

    // What the proposal was shown: the synced capabilities, the labelled findings and the fetched reviews'
    // theme with its newest two reviews.
    const auto sent = openAI.requests();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(json::parse(sent[2].body)["instructions"].get<std::string>(), expectedText("review-themes-system.txt"));
    EXPECT_NE(openAIPrompt(sent[2]).find("\nR3 [3 stars] Sync Sync is slow.\n</reviews>"), std::string::npos)
        << openAIPrompt(sent[2]);
    const std::string prompt = openAIPrompt(sent[3]);
    for (
        const std::string line :
        {"- Offline maps [iPhone]: Download regions before a hike.\n"
          "- PARTLY BUILT: Track recording: Records the route.",
         "<findings>\nF1 (Goal-led): Trail alerts. Parks publish closures.\n"
         "F2 (Goal-led, unconfirmed): Offline rivals. Rivals cache maps.\n"
         "F3 (Market change): Store rules. New privacy labels.\n</findings>",
         "<user_themes>\nU1 (pain, 3 reviews, new): Sync fails. Sync breaks offline. Examples: Lost my track when sync "
         "failed. Mail me at [removed] | Sync fails in the woods.\n</user_themes>",
         "<experience_findings journey=\"\">\n\n</experience_findings>"}) {
        EXPECT_NE(prompt.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(json::parse(sent[3].body)["instructions"].get<std::string>(), expectedText("proposal-system-5.txt"));
    EXPECT_EQ(json::parse(sent[1].body)["instructions"].get<std::string>(), expectedText("market-scan-system.txt"));

    // Five recommendations at most, in the AI's order, mapped to the records behind their labels.
    auto saved = store.fetchRecommendations();
    std::reverse(saved.begin(), saved.end());
    std::vector<std::string> titles;
    for (const auto& r : saved)
        titles.push_back(r.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Closure alerts", "Sync repair", "Privacy label", "Rival caching",
                                                "Better track recording"}));
    const auto saveFindings = store.fetchFindings();
    const auto findingID = [&](const std::string& title) {
        return std::find_if(saveFindings.begin(), saveFindings.end(),
                            [&](const Finding& f) { return f.title == title; })
            ->id;
    };
    EXPECT_EQ(saved[1].evidenceIDs, (std::vector<Uuid>{themes[0].id, findingID("Offline rivals")}));
    EXPECT_EQ(saved[1].origin, RecommendationOrigin::userVoice);
    EXPECT_EQ(saved[2].evidenceIDs, std::vector<Uuid>{findingID("Store rules")});
    EXPECT_EQ(saved[3].confidence, RatingLevel::medium); // only an unconfirmed finding behind it
    EXPECT_TRUE(saved[3].isSpeculative);
    EXPECT_EQ(saved[4].improvesCapability, "Track recording");
    for (const auto& r : saved) {
        EXPECT_EQ(r.runID, run.id);
        EXPECT_EQ(r.status, RecommendationStatus::proposed);
    }
}

TEST_F(ResearchRunEndToEnd, TheWaysARunFails) {
    const std::string sourced = findings({finding("Trail alerts", "Parks.", {source("https://parks.example")})});
    const std::string unsourced = findings({finding("Rumour", "Somewhere.", {source("ftp://files.example")})});
    const auto answer = [&](std::vector<std::string> outputs) {
        std::vector<LoopbackServer::Reply> replies;
        for (const auto& output : outputs)
            replies.push_back({.status = 200, .body = openAIReply(output)});
        openAI.onSequence({"POST", "/v1/responses"}, replies);
    };
    anthropic.on({"POST", "/v1/messages"}, rateLimited);

    // A goal the owner has not confirmed: no run at all.
    PortfolioEntry unconfirmed = entry();
    unconfirmed.goal->confirmedAt.reset();
    EXPECT_EQ(runOutcome(RunTrigger::manual, unconfirmed), "Confirm this product's goal before running research.");
    EXPECT_TRUE(store.fetchRecentRuns(5).empty());
    EXPECT_TRUE(savedSteps.empty());

    // The last usable connection reaches its limit during a scheduled run: interrupted.
    openAI.on({"POST", "/v1/responses"}, rateLimited);
    const std::string openAILimit = runOutcome(RunTrigger::scheduled);
    EXPECT_NE(openAILimit.find("rate limit"), std::string::npos) << openAILimit;
    EXPECT_EQ(lastRun().status, RunStatus::interrupted);
    EXPECT_EQ(lastRun().errorMessage, openAILimit);

    // Now every connection is at its limit: a manual run fails and a scheduled one is interrupted, both saying
    // when the first connection should be back.
    const std::string allLimited =
        "Every AI connection you've turned on has reached a limit. The first should be back around 09:00.";
    EXPECT_EQ(routes.nextAvailableDate(), *env.now + 20s);
    *env.now += 1s;
    EXPECT_EQ(runOutcome(RunTrigger::manual), allLimited);
    EXPECT_EQ(lastRun().status, RunStatus::failed);
    *env.now += 1s;
    EXPECT_EQ(runOutcome(RunTrigger::scheduled), allLimited);
    EXPECT_EQ(lastRun().status, RunStatus::interrupted);
    EXPECT_EQ(lastRun().errorMessage, allLimited);
    EXPECT_EQ(savedSteps,
              (std::vector<std::optional<RunStep>>{std::nullopt, RunStep::refresh, RunStep::research, std::nullopt}));

    // Research without a usable source, from the first connection now that its limit has passed.
    *env.now += 1h;
    anthropic.on({"POST", "/v1/messages"}, {.status = 200, .body = anthropicReply(unsourced)});
    EXPECT_EQ(runOutcome(RunTrigger::manual), "The research didn't find anything with usable sources.");
    EXPECT_EQ(lastRun().status, RunStatus::failed);
    EXPECT_TRUE(store.fetchConnectionLimits().empty() ||
                store.fetchConnectionLimits()[0].connectionID == "openAI.apiKey");

    // The closing save fails: the run is closed as failed with the database's sentence.
    *env.now += 1h;
    anthropic.on({"POST", "/v1/messages"}, rateLimited);
    answer({sourced, sourced, oneTheme, proposalReply({{.title = "Closure alerts", .evidence = {"F1"}}})});
    store.database().exclusive([](Connection& c) {
        c.execute("CREATE TEMP TRIGGER noSuccess BEFORE UPDATE ON productRun WHEN NEW.status = 'succeeded' "
                  "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    });
    const std::string closing = runOutcome(RunTrigger::manual);
    EXPECT_NE(closing.find("disk full"), std::string::npos) << closing;
    EXPECT_EQ(lastRun().status, RunStatus::failed);
    EXPECT_EQ(lastRun().errorMessage, closing);
    EXPECT_EQ(lastRun().summary, "Alerts stood out.");
    // The recommendation was saved before the close failed, and stays.
    EXPECT_EQ(store.fetchRecommendations().size(), 1u);
    EXPECT_EQ(store.fetchRecentRuns(10).size(), 5u);
}

} // namespace
} // namespace bw
