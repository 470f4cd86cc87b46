// The product page's AI work for storefront, growth and competitors (one run per product at a time, failures
// to the consent screen or the error alert, the mark always given back), what the storefront and growth tabs
// read, and Search Console connected and disconnected against a token service on this computer.

#include "agents/APIKeyStore.h"
#include "app/model/AIConsentNeeded.h"
#include "app/model/AIServices.h"
#include "app/tests/BackgroundFixture.h"
#include "app/tests/PortfolioRecords.h"
#include "connectors/Connector.h"
#include "core/Competitor.h"
#include "core/GrowthMetrics.h"
#include "core/PortfolioEntry.h"
#include "core/Recommendation.h"
#include "core/StorefrontReview.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/TestKeys.h"

#include <algorithm>
#include <future>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace bw::testsupport {
namespace {

using namespace std::chrono_literals;

// One of the product page's AI operations: how it is started, the busy set that guards it, and the engine
// calls one run of it makes for a product named `name`.
struct ProductOperation {
    // Names the operation in the trace of a failed check, since the tests loop over the whole
    // table.
    const char* name;
    // A pointer to a member function, so one test body can start any of the operations on the
    // fixture's model.
    QCoro::Task<void> (AppModel::*start)(Uuid);
    AppModel::BusySet busy;
    // Listed in the order in which a run makes them. Tests hold the first one to keep a run going
    // and let the last one fail.
    std::vector<std::string> (*calls)(const std::string& product);
};

// The storefront review makes two engine calls and the others one, so for those the first call and
// the last are the same. A call is noted as its name, a colon and the product's name.
const ProductOperation productOperations[] = {
    {"storefront review", &AppModel::reviewStorefront, AppModel::BusySet::reviewingStorefront,
     [](const std::string& product) {
         return std::vector<std::string>{"collectScreens:" + product, "reviewStorefront:" + product};
     }},
    {"growth ideas", &AppModel::findGrowthIdeas, AppModel::BusySet::findingGrowth,
     [](const std::string& product) { return std::vector<std::string>{"suggestGrowth:" + product}; }},
    {"competitor search", &AppModel::findCompetitors, AppModel::BusySet::findingCompetitors,
     [](const std::string& product) { return std::vector<std::string>{"findCompetitors:" + product}; }},
};

struct ProductWork : ::testing::Test {
    ModelHarness harness;
    AppModel* model = nullptr;
    Uuid alpha;
    Uuid beta;

    // The products are added to the store after the model was made, so the model doesn't know them
    // until the reload at the end.
    void SetUp() override {
        acknowledge(harness);
        model = &harness.makeModel();
        alpha = addProduct(*harness.store, "Alpha");
        beta = addProduct(*harness.store, "Beta");
        await(model->reload());
    }

    QCoro::Task<void> start(const ProductOperation& operation, const Uuid& productID) {
        return (model->*operation.start)(productID);
    }
    // Picks out the calls by their ending and keeps the order in which they were noted. Runs for
    // Alpha and Beta can thus be checked apart, even when they overlap.
    std::vector<std::string> callsFor(const std::string& product) {
        std::vector<std::string> mine;
        for (const std::string& call : harness.engines->noted()) {
            if (call.ends_with(":" + product)) mine.push_back(call);
        }
        return mine;
    }
};

TEST_F(ProductWork, ASecondStartForTheSameProductIsRefusedWhileTheFirstRuns) {
    for (const ProductOperation& operation : productOperations) {
        SCOPED_TRACE(operation.name);
        harness.engines->calls.clear();
        // Made anew for each operation, because a promise can be fulfilled only once.
        std::promise<void> release;
        const std::shared_future<void> released = release.get_future().share();
        // Holding the first call stops the run at its very start. For the storefront review that
        // is the collection of screens, before the review is asked for.
        const std::string heldCall = operation.calls("Alpha").front();
        // The shared future is captured by value, so the hook has a handle of its own. Calls for
        // Beta don't match heldCall and pass straight through.
        harness.engines->hold = [released, heldCall](const std::string& call) {
            if (call == heldCall) released.wait();
        };

        QCoro::Task<void> first = start(operation, alpha);
        // Nothing has been awaited yet. A QCoro task runs at once up to its first suspension, so
        // the mark has to be set before that point, or a second start right behind it would slip
        // past the guard.
        EXPECT_EQ(model->busySet(operation.busy), AppModel::IDSet{alpha});
        await(start(operation, alpha)); // refused at once
        await(start(operation, beta));  // another product runs beside it
        // Beta's mark has come and gone, and neither the refused start nor Beta's end took Alpha's
        // mark with it.
        EXPECT_EQ(model->busySet(operation.busy), AppModel::IDSet{alpha});
        release.set_value();
        await(std::move(first));
        // Taken away only after the held run has ended, so no engine call is inside the hook when
        // it is replaced.
        harness.engines->hold = nullptr;

        // Exactly one run's worth of calls, so the refused start was not made up for once the
        // first run had ended.
        EXPECT_EQ(callsFor("Alpha"), operation.calls("Alpha"));
        EXPECT_EQ(callsFor("Beta"), operation.calls("Beta"));
        EXPECT_TRUE(model->busySet(operation.busy).empty());
        EXPECT_EQ(model->errorMessage(), std::nullopt);
    }
}

// The guards are separate: a storefront review and a growth search of one product run at the same time.
TEST_F(ProductWork, AStorefrontReviewAndAGrowthSearchOfOneProductRunSideBySide) {
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    harness.engines->hold = [released](const std::string& call) {
        if (call == "collectScreens:Alpha") released.wait();
    };
    QCoro::Task<void> review = model->reviewStorefront(alpha);
    // This await returns while the review is still held at its first call. With one guard for both
    // operations the growth search would have been refused, and its call would be missing below.
    await(model->findGrowthIdeas(alpha));
    EXPECT_TRUE(model->reviewingStorefront().contains(alpha));
    EXPECT_TRUE(model->findingGrowth().empty());
    release.set_value();
    await(std::move(review));
    std::vector<std::string> calls = callsFor("Alpha");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls.back(), "reviewStorefront:Alpha"); // the growth search ended while the review was held
    // Sorted because the first two calls come from two runs side by side, and either may be noted
    // first. The last place was checked before sorting.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls,
              (std::vector<std::string>{"collectScreens:Alpha", "reviewStorefront:Alpha", "suggestGrowth:Alpha"}));
}

TEST_F(ProductWork, FailuresGoToTheConsentScreenOrTheErrorAlertAndARetryProceeds) {
    struct Failure {
        const char* name;
        std::function<void()> raise;
        bool consent;
    };
    const Failure failures[] = {
        {"consent", [] { throw AIConsentNeeded(); }, true},
        {"provider", [] { throw AgentError::failed("The provider is down."); }, false},
    };
    for (const ProductOperation& operation : productOperations) {
        for (const Failure& failure : failures) {
            SCOPED_TRACE(std::string(operation.name) + ", " + failure.name);
            harness.engines->calls.clear();
            model->setConsentRequested(false);
            // An old alert is put up on purpose: a missing consent must leave it as it is, while a
            // provider's failure has to replace it.
            model->setErrorMessage("Shown before.");
            // The last call fails, so for the storefront review the screens have already been
            // collected when the error comes, and the failed run has made all its calls.
            const std::string failing = operation.calls("Alpha").back();
            harness.engines->productWork = [failing, raise = failure.raise](const std::string& call,
                                                                            const PortfolioEntry&) {
                if (call == failing) raise();
            };
            // Written meanwhile; the model shows it after the failed run.
            Competitor meanwhile;
            // A new id in each round, so the check after the failure can't be met by a competitor
            // that an earlier round left in the model.
            meanwhile.id = Uuid::random();
            meanwhile.productID = beta;
            meanwhile.name = "Written meanwhile";
            meanwhile.updatedAt = testNow;
            harness.store->saveCompetitor(meanwhile);

            await(start(operation, alpha));
            EXPECT_EQ(model->consentRequested(), failure.consent);
            EXPECT_EQ(model->errorMessage(), failure.consent ? "Shown before." : "The provider is down.");
            EXPECT_TRUE(model->busySet(operation.busy).empty());
            EXPECT_TRUE(std::any_of(model->competitors().begin(), model->competitors().end(),
                                    [&](const Competitor& shown) { return shown.id == meanwhile.id; }));

            // The hook goes first, so the same operation on the same product now succeeds. It
            // would be refused if the failed run had kept its mark.
            harness.engines->productWork = nullptr;
            model->setErrorMessage(std::nullopt);
            await(start(operation, alpha));
            EXPECT_EQ(model->errorMessage(), std::nullopt);
            // The failed run and the retry make the same calls: 2 * 2 = 4 for the storefront
            // review and 2 * 1 = 2 for the others.
            EXPECT_EQ(callsFor("Alpha").size(), 2 * operation.calls("Alpha").size());
        }
    }
}

TEST_F(ProductWork, AProductThatIsGoneIsReportedWithoutAskingAnyEngine) {
    for (const ProductOperation& operation : productOperations) {
        SCOPED_TRACE(operation.name);
        model->setErrorMessage(std::nullopt);
        // An id that was never stored stands for a product deleted between the click and the
        // start.
        const Uuid gone = Uuid::random();
        await(start(operation, gone));
        EXPECT_EQ(model->errorMessage(), "That product no longer exists.");
        EXPECT_TRUE(model->busySet(operation.busy).empty());
    }
    // Checked after the loop and never cleared in between, so it covers all three operations.
    EXPECT_TRUE(harness.engines->noted().empty());
}

TEST_F(ProductWork, AStorefrontReviewIsAskedForEvenWhenNothingWasCapturedAndIsShownAfterwards) {
    // Plays the engine's part by writing the review straight to the store. The model can show it
    // only if it reads the store again once the run is over.
    harness.engines->productWork = [this](const std::string& call, const PortfolioEntry& entry) {
        if (call != "reviewStorefront:Alpha") return; // the collection captures nothing
        StorefrontReview review;
        review.id = Uuid::random();
        review.productID = entry.id();
        review.surfaceID = entry.surfaces.front().id;
        review.summary = "The first screenshot doesn't say what the app does.";
        review.createdAt = testNow;
        harness.store->insertStorefrontReview(review);
    };
    await(model->reviewStorefront(alpha));
    EXPECT_EQ(callsFor("Alpha"), (std::vector<std::string>{"collectScreens:Alpha", "reviewStorefront:Alpha"}));
    const std::vector<StorefrontReview> shown = model->storefrontReviewsForProduct(alpha);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].summary, "The first screenshot doesn't say what the app does.");
    EXPECT_TRUE(model->storefrontReviewsForProduct(beta).empty());
}

TEST_F(ProductWork, GrowthIdeasLeaveOutTheDeclinedAndEveryOtherOrigin) {
    // Each row after the accepted and parked ones differs from the first in one respect: status,
    // origin or product. A row that is wrongly shown therefore points at the filter that let it
    // through.
    const struct {
        const char* title;
        RecommendationOrigin origin;
        RecommendationStatus status;
        bool product;
        bool shown;
    } cases[] = {
        {"proposed", RecommendationOrigin::growthResearch, RecommendationStatus::proposed, true, true},
        {"accepted", RecommendationOrigin::growthResearch, RecommendationStatus::accepted, true, true},
        {"parked", RecommendationOrigin::growthResearch, RecommendationStatus::parked, true, true},
        {"declined", RecommendationOrigin::growthResearch, RecommendationStatus::declined, true, false},
        {"owner's idea", RecommendationOrigin::ownerIdea, RecommendationStatus::proposed, true, false},
        {"another product's", RecommendationOrigin::growthResearch, RecommendationStatus::proposed, false, false},
    };
    std::vector<Recommendation> all;
    std::vector<std::string> expected;
    for (const auto& item : cases) {
        Recommendation recommendation = sampleRecommendation(item.product ? alpha : beta, item.title, testNow);
        recommendation.origin = item.origin;
        recommendation.status = item.status;
        all.push_back(recommendation);
        if (item.shown) expected.emplace_back(item.title);
    }
    // Set on the model directly, without the store, so the filter is tested alone and the list
    // keeps the order of the rows.
    model->setRecommendations(all);
    std::vector<std::string> shown;
    for (const Recommendation& recommendation : model->growthRecommendations(alpha)) {
        shown.push_back(recommendation.title);
    }
    // Compares the order as well as the titles: what is left must follow the order of the full
    // list.
    EXPECT_EQ(shown, expected);
}

TEST_F(ProductWork, TrendsAndSyncStatesAreTheProductsAndTheSurfacesOwn) {
    const Uuid surface = model->entry(alpha)->surfaces.front().id;
    // Beta's figures get Alpha's surface too, so the product id is the one thing that can keep
    // them out of Alpha's trends.
    const auto day = [&](const Uuid& productID, MetricKind kind, std::chrono::hours ago, double value) {
        return MetricDay::make(productID, surface, kind, MetricMath::dayKey(testNow - ago), value);
    };
    const std::vector<MetricDay> alphaDays{day(alpha, MetricKind::firstDownloads, 24h * 2, 40),
                                           day(alpha, MetricKind::firstDownloads, 24h * 35, 10)};
    std::vector<MetricDay> all = alphaDays;
    all.push_back(day(beta, MetricKind::firstDownloads, 24h * 2, 1000));
    model->setMetrics(all);

    EXPECT_EQ(model->metricTrends(alpha), MetricMath::trends(alphaDays, testNow));
    ASSERT_FALSE(model->metricTrends(alpha).empty());
    // The 40 downloads from two days ago alone. The 10 from 35 days ago fall outside the recent
    // span, and Beta's 1000 would make it 1040.
    EXPECT_EQ(model->metricTrends(alpha).front().recent, 40);
    EXPECT_EQ(model->metricTrends(Uuid::random()), MetricMath::trends({}, testNow));

    MetricSyncState state{surface, alpha, testNow, std::string("Search Console refused the site.")};
    // Beta's state comes first in the list, so an answer that took the first state without
    // comparing surfaces would be caught.
    model->setMetricStates({MetricSyncState{Uuid::random(), beta, testNow, std::nullopt}, state});
    EXPECT_EQ(model->metricStateForSurface(surface), state);
    EXPECT_EQ(model->metricStateForSurface(Uuid::random()), std::nullopt);
}

// ---------------------------------------------------------------------------------------------------------
// Search Console.

// A keyring whose items can't be removed.
class LockedKeyring final : public SecretStore {
public:
    // Nothing is kept and nothing is ever found, so the failure of remove is the one thing this
    // keyring has to report.
    void save(const std::string&, const std::string&, const std::string&) override {}
    std::optional<std::string> read(const std::string&, const std::string&) override { return std::nullopt; }
    void remove(const std::string&, const std::string&) override {
        throw SecretStoreError(SecretStoreError::Kind::failed, "The keyring is locked.");
    }
};

struct SearchConsole : ::testing::Test {
    // Declared before the harness and so destroyed after it: the model is gone before the server
    // it talks to.
    LoopbackServer server;
    ModelHarness harness;

    // Asks the harness for a model each time it is called, so a test calls it once and keeps the
    // reference. The addresses must be in the environment before the model is made.
    AppModel& model() {
        AppEnvironment environment = harness.environment();
        ConnectorEndpoints endpoints;
        endpoints.googleToken = server.url("/token");
        endpoints.searchConsole = server.baseUrl();
        environment.storeAddresses = std::make_shared<const ConnectorEndpoints>(endpoints);
        return harness.makeModel(std::move(environment));
    }
    // Reads the keyring itself and not the model, so the checks see what was really stored.
    std::optional<std::string> saved() const {
        return harness.secrets->read(APIKeyStore::applicationService, AIServices::searchConsoleAccount);
    }
    // The token request of a service account is signed with its private key, so the file needs a
    // real RSA key. Its token address leads to the loopback server as well.
    std::string serviceAccount() const {
        nlohmann::json file = {{"type", "service_account"},
                               {"client_email", "reader@example.iam.gserviceaccount.com"},
                               {"private_key", TestKey::rsa().privatePEM()},
                               {"token_uri", server.url("/token")}};
        return file.dump();
    }
};

TEST_F(SearchConsole, AKeyThatObtainsATokenIsKeptUntilDisconnected) {
    server.on({"POST", "/token"}, {.status = 200, .body = R"({"access_token":"ya29.token","expires_in":3600})"});
    AppModel& connected = model();
    const std::string keyFile = serviceAccount();

    // An empty answer means success; a failure would come back as the sentence to show.
    EXPECT_EQ(await(connected.connectSearchConsole(keyFile)), std::nullopt);
    EXPECT_EQ(saved(), keyFile);
    // The test never reloads the model itself, so this shows that connecting did.
    EXPECT_TRUE(connected.hasLoaded());
    // One request for one connection: the key is tried out once and the token service isn't asked
    // again.
    ASSERT_EQ(server.requests().size(), 1u);

    await(connected.disconnectSearchConsole());
    EXPECT_EQ(saved(), std::nullopt);
    EXPECT_EQ(connected.errorMessage(), std::nullopt);
}

TEST_F(SearchConsole, AFailedConnectionAnswersTheSheetAndKeepsTheStoredKey) {
    const struct {
        const char* name;
        bool keyFile;
        const char* sentence;
    } cases[] = {
        {"not a key file", false, "That file isn't a Google service account key (.json)."},
        {"refused", true, "Google rejected this service account."},
    };
    // Only the second case gets as far as this answer. The first file is valid JSON but no key,
    // and is told apart by its own sentence.
    server.on({"POST", "/token"}, {.status = 400, .body = R"({"error":"invalid_grant"})"});
    AppModel& connecting = model();
    harness.secrets->save(APIKeyStore::applicationService, AIServices::searchConsoleAccount, "the earlier key");
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        const std::string text = item.keyFile ? serviceAccount() : std::string(R"({"name":"not a key"})");
        EXPECT_EQ(await(connecting.connectSearchConsole(text)), item.sentence);
        // The new key must not be written before the token service has accepted it, or a refused
        // one would replace a key that works.
        EXPECT_EQ(saved(), "the earlier key");
        // The sheet already has the sentence as the return value, so showing it in the alert as
        // well would report the failure twice.
        EXPECT_EQ(connecting.errorMessage(), std::nullopt);
        EXPECT_FALSE(connecting.consentRequested());
        // No reload after a failed attempt, in contrast to a successful one. The model is new and
        // has seen nothing but failures, so the flag is still down.
        EXPECT_FALSE(connecting.hasLoaded());
    }
}

TEST_F(SearchConsole, DisconnectingWithoutAKeySucceedsAndAKeyringFailureIsShown) {
    AppModel& disconnecting = model();
    await(disconnecting.disconnectSearchConsole());
    EXPECT_EQ(disconnecting.errorMessage(), std::nullopt);
    EXPECT_TRUE(disconnecting.hasLoaded());

    // A second harness, because the keyring has to be exchanged before the model is made and the
    // first harness already has its model.
    ModelHarness locked;
    locked.secrets = std::make_shared<LockedKeyring>();
    AppModel& refusing = locked.makeModel();
    await(refusing.disconnectSearchConsole());
    // The keyring's own sentence, put behind the model's general one.
    EXPECT_EQ(refusing.errorMessage(), "Keyring couldn't save the key: The keyring is locked.");
    // The reload takes place even when removing the key failed.
    EXPECT_TRUE(refusing.hasLoaded());
}

} // namespace
} // namespace bw::testsupport
