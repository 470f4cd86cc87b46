// The recommendation inspector with its decision area, and the Parked Log with re-exploration, on the
// offscreen platform over a real store: what each shows for a recommendation's state, what its buttons do,
// and how both follow the model through reloads and failures.

#include "app/kit/Controls.h"
#include "app/kit/Palette.h"
#include "app/kit/StartOperation.h"
#include "app/model/Editor.h"
#include "app/model/PendingWork.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/PortfolioRecords.h"
#include "app/tests/RequireChild.h"
#include "app/tests/ScreenTestSupport.h"
#include "app/tests/ViewTestSupport.h"
#include "app/views/board/ParkedLog.h"
#include "app/views/board/ReExploreViews.h"
#include "app/views/board/RecommendationActions.h"
#include "app/views/board/RecommendationCard.h"
#include "app/views/board/RecommendationInspector.h"
#include "app/views/board/RecommendationBoard.h"
#include "app/views/board/RecommendationsTab.h"
#include "app/views/shell/InspectorOverlay.h"
#include "app/views/shell/MainWindow.h"
#include "core/JobPreview.h"
#include "core/ReExploration.h"
#include "core/Recommendation.h"
#include "core/Theme.h"
#include "store/ColumnCoding.h"
#include "store/RecordMapping.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <future>

namespace bw::testsupport::inspector_log_view_tests {
namespace {

using namespace std::chrono_literals;

// Turns the Qt list into standard strings, so that a whole list can be compared with a braced
// vector in one check and a mismatch prints as readable text. Order and repeated entries are kept,
// so the comparisons also fix the order of buttons and headings.
std::vector<std::string> texts(const QStringList& list) {
    std::vector<std::string> result;
    for (const QString& text : list) result.push_back(text.toStdString());
    return result;
}

// Engines whose re-exploration the test can hold until it lets it go; it stores a verdict as the real one
// would. Called on the model's worker threads.
class HeldReExplorer final : public UnavailableEngines {
public:
    // Takes a share in the store, so the store outlives a re-exploration that is still waiting on
    // a worker thread.
    explicit HeldReExplorer(std::shared_ptr<PortfolioStore> store) : store_(std::move(store)) {}
    // Both this and the preview answer with empty values, so a question about routing or job size
    // needs no agent and starts no work.
    std::vector<std::shared_ptr<const AgentProvider>> routedProviders(AgentJobType) override { return {}; }
    JobPreview preview(AgentJobType) override { return {}; }
    // Ends by writing the verdict to the store, which is the only result; the model has to read it
    // from there. The stop token is ignored, so a held run ends when the gate opens and not when
    // it is asked to stop. Each call saves a record with a fresh id, so two runs would leave two
    // records, which is what lets a test count the runs.
    void reExplore(const PortfolioEntry&, const Recommendation& recommendation, std::stop_token) override {
        // With no gate set, the run goes straight through. It uses wait and not get, because get
        // would throw here if the promise behind the gate were destroyed without a value, while
        // wait simply returns.
        if (gate) gate->wait();
        store_->saveReExploration(ReExploration{Uuid::random(),
                                                recommendation.id,
                                                ReExplorationVerdict::stronger,
                                                "Two rivals shipped it.",
                                                "Worth doing now.",
                                                {},
                                                testNow});
    }
    // Read on a worker thread without a lock, so a test must set it before the press that starts
    // the run and leave it alone until the model has settled. A shared future lets more than one
    // run wait on the same release.
    std::optional<std::shared_future<void>> gate;

private:
    std::shared_ptr<PortfolioStore> store_;
};

// The tests follow one order: write records with add or directly to the store, call loaded once to
// build the model and read them, then act through widgets. A later write to the store shows in the
// model only after another reload. Googletest builds a new fixture for each test, so the in-memory
// store starts without records from another test.
class InspectorLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The cast holds only while the test program runs a QApplication; a plain core application
        // would make it undefined behaviour.
        kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
        // One name starts with a capital and the other with a small letter on purpose of the
        // filter test: byte order gives Trailmark before atlas, while an order that ignores case
        // would give the reverse.
        product = harness.store->saveProduct(ProductDraft{"Trailmark", "", {}}, std::nullopt, testNow);
        other = harness.store->saveProduct(ProductDraft{"atlas", "", {}}, std::nullopt, testNow);
    }
    // Lets operations still running on the model finish before the fixture's members are
    // destroyed, since a worker may still use the store. The pointer is null when a test ends
    // before it calls loaded.
    void TearDown() override {
        if (model) settle(*model);
    }

    // Builds the model over the harness's store with the held engines and waits for the first
    // load, so recommendations can be read as soon as it returns. Records added before the call
    // are in that load. The factory captures the fixture, which therefore has to outlive the
    // model's use of it.
    AppModel& loaded() {
        AppEnvironment environment = harness.environment();
        environment.engines = [this](const EngineContext& context) {
            auto made = std::make_unique<HeldReExplorer>(context.store);
            // The plain pointer is kept before ownership leaves with the return value. It lets a
            // test set the gate later, and is valid only as long as the model keeps these engines.
            engines = made.get();
            return made;
        };
        model = &harness.makeModel(std::move(environment));
        await(model->reload());
        return *model;
    }

    // Inserts a sample and then moves it to the wanted status through the store's own operations,
    // so the fields that go with a status are written too. The returned value is the record as
    // first built: after asking for parked, its status is still the sample's. Use its id, and
    // loadedCopy for the current state. A larger minutesAgo means an older record.
    Recommendation add(const Uuid& productID, std::string title, int minutesAgo,
                       RecommendationStatus status = RecommendationStatus::proposed) {
        Recommendation item =
            sampleRecommendation(productID, std::move(title), testNow - std::chrono::minutes(minutesAgo));
        harness.store->insertRecommendations({item});
        // The priority matters: the Parked Log lists rows by priority group, and a parked record
        // without one appears in no group. Those made here land in the High group.
        if (status == RecommendationStatus::parked)
            harness.store->parkRecommendation(item.id, RatingLevel::high, "", testNow);
        if (status == RecommendationStatus::accepted) harness.store->acceptRecommendations({item.id});
        if (status == RecommendationStatus::declined)
            harness.store->declineRecommendations({item.id}, DeclineReason::disagree, "", testNow);
        return item;
    }
    // Reads the model's loaded list and not the store, so it shows a stored change only after the
    // model has reloaded. An unknown id records a failure but lets the test go on with a default
    // recommendation, so later checks in the same test may fail as a consequence.
    Recommendation loadedCopy(const Uuid& id) const {
        for (const Recommendation& item : model->recommendations())
            if (item.id == id) return item;
        ADD_FAILURE() << "no loaded recommendation " << id.text();
        return {};
    }
    // Gives null both when the overlay is hidden and when it holds some other content, so a null
    // check covers the two. Ask again after the selection changes to another recommendation or is
    // cleared, as the earlier pointer may no longer be the content on show.
    RecommendationInspector* shownInspector(MainWindow& window) const {
        if (!window.inspector()->isVisible()) return nullptr;
        return dynamic_cast<RecommendationInspector*>(window.inspector()->content());
    }

    ModelHarness harness{ModelHarness::Database::inMemory};
    // Not owned; the harness made the model and hands out a reference. Null until loaded has run,
    // which is what TearDown checks.
    AppModel* model = nullptr;
    HeldReExplorer* engines = nullptr;
    Uuid product;
    Uuid other;
};

// ---------------------------------------------------------------------------------------------------------
// The inspector in the window.

TEST_F(InspectorLogTest, ACardClickOpensTheInspectorAndEscapeClosesIt) {
    const Recommendation item = add(product, "Offline maps", 5);
    AppModel& m = loaded();
    MainWindow window(m);
    window.resize(1400, 900);
    window.show();
    // The card is not placed in the window. The two share nothing but the model, so the inspector
    // can open only by way of the model's selected recommendation, which the card sets and the
    // window follows.
    RecommendationCard card(m, loadedCopy(item.id), true);
    card.resize(320, 200);
    card.show();
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(card.width() - 8, card.height() - 8));
    RecommendationInspector* inspector = shownInspector(window);
    ASSERT_NE(inspector, nullptr) << "the registered inspector shows";
    EXPECT_EQ(inspector->recommendation().id, item.id);
    EXPECT_EQ(requireChild<QLabel>(inspector, QStringLiteral("inspectorTitle"))->text(),
              QStringLiteral("Offline maps"));

    // Escape from a control inside the inspector closes it.
    inspector->copyButton()->setFocus();
    QTest::keyClick(inspector->copyButton(), Qt::Key_Escape);
    EXPECT_FALSE(m.selectedRecommendation());
    EXPECT_FALSE(window.inspector()->isVisible());

    // The close button does the same.
    card.open();
    // Fetched anew, because the pointer from before the inspector closed must not be relied on.
    inspector = shownInspector(window);
    ASSERT_NE(inspector, nullptr);
    requireChild<QAbstractButton>(inspector, QStringLiteral("inspectorClose"))->click();
    EXPECT_FALSE(m.selectedRecommendation());
}

TEST_F(InspectorLogTest, TheIdeaPanelShowsUnderTheTagsOnlyWithSomethingToShow) {
    Recommendation plain = add(product, "Offline maps", 5);
    // Built by hand because add has no parameter for the owner's notes, which are the one thing
    // that sets this record apart from the plain one.
    Recommendation noted = sampleRecommendation(product, "Trail notes", testNow);
    noted.ownerContext = "Hikers asked for this twice.";
    harness.store->insertRecommendations({noted});
    AppModel& m = loaded();
    MainWindow window(m);
    window.resize(1400, 900);
    window.show();
    m.setSelectedRecommendation(loadedCopy(plain.id));
    RecommendationInspector* inspector = shownInspector(window);
    ASSERT_NE(inspector, nullptr);
    auto* panel = requireChild<QWidget>(inspector, QStringLiteral("inspectorIdeaPanel"));
    // isHidden asks whether the panel itself was hidden, so the answer does not depend on whether
    // the window or another parent is visible at this moment.
    EXPECT_TRUE(panel->isHidden());

    m.setSelectedRecommendation(loadedCopy(noted.id));
    inspector = shownInspector(window);
    ASSERT_NE(inspector, nullptr);
    panel = requireChild<QWidget>(inspector, QStringLiteral("inspectorIdeaPanel"));
    EXPECT_FALSE(panel->isHidden());
    auto* notes = requireChild<QWidget>(panel, QStringLiteral("yourNotes"));
    EXPECT_FALSE(notes->isHidden());
    // Searches all labels below the notes block, so the check does not depend on how deep the text
    // sits or how many headings stand beside it.
    bool found = false;
    for (QLabel* label : notes->findChildren<QLabel*>())
        found = found || label->text() == QStringLiteral("Hikers asked for this twice.");
    EXPECT_TRUE(found);
}

TEST_F(InspectorLogTest, CopyPutsTheMarkdownOnTheClipboardAndTheLabelTurnsBack) {
    const Recommendation item = add(product, "Offline maps", 5);
    AppModel& m = loaded();
    const Recommendation shown = loadedCopy(item.id);
    RecommendationInspector inspector(m, shown);
    // Puts known other text on the clipboard first, so the comparison below can succeed only if
    // the press really wrote to it.
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));

    inspector.copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              markdown(shown, "Trailmark", m.evidenceForRecommendation(shown)));
    EXPECT_EQ(inspector.copyButton()->text(), QStringLiteral("Copied"));
    // Pressed again while the first reset is still running. Each press starts its own single-shot
    // timer and does not restart the earlier one, hence two timers below.
    inspector.copyButton()->click();
    const QList<QTimer*> resets = inspector.findChildren<QTimer*>(QStringLiteral("copyReset"));
    ASSERT_EQ(resets.size(), 2);
    for (QTimer* reset : resets) {
        EXPECT_TRUE(reset->isSingleShot());
        EXPECT_EQ(reset->interval(), 1500);
        EXPECT_TRUE(reset->isActive());
    }
    // The first reset to end turns the label back, though the second press is more recent.
    QTimerEvent elapsed(resets.front()->timerId());
    QCoreApplication::sendEvent(resets.front(), &elapsed);
    EXPECT_EQ(inspector.copyButton()->text(), QStringLiteral("Copy"));
    EXPECT_FALSE(inspector.didCopy());

    // A product that is gone is called "Product" in the copied text.
    Recommendation orphan = shown;
    orphan.id = Uuid::random();
    // No loaded product has this random id, so the lookup of the name finds nothing and the
    // fallback is used. The inspector is given the record directly and does not need it to be in
    // the store.
    orphan.productID = Uuid::random();
    RecommendationInspector lone(m, orphan);
    lone.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              markdown(orphan, "Product", m.evidenceForRecommendation(orphan)));
    // The line in the inspector falls back to the same word as the copied text, followed by the
    // recommendation's kind.
    EXPECT_EQ(requireChild<QLabel>(&lone, QStringLiteral("productLine"))->text(),
              QStringLiteral("Product \u00B7 ") + kit::qs(title(orphan.kind)));
}

TEST_F(InspectorLogTest, ParkingClosesTheInspectorEvenWhenTheStoreFails) {
    const Recommendation item = add(product, "Offline maps", 5);
    AppModel& m = loaded();
    MainWindow window(m);
    window.resize(1400, 900);
    window.show();
    m.setSelectedRecommendation(loadedCopy(item.id));
    RecommendationInspector* inspector = shownInspector(window);
    ASSERT_NE(inspector, nullptr);
    RecommendationActions* actions = inspector->actions();
    requireChild<QAbstractButton>(actions, QStringLiteral("park"))->click();
    ASSERT_EQ(actions->area(), RecommendationActions::Area::parkForm);
    EXPECT_EQ(texts(actions->shownButtons()), (std::vector<std::string>{"High", "Medium", "Low", "Cancel"}));
    QTest::keyClicks(actions->noteField(), QStringLiteral("After the summer"));

    // Renaming the table makes every later statement on it fail, which gives a real store error on
    // the write. It has to come after the load and after the form is open, since loading reads the
    // same table.
    harness.store->write([](Connection& c) { c.execute("ALTER TABLE recommendation RENAME TO recommendationAway"); });
    requireChild<QAbstractButton>(actions, QStringLiteral("park-High"))->click();
    settle(m);
    // The selection is cleared whether or not the write succeeds, so the error message is what
    // tells the user that nothing was parked.
    EXPECT_FALSE(m.selectedRecommendation());
    EXPECT_FALSE(window.inspector()->isVisible());
    EXPECT_TRUE(m.errorMessage()) << "the failure is shown";
    // Gives the table its name back, so that TearDown and anything else that touches the store
    // finds the schema whole.
    harness.store->write([](Connection& c) { c.execute("ALTER TABLE recommendationAway RENAME TO recommendation"); });
}

TEST_F(InspectorLogTest, ParkingStoresThePriorityAndTheNoteAndTheFormKeepsItsNoteUntilAnotherRecommendation) {
    const Recommendation item = add(product, "Offline maps", 5);
    const Recommendation second = add(product, "Trail sharing", 6);
    AppModel& m = loaded();
    // The panel stands alone, with no inspector around it. Nothing closes it after parking, so the
    // test can feed it the changed record itself and watch what the form keeps.
    RecommendationActions actions(m, loadedCopy(item.id));
    requireChild<QAbstractButton>(&actions, QStringLiteral("park"))->click();
    EXPECT_EQ(actions.noteField()->placeholderText(), QStringLiteral("Why not now?"));
    QTest::keyClicks(actions.noteField(), QStringLiteral("After the summer"));
    requireChild<QAbstractButton>(&actions, QStringLiteral("parkCancel"))->click();
    EXPECT_EQ(actions.area(), RecommendationActions::Area::deciding);
    requireChild<QAbstractButton>(&actions, QStringLiteral("park"))->click();
    EXPECT_EQ(actions.noteField()->text(), QStringLiteral("After the summer")) << "reopening shows the typed note";
    // Shown selected: typing the note again replaces it instead of adding a second copy.
    EXPECT_EQ(actions.noteField()->selectedText(), QStringLiteral("After the summer"));
    QTest::keyClicks(actions.noteField(), QStringLiteral("After the summer"));
    EXPECT_EQ(actions.noteField()->text(), QStringLiteral("After the summer"));

    // A reload of the same recommendation keeps the form and its text.
    await(m.reload());
    // The panel compares ids. The same id keeps the open form and the typed note even though the
    // record is a new copy from the reload; a different id, as at the end of this test, closes the
    // form and clears the note.
    actions.setRecommendation(loadedCopy(item.id));
    EXPECT_TRUE(actions.isParking());
    EXPECT_EQ(actions.noteField()->text(), QStringLiteral("After the summer"));

    // Medium differs from the High that add uses, so a priority that was fixed somewhere instead
    // of taken from the pressed button would show.
    requireChild<QAbstractButton>(&actions, QStringLiteral("park-Medium"))->click();
    settle(m);
    const Recommendation parked = loadedCopy(item.id);
    EXPECT_EQ(parked.status, RecommendationStatus::parked);
    EXPECT_EQ(parked.parkedPriority, RatingLevel::medium);
    EXPECT_EQ(parked.parkedNote, std::optional<std::string>("After the summer"));

    // Shown again, the earlier note is the field's prompt and the middle button reads "Change Priority".
    actions.setRecommendation(parked);
    EXPECT_TRUE(actions.isParking()) << "the same recommendation keeps its form";
    requireChild<QAbstractButton>(&actions, QStringLiteral("parkCancel"))->click();
    // Compared with a proposed recommendation, a parked one has "Change Priority" where "Park for
    // Later" stood, and "Re-explore" as an extra last button. The button keeps its object name, so
    // it is still found as "park".
    EXPECT_EQ(texts(actions.shownButtons()),
              (std::vector<std::string>{"Accept", "Accept and Create Brief", "Adjust\u2026", "Change Priority",
                                        "Decline\u2026", "Re-explore"}));
    EXPECT_EQ(actions.noteField()->placeholderText(), QStringLiteral("After the summer"));

    // Another recommendation closes the form and empties the note.
    requireChild<QAbstractButton>(&actions, QStringLiteral("park"))->click();
    actions.setRecommendation(loadedCopy(second.id));
    EXPECT_FALSE(actions.isParking());
    EXPECT_TRUE(actions.noteField()->text().isEmpty());
}

TEST_F(InspectorLogTest, TheActionAreaFollowsTheStatusTheBriefAndBriefWriting) {
    AppModel& m = loaded();
    // Each case starts from the same proposed sample, applies one change and lists what the panel
    // must then show. The records are not stored: the panel works out its area from the record it
    // is given together with the model's brief-writing state.
    struct Case {
        const char* name;
        std::function<void(Recommendation&)> change;
        RecommendationActions::Area area;
        std::vector<std::string> buttons;
        // Left empty where no decline line may be seen. Where a reason is set, the line is the
        // reason's title, and a note follows after a colon: "Good idea, not doing it" and "Too
        // costly" become one text.
        QString declineText;
    };
    const std::vector<std::string> deciding{"Accept", "Accept and Create Brief", "Adjust\u2026", "Park for Later",
                                            "Decline\u2026"};
    const std::vector<Case> cases = {
        {"proposed", [](Recommendation&) {}, RecommendationActions::Area::deciding, deciding, {}},
        {"accepted",
         [](Recommendation& r) { r.status = RecommendationStatus::accepted; },
         RecommendationActions::Area::accepted,
         {"Create Design Brief", "Adjust\u2026", "Back to Awaiting", "Park for Later", "Decline\u2026"},
         {}},
        {"declined without a reason",
         [](Recommendation& r) { r.status = RecommendationStatus::declined; },
         RecommendationActions::Area::declined,
         {"Restore to Awaiting"},
         {}},
        {"declined, not doing, with a note",
         [](Recommendation& r) {
             r.status = RecommendationStatus::declined;
             r.declineReason = DeclineReason::notDoing;
             r.declineNote = "Too costly";
         },
         RecommendationActions::Area::declined,
         {"Restore to Awaiting"},
         QStringLiteral("Good idea, not doing it: Too costly")},
        {"declined, already built, no note",
         [](Recommendation& r) {
             r.status = RecommendationStatus::declined;
             r.declineReason = DeclineReason::alreadyBuilt;
         },
         RecommendationActions::Area::declined,
         {"Restore to Awaiting"},
         QStringLiteral("Already built")},
        {"parked with a brief",
         [](Recommendation& r) {
             r.status = RecommendationStatus::parked;
             // The brief takes precedence over the status. Parked alone would give the deciding
             // buttons; with a brief lineage, the single button that opens the brief is left.
             r.briefLineageID = Uuid::random();
         },
         RecommendationActions::Area::openBrief,
         {"Open Design Brief"},
         {}},
    };
    for (const Case& c : cases) {
        Recommendation item = sampleRecommendation(product, "Offline maps", testNow);
        c.change(item);
        RecommendationActions actions(m, item);
        EXPECT_EQ(actions.area(), c.area) << c.name;
        EXPECT_EQ(texts(actions.shownButtons()), c.buttons) << c.name;
        const QLabel* line = requireChild<QLabel>(&actions, QStringLiteral("declineText"));
        // The panel is not shown on screen here, so isVisible would be false for every child.
        // isVisibleTo asks whether the line would show if the panel did, and a hidden line counts
        // as empty text whatever it still holds.
        EXPECT_EQ(line->isVisibleTo(&actions) ? line->text() : QString(), c.declineText) << c.name;
    }

    // While any brief is written every panel shows its progress and no buttons, then its buttons again.
    RecommendationActions actions(m, sampleRecommendation(product, "Offline maps", testNow));
    // This panel's recommendation has nothing to do with a brief in progress; the state is one for
    // the whole model. The panel hears of both changes from the model, without a new call to
    // setRecommendation.
    m.setIsWritingBrief(true);
    m.setBriefProgress(BriefProgress{BriefStep::gathering, testNow, std::nullopt});
    EXPECT_EQ(actions.area(), RecommendationActions::Area::briefProgress);
    EXPECT_TRUE(actions.shownButtons().isEmpty());
    EXPECT_TRUE(requireChild<QWidget>(&actions, QStringLiteral("briefProgressHolder"))->isVisibleTo(&actions));
    m.setIsWritingBrief(false);
    m.setBriefProgress(std::nullopt);
    EXPECT_EQ(texts(actions.shownButtons()), deciding);
}

TEST_F(InspectorLogTest, TheButtonsStartTheirOperationsOrOpenTheirSheets) {
    const Recommendation proposed = add(product, "Offline maps", 5);
    const Recommendation accepted = add(product, "Trail sharing", 6, RecommendationStatus::accepted);
    const Recommendation declined = add(product, "Dark mode", 7, RecommendationStatus::declined);
    AppModel& m = loaded();

    RecommendationActions deciding(m, loadedCopy(proposed.id));
    requireChild<QAbstractButton>(&deciding, QStringLiteral("adjust"))->click();
    ASSERT_TRUE(m.editor());
    EXPECT_EQ(m.editor()->kind(), Editor::Kind::adjust);
    // Clears the sheet, so that the next check cannot pass on an editor left over from the
    // previous button.
    m.setEditor(std::nullopt);
    requireChild<QAbstractButton>(&deciding, QStringLiteral("decline"))->click();
    ASSERT_TRUE(m.editor());
    EXPECT_EQ(m.editor()->kind(), Editor::Kind::decline);
    m.setEditor(std::nullopt);
    requireChild<QAbstractButton>(&deciding, QStringLiteral("acceptAndBrief"))->click();
    // Which of the two requests the model records first is left open; either one shows that the
    // button asked for a brief. The status check after it makes sure that acceptance is not stored
    // ahead of the brief.
    EXPECT_TRUE(m.pendingBrief() || m.pendingMarket()) << "a brief is asked for";
    EXPECT_EQ(loadedCopy(proposed.id).status, RecommendationStatus::proposed) << "not accepted before the brief";
    // Both requests are dropped before the plain accept, so its result is not mixed with a brief
    // that is still waiting.
    m.setPendingBrief(std::nullopt);
    m.setPendingMarket(std::nullopt);
    requireChild<QAbstractButton>(&deciding, QStringLiteral("accept"))->click();
    settle(m);
    EXPECT_EQ(loadedCopy(proposed.id).status, RecommendationStatus::accepted);

    RecommendationActions back(m, loadedCopy(accepted.id));
    requireChild<QAbstractButton>(&back, QStringLiteral("backToAwaiting"))->click();
    settle(m);
    EXPECT_EQ(loadedCopy(accepted.id).status, RecommendationStatus::proposed);

    RecommendationActions restore(m, loadedCopy(declined.id));
    requireChild<QAbstractButton>(&restore, QStringLiteral("restore"))->click();
    settle(m);
    EXPECT_EQ(loadedCopy(declined.id).status, RecommendationStatus::proposed);

    // A briefed recommendation opens its brief and closes the inspector.
    Recommendation briefed = loadedCopy(proposed.id);
    // Only this copy in memory has the lineage id, and no brief is stored under it. The test can
    // therefore check the route the button asks for, not the contents of a brief.
    briefed.briefLineageID = Uuid::random();
    m.setSelectedRecommendation(briefed);
    RecommendationActions open(m, briefed);
    requireChild<QAbstractButton>(&open, QStringLiteral("openBrief"))->click();
    EXPECT_FALSE(m.selectedRecommendation());
    EXPECT_EQ(m.route(), Route::brief(*briefed.briefLineageID));
}

TEST_F(InspectorLogTest, TheInspectorShowsItsSectionsEvidenceAndRatings) {
    AppModel& m = loaded();
    const Finding finding = sampleFinding(product, "Rivals went offline", testNow);
    // The counts cover both word forms: 1 gives "1 review" and 0 gives "0 reviews".
    const UserTheme one{Uuid::random(),          product, ThemeKind::pain,     "Maps vanish",
                        "No maps on the trail.", 1,       ThemeTrend::growing, testNow};
    const UserTheme none{Uuid::random(),     product, ThemeKind::pain,  "Slow start",
                         "It opens slowly.", 0,       ThemeTrend::new_, testNow};
    // An id that is a finding and a theme at once shows as the finding.
    UserTheme twin = one;
    twin.id = finding.id;
    // Placed in the model directly, without the store, because the inspector resolves evidence
    // from the model's lists.
    m.setFindings({finding});
    m.setThemes({one, none, twin});

    Recommendation item = sampleRecommendation(product, "Offline maps", testNow);
    // Four ids, of which the second matches nothing. The rows keep the order of this list with
    // that gap closed: the theme with one review, then the finding, then the theme with none.
    item.evidenceIDs = {one.id, Uuid::random(), finding.id, none.id};
    item.userImpact = RatingLevel::high;
    item.confidence = RatingLevel::low;
    item.effort = RatingLevel::medium;
    RecommendationInspector inspector(m, item);
    EXPECT_EQ(texts(inspector.sectionHeadings()),
              (std::vector<std::string>{"Why this matters", "Serves the goal", "Proposed change", "Evidence"}));
    const auto rows = inspector.evidenceRows();
    ASSERT_EQ(rows.size(), 3U) << "the unknown id shows nothing";
    EXPECT_EQ(rows[0]->caption(), QStringLiteral("User feedback \u00B7 1 review \u00B7 Growing"));
    EXPECT_EQ(rows[1]->title(), QStringLiteral("Rivals went offline"));
    // The empty caption tells the finding from its twin. The twin is a copy of the first theme, so
    // if the theme had won, this row would carry a "User feedback" caption.
    EXPECT_EQ(rows[1]->caption(), QString());
    EXPECT_EQ(rows[2]->caption(), QStringLiteral("User feedback \u00B7 0 reviews \u00B7 New"));
    QStringList levels;
    // The three ratings were given three different levels, so a level shown under the wrong
    // heading changes the list.
    for (const char* name : {"rating-Impact", "rating-Confidence", "rating-Effort"})
        levels << requireChild<QLabel>(requireChild<QWidget>(&inspector, QString::fromLatin1(name)),
                                       QStringLiteral("ratingLevel"))
                      ->text();
    EXPECT_EQ(texts(levels), (std::vector<std::string>{"High", "Low", "Medium"}));
    // Outside text is never read as markup.
    for (QLabel* label : inspector.findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);

    // Without texts or resolvable evidence: the heading alone, no sections.
    Recommendation bare = item;
    bare.id = Uuid::random();
    bare.problem.clear();
    bare.goalLink.clear();
    bare.proposedChange.clear();
    // The one id left resolves to nothing, so the heading appears while the list of rows is empty.
    bare.evidenceIDs = {Uuid::random()};
    RecommendationInspector empty(m, bare);
    EXPECT_EQ(texts(empty.sectionHeadings()), (std::vector<std::string>{"Evidence"}));
    EXPECT_TRUE(empty.evidenceRows().empty());
}

TEST_F(InspectorLogTest, TheInspectorFollowsReloadsAndClosesWhenItsRecommendationIsGone) {
    // Belongs to the second product, which is deleted further down to make the recommendation
    // disappear from the store.
    const Recommendation item = add(other, "Offline maps", 5);
    AppModel& m = loaded();
    MainWindow window(m);
    window.resize(1400, 900);
    window.show();
    m.setSelectedRecommendation(loadedCopy(item.id));
    RecommendationInspector* inspector = shownInspector(window);
    ASSERT_NE(inspector, nullptr);

    // A change stored elsewhere shows in place after the reload.
    harness.store->acceptRecommendations({item.id});
    await(m.reload());
    ASSERT_EQ(shownInspector(window), inspector) << "the same inspector stays";
    EXPECT_EQ(inspector->actions()->area(), RecommendationActions::Area::accepted);

    // Nothing tells the window directly. The reload finds that the selected recommendation is no
    // longer stored, clears the selection, and the window hides the inspector because of that.
    harness.store->deleteProduct(other);
    await(m.reload());
    EXPECT_FALSE(m.selectedRecommendation());
    EXPECT_FALSE(window.inspector()->isVisible());
}

// Pictures for looking at by eye (only under a window system with BW_SCREENSHOT_DIR set): the inspector on a
// recommendation with evidence and a re-exploration, the Parked Log and its declined side.
TEST_F(InspectorLogTest, Pictures) {
    Recommendation item = sampleRecommendation(product, "Offline maps for the planned route", testNow - 5min);
    const Finding finding = sampleFinding(product, "Two rivals added offline packs", testNow);
    harness.store->insertFindings({finding});
    harness.store->write([&](Connection& c) {
        records::insert(c,
                        UserTheme{Uuid::random(), product, ThemeKind::pain, "Maps vanish on the trail",
                                  "Reviewers lose the map where there is no signal.", 3, ThemeTrend::growing, testNow});
    });
    // Read back because the theme's id was created inside the insert above. It is the only theme
    // in this test's store, so the first one is the right one.
    const std::vector<UserTheme> themes = harness.store->fetchThemes();
    item.evidenceIDs = {finding.id, themes.front().id};
    item.userImpact = RatingLevel::high;
    harness.store->insertRecommendations({item});
    harness.store->parkRecommendation(item.id, RatingLevel::high, "After the summer release", testNow);
    harness.store->saveReExploration(ReExploration{Uuid::random(),
                                                   item.id,
                                                   ReExplorationVerdict::stronger,
                                                   "Two rivals shipped offline packs since you parked this.",
                                                   "The case is stronger: reviewers now compare it directly.",
                                                   {FindingSource{"Release notes", "https://example.com/notes", true}},
                                                   testNow});
    add(other, "Share a trail with a friend", 8, RecommendationStatus::parked);
    const Recommendation low = add(product, "Dark mode for night hikes", 9);
    harness.store->parkRecommendation(low.id, RatingLevel::low, "", testNow);
    const Recommendation declined = add(product, "Social feed", 10);
    harness.store->declineRecommendations({declined.id}, DeclineReason::notDoing, "Not what the app is for", testNow);
    AppModel& m = loaded();
    MainWindow window(m);
    window.resize(1440, 860);
    window.show();
    m.setRoute(Route::parked());
    snapshot(QStringLiteral("parked-log"));
    auto* log = dynamic_cast<ParkedLogView*>(window.currentScreen());
    ASSERT_NE(log, nullptr);
    log->setShowsDeclined(true);
    snapshot(QStringLiteral("declined-log"));
    log->setShowsDeclined(false);
    m.setSelectedRecommendation(loadedCopy(item.id));
    snapshot(QStringLiteral("inspector-parked"));
    RecommendationInspector* inspector = shownInspector(window);
    ASSERT_NE(inspector, nullptr);
    inspector->actions()->findChild<QAbstractButton*>(QStringLiteral("park"))->click();
    // Far more than the form needs: a scroll bar limits a value to its maximum, so this scrolls to
    // the end, where the park form stands.
    inspector->findChild<QScrollArea*>()->verticalScrollBar()->setValue(10000);
    snapshot(QStringLiteral("inspector-park-form"));
}

// ---------------------------------------------------------------------------------------------------------
// Re-exploration and the Parked Log.

TEST_F(InspectorLogTest, AReExploreStartedInTheLogShowsProgressInTheOpenInspector) {
    const Recommendation item = add(product, "Offline maps", 5, RecommendationStatus::parked);
    AppModel& m = loaded();
    MainWindow window(m);
    window.resize(1400, 900);
    window.show();
    m.setRoute(Route::parked());
    auto* log = dynamic_cast<ParkedLogView*>(window.currentScreen());
    ASSERT_NE(log, nullptr) << "the parked route shows the Parked Log";
    ParkedRow* row = log->parkedRow(item.id);
    ASSERT_NE(row, nullptr);
    row->viewButton()->click();
    RecommendationInspector* inspector = shownInspector(window);
    ASSERT_NE(inspector, nullptr);
    ReExploreButton* inInspector = inspector->actions()->reExploreButton();
    ASSERT_TRUE(inInspector->isVisibleTo(inspector));
    EXPECT_FALSE(inInspector->isRunning());

    // If a check fails and the test returns early, the promise is destroyed unfulfilled. That also
    // makes the future ready, so the worker waiting on it goes on and TearDown does not hang.
    std::promise<void> release;
    // Set before the press, because the worker looks at the gate as soon as its run begins.
    engines->gate = release.get_future().share();
    row->reExploreButton()->button()->click();
    // Checked without settling: the model marks the run at the press, and the gate keeps it from
    // finishing. The row and the inspector both follow the model's state, so a run started in one
    // shows in the other.
    EXPECT_TRUE(inInspector->isRunning());
    EXPECT_FALSE(inInspector->button()->isVisibleTo(inInspector));
    EXPECT_TRUE(requireChild<QWidget>(inInspector, QStringLiteral("reExploreProgress"))->isVisibleTo(inInspector));
    EXPECT_FALSE(row->reExploreButton()->button()->isVisibleTo(row)) << "no second press is possible";
    // A second start from the inspector's side is ignored by the model.
    kit::startOperation(inspector, m.reExplore(loadedCopy(item.id)));

    release.set_value();
    settle(m);
    EXPECT_FALSE(inInspector->isRunning());
    ASSERT_NE(inspector->actions()->reExploration()->result(), nullptr);
    EXPECT_EQ(inspector->actions()->reExploration()->result()->verdictText(),
              QStringLiteral("Stronger than when parked"));
    ASSERT_NE(row->reExploration()->result(), nullptr);
    EXPECT_EQ(m.reExplorations().size(), 1U) << "one run for the two starts";
}

TEST_F(InspectorLogTest, TheParkedLogGroupsByPriorityAndFiltersByProduct) {
    // Stored as proposed, so at first it belongs to neither side of the log. It is declined later
    // in the test, which is what brings the switch.
    const Recommendation empty = add(product, "Placeholder", 50);
    (void)empty;
    AppModel& m = loaded();
    ParkedLogView log(m);
    ASSERT_NE(log.emptyState(), nullptr);
    EXPECT_EQ(log.emptyState()->objectName(), QStringLiteral("emptyParked"));
    EXPECT_EQ(log.sideSwitch(), nullptr) << "no switch without declined recommendations";

    const Recommendation highOld = add(product, "High old", 30);
    const Recommendation highNew = add(other, "High new", 10);
    const Recommendation low = add(product, "Low one", 20);
    const Recommendation unprioritised = add(product, "No priority", 15);
    // Both High records are parked at the same moment, so the time of parking cannot decide their
    // order. What differs is the age given to add: 10 minutes comes before 30.
    harness.store->parkRecommendation(highOld.id, RatingLevel::high, "Later", testNow);
    harness.store->parkRecommendation(highNew.id, RatingLevel::high, "", testNow);
    harness.store->parkRecommendation(low.id, RatingLevel::low, "", testNow);
    // Written in SQL because parkRecommendation takes a priority, and this record must be parked
    // without one.
    harness.store->write([&](Connection& c) {
        c.execute("UPDATE recommendation SET status = 'parked', parkedPriority = NULL WHERE id = ?",
                  {toSql(unprioritised.id)});
    });
    await(m.reload());

    EXPECT_EQ(log.emptyState(), nullptr);
    const auto groups = log.shownGroups();
    ASSERT_EQ(groups.size(), 2U) << "no medium group";
    EXPECT_EQ(groups[0]->objectName(), QStringLiteral("group-High"));
    ASSERT_EQ(groups[0]->rows().size(), 2U);
    EXPECT_EQ(groups[0]->rows()[0]->title(), QStringLiteral("High new")) << "newest first";
    EXPECT_EQ(groups[0]->rows()[1]->detail(), QStringLiteral("Trailmark \u00B7 Later"));
    EXPECT_EQ(groups[0]->rows()[0]->detail(), QStringLiteral("atlas"));
    EXPECT_EQ(groups[1]->objectName(), QStringLiteral("group-Low"));
    EXPECT_EQ(log.parkedRow(unprioritised.id), nullptr) << "no group lists it";
    // Upper case sorts before lower case.
    EXPECT_EQ(texts(log.filterTitles()), (std::vector<std::string>{"All", "Trailmark", "atlas"}));

    log.filterPill(QStringLiteral("atlas"))->click();
    // Of the three grouped records only "High new" belongs to atlas, so the Low group disappears
    // instead of staying with no rows.
    ASSERT_EQ(log.shownGroups().size(), 1U);
    EXPECT_EQ(log.shownGroups()[0]->count(), 1);
    EXPECT_TRUE(log.filterPill(QStringLiteral("atlas"))->isSelected());
    EXPECT_FALSE(log.filterPill(QStringLiteral("All"))->isSelected());

    // Declined recommendations bring the switch, with whole-list counts; the filter stays in force.
    harness.store->declineRecommendations({empty.id}, DeclineReason::notDoing, "Too costly", testNow);
    await(m.reload());
    ASSERT_NE(log.sideSwitch(), nullptr);
    // Four although the filter leaves one row: three records in the groups and the one without a
    // priority. The counts on the switch ignore both the filter and the grouping.
    EXPECT_EQ(log.parkedSegment()->text(), QStringLiteral("Parked (4)"));
    EXPECT_EQ(log.declinedSegment()->text(), QStringLiteral("Declined (1)"));
    log.declinedSegment()->click();
    EXPECT_TRUE(log.declinedRows().empty()) << "atlas has nothing declined";
    // No rows and no empty state together: something is declined, and only the filter hides it.
    // The empty state appears when the whole side has nothing.
    EXPECT_EQ(log.emptyState(), nullptr);
    log.setProductFilter(std::nullopt);
    ASSERT_EQ(log.declinedRows().size(), 1U);
    DeclinedRow* row = log.declinedRows().front();
    EXPECT_EQ(row->tagText(), QStringLiteral("Not doing"));
    EXPECT_EQ(row->detail(), QStringLiteral("Trailmark \u00B7 Too costly"));

    row->viewButton()->click();
    ASSERT_TRUE(m.selectedRecommendation());
    EXPECT_EQ(m.selectedRecommendation()->id, empty.id);
    // Restoring the last declined one hides the switch; the declined empty state stays.
    row->restoreButton()->click();
    settle(m);
    EXPECT_EQ(loadedCopy(empty.id).status, RecommendationStatus::proposed);
    // The switch needs at least one declined recommendation, but the log stays on the declined
    // side that was chosen, so its empty state is the declined one and not the parked one.
    EXPECT_EQ(log.sideSwitch(), nullptr);
    ASSERT_NE(log.emptyState(), nullptr);
    EXPECT_EQ(log.emptyState()->objectName(), QStringLiteral("emptyDeclined"));

    // The add-idea button asks for an idea that goes straight to Parked.
    log.addIdeaButton()->click();
    ASSERT_TRUE(m.editor());
    EXPECT_EQ(m.editor()->kind(), Editor::Kind::addIdea);
    ASSERT_NE(m.editor()->payloadAs<Editor::AddIdea>(), nullptr);
    EXPECT_EQ(m.editor()->payloadAs<Editor::AddIdea>()->destination, RecommendationStatus::parked);
}

TEST_F(InspectorLogTest, TheDeclinedSideCountsTheWholeHistoryAndReadsOlderPagesOnDemand) {
    // More declined recommendations than the model holds, declined a minute apart (the newest most recently).
    const int total = static_cast<int>(AppModel::declinedHeld + ParkedLogView::declinedPageSize / 2);
    std::vector<Recommendation> items;
    for (int index = 0; index < total; ++index) {
        items.push_back(sampleRecommendation(product, "Declined " + std::to_string(index),
                                             testNow - std::chrono::minutes(10 * total - index)));
    }
    harness.store->insertRecommendations(items);
    for (int index = 0; index < total; ++index) {
        // Declined one by one, since a single call gives all its ids the same time. Index 0 gets
        // total minutes ago and the last index gets one minute ago, which fixes the order of the
        // list.
        harness.store->declineRecommendations({items[static_cast<std::size_t>(index)].id}, DeclineReason::notDoing, "",
                                              testNow - std::chrono::minutes(total - index));
    }
    AppModel& m = loaded();
    // The test rests on this: if the model held every declined one, there would be no older pages
    // to read.
    ASSERT_EQ(m.declinedRecommendations().size(), static_cast<std::size_t>(AppModel::declinedHeld));
    MainWindow window(m);
    window.resize(1400, 900);
    window.show();
    m.setRoute(Route::parked());
    auto* log = dynamic_cast<ParkedLogView*>(window.currentScreen());
    ASSERT_NE(log, nullptr);
    ASSERT_NE(log->sideSwitch(), nullptr);
    EXPECT_EQ(log->declinedSegment()->text(), QStringLiteral("Declined (%1)").arg(total));
    EXPECT_EQ(log->showMoreButton(), nullptr) << "only on the declined side";

    log->setShowsDeclined(true);
    ASSERT_EQ(log->declinedRows().size(), static_cast<std::size_t>(AppModel::declinedHeld));
    EXPECT_EQ(log->declinedRows().front()->title(), QStringLiteral("Declined %1").arg(total - 1));
    ASSERT_NE(log->showMoreButton(), nullptr);
    log->showMoreButton()->click();
    settle(m);
    const std::vector<DeclinedRow*> rows = log->declinedRows();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(total));
    EXPECT_EQ(log->showMoreButton(), nullptr) << "every declined one is shown";
    // Checks every position, so a record repeated or skipped where the held ones meet the page
    // read from the store would show. The first row is the highest index and the last row is
    // "Declined 0".
    for (int index = 0; index < total; ++index) {
        EXPECT_EQ(rows[static_cast<std::size_t>(index)]->title(), QStringLiteral("Declined %1").arg(total - 1 - index));
    }

    // The oldest opens in the inspector and stays there across reloads, though the model does not hold it.
    rows.back()->viewButton()->click();
    ASSERT_TRUE(m.selectedRecommendation());
    // Accepts the newest, so the declined list changes while the oldest is selected. That the
    // selected one is absent from the model's held list must not be taken as a sign that it was
    // deleted.
    harness.store->acceptRecommendations({items[static_cast<std::size_t>(total - 1)].id});
    await(m.reload());
    ASSERT_TRUE(m.selectedRecommendation());
    EXPECT_EQ(m.selectedRecommendation()->id, items.front().id);
    m.setSelectedRecommendation(std::nullopt);

    // Restoring an older one from the pages takes it out of the list; the newest accepted one left too.
    DeclinedRow* oldest = log->declinedRow(items.front().id);
    ASSERT_NE(oldest, nullptr);
    oldest->restoreButton()->click();
    settle(m);
    EXPECT_EQ(log->declinedRow(items.front().id), nullptr);
    // Two fewer: the newest was accepted and the oldest restored. The count on the switch falls by
    // the same two, so no further page is offered.
    EXPECT_EQ(log->declinedRows().size(), static_cast<std::size_t>(total - 2));
    EXPECT_EQ(log->declinedSegment()->text(), QStringLiteral("Declined (%1)").arg(total - 2));
    EXPECT_EQ(log->showMoreButton(), nullptr);
}

TEST_F(InspectorLogTest, TheRecommendationsTabCountsEveryDeclinedOneOfItsProduct) {
    // More declined recommendations of one product than the model holds of every product together.
    const int total = static_cast<int>(AppModel::declinedHeld) + 7;
    std::vector<Recommendation> items;
    std::vector<Uuid> ids;
    for (int index = 0; index < total; ++index) {
        items.push_back(sampleRecommendation(other, "Declined " + std::to_string(index),
                                             testNow - std::chrono::minutes(total - index)));
        ids.push_back(items.back().id);
    }
    harness.store->insertRecommendations(items);
    harness.store->declineRecommendations(ids, DeclineReason::notDoing, "", testNow);
    add(product, "Dark mode", 1, RecommendationStatus::declined);
    AppModel& m = loaded();
    // Makes sure that the model really holds fewer than the link must report; otherwise the check
    // of its text would prove nothing.
    ASSERT_LT(m.recommendationsForProduct(other).size(), static_cast<std::size_t>(total));

    RecommendationsTab tab(m, *m.entry(other));
    tab.show();
    auto* link = tab.findChild<QPushButton*>(QStringLiteral("declinedLink"));
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->isVisible());
    EXPECT_EQ(link->text(), QStringLiteral("%1 declined").arg(total));
    // Only declined ones: the board stands with its lanes empty.
    ASSERT_NE(tab.board(), nullptr);
    EXPECT_TRUE(tab.board()->isVisible());
    // The one declined recommendation of the first product keeps the two counts apart: 1 for that
    // product, and total plus 1 when no product is named.
    EXPECT_EQ(m.declinedRecommendationCount(product), 1);
    EXPECT_EQ(m.declinedRecommendationCount(), total + 1);
}

TEST_F(InspectorLogTest, ParkedRowsShowNewEvidenceAndDeclinedRowsWithoutAReasonNoTag) {
    const Recommendation parked = add(product, "Offline maps", 5, RecommendationStatus::parked);
    const Recommendation declined = add(product, "Dark mode", 6);
    // Written in SQL before the model loads: add cannot set the evidence flag, and the store's
    // decline operation takes a reason, which the second record must lack. The first load reads
    // both changes, so no reload is needed.
    harness.store->write([&](Connection& c) {
        c.execute("UPDATE recommendation SET hasNewEvidence = 1 WHERE id = ?", {toSql(parked.id)});
        c.execute("UPDATE recommendation SET status = 'declined' WHERE id = ?", {toSql(declined.id)});
    });
    AppModel& m = loaded();
    ParkedLogView log(m);
    ParkedRow* row = log.parkedRow(parked.id);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->showsNewEvidence());
    log.setShowsDeclined(true);
    ASSERT_EQ(log.declinedRows().size(), 1U);
    // Without a reason there is no tag text, and the detail below is the product name alone, with
    // no separator left hanging after it.
    EXPECT_EQ(log.declinedRows().front()->tagText(), QString());
    EXPECT_EQ(log.declinedRows().front()->detail(), QStringLiteral("Trailmark"));
}

} // namespace
} // namespace bw::testsupport::inspector_log_view_tests
