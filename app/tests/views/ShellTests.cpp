// The main window on the offscreen platform: routes to screens, the sidebar's rows and counters, the
// portfolio's grid and board, the prompts and their dismissal, and the week-ahead strip.

#include "app/kit/Children.h"
#include "app/kit/Controls.h"
#include "app/kit/Palette.h"
#include "app/kit/Screen.h"
#include "app/model/Editor.h"
#include "app/model/PendingWork.h"
#include "app/model/UserDefaults.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/RequireChild.h"
#include "app/tests/ScreenTestSupport.h"
#include "app/tests/PortfolioRecords.h"
#include "app/views/competitors/CompetitorViews.h"
#include "app/views/connections/ConnectionsView.h"
#include "app/views/connections/ProviderEditorSheet.h"
#include "app/views/storefront/SearchConsoleSheet.h"
#include "app/views/support/SupportViews.h"
#include "app/views/editors/EditorSheets.h"
#include "app/views/explorer/ExplorerViews.h"
#include "app/views/handoff/BriefEditorSheet.h"
#include "app/views/handoff/CodeLocationViews.h"
#include "app/views/handoff/SendToProjectSheet.h"
#include "app/views/ideas/IdeaSheets.h"
#include "app/views/portfolio/PortfolioView.h"
#include "app/views/roadmap/RoadmapViews.h"
#include "app/views/product/InventoryPanel.h"
#include "app/views/shell/InspectorOverlay.h"
#include "app/views/shell/SheetHost.h"
#include "app/views/portfolio/WeekAhead.h"
#include "app/views/shell/MainWindow.h"
#include "app/views/sidebar/SidebarView.h"
#include "app/views/Screens.h"
#include "app/views/standards/StandardsReviewViews.h"
#include "core/DesignBrief.h"
#include "core/EUMarket.h"
#include "core/Opportunity.h"
#include "core/ProductDraft.h"
#include "core/PortfolioEntry.h"
#include "core/Product.h"
#include "core/ProductRun.h"
#include "core/Recommendation.h"
#include "core/RunSchedule.h"

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QRegion>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <typeindex>

namespace bw::testsupport {
namespace {

// Builds the smallest entry that counts as the given state. The state itself is not stored: it has
// to follow from the other fields. Without a goal the product needs its owner; a confirmed goal
// alone makes it quiet; a goal with an active run is researching; a goal with one brief in
// progress is being built. Tests move a product between states later by changing those same
// fields.
PortfolioEntry makeEntry(const std::string& name, AttentionState state, std::vector<SurfaceKind> kinds = {},
                         std::vector<std::int64_t> weekdays = {}) {
    PortfolioEntry entry;
    // A random id makes two entries of the same name two different products, which the tests that
    // reuse a name such as "Q" or "N" rely on.
    entry.product.id = Uuid::random();
    entry.product.name = name;
    entry.product.summary = name + " in a sentence";
    entry.product.createdAt = testNow;
    for (SurfaceKind kind : kinds)
        entry.surfaces.push_back(Surface{Uuid::random(), entry.product.id, kind, "", testNow});
    // The goal is left out for one state only, so every other state starts from a confirmed goal
    // and then adds its own sign, a run or a brief count.
    if (state != AttentionState::needsYou) {
        ProductGoal goal;
        goal.productID = entry.product.id;
        goal.confirmedAt = testNow;
        entry.goal = goal;
    }
    if (state == AttentionState::researching) {
        ProductRun run;
        run.productID = entry.product.id;
        run.startedAt = testNow;
        entry.activeRun = run;
    }
    if (state == AttentionState::beingBuilt) entry.briefsInProgress = 1;
    // Weekdays count from 1 for Sunday, so {4} is Wednesday and {6} is Friday. The schedule made
    // here is both enabled and confirmed; tests that want one that does not count switch off one
    // of the two afterwards. An empty list leaves the entry without any schedule.
    if (!weekdays.empty()) {
        RunSchedule schedule;
        schedule.productID = entry.product.id;
        schedule.weekdays = weekdays;
        schedule.isEnabled = true;
        schedule.confirmedAt = testNow;
        entry.schedule = schedule;
    }
    return entry;
}

// Gives each test a new model on its own harness. Windows and views are locals of the test bodies,
// so they are destroyed before TearDown settles the model, and the model outlives every widget
// that refers to it.
class ShellTest : public ::testing::Test {
protected:
    // The cast needs the test program to have created a QApplication, not just a QCoreApplication.
    // The look is installed before a test makes its first widget, so sizes measured later, such as
    // row heights, come from that look.
    void SetUp() override {
        kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
        model = &harness.makeModel();
    }
    // Screens start work of their own (the product page checks the connections); it ends before the model.
    void TearDown() override { settle(*model); }

    // Searches all descendants by type and object name and gives nullptr when there is none. Tests
    // that dereference the result directly would crash on a renamed object, so check a name here
    // whenever a widget's object name changes.
    template <class W>
    W* find(QWidget* root, const QString& name) {
        return root->findChild<W*>(name);
    }

    // The harness makes the model and hands out a reference; the pointer below only borrows it and
    // is valid as long as this member is.
    ModelHarness harness;
    AppModel* model = nullptr;
};

// Goes both ways between window and model: clicks and keys must change the route, and a route set
// on the model must change the screen and the lit row. Nothing runs the event loop in between, so
// the window and sidebar have to follow within the call that sets the route.
TEST_F(ShellTest, RoutesShowTheirScreenAndTheSidebarFollows) {
    MainWindow window(*model);
    window.show();
    EXPECT_EQ(window.currentScreen()->objectName(), QStringLiteral("portfolioView"));

    auto* explorer = find<SidebarRow>(window.sidebar(), QStringLiteral("route-Explorer"));
    ASSERT_NE(explorer, nullptr);
    QTest::mouseClick(explorer, Qt::LeftButton);
    EXPECT_EQ(model->route(), Route::explorer());
    EXPECT_TRUE(explorer->isSelected());
    EXPECT_EQ(requireChild<QLabel>(window.currentScreen(), QStringLiteral("screenTitle"))->text(),
              QStringLiteral("Explorer"));

    // An exploration's page lights "Explorer"; clicking it goes back to the list.
    model->setRoute(Route::exploration(Uuid::random()));
    // The exploration's id is random and belongs to no stored exploration, so the row is lit by
    // the kind of route and not by finding the record.
    EXPECT_TRUE(explorer->isSelected());
    QTest::mouseClick(explorer, Qt::LeftButton);
    EXPECT_EQ(model->route(), Route::explorer());

    // A brief's page lights "Roadmap".
    model->setRoute(Route::brief(Uuid::random()));
    EXPECT_TRUE(find<SidebarRow>(window.sidebar(), QStringLiteral("route-Roadmap"))->isSelected());

    // A product that is gone shows the portfolio.
    model->setRoute(Route::product(Uuid::random()));
    // The model has no entries here, so any product id is unknown. The route is still accepted; it
    // is the window that falls back to the portfolio screen.
    EXPECT_EQ(window.currentScreen()->objectName(), QStringLiteral("portfolioView"));

    // The keyboard reaches the rows: focus and Space choose one.
    auto* digest = find<SidebarRow>(window.sidebar(), QStringLiteral("route-Digest"));
    digest->setFocus();
    QTest::keyClick(digest, Qt::Key_Space);
    EXPECT_EQ(model->route(), Route::digest());
}

// Feeds the model six recommendations and three briefs and checks what each row counts. Three are
// proposed, one is parked and two are accepted, one of these already having a brief.
TEST_F(ShellTest, SidebarCountersAndProducts) {
    const PortfolioEntry trail = makeEntry("Trailmark", AttentionState::quiet);
    const PortfolioEntry ledger = makeEntry("Pocket Ledger", AttentionState::needsYou);
    std::vector<Recommendation> recommendations;
    // Returns the id and not a reference, because the vector grows with each call and may move its
    // elements.
    const auto add = [&](RecommendationStatus status) {
        Recommendation recommendation = sampleRecommendation(trail.product.id, "Idea", testNow);
        recommendation.status = status;
        recommendations.push_back(recommendation);
        return recommendation.id;
    };
    add(RecommendationStatus::proposed);
    add(RecommendationStatus::proposed);
    add(RecommendationStatus::proposed);
    add(RecommendationStatus::parked);
    const Uuid briefed = add(RecommendationStatus::accepted);
    add(RecommendationStatus::accepted);
    // Two lineages, one of them in two versions.
    DesignBrief first;
    first.id = Uuid::random();
    first.lineageID = Uuid::random();
    first.recommendationIDs = {briefed};
    // The copy keeps the lineage and the recommendation ids; only the id and version change. That
    // makes it a second version of the same brief, which the Roadmap counter must not count again.
    DesignBrief second = first;
    second.id = Uuid::random();
    second.version = 2;
    // As the store keeps it: the recommendation names the lineage of its brief.
    for (Recommendation& recommendation : recommendations) {
        if (recommendation.id == briefed) recommendation.briefLineageID = first.lineageID;
    }
    DesignBrief other;
    other.id = Uuid::random();
    other.lineageID = Uuid::random();

    // The window exists before the model is filled, so the counters have to follow the setters and
    // cannot just be read once at construction.
    MainWindow window(*model);
    model->setEntries({ledger, trail});
    model->setRecommendations(recommendations);
    model->setBriefs({first, second, other});

    SidebarView* sidebar = window.sidebar();
    EXPECT_EQ(find<SidebarRow>(sidebar, QStringLiteral("route-Decisions"))->badge(), 3);
    EXPECT_EQ(find<SidebarRow>(sidebar, QStringLiteral("route-Parked Log"))->badge(), 1);
    // The 2 stands for the brief lineages: the first and second brief share one, the third has its
    // own. The 1 is the accepted recommendation without a brief. The briefed one is already
    // covered by its lineage; counting it too would give 4, and counting versions would give 4 as
    // well.
    EXPECT_EQ(find<SidebarRow>(sidebar, QStringLiteral("route-Roadmap"))->badge(), 2 + 1);
    EXPECT_EQ(find<SidebarRow>(sidebar, QStringLiteral("route-Build Standards"))->badge(), 0);
    EXPECT_EQ(find<SidebarRow>(sidebar, QStringLiteral("route-Overview"))->badge(), 0);

    // Products in the model's order, each row kept across a reload.
    SidebarRow* ledgerRow = sidebar->row(Route::product(ledger.product.id));
    // Entries are set with the ledger first, and the row is looked up by its route, which carries
    // the product's id. The rename below keeps the id, so the lookup must find the same widget
    // with a new name.
    ASSERT_NE(ledgerRow, nullptr);
    EXPECT_EQ(ledgerRow->accessibleName(), QStringLiteral("Pocket Ledger"));
    EXPECT_EQ(ledgerRow->accessibleDescription(), QStringLiteral("Your turn"));
    PortfolioEntry renamed = ledger;
    renamed.product.name = "Pocket Ledger Pro";
    model->setEntries({renamed, trail});
    EXPECT_EQ(sidebar->row(Route::product(ledger.product.id)), ledgerRow);
    EXPECT_EQ(ledgerRow->accessibleName(), QStringLiteral("Pocket Ledger Pro"));
    QTest::mouseClick(ledgerRow, Qt::LeftButton);
    EXPECT_EQ(model->route(), Route::product(ledger.product.id));
}

// Lets the sidebar make the batches of rows due now, with the layouts they bring.
void settleSidebar(const SidebarView& sidebar) {
    const QScrollBar* bar = sidebar.scrollArea()->verticalScrollBar();
    // No scroll bar has a maximum of -1, so the loop runs at least once even when nothing seems to
    // be pending.
    int range = -1;
    std::size_t made = 0;
    // Three things must hold together before the sidebar counts as settled: it has no batch under
    // way, and neither the scroll range nor the number of rows changed during the last pass.
    // Testing only the first would miss rows whose layout has not yet widened the range, and tests
    // would then scroll to an old maximum.
    while (sidebar.isBuilding() || bar->maximum() != range || sidebar.rows().size() != made) {
        range = bar->maximum();
        made = sidebar.rows().size();
        QCoreApplication::processEvents();
        // Layout requests are delivered here directly, so the scroll range compared at the top of
        // the next pass already takes in the rows just made.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
}

// Shows the sidebar at a window's height and lets it make the rows due now.
void showSidebarSettled(SidebarView& sidebar) {
    // The height decides how many rows are in sight and so how many are made at first. Tests that
    // expect fewer rows than products depend on 700 pixels being far too short for their lists.
    sidebar.resize(240, 700);
    sidebar.show();
    settleSidebar(sidebar);
}

// Keeps the order of the sidebar's rows and leaves out those of fixed screens. A row made ahead
// for a selected product is included too, so the result is the head of the list plus, at times,
// one product from further down.
std::vector<Uuid> productRowIDs(const SidebarView& sidebar) {
    std::vector<Uuid> ids;
    for (const SidebarRow* row : sidebar.rows()) {
        if (row->route().kind() == Route::Kind::product) ids.push_back(*row->route().id());
    }
    return ids;
}

// All products are quiet and named by index, "Product 0" onwards, so a row's expected name can be
// worked out from its place in the list.
std::vector<PortfolioEntry> manyProducts(std::size_t count) {
    std::vector<PortfolioEntry> entries;
    for (std::size_t index = 0; index < count; ++index)
        entries.push_back(makeEntry("Product " + std::to_string(index), AttentionState::quiet));
    return entries;
}

// The order the sidebar's product rows are compared with, taken from the entries before they reach
// the model.
std::vector<Uuid> entryIDs(const std::vector<PortfolioEntry>& entries) {
    std::vector<Uuid> ids;
    for (const PortfolioEntry& entry : entries) ids.push_back(entry.id());
    return ids;
}

// Rows are made in batches as the list is scrolled. The test first shows that only a head of the
// 300 exists, then scrolls until all do, and last reloads to see that finished rows are updated
// and not made again.
TEST_F(ShellTest, SidebarMakesProductRowsForWhatIsInSightAndMoreAsTheOwnerScrolls) {
    const std::vector<PortfolioEntry> entries = manyProducts(300);
    const std::vector<Uuid> order = entryIDs(entries);
    model->setEntries(entries);
    SidebarView sidebar(*model);
    showSidebarSettled(sidebar);

    const std::vector<Uuid> made = productRowIDs(sidebar);
    // Stops the test if everything was made at once: the scrolling loop below would then have
    // nothing to do and would pass without testing anything.
    ASSERT_LT(made.size(), order.size()) << "rows for the whole portfolio at once";
    EXPECT_EQ(made, std::vector<Uuid>(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(made.size())))
        << "the rows made are the head of the products";
    // What shows and a screenful below it has its rows.
    QWidget* viewport = sidebar.scrollArea()->viewport();
    const SidebarRow* last = sidebar.rows().back();
    // The position is taken in the viewport's coordinates, where its height is the first line out
    // of sight. The last row must start below that, so that there is something to scroll to and
    // the next batch has time to be made.
    EXPECT_GT(last->mapTo(viewport, QPoint(0, 0)).y(), viewport->height());
    // A QPointer turns null when its row is deleted. A plain pointer could compare equal to a new
    // row that happened to get the same address.
    QPointer<SidebarRow> first = sidebar.row(Route::product(order.front()));

    // Scrolling to the end of the rows made brings the next ones until every product has its row.
    QScrollBar* down = sidebar.scrollArea()->verticalScrollBar();
    // Each turn must add rows. The assertion inside both checks that and keeps the loop from
    // running for ever when scrolling brings nothing.
    while (productRowIDs(sidebar).size() < order.size()) {
        const std::size_t before = productRowIDs(sidebar).size();
        down->setValue(down->maximum());
        settleSidebar(sidebar);
        ASSERT_GT(productRowIDs(sidebar).size(), before) << "scrolling to the end made no rows";
        // Jumping to the end may need one batch for what is now in sight and another for the
        // screenful below it. With 40 rows made, for example, the next count may be at most 40
        // plus two batches.
        EXPECT_LE(productRowIDs(sidebar).size(), before + 2 * SidebarView::rowsPerBatch)
            << "a scroll makes a batch or two, not the rest";
    }
    EXPECT_EQ(productRowIDs(sidebar), order);
    EXPECT_EQ(sidebar.row(Route::product(order.front())), first.data()) << "the first row is kept";

    // A reload keeps every row made and updates it in place.
    std::vector<PortfolioEntry> renamed = entries;
    renamed.back().product.name = "Renamed";
    model->setEntries(renamed);
    QCoreApplication::processEvents();
    EXPECT_EQ(productRowIDs(sidebar), order);
    EXPECT_EQ(sidebar.row(Route::product(order.back()))->accessibleName(), QStringLiteral("Renamed"));
}

// The next batch of rows leaves the rows made before as they were: not shown anew, not moved. Asked with the
// selected product's row beyond the head and without one; its row joins the head unchanged when reached.
TEST_F(ShellTest, SidebarNextBatchLeavesTheRowsMadeBefore) {
    // Runs the same steps twice on one model, first with the overview shown and then with product
    // 70 selected. The route is set before the sidebar is made, so in the second round the row of
    // product 70 is there from the start, apart from the head.
    const std::vector<PortfolioEntry> entries = manyProducts(300);
    const std::vector<Uuid> order = entryIDs(entries);
    model->setEntries(entries);
    for (const std::optional<std::size_t> far : {std::optional<std::size_t>(), std::optional<std::size_t>(70)}) {
        SCOPED_TRACE(far ? "a product far down selected" : "no product selected");
        model->setRoute(far ? Route::product(order[*far]) : Route::overview());
        SidebarView sidebar(*model);
        showSidebarSettled(sidebar);
        const QString mark = QStringLiteral("not shown anew");
        std::map<SidebarRow*, int> placed;
        for (SidebarRow* row : sidebar.rows()) {
            // Only product rows carry an id in their route. The rows of fixed screens are skipped
            // and keep their names.
            if (!row->route().id()) continue;
            // Showing a row anew writes the product's name over this mark, so a mark that is still
            // there later proves that the row was left alone. Its y is kept beside it to detect a
            // move.
            row->setAccessibleName(mark);
            placed[row] = row->y();
        }
        const std::size_t madeAtFirst = productRowIDs(sidebar).size();
        // Makes sure that product 70 really lies beyond the first rows; otherwise the second round
        // would test the same thing as the first.
        ASSERT_LT(madeAtFirst, std::size_t{70});

        QScrollBar* down = sidebar.scrollArea()->verticalScrollBar();
        // The bound of 100 lies past index 70, so in the second round the head grows up to the
        // selected row and beyond it, and the row must join the others on the way.
        while (productRowIDs(sidebar).size() < 100) {
            const std::size_t before = productRowIDs(sidebar).size();
            down->setValue(down->maximum());
            settleSidebar(sidebar);
            ASSERT_GT(productRowIDs(sidebar).size(), before) << "scrolling to the end made no rows";
        }
        const std::vector<Uuid> made = productRowIDs(sidebar);
        // By now the rows are an unbroken run from the start in both rounds: the selected product
        // no longer stands apart.
        EXPECT_EQ(made, std::vector<Uuid>(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(made.size())));
        for (const auto& [row, y] : placed) {
            EXPECT_EQ(row->accessibleName(), mark) << "a row made before was shown anew";
            // The selected row is left out of the position check only. Its name must still be the
            // mark, because joining the head may not show it anew.
            if (!far || row->route() != Route::product(order[*far])) {
                EXPECT_EQ(row->y(), y) << "a row made before moved";
            }
        }
        // The new rows show their products, each a row's height below the one before.
        for (std::size_t index = madeAtFirst; index < made.size(); ++index) {
            const SidebarRow* row = sidebar.row(Route::product(order[index]));
            const SidebarRow* previous = sidebar.row(Route::product(order[index - 1]));
            // Product 70 had its row marked at the start and still carries the mark, so its name
            // is not compared with the product's here. Its distance from the row before it is
            // checked like the others.
            if (!far || index != *far) {
                EXPECT_EQ(row->accessibleName(), QString::fromStdString(entries[index].product.name));
            }
            EXPECT_EQ(row->y() - previous->y(), previous->height());
            EXPECT_FALSE(row->isHidden());
        }
        if (far) {
            EXPECT_TRUE(sidebar.row(Route::product(order[*far]))->isSelected());
        }
    }
}

// Follows one product at index 250 from having no row, through being selected elsewhere, to
// standing in the complete list. Its row must be one and the same widget all the way.
TEST_F(ShellTest, SidebarMakesAndSelectsTheRowOfAProductFarDown) {
    const std::vector<PortfolioEntry> entries = manyProducts(300);
    const std::vector<Uuid> order = entryIDs(entries);
    model->setEntries(entries);
    SidebarView sidebar(*model);
    showSidebarSettled(sidebar);
    const std::size_t farIndex = 250;
    const Route far = Route::product(order[farIndex]);
    ASSERT_EQ(sidebar.row(far), nullptr);

    // Chosen elsewhere (a card of the overview): its row is made at once and selected.
    model->setRoute(far);
    // Looked up straight after the route is set, without running events: the row has to be made
    // within that call and not in a later batch.
    QPointer<SidebarRow> row = sidebar.row(far);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->isSelected());
    settleSidebar(sidebar);
    const std::vector<Uuid> made = productRowIDs(sidebar);
    ASSERT_LT(made.size(), farIndex) << "the rows before it are not all made at once";
    // The sidebar lists its rows from top to bottom, so the one made ahead comes last, after the
    // head.
    EXPECT_EQ(made.back(), order[farIndex]);
    // In its place: as far below the last row of the head as the rows still to come before it.
    const std::size_t head = made.size() - 1;
    const SidebarRow* lastOfHead = sidebar.row(Route::product(order[head - 1]));
    // One row per product is assumed in the space between. With 50 rows in the head, the last of
    // them has index 49 and product 250 lies 201 row heights below it, which is 250 - 50 + 1. The
    // scroll range thus already has the length it will have once the rows between are made.
    EXPECT_EQ(row->y() - lastOfHead->y(), static_cast<int>(farIndex - head + 1) * lastOfHead->height());
    EXPECT_FALSE(row->isHidden());

    // Scrolling down brings the rows before it; it stays the same row, selected, in order.
    QScrollBar* down = sidebar.scrollArea()->verticalScrollBar();
    while (productRowIDs(sidebar).size() < order.size()) {
        const std::size_t before = productRowIDs(sidebar).size();
        // Moves down by one screenful, because the end of the range now lies at or past the row
        // made ahead, far from the end of the head.
        down->setValue(std::min(down->maximum(), down->value() + sidebar.scrollArea()->viewport()->height()));
        settleSidebar(sidebar);
        // When a screenful brought nothing new, the bar goes to its end instead. Only if that also
        // brings nothing does the assertion below stop the loop.
        if (productRowIDs(sidebar).size() == before) down->setValue(down->maximum());
        settleSidebar(sidebar);
        ASSERT_GT(productRowIDs(sidebar).size(), before) << "scrolling made no rows";
        const std::vector<Uuid> now = productRowIDs(sidebar);
        // As long as the selected row is last, the list may be a head plus that one row and is no
        // plain beginning of the order. Once something follows it, the gap must have closed.
        if (now.back() != order[farIndex]) {
            EXPECT_EQ(now, std::vector<Uuid>(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(now.size())));
        }
    }
    EXPECT_EQ(productRowIDs(sidebar), order);
    EXPECT_EQ(sidebar.row(far), row.data());
    EXPECT_TRUE(row->isSelected());
    const SidebarRow* previous = sidebar.row(Route::product(order[farIndex - 1]));
    EXPECT_EQ(row->y() - previous->y(), previous->height()) << "no blank is left before it";

    // Another choice far down takes the place of the first beyond the rows made.
    SidebarView fresh(*model);
    showSidebarSettled(fresh);
    ASSERT_NE(fresh.row(far), nullptr) << "the product shown has its row from the start";
    EXPECT_TRUE(fresh.row(far)->isSelected());
    const Route other = Route::product(order[280]);
    model->setRoute(other);
    settleSidebar(fresh);
    ASSERT_NE(fresh.row(other), nullptr);
    EXPECT_TRUE(fresh.row(other)->isSelected());
    // Selecting 280 must make one row and not all that lie before it, so the count stays well
    // under 250.
    EXPECT_LT(productRowIDs(fresh).size(), farIndex);
}

// A change of some products' entries shows those rows anew and leaves the others as they are: a mark put on
// a row by hand stays unless its product changed.
TEST_F(ShellTest, SidebarShowsAnewOnlyTheRowsOfProductsThatChanged) {
    // Products 3 and 4 lie near the top, so both have rows without scrolling. One is changed and
    // the other serves as the control.
    std::vector<PortfolioEntry> entries = manyProducts(40);
    model->setEntries(entries);
    SidebarView sidebar(*model);
    showSidebarSettled(sidebar);
    const Uuid changed = entries[3].id();
    const Uuid unchanged = entries[4].id();
    SidebarRow* changedRow = sidebar.row(Route::product(changed));
    SidebarRow* unchangedRow = sidebar.row(Route::product(unchanged));
    ASSERT_NE(changedRow, nullptr);
    ASSERT_NE(unchangedRow, nullptr);
    // Holds the widgets in order, so the comparison after the change finds replaced rows as well
    // as moved ones.
    const std::vector<SidebarRow*> before = sidebar.rows();
    const QString mark = QStringLiteral("not shown anew");
    changedRow->setAccessibleName(mark);
    unchangedRow->setAccessibleName(mark);

    entries[3].product.name = "Renamed";
    entries[3].waitingRecommendations = 5;
    model->setEntries(entries);
    settleSidebar(sidebar);
    EXPECT_EQ(changedRow->accessibleName(), QStringLiteral("Renamed"));
    EXPECT_EQ(unchangedRow->accessibleName(), mark) << "the row of a product that did not change was shown anew";
    EXPECT_EQ(sidebar.rows(), before) << "the rows are the same widgets in the same order";

    // When the list itself changes every row is placed and shown again, in the new order.
    std::swap(entries[3], entries[4]);
    model->setEntries(entries);
    settleSidebar(sidebar);
    // After the swap, index 3 holds the product that did not change before, "Product 4". Its real
    // name standing where the mark was shows that a change of order refreshes every row, unlike
    // the change of a single entry above.
    EXPECT_EQ(unchangedRow->accessibleName(), QString::fromStdString(entries[3].product.name));
    EXPECT_EQ(productRowIDs(sidebar).at(3), unchanged);
    EXPECT_EQ(productRowIDs(sidebar).at(4), changed);
}

// Walks through 120 products by Tab alone. Rows not yet made cannot take focus, so the sidebar
// must make the next ones before the focus reaches the end of those it has.
TEST_F(ShellTest, TabReachesSidebarProductRowsOutOfSightInOrder) {
    const std::vector<PortfolioEntry> entries = manyProducts(120);
    const std::vector<Uuid> order = entryIDs(entries);
    model->setEntries(entries);
    SidebarView sidebar(*model);
    sidebar.resize(240, 700);
    sidebar.show();
    sidebar.activateWindow();
    // Focus is only given to widgets of the active window. Without this wait
    // QApplication::focusWidget() could be null at the first key press.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sidebar));
    settleSidebar(sidebar);
    const std::size_t madeAtFirst = productRowIDs(sidebar).size();
    ASSERT_LT(madeAtFirst, order.size());
    sidebar.row(Route::product(order.front()))->setFocus(Qt::TabFocusReason);

    std::vector<Uuid> visited{order.front()};
    // The first product is already focused, so 119 steps visit all 120. One step more would leave
    // the list.
    for (std::size_t step = 0; step + 1 < order.size(); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Lets the batch that the move of focus called for be made and placed before the next Tab
        // looks for its target.
        settleSidebar(sidebar);
        // Gives null when the focus went to some other kind of widget or nowhere; the message then
        // tells after how many steps.
        auto* focused = dynamic_cast<SidebarRow*>(QApplication::focusWidget());
        ASSERT_NE(focused, nullptr) << "Tab left the rows after " << step << " steps";
        visited.push_back(*focused->route().id());
    }
    EXPECT_EQ(visited, order);
}

// Every pixel of the window is painted afresh by a repaint of all of it, on every screen: nothing of what the
// backing store held before (magenta here) is left, also under the widgets that paint all their pixels themselves
// and have nothing painted under them.
TEST_F(ShellTest, EveryScreenPaintsEveryPixelOfTheWindow) {
    const std::vector<PortfolioEntry> entries = {makeEntry("Trailmark", AttentionState::quiet),
                                                 makeEntry("Inkwell", AttentionState::needsYou)};
    model->setEntries(entries);
    MainWindow window(*model);
    window.resize(1280, 820);
    window.show();
    for (const Route& route : {Route::overview(), Route::decisions(), Route::product(entries.front().id())}) {
        model->setRoute(route);
        // Several rounds, because a page just shown may start further work and layout from its
        // first events. What is measured should be the settled page.
        for (int pass = 0; pass < 3; ++pass) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
        // On platforms that draw in software the backing store is a QImage and can be filled and
        // read directly. Elsewhere there is nothing to look at, so the test is skipped instead of
        // failing.
        auto* stored = dynamic_cast<QImage*>(window.backingStore()->paintDevice());
        if (!stored) GTEST_SKIP() << "the platform's backing store is no image";
        stored->fill(QColor(Qt::magenta));
        window.update();
        for (QWidget* widget : window.findChildren<QWidget*>()) {
            if (widget->isWindow() || !widget->isVisible()) continue;
            // Widgets that cover their whole area themselves are marked one by one besides the
            // window, so their pixels are painted again too and a rest of magenta there means a
            // widget that left part of its area out.
            if (widget->testAttribute(Qt::WA_OpaquePaintEvent) || widget->autoFillBackground()) widget->update();
        }
        // Paints at once and not in a later event, so the image read next is the result of exactly
        // this repaint.
        window.repaint();
        // RGB32 has one 32-bit value per pixel with full alpha, which makes the comparison with
        // qRgb below exact. A look that used pure magenta itself would fail this test.
        const QImage painted = stored->convertToFormat(QImage::Format_RGB32);
        int left = 0;
        for (int y = 0; y < painted.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(painted.constScanLine(y));
            for (int x = 0; x < painted.width(); ++x) left += qRgb(255, 0, 255) == line[x] ? 1 : 0;
        }
        EXPECT_EQ(left, 0) << "route kind " << static_cast<int>(route.kind());
    }
}

// A screen's page paints every pixel of its own, so a repaint of the whole window paints nothing beneath it: neither
// the window's background nor the screen and the widgets holding it are painted where the page lies.
TEST_F(ShellTest, NothingIsPaintedUnderAScreensPage) {
    // Collects what each watched widget was asked to paint. Regions are added up, since one
    // repaint may reach a widget in several events, and are moved into the window's coordinates so
    // that they can be compared with the page's rectangle.
    struct PaintedRegions final : QObject {
        std::map<QWidget*, QRegion> painted;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                auto* widget = static_cast<QWidget*>(watched);
                painted[widget] += static_cast<QPaintEvent*>(event)->region().translated(widget->mapTo(widget->window(), QPoint()));
            }
            // Lets the event go on, so the widgets paint as usual while being watched.
            return false;
        }
    };
    const std::vector<PortfolioEntry> entries = {makeEntry("Trailmark", AttentionState::quiet),
                                                 makeEntry("Inkwell", AttentionState::needsYou)};
    model->setEntries(entries);
    MainWindow window(*model);
    window.resize(1280, 820);
    window.show();
    for (const Route& route : {Route::overview(), Route::decisions(), Route::product(entries.front().id())}) {
        model->setRoute(route);
        for (int pass = 0; pass < 3; ++pass) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
        auto* page = kit::childOfClass<kit::ScreenScaffold>(*window.currentScreen());
        ASSERT_NE(page, nullptr);
        const QRect pageArea(page->mapTo(&window, QPoint()), page->size());
        // Made anew for each route, so no region from the screen before can count against this
        // one.
        PaintedRegions regions;
        std::vector<QWidget*> beneath;
        // Climbs from the page's parent to the window itself, which has no parent and ends the
        // loop. The page is not watched, as it is meant to paint there.
        for (QWidget* up = page->parentWidget(); up; up = up->parentWidget()) {
            beneath.push_back(up);
            up->installEventFilter(&regions);
        }
        window.update();
        window.repaint();
        for (QWidget* widget : beneath) {
            widget->removeEventFilter(&regions);
            const auto found = regions.painted.find(widget);
            // A widget that got no paint event painted nothing beneath the page and passes.
            if (found == regions.painted.end()) continue;
            EXPECT_TRUE(found->second.intersected(pageArea).isEmpty())
                << "route kind " << static_cast<int>(route.kind()) << ": "
                << widget->metaObject()->className() << " painted under the page";
        }
        // Guards against an empty success: if the filter had seen no painting at all, every check
        // above would pass too.
        ASSERT_TRUE(regions.painted.count(&window)) << "the window paints what lies beside the page";
    }
}

TEST(PortfolioSubtitle, CountsProductsAndThoseThatNeedTheOwner) {
    // Takes the number of quiet products first and then of those that need the owner, so
    // entries(1, 2) is three products of which two need attention.
    const auto entries = [](int quiet, int needing) {
        std::vector<PortfolioEntry> result;
        for (int index = 0; index < quiet; ++index)
            result.push_back(makeEntry("Q", AttentionState::quiet));
        for (int index = 0; index < needing; ++index)
            result.push_back(makeEntry("N", AttentionState::needsYou));
        return result;
    };
    // Each case changes one part of the wording: no products, one with nothing to do, one that
    // "needs", and several of which more than one "need".
    EXPECT_EQ(portfolioSubtitle({}), "Every app and site you own, in one place.");
    EXPECT_EQ(portfolioSubtitle(entries(1, 0)), "1 product. Nothing needs you right now.");
    EXPECT_EQ(portfolioSubtitle(entries(0, 1)), "1 product. 1 needs your attention.");
    EXPECT_EQ(portfolioSubtitle(entries(1, 2)), "3 products. 2 need your attention.");
}

// Loads through the store and not by setting entries, first empty and then with the samples. The
// same screen widget has to follow both loads.
TEST_F(ShellTest, SamplePortfolioFromTheStore) {
    MainWindow window(*model);
    auto* view = window.currentScreen();
    // Before the first load: only the title and the first-run sentence (the first-run panel is not even made).
    EXPECT_EQ(find<QWidget>(view, QStringLiteral("emptyPortfolio")), nullptr);
    await(model->reload());
    // The window is never shown in this test, so isVisible() would be false for everything.
    // isVisibleTo() asks whether the panel would show if the screen did.
    EXPECT_TRUE(find<QWidget>(view, QStringLiteral("emptyPortfolio"))->isVisibleTo(view));
    EXPECT_EQ(find<QLabel>(view, QStringLiteral("screenSubtitle"))->text(),
              QStringLiteral("Every app and site you own, in one place."));

    harness.store->addSampleProducts(testNow);
    await(model->reload());
    ASSERT_EQ(model->entries().size(), 4u);
    EXPECT_FALSE(find<QWidget>(view, QStringLiteral("emptyPortfolio"))->isVisibleTo(view));
    EXPECT_EQ(find<QLabel>(view, QStringLiteral("screenSubtitle"))->text(),
              QString::fromStdString(portfolioSubtitle(model->entries())));
    // Only the beginning is fixed. How many of the four need attention depends on the sample data,
    // and the check before it covers the whole sentence.
    EXPECT_TRUE(QString::fromStdString(portfolioSubtitle(model->entries())).startsWith(QStringLiteral("4 products. ")));
    EXPECT_TRUE(find<QWidget>(view, QStringLiteral("removeSamples"))->isVisibleTo(view));
    for (const PortfolioEntry& entry : model->entries()) {
        // Cards are named after the product's id and not its name, so two products of the same
        // name would still have cards that can be told apart.
        auto* card = find<ProductCard>(view, QStringLiteral("card-") + QString::fromStdString(entry.product.id.text()));
        ASSERT_NE(card, nullptr) << entry.product.name;
        EXPECT_TRUE(card->showsSample());
        EXPECT_EQ(card->nameText(),
                  QString::fromStdString(entry.product.name));
    }
}

TEST_F(ShellTest, GridSectionsBoardColumnsAndTheFilter) {
    // Atlas and Beacon are on iPhone and Cairn only on the Mac; Beacon and Cairn are quiet. The
    // expected counts follow: two quiet cards unfiltered, one under the iPhone filter.
    const PortfolioEntry waiting = makeEntry("Atlas", AttentionState::needsYou, {SurfaceKind::iPhone});
    const PortfolioEntry settled =
        makeEntry("Beacon", AttentionState::quiet, {SurfaceKind::website, SurfaceKind::iPhone});
    PortfolioEntry blank = makeEntry("Cairn", AttentionState::quiet, {SurfaceKind::mac});
    blank.product.summary.clear();
    model->setEntries({waiting, settled, blank});
    // Entries are set by hand here and no reload runs, so the flag that a load has happened has to
    // be set by hand too.
    model->setHasLoaded(true);
    PortfolioView view(*model);
    view.resize(1000, 800);
    view.show();
    QCoreApplication::processEvents(); // lays the shown screen out

    EXPECT_NE(view.findChild<QWidget*>(QStringLiteral("section-Your turn")), nullptr);
    EXPECT_NE(view.findChild<QWidget*>(QStringLiteral("section-Quiet")), nullptr);
    // The grid makes no section for a state without products, while the board further down shows
    // every column. The checks for null belong to the grid alone.
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("section-Researching")), nullptr);
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("section-Being built")), nullptr);
    auto* quietHeader = view.findChild<QWidget*>(QStringLiteral("header-Quiet"));
    EXPECT_EQ(requireChild<QLabel>(quietHeader, QStringLiteral("headerCount"))->text(), QStringLiteral("2"));
    EXPECT_EQ(view.card(blank.product.id)->summaryText(),
              QStringLiteral("No description yet"));
    EXPECT_FALSE(requireChild<QWidget>(view, QStringLiteral("removeSamples"))->isVisibleTo(&view));

    // A card keeps its widget, focus and all, when the model reloads with changes.
    ProductCard* card = view.card(settled.product.id);
    card->setFocus();
    PortfolioEntry changed = settled;
    changed.product.summary = "Lights the way";
    model->setEntries({waiting, changed, blank});
    // Compares the widget's address: a card found again by id but built anew would have lost the
    // focus it was just given, and the Return key below would not reach a focused card.
    EXPECT_EQ(view.card(settled.product.id), card);
    EXPECT_EQ(card->summaryText(), QStringLiteral("Lights the way"));
    QTest::keyClick(card, Qt::Key_Return);
    EXPECT_EQ(model->route(), Route::product(settled.product.id));

    // The board shows all four columns; an empty one reads "Nothing here".
    auto* boardButton = view.findChild<QWidget*>(QStringLiteral("layout-Board"));
    QTest::mouseClick(boardButton, Qt::LeftButton);
    EXPECT_EQ(model->layout(), PortfolioLayout::board);
    for (const char* title : {"Your turn", "Researching", "Being built", "Quiet"}) {
        EXPECT_NE(view.findChild<QWidget*>(QStringLiteral("column-") + QString::fromUtf8(title)), nullptr) << title;
    }
    EXPECT_NE(requireChild<QWidget>(view, QStringLiteral("column-Being built"))
                  ->findChild<QLabel*>(QStringLiteral("nothingHere")),
              nullptr);
    EXPECT_EQ(
        requireChild<QWidget>(view, QStringLiteral("column-Quiet"))->findChild<QLabel*>(QStringLiteral("nothingHere")),
        nullptr);
    // Switching from grid to board moves the cards into columns and does not rebuild them.
    EXPECT_EQ(view.card(settled.product.id), card);

    // Filtering: headers count what passes; a platform nobody has shows the empty state; the subtitle counts all.
    QTest::mouseClick(view.findChild<QWidget*>(QStringLiteral("layout-Grid")), Qt::LeftButton);
    QTest::mouseClick(view.findChild<QWidget*>(QStringLiteral("pill-iPhone")), Qt::LeftButton);
    // Of the two quiet products only Beacon is on iPhone, so the header drops from 2 to 1.
    EXPECT_EQ(model->platformFilter(), SurfaceKind::iPhone);
    EXPECT_EQ(requireChild<QLabel>(requireChild<QWidget>(view, QStringLiteral("header-Quiet")),
                                   QStringLiteral("headerCount"))
                  ->text(),
              QStringLiteral("1"));
    QTest::mouseClick(view.findChild<QWidget*>(QStringLiteral("pill-iPhone")), Qt::LeftButton);
    EXPECT_EQ(model->platformFilter(), SurfaceKind::iPhone); // no toggling back
    QTest::mouseClick(view.findChild<QWidget*>(QStringLiteral("pill-Android")), Qt::LeftButton);
    EXPECT_NE(view.findChild<QWidget*>(QStringLiteral("noProductsOnPlatform")), nullptr);
    // The filter hides all three cards, yet the subtitle still counts them, as it is worked out
    // from all entries.
    EXPECT_EQ(requireChild<QLabel>(view, QStringLiteral("screenSubtitle"))->text(),
              QStringLiteral("3 products. 1 needs your attention."));
    QTest::mouseClick(view.findChild<QWidget*>(QStringLiteral("pill-All")), Qt::LeftButton);
    EXPECT_FALSE(model->platformFilter().has_value());
}

// The window shows one prompt at a time, chosen from what is pending in the model, and closing it
// must clear its own request there. If a request stayed, the same prompt would come straight back.
TEST_F(ShellTest, PromptsShowInOrderAndDismissingClearsThem) {
    MainWindow window(*model);
    window.show();
    model->setErrorMessage(std::string("The store is locked."));
    // Stops the test if another prompt or none is up, since the next lines read promptBox().
    ASSERT_EQ(window.currentPrompt(), MainWindow::Prompt::error);
    EXPECT_EQ(window.promptBox()->text(), QStringLiteral("Something went wrong"));
    EXPECT_EQ(window.promptBox()->informativeText(), QStringLiteral("The store is locked."));
    // Messages may hold text from outside, and a message box would otherwise guess whether it is
    // rich text. Plain text shows characters such as "<" as they are.
    EXPECT_EQ(window.promptBox()->textFormat(), Qt::PlainText);

    // A notice comes before the error; the error returns once the notice is gone.
    model->showNotice("Digest written", "<b>Read</b> it on the Digest page.");
    ASSERT_EQ(window.currentPrompt(), MainWindow::Prompt::notice);
    EXPECT_EQ(window.promptBox()->text(), QStringLiteral("Digest written"));
    // Escape must count as an answer: it clears the notice in the model, after which the error
    // still waiting there is shown.
    QTest::keyClick(window.promptBox(), Qt::Key_Escape);
    EXPECT_FALSE(model->notice().has_value());
    ASSERT_EQ(window.currentPrompt(), MainWindow::Prompt::error);
    window.promptBox()->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(model->errorMessage().has_value());
    EXPECT_EQ(window.currentPrompt(), MainWindow::Prompt::none);

    // Deleting asks first; Cancel leaves the product alone.
    const PortfolioEntry doomed = makeEntry("Harborlight", AttentionState::quiet);
    model->setPendingDeletion(doomed);
    ASSERT_EQ(window.currentPrompt(), MainWindow::Prompt::deletion);
    EXPECT_EQ(window.promptBox()->text(), QStringLiteral("Delete Harborlight?"));
    // The escape button is the one that leaves things as they are. Using it here and for the
    // consent also checks that Escape cannot delete or agree.
    window.promptBox()->escapeButton()->click();
    EXPECT_FALSE(model->pendingDeletion().has_value());

    // The consent: "Not Now" stores nothing, "I Understand" is remembered.
    model->setConsentRequested(true);
    ASSERT_EQ(window.currentPrompt(), MainWindow::Prompt::consent);
    window.promptBox()->escapeButton()->click();
    EXPECT_FALSE(model->consentRequested());
    EXPECT_FALSE(model->setupAcknowledged());
    model->setConsentRequested(true);
    // Agreeing has to reach two places, the running model and the stored defaults; the second is
    // what a later start reads. The request is cleared by either answer.
    window.promptBox()->defaultButton()->click();
    EXPECT_TRUE(model->setupAcknowledged());
    EXPECT_TRUE(harness.defaults().boolValue(DefaultsKey::setupAcknowledged));
    EXPECT_FALSE(model->consentRequested());
}

// Goes through the wordings by number, status and lineage. The title is worked out from the
// model's pending brief, so every change to the local copy is set again before the title is read.
TEST_F(ShellTest, BriefPromptTexts) {
    const PortfolioEntry product = makeEntry("Trailmark", AttentionState::quiet);
    Recommendation accepted = sampleRecommendation(product.product.id, "Offline maps", testNow);
    accepted.status = RecommendationStatus::accepted;
    Recommendation open = sampleRecommendation(product.product.id, "Trail notes", testNow);
    Recommendation alsoAccepted = sampleRecommendation(product.product.id, "Share", testNow);
    alsoAccepted.status = RecommendationStatus::accepted;
    model->setEntries({product});
    model->setRecommendations({accepted, open, alsoAccepted});

    PendingBrief pending;
    pending.productID = product.product.id;
    pending.recommendationIDs = {accepted.id, open.id, alsoAccepted.id};
    model->setPendingBrief(pending);
    EXPECT_EQ(briefPromptTitle(*model), "Combine 3 recommendations into one design brief?");
    EXPECT_NE(briefPromptMessage(*model, pending).find("details. They're marked accepted once the brief is ready."),
              std::string::npos);
    // With only accepted work the title says so and the sentence about marking is left out, as
    // nothing is left to mark. The number is that of the ids given.
    pending.recommendationIDs = {accepted.id, alsoAccepted.id, accepted.id};
    model->setPendingBrief(pending);
    EXPECT_EQ(briefPromptTitle(*model), "Combine 3 accepted recommendations into one design brief?");
    EXPECT_EQ(briefPromptMessage(*model, pending).find("marked accepted"), std::string::npos);
    pending.recommendationIDs = {open.id};
    model->setPendingBrief(pending);
    EXPECT_EQ(briefPromptTitle(*model), "Accept and create a design brief?");
    pending.recommendationIDs = {accepted.id};
    model->setPendingBrief(pending);
    EXPECT_EQ(briefPromptTitle(*model), "Create a design brief?");
    // A lineage means the brief exists already. This goes before the status of the
    // recommendations: the one listed is still open, yet nothing is said about accepting it.
    pending.lineageID = Uuid::random();
    pending.recommendationIDs = {open.id};
    model->setPendingBrief(pending);
    EXPECT_EQ(briefPromptTitle(*model), "Write a new version of this brief?");
    EXPECT_EQ(briefPromptMessage(*model, pending).find("marked accepted"), std::string::npos);
}

TEST_F(ShellTest, TheBriefPromptOfAConceptsFirstWorkSaysItStaysOnTheRoadmap) {
    const PortfolioEntry product = makeEntry("Trail Journal", AttentionState::quiet);
    Opportunity journal;
    journal.id = Uuid::random();
    journal.title = "Trail journal";
    journal.createdAt = testNow;
    journal.portfolioProductID = product.product.id;
    journal.brief = OpportunityBrief::make("A journal for hikes", "Hikers", "", "", {"Log a hike"}, {}, "Paid", {}, {},
                                           std::nullopt);
    // Made when building starts, accepted at once.
    Recommendation first = *journal.buildRecommendation(product.product.id, testNow, Uuid::random());
    first.status = RecommendationStatus::accepted;
    Recommendation other = sampleRecommendation(product.product.id, "Offline maps", testNow);
    other.status = RecommendationStatus::accepted;
    model->setEntries({product});
    model->setOpportunities({journal});
    model->setRecommendations({first, other});
    // Begins with a space because it directly follows "details." in the message; the check below
    // joins the two to fix that place as well as the words.
    const std::string stays =
        " \u201CBuild the first version of Trail journal\u201D is already on your Roadmap as accepted work and stays "
        "there if you cancel.";

    PendingBrief pending;
    pending.productID = product.product.id;
    pending.recommendationIDs = {first.id};
    model->setPendingBrief(pending);
    EXPECT_EQ(briefPromptTitle(*model), "Create a design brief?");
    EXPECT_NE(briefPromptMessage(*model, pending).find("details." + stays), std::string::npos)
        << briefPromptMessage(*model, pending);

    // Cancel leaves it where the prompt said.
    MainWindow window(*model);
    window.show();
    ASSERT_EQ(window.currentPrompt(), MainWindow::Prompt::brief);
    // Looks for a part without the curly quotes and the title, as the whole sentence was compared
    // above.
    EXPECT_NE(window.promptBox()->informativeText().indexOf(QStringLiteral("stays there if you cancel")), -1);
    window.promptBox()->escapeButton()->click();
    EXPECT_FALSE(model->pendingBrief());
    EXPECT_TRUE(model->isRecommendationAccepted(first.id));

    // Other work, and a new version, say nothing of it.
    pending.recommendationIDs = {other.id};
    // The pending brief is passed straight to the message, which needs no window or prompt. The
    // one in the model was cleared by Cancel and is left so.
    EXPECT_EQ(briefPromptMessage(*model, pending).find("stays there"), std::string::npos);
    pending.recommendationIDs = {first.id};
    pending.lineageID = Uuid::random();
    EXPECT_EQ(briefPromptMessage(*model, pending).find("stays there"), std::string::npos);
}

TEST_F(ShellTest, PromptsGiveTheirTextRoomToRead) {
    MainWindow window(*model);
    window.resize(1200, 800);
    window.show();
    model->setErrorMessage("The AI connection answered with an error the app could not read. Check AI Usage and try "
                           "again in a few minutes.");
    ASSERT_NE(window.promptBox(), nullptr);
    QCoreApplication::processEvents();
    // This is the object name Qt itself gives the label in a message box. If a Qt release renamed
    // it, the assertion below would say so before the width is read.
    const auto* text = window.promptBox()->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(text, nullptr);
    // Not a narrow column under the short title: lines of about 420 px.
    EXPECT_GE(text->width(), 400);
    window.promptBox()->button(QMessageBox::Ok)->click();

    // A short text keeps its own width.
    model->setErrorMessage("Offline.");
    ASSERT_NE(window.promptBox(), nullptr);
    QCoreApplication::processEvents();
    const auto* shortText = window.promptBox()->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(shortText, nullptr);
    // Checks the minimum and not the width, since the box may stretch the label to fit its title
    // and buttons. The widening for long texts must not stay behind as a minimum for short ones.
    EXPECT_LT(shortText->minimumWidth(), 100);
    window.promptBox()->button(QMessageBox::Ok)->click();
}

TEST_F(ShellTest, BriefPromptNamesTheEUSectionWhereThePackApplies) {
    const std::string euSentence =
        "\n\nThis product is marked for the EU (or not decided yet), so the brief will include an EU design section "
        "from the EU compliance pack, and EU questions it can't settle must be answered before handoff. Not legal "
        "advice.";
    // An answer that was never given (nullopt) differs from "undecided": the second brings the EU
    // paragraph and the first does not.
    struct Case {
        std::optional<EUMarket> market;
        bool sentence;
    };
    for (const Case& c : {Case{EUMarket::yes, true}, Case{EUMarket::undecided, true}, Case{EUMarket::no, false},
                          Case{std::nullopt, false}}) {
        PortfolioEntry product = makeEntry("Trailmark", AttentionState::quiet);
        product.product.euMarket = c.market;
        Recommendation open = sampleRecommendation(product.product.id, "Trail notes", testNow);
        model->setEntries({product});
        model->setRecommendations({open});
        PendingBrief pending;
        pending.productID = product.product.id;
        pending.recommendationIDs = {open.id};
        model->setPendingBrief(pending);
        const std::string message = briefPromptMessage(*model, pending);
        SCOPED_TRACE(c.market ? std::string(storedValue(*c.market)) : std::string("none"));
        if (c.sentence) {
            // The EU paragraph closes the message, after the sentence about marking them accepted.
            ASSERT_GE(message.size(), euSentence.size());
            EXPECT_EQ(message.substr(message.size() - euSentence.size()), euSentence);
            EXPECT_NE(message.find("brief is ready.\n\nThis product is marked for the EU"), std::string::npos);
        } else {
            EXPECT_EQ(message.find("marked for the EU"), std::string::npos);
        }
    }
}

TEST(WeekAhead, CalendarDaysAcrossTheSpringChange) {
    // Clocks in Berlin go forward in the night to Sunday 29 March 2026.
    const Calendar berlin = *Calendar::named("Europe/Berlin");
    // Half an hour before midnight, so a strip counted in steps of 24 hours from now would show.
    // From midnight on the 29th, 24 hours lead to 01:00 on the 30th, as that day has only 23, and
    // the check for hour 0 would fail.
    const Date now = *berlin.date(2026, 3, 27, 23, 30); // a Friday, late
    std::vector<PortfolioEntry> entries = {
        makeEntry("Sunday", AttentionState::quiet, {}, {1}), makeEntry("Unconfirmed", AttentionState::quiet, {}, {1}),
        makeEntry("Off", AttentionState::quiet, {}, {1}), makeEntry("Friday", AttentionState::quiet, {}, {6}),
        makeEntry("Nothing", AttentionState::quiet)};
    // Three products are due on Sundays, but this one is not confirmed and the next is switched
    // off. Only the first may appear on the 29th.
    entries[1].schedule->confirmedAt.reset();
    entries[2].schedule->isEnabled = false;

    const std::vector<WeekAheadDay> days = weekAhead(entries, now, berlin);
    ASSERT_EQ(days.size(), 7u);
    // Seven days from Friday the 27th run over the end of March into the first two of April.
    const int expectedDays[] = {27, 28, 29, 30, 31, 1, 2};
    for (std::size_t index = 0; index < days.size(); ++index) {
        const DateComponents parts = berlin.components(days[index].day);
        EXPECT_EQ(parts.day, expectedDays[index]) << index;
        EXPECT_EQ(parts.hour, 0) << index;
        // Index 0 gives 5 % 7 + 1 = 6, a Friday; index 2 gives 7 % 7 + 1 = 1, the Sunday on which
        // the clocks change.
        EXPECT_EQ(parts.weekday, static_cast<int>((5 + index) % 7) + 1) << index;
    }
    // The Sunday is 23 hours long.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::hours>(days[3].day - days[2].day).count(), 23);
    // Days hold positions in the list passed in and not copies of entries. Position 3 is the
    // product due on Fridays and position 0 the confirmed one due on Sundays.
    EXPECT_EQ(days[0].entries, std::vector<std::size_t>{3});
    EXPECT_EQ(days[2].entries, std::vector<std::size_t>{0});
    for (std::size_t index : {1u, 3u, 4u, 5u, 6u})
        EXPECT_TRUE(days[index].entries.empty()) << index;
}

TEST_F(ShellTest, WeekAheadStripCells) {
    NextSevenDaysStrip strip(*model);
    strip.resize(1100, 120);
    strip.show();
    // Nothing scheduled: no strip at all.
    model->setEntries({makeEntry("Idle", AttentionState::quiet)});
    // The strip was shown explicitly before, so it has to hide itself when the entries give it
    // nothing.
    EXPECT_TRUE(strip.isHidden());
    EXPECT_TRUE(strip.findChildren<QWidget*>(QStringLiteral("dayCell")).isEmpty()) << "days made with none to show";

    // The harness's today is a Wednesday; five products run on Wednesdays.
    std::vector<PortfolioEntry> entries;
    // One more product than a cell has icons for, which is what brings up the count of the rest.
    for (const char* name : {"Atlas", "Beacon", "Cairn", "Delta", "Ember"}) {
        entries.push_back(makeEntry(name, AttentionState::quiet, {}, {4}));
    }
    model->setEntries(entries);
    EXPECT_FALSE(strip.isHidden());
    QCoreApplication::processEvents(); // the new cells show and take their width
    QCoreApplication::processEvents();
    QStringList titles;
    for (QLabel* title : strip.findChildren<QLabel*>(QStringLiteral("dayTitle")))
        titles.append(title->text());
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("Today"), QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat"),
                           QStringLiteral("Sun"), QStringLiteral("Mon"), QStringLiteral("Tue")}));
    QList<QLabel*> more;
    // The label may exist hidden in cells that do not need it, so hidden ones are left out. Only
    // today's cell should show one: five products less four icons is "+1".
    for (QLabel* label : strip.findChildren<QLabel*>(QStringLiteral("moreCount"))) {
        if (!label->isHidden()) more.append(label);
    }
    ASSERT_EQ(more.size(), 1);
    EXPECT_EQ(more[0]->text(), QStringLiteral("+1"));
    // value(0) gives null for an empty list where at(0) would stop the program, so the assertion
    // can report it.
    const QWidget* today = strip.findChildren<QWidget*>(QStringLiteral("dayCell")).value(0);
    ASSERT_NE(today, nullptr);
    EXPECT_TRUE(today->isAncestorOf(more[0]));
    QStringList iconNames; // the icons carry the product's name as their help tag
    for (const QWidget* child : today->findChildren<QWidget*>()) {
        if (!child->toolTip().isEmpty()) iconNames.append(child->toolTip());
    }
    EXPECT_EQ(iconNames, (QStringList{QStringLiteral("Atlas"), QStringLiteral("Beacon"), QStringLiteral("Cairn"),
                                      QStringLiteral("Delta")}));
    // The accessible name lists all five, also the one without an icon, so a reader of the cell by
    // name loses nothing to lack of room.
    EXPECT_TRUE(today->accessibleName().endsWith(QStringLiteral(": Atlas, Beacon, Cairn, Delta, Ember")))
        << today->accessibleName().toStdString();

    // A click on a product's icon opens that product.
    QWidget* cairnIcon = nullptr;
    for (QWidget* child : today->findChildren<QWidget*>()) {
        if (child->toolTip() == QStringLiteral("Cairn")) cairnIcon = child;
    }
    ASSERT_NE(cairnIcon, nullptr);
    QTest::mouseClick(cairnIcon, Qt::LeftButton);
    EXPECT_EQ(model->route(), Route::product(entries[2].product.id));

    // A reload that moves one product to Thursday updates the cells in place: the same widgets, new contents.
    const QList<QWidget*> cellsBefore = strip.findChildren<QWidget*>(QStringLiteral("dayCell"));
    // Notes whether the icon is deleted by the update. It need not go on showing Atlas: the same
    // widget may be given to another product.
    QPointer<QWidget> firstIcon;
    for (QWidget* child : today->findChildren<QWidget*>()) {
        if (child->toolTip() == QStringLiteral("Atlas")) firstIcon = child;
    }
    // Moves Atlas from Wednesday to Thursday. Today keeps four products, which all fit, so its
    // "+1" must go, and the second cell gets Atlas.
    entries[0].schedule->weekdays = {5};
    model->setEntries(entries);
    EXPECT_EQ(strip.findChildren<QWidget*>(QStringLiteral("dayCell")), cellsBefore);
    EXPECT_TRUE(firstIcon) << "the icon widget was replaced";
    EXPECT_TRUE(today->accessibleName().endsWith(QStringLiteral(": Beacon, Cairn, Delta, Ember")))
        << today->accessibleName().toStdString();
    EXPECT_TRUE(cellsBefore.value(1)->accessibleName().endsWith(QStringLiteral(": Atlas")))
        << cellsBefore.value(1)->accessibleName().toStdString();
    QStringList visibleMore;
    for (QLabel* label : strip.findChildren<QLabel*>(QStringLiteral("moreCount"))) {
        if (!label->isHidden()) visibleMore.append(label->text());
    }
    EXPECT_TRUE(visibleMore.isEmpty()) << visibleMore.join(QLatin1Char(' ')).toStdString();
}

} // namespace
} // namespace bw::testsupport

namespace bw::testsupport {
namespace {

// Pictures of the main window with the sample portfolio, at the default and at the smallest size, for a
// person to look at: run with --gtest_also_run_disabled_tests, BW_SCREENSHOT_DIR set and, for the real window
// system, QT_QPA_PLATFORM=xcb under xvfb-run.
TEST_F(ShellTest, DISABLED_Screenshots) {
    // The folder has to be named in the environment and has to exist; saving does not create it,
    // and the first picture would fail.
    const QString folder = qEnvironmentVariable("BW_SCREENSHOT_DIR");
    ASSERT_FALSE(folder.isEmpty());
    harness.store->addSampleProducts(testNow);
    await(model->reload());
    std::vector<PortfolioEntry> entries = model->entries();
    // A week with research on it, as a confirmed schedule gives.
    for (std::size_t index = 0; index < entries.size(); ++index) {
        RunSchedule schedule;
        schedule.productID = entries[index].product.id;
        // The first product gets Monday and Wednesday, the next Tuesday and Wednesday, and so on.
        // All share Wednesday, so one day of the strip is full and others hold single products.
        schedule.weekdays = {static_cast<std::int64_t>(2 + index), 4};
        schedule.isEnabled = true;
        schedule.confirmedAt = testNow;
        entries[index].schedule = schedule;
    }
    model->setEntries(entries);
    MainWindow window(*model);
    window.show();
    // Resizes, lets the event loop run for about a quarter of a second so that layout and delayed
    // work finish, then saves. An assertion that fails inside the lambda returns from the lambda
    // only, so the later pictures are still attempted.
    const auto shoot = [&](QSize size, const QString& name) {
        window.resize(size);
        for (int pass = 0; pass < 5; ++pass)
            QTest::qWait(50);
        ASSERT_TRUE(window.grab().save(folder + QStringLiteral("/") + name));
    };
    shoot({1200, 800}, QStringLiteral("overview-default.png"));
    shoot(window.minimumSize(), QStringLiteral("overview-smallest.png"));
    model->setLayout(PortfolioLayout::board);
    shoot({1200, 800}, QStringLiteral("board-default.png"));
    shoot(window.minimumSize(), QStringLiteral("board-smallest.png"));
    model->setLayout(PortfolioLayout::grid);
    // Empties the model but not the local list, whose first entry is still needed for the deletion
    // prompt below.
    model->setEntries({});
    shoot({1200, 800}, QStringLiteral("empty-default.png"));
    model->setPendingDeletion(entries.front());
    for (int pass = 0; pass < 5; ++pass)
        QTest::qWait(50);
    ASSERT_NE(window.promptBox(), nullptr);
    ASSERT_TRUE(window.promptBox()->grab().save(folder + QStringLiteral("/prompt.png")));
    // Takes the deletion prompt away before consent is asked for, so that the next picture cannot
    // show the earlier box.
    model->setPendingDeletion(std::nullopt);
    model->setConsentRequested(true);
    for (int pass = 0; pass < 5; ++pass)
        QTest::qWait(50);
    ASSERT_TRUE(window.promptBox()->grab().save(folder + QStringLiteral("/consent.png")));
}

} // namespace
} // namespace bw::testsupport

namespace bw::testsupport {
namespace {

TEST_F(ShellTest, AnEUAnswerIsStoredAndTheBriefIsAskedForNext) {
    // The product is saved in the store and loaded from there, because the answer is written to
    // the store; an entry set only on the model would have nothing to be updated.
    const Uuid productID =
        harness.store->saveProduct(ProductDraft{"Trailmark", "Maps for hikers", {}}, std::nullopt, testNow);
    await(model->reload());
    MainWindow window(*model);
    window.show();
    PendingBrief brief;
    brief.productID = productID;
    PendingMarketQuestion question;
    question.name = "Trailmark";
    // The question carries the brief that led to it. That is how the model knows what to ask next
    // once the answer is stored.
    question.target = PendingMarketQuestion::ProductTarget{productID, brief};
    model->setPendingMarket(question);
    ASSERT_EQ(window.currentPrompt(), MainWindow::Prompt::market);
    QPushButton* yes = nullptr;
    // The button is found by its text, so a change of wording on the button has to be made here as
    // well.
    for (QAbstractButton* button : window.promptBox()->buttons())
        if (button->text() == QStringLiteral("Yes, in the EU")) yes = qobject_cast<QPushButton*>(button);
    ASSERT_NE(yes, nullptr);
    yes->click();
    // The answer is stored by work that ends after the click returns. Waiting for the pending
    // brief, which comes last, means the question is cleared and the entry updated by the time
    // they are checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->pendingBrief().has_value(); }, 20000));
    EXPECT_FALSE(model->pendingMarket().has_value());
    ASSERT_TRUE(model->entry(productID).has_value());
    EXPECT_EQ(model->entry(productID)->product.euMarket, EUMarket::yes);
    // The brief it was asked for comes next, for the owner to confirm.
    ASSERT_TRUE(model->pendingBrief().has_value());
    EXPECT_EQ(window.currentPrompt(), MainWindow::Prompt::brief);
}

// The board keeps its place: a reload that changes one product leaves the board, its scroll positions, the
// focused card and every other card as they were.
TEST_F(ShellTest, AReloadLeavesTheBoardsScrollPositionFocusAndOtherCardsAsTheyWere) {
    // Four products for each of the four states, in the order of the states, so entry n belongs to
    // state n / 4. Entries 2, 9 and 14 used below are therefore in three different columns.
    std::vector<PortfolioEntry> entries;
    for (AttentionState state : allCases<AttentionState>) {
        for (int index = 0; index < 4; ++index)
            entries.push_back(makeEntry("P" + std::to_string(static_cast<int>(state)) + std::to_string(index), state));
    }
    model->setEntries(entries);
    model->setHasLoaded(true);
    model->setLayout(PortfolioLayout::board);
    PortfolioView view(*model);
    view.resize(700, 420); // narrower than the four columns and shorter than the page
    view.show();
    QCoreApplication::processEvents();

    auto* board = view.findChild<QScrollArea*>(QStringLiteral("board"));
    ASSERT_NE(board, nullptr);
    QScrollBar* across = board->horizontalScrollBar();
    ASSERT_GT(across->maximum(), 0);
    // A place in the middle, off either end. A board built anew would start at 0, and one pushed
    // along would stop at its maximum; neither could be taken for this value.
    across->setValue(across->maximum() / 2 + 1);
    QScrollBar* down = view.findChild<kit::ScreenScaffold*>()->scrollArea()->verticalScrollBar();
    ASSERT_GT(down->maximum(), 0);
    down->setValue(down->maximum());
    // Read back from the bars after setting, since a bar limits what it is given to its range.
    const int acrossValue = across->value();
    const int downValue = down->value();
    ProductCard* focused = view.card(entries[9].product.id);
    focused->setFocus();
    // Asks the view and not the application for its focused child, which works even when the
    // window is not the active one.
    ASSERT_EQ(view.focusWidget(), focused);
    std::map<Uuid, ProductCard*> cards;
    for (const PortfolioEntry& entry : entries) cards[entry.product.id] = view.card(entry.product.id);

    // One product changes its summary, then another moves to another column.
    entries[2].product.summary = "Changed while you looked";
    model->setEntries(entries);
    QCoreApplication::processEvents();
    // Gives the entry the sign of a product being built and takes its run away, so that the two do
    // not compete. It then belongs in another column than before.
    entries[14].briefsInProgress = 1;
    entries[14].activeRun.reset();
    model->setEntries(entries);
    QCoreApplication::processEvents();

    EXPECT_EQ(view.findChild<QScrollArea*>(QStringLiteral("board")), board);
    EXPECT_EQ(across->value(), acrossValue);
    EXPECT_EQ(down->value(), downValue);
    EXPECT_EQ(view.focusWidget(), focused);
    // Every card, the changed and the moved one included, must still be the widget noted before
    // the two reloads.
    for (const PortfolioEntry& entry : entries) EXPECT_EQ(view.card(entry.product.id), cards[entry.product.id]);
    EXPECT_EQ(cards[entries[2].product.id]->summaryText(),
              QStringLiteral("Changed while you looked"));
    auto* built = view.findChild<QWidget*>(QStringLiteral("column-Being built"));
    EXPECT_TRUE(built->isAncestorOf(cards[entries[14].product.id]));
    // The column began with its own four products and has taken in one, so its header reads 5.
    EXPECT_EQ(built->findChild<QLabel*>(QStringLiteral("headerCount"))->text(), QStringLiteral("5"));
}

// A grid section whose last product moves to another section goes; the moved card keeps everything it shows.
TEST_F(ShellTest, ACardWhoseSectionEmptiesMovesWhole) {
    std::vector<PortfolioEntry> entries = {makeEntry("Atlas", AttentionState::quiet),
                                           makeEntry("Birch", AttentionState::quiet)};
    // Starts Atlas as a product being built, alone in that section, with Birch in the quiet one.
    // Setting the count back to 0 then empties the first section.
    entries[0].briefsInProgress = 1;
    entries[0].activeRun.reset();
    model->setEntries(entries);
    model->setHasLoaded(true);
    model->setLayout(PortfolioLayout::grid);
    PortfolioView view(*model);
    view.resize(900, 700);
    view.show();
    QCoreApplication::processEvents();
    ProductCard* moved = view.card(entries[0].product.id);
    ASSERT_NE(moved, nullptr);
    // Notes the widgets inside the card before the move. If the emptied section took some of them
    // with it when it was removed, they would no longer lie within the card.
    const QList<QWidget*> inside = moved->findChildren<QWidget*>();
    ASSERT_FALSE(inside.isEmpty());

    entries[0].briefsInProgress = 0;
    model->setEntries(entries);
    QCoreApplication::processEvents();

    EXPECT_EQ(view.card(entries[0].product.id), moved);
    for (QWidget* widget : inside) EXPECT_TRUE(moved->isAncestorOf(widget));
    EXPECT_TRUE(moved->isVisibleTo(&view));
}

// Every route has its screen, every product tab its content and the inspector its maker: a screen family
// whose registration is missing from the application's list fails here, by name.
TEST(ScreenRegistration, EveryRouteProductTabAndTheInspectorIsRegistered) {
    // A registry of its own, filled by the same function the application uses, so what is tested
    // is the real list of registrations without a window.
    ScreenRegistry screens;
    registerApplicationScreens(screens);
    const std::map<Route::Kind, const char*> names = {
        {Route::Kind::setup, "setup"},       {Route::Kind::overview, "overview"},
        {Route::Kind::explorer, "explorer"}, {Route::Kind::exploration, "exploration"},
        {Route::Kind::digest, "digest"},     {Route::Kind::decisions, "decisions"},
        {Route::Kind::roadmap, "roadmap"},   {Route::Kind::parked, "parked"},
        {Route::Kind::ai, "ai"},             {Route::Kind::product, "product"},
        {Route::Kind::brief, "brief"},       {Route::Kind::connections, "connections"},
        {Route::Kind::standards, "standards"}};
    // Fails to compile when a kind is added after the last one here without this test being looked
    // at. It assumes that kinds are numbered from 0 without gaps and that "standards" is the last.
    static_assert(allRouteKinds.size() == static_cast<std::size_t>(Route::Kind::standards) + 1);
    for (Route::Kind kind : allRouteKinds) {
        const auto name = names.find(kind);
        // Stops before name->second is used below, as that may not be read from the end iterator.
        ASSERT_NE(name, names.end()) << "route kind " << static_cast<int>(kind) << " has no name in this test";
        EXPECT_NE(screens.screen(kind), nullptr) << "no screen registered for the " << name->second << " route";
    }
    for (ProductTab tab : allProductTabs) {
        if (tab == ProductTab::profile) continue; // the product page's own tab
        EXPECT_TRUE(hasProductTab(tab)) << "no content registered for the " << rawValue(tab) << " tab";
    }
    EXPECT_TRUE(screens.inspector()) << "no recommendation inspector registered";
    EXPECT_TRUE(screens.evidenceCheckSheet()) << "no sheet registered for flagged outside text";
}

// Every kind of editor and the sheet that shows it. An editor no sheet takes would be cleared at once, so the
// inspector never waits behind a sheet that is not there.
TEST_F(ShellTest, EveryEditorKindHasItsSheetOrIsClearedAtOnce) {
    // Each editor needs a plausible subject to be made with, so one product, recommendation, brief
    // and opportunity are prepared. They hold little more than their ids.
    const PortfolioEntry entry = makeEntry("Atlas", AttentionState::quiet);
    model->setEntries({entry});
    MainWindow window(*model);
    window.show();
    Recommendation recommendation;
    recommendation.id = Uuid::random();
    recommendation.productID = entry.product.id;
    DesignBrief brief;
    brief.id = Uuid::random();
    brief.productID = entry.product.id;
    Opportunity opportunity;
    opportunity.id = Uuid::random();
    const AIConnection plan = AIConnection::defaultConnection({AIProvider::openAI, ConnectionMode::plan});
    // Pairs each editor with the exact class of its sheet; an empty second value would mean that
    // no sheet takes it. Several editors share a class: a product, a new product and a concept all
    // open ProductEditorSheet. A new kind of editor needs a row here.
    const std::vector<std::pair<Editor, std::optional<std::type_index>>> table = {
        {Editor::product(entry), typeid(ProductEditorSheet)},
        {Editor::goal(entry), typeid(GoalEditorSheet)},
        {Editor::profile(entry), typeid(ProfileEditorSheet)},
        {Editor::provider(ProviderConnections{AIProvider::openAI, {plan}}), typeid(ProviderEditorSheet)},
        {Editor::addCompetitor(entry), typeid(AddCompetitorSheet)},
        {Editor::markShipped(brief), typeid(MarkShippedSheet)},
        {Editor::addIdea(Editor::AddIdea{entry.product.id, RecommendationStatus::proposed, "", std::nullopt}),
         typeid(AddIdeaSheet)},
        {Editor::newExploration(entry.product.id), typeid(NewExplorationSheet)},
        {Editor::decline({recommendation}), typeid(DeclineSheet)},
        {Editor::adjust(recommendation), typeid(AdjustRecommendationSheet)},
        {Editor::opportunityBrief(opportunity.id), typeid(OpportunityBriefSheet)},
        {Editor::addConcept(opportunity), typeid(ProductEditorSheet)},
        {Editor::detectCode(Editor::DetectCode{entry, "/no-such-project", std::nullopt}), typeid(DetectCodeSheet)},
        {Editor::editCodeLocation(Editor::EditCodeLocation{entry, CodeLocation{}}), typeid(EditCodeLocationSheet)},
        {Editor::editBrief(brief), typeid(BriefEditorSheet)},
        {Editor::sendToProject(brief), typeid(SendToProjectSheet)},
        {Editor::standardsReview(entry), typeid(StandardsReviewSheet)},
        {Editor::addCapability(entry), typeid(AddCapabilitySheet)},
        {Editor::newProduct(), typeid(ProductEditorSheet)},
        {Editor::appStoreConnect(), typeid(AppStoreConnectSheet)},
        {Editor::googlePlay(), typeid(GooglePlaySheet)},
        {Editor::builderProfile(), typeid(BuilderProfileSheet)},
        {Editor::searchConsole(), typeid(SearchConsoleSheet)},
        {Editor::supportReport(), typeid(SupportReportSheet)},
        {Editor::feedback(), typeid(FeedbackSheet)},
    };
    // A set, so that a kind listed twice counts once and cannot hide one that is missing from the
    // final count.
    std::set<Editor::Kind> listed;
    for (const auto& [editor, sheet] : table) {
        SCOPED_TRACE(editor.id());
        listed.insert(editor.kind());
        model->setEditor(editor);
        QDialog* shown = window.sheets().currentSheet();
        if (sheet) {
            ASSERT_NE(shown, nullptr);
            // QDialog has virtual functions, so typeid on the dereferenced pointer gives the class
            // the sheet was made as. A class derived from the expected one would not pass.
            EXPECT_EQ(std::type_index(typeid(*shown)), *sheet);
            EXPECT_TRUE(shown->isVisible());
            // Clears the editor and checks that the sheet goes with it, so that each row of the
            // table begins without a sheet left from the one before.
            model->setEditor(std::nullopt);
            EXPECT_EQ(window.sheets().currentSheet(), nullptr);
        } else {
            EXPECT_EQ(shown, nullptr);
            EXPECT_FALSE(model->editor().has_value());
        }
    }
    // Takes the number of kinds from the last one, so it holds only while "feedback" stays at the
    // end and kinds are numbered from 0 without gaps. A kind added after it must move this line
    // along.
    EXPECT_EQ(listed.size(), static_cast<std::size_t>(Editor::Kind::feedback) + 1); // every kind is listed

    // The inspector is not held back by an editor nothing shows.
    model->setRecommendations({recommendation});
    model->setSelectedRecommendation(recommendation);
    ASSERT_TRUE(window.inspector()->isVisible());
    // Looks for a row without a sheet to try beside an open inspector. As every row of the table
    // names one at present, the test ends at the next line; the rest applies as soon as a row with
    // an empty second value is added.
    const auto unshown = std::find_if(table.begin(), table.end(), [](const auto& row) { return !row.second; });
    if (unshown == table.end()) return; // every editor has its sheet now
    model->setEditor(unshown->first);
    EXPECT_FALSE(model->editor().has_value());
    EXPECT_TRUE(window.inspector()->isVisible());
}

} // namespace
} // namespace bw::testsupport
