// The AI usage screen on the offscreen platform: its texts from seeded usage, jobs and limits under a pinned
// locale and time zone, "Try Now" and "Configure", the routing section and the acquisition guide.

#include "agents/APIKeyStore.h"
#include "app/kit/Controls.h"
#include "app/kit/Formats.h"
#include "app/kit/Palette.h"
#include "app/kit/Screen.h"
#include "app/model/Editor.h"
#include "app/tests/AccessibleNames.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/RequireChild.h"
#include "app/tests/ViewTestSupport.h"
#include "app/views/connections/AIUsageView.h"
#include "app/views/connections/ProviderEditorSheet.h"
#include "app/views/connections/RoutingSection.h"
#include "app/views/shell/MainWindow.h"
#include "app/views/storefront/AcquisitionGuideView.h"
#include "core/AIConnection.h"
#include "core/AcquisitionGuide.h"
#include "core/AgentJob.h"
#include "core/PortfolioEntry.h"
#include "core/ProductDraft.h"
#include "core/RoutingSettings.h"
#include "core/UsageLedger.h"
#include "platform/testing/LoopbackServer.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace bw::testsupport {
namespace {

using namespace std::chrono_literals;

// A provider that lists models (and answers nothing else).
class ListingProvider final : public AgentProvider {
public:
    ListingProvider(AIConnection connection, std::vector<ModelOption> models)
        : connection_(std::move(connection)), models_(std::move(models)) {}
    const AIConnection& connection() const override { return connection_; }
    ProviderAvailability availability(std::stop_token = {}) const override {
        return ProviderAvailability::ready("Signed in");
    }
    std::vector<ModelOption> models(std::stop_token = {}) const override { return models_; }
    // Throws on any request, so a test that runs a job by accident gets a failure instead of a
    // made-up answer.
    AgentResponse perform(const AgentRequest&, std::stop_token = {}) const override {
        throw AgentError::failed("Not in this test.");
    }

private:
    // Held by value, so the provider doesn't depend on the connection reference its factory was
    // given.
    AIConnection connection_;
    std::vector<ModelOption> models_;
};

// The order matters to the routing test: its picker puts "Its usual model" at index 0, which makes
// "opus" index 1 and "sonnet" index 2.
const std::vector<ModelOption> claudeModels = {{"opus", "Claude Opus (latest)"}, {"sonnet", "Claude Sonnet (latest)"}};

// Shared ground for the view tests: it pins the look and locale, builds a model whose providers
// stay on this computer, and writes jobs and usage to the store. A test seeds the store first,
// then creates the view and calls settle, so that the view shows finished loads.
class AIUsageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The look is installed on the QApplication, so the cast relies on the test program having
        // created one and not a plain QCoreApplication.
        kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
        // The old default must be read before it is replaced, because TearDown puts it back for
        // tests outside this fixture.
        previousLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override {
        // Queued work is finished while the pinned locale still holds. Tests that never make a
        // model, such as the acquisition guide's, leave this null.
        if (harness.model) drain(*harness.model);
        QLocale::setDefault(previousLocale);
    }

    // The model, with plan connections that list Claude's models.
    AppModel& makeModel(const std::string& anthropicAddress = "http://127.0.0.1:9") {
        AppEnvironment environment = harness.environment();
        // API providers meet a closed port on this computer, unless a test serves one.
        const std::string closed = "http://127.0.0.1:9";
        // The first address is Anthropic's and is the one a test can redirect; the other four
        // always meet the closed port.
        environment.addresses = APIBaseAddresses{anthropicAddress, closed, closed, closed, closed};
        // Applies to plan connections only. Anthropic lists two models, and the others list none
        // but still report that they are signed in.
        environment.planProviders = [](const AIConnection& connection) -> std::shared_ptr<const AgentProvider> {
            return std::make_shared<ListingProvider>(
                connection, connection.provider == AIProvider::anthropic ? claudeModels : std::vector<ModelOption>{});
        };
        return harness.makeModel(std::move(environment));
    }

    // Lets queued work (the view's own reloads and model lists) land.
    static void settle(AppModel& model) {
        await(model.reloadConnections());
        drain(model);
    }

    // Writes one finished job and, when it succeeded, its usage. The error argument alone decides
    // the status: with a text the job is failed and the token and cost arguments are ignored. The
    // start is worked out backwards, so 75s before a finish at 10:00:00 gives 09:58:45.
    void job(const std::string& connectionID, std::optional<Uuid> productID, AgentJobType type, Date finished,
             std::chrono::milliseconds took, std::int64_t tokensIn, std::int64_t tokensOut, std::optional<double> cost,
             std::optional<std::string> error = std::nullopt) {
        AgentJob record;
        record.id = Uuid::random();
        record.type = type;
        record.productID = productID;
        record.connectionID = connectionID;
        record.status = error ? AgentJobStatus::failed : AgentJobStatus::succeeded;
        record.errorMessage = error;
        record.startedAt = finished - took;
        record.finishedAt = finished;
        std::optional<UsageEntry> usage;
        // A failed job gets no usage entry, so it appears in the activity without adding to the
        // month's tokens or cost.
        if (!error) {
            usage = UsageEntry{Uuid::random(), record.id, connectionID,         "m",     tokensIn,
                               tokensOut,      cost,      UsageAccuracy::exact, finished};
        }
        harness.store->insertUsage(record, usage);
    }

    // Returns a marker text when the label is missing, so a comparison fails with a readable
    // message instead of dereferencing null.
    static QString text(QWidget* root, const QString& name) {
        auto* label = root->findChild<QLabel*>(name);
        return label ? label->text() : QStringLiteral("<none>");
    }

    ModelHarness harness;
    QLocale previousLocale;
};

TEST_F(AIUsageTest, SeededUsageJobsAndLimitsRenderTheirTexts) {
    AppModel& model = makeModel();
    AIConnection claudeKey = AIConnection::defaultConnection({AIProvider::anthropic, ConnectionMode::apiKey});
    // Turned on, but no key is saved for it, which is why its row is expected to ask for one.
    claudeKey.isEnabled = true;
    harness.store->saveConnection(claudeKey);
    AIConnection openAIPlan = AIConnection::defaultConnection({AIProvider::openAI, ConnectionMode::plan});
    openAIPlan.isEnabled = false;
    openAIPlan.model = "gpt-5-codex";
    harness.store->saveConnection(openAIPlan);
    PortfolioEntry trailmark;
    trailmark.product.id = harness.store->saveProduct(ProductDraft{"Trailmark", "", {}}, std::nullopt, testNow);
    trailmark.product.name = "Trailmark";
    // Only Trailmark is listed. The product saved next is in the database but not among the
    // entries, so its job must read "Deleted product".
    model.setEntries({trailmark});
    // A product the portfolio no longer lists.
    const Uuid gone = harness.store->saveProduct(ProductDraft{"Gone", "", {}}, std::nullopt, testNow);

    // This month: one plan run, two API runs that cost something; last month's run is left out.
    job("anthropic.plan", trailmark.product.id, AgentJobType::researchGoal, testNow - 2h, 75s, 1200, 300, 0.9);
    // With the next job this makes 2,400,000 + 100,000 tokens, shown as 2.5M, and 0.25 + 0.17 =
    // $0.42. Adding the plan's 1,500 gives 2,501,500, which still rounds to 2.5M on the card.
    job("anthropic.apiKey", std::nullopt, AgentJobType::portfolioDigest, testNow - 60s, 400ms, 2'000'000, 400'000,
        0.25);
    job("anthropic.apiKey", gone, AgentJobType::writeDesignBrief, testNow - 59s, 3s, 100'000, 0, 0.17);
    // Forty days back is always outside the current month. If its 1,000 tokens were counted, the
    // plan row would read 2 runs and 2.5K. It still belongs in the recent activity.
    job("anthropic.plan", std::nullopt, AgentJobType::scanChanges, testNow - 24h * 40, 5s, 999, 1, std::nullopt);
    // No connection has this id, so the activity title falls back to the raw id. The job carries
    // an error and therefore no usage.
    job("retired.plan", std::nullopt, AgentJobType::findCompetitors, testNow - 10min, 2s, 0, 0, std::nullopt,
        "The tool quit.");
    harness.store->saveConnectionLimit(
        ConnectionLimit{"openAI.apiKey", testNow - 5min, testNow + 55min, "Rate limited"});
    // This limit ended a minute ago, so it is still in the store but must not show.
    harness.store->saveConnectionLimit(ConnectionLimit{"gemini.apiKey", testNow - 2h, testNow - 1min, "Passed"});

    AIUsageView view(model);
    view.resize(1000, 900);
    settle(model);

    ProviderCard* claude = view.card(AIProvider::anthropic);
    ASSERT_NE(claude, nullptr);
    EXPECT_EQ(text(claude, QStringLiteral("summary")), QStringLiteral("3 runs \u00B7 2.5M tokens this month"));
    // A provider without runs this month hides its summary instead of showing zero.
    EXPECT_TRUE(requireChild<QLabel>(view.card(AIProvider::openAI), QStringLiteral("summary"))->isHidden());
    for (AIProvider provider : allCases<AIProvider>) EXPECT_NE(view.card(provider), nullptr);

    // Rows are found by object name, which is "connection:" followed by the connection's id, so
    // renaming either side breaks these look-ups.
    QWidget* claudePlan = claude->findChild<QWidget*>(QStringLiteral("connection:anthropic.plan"));
    QWidget* claudeAPI = claude->findChild<QWidget*>(QStringLiteral("connection:anthropic.apiKey"));
    ASSERT_TRUE(claudePlan && claudeAPI);
    // One expected row of texts. The widget may be null when a look-up fails, and the loop asserts
    // on that before reading its labels.
    struct Expected {
        QWidget* row;
        QString mode, status, description, modelText, usage;
    };
    QWidget* openAI = view.card(AIProvider::openAI);
    const Expected rows[] = {
        // A plan never shows money; one run is singular.
        {claudePlan, QStringLiteral("Plan"), QStringLiteral("Signed in"),
         QStringLiteral("Your subscription, through Claude Code"), QStringLiteral("Model: tool's default"),
         QStringLiteral("1 run \u00B7 1.5K tokens this month")},
        {claudeAPI, QStringLiteral("API key"), QStringLiteral("Add an API key"),
         QStringLiteral("Your Anthropic API key"), QStringLiteral("Model: ") + kit::qs(claudeKey.model),
         QStringLiteral("2 runs \u00B7 2.5M tokens this month \u00B7 $0.42")},
        // Turned off shows "Off" although an answer is known.
        {openAI->findChild<QWidget*>(QStringLiteral("connection:openAI.plan")), QStringLiteral("Plan"),
         QStringLiteral("Off"), QStringLiteral("Your ChatGPT plan, through Codex"),
         QStringLiteral("Model: gpt-5-codex"), QStringLiteral("No runs this month")},
    };
    for (const Expected& row : rows) {
        ASSERT_NE(row.row, nullptr);
        EXPECT_EQ(text(row.row, QStringLiteral("mode")), row.mode);
        EXPECT_EQ(text(row.row, QStringLiteral("status")), row.status);
        EXPECT_EQ(text(row.row, QStringLiteral("description")), row.description);
        EXPECT_EQ(text(row.row, QStringLiteral("model")), row.modelText);
        EXPECT_EQ(text(row.row, QStringLiteral("usage")), row.usage);
    }
    // The colour follows the same states as the text: off is muted, and a key still to be added
    // asks for attention.
    EXPECT_EQ(statusColour(model, openAIPlan), kit::Palette::textTertiary());
    EXPECT_EQ(statusColour(model, claudeKey), kit::Palette::attention());

    // The limit in force shows with "Try Now"; a passed one doesn't.
    QWidget* openAIKey = openAI->findChild<QWidget*>(QStringLiteral("connection:openAI.apiKey"));
    // The limit ends 55 minutes after testNow, so 11:25 AM means that testNow reads 10:30 AM in
    // the pinned time zone.
    EXPECT_EQ(text(openAIKey, QStringLiteral("limit")),
              QStringLiteral("At its limit, back around 11:25 AM (estimated)"));
    // The view is never shown in this test, so isVisible would be false for everything. Asking
    // relative to the row tells whether the button would appear with it.
    EXPECT_TRUE(requireChild<QWidget>(openAIKey, QStringLiteral("tryNow"))->isVisibleTo(openAIKey));
    QWidget* gemini = view.card(AIProvider::gemini)->findChild<QWidget*>(QStringLiteral("connection:gemini.apiKey"));
    EXPECT_FALSE(requireChild<QLabel>(gemini, QStringLiteral("limit"))->isVisibleTo(gemini));
    // The testing note is on the OpenAI plan only.
    EXPECT_FALSE(requireChild<QLabel>(requireChild<QWidget>(openAI, QStringLiteral("connection:openAI.plan")),
                                      QStringLiteral("note"))
                     ->isHidden());
    EXPECT_TRUE(requireChild<QLabel>(openAIKey, QStringLiteral("note"))->isHidden());

    // Recent activity, newest first.
    const auto activity = view.findChildren<QWidget*>(QStringLiteral("activity"));
    // All five seeded jobs count, including the failed one and last month's: the activity list is
    // not limited to the current month.
    ASSERT_EQ(activity.size(), 5);
    std::vector<QString> titles;
    std::vector<QString> timings;
    // Titles and timings come from the same helper functions the screen relies on, taken in the
    // model's order. By finish time that is 59 seconds, 60 seconds, 10 minutes, 2 hours and 40
    // days ago.
    for (const AgentJob& recent : model.recentJobs()) {
        titles.push_back(activityTitle(model, recent));
        timings.push_back(timingText(recent, model.now()));
    }
    const std::vector<QString> expectedTitles = {
        QStringLiteral("Write design brief \u00B7 Deleted product \u00B7 Claude API"),
        QStringLiteral("Portfolio Digest \u00B7 Portfolio \u00B7 Claude API"),
        QStringLiteral("Find competitors \u00B7 Portfolio \u00B7 retired.plan"),
        QStringLiteral("Research against the goal \u00B7 Trailmark \u00B7 Claude plan"),
        QStringLiteral("Scan for changes \u00B7 Portfolio \u00B7 Claude plan"),
    };
    EXPECT_EQ(titles, expectedTitles);
    // The two newest jobs sit on either side of a boundary: 59 seconds ago is "just now", and 60
    // seconds ago is "1 min. ago".
    EXPECT_EQ(timings[0], QStringLiteral("took 3 sec \u00B7 just now"));
    EXPECT_EQ(timings[1], QStringLiteral("took 1 sec \u00B7 1 min. ago")); // under a second reads one second
    EXPECT_EQ(timings[3], QStringLiteral("took 1 min, 15 sec \u00B7 2 hr. ago"));
    EXPECT_TRUE(requireChild<QLabel>(view, QStringLiteral("noActivity"))->isHidden());
    // The failed job's error shows under its title.
    bool errorShown = false;
    // Searches the rows by text, so the check doesn't depend on the failed job's position.
    for (QWidget* row : activity) {
        if (text(row, QStringLiteral("error")) == QStringLiteral("The tool quit.")) errorShown = true;
    }
    EXPECT_TRUE(errorShown);

    // The timeline keeps "just now" up to date.
    *harness.clock = testNow + 2min;
    // The job that ended 59 seconds before testNow is now 2 minutes 59 seconds old and reads "2
    // min. ago", rounded down. The row widgets found earlier are read again, so tick has to update
    // them in place.
    view.tick();
    bool relative = false;
    for (QWidget* row : activity) {
        if (text(row, QStringLiteral("timing")) == QStringLiteral("took 3 sec \u00B7 2 min. ago")) relative = true;
    }
    EXPECT_TRUE(relative);
}

TEST_F(AIUsageTest, NothingYetShowsThePlaceholdersAndCheckingUntilAnswersLand) {
    AppModel& model = makeModel();
    // Loads the connections without asking the providers, which is the only moment at which
    // "Checking" can be seen.
    await(model.loadConnectionState());
    // Before any availability has come in, a turned-on row checks and a turned-off one is off.
    const AIConnection plan = AIConnection::defaultConnection({AIProvider::anthropic, ConnectionMode::plan});
    EXPECT_EQ(statusText(model, plan), QStringLiteral("Checking\u2026"));
    // Kimi's key connection is off by default, and being off wins over having no answer yet.
    EXPECT_EQ(statusText(model, AIConnection::defaultConnection({AIProvider::kimi, ConnectionMode::apiKey})),
              QStringLiteral("Off"));
    AIUsageView view(model);
    // The placeholder is checked after loading has finished, so it stands for a list that is empty
    // and not for one still on its way.
    settle(model);
    EXPECT_FALSE(requireChild<QLabel>(view, QStringLiteral("noActivity"))->isHidden());
    EXPECT_EQ(requireChild<QLabel>(view, QStringLiteral("noActivity"))->text(),
              QStringLiteral("AI work will be listed here."));
    EXPECT_TRUE(view.findChildren<QWidget*>(QStringLiteral("activity")).isEmpty());
    for (AIProvider provider : allCases<AIProvider>) {
        EXPECT_TRUE(requireChild<QLabel>(view.card(provider), QStringLiteral("summary"))->isHidden());
    }
    EXPECT_EQ(text(view.card(AIProvider::kimi), QStringLiteral("note")),
              QStringLiteral("Kimi can't search the web here yet, so research that needs it uses another connection."));
}

TEST_F(AIUsageTest, TryNowClearsTheLimitAndConfigureOpensTheProviderEditor) {
    AppModel& model = makeModel();
    harness.store->saveConnectionLimit(ConnectionLimit{"anthropic.plan", testNow, testNow + 30min, "Limit"});
    AIUsageView view(model);
    // The view must really be shown here: isVisible, keyboard focus and the key press all depend
    // on it.
    view.show();
    settle(model);
    QWidget* row = view.card(AIProvider::anthropic)->findChild<QWidget*>(QStringLiteral("connection:anthropic.plan"));
    auto* tryNow = row->findChild<QAbstractButton*>(QStringLiteral("tryNow"));
    ASSERT_TRUE(tryNow->isVisible());
    // Space on a focused button presses it, so this covers the keyboard path; the Configure button
    // below covers the mouse.
    tryNow->setFocus();
    QTest::keyClick(tryNow, Qt::Key_Space);
    // The limit is cleared in the background, so the button disappears only after the model has
    // reported back. The store is checked after that wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tryNow->isVisible(); }));
    EXPECT_TRUE(harness.store->fetchConnectionLimits().empty());

    auto* configure = view.card(AIProvider::openAI)->findChild<QAbstractButton*>(QStringLiteral("configure"));
    EXPECT_EQ(configure->accessibleName(), QStringLiteral("Configure OpenAI"));
    QTest::mouseClick(configure, Qt::LeftButton);
    // Asserted before the editor is read, because everything below dereferences it.
    ASSERT_TRUE(model.editor());
    EXPECT_EQ(model.editor()->kind(), Editor::Kind::provider);
    // A payload of another type would give null, so the kind and the payload are checked
    // separately.
    const auto* group = model.editor()->payloadAs<ProviderConnections>();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->provider, AIProvider::openAI);
    // Both of the provider's connections are handed over, plan first, though OpenAI's key
    // connection is off by default. The editor has to be able to turn it on.
    ASSERT_EQ(group->connections.size(), 2u);
    EXPECT_EQ(group->connections[0].mode, ConnectionMode::plan);
    EXPECT_EQ(group->connections[1].mode, ConnectionMode::apiKey);
}

TEST_F(AIUsageTest, RoutingSavesStrategyAndRoutesThatSurviveReopeningTheDatabase) {
    ModelHarness onDisk(ModelHarness::Database::onDisk);
    // The store must be swapped before the model is made, because the model takes its store from
    // the harness environment. The file is needed for the reopening further down.
    harness.store = onDisk.store;
    AppModel& model = makeModel();
    AIConnection gemini = AIConnection::defaultConnection({AIProvider::gemini, ConnectionMode::apiKey});
    // Saved but turned off, so it must be neither offered in the pickers nor asked for its models.
    gemini.isEnabled = false;
    harness.store->saveConnection(gemini);
    AIUsageView view(model);
    settle(model);
    RoutingSection* routing = view.routing();

    // Nothing saved: plans first, every job automatic without a model picker.
    EXPECT_TRUE(routing->pills()[0]->isSelected());
    EXPECT_EQ(routing->description()->text(),
              QStringLiteral("Uses your plans in order, then the cheapest API key you've turned on."));
    for (AgentJobType jobType : allCases<AgentJobType>) {
        JobRouteRow* row = routing->row(jobType);
        EXPECT_EQ(row->connectionPicker()->currentText(), QStringLiteral("Automatic"));
        EXPECT_TRUE(row->modelPicker()->isHidden());
    }
    // Only turned-on connections are offered (and asked for their models).
    QComboBox* brief = routing->row(AgentJobType::writeDesignBrief)->connectionPicker();
    QStringList offered;
    // The texts are gathered in picker order, so the comparison also fixes "Automatic" at index 0
    // and the Claude plan at index 1, which the steps below rely on.
    for (int index = 0; index < brief->count(); ++index) offered << brief->itemText(index);
    EXPECT_EQ(offered,
              (QStringList{QStringLiteral("Automatic"), QStringLiteral("Claude plan"), QStringLiteral("OpenAI plan")}));
    // A reader names each picker by its job, not by the value it shows.
    EXPECT_EQ(spokenName(brief), QStringLiteral("Preferred AI for Write design brief"));
    // Model lists arrive in the background. OpenAI's list is empty but still counts as an answer,
    // so two turned-on connections give two entries.
    EXPECT_TRUE(QTest::qWaitFor([&] { return routing->models().size() == 2; }));
    EXPECT_FALSE(routing->models().contains("gemini.apiKey"));

    QTest::mouseClick(routing->pills()[1], Qt::LeftButton);
    // The pill changes once the setting has been saved, not at the click, so the test waits before
    // it reads the description.
    EXPECT_TRUE(QTest::qWaitFor([&] { return routing->pills()[1]->isSelected(); }));
    EXPECT_EQ(routing->description()->text(), QStringLiteral("Sends each job to the plan you've used least this "
                                                             "week, so no single plan runs out early."));

    // Choosing a connection saves it with its usual model; its listed models then show.
    brief->setCurrentIndex(1);
    emit brief->activated(1);
    QComboBox* models = routing->row(AgentJobType::writeDesignBrief)->modelPicker();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !models->isHidden(); }));
    // An empty model name in the route stands for the connection's usual model.
    EXPECT_EQ(model.jobRoutes(), (std::vector<JobRoute>{{AgentJobType::writeDesignBrief, "anthropic.plan", ""}}));
    EXPECT_EQ(models->currentText(), QStringLiteral("Its usual model"));
    EXPECT_EQ(spokenName(models), QStringLiteral("Model for Write design brief"));
    // Expects no control in the section without a spoken name; on failure, the list of offenders
    // is printed.
    EXPECT_TRUE(silentControls(routing).isEmpty()) << silentControls(routing).join(u'\n').toStdString();
    // Only the signal is sent and the index is left alone, so the new text shows that the picker
    // follows the saved route. Index 2 is "sonnet", after the usual model and "opus".
    emit models->activated(2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return models->currentText() == QStringLiteral("Claude Sonnet (latest)"); }));

    // A saved model the list doesn't hold shows as itself, right after "Its usual model".
    await(model.setJobRoute(JobRoute{AgentJobType::scanChanges, "anthropic.plan", "claude-old"},
                            AgentJobType::scanChanges));
    QComboBox* scanModels = routing->row(AgentJobType::scanChanges)->modelPicker();
    // While hidden, the picker's items would say nothing about the saved route, so the test stops
    // here if it isn't shown.
    ASSERT_FALSE(scanModels->isHidden());
    EXPECT_EQ(scanModels->itemText(1), QStringLiteral("claude-old"));
    EXPECT_EQ(scanModels->currentIndex(), 1);

    // Reopened, the database still holds the strategy and both routes.
    const auto reopened = PortfolioStore::open(onDisk.path("portfolio.sqlite"));
    EXPECT_EQ(reopened->fetchRoutingSettings().strategy, RoutingStrategy::spreadPlans);
    EXPECT_EQ(reopened->fetchJobRoutes(),
              (std::vector<JobRoute>{{AgentJobType::writeDesignBrief, "anthropic.plan", "sonnet"},
                                     {AgentJobType::scanChanges, "anthropic.plan", "claude-old"}}));

    // "Automatic" removes the route and its model picker.
    emit brief->activated(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return models->isHidden(); }));
    // The route left is the one for scanning changes, so clearing one job doesn't touch another.
    EXPECT_EQ(model.jobRoutes().size(), 1u);
}

TEST_F(AIUsageTest, OnlyTheLastRouteRowHasNoDividerBelowIt) {
    AppModel& model = makeModel();
    // The section is built on its own, without the usage screen around it, since only its fixed
    // rows matter here.
    RoutingSection routing(model);
    QWidget* card = routing.findChild<QWidget*>(QStringLiteral("routes"));
    ASSERT_NE(card, nullptr);
    const auto dividers = card->findChildren<QWidget*>(QStringLiteral("divider"));
    // One divider between each pair of neighbours makes one fewer than there are job types. The
    // cast matches Qt's signed size, which avoids comparing signed with unsigned.
    EXPECT_EQ(dividers.size(), static_cast<qsizetype>(allCases<AgentJobType>.size() - 1));
    QLayout* rows = card->layout();
    // The count alone wouldn't show where the gap is. The last layout item must be a route row and
    // not a divider.
    EXPECT_EQ(rows->itemAt(rows->count() - 1)->widget(), routing.row(AgentJobType::checkStandards));
}

TEST_F(AIUsageTest, AcquisitionGuideShowsTheChannelAndCopiesItsWorksheet) {
    // Needs no model: the guide's texts come from fixed functions.
    AcquisitionGuideView guide;
    guide.show();
    EXPECT_FALSE(guide.isExpanded());
    EXPECT_FALSE(requireChild<QWidget>(guide, QStringLiteral("guideContent"))->isVisible());
    auto* disclosure = guide.findChild<QAbstractButton*>(QStringLiteral("disclosure"));
    disclosure->setFocus();
    // Opens the guide from the keyboard, as someone without a mouse would.
    QTest::keyClick(disclosure, Qt::Key_Space);
    EXPECT_TRUE(guide.isExpanded());
    auto* destination = guide.findChild<QComboBox*>(QStringLiteral("destination"));
    EXPECT_EQ(destination->currentText(), QStringLiteral("Website / direct download"));
    // Collects the labels anew on each call, so it stays right even if a change of channel
    // replaces them.
    const auto lines = [&] {
        std::vector<std::string> shown;
        for (QLabel* line : guide.findChildren<QLabel*>(QStringLiteral("guideLine"))) {
            shown.push_back(line->text().toStdString());
        }
        return shown;
    };
    EXPECT_EQ(lines(), AcquisitionGuide::checklist(AcquisitionChannel::directDownload));

    // Unlike the routing pickers, this one needs no hand-sent signal: setting the index in code is
    // enough to change the checklist.
    destination->setCurrentIndex(2);
    EXPECT_EQ(lines(), AcquisitionGuide::checklist(AcquisitionChannel::googlePlay));
    auto* copy = guide.findChild<QAbstractButton*>(QStringLiteral("copyWorksheet"));
    QTest::mouseClick(copy, Qt::LeftButton);
    // The second click must leave one worksheet on the clipboard, the same as after the first.
    QTest::mouseClick(copy, Qt::LeftButton);
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    // Plain text is the only format offered, so pasting brings no styling along.
    EXPECT_EQ(copied->formats(), QStringList{QStringLiteral("text/plain")});
    EXPECT_TRUE(copied->text().startsWith(QStringLiteral("ASO and conversion \u2014 Google Play\n")));
    EXPECT_EQ(copied->text().toStdString(), AcquisitionGuide::channelGuide(AcquisitionChannel::googlePlay));
}

TEST(Formats, LocaleFormsOfCountsMoneyAndTimes) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(kit::compactNumber(950, english), QStringLiteral("950"));
    // 1500 / 1000 = 1.5, so one decimal is kept, while 950 stays below the first step and is
    // written out.
    EXPECT_EQ(kit::compactNumber(1500, english), QStringLiteral("1.5K"));
    EXPECT_EQ(kit::compactNumber(2'400'000, english), QStringLiteral("2.4M"));
    EXPECT_EQ(kit::dollars(0.42, english), QStringLiteral("$0.42"));
    EXPECT_EQ(kit::minutesAndSeconds(1, english), QStringLiteral("1 sec"));
    // 180 seconds are exactly three minutes, and the zero seconds are left out.
    EXPECT_EQ(kit::minutesAndSeconds(180, english), QStringLiteral("3 min"));
    EXPECT_EQ(kit::relativeTime(testNow - 3h, testNow, english), QStringLiteral("3 hr. ago"));
    EXPECT_EQ(kit::relativeTime(testNow - 24h * 2, testNow, english), QStringLiteral("2 days ago"));
    const QLocale german(QLocale::German, QLocale::Germany);
    // German has no short form for thousands in the locale data, so the number is written in full
    // and without a grouping mark.
    EXPECT_EQ(kit::compactNumber(1500, german), QStringLiteral("1500"));
    // Germany swaps the two separators and puts the sign last, after a no-break space that keeps
    // it on the same line as the amount.
    EXPECT_EQ(kit::dollars(1234.5, german), QStringLiteral("1.234,50\u00A0$"));
}

// Pictures of the AI usage screen, the provider editor and the acquisition guide, for a person to look at: run
// with --gtest_also_run_disabled_tests, BW_SCREENSHOT_DIR set and, for the real window system,
// QT_QPA_PLATFORM=xcb under xvfb-run.
TEST_F(AIUsageTest, DISABLED_Screenshots) {
    const QString folder = qEnvironmentVariable("BW_SCREENSHOT_DIR");
    // An unset variable reads as empty. Stopping here prevents the pictures from being written to
    // the root folder.
    ASSERT_FALSE(folder.isEmpty());
    LoopbackServer server;
    // Requests that mention a web search are refused as overloaded and others succeed, so the
    // connection test in the editor has both outcomes to show in one picture.
    server.respond({"POST", "/v1/messages"}, [](const LoopbackServer::Request& request) {
        if (request.body.find("Search the web") != std::string::npos) {
            return LoopbackServer::Reply{.status = 529,
                                         .body = R"({"type":"error","error":{"type":"overloaded_error",)"
                                                 R"("message":"Overloaded"}})"};
        }
        // One canned reply carries several answer fields at once, so it can serve more than one
        // kind of question.
        return LoopbackServer::Reply{.status = 200,
                                     .body =
                                         R"({"model":"claude-test","stop_reason":"end_turn","content":[{"type":"text",)"
                                         R"("text":"{\"word\":\"ok\",\"answer\":\"a version\",\"color\":\"red\"}"}],)"
                                         R"("usage":{"input_tokens":10,"output_tokens":7}})"};
    });
    AppModel& model = makeModel(server.baseUrl());
    model.setSetupAcknowledged(true);
    AIConnection claudeKey = AIConnection::defaultConnection({AIProvider::anthropic, ConnectionMode::apiKey});
    claudeKey.isEnabled = true;
    harness.store->saveConnection(claudeKey);
    // With a key saved, the Anthropic API connection can be asked, and its requests go to the
    // loopback server given above.
    harness.secrets->save(APIKeyStore::applicationService, "anthropic", "sk-ant");
    PortfolioEntry trailmark;
    trailmark.product.id = harness.store->saveProduct(ProductDraft{"Trailmark", "", {}}, std::nullopt, testNow);
    trailmark.product.name = "Trailmark";
    model.setEntries({trailmark});
    job("anthropic.plan", trailmark.product.id, AgentJobType::researchGoal, testNow - 2h, 75s, 1200, 300, 0.9);
    job("anthropic.apiKey", std::nullopt, AgentJobType::portfolioDigest, testNow - 60s, 400ms, 2'000'000, 400'000,
        0.25);
    // A long error text shows how the activity row copes with wrapping.
    job("openAI.plan", std::nullopt, AgentJobType::findCompetitors, testNow - 10min, 2s, 0, 0, std::nullopt,
        "Codex stopped before it answered: the plan's usage limit was reached. Try again after the reset time.");
    harness.store->saveConnectionLimit(ConnectionLimit{"openAI.plan", testNow - 5min, testNow + 55min, "Limit"});
    await(model.setJobRoute(JobRoute{AgentJobType::writeDesignBrief, "anthropic.plan", "opus"},
                            AgentJobType::writeDesignBrief));
    MainWindow window(model);
    model.setRoute(Route::ai());
    window.show();
    // Runs the event loop for about 250 ms in five turns, so that layout, painting and queued
    // updates finish before a picture is taken.
    const auto pause = [] {
        for (int pass = 0; pass < 5; ++pass) QTest::qWait(50);
    };
    // An invalid size, as from QSize(), leaves the widget at its own size. A failed assertion here
    // leaves only the lambda, so the remaining pictures are still attempted.
    const auto shoot = [&](QWidget* widget, QSize size, const QString& name) {
        if (size.isValid()) widget->resize(size);
        pause();
        ASSERT_TRUE(widget->grab().save(folder + QStringLiteral("/") + name));
    };
    settle(model);
    shoot(&window, {1200, 800}, QStringLiteral("ai-usage-default.png"));
    shoot(&window, window.minimumSize(), QStringLiteral("ai-usage-smallest.png"));
    QScrollBar* bar =
        requireChild<QScrollArea>(requireChild<QWidget>(window, QStringLiteral("aiUsage")))->verticalScrollBar();
    // Scrolling happens before the next shot, while the window is at its minimum size; shoot then
    // enlarges it again.
    bar->setValue(bar->maximum());
    shoot(&window, {1200, 800}, QStringLiteral("ai-usage-bottom.png"));
    bar->setValue(700);
    shoot(&window, {1200, 800}, QStringLiteral("ai-usage-routing.png"));

    model.setEditor(Editor::provider(AIConnection::groupedByProvider(model.connections()).front()));
    pause();
    // The dialog is looked up by name and cast without a type check, so the name has to belong to
    // this sheet class. The null check follows before use.
    auto* sheet = static_cast<ProviderEditorSheet*>(window.findChild<QDialog*>(QStringLiteral("providerEditor")));
    ASSERT_NE(sheet, nullptr);
    // Models load in the background for each draft; a picture taken earlier would show them still
    // loading.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return std::all_of(sheet->drafts().begin(), sheet->drafts().end(),
                           [](const ConnectionDraft& d) { return !d.modelsLoading; });
    }));
    shoot(sheet, QSize(), QStringLiteral("provider-claude.png"));
    auto* scroll = sheet->findChild<QScrollArea*>();
    // Block 1 is the second connection of the group, the API key one. Its test sends several
    // requests, hence the longer limit of 30 seconds.
    sheet->block(1)->runTest();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->block(1)->isTesting(); }, 30'000));
    pause();
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    shoot(sheet, QSize(), QStringLiteral("provider-claude-bottom.png"));
    // The first sheet must be closed and given time to go, because the next look-up uses the same
    // object name and could find the old one.
    model.setEditor(std::nullopt);
    pause();
    model.setEditor(Editor::provider(AIConnection::groupedByProvider(model.connections()).at(3)));
    pause();
    // The pointer is fetched again because the earlier one belonged to the sheet that has just
    // been closed.
    sheet = static_cast<ProviderEditorSheet*>(window.findChild<QDialog*>(QStringLiteral("providerEditor")));
    ASSERT_NE(sheet, nullptr);
    pause();
    shoot(sheet, QSize(), QStringLiteral("provider-deepseek.png"));
    model.setEditor(std::nullopt);

    // The guide is placed on a host with a filled background and margins, so the picture shows it
    // on a surface as it would appear inside a screen.
    QWidget host;
    host.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(20, 20, 20, 20);
    auto* guide = new AcquisitionGuideView(&host);
    layout->addWidget(guide);
    // The stretch takes the spare height and keeps the guide at the top.
    layout->addStretch(1);
    host.resize(640, 360);
    host.show();
    guide->setExpanded(true);
    shoot(&host, {640, 360}, QStringLiteral("acquisition-guide.png"));
}

} // namespace
} // namespace bw::testsupport
