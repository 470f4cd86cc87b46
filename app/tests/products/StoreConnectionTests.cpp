// App Store Connect and Google Play connected and disconnected against services on this computer, and the
// look-ups a product's users tab reads.

#include "agents/APIKeyStore.h"
#include "app/model/AIServices.h"
#include "app/tests/ModelTestSupport.h"
#include "connectors/Connector.h"
#include "core/ReviewSyncState.h"
#include "core/Theme.h"
#include "core/UserVoice.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/TestKeys.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace bw::testsupport {
namespace {

// Connects and disconnects the two stores through AppModel while a loopback server plays their
// services, then compares the outcome with the secret store and the settings. A test registers the
// server's replies, takes a model whose store addresses point at that server, and awaits each
// call. Connecting returns nullopt on success or the sentence to show. Whether the model has
// loaded is the sign that a reload followed. The last test needs no server and checks look-ups
// over lists set directly on the model.
struct StoreServices {
    // Declared before the harness so that it is destroyed after it and can still be reached while
    // the model goes away.
    LoopbackServer server;
    ModelHarness harness;

    // Makes a new model on each call, so a test calls it once and keeps the reference. The token
    // address is a full URL with its path, while the other two are base addresses.
    AppModel& model() {
        AppEnvironment environment = harness.environment();
        ConnectorEndpoints endpoints;
        endpoints.appStoreConnect = server.baseUrl();
        endpoints.googleToken = server.url("/token");
        endpoints.androidPublisher = server.baseUrl();
        environment.storeAddresses = std::make_shared<const ConnectorEndpoints>(endpoints);
        return harness.makeModel(std::move(environment));
    }
    // Reads the secret store directly, so a test sees what was really kept and not what the model
    // reports.
    std::optional<std::string> saved(const std::string& account) const {
        return harness.secrets->read(APIKeyStore::applicationService, account);
    }
    // A service-account key file whose tokens come from this computer.
    std::string serviceAccount() const {
        // The key is RSA because Google service accounts sign their token requests with RS256; App
        // Store Connect keys are elliptic-curve ones, hence the other test key below.
        nlohmann::json file = {{"type", "service_account"},
                               {"client_email", "reader@example.iam.gserviceaccount.com"},
                               {"private_key", TestKey::rsa().privatePEM()},
                               {"token_uri", server.url("/token")}};
        return file.dump();
    }
};

TEST(StoreConnections, AnAcceptedAppStoreConnectKeyIsKeptAndItsIdsStored) {
    StoreServices services;
    // An empty app list is enough: the key counts as accepted because the request succeeded, even
    // for an account without apps.
    services.server.on({"GET", "/v1/apps"}, {.status = 200, .body = R"({"data":[]})"});
    AppModel& model = services.model();
    const std::string pem = TestKey::ec().privatePEM();

    EXPECT_EQ(await(model.connectAppStoreConnect("issuer-1", "KEY123", pem)), std::nullopt);

    EXPECT_EQ(services.saved("appStoreConnect"), pem);
    ASSERT_TRUE(model.appStoreConnectSettings());
    EXPECT_EQ(model.appStoreConnectSettings()->issuerID, "issuer-1");
    EXPECT_EQ(model.appStoreConnectSettings()->keyID, "KEY123");
    const auto requests = services.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query, "limit=1");
    // Only the scheme is compared, because the signed token after it differs from run to run.
    EXPECT_TRUE(requests[0].header("Authorization").value_or("").starts_with("Bearer "));

    await(model.disconnectAppStoreConnect());
    EXPECT_EQ(services.saved("appStoreConnect"), std::nullopt);
    EXPECT_EQ(model.appStoreConnectSettings(), std::nullopt);
    // The stored row is checked as well as the model's copy, so the ids would not come back at the
    // next load.
    EXPECT_EQ(services.harness.store->fetchAppStoreConnectSettings(), std::nullopt);
    EXPECT_EQ(model.errorMessage(), std::nullopt);
}

TEST(StoreConnections, ARejectedAppStoreConnectKeyLeavesNothingBehind) {
    StoreServices services;
    services.server.on({"GET", "/v1/apps"}, {.status = 401, .body = R"({"errors":[]})"});
    AppModel& model = services.model();

    EXPECT_EQ(await(model.connectAppStoreConnect("issuer-1", "KEY123", TestKey::ec().privatePEM())),
              "App Store Connect rejected this key. Check the Issuer ID, Key ID and key file.");
    // Neither half may be kept: the key is absent from the secrets and the ids are absent from the
    // database.
    EXPECT_EQ(services.saved("appStoreConnect"), std::nullopt);
    EXPECT_EQ(services.harness.store->fetchAppStoreConnectSettings(), std::nullopt);
    // No reload happened: the model never loaded.
    EXPECT_FALSE(model.hasLoaded());
    EXPECT_EQ(model.errorMessage(), std::nullopt);
}

TEST(StoreConnections, AGooglePlayKeyIsCheckedThenKept) {
    StoreServices services;
    // One token exchange is the whole check here; no publisher reply is registered.
    services.server.on({"POST", "/token"},
                       {.status = 200, .body = R"({"access_token":"ya29.token","expires_in":3600})"});
    AppModel& model = services.model();
    const std::string keyFile = services.serviceAccount();

    EXPECT_EQ(await(model.connectGooglePlay(keyFile)), std::nullopt);
    // The complete JSON text is kept exactly as given, not just the private key inside it.
    EXPECT_EQ(services.saved("googlePlay"), keyFile);
    EXPECT_TRUE(model.hasLoaded());

    await(model.disconnectGooglePlay());
    EXPECT_EQ(services.saved("googlePlay"), std::nullopt);
    EXPECT_EQ(model.errorMessage(), std::nullopt);
}

TEST(StoreConnections, GooglePlayFailuresAreAnsweredAndStoreNothing) {
    struct Case {
        const char* name;
        int tokenStatus;
        bool keyFile;
        const char* sentence;
    };
    // In the first case the token service would answer 200, so the refusal has to come from
    // reading the file. In the second the file is well formed and the 400 decides.
    const Case cases[] = {
        {"not a key file", 200, false, "That file isn't a Google service account key (.json)."},
        {"refused", 400, true, "Google rejected this service account."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case gets its own server, secrets and model, so nothing stored by one can affect
        // the next.
        StoreServices services;
        services.server.on({"POST", "/token"}, {.status = test.tokenStatus, .body = R"({"error":"invalid_grant"})"});
        AppModel& model = services.model();
        const std::string text = test.keyFile ? services.serviceAccount() : std::string(R"({"name":"not a key"})");

        EXPECT_EQ(await(model.connectGooglePlay(text)), test.sentence);
        EXPECT_EQ(services.saved("googlePlay"), std::nullopt);
        EXPECT_FALSE(model.hasLoaded());
    }
}

TEST(StoreConnections, DisconnectingWhatWasNeverConnectedSucceedsAndReloads) {
    StoreServices services;
    AppModel& model = services.model();
    // Removing a key and settings that don't exist is not an error, and the reload still follows.
    await(model.disconnectAppStoreConnect());
    await(model.disconnectGooglePlay());
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    EXPECT_TRUE(model.hasLoaded());
}

TEST(StoreConnections, TheUsersTabLooksUpByProductAndSurface) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    const Uuid product = Uuid::random();
    const Uuid other = Uuid::random();
    UserTheme first;
    first.id = Uuid::random();
    first.productID = product;
    // Copying the first theme leaves only the id and the product to tell them apart, so the
    // look-up can't succeed through another field.
    UserTheme second = first;
    second.id = Uuid::random();
    second.productID = other;
    UserTheme third = first;
    third.id = Uuid::random();
    model.setThemes({first, second, third});
    UserVoiceItem item;
    item.id = Uuid::random();
    item.productID = other;
    model.setVoiceItems({item});
    SurfaceSyncState state;
    state.surfaceID = Uuid::random();
    state.productID = product;
    model.setSyncStates({state});

    // The two matches are first and last in the list, with the other product's theme between them,
    // and they come back in list order.
    EXPECT_EQ(model.themesForProduct(product), (std::vector<UserTheme>{first, third}));
    EXPECT_TRUE(model.voiceItemsForProduct(product).empty());
    EXPECT_EQ(model.voiceItemsForProduct(other), std::vector<UserVoiceItem>{item});
    EXPECT_EQ(model.syncStateForSurface(state.surfaceID), state);
    // An unknown surface gives nullopt, not a default state.
    EXPECT_EQ(model.syncStateForSurface(Uuid::random()), std::nullopt);
}

} // namespace
} // namespace bw::testsupport
