// The provider editor sheet and its connection blocks on the offscreen platform: drafts and model choice,
// the connection test against loopback services (one check running out of time), saving keys into a real
// keyring, removing a saved key, and the sign-in state a command-line tool reports.

#include "agents-cli/PlanProviders.h"
#include "agents/APIKeyStore.h"
#include "app/kit/Controls.h"
#include "app/kit/Palette.h"
#include "app/model/AIServices.h"
#include "app/tests/AccessibleNames.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/RequireChild.h"
#include "app/tests/ViewTestSupport.h"
#include "app/views/connections/AIUsageView.h"
#include "app/views/connections/ProviderEditorSheet.h"
#include "app/views/shell/MainWindow.h"
#include "app/views/shell/SheetHost.h"
#include "core/AIConnection.h"
#include "platform/testing/KeyringDaemon.h"
#include "platform/testing/LoopbackServer.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

namespace bw::testsupport {
namespace {

using namespace std::chrono_literals;

// A keyring that holds what it is given but refuses to delete anything.
class UndeletableSecretStore final : public SecretStore {
public:
    void save(const std::string& service, const std::string& account, const std::string& secret) override {
        held.save(service, account, secret);
    }
    std::optional<std::string> read(const std::string& service, const std::string& account) override {
        return held.read(service, account);
    }
    void remove(const std::string&, const std::string&) override {
        throw SecretStoreError(SecretStoreError::Kind::failed, "The keyring is locked.");
    }
    InMemorySecretStore held;
};

// A keyring that refuses to store anything.
class SaveRefusingSecretStore final : public SecretStore {
public:
    void save(const std::string&, const std::string&, const std::string&) override {
        throw SecretStoreError(SecretStoreError::Kind::failed, "The keyring is locked.");
    }
    std::optional<std::string> read(const std::string&, const std::string&) override { return std::nullopt; }
    void remove(const std::string&, const std::string&) override {}
};

// A provider that lists the given models and answers nothing else.
class SheetListingProvider final : public AgentProvider {
public:
    SheetListingProvider(AIConnection connection, std::vector<ModelOption> models)
        : connection_(std::move(connection)), models_(std::move(models)) {}
    const AIConnection& connection() const override { return connection_; }
    ProviderAvailability availability(std::stop_token = {}) const override {
        return ProviderAvailability::ready("Signed in");
    }
    std::vector<ModelOption> models(std::stop_token = {}) const override { return models_; }
    AgentResponse perform(const AgentRequest&, std::stop_token = {}) const override {
        throw AgentError::failed("Not in this test.");
    }

private:
    AIConnection connection_;
    std::vector<ModelOption> models_;
};

const char* const goodReply = R"({"model":"claude-test","stop_reason":"end_turn","content":[{"type":"text",)"
                              R"("text":"{\"word\":\"ok\",\"answer\":\"a version\",\"color\":\"red\"}"}],)"
                              R"("usage":{"input_tokens":10,"output_tokens":7}})";

class ProviderEditorTest : public ::testing::Test {
protected:
    void SetUp() override { kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance())); }
    void TearDown() override {
        if (harness.model) drain(*harness.model);
    }

    AppModel& makeModel(std::vector<ModelOption> planModels = {}) {
        AppEnvironment environment = harness.environment();
        environment.planProviders =
            [planModels](const AIConnection& connection) -> std::shared_ptr<const AgentProvider> {
            return std::make_shared<SheetListingProvider>(connection, planModels);
        };
        const std::string closed = "http://127.0.0.1:9";
        environment.addresses = APIBaseAddresses{closed, closed, closed, closed, closed};
        if (server) environment.addresses.anthropic = server->baseUrl();
        return harness.makeModel(std::move(environment));
    }

    static ProviderConnections group(AIProvider provider, std::vector<AIConnection> connections) {
        return ProviderConnections{provider, std::move(connections)};
    }

    static bool loaded(const ProviderEditorSheet& sheet) {
        return std::all_of(sheet.drafts().begin(), sheet.drafts().end(),
                           [](const ConnectionDraft& draft) { return !draft.modelsLoading; });
    }

    ModelHarness harness;
    std::unique_ptr<LoopbackServer> server;
};

TEST_F(ProviderEditorTest, ResolvedModelAndWhenAConnectionCanBeTested) {
    ConnectionDraft draft;
    draft.connection = AIConnection::defaultConnection({AIProvider::gemini, ConnectionMode::apiKey});
    draft.connection.model = "  typed-model \n";
    draft.selection = "gemini-pro";
    // Still loading, or nothing listed, or "Other…": the typed name, trimmed.
    EXPECT_EQ(draft.resolvedConnection().model, "typed-model");
    draft.modelsLoading = false;
    EXPECT_EQ(draft.resolvedConnection().model, "typed-model");
    draft.models = {{"gemini-pro", "Gemini Pro"}};
    EXPECT_EQ(draft.resolvedConnection().model, "gemini-pro");
    draft.selection = otherModelChoice;
    EXPECT_EQ(draft.resolvedConnection().model, "typed-model");

    EXPECT_FALSE(draft.canTest());
    draft.apiKey = " \t ";
    EXPECT_FALSE(draft.canTest());
    draft.apiKey = "\n"; // line breaks are not trimmed for this test
    EXPECT_TRUE(draft.canTest());
    draft.apiKey.clear();
    draft.hasKey = true;
    EXPECT_TRUE(draft.canTest());
    ConnectionDraft plan;
    plan.connection = AIConnection::defaultConnection({AIProvider::openAI, ConnectionMode::plan});
    EXPECT_TRUE(plan.canTest());
}

TEST_F(ProviderEditorTest, ModelChoicesFollowTheListedModels) {
    const std::vector<ModelOption> listed = {{"opus", "Claude Opus (latest)"}, {"sonnet", "Claude Sonnet (latest)"}};
    AppModel& model = makeModel(listed);
    AIConnection plan = AIConnection::defaultConnection({AIProvider::anthropic, ConnectionMode::plan});
    plan.model = "sonnet";
    AIConnection key = AIConnection::defaultConnection({AIProvider::anthropic, ConnectionMode::apiKey});
    key.model = "claude-custom";
    ProviderEditorSheet sheet(model, group(AIProvider::anthropic, {plan, key}));
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Claude"));
    EXPECT_EQ(sheet.size(), QSize(520, 640));
    // While loading, the model row is a spinner.
    EXPECT_FALSE(requireChild<QComboBox>(sheet.block(0), QStringLiteral("modelPicker"))->isVisibleTo(&sheet));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded(sheet); }));

    // The plan's model is listed: selected, "Tool's default" offered first, the Claude caption shown.
    EXPECT_EQ(sheet.drafts()[0].selection, "sonnet");
    auto* planPicker = sheet.block(0)->findChild<QComboBox*>(QStringLiteral("modelPicker"));
    ASSERT_TRUE(planPicker->isVisibleTo(&sheet));
    EXPECT_EQ(planPicker->itemText(0), QStringLiteral("Tool's default"));
    EXPECT_EQ(planPicker->currentText(), QStringLiteral("Claude Sonnet (latest)"));
    EXPECT_EQ(planPicker->itemText(planPicker->count() - 1), QStringLiteral("Other\u2026"));
    // The API key without a saved key lists nothing: its typed model stays, in the "Model" field.
    EXPECT_EQ(sheet.drafts()[1].selection, otherModelChoice);
    EXPECT_EQ(sheet.drafts()[1].resolvedConnection().model, "claude-custom");
    EXPECT_TRUE(sheet.drafts()[1].models.empty());
    auto* modelField = sheet.block(1)->findChild<QLineEdit*>(QStringLiteral("modelField"));
    EXPECT_TRUE(modelField->isVisibleTo(&sheet));
    EXPECT_EQ(modelField->text(), QStringLiteral("claude-custom"));
    EXPECT_TRUE(requireChild<QLabel>(sheet.block(1), QStringLiteral("saveKeyCaption"))->isVisibleTo(&sheet));

    // "Other…" reveals the name field.
    const int other = planPicker->count() - 1;
    planPicker->setCurrentIndex(other);
    emit planPicker->activated(other);
    auto* name = sheet.block(0)->findChild<QLineEdit*>(QStringLiteral("modelName"));
    EXPECT_TRUE(name->isVisibleTo(&sheet));
    EXPECT_EQ(name->text(), QStringLiteral("sonnet"));
}

// The plan's and the API key's "Test Connection" in one sheet each say which of the two they test.
TEST_F(ProviderEditorTest, EachTestInTheSheetIsNamedByWhatItTests) {
    AppModel& model = makeModel();
    AIConnection plan = AIConnection::defaultConnection({AIProvider::anthropic, ConnectionMode::plan});
    AIConnection key = AIConnection::defaultConnection({AIProvider::anthropic, ConnectionMode::apiKey});
    ProviderEditorSheet sheet(model, group(AIProvider::anthropic, {plan, key}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded(sheet); }));
    const QStringList shared = sharedNames(&sheet, {QStringLiteral("test"), QStringLiteral("enabled")});
    EXPECT_TRUE(shared.isEmpty()) << shared.join(u'\n').toStdString();
    EXPECT_EQ(spokenName(requireChild<QPushButton>(sheet.block(0), QStringLiteral("test"))),
              QStringLiteral("Test Connection for the plan"));
    EXPECT_EQ(spokenName(requireChild<QPushButton>(sheet.block(1), QStringLiteral("test"))),
              QStringLiteral("Test Connection for the API key"));
}

TEST_F(ProviderEditorTest, ATypedKeyIsTestedUnsavedWithOneCheckRunningOutOfTimeThenSavedTrimmedInTheKeyring) {
    if (!hasDbusSession()) GTEST_SKIP() << "No D-Bus session bus: run under dbus-run-session to test the keyring.";
    KeyringDaemon daemon;
    const std::string problem = daemon.start();
    if (problem.starts_with("a Secret Service already runs")) GTEST_SKIP() << problem;
    ASSERT_EQ(problem, "");

    server = std::make_unique<LoopbackServer>();
    // The web search never answers in time; the other checks answer at once.
    server->respond({"POST", "/v1/messages"}, [](const LoopbackServer::Request& request) {
        LoopbackServer::Reply reply{.status = 200, .body = goodReply};
        if (request.body.find("Search the web") != std::string::npos) reply.delay = 20s;
        return reply;
    });
    harness.secrets = std::make_shared<KeyringSecretStore>();
    AppModel& model = makeModel();
    model.setSetupAcknowledged(true);
    AIConnection key = AIConnection::defaultConnection({AIProvider::anthropic, ConnectionMode::apiKey});
    ProviderEditorSheet sheet(model, group(AIProvider::anthropic, {key}), nullptr, ConnectionTestLimits{1, 1});
    sheet.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded(sheet); }));
    ConnectionSettings* block = sheet.block(0);
    auto* test = block->findChild<QPushButton*>(QStringLiteral("test"));
    auto* field = block->findChild<QLineEdit*>(QStringLiteral("apiKey"));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Paste your key"));
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(test->isEnabled());
    QTest::keyClicks(field, QStringLiteral("   "));
    EXPECT_FALSE(test->isEnabled()); // spaces are no key
    field->clear();
    QTest::keyClicks(field, QStringLiteral("  sk-ant-typed  "));
    EXPECT_TRUE(test->isEnabled());

    QTest::mouseClick(test, Qt::LeftButton);
    EXPECT_TRUE(block->isTesting());
    EXPECT_EQ(test->text(), QStringLiteral("Testing\u2026"));
    EXPECT_FALSE(test->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !block->isTesting(); }, 30'000));
    ASSERT_EQ(block->checks().size(), 3u);
    EXPECT_EQ(block->checks()[0].name, "Structured reply");
    EXPECT_TRUE(block->checks()[0].passed) << block->checks()[0].detail;
    EXPECT_EQ(block->checks()[1].name, "Web search");
    EXPECT_FALSE(block->checks()[1].passed);
    EXPECT_EQ(block->checks()[1].detail, ConnectionTester::TimedOut(1).sentence());
    EXPECT_EQ(block->checks()[2].name, "Reading screenshots");
    EXPECT_TRUE(block->checks()[2].passed) << block->checks()[2].detail;
    EXPECT_EQ(block->current(), std::nullopt);
    EXPECT_EQ(block->findChildren<QWidget*>(QStringLiteral("check")).size(), 3);
    EXPECT_EQ(test->text(), QStringLiteral("Test Connection"));
    // The typed key went out trimmed, and nothing was stored for it.
    for (const auto& request : server->requests()) EXPECT_EQ(request.header("x-api-key"), "sk-ant-typed");
    KeyringSecretStore keyring;
    EXPECT_EQ(keyring.read(APIKeyStore::applicationService, "anthropic"), std::nullopt);

    // Save stores the trimmed key in the keyring and the connection in the store, then closes.
    auto* enabled = block->findChild<QAbstractButton*>(QStringLiteral("enabled"));
    enabled->setChecked(true);
    auto* budget = block->findChild<QLineEdit*>(QStringLiteral("budget"));
    budget->clear();
    QTest::keyClicks(budget, QStringLiteral("12.5"));
    auto* input = block->findChild<QLineEdit*>(QStringLiteral("inputPrice"));
    input->selectAll();
    QTest::keyClick(input, Qt::Key_Backspace); // cleared: no price, not zero
    QSignalSpy accepted(&sheet, &QDialog::accepted);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(sheet.isSaving());
    ASSERT_TRUE(QTest::qWaitFor([&] { return accepted.count() == 1; }));
    EXPECT_EQ(keyring.read(APIKeyStore::applicationService, "anthropic"), "sk-ant-typed");
    AIConnection stored;
    for (const AIConnection& connection : harness.store->fetchConnections()) {
        if (connection.id == key.id) stored = connection;
    }
    EXPECT_TRUE(stored.isEnabled);
    EXPECT_EQ(stored.monthlyBudgetUSD, 12.5);
    EXPECT_EQ(stored.inputPricePerMTok, std::nullopt);
    EXPECT_EQ(stored.outputPricePerMTok, key.outputPricePerMTok);
    EXPECT_TRUE(model.savedKeys().contains(AIProvider::anthropic));

    // Opened again: the key is saved, and removing it reads the keyring afresh.
    ProviderEditorSheet again(model, group(AIProvider::anthropic, {stored}));
    again.show();
    auto* againField = again.block(0)->findChild<QLineEdit*>(QStringLiteral("apiKey"));
    EXPECT_EQ(againField->placeholderText(), QStringLiteral("Saved in keyring"));
    auto* remove = again.block(0)->findChild<QAbstractButton*>(QStringLiteral("removeKey"));
    ASSERT_TRUE(remove->isVisible());
    EXPECT_TRUE(requireChild<QPushButton>(again.block(0), QStringLiteral("test"))->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !remove->isVisible(); }));
    EXPECT_EQ(againField->placeholderText(), QStringLiteral("Paste your key"));
    EXPECT_FALSE(requireChild<QPushButton>(again.block(0), QStringLiteral("test"))->isEnabled());
    EXPECT_EQ(keyring.read(APIKeyStore::applicationService, "anthropic"), std::nullopt);
}

TEST_F(ProviderEditorTest, AKeyTheKeyringWontDeleteStaysShownAsSaved) {
    auto secrets = std::make_shared<UndeletableSecretStore>();
    secrets->save(APIKeyStore::applicationService, "deepSeek", "sk-deep");
    harness.secrets = secrets;
    AppModel& model = makeModel();
    await(model.reloadConnections());
    ASSERT_TRUE(model.savedKeys().contains(AIProvider::deepSeek));
    AIConnection key = AIConnection::defaultConnection({AIProvider::deepSeek, ConnectionMode::apiKey});
    ProviderEditorSheet sheet(model, group(AIProvider::deepSeek, {key}));
    sheet.show();
    ConnectionSettings* block = sheet.block(0);
    auto* remove = block->findChild<QAbstractButton*>(QStringLiteral("removeKey"));
    ASSERT_TRUE(remove->isVisible());
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.errorMessage().has_value(); }));
    for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
    // The deletion failed, so the key is still there, and the block says so.
    EXPECT_TRUE(sheet.drafts()[0].hasKey);
    EXPECT_TRUE(remove->isVisible());
    EXPECT_EQ(requireChild<QLineEdit>(block, QStringLiteral("apiKey"))->placeholderText(),
              QStringLiteral("Saved in keyring"));
    EXPECT_EQ(requireChild<QLabel>(block, QStringLiteral("note"))->text(),
              QStringLiteral("DeepSeek can't search the web, so research that needs it uses another connection. "
                             "Reading screenshots needs the deepseek-flash model."));
}

TEST_F(ProviderEditorTest, WithoutConsentATestSendsNothingAndAsksForIt) {
    AppModel& model = makeModel();
    AIConnection plan = AIConnection::defaultConnection({AIProvider::openAI, ConnectionMode::plan});
    ProviderEditorSheet sheet(model, group(AIProvider::openAI, {plan}));
    ConnectionSettings* block = sheet.block(0);
    block->runTest();
    EXPECT_TRUE(model.consentRequested());
    EXPECT_FALSE(block->isTesting());
    EXPECT_TRUE(block->checks().empty());
    EXPECT_EQ(requireChild<QLabel>(block, QStringLiteral("note"))->text(),
              QStringLiteral("For your own testing until OpenAI's rules are confirmed."));
    EXPECT_EQ(requireChild<QLabel>(block, QStringLiteral("sectionHeader"))->text(), QStringLiteral("Plan"));
    EXPECT_EQ(requireChild<QLabel>(block, QStringLiteral("sectionFooter"))->text(),
              QStringLiteral("Your ChatGPT plan, through Codex"));
}

TEST_F(ProviderEditorTest, SaveKeepsGoingPastAFailureAndTheSheetStaysOpen) {
    auto secrets = std::make_shared<UndeletableSecretStore>();
    harness.secrets = secrets;
    AppModel& model = makeModel();
    AIConnection plan = AIConnection::defaultConnection({AIProvider::openAI, ConnectionMode::plan});
    AIConnection key = AIConnection::defaultConnection({AIProvider::openAI, ConnectionMode::apiKey});
    ProviderEditorSheet sheet(model, group(AIProvider::openAI, {plan, key}));
    sheet.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded(sheet); }));
    // The first save fails (the store refuses the plan's row), the second goes through.
    harness.store->write([](Connection& c) {
        c.execute("CREATE TRIGGER refusePlan BEFORE INSERT ON aiConnection WHEN NEW.id = 'openAI.plan' "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END");
        c.execute("CREATE TRIGGER refusePlanUpdate BEFORE UPDATE ON aiConnection WHEN NEW.id = 'openAI.plan' "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    QTest::keyClicks(sheet.block(1)->findChild<QLineEdit*>(QStringLiteral("apiKey")), QStringLiteral("sk-open "));
    QSignalSpy finished(&sheet, &QDialog::finished);
    QTest::mouseClick(sheet.findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isSaving(); }));
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(model.errorMessage().has_value());
    EXPECT_EQ(secrets->read(APIKeyStore::applicationService, "openAI"), "sk-open");
    EXPECT_TRUE(requireChild<QPushButton>(sheet, QStringLiteral("save"))->isEnabled());
}

// A budget or price is a number of 0 or more in the owner's locale, or nothing. Anything else is refused with a
// sentence by the field, never read as the part of it that happens to parse.
TEST(AmountEntries, ANumberOfZeroOrMoreIsTakenAndAnythingElseIsRefusedWithItsReason) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    const QString notANumber = QStringLiteral("That isn't a number. Type one like 25 or 2.50.");
    const QString negative = QStringLiteral("Type a number of 0 or more.");
    const QString tooLarge = QStringLiteral("That number is too large.");
    const struct {
        const char* text;
        const QLocale& locale;
        std::optional<double> value;
        QString problem;
    } cases[] = {
        {"", english, std::nullopt, {}},
        {"   ", english, std::nullopt, {}},
        {"12.5", english, 12.5, {}},
        {" 1,000.5 ", english, 1000.5, {}},
        {"0", english, 0.0, {}},
        {"12,5", german, 12.5, {}},
        {"-12abc", english, std::nullopt, notANumber},
        {"12abc", english, std::nullopt, notANumber},
        {"abc", english, std::nullopt, notANumber},
        {"nan", english, std::nullopt, notANumber},
        {"-12", english, std::nullopt, negative},
        {"-1e400", english, std::nullopt, negative},
        {"1e400", english, std::nullopt, tooLarge},
        {"inf", english, std::nullopt, tooLarge},
        {"12.5.1", german, std::nullopt, QStringLiteral("That isn't a number. Type one like 25 or 2,50.")},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        const AmountEntry entry = readAmount(QString::fromUtf8(test.text), test.locale);
        EXPECT_EQ(entry.value, test.value);
        EXPECT_EQ(entry.problem, test.problem);
    }
}

// Typed in the sheet: the sentence shows below the field while its text is refused, Save saves nothing and puts
// the focus in the field, and a mended field saves its number.
TEST_F(ProviderEditorTest, ARefusedBudgetIsSaidByItsFieldAndNothingIsSaved) {
    AppModel& model = makeModel();
    AIConnection key = AIConnection::defaultConnection({AIProvider::deepSeek, ConnectionMode::apiKey});
    key.monthlyBudgetUSD = 20;
    ProviderEditorSheet sheet(model, group(AIProvider::deepSeek, {key}));
    sheet.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded(sheet); }));
    auto* budget = requireChild<QLineEdit>(*sheet.block(0), QStringLiteral("budget"));
    auto* problem = requireChild<QLabel>(*sheet.block(0), QStringLiteral("budgetProblem"));
    EXPECT_FALSE(problem->isVisibleTo(&sheet));
    QSignalSpy finished(&sheet, &QDialog::finished);
    const auto storedBudget = [&]() -> std::optional<std::optional<double>> {
        for (const AIConnection& connection : harness.store->fetchConnections()) {
            if (connection.id == key.id) return connection.monthlyBudgetUSD;
        }
        return std::nullopt;
    };
    const auto before = storedBudget();
    for (const QString& typed : {QStringLiteral("-12abc"), QStringLiteral("1e400"), QStringLiteral("-5")}) {
        SCOPED_TRACE(typed.toStdString());
        budget->setFocus();
        budget->selectAll();
        QTest::keyClicks(budget, typed);
        EXPECT_TRUE(problem->isVisibleTo(&sheet));
        EXPECT_EQ(problem->text(), readAmount(typed, QLocale()).problem);
        requireChild<QLineEdit>(*sheet.block(0), QStringLiteral("apiKey"))->setFocus();
        QTest::mouseClick(requireChild<QPushButton>(sheet, QStringLiteral("save")), Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_FALSE(sheet.isSaving());
        EXPECT_EQ(finished.count(), 0);
        EXPECT_TRUE(budget->hasFocus());
        drain(model);
        EXPECT_EQ(storedBudget(), before) << "nothing was stored";
    }
    budget->selectAll();
    QTest::keyClicks(budget, QStringLiteral("7.5"));
    EXPECT_FALSE(problem->isVisibleTo(&sheet));
    QTest::mouseClick(requireChild<QPushButton>(sheet, QStringLiteral("save")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }));
    drain(model);
    EXPECT_EQ(storedBudget(), std::optional<std::optional<double>>(7.5));
}

TEST_F(ProviderEditorTest, CancelStoresNothing) {
    AppModel& model = makeModel();
    AIConnection key = AIConnection::defaultConnection({AIProvider::kimi, ConnectionMode::apiKey});
    ProviderEditorSheet sheet(model, group(AIProvider::kimi, {key}));
    sheet.show();
    QTest::keyClicks(sheet.block(0)->findChild<QLineEdit*>(QStringLiteral("apiKey")), QStringLiteral("sk-kimi"));
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(harness.secrets->read(APIKeyStore::applicationService, "kimi"), std::nullopt);
}

// The Claude plan through its real command-line provider, over a stand-in program that answers "auth status"
// as the tool does.
TEST_F(ProviderEditorTest, ACommandLineConnectionShowsTheSignInStateItsToolReports) {
    const auto tool = [&](const std::string& name, bool signedIn) {
        const std::string path = harness.path(name);
        QFile file(QString::fromStdString(path));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("#!/bin/sh\nif [ \"$1\" = auth ]; then echo '{\"loggedIn\": ") +
                   (signedIn ? "true" : "false") + "}'; fi\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };
    AppEnvironment environment = harness.environment();
    environment.planProviders = planProviderMaker();
    AppModel& model = harness.makeModel(std::move(environment));
    AIConnection claude = AIConnection::defaultConnection({AIProvider::anthropic, ConnectionMode::plan});
    claude.executablePath = tool("claude-in", true);
    harness.store->saveConnection(claude);

    AIUsageView view(model);
    await(model.reloadConnections());
    drain(model);
    QWidget* row = view.card(AIProvider::anthropic)->findChild<QWidget*>(QStringLiteral("connection:anthropic.plan"));
    EXPECT_EQ(requireChild<QLabel>(row, QStringLiteral("status"))->text(), QStringLiteral("Signed in"));
    EXPECT_EQ(statusColour(model, claude), kit::Palette::positive());

    // Signed out, the tool's own advice shows with the amber dot.
    claude.executablePath = tool("claude-out", false);
    harness.store->saveConnection(claude);
    await(model.reloadConnections());
    drain(model);
    EXPECT_EQ(requireChild<QLabel>(row, QStringLiteral("status"))->text(),
              QStringLiteral("Run claude auth login in the terminal"));
    EXPECT_EQ(statusColour(model, claude), kit::Palette::attention());
}

// A failure of the open sheet's own action shows above that sheet at once, not after it closes.
TEST_F(ProviderEditorTest, AKeyTheKeyringRefusesShowsItsErrorAboveTheOpenSheet) {
    harness.secrets = std::make_shared<SaveRefusingSecretStore>();
    AppModel& model = makeModel();
    MainWindow window(model);
    window.show();
    AIConnection key = AIConnection::defaultConnection({AIProvider::kimi, ConnectionMode::apiKey});
    model.setEditor(Editor::provider(group(AIProvider::kimi, {key})));
    auto* sheet = dynamic_cast<ProviderEditorSheet*>(window.sheets().currentSheet());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded(*sheet); }));
    QTest::keyClicks(sheet->block(0)->findChild<QLineEdit*>(QStringLiteral("apiKey")), QStringLiteral("sk-kimi"));
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->isSaving(); }));

    ASSERT_TRUE(model.errorMessage().has_value());
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_EQ(window.currentPrompt(), MainWindow::Prompt::error);
    QMessageBox* box = window.promptBox();
    EXPECT_EQ(box->parentWidget(), sheet);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->informativeText(), QString::fromStdString(*model.errorMessage()));

    // Dismissed, the error is gone and the sheet is still open for another try.
    box->reject();
    EXPECT_FALSE(model.errorMessage().has_value());
    EXPECT_EQ(window.currentPrompt(), MainWindow::Prompt::none);
    EXPECT_EQ(window.sheets().currentSheet(), sheet);
    EXPECT_TRUE(sheet->isVisible());
}

} // namespace
} // namespace bw::testsupport
