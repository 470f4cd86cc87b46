// The operations behind the AI connections screen: keys in the keyring, connection rows, limits, routing,
// the acknowledgement rule and job previews.

#include "agents/APIKeyStore.h"
#include "agents/ConnectionTester.h"
#include "agents-cli/ClaudeCodeProvider.h"
#include "app/model/AIServices.h"
#include "app/model/PendingWork.h"
#include "app/model/UserDefaults.h"
#include "app/tests/ModelTestSupport.h"
#include "core/AIConnection.h"
#include "core/JobPreview.h"
#include "core/PortfolioEntry.h"
#include "core/RoutingSettings.h"
#include "platform/testing/KeyringDaemon.h"
#include "platform/testing/LoopbackServer.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace bw::testsupport {
namespace {

using std::chrono::minutes;

// A keyring that refuses every write.
class RefusingSecretStore final : public SecretStore {
public:
    void save(const std::string&, const std::string&, const std::string&) override {
        throw SecretStoreError(SecretStoreError::Kind::failed, "The keyring is locked.");
    }
    std::optional<std::string> read(const std::string&, const std::string&) override { return std::nullopt; }
    void remove(const std::string&, const std::string&) override {
        throw SecretStoreError(SecretStoreError::Kind::failed, "The keyring is locked.");
    }
};

AIConnection apiConnection(AIProvider provider) {
    AIConnection connection = AIConnection::defaultConnection({provider, ConnectionMode::apiKey});
    connection.isEnabled = true;
    return connection;
}

std::optional<AIConnection> storedConnection(PortfolioStore& store, const std::string& id) {
    for (const AIConnection& connection : store.fetchConnections()) {
        if (connection.id == id) return connection;
    }
    return std::nullopt;
}

TEST(ConnectionOperations, AKeyTheKeyringRefusesSavesNothingAndReloadsNothing) {
    ModelHarness harness;
    harness.secrets = std::make_shared<RefusingSecretStore>();
    AppModel& model = harness.makeModel();
    AIConnection connection = apiConnection(AIProvider::anthropic);
    connection.monthlyBudgetUSD = 20;

    EXPECT_FALSE(await(model.saveConnection(connection, std::string("sk-ant"))));
    EXPECT_EQ(model.errorMessage(), "Keyring couldn't save the key: The keyring is locked.");
    EXPECT_EQ(storedConnection(*harness.store, connection.id),
              AIConnection::defaultConnection({AIProvider::anthropic, ConnectionMode::apiKey}));
    EXPECT_TRUE(model.connections().empty());
    EXPECT_TRUE(model.availability().empty());
}

TEST(ConnectionOperations, SavingWithoutAKeyKeepsTheSavedKey) {
    ModelHarness harness;
    harness.secrets->save(APIKeyStore::applicationService, "openAI", "sk-saved");
    AppModel& model = harness.makeModel();
    AIConnection connection = apiConnection(AIProvider::openAI);
    connection.model = "gpt-test";

    EXPECT_TRUE(await(model.saveConnection(connection, std::nullopt)));
    EXPECT_EQ(harness.secrets->read(APIKeyStore::applicationService, "openAI"), "sk-saved");
    EXPECT_EQ(storedConnection(*harness.store, connection.id), connection);
    EXPECT_EQ(model.connections().size(), ConnectionKey::builtIn().size());
    EXPECT_TRUE(model.availability().at(connection.id).isReady());
}

TEST(ConnectionOperations, ARemovedKeyIsMissingForTheKeyConnectionOnly) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    const AIConnection connection = apiConnection(AIProvider::anthropic);
    ASSERT_TRUE(await(model.saveConnection(connection, std::string("sk-ant"))));
    EXPECT_EQ(harness.secrets->read(APIKeyStore::applicationService, "anthropic"), "sk-ant");
    EXPECT_TRUE(model.availability().at("anthropic.apiKey").isReady());

    await(model.removeAPIKey(connection));
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    EXPECT_EQ(harness.secrets->read(APIKeyStore::applicationService, "anthropic"), std::nullopt);
    EXPECT_EQ(model.availability().at("anthropic.apiKey"), ProviderAvailability::unavailable("Add an API key"));
    EXPECT_TRUE(model.availability().at("anthropic.plan").isReady());
    // The connection row stays.
    EXPECT_EQ(storedConnection(*harness.store, connection.id), connection);
}

TEST(ConnectionOperations, AFailedStateReadIsShownAndTheAvailabilityStillRefreshed) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    harness.store->write([](Connection& c) { c.execute("ALTER TABLE connectionLimit RENAME TO connectionLimitAway"); });
    await(model.reloadConnections());
    ASSERT_TRUE(model.errorMessage().has_value());
    EXPECT_NE(model.errorMessage()->find("connectionLimit"), std::string::npos) << *model.errorMessage();
    EXPECT_EQ(model.connections().size(), ConnectionKey::builtIn().size());
    EXPECT_EQ(model.availability().size(), ConnectionKey::builtIn().size());
}

TEST(ConnectionOperations, ASlowToolHoldsUpOnlyItsOwnRow) {
    // A claude whose sign-in probe waits until the test lets it answer (a line written into a FIFO).
    ModelHarness harness;
    const std::filesystem::path tool = harness.path("claude");
    const std::filesystem::path gate = harness.path("gate");
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    std::ofstream(tool) << "#!/bin/sh\nread answer < '" << gate.string() << "'\necho '{\"loggedIn\": true}'\n";
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    AppEnvironment environment = harness.environment();
    environment.planProviders = [tool](const AIConnection& connection) -> std::shared_ptr<const AgentProvider> {
        if (connection.provider != AIProvider::anthropic) {
            return std::make_shared<StaticProvider>(connection, ProviderAvailability::ready("Signed in"));
        }
        AIConnection local = connection;
        local.executablePath = tool.string();
        return std::make_shared<ClaudeCodeProvider>(local);
    };
    AppModel& model = harness.makeModel(std::move(environment));
    const std::string claude = AIConnection::defaultConnection({AIProvider::anthropic, ConnectionMode::plan}).id;
    QSignalSpy answered(&model, &AppModel::availabilityChanged);
    QCoro::Task<void> reload = model.reloadConnections();

    // Every other row has its answer while claude still thinks.
    const std::size_t others = ConnectionKey::builtIn().size() - 1;
    while (model.availability().size() < others && answered.wait(20000)) {}
    EXPECT_EQ(model.availability().size(), others);
    EXPECT_FALSE(model.availability().contains(claude));

    // The probe may still be starting: the gate opens once the tool waits at it.
    int writer = -1;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            writer = ::open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return writer >= 0;
        },
        15000))
        << "the sign-in probe never reached the gate";
    ASSERT_EQ(::write(writer, "go\n", 3), 3);
    ::close(writer);
    await(std::move(reload));
    ASSERT_TRUE(model.availability().contains(claude));
    EXPECT_EQ(model.availability().at(claude), ProviderAvailability::ready("Signed in"));
}

TEST(ConnectionOperations, LimitsInForceAndClearingThem) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    harness.store->saveConnectionLimit(
        ConnectionLimit{"anthropic.plan", testNow - minutes(90), testNow - minutes(30), "Limit"});
    harness.store->saveConnectionLimit(
        ConnectionLimit{"openAI.plan", testNow - minutes(5), testNow + minutes(55), "Limit"});
    await(model.reloadConnections());
    ASSERT_EQ(model.limits().size(), 2u);
    EXPECT_EQ(model.activeLimit("anthropic.plan"), std::nullopt); // passed, though its row is still there
    ASSERT_TRUE(model.activeLimit("openAI.plan"));
    EXPECT_EQ(model.activeLimit("openAI.plan")->availableAfter, testNow + minutes(55));

    await(model.clearConnectionLimit("gemini.apiKey")); // none there: no error
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    await(model.clearConnectionLimit("openAI.plan"));
    EXPECT_EQ(model.limits().size(), 1u);
    EXPECT_EQ(model.activeLimit("openAI.plan"), std::nullopt);
}

TEST(ConnectionOperations, RoutingStrategyAndPinnedRoutes) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    await(model.setRoutingStrategy(RoutingStrategy::spreadPlans));
    EXPECT_EQ(model.routingSettings(), (RoutingSettings{1, RoutingStrategy::spreadPlans}));

    await(model.setJobRoute(JobRoute{AgentJobType::writeDesignBrief, "anthropic.plan", ""},
                            AgentJobType::writeDesignBrief));
    ASSERT_EQ(model.jobRoutes().size(), 1u);
    EXPECT_EQ(model.jobRoutes().front().connectionID, "anthropic.plan");
    await(model.setJobRoute(std::nullopt, AgentJobType::writeDesignBrief));
    EXPECT_TRUE(model.jobRoutes().empty());
    EXPECT_TRUE(harness.store->fetchJobRoutes().empty());
    EXPECT_EQ(model.errorMessage(), std::nullopt);
}

TEST(ConnectionOperations, AcknowledgementIsRequiredBeforeAIWork) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    QSignalSpy consent(&model, &AppModel::consentRequestedChanged);
    EXPECT_FALSE(model.requireAcknowledgement());
    EXPECT_TRUE(model.consentRequested());
    EXPECT_FALSE(model.requireAcknowledgement());
    EXPECT_EQ(consent.count(), 1);

    model.setConsentRequested(false);
    model.setSetupAcknowledged(true);
    EXPECT_TRUE(model.requireAcknowledgement());
    EXPECT_FALSE(model.consentRequested());
}

TEST(ConnectionOperations, PreviewsShowWhereAJobWouldGoAndAskToConfirm) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    const std::string problem =
        "Every AI connection you've turned on has reached a limit. The first should be back around 11:00.";
    harness.engines->previewAnswer = JobPreview{{}, problem};
    PortfolioEntry entry;
    entry.product.id = Uuid::random();
    entry.product.name = "Trailmark";

    await(model.refreshJobPreview(entry));
    EXPECT_EQ(model.jobPreview().problem, problem);
    ASSERT_TRUE(model.pendingDraft());
    EXPECT_EQ(model.pendingDraft()->product.id, entry.product.id);

    QSignalSpy pending(&model, &AppModel::pendingBriefChanged);
    PendingBrief brief;
    brief.productID = entry.product.id;
    brief.guidance = "Keep it small";
    await(model.previewBrief(brief));
    EXPECT_EQ(pending.count(), 1);
    ASSERT_TRUE(model.pendingBrief());
    EXPECT_EQ(model.pendingBrief()->guidance, "Keep it small");
    EXPECT_EQ(harness.engines->previewed,
              (std::vector<AgentJobType>{AgentJobType::draftGoalAndProfile, AgentJobType::writeDesignBrief}));
}

// The whole road of a key on the desktop's keyring (a private keyring daemon on the test's own session bus):
// saved with its connection, used by a connection test against a loopback service, removed again.
TEST(ConnectionOperations, AKeySavedTestedAndRemovedLeavesNothingInTheKeyring) {
    if (!hasDbusSession()) {
        GTEST_SKIP() << "No D-Bus session bus: run under dbus-run-session (the test command does) to test the keyring.";
    }
    KeyringDaemon daemon;
    const std::string problem = daemon.start();
    if (problem.starts_with("a Secret Service already runs")) GTEST_SKIP() << problem;
    ASSERT_EQ(problem, "");

    LoopbackServer server;
    server.on({"POST", "/v1/messages"},
              {.status = 200,
               .body = R"({"model":"claude-test","stop_reason":"end_turn","content":[{"type":"text",)"
                       R"("text":"{\"word\":\"ok\",\"answer\":\"a version\",\"color\":\"red\"}"}],)"
                       R"("usage":{"input_tokens":10,"output_tokens":7}})"});

    ModelHarness harness;
    harness.secrets = std::make_shared<KeyringSecretStore>();
    AppEnvironment environment = harness.environment();
    environment.addresses.anthropic = server.baseUrl();
    AppModel& model = harness.makeModel(std::move(environment));

    const AIConnection connection = apiConnection(AIProvider::anthropic);
    ASSERT_TRUE(await(model.saveConnection(connection, std::string("sk-ant-loopback"))));
    EXPECT_TRUE(model.availability().at(connection.id).isReady());

    const std::shared_ptr<const AgentProvider> provider = model.services().provider(connection);
    const std::vector<ConnectionCheck> checks = ConnectionTester::check(
        *provider, [](const std::string&) {}, [](const ConnectionCheck&) {}, 30);
    ASSERT_FALSE(checks.empty());
    for (const ConnectionCheck& check : checks) EXPECT_TRUE(check.passed) << check.name << ": " << check.detail;
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests) EXPECT_EQ(request.header("x-api-key"), "sk-ant-loopback");

    await(model.removeAPIKey(connection));
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    KeyringSecretStore keyring;
    EXPECT_EQ(keyring.read(APIKeyStore::applicationService, "anthropic"), std::nullopt);
    EXPECT_FALSE(model.availability().at(connection.id).isReady());
}

} // namespace
} // namespace bw::testsupport
