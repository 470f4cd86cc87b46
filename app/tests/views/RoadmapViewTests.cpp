// The roadmap screen, its stage control, the outcome panel and the mark-shipped sheet on the offscreen
// platform over a temporary store, reached through the main window as the owner reaches them.

#include "app/kit/Children.h"
#include "app/kit/Controls.h"
#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "app/kit/Screen.h"
#include "app/model/AIServices.h"
#include "app/model/Editor.h"
#include "app/tests/AccessibleNames.h"
#include "app/tests/BackgroundFixture.h"
#include "app/tests/PortfolioRecords.h"
#include "app/tests/ScreenTestSupport.h"
#include "app/tests/ViewTestSupport.h"
#include "app/views/roadmap/RoadmapViews.h"
#include "app/views/shell/MainWindow.h"
#include "core/CodeLocation.h"
#include "core/HandoffBuilder.h"
#include "evolution/RoadmapTracker.h"
#include "core/Roadmap.h"
#include "core/WorkOutcome.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>


// Failures name the texts, not their bytes.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace bw::testsupport {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

// A row makes its verdict, suggestion and finished line when it first shows them.
bool showsIn(const QWidget* part, const QWidget* row) { return part && part->isVisibleTo(row); }

// The titles of the filter's pills, "All products" first.
std::vector<QString> pillTitles(const ProductPills& row) {
    std::vector<QString> titles;
    for (std::size_t pill = 0; pill < row.pillCount(); ++pill) titles.push_back(row.pillTitle(pill));
    return titles;
}

// A click on a pill as the owner makes it: pressed and released at its middle.
void clickPill(ProductPills& row, std::size_t pill) {
    // The pills are drawn by one widget, so the click goes to the row itself at a point in the
    // row's own coordinates, and the row must work out which pill lies there.
    QTest::mouseClick(&row, Qt::LeftButton, {}, row.pillRect(pill).center());
}

// Each test builds one of these and writes its records to the store before it calls open(). The
// window is declared after the harness, so it is destroyed first, while the store and the model it
// was built on still exist. The model pointer is only borrowed from the harness.
struct RoadmapFixture {
    ModelHarness harness;
    AppModel* model = nullptr;
    std::unique_ptr<MainWindow> window;
    Uuid atlas;
    Uuid beacon;

    // The order matters. The look is installed before any widget exists, the products and their
    // folders are in the store before the first reload, and the window is built over a model that
    // already holds them. addRelease and locationOf read the model's entries, so they rely on this
    // reload.
    RoadmapFixture() {
        kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
        model = &harness.makeModel();
        atlas = addProduct(*harness.store, "Atlas");
        beacon = addProduct(*harness.store, "Beacon");
        for (const Uuid& productID : {atlas, beacon}) {
            CodeLocation location;
            location.id = Uuid::random();
            location.productID = productID;
            location.path = harness.path(productID == atlas ? "atlas" : "beacon");
            location.createdAt = testNow;
            harness.store->saveCodeLocations({location}, std::nullopt);
        }
        await(model->reload());
        window = std::make_unique<MainWindow>(*model);
        // The size decides how many rows and pills fit in sight. Tests that compare the rows made
        // at once with a full batch, or the pills in sight with the whole row, depend on it.
        window->resize(1280, 860);
        window->show();
    }
    // The body of a destructor runs before the members go, so work still pending on the model
    // finishes while the window and the store are alive.
    ~RoadmapFixture() { drain(*model); }

    // Writes to the store alone; the model learns of the brief at its next reload, which open()
    // does. Stages, handoffs and outcomes are tied to a brief by its lineageID, not by its id.
    // Tests with several briefs pass different values of minutesAgo so that no two share a
    // creation time.
    DesignBrief addBrief(const Uuid& productID, const std::string& title, int titles = 2, int minutesAgo = 60) {
        DesignBrief brief;
        brief.id = Uuid::random();
        brief.lineageID = Uuid::random();
        brief.productID = productID;
        // Products other than Atlas also get "Beacon" here, so a test over many products tells its
        // briefs apart by productID.
        brief.productName = productID == atlas ? "Atlas" : "Beacon";
        for (int index = 0; index < titles; ++index) brief.recommendationTitles.push_back("Idea " + std::to_string(index));
        brief.content.title = title;
        brief.createdAt = testNow - std::chrono::minutes(minutesAgo);
        harness.store->saveBrief(brief);
        return brief;
    }
    // Sets the stage in the store directly, past the model and the screen, so it can describe work
    // that began or shipped in the past. For work in progress, `at` is the start that a release's
    // date is later compared with.
    void stage(const DesignBrief& brief, WorkStage stage, Date at, std::optional<Date> shippedAt = std::nullopt,
               std::optional<Uuid> releaseID = std::nullopt) {
        harness.store->setRoadmapStage(stage, brief.lineageID, brief.productID, shippedAt, releaseID, at);
    }
    // Takes the product's first surface from the model, not from the store, so the product must
    // have been there at the last reload. The release itself goes to the store only and shows
    // after the next reload.
    Release addRelease(const Uuid& productID, const std::string& version, Date releasedAt, bool approximate = false) {
        Release release{Uuid::random(), productID, model->entry(productID)->surfaces.at(0).id, version, releasedAt, "",
                        approximate};
        harness.store->insertReleases({release});
        return release;
    }
    // Reads the model as last loaded. An index past the product's folders throws from at() instead
    // of returning a wrong id.
    Uuid locationOf(const Uuid& productID, std::size_t index = 0) const {
        return model->entry(productID)->locations.at(index).id;
    }
    // Unlike addBrief and addRelease, this reloads at once, because locationOf looks in the model
    // and the caller asks for the new folder's id straight away.
    void addLocation(const Uuid& productID, const std::string& folder) {
        CodeLocation location;
        location.id = Uuid::random();
        location.productID = productID;
        location.path = harness.path(folder);
        location.createdAt = testNow;
        harness.store->saveCodeLocations({location}, std::nullopt);
        await(model->reload());
    }
    // The reload comes first, so whatever the test wrote to the store is in the model when the
    // route changes. The turn of the event loop then lets posted layout and building run. Tests
    // about the very first frame set the route themselves to avoid that turn.
    RoadmapView* open() {
        await(model->reload());
        model->setRoute(Route::roadmap());
        QCoreApplication::processEvents();
        auto* view = dynamic_cast<RoadmapView*>(window->currentScreen());
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // only recorded here and the caller gets null, which it has to check before going on.
        EXPECT_NE(view, nullptr) << "the roadmap route shows no RoadmapView";
        return view;
    }
    // Searches only the rows made so far. On a long roadmap a brief whose batch has not been made
    // yet counts as missing, so scroll first. A missing row records a failure and gives null.
    RoadmapRow* row(RoadmapView& view, WorkStage lane, const Uuid& lineageID) {
        for (RoadmapRow* candidate : view.laneRows(lane)) {
            if (candidate->brief().lineageID == lineageID) return candidate;
        }
        ADD_FAILURE() << "no row of the lineage in lane " << storedValue(lane);
        return nullptr;
    }
};

// Lists the sections from top to bottom: Accepted first, then the lanes in the order of the
// stages. isVisibleTo asks whether a section would show if the view did, so the answer does not
// depend on the window. Each caption carries its count, so one comparison checks which sections
// show, their order and their numbers.
std::vector<QString> captionsOf(RoadmapView& view) {
    std::vector<QString> shown;
    if (view.acceptedSection()->isVisibleTo(&view)) shown.push_back(view.acceptedSection()->caption());
    for (WorkStage stage : allCases<WorkStage>) {
        if (view.lane(stage)->isVisibleTo(&view)) shown.push_back(view.lane(stage)->caption());
    }
    return shown;
}

TEST(RoadmapScreen, WithNothingAcceptedShowsOnlyTheEmptyState) {
    RoadmapFixture f;
    RoadmapView* view = f.open();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->emptyState()->isVisibleTo(view));
    EXPECT_FALSE(view->filterRow()->isVisibleTo(view));
    EXPECT_TRUE(captionsOf(*view).empty());
}

// Accepted recommendations of one title in two products: each row's button and Create Brief say which
// recommendation of which product they act on.
TEST(RoadmapScreen, EachAcceptedRowsControlsAreNamedByItsRecommendationAndProduct) {
    RoadmapFixture f;
    std::vector<Recommendation> accepted;
    for (const Uuid& product : {f.atlas, f.beacon}) {
        accepted.push_back(sampleRecommendation(product, "Weather alerts", testNow - 10min));
        accepted.back().status = RecommendationStatus::accepted;
    }
    // Both recommendations carry the same title, so only the product's name can keep the controls
    // of the two rows apart.
    f.harness.store->insertRecommendations(accepted);
    RoadmapView* view = f.open();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->acceptedRows().size(), 2u);
    const QStringList shared = sharedNames(view, {u"acceptedRowButton"_s, u"createBrief"_s});
    EXPECT_TRUE(shared.isEmpty()) << shared.join(u'\n').toStdString();
    QStringList names;
    for (AcceptedRow* row : view->acceptedRows()) names << spokenName(row->createBriefButton());
    // Sorted, so the check is about the names alone and not about which product's row comes first.
    names.sort();
    EXPECT_EQ(names, (QStringList{u"Create Brief Weather alerts, in Atlas"_s, u"Create Brief Weather alerts, in Beacon"_s}));
}

TEST(RoadmapScreen, ListsAcceptedWorkAndBriefsByStageWithCountsAndFiltersByProduct) {
    RoadmapFixture f;
    // One brief for each stage and one accepted recommendation give four sections of one entry
    // each. Only the shipped brief belongs to Beacon, which is what makes the filter's effect
    // visible further down.
    const DesignBrief planned = f.addBrief(f.atlas, "Offline maps", 2, 50);
    const DesignBrief started = f.addBrief(f.atlas, "Trail sharing", 1, 40);
    const DesignBrief shipped = f.addBrief(f.beacon, "Faster sync", 3, 30);
    f.stage(started, WorkStage::inProgress, testNow - 24h * 3);
    f.stage(shipped, WorkStage::shipped, testNow - 24h * 10, testNow - 24h * 2);
    Recommendation accepted = sampleRecommendation(f.atlas, "Weather alerts", testNow - 10min);
    accepted.status = RecommendationStatus::accepted;
    f.harness.store->insertRecommendations({accepted});

    RoadmapView* view = f.open();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->emptyState()->isVisibleTo(view));
    EXPECT_EQ(captionsOf(*view), (std::vector<QString>{u"Accepted, needs brief · 1"_s, u"Planned · 1"_s, u"In progress · 1"_s,
                                                      u"Shipped · 1"_s}));
    ASSERT_EQ(view->acceptedRows().size(), 1u);
    EXPECT_EQ(view->acceptedRows()[0]->detailLabel()->text(), u"Atlas · New capability · Impact Medium"_s);
    EXPECT_NE(f.row(*view, WorkStage::planned, planned.lineageID), nullptr);
    RoadmapRow* startedRow = f.row(*view, WorkStage::inProgress, started.lineageID);
    ASSERT_NE(startedRow, nullptr);
    // The brief was made with a single title, so the line must use the singular "recommendation".
    EXPECT_EQ(startedRow->statusLabel()->text(), u"Atlas · 1 recommendation"_s);
    EXPECT_EQ(startedRow->stageControl()->menuButton()->text(), u"In Progress"_s);
    // The stage pulls down in the kit's own look, with room for its title and chevron.
    QPushButton* stage = startedRow->stageControl()->menuButton();
    EXPECT_NE(dynamic_cast<kit::KitButton*>(stage), nullptr);
    EXPECT_NE(stage->menu(), nullptr);
    // The text's own width plus 30 pixels: a button narrower than that would cut off its title or
    // leave no place for the chevron.
    EXPECT_GE(stage->width(), stage->fontMetrics().horizontalAdvance(stage->text()) + 30);

    // Two products with work: the pills, "All products" first, in portfolio order.
    ASSERT_TRUE(view->filterRow()->isVisibleTo(view));
    EXPECT_EQ(pillTitles(*view->filterRow()), (std::vector<QString>{u"All products"_s, u"Atlas"_s, u"Beacon"_s}));

    snapshot(u"roadmap-lanes"_s);
    // Pill 0 is "All products" and pill 1 is Atlas, so pill 2 is Beacon. Its only work is the
    // shipped brief, so Accepted, Planned and In progress must all disappear, and pill 0 brings
    // the four sections back.
    clickPill(*view->filterRow(), 2);
    EXPECT_EQ(captionsOf(*view), (std::vector<QString>{u"Shipped · 1"_s}));
    EXPECT_TRUE(view->filterRow()->isPillSelected(2));
    EXPECT_FALSE(view->filterRow()->isPillSelected(0));
    clickPill(*view->filterRow(), 0);
    EXPECT_EQ(captionsOf(*view).size(), 4u);
}

// A section a refresh shows is laid out with the rest of the screen once, before the frame, rather than the whole
// screen at once for it alone and again for the rest of the refresh.
TEST(RoadmapScreen, ASectionARefreshShowsIsLaidOutWithTheScreenBeforeTheFrame) {
    RoadmapFixture f;
    f.addBrief(f.atlas, "Offline maps");
    RoadmapView* view = f.open();
    ASSERT_NE(view, nullptr);
    // One more turn settles the layout, so that laneTop is the lane's final place and not one that
    // was about to change anyway.
    QCoreApplication::processEvents();
    RoadmapSection* lane = view->lane(WorkStage::planned);
    ASSERT_TRUE(lane->isVisible());
    ASSERT_FALSE(view->acceptedSection()->isVisibleTo(view));
    const int laneTop = lane->y();

    Recommendation accepted = sampleRecommendation(f.atlas, "Weather alerts", testNow - 10min);
    accepted.status = RecommendationStatus::accepted;
    std::vector<Recommendation> recommendations = f.model->recommendations();
    recommendations.insert(recommendations.begin(), accepted);
    // The list goes straight into the model with no reload and no turn of the event loop. Whatever
    // differs on the next lines was therefore done within this call.
    f.model->setRecommendations(recommendations);
    ASSERT_TRUE(view->acceptedSection()->isVisible());
    ASSERT_EQ(view->acceptedRows().size(), 1u);
    // The new section already counts as visible while the lane below has not moved. If showing the
    // section had forced a layout at once, the lane would have been pushed down here.
    EXPECT_EQ(lane->y(), laneTop) << "the screen was laid out at once for the section shown";

    // This turn delivers the posted layout, after which the section has a height and the lane
    // stands below it.
    QCoreApplication::processEvents();
    EXPECT_GT(view->acceptedSection()->height(), 0);
    EXPECT_GT(lane->y(), view->acceptedSection()->geometry().bottom());
    EXPECT_GT(view->acceptedRows()[0]->height(), 0);
}

TEST(RoadmapScreen, StartWorkMovesTheBriefToInProgressAndBackToPlannedReturnsIt) {
    RoadmapFixture f;
    const DesignBrief brief = f.addBrief(f.atlas, "Offline maps");
    RoadmapView* view = f.open();
    ASSERT_NE(view, nullptr);
    RoadmapRow* row = f.row(*view, WorkStage::planned, brief.lineageID);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->stageControl()->startButton()->isVisibleTo(row));

    // The click only starts the change. The draining waits until it is saved and back in the
    // model, and the checks after it would otherwise read the old stage.
    row->stageControl()->startButton()->click();
    drain(*f.model);
    const auto item = f.model->roadmapItemForLineage(brief.lineageID);
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->stage, WorkStage::inProgress);
    // The time is compared exactly, which works because the model's clock in these tests stands at
    // testNow.
    EXPECT_EQ(item->startedAt, testNow);
    EXPECT_EQ(captionsOf(*view), (std::vector<QString>{u"In progress · 1"_s}));
    // A brief that changes stage must be looked up again in its new lane. The pointer to the
    // planned row is not used after the move.
    RoadmapRow* moved = f.row(*view, WorkStage::inProgress, brief.lineageID);
    ASSERT_NE(moved, nullptr);
    EXPECT_FALSE(moved->stageControl()->startButton()->isVisibleTo(moved));
    EXPECT_EQ(moved->stageControl()->menuButton()->text(), u"In Progress"_s);

    const QList<QAction*> entries = moved->stageControl()->menu()->actions();
    // The menu offers only the moves open to work in progress; the current stage is on the button,
    // not among the entries.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0]->text(), QStringLiteral("Mark Shipped\u2026"));
    EXPECT_EQ(entries[1]->text(), u"Back to Planned"_s);
    entries[1]->trigger();
    drain(*f.model);
    EXPECT_EQ(f.model->roadmapItemForLineage(brief.lineageID)->stage, WorkStage::planned);
    EXPECT_EQ(captionsOf(*view), (std::vector<QString>{u"Planned · 1"_s}));
}

TEST(RoadmapScreen, StatusLinesFollowHandoffsAndShipping) {
    RoadmapFixture f;
    const DesignBrief withHandoffs = f.addBrief(f.atlas, "Sent", 2, 50);
    const DesignBrief oneHandoff = f.addBrief(f.atlas, "One folder", 2, 45);
    const DesignBrief shipped = f.addBrief(f.atlas, "Shipped", 2, 40);
    const DesignBrief measured = f.addBrief(f.atlas, "Measured", 1, 35);
    // A second folder, so that one brief can be sent to two places. Index 0 is the folder from the
    // fixture, index 1 this one.
    f.addLocation(f.atlas, "atlas-web");
    // Builds a handoff without saving it. One without startedAt is what the status line counts as
    // "not pasted yet"; isDone counts as finished.
    const auto handoff = [&](const DesignBrief& brief, bool done, bool started, std::size_t location = 0) {
        BriefHandoff h;
        h.id = Uuid::random();
        h.lineageID = brief.lineageID;
        h.productID = brief.productID;
        h.locationID = f.locationOf(brief.productID, location);
        h.sentAt = testNow - 2h;
        h.isDone = done;
        if (started) h.startedAt = testNow - 1h;
        return h;
    };
    // The first brief has a finished handoff in folder 0 and an untouched one in folder 1, which
    // gives "2 folders, 1 finished, 1 not pasted yet". The second brief's only handoff is started
    // but not done, so its line says "0 finished" and leaves the last part out.
    f.harness.store->saveHandoff({handoff(withHandoffs, true, true), handoff(withHandoffs, false, false, 1)});
    f.harness.store->saveHandoff({handoff(oneHandoff, false, true)});
    const Release release = f.addRelease(f.atlas, "2.1", testNow - 24h * 5);
    // A fixed day instead of one counted from testNow. The dates in the expected line are built
    // with roadmapDate, the function used for the other dates here, so the check does not hang on
    // a date format.
    const Date shipDay = *parseDatabaseText("2026-03-02 12:00:00.000");
    f.stage(shipped, WorkStage::shipped, testNow - 24h * 9, shipDay, release.id);
    // Shipped 40 days ago and measured below, so this line must no longer promise a day for the
    // result, while the brief above still waits for its own.
    f.stage(measured, WorkStage::shipped, testNow - 24h * 60, testNow - 24h * 40);
    f.harness.store->saveOutcome(WorkOutcome{measured.lineageID, f.atlas, OutcomeVerdict::improved, "Fewer complaints.",
                                             10, 14, 4.1, 4.5, 0.4, 0.125, testNow});

    RoadmapView* view = f.open();
    ASSERT_NE(view, nullptr);
    const auto statusOf = [&](WorkStage lane, const DesignBrief& brief) {
        RoadmapRow* row = f.row(*view, lane, brief.lineageID);
        // A missing row gives an empty text, so the comparison fails with a readable message and
        // the test goes on to the other lines.
        return row ? row->statusLabel()->text() : QString();
    };
    EXPECT_EQ(statusOf(WorkStage::planned, withHandoffs), u"Atlas · sent to 2 folders, 1 finished, 1 not pasted yet"_s);
    EXPECT_EQ(statusOf(WorkStage::planned, oneHandoff), u"Atlas · sent to 1 folder, 0 finished"_s);
    // The delay is 28 days of 86,400 seconds, that is 2,419,200 seconds. Noon on 2 March plus that
    // is noon on 30 March, and this is the day the line must name.
    const QString due = roadmapDate(shipDay + std::chrono::seconds(RoadmapItem::measurementDelaySeconds), *f.model);
    EXPECT_EQ(statusOf(WorkStage::shipped, shipped),
              u"Atlas · shipped "_s + roadmapDate(shipDay, *f.model) + u" · version 2.1 · result on "_s + due);
    const QString measuredStatus = statusOf(WorkStage::shipped, measured);
    EXPECT_FALSE(measuredStatus.contains(u"result on"_s)) << measuredStatus.toStdString();
    RoadmapRow* measuredRow = f.row(*view, WorkStage::shipped, measured.lineageID);
    ASSERT_NE(measuredRow, nullptr);
    EXPECT_TRUE(showsIn(measuredRow->verdictTag(), measuredRow));
    EXPECT_EQ(measuredRow->verdictTag()->text(), u"Improved"_s);
    EXPECT_EQ(measuredRow->stageControl()->menuButton()->text(), u"Shipped"_s);
}

TEST(RoadmapScreen, AReleaseAfterTheStartIsSuggestedAndYesShippedShipsInIt) {
    RoadmapFixture f;
    const DesignBrief brief = f.addBrief(f.atlas, "Offline maps");
    // The start is the limit for a suggestion. Version 1.9 bears the same instant and is left out;
    // 2.0 came six days after the start and is offered. So a release has to be later than the
    // start, not equal to it.
    f.stage(brief, WorkStage::inProgress, testNow - 24h * 10);
    f.addRelease(f.atlas, "1.9", testNow - 24h * 10); // exactly at the start: not suggested
    const Release later = f.addRelease(f.atlas, "2.0", testNow - 24h * 4, true);
    RoadmapView* view = f.open();
    ASSERT_NE(view, nullptr);
    RoadmapRow* row = f.row(*view, WorkStage::inProgress, brief.lineageID);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(showsIn(row->suggestion(), row));
    // The release was added as approximate, which is why the question says "around" before its
    // date.
    EXPECT_EQ(row->suggestionLabel()->text(), u"Version 2.0 came out around "_s + roadmapDate(later.releasedAt, *f.model) +
                                                  u". Did this ship in it?"_s);

    row->yesShippedButton()->click();
    drain(*f.model);
    const auto item = f.model->roadmapItemForLineage(brief.lineageID);
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->stage, WorkStage::shipped);
    EXPECT_EQ(item->releaseID, later.id);
    // Saying yes takes the release's own date as the ship date, four days back, not the moment of
    // the click. The day of the measurement is counted from it.
    EXPECT_EQ(item->shippedAt, later.releasedAt);
    RoadmapRow* shipped = f.row(*view, WorkStage::shipped, brief.lineageID);
    ASSERT_NE(shipped, nullptr);
    EXPECT_FALSE(showsIn(shipped->suggestion(), shipped));
}

TEST(RoadmapScreen, AReloadKeepsTheRowsAndUpdatesThemInPlace) {
    RoadmapFixture f;
    const DesignBrief started = f.addBrief(f.atlas, "Offline maps", 2, 50);
    const DesignBrief shipped = f.addBrief(f.atlas, "Faster sync", 1, 40);
    f.stage(started, WorkStage::inProgress, testNow - 24h * 10);
    f.stage(shipped, WorkStage::shipped, testNow - 24h * 60, testNow - 24h * 40);
    RoadmapView* view = f.open();
    ASSERT_NE(view, nullptr);
    // A QPointer turns null when its widget is deleted. Together with the comparison of addresses
    // after the reload this shows that the row was kept, since a new row placed at an old address
    // would still leave the pointer null.
    QPointer<RoadmapRow> startedRow = f.row(*view, WorkStage::inProgress, started.lineageID);
    QPointer<RoadmapRow> shippedRow = f.row(*view, WorkStage::shipped, shipped.lineageID);
    ASSERT_TRUE(startedRow && shippedRow);
    EXPECT_FALSE(showsIn(startedRow->suggestion(), startedRow));
    // The brief shipped 40 days ago, past the four weeks, but no outcome is stored yet. The
    // verdict depends on a stored outcome and not on the time gone by.
    EXPECT_FALSE(showsIn(shippedRow->verdictTag(), shippedRow));

    // A release and a measured outcome arrive: the rows made before show them.
    f.addRelease(f.atlas, "2.0", testNow - 24h * 4);
    f.harness.store->saveOutcome(WorkOutcome{shipped.lineageID, f.atlas, OutcomeVerdict::improved, "Fewer complaints.",
                                             10, 14, 4.1, 4.5, 0.4, 0.125, testNow});
    await(f.model->reload());
    QCoreApplication::processEvents();
    EXPECT_EQ(f.row(*view, WorkStage::inProgress, started.lineageID), startedRow.data());
    EXPECT_EQ(f.row(*view, WorkStage::shipped, shipped.lineageID), shippedRow.data());
    ASSERT_TRUE(startedRow && shippedRow);
    EXPECT_TRUE(showsIn(startedRow->suggestion(), startedRow));
    // Made after the row, the suggestion's button follows the row's stage menu in the Tab order.
    EXPECT_EQ(startedRow->stageControl()->menuButton()->nextInFocusChain(), startedRow->yesShippedButton());
    EXPECT_TRUE(showsIn(shippedRow->verdictTag(), shippedRow));
    EXPECT_EQ(shippedRow->verdictTag()->text(), u"Improved"_s);
    EXPECT_EQ(shippedRow->stageControl()->menuButton()->text(), u"Shipped"_s);
    // Made later, the verdict stands where it always has: between the title and the stage.
    shippedRow->layout()->activate();
    // The left-to-right order and the equal middle heights together say that the tag sits on the
    // stage control's line. Without the activation just before, the tag, only just made, could
    // still have no place to compare.
    EXPECT_LT(shippedRow->verdictTag()->geometry().right(), shippedRow->stageControl()->geometry().left());
    EXPECT_EQ(shippedRow->verdictTag()->geometry().center().y(), shippedRow->stageControl()->geometry().center().y());
}

TEST(RoadmapScreen, ALongRoadmapMakesItsFirstBatchAndMoreAsTheOwnerScrolls) {
    RoadmapFixture f;
    const std::size_t batch = RoadmapView::rowsPerBatch;
    // Two batches and five more are planned and four follow in progress. The planned lane alone is
    // longer than two batches, so the second lane can get rows only after several scrolls.
    const std::size_t planned = batch * 2 + 5;
    std::vector<DesignBrief> started;
    for (std::size_t index = 0; index < planned + 4; ++index) {
        // Briefs alternate between the two products and each is a minute older than the one
        // before, so no two tie on their time.
        const DesignBrief brief =
            f.addBrief(index % 2 ? f.atlas : f.beacon, "Brief " + std::to_string(index), 1, static_cast<int>(index) + 1);
        if (index >= planned) {
            f.stage(brief, WorkStage::inProgress, testNow - 24h);
            started.push_back(brief);
        }
    }
    RoadmapView* view = f.open();
    ASSERT_NE(view, nullptr);
    // Counts row widgets over all lanes, which is not the same as the count in a caption: a
    // caption gives the number of briefs, made into rows or not.
    const auto made = [&] {
        std::size_t count = 0;
        for (WorkStage stage : allCases<WorkStage>) count += view->laneRows(stage).size();
        return count;
    };
    while (view->isBuilding()) QCoreApplication::processEvents();
    EXPECT_EQ(made(), batch) << "the first batch reaches further than a screenful";
    // The caption already names the full number of planned briefs although only one batch of them
    // has rows.
    EXPECT_EQ(captionsOf(*view), (std::vector<QString>{u"Planned · "_s + QString::number(planned)}))
        << "a lane without rows made yet waits below the end of those made";
    // The lane in progress is hidden but its caption is already right, so nothing about it is
    // wrong at the moment it appears.
    EXPECT_EQ(view->lane(WorkStage::inProgress)->caption(), u"In progress · 4"_s);
    QPointer<RoadmapRow> first = view->laneRows(WorkStage::planned).front();

    // Scrolling to the end of the rows made brings the next batch, lane after lane, until every brief has its row.
    QScrollBar* down = view->scaffold()->scrollArea()->verticalScrollBar();
    std::size_t before = 0;
    // The first round always runs, because a batch is already made and `before` starts at 0. The
    // loop ends when going to the bottom brings no new row, so a batch that fails to come ends it
    // early and the counts below report it.
    while (made() > before) {
        before = made();
        down->setValue(down->maximum());
        while (view->isBuilding()) QCoreApplication::processEvents();
        // The rows just made have to be laid out before the next round. Until then the scroll
        // bar's maximum is the old one, and setting it again would move nothing.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(made(), planned + started.size());
    EXPECT_EQ(view->laneRows(WorkStage::planned).size(), planned);
    // Later batches are added after the rows already there; the first row must still be the same
    // widget.
    EXPECT_EQ(view->laneRows(WorkStage::planned).front(), first.data());
    EXPECT_NE(f.row(*view, WorkStage::inProgress, started.back().lineageID), nullptr);
    EXPECT_EQ(captionsOf(*view),
              (std::vector<QString>{u"Planned · "_s + QString::number(planned), u"In progress · 4"_s}));

    // A reload keeps every row made, not just the first batch.
    await(f.model->reload());
    QCoreApplication::processEvents();
    EXPECT_EQ(made(), planned + started.size());
    EXPECT_EQ(view->laneRows(WorkStage::planned).front(), first.data());
}

TEST(RoadmapScreen, ManyAcceptedRecommendationsComeABatchAtATimeBeforeTheLanes) {
    RoadmapFixture f;
    const std::size_t batch = RoadmapView::rowsPerBatch;
    std::vector<Recommendation> accepted;
    // More than two batches of accepted recommendations stand before the single brief, so the
    // brief's lane can show only after all of them are made.
    for (std::size_t index = 0; index < batch * 2 + 5; ++index) {
        Recommendation recommendation = sampleRecommendation(index % 2 ? f.atlas : f.beacon,
                                                             "Accepted " + std::to_string(index),
                                                             testNow - std::chrono::minutes(static_cast<int>(index) + 1));
        recommendation.status = RecommendationStatus::accepted;
        accepted.push_back(std::move(recommendation));
    }
    f.harness.store->insertRecommendations(accepted);
    const DesignBrief brief = f.addBrief(f.atlas, "Offline maps");
    RoadmapView* view = f.open();
    ASSERT_NE(view, nullptr);
    while (view->isBuilding()) QCoreApplication::processEvents();
    EXPECT_EQ(view->acceptedRows().size(), batch) << "the first batch reaches further than a screenful";
    EXPECT_TRUE(view->laneRows(WorkStage::planned).empty()) << "the lanes wait below the accepted rows";
    // Accepted shows its full count from the start, while the planned lane stays out of sight
    // although it has a brief.
    EXPECT_EQ(captionsOf(*view),
              (std::vector<QString>{u"Accepted, needs brief · "_s + QString::number(accepted.size())}));
    QPointer<AcceptedRow> first = view->acceptedRows().front();

    // Scrolling to the end of the rows made brings the rest of Accepted, then the lanes.
    QScrollBar* down = view->scaffold()->scrollArea()->verticalScrollBar();
    std::size_t before = 0;
    // There is one brief and it is planned, so these two counts cover every row the screen can
    // make.
    const auto made = [&] { return view->acceptedRows().size() + view->laneRows(WorkStage::planned).size(); };
    while (made() > before) {
        before = made();
        down->setValue(down->maximum());
        while (view->isBuilding()) QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(view->acceptedRows().size(), accepted.size());
    EXPECT_EQ(view->acceptedRows().front(), first.data());
    EXPECT_NE(f.row(*view, WorkStage::planned, brief.lineageID), nullptr);

    // A reload keeps every row made.
    await(f.model->reload());
    QCoreApplication::processEvents();
    EXPECT_EQ(view->acceptedRows().size(), accepted.size());
    EXPECT_EQ(view->acceptedRows().front(), first.data());
    EXPECT_EQ(view->laneRows(WorkStage::planned).size(), 1u);
}

// A roadmap over more products than the window's pills: a brief for each of `count` products more than Atlas and
// Beacon, the window active.
void addManyProducts(RoadmapFixture& f, std::size_t count) {
    // Adding 250 gives 252 products with work, because Atlas and Beacon get a brief too. With "All
    // products" the row then has 253 pills.
    std::vector<Uuid> products{f.atlas, f.beacon};
    for (std::size_t index = 0; index < count; ++index)
        products.push_back(addProduct(*f.harness.store, "Product " + std::to_string(index)));
    for (const Uuid& productID : products) f.addBrief(productID, "Brief");
    await(f.model->reload());
    f.window->activateWindow();
    // Keyboard focus needs an active window, and the key tests fail without it. The assertion
    // leaves only this helper; the calling test continues, with the failure recorded.
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.window.get()));
}

// The part of the pill row the scroll area shows, in the row's coordinates.
QRect pillsInSight(RoadmapView& view) {
    // mapFrom gives the viewport's top left corner as the row sees it. If the row starts 100
    // pixels down the page and the page is scrolled by 300, that is y = 200. Cutting with the
    // row's own rectangle leaves the part in sight, which is empty when the row is scrolled away.
    const QWidget* viewport = view.scaffold()->scrollArea()->viewport();
    return QRect(view.filterRow()->mapFrom(viewport, QPoint(0, 0)), viewport->size()) & view.filterRow()->rect();
}

void sendLayoutRequests() {
    // Delivers layout requests and nothing else, so timers and the building of further rows stay
    // pending and the screen is as its first frame would show it. The second pass takes up
    // requests that handling the first ones posted in turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// The pills as a flow row lays them out: in order, each as large as the kit's pill of its title, each line from
// the left edge, 6 apart, within the row, which ends with their last line.
void expectFlowOf(const ProductPills& row) {
    ASSERT_GT(row.pillCount(), 0u);
    for (std::size_t index = 0; index < row.pillCount(); ++index) {
        const std::string title = row.pillTitle(index).toStdString();
        const QRect place = row.pillRect(index);
        EXPECT_EQ(place.size(), kit::PillButton(row.pillTitle(index)).sizeHint()) << title;
        // QRect::right() is the last pixel inside the rectangle, left + width - 1. In a row 480
        // wide the last column is therefore 479.
        EXPECT_LE(place.right(), row.width() - 1) << title << " reaches past the row";
        if (index == 0) {
            EXPECT_EQ(place.topLeft(), QPoint(0, 0));
            continue;
        }
        const QRect before = row.pillRect(index - 1);
        if (place.top() == before.top()) {
            // The 1 makes up for that last pixel and the 6 is the gap: a pill covering 0 to 59 is
            // followed by one at 59 + 1 + 6 = 66.
            EXPECT_EQ(place.left(), before.right() + 1 + 6) << title;
        } else {
            EXPECT_EQ(place.left(), 0) << title << " starts its line elsewhere";
            EXPECT_EQ(place.top(), before.bottom() + 1 + 6) << title;
            // On the line before, this pill would have ended at before.right() + 6 + its width.
            // With a row of 480, a previous pill ending at 440 and a width of 40 that is 486, past
            // 479, so a new line is right. A smaller sum would mean the line was broken too early.
            EXPECT_GT(before.right() + 6 + place.width(), row.width() - 1) << title
                                                                            << " would have fitted on the line before";
        }
    }
    EXPECT_EQ(row.pillRect(row.pillCount() - 1).bottom() + 1, row.height()) << "the row ends with its last line";
}

// Tab from "All products" reaches every pill in order within the row, then leaves it; Shift+Tab comes back in at
// the last pill; the arrow keys step back and on.
void expectKeysReachEveryPill(ProductPills& row) {
    // Setting the focus on a widget that has it already brings no new focus event. One caller
    // comes here with the focus in the middle of the row, so it is dropped first and the Tab
    // reason can put the keyboard on pill 0.
    row.clearFocus();
    row.setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), &row);
    ASSERT_EQ(row.currentPill(), 0u);
    for (std::size_t index = 1; index < row.pillCount(); ++index) {
        // The key goes to whatever has the focus at that moment, as a real key press would, so a
        // Tab that leaves the row too early is noticed at the step where it happens.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), &row) << "Tab left the pills after " << index << " steps";
        ASSERT_EQ(row.currentPill(), index);
    }
    QTest::keyClick(&row, Qt::Key_Left);
    EXPECT_EQ(row.currentPill(), row.pillCount() - 2);
    QTest::keyClick(&row, Qt::Key_Right);
    EXPECT_EQ(row.currentPill(), row.pillCount() - 1);
    QTest::keyClick(&row, Qt::Key_Tab);
    QWidget* after = QApplication::focusWidget();
    // A row shown as a window of its own has nothing else to take the focus, so Tab leaves it
    // where it is and the way back cannot be tried.
    if (after != &row) {
        // The window holds something after the row: Shift+Tab from there comes back to the last pill.
        QTest::keyClick(after, Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), &row);
        EXPECT_EQ(row.currentPill(), row.pillCount() - 1);
    }
}

TEST(RoadmapScreen, ManyProductsGetEveryPillInTheFirstFrameFromOneWidgetAndTabReachesEveryOne) {
    RoadmapFixture f;
    addManyProducts(f, 250);
    // The route is set without a turn of the event loop afterwards. The checks up to the loop on
    // isBuilding therefore see only what was done at once plus the layout.
    f.model->setRoute(Route::roadmap());
    auto* view = dynamic_cast<RoadmapView*>(f.window->currentScreen());
    ASSERT_NE(view, nullptr);
    sendLayoutRequests();

    // The row is one widget, as tall as its pills from the first frame; nothing is left to make.
    ProductPills& row = *view->filterRow();
    ASSERT_LT(pillsInSight(*view).height(), row.height()) << "the pills reach below the window";
    // A list of child widgets that is not empty would mean that pills are made as separate widgets
    // again, whose number grows with the products.
    EXPECT_TRUE(row.findChildren<QWidget*>().isEmpty()) << "a widget per pill";
    EXPECT_EQ(row.height(), row.heightForWidth(row.width()));

    // Every product with work has its pill, in portfolio order, laid out as a flow row.
    std::vector<QString> expected{u"All products"_s};
    for (const PortfolioEntry& entry : f.model->entries()) expected.push_back(kit::qs(entry.product.name));
    EXPECT_EQ(pillTitles(row), expected);
    expectFlowOf(row);
    // Remembered before the rest of the rows are built, so that a later move or change of height
    // of the pill row shows up.
    const QRect geometry = row.geometry();
    while (view->isBuilding()) QCoreApplication::processEvents();
    sendLayoutRequests();
    EXPECT_EQ(row.geometry(), geometry) << "the rows made later move no pill";

    // Tab goes from pill to pill, in the order they show; the last pill filters as the first ones do.
    expectKeysReachEveryPill(row);
    row.setFocus(Qt::BacktabFocusReason);
    ASSERT_EQ(row.currentPill(), row.pillCount() - 1);
    // Space chooses the pill the keyboard is on. The last pill belongs to the last product of the
    // portfolio, and each product has exactly one brief, so one planned row of that product must
    // remain.
    QTest::keyClick(&row, Qt::Key_Space);
    EXPECT_TRUE(row.isPillSelected(row.pillCount() - 1));
    EXPECT_FALSE(row.isPillSelected(0));
    EXPECT_EQ(captionsOf(*view), (std::vector<QString>{u"Planned · 1"_s}));
    ASSERT_EQ(view->laneRows(WorkStage::planned).size(), 1u);
    EXPECT_EQ(view->laneRows(WorkStage::planned).front()->brief().productID,
              f.model->entries().back().product.id);
}

TEST(RoadmapScreen, APillScrolledToIsChosenByAClickOnItAloneAndAllProductsBringsEveryProductBack) {
    RoadmapFixture f;
    addManyProducts(f, 250);
    f.model->setRoute(Route::roadmap());
    auto* view = dynamic_cast<RoadmapView*>(f.window->currentScreen());
    ASSERT_NE(view, nullptr);
    sendLayoutRequests();
    ProductPills& row = *view->filterRow();

    // The owner scrolls to the end of the pills and clicks the last.
    QScrollBar* bar = view->scaffold()->scrollArea()->verticalScrollBar();
    // Puts the lower edge of the pill row at the bottom of the viewport: its position on the page
    // less one page step. A row ending at 2,000 with a page of 800 gives a scroll value of 1,200.
    bar->setValue(row.mapTo(row.parentWidget(), QPoint(0, row.height())).y() - bar->pageStep());
    const QRect sight = pillsInSight(*view);
    ASSERT_GT(sight.bottom(), row.height() - 40);
    const std::vector<RoadmapListing::Product>& products = row.products();
    // Pill 0 is "All products", so product i has pill i + 1, and the number of products is also
    // the index of the last pill.
    const std::size_t last = products.size();
    ASSERT_TRUE(row.pillRect(last).intersects(sight)) << "the last pill is in sight";

    // A press let go over another pill chooses neither.
    QTest::mousePress(&row, Qt::LeftButton, {}, row.pillRect(last).center());
    QTest::mouseRelease(&row, Qt::LeftButton, {}, row.pillRect(last - 1).center());
    EXPECT_TRUE(row.isPillSelected(0));
    EXPECT_FALSE(row.isPillSelected(last));
    EXPECT_FALSE(row.isPillSelected(last - 1));

    clickPill(row, last);
    while (view->isBuilding()) QCoreApplication::processEvents();
    for (std::size_t pill = 0; pill < row.pillCount(); ++pill)
        EXPECT_EQ(row.isPillSelected(pill), pill == last) << row.pillTitle(pill).toStdString();
    EXPECT_EQ(captionsOf(*view), (std::vector<QString>{u"Planned · 1"_s}));
    ASSERT_EQ(view->laneRows(WorkStage::planned).size(), 1u);
    EXPECT_EQ(view->laneRows(WorkStage::planned).front()->brief().productID, products.back().id);
    // The filter narrows the briefs, not the pills, so every product can still be chosen and the
    // places of the pills stay as they were.
    EXPECT_EQ(row.pillCount(), 1 + products.size());
    expectFlowOf(row);

    // "All products", scrolled back to, brings every product back with every pill.
    bar->setValue(0);
    clickPill(row, 0);
    EXPECT_TRUE(row.isPillSelected(0));
    EXPECT_FALSE(row.isPillSelected(last));
    EXPECT_EQ(row.pillCount(), 1 + products.size());
    // Each product has one planned brief, so the caption's count equals the number of products
    // once the filter is gone.
    EXPECT_EQ(view->lane(WorkStage::planned)->caption(), u"Planned · "_s + QString::number(products.size()));
}

TEST(RoadmapScreen, IsMadeAheadOfItsFirstVisitAndCaughtUpWithAReloadLaidOutAsItShows) {
    RoadmapFixture f;
    // The screens are prepared in turns of the event loop, so the test waits for the end of it, up
    // to 20 seconds, before it looks among the kept screens.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.window->isPreparingScreens(); }, 20000));
    RoadmapView* ahead = nullptr;
    for (QWidget* screen : f.window->keptScreens())
        if (auto* roadmap = dynamic_cast<RoadmapView*>(screen)) ahead = roadmap;
    ASSERT_NE(ahead, nullptr) << "the Roadmap is made ahead of its first visit";
    EXPECT_TRUE(ahead->isHidden());
    // The hidden screen already has the size of the one on show. What is laid out ahead is then
    // laid out for the right width, and the pills keep their lines when it appears.
    EXPECT_EQ(ahead->geometry(), f.window->currentScreen()->geometry());

    // Kept away, it is caught up in idle turns beneath the screen on show, still hidden; its first visit shows
    // it as tall as its pills at once (the page and its scroll range too), not at its old height for the first
    // frame and grown a few turns later.
    addManyProducts(f, 250);
    // qWaitFor returns at once when its condition already holds, so a turn comes first in which
    // the reloaded products can be taken up.
    QCoreApplication::processEvents();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.window->isPreparingScreens(); }, 20000));
    EXPECT_EQ(ahead->filterRow()->pillCount(), f.model->entries().size() + 1);
    EXPECT_TRUE(ahead->isHidden());
    f.model->setRoute(Route::roadmap());
    // The route must bring up the very widget that was prepared, not a second one, or the work
    // done ahead would be lost.
    ASSERT_EQ(f.window->currentScreen(), ahead);
    sendLayoutRequests();
    ProductPills& row = *ahead->filterRow();
    EXPECT_EQ(row.pillCount(), f.model->entries().size() + 1);
    EXPECT_EQ(row.height(), row.heightForWidth(row.width()));
    expectFlowOf(row);
    EXPECT_LT(pillsInSight(*ahead).height(), row.height()) << "the pills reach below the window";
    const QScrollArea* scroll = ahead->scaffold()->scrollArea();
    EXPECT_GE(scroll->widget()->height(), row.mapTo(scroll->widget(), QPoint(0, row.height())).y());
    // The range of the bar is the height of the page less that of the viewport: a page of 2,000 in
    // a viewport of 800 scrolls to 1,200. A range left from before the products arrived would stop
    // short of the last pills.
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), scroll->widget()->height() - scroll->viewport()->height());
    const QRect geometry = row.geometry();
    // Three more passes give any layout still waiting the chance to move the row, which would be
    // seen as a jump after the first frame.
    for (int pass = 0; pass < 3; ++pass) sendLayoutRequests();
    EXPECT_EQ(row.geometry(), geometry) << "the row was laid out again after the first frame";
}

// Products with these names, each with an id of its own.
std::vector<RoadmapListing::Product> productsNamed(const std::vector<std::string>& names) {
    std::vector<RoadmapListing::Product> products;
    // The order of the names is kept, so product i of the result is pill i + 1 of a row that is
    // given the list.
    for (const std::string& name : names) products.push_back({Uuid::random(), name});
    return products;
}

// The row places each pill where the pill's own size puts it, whatever the name: plain Latin names are measured
// from their characters' advances, others shaped.
TEST(ProductPills, EachPillTakesItsOwnSizeWhateverTheName) {
    // These tests use the row without the fixture, so they install the look themselves; the sizes
    // and colours they compare come from it.
    kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
    // The names are chosen so that adding up the widths of single characters can go wrong: letter
    // pairs a font may join, an accent that combines with the letter before it, a soft hyphen,
    // signs from other scripts, an emoji, and names that are empty or only spaces.
    const std::vector<std::string> names{"Atlas", "www -> == != fi fl", "Café Ñandú ÆØÅ", "Łódź Ǆemal", "ĦĲŒ ſ ǅ",
                                         "Sū Dōngpō", "東京 Maps", "Ça va 😀", "e\u0301tude", "A\u00adB", "", "   ",
                                         "Product 123"};
    ProductPills row;
    row.setProducts(productsNamed(names));
    // The width decides the lines and so the height, so the height is asked for at the same width
    // the row is given.
    row.resize(480, row.heightForWidth(480));
    row.show();
    ASSERT_EQ(row.pillCount(), names.size() + 1);
    // placeOf counts products from 0, while pillRect and pillTitle count "All products" as pill 0,
    // so no 1 is added to the index here.
    for (std::size_t index = 0; index < names.size(); ++index)
        EXPECT_EQ(row.placeOf(index).size(), kit::PillButton(QString::fromStdString(names[index])).sizeHint()) << names[index];
    expectFlowOf(row);
}

// The kit's pill of the row's pill, drawn alone on the screen's background at `ratio`.
QImage kitPillOf(const ProductPills& row, std::size_t pill, double ratio = 1) {
    kit::PillButton button(row.pillTitle(pill));
    button.setSelected(row.isPillSelected(pill));
    button.resize(button.sizeHint());
    // The image is measured in device pixels: a button of 60 by 24 at ratio 2 needs 120 by 48. The
    // ratio is then set on the image so that the button still draws in its own units.
    QImage alone(button.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    alone.setDevicePixelRatio(ratio);
    // The render call draws children but leaves out the window's background, so the pixels around
    // the rounded shape come from this fill. The row's image has to be filled with the same
    // colour, or the corners would differ.
    alone.fill(kit::Palette::background());
    button.render(&alone, QPoint(), QRegion(), QWidget::DrawChildren);
    return alone;
}

// Each pill looks as the kit's pill of its title does, selected or not.
TEST(ProductPills, EachPillIsDrawnAsTheKitsPill) {
    kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
    ProductPills row;
    const std::vector<RoadmapListing::Product> products = productsNamed({"Atlas", "Beacon", "Café Ñandú"});
    row.setProducts(products);
    // Product 1 is pill 2, so one drawing holds a selected pill as well as unselected ones, and
    // kitPillOf copies the state of each.
    row.setSelected(products[1].id);
    row.resize(480, row.heightForWidth(480));
    QImage drawn(row.size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(kit::Palette::background());
    row.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    for (std::size_t pill = 0; pill < row.pillCount(); ++pill)
        EXPECT_EQ(drawn.copy(row.pillRect(pill)), kitPillOf(row, pill)) << row.pillTitle(pill).toStdString();
}

// A row of many lines is painted from pictures of its pills a band at a time; every pill, also one across two
// bands, at either pixel ratio, looks as the kit's pill does, and a pill chosen later is drawn anew.
TEST(ProductPills, EveryPillOfManyLinesIsDrawnAsTheKitsPillAlsoAfterAChoice) {
    kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
    ProductPills row;
    std::vector<std::string> names;
    // Every seventh name, starting with index 0, has accents, 18 of the 120. Both kinds of name
    // are thus spread over the lines.
    for (int index = 0; index < 120; ++index) names.push_back(index % 7 ? "Product " + std::to_string(index) : "Café Ñandú");
    const std::vector<RoadmapListing::Product> products = productsNamed(names);
    row.setProducts(products);
    row.resize(700, row.heightForWidth(700));
    ASSERT_GT(row.height(), 300) << "the pills reach over several bands";
    const auto expectEachPillAsTheKits = [&](double ratio) {
        QImage drawn(row.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        drawn.setDevicePixelRatio(ratio);
        drawn.fill(kit::Palette::background());
        row.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        for (std::size_t pill = 0; pill < row.pillCount(); ++pill) {
            const QImage alone = kitPillOf(row, pill, ratio);
            const QRect place = row.pillRect(pill);
            // Copying from an image goes by device pixels, so the pill's place and size are
            // multiplied by the ratio: a pill at 66, 30 measuring 60 by 24 is cut out at 132, 60
            // with 120 by 48 when the ratio is 2.
            const QImage part = drawn.copy(QRect(place.topLeft() * ratio, place.size() * ratio));
            ASSERT_EQ(part.size(), alone.size());
            // Compared pixel by pixel, so that a failure names the pill, the ratio and the first
            // pixel that differs. The assertion leaves this lambda only; the next drawing is still
            // checked.
            for (int y = 0; y < part.height(); ++y)
                for (int x = 0; x < part.width(); ++x)
                    ASSERT_EQ(part.pixel(x, y), alone.pixel(x, y))
                        << row.pillTitle(pill).toStdString() << " at " << ratio << ", pixel " << x << "," << y;
        }
    };
    // At each ratio the row is drawn with nothing chosen, with pill 58 chosen and with nothing
    // chosen again. The second and third drawings fail if a picture kept from the drawing before
    // is used for a pill whose state has changed.
    for (double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        expectEachPillAsTheKits(ratio);
        row.setSelected(products[57].id);
        expectEachPillAsTheKits(ratio);
        row.setSelected(std::nullopt);
        expectEachPillAsTheKits(ratio);
    }
}

// A narrower row moves its pills to their new lines with the keyboard on the same pill; a new list of products
// keeps it on its product, or on "All products" once the product is gone.
TEST(ProductPills, ANarrowerRowReflowsItsPillsAndTheKeyboardStaysOnItsPill) {
    kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
    ProductPills row;
    std::vector<std::string> names;
    for (int index = 0; index < 300; ++index) names.push_back("Product " + std::to_string(index));
    std::vector<RoadmapListing::Product> products = productsNamed(names);
    row.setProducts(products);
    std::vector<std::optional<Uuid>> chosen;
    // Records the choices in their order, with no value standing for "All products", so the test
    // sees both what was chosen and how often.
    row.chosen = [&chosen](const std::optional<Uuid>& id) { chosen.push_back(id); };
    row.resize(900, row.heightForWidth(900));
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    expectFlowOf(row);

    row.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&row));
    // Pill 151 is product 150. It lies in the middle of 301 pills, so the narrower row is sure to
    // put it on another line.
    row.setCurrentPill(151);
    row.setFocus(Qt::OtherFocusReason);
    row.resize(430, row.heightForWidth(430));
    EXPECT_TRUE(row.hasFocus());
    EXPECT_EQ(row.currentPill(), 151u) << "the keyboard stays on its pill";
    expectFlowOf(row);
    QTest::keyClick(&row, Qt::Key_Space);
    // Exactly one entry: the narrower width and the moved pill must not have chosen anything
    // themselves.
    EXPECT_EQ(chosen, (std::vector<std::optional<Uuid>>{products[150].id}));
    expectKeysReachEveryPill(row);

    row.setCurrentPill(151);
    // With the first product gone, product 150 of the old list is at index 149, so its pill is
    // 150. Keeping the old number 151 would have put the keyboard on its neighbour.
    products.erase(products.begin());
    row.setProducts(products);
    EXPECT_EQ(row.currentPill(), 150u) << "the keyboard follows its product";
    // Index 149 is now the very product the keyboard is on, so removing it leaves nothing to
    // follow.
    products.erase(products.begin() + 149);
    row.setProducts(products);
    EXPECT_EQ(row.currentPill(), 0u) << "its product gone, the keyboard is on \"All products\"";
    QTest::keyClick(&row, Qt::Key_Space);
    EXPECT_EQ(chosen.back(), std::nullopt);
}

// The screen reader finds the row as a group of buttons, one per pill, each named by its title, checked when
// selected, and pressing one chooses it.
TEST(ProductPills, TheScreenReaderFindsAButtonPerPillCheckedWhenSelectedThatPressingChooses) {
    kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
    ProductPills row;
    const std::vector<RoadmapListing::Product> products = productsNamed({"Atlas", "Beacon", "Compass"});
    row.setProducts(products);
    row.setSelected(products[1].id);
    std::vector<std::optional<Uuid>> chosen;
    row.chosen = [&chosen](const std::optional<Uuid>& id) { chosen.push_back(id); };
    row.resize(480, row.heightForWidth(480));
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));

    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(&row);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    // Three products and "All products".
    ASSERT_EQ(group->childCount(), 4);
    for (int index = 0; index < group->childCount(); ++index) {
        QAccessibleInterface* pill = group->child(index);
        ASSERT_NE(pill, nullptr);
        // Asking twice must give the same object. A reader keeps the interfaces it was given, and
        // the comparisons with child(index) below depend on it too.
        EXPECT_EQ(pill, group->child(index)) << "one interface per pill";
        EXPECT_EQ(group->indexOfChild(pill), index);
        EXPECT_EQ(pill->parent(), group);
        EXPECT_EQ(pill->role(), QAccessible::Button);
        EXPECT_EQ(pill->text(QAccessible::Name), row.pillTitle(static_cast<std::size_t>(index)));
        EXPECT_TRUE(pill->state().checkable);
        // The selected product has index 1, so its button is child 2, and no other may be checked.
        EXPECT_EQ(pill->state().checked, index == 2) << index;
        const QRect place = row.pillRect(static_cast<std::size_t>(index));
        // Accessibility works in screen coordinates, so the pill's place in the row is moved by
        // the row's place on the screen. The next check goes the other way, from a point on the
        // screen back to the pill.
        EXPECT_EQ(pill->rect(), QRect(row.mapToGlobal(place.topLeft()), place.size()));
        EXPECT_EQ(group->childAt(pill->rect().center().x(), pill->rect().center().y()), pill);
    }
    // Child 3 is the pill of product 2, Compass, which is not the selected one, so the press must
    // report a new choice.
    QAccessibleActionInterface* press = group->child(3)->actionInterface();
    ASSERT_NE(press, nullptr);
    EXPECT_TRUE(press->actionNames().contains(QAccessibleActionInterface::pressAction()));
    press->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(chosen, (std::vector<std::optional<Uuid>>{products[2].id}));

    row.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&row));
    row.setFocus(Qt::TabFocusReason);
    // The Tab reason put the keyboard on "All products"; one Tab more brings it to pill 1, Atlas.
    // The group reports that pill as its focused child although the widget with the focus is the
    // row.
    QTest::keyClick(&row, Qt::Key_Tab);
    ASSERT_NE(group->focusChild(), nullptr);
    EXPECT_EQ(group->focusChild()->text(QAccessible::Name), u"Atlas"_s);
    EXPECT_TRUE(group->focusChild()->state().focused);
}

TEST(RoadmapScreen, TheFirstBatchShowsWhatTheWindowHoldsAtOnceAndTheRestOnTheNextTurn) {
    RoadmapFixture f;
    const std::size_t batch = RoadmapView::rowsPerBatch;
    // Ten briefs more than a batch, so the caption's total, the rows of the batch and the rows
    // made at once are three different numbers.
    for (std::size_t index = 0; index < batch + 10; ++index)
        f.addBrief(index % 2 ? f.atlas : f.beacon, "Brief " + std::to_string(index), 1, static_cast<int>(index) + 1);
    await(f.model->reload());
    f.model->setRoute(Route::roadmap());
    auto* view = dynamic_cast<RoadmapView*>(f.window->currentScreen());
    ASSERT_NE(view, nullptr);
    // Taken before any event runs, so these are the rows made while the route was being set.
    const std::size_t atOnce = view->laneRows(WorkStage::planned).size();
    EXPECT_LT(atOnce, batch) << "no more rows at once than the window can show";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QWidget* viewport = view->scaffold()->scrollArea()->viewport();
    const RoadmapRow* lastMade = view->laneRows(WorkStage::planned).back();
    // The lower edge of the last row, in the viewport's coordinates, must be at or past its
    // bottom. Together with the check that fewer than a batch were made, this says that the rows
    // fill the window without a gap and without making the whole batch.
    EXPECT_GE(lastMade->mapTo(viewport, QPoint(0, lastMade->height())).y(), viewport->height())
        << "the rows made at once reach the bottom of the window";
    EXPECT_TRUE(view->isBuilding()) << "the rest of the first batch is due";
    QPointer<RoadmapRow> first = view->laneRows(WorkStage::planned).front();
    while (view->isBuilding()) QCoreApplication::processEvents();
    EXPECT_EQ(view->laneRows(WorkStage::planned).size(), batch);
    EXPECT_EQ(view->laneRows(WorkStage::planned).front(), first.data());
    EXPECT_EQ(view->lane(WorkStage::planned)->caption(), u"Planned · "_s + QString::number(batch + 10));
}

TEST(RoadmapScreen, GoingBackShowsTheKeptScreenWithEveryProductAndFollowsChangesMadeMeanwhile) {
    RoadmapFixture f;
    const DesignBrief atlasBrief = f.addBrief(f.atlas, "Offline maps", 2, 50);
    const DesignBrief beaconBrief = f.addBrief(f.beacon, "Faster sync", 1, 40);
    QPointer<RoadmapView> view = f.open();
    ASSERT_NE(view, nullptr);
    QPointer<RoadmapRow> atlasRow = f.row(*view, WorkStage::planned, atlasBrief.lineageID);
    // The filter is set on Atlas before leaving, so that the way back has something to undo.
    view->setProductFilter(f.atlas);
    EXPECT_EQ(view->laneRows(WorkStage::planned).size(), 1u);

    f.model->setRoute(Route::decisions());
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->isVisible());
    // Beacon's brief is moved on in the store while another screen is on show. The kept roadmap
    // has to take the change up although it is hidden at the reload.
    f.stage(beaconBrief, WorkStage::inProgress, testNow - 24h);
    await(f.model->reload());
    f.model->setRoute(Route::roadmap());
    QCoreApplication::processEvents();

    ASSERT_TRUE(view) << "the roadmap was let go while away";
    EXPECT_EQ(f.window->currentScreen(), view.data()) << "the roadmap is kept, not built again";
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(view->filterRow()->isPillSelected(0)) << "coming back shows every product";
    // The same row widget as before: neither the filter nor the time away made the screen build
    // its rows again.
    EXPECT_EQ(f.row(*view, WorkStage::planned, atlasBrief.lineageID), atlasRow.data());
    EXPECT_NE(f.row(*view, WorkStage::inProgress, beaconBrief.lineageID), nullptr);
}

TEST(MarkShipped, FinishedWorkOpensTheSheetAndAShipDate29DaysBackBringsTheVerdict) {
    RoadmapFixture f;
    const DesignBrief brief = f.addBrief(f.atlas, "Offline maps");
    // Started 40 days ago, so that a ship date 29 days ago still lies after the start.
    f.stage(brief, WorkStage::inProgress, testNow - 24h * 40);
    BriefHandoff done;
    done.id = Uuid::random();
    done.lineageID = brief.lineageID;
    done.productID = f.atlas;
    done.locationID = f.locationOf(f.atlas);
    done.sentAt = testNow - 24h * 39;
    done.isDone = true;
    f.harness.store->saveHandoff({done});
    // The real tracker measures what is due; with no reviews its verdict is that there is not enough data.
    f.harness.engines->measure = [store = f.harness.store](Date now) {
        RoadmapTracker(store, [](const std::string&) -> std::string { throw std::runtime_error("offline"); })
            .measureOutcomes(now);
    };
    RoadmapView* view = f.open();
    ASSERT_NE(view, nullptr);
    RoadmapRow* row = f.row(*view, WorkStage::inProgress, brief.lineageID);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(showsIn(row->finishedLine(), row));

    row->markShippedButton()->click();
    QCoreApplication::processEvents();
    auto* sheet = kit::childOfClass<MarkShippedSheet>(*f.window);
    ASSERT_NE(sheet, nullptr) << "Mark Shipped… opened no sheet";
    EXPECT_EQ(sheet->size(), QSize(470, 290));
    snapshot(u"mark-shipped-sheet"_s);
    EXPECT_EQ(sheet->releasePicker(), nullptr); // the product has no releases
    // With no release to take a date from, the sheet proposes the present moment.
    EXPECT_EQ(sheet->chosenDate(), testNow);
    // No future days.
    EXPECT_EQ(sheet->datePicker()->maximumDate(), kit::localDateTime(testNow, f.model->services().calendar).date());

    // An outcome is due 28 days after shipping, so 29 days back is past it and the measurement can
    // happen as part of saving.
    const QDate back = sheet->datePicker()->date().addDays(-29);
    sheet->datePicker()->setDate(back);
    sheet->footer()->confirmButton()->click();
    // This waits for the whole chain: the save, the closing of the sheet, the measurement and the
    // outcome's way into the model.
    drain(*f.model);
    EXPECT_EQ(kit::childOfClass<MarkShippedSheet>(*f.window), nullptr) << "the sheet stayed open after saving";
    EXPECT_FALSE(f.model->editor().has_value());
    const auto item = f.model->roadmapItemForLineage(brief.lineageID);
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->stage, WorkStage::shipped);
    // Only the day was changed in the picker, and the stored time is exactly 29 times 24 hours
    // before testNow, so the time of day is kept.
    EXPECT_EQ(item->shippedAt, testNow - 24h * 29);
    ASSERT_TRUE(f.model->outcomeForLineage(brief.lineageID).has_value()) << "a due outcome was not measured";

    RoadmapRow* shipped = f.row(*view, WorkStage::shipped, brief.lineageID);
    ASSERT_NE(shipped, nullptr);
    EXPECT_TRUE(showsIn(shipped->verdictTag(), shipped));
    EXPECT_FALSE(shipped->statusLabel()->text().contains(u"result on"_s));
}

TEST(MarkShipped, PrefillsTheSuggestedReleaseAndPickingOneMovesTheDate) {
    RoadmapFixture f;
    const DesignBrief brief = f.addBrief(f.atlas, "Offline maps");
    f.stage(brief, WorkStage::inProgress, testNow - 24h * 20);
    const Release older = f.addRelease(f.atlas, "1.0", testNow - 24h * 30);
    const Release newer = f.addRelease(f.atlas, "2.1", testNow - 24h * 6, true);
    f.open();
    // Opens the sheet through the model's editor, without the row's button, which is enough
    // because the window shows the sheet for whatever editor is set.
    f.model->setEditor(Editor::markShipped(brief));
    QCoreApplication::processEvents();
    auto* sheet = kit::childOfClass<MarkShippedSheet>(*f.window);
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->releasePicker(), nullptr);
    QComboBox* picker = sheet->releasePicker();
    // Two releases and the entry for none. The newer release comes first at index 1 and is chosen
    // beforehand: it came out 14 days after the start, whereas the older one was out 10 days
    // before it.
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(0), u"No specific release"_s);
    EXPECT_EQ(picker->itemText(1), u"2.1 · "_s + roadmapDate(newer.releasedAt, *f.model) + u" (approx.)"_s);
    EXPECT_EQ(picker->currentIndex(), 1);
    EXPECT_EQ(sheet->chosenRelease(), newer.id);
    EXPECT_EQ(sheet->chosenDate(), newer.releasedAt);

    picker->setCurrentIndex(2);
    // Setting the index from code does not emit activated, which Qt keeps for a choice by the
    // user, so the test emits it to stand for the click.
    emit picker->activated(2);
    EXPECT_EQ(sheet->chosenRelease(), older.id);
    EXPECT_EQ(sheet->chosenDate(), older.releasedAt);
    picker->setCurrentIndex(0);
    emit picker->activated(0);
    EXPECT_EQ(sheet->chosenRelease(), std::nullopt);
    // Giving up the release keeps the date last shown, so the owner can start from it instead of
    // from today.
    EXPECT_EQ(sheet->chosenDate(), older.releasedAt);

    // Escape must close the sheet with nothing saved; the stage is still in progress afterwards,
    // whatever was picked before.
    QTest::keyClick(sheet, Qt::Key_Escape);
    drain(*f.model);
    EXPECT_EQ(kit::childOfClass<MarkShippedSheet>(*f.window), nullptr);
    EXPECT_EQ(f.model->roadmapItemForLineage(brief.lineageID)->stage, WorkStage::inProgress);
}

TEST(OutcomePanel, ShowsNothingTheWaitingDayOrTheMeasuredFigures) {
    RoadmapFixture f;
    const DesignBrief brief = f.addBrief(f.atlas, "Offline maps");
    await(f.model->reload());
    // The panel is made once, outside the window, and kept through the test. It has to follow each
    // reload of the model by itself.
    OutcomePanel panel(*f.model, brief.lineageID);
    // The brief is only planned, so there is neither a day to wait for nor a figure to show.
    EXPECT_TRUE(panel.isHidden());

    const Date shipDay = testNow - 24h * 30;
    f.stage(brief, WorkStage::shipped, testNow - 24h * 40, shipDay);
    await(f.model->reload());
    EXPECT_FALSE(panel.isHidden());
    // 28 days of 86,400 seconds after the ship day, in the long date style without the weekday.
    EXPECT_EQ(panel.waitingLabel()->text(), u"Results will be measured on March 2, 2026, four weeks after shipping."_s);
    EXPECT_TRUE(panel.card()->isHidden());

    // Each case gives the stored outcome and the exact lines expected from it, in the order shown.
    // A figure that is not listed must be absent, not blank.
    struct Case {
        const char* name;
        WorkOutcome outcome;
        std::vector<std::pair<QString, QString>> figures;
        QString verdict;
    };
    // Ratings are rounded to one decimal, 4.14 to 4.1 and 4.46 to 4.5, and shares to whole
    // percents, where 0.125 is 12.5% and goes up to 13%. In the second case the rating before is
    // known but the one after is not, so the whole line is left out instead of showing half of it.
    const std::vector<Case> cases = {
        {"every figure",
         {brief.lineageID, f.atlas, OutcomeVerdict::improved, "Fewer complaints.", 1200, 1350, 4.14, 4.46, 0.4, 0.125, testNow},
         {{u"Reviews"_s, u"1200 → 1350"_s}, {u"Average rating"_s, u"4.1 → 4.5"_s}, {u"Reviews about the problem"_s, u"40% → 13%"_s}},
         u"Improved"_s},
        {"a rating missing after",
         {brief.lineageID, f.atlas, OutcomeVerdict::notEnoughData, "Too few.", 2, 3, 4.0, std::nullopt, std::nullopt,
          std::nullopt, testNow},
         {{u"Reviews"_s, u"2 → 3"_s}},
         u"Not enough data"_s},
    };
    // Both cases have the same lineage and the same panel, so the second outcome replaces the
    // first and the panel has to go from three figures down to one.
    for (const auto& c : cases) {
        f.harness.store->saveOutcome(c.outcome);
        await(f.model->reload());
        EXPECT_TRUE(panel.waitingLabel()->isHidden()) << c.name;
        EXPECT_FALSE(panel.card()->isHidden()) << c.name;
        EXPECT_EQ(panel.figures(), c.figures) << c.name;
        EXPECT_EQ(panel.verdictTag()->text(), c.verdict) << c.name;
        EXPECT_EQ(panel.summaryLabel()->text(), QString::fromStdString(c.outcome.summary)) << c.name;
    }
}

TEST(OutcomePanel, AChangedOutcomeUpdatesTheFiguresInPlace) {
    RoadmapFixture f;
    const DesignBrief brief = f.addBrief(f.atlas, "Offline maps");
    f.stage(brief, WorkStage::shipped, testNow - 24h * 40, testNow - 24h * 30);
    f.harness.store->saveOutcome(
        {brief.lineageID, f.atlas, OutcomeVerdict::improved, "Fewer complaints.", 1200, 1350, 4.14, 4.46, 0.4, 0.125, testNow});
    await(f.model->reload());
    OutcomePanel panel(*f.model, brief.lineageID);
    // Finds the value labels by their object name, in the order of the figures, and keeps the
    // pointers for the comparison after the change.
    const QList<QLabel*> values = panel.findChildren<QLabel*>(u"figureValue"_s);
    ASSERT_EQ(values.size(), 3);

    f.harness.store->saveOutcome(
        {brief.lineageID, f.atlas, OutcomeVerdict::improved, "Fewer complaints.", 1200, 1400, 4.14, 4.46, 0.4, 0.125, testNow});
    await(f.model->reload());
    // Equal lists of pointers mean that the same three labels are still in use: only the text of
    // the first, 1350 to 1400, was replaced.
    EXPECT_EQ(panel.findChildren<QLabel*>(u"figureValue"_s), values);
    EXPECT_EQ(values[0]->text(), u"1200 → 1400"_s);
    EXPECT_EQ(values[1]->text(), u"4.1 → 4.5"_s);
    EXPECT_EQ(panel.figures().size(), 3u);
}

} // namespace
} // namespace bw::testsupport
