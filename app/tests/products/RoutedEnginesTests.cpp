// The application's own engines: a research run the model queues goes through the consent gate, the owner's
// connection (an AI service on loopback) and the product runner with every one of its parts, and its outcome
// reaches the owner.

#include "agents/APIKeyStore.h"
#include "app/tests/BackgroundFixture.h"
#include "app/model/AIServices.h"
#include "connectors/Connector.h"
#include "app/tests/OpenAIReplies.h"
#include "core/AIConnection.h"
#include "core/Exploration.h"
#include "platform/testing/LoopbackServer.h"

#include <QBuffer>
#include <QImage>

#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace bw::testsupport {
namespace {

using ::testing::ElementsAre;

const std::string goalFindings =
    R"({"findings":[{"title":"Trail alerts","summary":"Parks publish closures.","sources":[{"title":"Parks","url":"https://parks.example","isOfficial":true}]}]})";
const std::string marketFindings =
    R"({"findings":[{"title":"Store rules","summary":"New privacy labels.","sources":[{"title":"Store","url":"https://developer.example","isOfficial":true}]}]})";

std::string proposalItem(const std::string& title, const std::string& evidence) {
    return R"({"title":")" + title +
           R"(","kind":"newCapability","horizon":"nextRelease","origin":"goalLedResearch","isSpeculative":false,)"
           R"("goalLink":"Keeps hikers safe.","problem":"Closures surprise hikers.","proposedChange":"Alert them.",)"
           R"("evidenceIDs":[")" +
           evidence + R"("],"userImpact":"high","confidence":"medium","effort":"low","improvesCapability":""})";
}

// The AI service's answer to each job of a run, told apart by the reply format the job asks for. The two
// research jobs are answered in turn.
struct RunReplies {
    std::string goalLed = goalFindings;
    std::string market = marketFindings;
    std::string competitors = R"({"competitors":[]})";
    std::string experience = R"({"summary":"Fine.","coverageNote":"","findings":[]})";
    std::string storefront = R"({"summary":"Fine.","strengths":[],"findings":[]})";
    std::string growth = R"({"ideas":[]})";
    std::string proposal;

    void serve(LoopbackServer& server) const {
        auto researched = std::make_shared<std::atomic<int>>(0);
        server.respond({"POST", "/v1/responses"}, [replies = *this, researched](const LoopbackServer::Request& request) {
            const auto asks = [&](const char* format) {
                return request.body.find(std::string(R"("name":")") + format + '"') != std::string::npos;
            };
            std::string output = "{}";
            if (asks("research_findings")) output = (*researched)++ == 0 ? replies.goalLed : replies.market;
            else if (asks("competitors")) output = replies.competitors;
            else if (asks("experience_review")) output = replies.experience;
            else if (asks("storefront_review")) output = replies.storefront;
            else if (asks("growth_ideas")) output = replies.growth;
            else if (asks("recommendations")) output = replies.proposal;
            return LoopbackServer::Reply{.status = 200, .body = openAIReply(output)};
        });
    }
};

struct RoutedEngines : ::testing::Test {
    ModelHarness harness{ModelHarness::Database::onDisk};
    LoopbackServer openAI;
    Uuid productID;

    void SetUp() override {
        harness.secrets->save(APIKeyStore::applicationService, "openAI", "sk-oai-test");
        AIConnection connection = AIConnection::defaultConnection({AIProvider::openAI, ConnectionMode::apiKey});
        connection.isEnabled = true;
        harness.store->saveConnection(connection);
        productID = addProduct(*harness.store, "Trailmark", {.confirmedSchedule = false});
    }

    AppModel& makeModel() {
        AppEnvironment environment = harness.environment();
        environment.engines = nullptr; // the application's own
        environment.addresses.openAI = openAI.baseUrl();
        AppModel& model = harness.makeModel(std::move(environment));
        await(model.reload());
        return model;
    }

    // The same with every store service at an address where nothing listens.
    AppModel& makeModelWithStoresUnreachable() {
        AppEnvironment environment = harness.environment();
        environment.engines = nullptr;
        environment.addresses.openAI = openAI.baseUrl();
        // Nothing listens there once the server is gone.
        std::string unreachable;
        {
            LoopbackServer gone;
            unreachable = gone.baseUrl();
        }
        environment.storeAddresses = std::make_shared<const ConnectorEndpoints>(ConnectorEndpoints{
            unreachable, unreachable, unreachable, unreachable, unreachable + "/token", unreachable, unreachable});
        AppModel& model = harness.makeModel(std::move(environment));
        await(model.reload());
        return model;
    }
};

TEST_F(RoutedEngines, AQueuedRunGoesThroughTheConnectionToNewRecommendations) {
    acknowledge(harness);
    RunReplies{.proposal = R"({"summary":"Alerts stood out.","recommendations":[)" +
                           proposalItem("Closure alerts", "F1") + "," + proposalItem("Privacy label", "F2") + "]}"}
        .serve(openAI);
    AppModel& model = makeModel();

    model.queueRun(productID, RunTrigger::manual);
    ASSERT_TRUE(settle([&] { return !model.isProcessingQueue(); }));

    EXPECT_FALSE(model.errorMessage()) << *model.errorMessage();
    EXPECT_THAT(harness.notifier->posted,
                ElementsAre(std::pair<std::string, std::string>("Trailmark", "2 new recommendations to review.")));
    // Both research jobs, the competitor search, the growth ideas and the proposal; no screens, so no
    // experience review, and no store listing to review.
    EXPECT_EQ(openAI.requests().size(), 5u);
    ASSERT_EQ(model.runs().size(), 1u);
    EXPECT_EQ(model.runs().front().status, RunStatus::succeeded);
    EXPECT_EQ(model.runs().front().warning, std::nullopt);
    EXPECT_EQ(model.recommendationsForProduct(productID).size(), 2u);
    // The run's usage is in the connection state the model reloaded after it.
    EXPECT_EQ(model.usage().at("openAI.apiKey").runs, 5);
}

// The product's store listing, its metrics and releases, its screens and its competitors all come from
// loopback servers: the run reaches every part, and each leaves its own record.
TEST_F(RoutedEngines, ARunReachesEveryPartOfTheResearch) {
    acknowledge(harness);
    LoopbackServer stores;
    QImage shot(390, 844, QImage::Format_RGB32);
    shot.fill(QColor(40, 90, 60));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(shot.save(&buffer, "PNG"));
    stores.on({"GET", "/shot.png"}, {.body = png.toStdString()});
    stores.on({"GET", "/lookup"},
              {.body = R"({"resultCount":1,"results":[{"trackId":4242,"bundleId":"com.example.app",)"
                       R"("trackName":"Trailmark","description":"Offline maps for every trail.","version":"2.1",)"
                       R"("currentVersionReleaseDate":"2026-03-01T09:30:00Z","releaseNotes":"Fixes.",)"
                       R"("screenshotUrls":[")" +
                       stores.url("/shot.png") + R"("]}]})"});
    stores.on({"GET", "/peakly"}, {.body = "<html><title>Peakly</title><body>Maps for peaks.</body></html>"});
    // Metrics come from App Store Connect only; this key can't sign, which its sync state records.
    harness.store->saveAppStoreConnectSettings(AppStoreConnectSettings::make("issuer", "KEY123"));
    harness.secrets->save(APIKeyStore::applicationService, AIServices::appStoreConnectAccount, "private key text");

    RunReplies{
        .competitors = R"({"competitors":[{"name":"Peakly","url":")" + stores.url("/peakly") +
                       R"(","kind":"direct","summary":"Peak maps.","whyItCompetes":"Same hikers.",)"
                       R"("strengths":["Maps"],"weaknesses":["Ads"],)"
                       R"("sources":[{"title":"Review","url":"https://reviews.example/peakly"}]}]})",
        .experience = R"({"summary":"Clear start.","coverageNote":"One screen.","findings":[{"title":"Small map",)"
                      R"("detail":"The map is small.","suggestion":"Grow it.","severity":"minor","screenID":"S1",)"
                      R"("x":0.5,"y":0.5}]})",
        .storefront = R"({"summary":"Converts well.","strengths":["Clear"],"findings":[{"area":"headline",)"
                      R"("severity":"moderate","issue":"Vague","why":"Unclear.","current":"Maps","suggested":"Trail maps"}]})",
        .growth = R"({"ideas":[{"channel":"communities","title":"Hiking forums","problem":"Hikers don't find it.",)"
                  R"("proposedChange":"Post a guide.","goalLink":"More hikers.","horizon":"quickWin",)"
                  R"("userImpact":"high","confidence":"medium","effort":"low","isSpeculative":false,)"
                  R"("cheapestTest":"One post.","howToMeasure":"Installs.",)"
                  R"("sources":[{"title":"Rules","url":"https://forum.example.org/rules","isOfficial":true}]}]})",
        .proposal = R"({"summary":"Alerts stood out.","recommendations":[)" + proposalItem("Closure alerts", "F1") +
                    "]}",
    }
        .serve(openAI);

    AppEnvironment environment = harness.environment();
    environment.engines = nullptr;
    environment.addresses.openAI = openAI.baseUrl();
    const std::string served = stores.baseUrl();
    environment.storeAddresses = std::make_shared<const ConnectorEndpoints>(
        ConnectorEndpoints{served, served, served, served, served + "/token", served, served});
    AppModel& model = harness.makeModel(std::move(environment));
    await(model.reload());

    model.queueRun(productID, RunTrigger::manual);
    ASSERT_TRUE(settle([&] { return !model.isProcessingQueue(); }));
    ASSERT_FALSE(model.errorMessage()) << *model.errorMessage();
    ASSERT_EQ(model.runs().size(), 1u);
    const ProductRun run = model.runs().front();
    EXPECT_EQ(run.status, RunStatus::succeeded);
    EXPECT_EQ(run.warning, std::nullopt);

    PortfolioStore& store = *harness.store;
    // Screens: the listing's screenshot, in the screen library.
    const auto screens = store.fetchScreenCaptures();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens.front().source, ScreenSource::storeListing);
    // Experience: a review of that screen, linked to the run.
    const auto experience = store.fetchExperienceReviews();
    ASSERT_EQ(experience.size(), 1u);
    EXPECT_EQ(experience.front().runID, run.id);
    // Competitors, releases, the storefront and metrics.
    const auto competitors = store.fetchCompetitors();
    ASSERT_EQ(competitors.size(), 1u);
    EXPECT_EQ(competitors.front().name, "Peakly");
    const auto releases = store.fetchReleases();
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases.front().version, "2.1");
    EXPECT_EQ(store.fetchStorefrontReviews().size(), 1u);
    const auto metrics = store.fetchMetricSyncStates();
    ASSERT_EQ(metrics.size(), 1u);
    EXPECT_TRUE(metrics.front().lastError);
    // Growth: its idea stands beside the proposal's recommendation.
    std::vector<std::string> titles;
    for (const Recommendation& recommendation : model.recommendationsForProduct(productID))
        titles.push_back(recommendation.title);
    EXPECT_THAT(titles, ::testing::UnorderedElementsAre("Closure alerts", "Hiking forums"));
    EXPECT_EQ(openAI.requests().size(), 7u);
}

// The daily refresh over the application's engines: when the stores can't be reached, each store surface
// keeps the failed attempt, so the next pass leaves the product alone until a day has gone by.
TEST_F(RoutedEngines, AFailedReviewSyncIsRecordedAndNotRetriedAtOnce) {
    const Uuid refreshed =
        addProduct(*harness.store, "Stormpeak",
                   {.surfaces = {{SurfaceKind::iPhone, "com.example.storm"}, {SurfaceKind::android, "com.example.a"}}});
    AppModel& model = makeModelWithStoresUnreachable();

    const auto productStates = [&] {
        std::vector<SurfaceSyncState> states;
        for (const SurfaceSyncState& state : harness.store->fetchSurfaceSyncStates()) {
            if (state.productID == refreshed) states.push_back(state);
        }
        return states;
    };
    await(model.syncMeasurements());
    const std::vector<SurfaceSyncState> states = productStates();
    ASSERT_EQ(states.size(), 2u);
    for (const SurfaceSyncState& state : states) {
        EXPECT_EQ(state.lastSyncAt, testNow);
        EXPECT_TRUE(state.lastError);
    }
    EXPECT_EQ(std::count_if(model.syncStates().begin(), model.syncStates().end(),
                            [&](const SurfaceSyncState& state) { return state.productID == refreshed; }),
              2);
    EXPECT_TRUE(model.syncingProducts().empty());

    // An hour later the product is not due again: its attempts stand as they were.
    *harness.clock = testNow + std::chrono::hours(1);
    await(model.syncMeasurements());
    EXPECT_EQ(productStates(), states);
}

// The keyring as the harness keeps it, counting the reads of each account.
class CountedSecrets final : public SecretStore {
public:
    explicit CountedSecrets(std::shared_ptr<SecretStore> inner) : inner_(std::move(inner)) {}
    void save(const std::string& service, const std::string& account, const std::string& secret) override {
        inner_->save(service, account, secret);
    }
    std::optional<std::string> read(const std::string& service, const std::string& account) override {
        {
            const std::lock_guard lock(mutex_);
            ++reads_[account];
        }
        return inner_->read(service, account);
    }
    void remove(const std::string& service, const std::string& account) override { inner_->remove(service, account); }
    int reads(const std::string& account) {
        const std::lock_guard lock(mutex_);
        return reads_[account];
    }

private:
    std::shared_ptr<SecretStore> inner_;
    std::mutex mutex_;
    std::map<std::string, int> reads_;
};

// Behind stores that can't be reached every fetch fails at once: the sweep takes many products to a trip and
// reads each kind of surface's source once a trip, and every surface still records what it would on its own.
TEST_F(RoutedEngines, ASweepWhoseFetchesFailAtOnceReadsTheSourcesOnceATripAndRecordsEverySurface) {
    constexpr int products = 12;
    std::set<Uuid> refreshed;
    for (int number = 0; number < products; ++number) {
        refreshed.insert(addProduct(*harness.store, "Storm " + std::to_string(number),
                                    {.surfaces = {{SurfaceKind::iPhone, "com.example.storm" + std::to_string(number)},
                                                  {SurfaceKind::android, "com.example.a" + std::to_string(number)}}}));
    }
    auto secrets = std::make_shared<CountedSecrets>(harness.secrets);
    harness.secrets = secrets;
    AppModel& model = makeModelWithStoresUnreachable();
    std::map<Uuid, std::pair<Uuid, Uuid>> surfaces; // each product's iPhone and Android surface
    for (const PortfolioEntry& entry : model.entries()) {
        if (!refreshed.contains(entry.id())) continue;
        ASSERT_EQ(entry.surfaces.size(), 2u);
        const bool iPhoneFirst = entry.surfaces[0].kind == SurfaceKind::iPhone;
        surfaces[entry.id()] = {entry.surfaces[iPhoneFirst ? 0 : 1].id, entry.surfaces[iPhoneFirst ? 1 : 0].id};
    }
    ASSERT_EQ(surfaces.size(), refreshed.size());
    const int readsBefore = secrets->reads(AIServices::googlePlayAccount);

    await(model.syncMeasurements());
    std::map<Uuid, SurfaceSyncState> states;
    for (const SurfaceSyncState& state : harness.store->fetchSurfaceSyncStates()) states.emplace(state.surfaceID, state);
    std::set<std::string> feedFailures;
    for (const auto& [productID, pair] : surfaces) {
        const auto& [iPhone, android] = pair;
        ASSERT_TRUE(states.contains(iPhone));
        ASSERT_TRUE(states.contains(android));
        EXPECT_EQ(states.at(iPhone).productID, productID);
        EXPECT_EQ(states.at(iPhone).source, ReviewSource::appStoreFeed);
        EXPECT_EQ(states.at(iPhone).lastSyncAt, testNow);
        ASSERT_TRUE(states.at(iPhone).lastError);
        feedFailures.insert(*states.at(iPhone).lastError);
        EXPECT_EQ(states.at(android).source, std::nullopt);
        EXPECT_EQ(states.at(android).lastSyncAt, testNow);
        EXPECT_EQ(states.at(android).lastError, "Connect Google Play to fetch these reviews.");
    }
    // Every feed failed with the same sentence, the one its connection gave.
    ASSERT_EQ(feedFailures.size(), 1u);
    EXPECT_NE(feedFailures.begin()->find("Could not connect"), std::string::npos) << *feedFailures.begin();
    // Read once a trip, not once a product: the trips hold several products each.
    const int reads = secrets->reads(AIServices::googlePlayAccount) - readsBefore;
    EXPECT_GE(reads, 1);
    EXPECT_LT(reads, products);
    EXPECT_TRUE(model.syncingProducts().empty());
}

TEST_F(RoutedEngines, ANewExplorationIsMappedThroughTheConnection) {
    acknowledge(harness);
    const std::string segments =
        R"({"segments":[{"name":"Mountain guides","audience":"Guides","jobToBeDone":"Keep groups safe",)"
        R"("whoServesIt":["Peakly"],"demand":"high","demandReason":"Busy seasons","crowding":"low",)"
        R"("isOwnerPresent":true,"sources":[{"title":"Guides","url":"https://guides.example","kind":"press"}]}]})";
    openAI.onSequence({"POST", "/v1/responses"}, {{.status = 200, .body = openAIReply(segments)}});
    AppModel& model = makeModel();

    await(model.startExploration(NicheDraft{"Outdoors", "Trail safety", ""}, {productID}));

    EXPECT_FALSE(model.errorMessage()) << *model.errorMessage();
    ASSERT_EQ(model.explorations().size(), 1u);
    const Uuid explorationID = model.explorations().front().id;
    EXPECT_EQ(model.route(), Route::exploration(explorationID));
    const std::vector<MarketSegment> mapped = model.segmentsForExploration(explorationID);
    ASSERT_EQ(mapped.size(), 1u);
    EXPECT_EQ(mapped.front().name, "Mountain guides");
    EXPECT_EQ(openAI.requests().size(), 1u);

    // Mapping an exploration that is gone sends nothing.
    await(model.mapSegments(Uuid::random()));
    EXPECT_EQ(openAI.requests().size(), 1u);
}

TEST_F(RoutedEngines, WithoutTheOwnersConsentNothingLeaves) {
    AppModel& model = makeModel();
    model.queueRun(productID, RunTrigger::manual);
    ASSERT_TRUE(settle([&] { return !model.isProcessingQueue(); }));
    EXPECT_TRUE(openAI.requests().empty());
    EXPECT_TRUE(model.errorMessage());
    ASSERT_EQ(harness.notifier->posted.size(), 1u);
    EXPECT_TRUE(harness.notifier->posted.front().second.starts_with("Research didn't finish. "));
}

} // namespace
} // namespace bw::testsupport
