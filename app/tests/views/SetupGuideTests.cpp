// The setup guide on the offscreen platform: a scripted walk from a fresh database to the first research run,
// the texts the guide derives, and the hidden guide across a restart.

#include "app/kit/Controls.h"
#include "app/kit/Forms.h"
#include "app/kit/Palette.h"
#include "app/kit/Screen.h"
#include "app/views/shell/SheetHost.h"
#include "app/kit/SystemTray.h"
#include "app/model/Editor.h"
#include "app/model/UserDefaults.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/RequireChild.h"
#include "app/tests/ScreenTestSupport.h"
#include "app/tests/PortfolioRecords.h"
#include "app/views/editors/EditorSheets.h"
#include "app/views/setup/SetupViews.h"
#include "app/views/shell/MainWindow.h"
#include "core/AIConnection.h"
#include "core/ProductRun.h"
#include "core/RunSchedule.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace bw::testsupport {
namespace {

// Test stand for one run of the app: the harness supplies the environment and makes the model, the
// window shows that model, and the helpers find widgets by step and object name. The destructor
// settles the model first. Members then go in reverse order, so the window, which was built on the
// model by reference, is gone before the harness.
struct GuideFixture {
    ModelHarness harness;
    AppModel* model = nullptr;
    std::unique_ptr<MainWindow> window;

    // The cast is unchecked, so a QApplication must exist before a fixture is built.
    GuideFixture() { kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance())); }
    ~GuideFixture() {
        if (model) settle(*model);
    }

    // The plan tools report themselves signed in only once the test says so.
    std::shared_ptr<std::atomic<bool>> signedIn = std::make_shared<std::atomic<bool>>(false);

    // The first call starts the app, and a later call acts as a restart on the same harness. The
    // old model is settled and its window dropped before a new model is made, because that window
    // was built on the old one.
    void startApp() {
        if (model) settle(*model);
        window.reset();
        AppEnvironment environment = harness.environment();
        // The lambda holds its own share of the flag, so it stays valid wherever the environment
        // is moved. It reads the flag each time a provider is made, so flipping it later affects
        // the next provider and not one already built.
        environment.planProviders = [signedIn = signedIn](const AIConnection& connection) {
            return std::make_shared<StaticProvider>(connection, *signedIn
                                                                    ? ProviderAvailability::ready("Signed in")
                                                                    : ProviderAvailability::unavailable("Not signed in"));
        };
        model = &harness.makeModel(std::move(environment));
        window = std::make_unique<MainWindow>(*model);
        window->resize(1200, 900);
        window->show();
        await(model->start());
        // Runs the events queued during start, so that the tests look at a window that has caught
        // up with the model.
        QCoreApplication::processEvents();
    }
    // Null when another screen is showing. The card, button and subtitle helpers use the result
    // unchecked, so call them only while the guide is on screen.
    SetupGuideView* guide() const { return dynamic_cast<SetupGuideView*>(window->currentScreen()); }
    SetupStepCard* card(SetupStep step) const { return guide()->card(step); }
    // Searches the card's whole widget tree by object name and gives null when no button has that
    // name. The walk relies on this to wait for a button to appear.
    QPushButton* button(SetupStep step, const QString& name) const {
        return card(step)->findChild<QPushButton*>(name);
    }
    QString subtitle() const { return guide()->title()->subtitleLabel()->text(); }
    // A click as the owner makes it.
    static void press(QPushButton* button) {
        // A fatal assertion returns from the enclosing function, which must be void. Here it
        // leaves only press, so the calling test carries on after the recorded failure.
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // A picture with the step's card scrolled into view (only under BW_SCREENSHOT_DIR).
    void picture(const QString& name, SetupStep step) const {
        if (qEnvironmentVariableIsEmpty("BW_SCREENSHOT_DIR")) return;
        QCoreApplication::processEvents();
        // Keeps 120 pixels of space above and below the card where the scroll range allows. The
        // events are processed first so that the scroll works on the current layout.
        requireChild<kit::ScreenScaffold>(guide())->scrollArea()->ensureWidgetVisible(card(step), 0, 120);
        snapshot(name);
    }
    bool sheetClosed() const { return window->sheets().currentSheet() == nullptr; }
};

// Drives the steps in order through real clicks and key presses. Each stage depends on the state
// left by the one before, so the stages can't be reordered or run alone.
TEST(SetupGuide, AWalkFromAFreshDatabaseToTheFirstResults) {
    // A desktop without a tray: closing the window would end the run.
    kit::setSystemTrayOverride(false);
    // Clears the tray override on every way out, including the early return of a failed assertion.
    // It is declared before the fixture and so is destroyed after it, which keeps the override in
    // force while the window is torn down.
    struct TrayReset {
        ~TrayReset() { kit::setSystemTrayOverride(std::nullopt); }
    } trayReset;
    GuideFixture fixture;
    fixture.startApp();
    ASSERT_EQ(fixture.model->route(), Route::setup());
    ASSERT_NE(fixture.guide(), nullptr);
    // The column of steps keeps one width from the first step to the last.
    const auto columnWidth = [&] {
        // Pending layout work has to run first, or the width could be the one from before the
        // latest change.
        QCoreApplication::processEvents();
        return fixture.card(SetupStep::privacy)->parentWidget()->width();
    };
    const int firstWidth = columnWidth();
    EXPECT_EQ(firstWidth, 760) << "the window leaves room for the whole column";
    // The guide has seven cards but counts six steps: the code step is left out of the total, as
    // the later count of five with no folder chosen shows.
    EXPECT_EQ(fixture.subtitle(), QStringLiteral("0 of 6 steps done. You can leave and come back at any point."));
    EXPECT_TRUE(fixture.card(SetupStep::privacy)->isNext());
    // These four steps need a product. The privacy and AI steps are not in the list because they
    // can be done before one exists.
    for (SetupStep step : {SetupStep::code, SetupStep::goal, SetupStep::schedule, SetupStep::firstRun}) {
        EXPECT_EQ(fixture.card(step)->blockerLabel()->text(), QStringLiteral("Add a product first."));
        EXPECT_FALSE(fixture.card(step)->blockerLabel()->isHidden());
    }
    EXPECT_EQ(fixture.guide()->footerButton()->text(), QStringLiteral("Hide This Guide"));

    // 1. What leaves the computer.
    fixture.picture(QStringLiteral("43-1-fresh"), SetupStep::privacy);
    GuideFixture::press(fixture.button(SetupStep::privacy, QStringLiteral("understand")));
    EXPECT_TRUE(fixture.card(SetupStep::privacy)->isDone());
    EXPECT_EQ(fixture.card(SetupStep::privacy)->summaryLabel()->text(),
              QStringLiteral("You've read what's sent and where it goes."));
    // A finished privacy card folds its content away and leaves the summary. The AI card differs:
    // its content stays visible when done.
    EXPECT_TRUE(fixture.card(SetupStep::privacy)->content()->isHidden());

    // 2. The owner signs in to the coding tool, then checks again.
    EXPECT_FALSE(fixture.card(SetupStep::ai)->isDone());
    *fixture.signedIn = true;
    fixture.picture(QStringLiteral("43-2-ai-step"), SetupStep::ai);
    GuideFixture::press(fixture.button(SetupStep::ai, QStringLiteral("checkAgain")));
    // No events are processed between the click and this check, so the button must change its text
    // within the click itself.
    EXPECT_EQ(fixture.button(SetupStep::ai, QStringLiteral("checkAgain"))->text(), QStringLiteral("Checking…"));
    // Waiting this way keeps the event loop running, so the result of the check can reach the
    // card. It gives up after ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.card(SetupStep::ai)->isDone(); }, 10000));
    EXPECT_FALSE(fixture.card(SetupStep::ai)->content()->isHidden());
    const auto statuses = fixture.card(SetupStep::ai)->findChildren<QLabel*>(QStringLiteral("connectionStatus"));
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front()->text(), QStringLiteral("Signed in")); // the Claude plan, first of its group
    EXPECT_TRUE(fixture.card(SetupStep::product)->isNext());

    // 3. A product, through the product sheet; the guide stays on screen.
    fixture.picture(QStringLiteral("43-3-ai-ready"), SetupStep::product);
    GuideFixture::press(fixture.button(SetupStep::product, QStringLiteral("addProduct")));
    // The cast gives null both when no sheet is open and when a different sheet is, so the next
    // assertion covers both cases.
    auto* sheet = dynamic_cast<ProductEditorSheet*>(fixture.window->sheets().currentSheet());
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(sheet->nameField(), QStringLiteral("Trailmark"));
    sheet->platformToggle(SurfaceKind::website)->setChecked(true);
    QTest::keyClicks(sheet->identifierField(SurfaceKind::website), QStringLiteral("trail.example.com"));
    snapshot(QStringLiteral("43-4-product-sheet"));
    GuideFixture::press(sheet->footer()->confirmButton());
    // The sheet closing is the signal that the save has gone through. The checks below read the
    // card without any further wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.sheetClosed(); }, 10000));
    EXPECT_EQ(fixture.model->route(), Route::setup());
    EXPECT_EQ(fixture.card(SetupStep::product)->summaryLabel()->text(), QStringLiteral("Trailmark"));
    // The goal comes next although the code step is still open, because the code step is optional.
    // Its card still shows its content and folder button, so it can be done at any time.
    EXPECT_TRUE(fixture.card(SetupStep::goal)->isNext());
    EXPECT_FALSE(fixture.card(SetupStep::code)->content()->isHidden());
    EXPECT_NE(fixture.button(SetupStep::code, QStringLiteral("chooseFolder")), nullptr);

    // 4. The goal, written and confirmed in the goal sheet.
    fixture.picture(QStringLiteral("43-5-product-added"), SetupStep::goal);
    GuideFixture::press(fixture.button(SetupStep::goal, QStringLiteral("writeGoal")));
    auto* goal = dynamic_cast<GoalEditorSheet*>(fixture.window->sheets().currentSheet());
    ASSERT_NE(goal, nullptr);
    QTest::keyClicks(goal->field(0), QStringLiteral("Get hikers home safely."));
    snapshot(QStringLiteral("43-6-goal-sheet"));
    GuideFixture::press(goal->footer()->confirmButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.sheetClosed(); }, 10000));
    EXPECT_EQ(fixture.card(SetupStep::goal)->summaryLabel()->text(), QStringLiteral("Get hikers home safely."));
    // One press of the confirm button both stored the goal and completed the step; a goal without
    // a confirmation date would still be a draft.
    EXPECT_TRUE(fixture.card(SetupStep::schedule)->isNext());

    // 5. The suggested schedule, confirmed in the product page's schedule view.
    const Uuid productID = fixture.model->setupProduct()->id();
    auto* confirm = fixture.button(SetupStep::schedule, QStringLiteral("saveSchedule"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->text(), QStringLiteral("Confirm Schedule"));
    fixture.picture(QStringLiteral("43-7-schedule-step"), SetupStep::schedule);
    GuideFixture::press(confirm);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.card(SetupStep::schedule)->isDone(); }, 10000));
    const RunSchedule suggested = RunSchedule::suggested(productID);
    EXPECT_EQ(fixture.model->entry(productID)->schedule->weekdays, suggested.weekdays);
    // Only the start of the text is checked, so the test does not depend on which days are
    // suggested.
    EXPECT_TRUE(fixture.card(SetupStep::schedule)->summaryLabel()->text().startsWith(QStringLiteral("Every ")));
    EXPECT_TRUE(fixture.card(SetupStep::firstRun)->isNext());
    // The five are privacy, AI, product, goal and schedule. Only the first run is missing, and the
    // skipped code step does not hold the count back.
    EXPECT_EQ(fixture.subtitle(), QStringLiteral("5 of 6 steps done. You can leave and come back at any point."));

    // 6. Research now, with a runner that proposes two recommendations once it is let go.
    std::promise<void> release;
    // Holds the run open until the promise is set, so the running state can be checked without a
    // race. If an assertion returns early, the promise is destroyed before the fixture; that makes
    // the future ready, and the fixture can settle the model instead of hanging on a blocked run.
    std::shared_future<void> gate = release.get_future().share();
    // The runner has to work off the test's thread: the click returns and the checks go on while
    // it waits at the gate. The gate is captured by value, while the fixture is captured by
    // reference and must outlive the run.
    fixture.harness.engines->run = [&fixture, gate](const PortfolioEntry& entry, RunTrigger trigger,
                                                    const std::function<void()>&) {
        gate.wait();
        // The recommendations are stored before the run is returned, so they are there to be
        // counted when the guide refreshes after the run.
        fixture.harness.store->insertRecommendations({sampleRecommendation(entry.id(), "Offline maps", testNow),
                                                      sampleRecommendation(entry.id(), "Trail alerts", testNow)});
        ProductRun run = ProductRun::started(Uuid::random(), entry.id(), trigger, testNow);
        return run;
    };
    fixture.picture(QStringLiteral("43-8-first-run"), SetupStep::firstRun);
    GuideFixture::press(fixture.button(SetupStep::firstRun, QStringLiteral("researchNow")));
    ASSERT_NE(fixture.card(SetupStep::firstRun)->findChild<QWidget*>(QStringLiteral("runStatus")), nullptr);
    // Gathers the text of every label in the card, since the check is for one sentence and not for
    // a named label. The joined list is printed if the sentence is missing. The tray wording
    // depends on the override set at the start.
    QStringList runTexts;
    for (const QLabel* label : fixture.card(SetupStep::firstRun)->findChildren<QLabel*>()) runTexts << label->text();
    EXPECT_TRUE(runTexts.contains(QStringLiteral(
        "A first run usually takes several minutes. Keep the window open until it ends: this desktop has no system "
        "tray, so closing the window quits Brackenwright and stops the run.")))
        << runTexts.join(u'|').toStdString();
    EXPECT_EQ(columnWidth(), firstWidth);
    fixture.picture(QStringLiteral("43-9-running"), SetupStep::firstRun);
    release.set_value();
    // This button exists only once the results have reached the guide, so its appearance marks the
    // end of the run.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fixture.button(SetupStep::firstRun, QStringLiteral("seeRecommendations")) != nullptr; }, 20000));
    EXPECT_TRUE(fixture.card(SetupStep::firstRun)->isDone());
    EXPECT_EQ(fixture.card(SetupStep::firstRun)->summaryLabel()->text(),
              QStringLiteral("2 recommendations waiting for you"));
    EXPECT_EQ(fixture.subtitle(), QStringLiteral("You're set up. Research now runs on the schedule you chose."));
    QPushButton* see = fixture.button(SetupStep::firstRun, QStringLiteral("seeRecommendations"));
    ASSERT_NE(see, nullptr);
    EXPECT_EQ(fixture.guide()->footerButton()->text(), QStringLiteral("Go to Your Portfolio"));
    EXPECT_EQ(columnWidth(), firstWidth);
    fixture.picture(QStringLiteral("43-10-finished"), SetupStep::firstRun);
    GuideFixture::press(see);
    EXPECT_EQ(fixture.model->route(), Route::product(productID));
    snapshot(QStringLiteral("43-11-product-page"));
}

// Checks by pointer that a refresh updates the existing widgets and does not rebuild them. A
// rebuilt button would lose the keyboard focus in the middle of the owner's work.
TEST(SetupGuide, AChangeKeepsTheStepsWidgetsAndTheFocusInThem) {
    GuideFixture fixture;
    fixture.startApp();
    GuideFixture::press(fixture.button(SetupStep::privacy, QStringLiteral("understand")));
    fixture.harness.store->saveProduct(ProductDraft{"Trailmark", "Walks.", {{SurfaceKind::website, "trail.example.com"}}},
                                       std::nullopt, testNow);
    // The product was written straight to the store, behind the model's back, so the model has to
    // read it again before the guide can show it.
    await(fixture.model->reload());
    QCoreApplication::processEvents();
    ASSERT_TRUE(fixture.model->setupProduct().has_value());
    QPushButton* choose = fixture.button(SetupStep::code, QStringLiteral("chooseFolder"));
    QPushButton* write = fixture.button(SetupStep::goal, QStringLiteral("writeGoal"));
    QPushButton* check = fixture.button(SetupStep::ai, QStringLiteral("checkAgain"));
    QPushButton* save = fixture.button(SetupStep::schedule, QStringLiteral("saveSchedule"));
    ASSERT_NE(choose, nullptr);
    ASSERT_NE(write, nullptr);
    ASSERT_NE(check, nullptr);
    ASSERT_NE(save, nullptr);
    const QList<QLabel*> statuses = fixture.card(SetupStep::ai)->findChildren<QLabel*>(QStringLiteral("connectionStatus"));
    ASSERT_FALSE(statuses.empty());
    fixture.window->activateWindow();
    // A widget reports focus only in the active window, so without this wait the focus checks
    // could fail for reasons unrelated to the guide.
    ASSERT_TRUE(QTest::qWaitForWindowActive(fixture.window.get()));
    choose->setFocus();
    ASSERT_TRUE(choose->hasFocus());

    // The product is renamed and the connections are checked again: the steps keep their widgets and focus.
    std::vector<PortfolioEntry> renamed = fixture.model->entries();
    for (PortfolioEntry& entry : renamed) {
        if (entry.product.name == "Trailmark") entry.product.name = "Trailmark Pro";
    }
    // The new name goes into the model only; the store still holds the old one.
    fixture.model->setEntries(renamed);
    await(fixture.model->reloadConnections());
    QCoreApplication::processEvents();
    // Proves that the refresh really happened. Without it, the pointer checks below would also
    // pass if the guide had not reacted at all.
    EXPECT_EQ(fixture.card(SetupStep::product)->summaryLabel()->text(), QStringLiteral("Trailmark Pro"));
    EXPECT_EQ(fixture.button(SetupStep::code, QStringLiteral("chooseFolder")), choose);
    EXPECT_EQ(fixture.button(SetupStep::goal, QStringLiteral("writeGoal")), write);
    EXPECT_EQ(fixture.button(SetupStep::ai, QStringLiteral("checkAgain")), check);
    EXPECT_EQ(fixture.button(SetupStep::schedule, QStringLiteral("saveSchedule")), save);
    EXPECT_EQ(fixture.card(SetupStep::ai)->findChildren<QLabel*>(QStringLiteral("connectionStatus")), statuses);
    EXPECT_TRUE(choose->hasFocus());

    // A goal drafted while the step shows: the same two buttons now review it and draft it again.
    QPushButton* draft = fixture.button(SetupStep::goal, QStringLiteral("draftGoal"));
    ASSERT_NE(draft, nullptr);
    ProductGoal goal;
    // The confirmation date is left unset, which makes this a draft and not a confirmed goal.
    goal.purpose = "Get hikers home.";
    for (PortfolioEntry& entry : renamed) {
        if (entry.product.name == "Trailmark Pro") entry.goal = goal;
    }
    fixture.model->setEntries(renamed);
    QCoreApplication::processEvents();
    // The two widgets trade roles, and their object names change with them. The one found as
    // draftGoal before is now reviewGoal, and the one found as writeGoal is now draftGoal. A
    // lookup by name alone would therefore return the other button.
    EXPECT_EQ(fixture.button(SetupStep::goal, QStringLiteral("reviewGoal")), draft);
    EXPECT_EQ(fixture.button(SetupStep::goal, QStringLiteral("draftGoal")), write);
    EXPECT_EQ(write->text(), QStringLiteral("Draft Again with AI"));
    EXPECT_TRUE(choose->hasFocus());
}

TEST(SetupGuide, TheHiddenGuideStaysHiddenAcrossARestart) {
    GuideFixture fixture;
    fixture.startApp();
    ASSERT_NE(fixture.guide(), nullptr);
    fixture.guide()->footerButton()->click();
    EXPECT_EQ(fixture.model->route(), Route::overview());
    EXPECT_TRUE(fixture.model->setupHidden());

    // The second start builds a new model on the same harness, so the hidden state can only come
    // from what the harness kept, not from the old model.
    fixture.startApp();
    EXPECT_TRUE(fixture.model->setupHidden());
    EXPECT_FALSE(fixture.model->showsSetupGuide());
    EXPECT_NE(fixture.model->route(), Route::setup());
}

// Calls the text functions directly on a hand-built entry, with no window or model, so cases that
// are hard to reach by clicking can be set up in a few lines.
TEST(SetupGuide, SummariesAndStatusesReadAsWritten) {
    PortfolioEntry entry;
    entry.product.name = "Trailmark";
    // The second path ends in a slash on purpose: its short name must still be "site" and not an
    // empty string.
    for (const char* path : {"/home/me/app", "/home/me/site/"}) {
        CodeLocation location;
        location.path = path;
        entry.locations.push_back(location);
    }
    RunSchedule schedule;
    // Days count from Sunday as 1, so 2 is Monday and 6 is Friday. The 9 is no weekday and must be
    // dropped from the text, which leaves "Every Mon, Fri".
    schedule.weekdays = {2, 6, 9};
    schedule.isEnabled = true;
    schedule.confirmedAt = testNow;
    entry.schedule = schedule;
    entry.waitingRecommendations = 1;
    ProductGoal goal;
    goal.purpose = "Get hikers home.";
    goal.confirmedAt = testNow;
    entry.goal = goal;
    const SetupProgress progress = SetupProgress::make(true, true, entry);
    EXPECT_EQ(setupStepSummary(SetupStep::code, progress, entry), "app, site");
    EXPECT_EQ(setupStepSummary(SetupStep::schedule, progress, entry), "Every Mon, Fri");
    // One waiting recommendation gives the singular form. No last run is set yet, so the count
    // alone is enough for this summary.
    EXPECT_EQ(setupStepSummary(SetupStep::firstRun, progress, entry), "1 recommendation waiting for you");
    EXPECT_EQ(setupStepSummary(SetupStep::ai, progress, entry), std::nullopt);
    entry.schedule->isEnabled = false;
    // The count must be zero here, so that the summaries below depend on the state of the last
    // run. A started run and a failed one give no text, while a succeeded one gives "Research has
    // run".
    entry.waitingRecommendations = 0;
    entry.lastRun = ProductRun::started(Uuid::random(), entry.id(), RunTrigger::manual, testNow);
    EXPECT_EQ(setupStepSummary(SetupStep::firstRun, SetupProgress::make(true, true, entry), entry), std::nullopt);
    entry.lastRun->status = RunStatus::failed;
    EXPECT_EQ(setupStepSummary(SetupStep::firstRun, SetupProgress::make(true, true, entry), entry), std::nullopt);
    entry.lastRun->status = RunStatus::succeeded;
    // Progress is made again after each change to the entry, so that it matches the state being
    // summarised.
    const SetupProgress later = SetupProgress::make(true, true, entry);
    EXPECT_EQ(setupStepSummary(SetupStep::schedule, later, entry), "Paused");
    EXPECT_EQ(setupStepSummary(SetupStep::firstRun, later, entry), "Research has run");

    // A check in progress comes first and needs no status text. Otherwise the given text is used,
    // and the last flag adds ", turned off" to it.
    EXPECT_EQ(connectionStatusText(true, std::nullopt, false), "Checking…");
    EXPECT_EQ(connectionStatusText(false, std::string("Signed in"), true), "Signed in, turned off");
    EXPECT_EQ(connectionStatusText(false, std::string("Not found"), false), "Not found");
    EXPECT_EQ(setupProgressLine(SetupProgress::make(false, false, std::nullopt)),
              "0 of 6 steps done. You can leave and come back at any point.");
}

} // namespace
} // namespace bw::testsupport
