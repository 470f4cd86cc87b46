// The main window keeps the screens of recent routes: going back shows the same screen where the owner left
// it, a kept screen catches up with the model when it shows again, and a kept overview or Decisions screen
// makes no cards while it is away.

#include "app/kit/Children.h"
#include "app/kit/Palette.h"
#include "app/kit/Screen.h"
#include "app/kit/ShownRefresh.h"
#include "app/tests/DecisionsScrolling.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/PortfolioRecords.h"
#include "app/tests/RequireChild.h"
#include "app/tests/ScreenTestSupport.h"
#include "app/views/board/BoardCards.h"
#include "app/views/board/DecisionsView.h"
#include "app/views/portfolio/PortfolioView.h"
#include "app/views/product/ProductPage.h"
#include "app/views/shell/MainWindow.h"
#include "core/PortfolioEntry.h"
#include "core/Product.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <algorithm>

namespace bw::testsupport {
namespace {

PortfolioEntry keptScreenEntry(const std::string& name, bool needsYou = false) {
    PortfolioEntry entry;
    entry.product.id = Uuid::random();
    entry.product.name = name;
    entry.product.summary = name + " in a sentence";
    entry.product.createdAt = testNow;
    if (!needsYou) {
        ProductGoal goal;
        goal.productID = entry.product.id;
        goal.confirmedAt = testNow;
        entry.goal = goal;
    }
    return entry;
}

std::vector<PortfolioEntry> keptScreenEntries(std::size_t count) {
    std::vector<PortfolioEntry> entries;
    for (std::size_t index = 0; index < count; ++index)
        entries.push_back(keptScreenEntry("Product " + std::to_string(index), index % 3 == 0));
    return entries;
}

class KeptScreens : public ::testing::Test {
protected:
    void SetUp() override {
        kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
        model = &harness.makeModel();
    }
    void TearDown() override { settle(*model); }

    // Lets the work the pages started end and deletes the screens the window let go.
    void letGo(const MainWindow& window) {
        settle(*model);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isRetiringScreens(); }, 5000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Lets batches of cards and queued work finish.
    static void drain(const PortfolioView& view) {
        while (view.isBuilding()) QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    ModelHarness harness;
    AppModel* model = nullptr;
};

TEST_F(KeptScreens, GoingBackShowsTheSameOverviewAtItsScrollPosition) {
    model->setEntries(keptScreenEntries(40));
    model->setHasLoaded(true);
    MainWindow window(*model);
    window.resize(1100, 700);
    window.show();
    auto* overview = dynamic_cast<PortfolioView*>(window.currentScreen());
    ASSERT_NE(overview, nullptr);
    drain(*overview);
    auto* scaffold = kit::childOfClass<kit::ScreenScaffold>(*overview);
    ASSERT_NE(scaffold, nullptr);
    QScrollBar* down = scaffold->scrollArea()->verticalScrollBar();
    ASSERT_GT(down->maximum(), 0);
    down->setValue(down->maximum() / 2);
    const int scrolled = down->value();
    ProductCard* card = overview->card(model->entries()[5].id());
    ASSERT_NE(card, nullptr);

    model->setRoute(Route::decisions());
    auto* decisions = dynamic_cast<DecisionsView*>(window.currentScreen());
    ASSERT_NE(decisions, nullptr);
    EXPECT_FALSE(overview->isVisible());
    model->setRoute(Route::overview());
    QCoreApplication::processEvents();

    EXPECT_EQ(window.currentScreen(), overview);
    EXPECT_TRUE(overview->isVisible());
    EXPECT_EQ(overview->card(model->entries()[5].id()), card);
    EXPECT_EQ(down->value(), scrolled);
    model->setRoute(Route::decisions());
    EXPECT_EQ(window.currentScreen(), decisions) << "the Decisions screen is kept too";
}

TEST_F(KeptScreens, AKeptOverviewCatchesUpWhenItShowsAgain) {
    std::vector<PortfolioEntry> entries = keptScreenEntries(3);
    model->setEntries(entries);
    model->setHasLoaded(true);
    MainWindow window(*model);
    window.resize(1100, 700);
    window.show();
    auto* overview = dynamic_cast<PortfolioView*>(window.currentScreen());
    ASSERT_NE(overview, nullptr);
    ProductCard* card = overview->card(entries[1].id());
    ASSERT_NE(card, nullptr);

    model->setRoute(Route::decisions());
    entries[1].product.summary = "Changed while away";
    const PortfolioEntry added = keptScreenEntry("Newcomer");
    entries.push_back(added);
    model->setEntries(entries);
    // Behind the Decisions screen the overview does nothing yet.
    EXPECT_EQ(card->summaryText(), QStringLiteral("Product 1 in a sentence"));
    EXPECT_EQ(overview->card(added.id()), nullptr);

    model->setRoute(Route::overview());
    EXPECT_EQ(window.currentScreen(), overview);
    EXPECT_EQ(overview->card(entries[1].id()), card);
    EXPECT_EQ(card->summaryText(), QStringLiteral("Changed while away"));
    EXPECT_NE(overview->card(added.id()), nullptr);
}

TEST_F(KeptScreens, TheLastProductPagesAreKeptAndOpenOnTheirFirstTab) {
    std::vector<PortfolioEntry> entries = keptScreenEntries(5);
    entries[0].waitingRecommendations = 2;
    model->setEntries(entries);
    model->setHasLoaded(true);
    MainWindow window(*model);
    window.resize(1200, 800);
    window.show();

    model->setRoute(Route::product(entries[0].id()));
    QPointer<ProductDetailView> first = dynamic_cast<ProductDetailView*>(window.currentScreen());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->tab(), ProductTab::recommendations);
    first->selectTab(ProductTab::research);
    model->setRoute(Route::overview());
    model->setRoute(Route::product(entries[0].id()));
    EXPECT_EQ(window.currentScreen(), first.data()) << "the page is kept";
    EXPECT_EQ(first->tab(), ProductTab::recommendations) << "and opens on the tab a new page would";
    // Left scrolled down, on whichever tab, it opens again at its top, as a new page does.
    for (ProductTab tab : {ProductTab::recommendations, ProductTab::schedule}) {
        SCOPED_TRACE(std::string(rawValue(tab)));
        first->selectTab(tab);
        QScrollBar* down = requireChild<kit::ScreenScaffold>(first.data())->scrollArea()->verticalScrollBar();
        window.resize(1200, 500);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        ASSERT_GT(down->maximum(), 0);
        down->setValue(down->maximum());
        model->setRoute(Route::digest());
        model->setRoute(Route::product(entries[0].id()));
        ASSERT_EQ(window.currentScreen(), first.data());
        EXPECT_EQ(down->value(), 0);
        window.resize(1200, 800);
    }

    // Three pages are kept; the fourth product's page lets the oldest go.
    QPointer<QWidget> pages[4];
    for (int index = 1; index < 4; ++index) {
        model->setRoute(Route::product(entries[static_cast<std::size_t>(index)].id()));
        pages[index] = window.currentScreen();
        EXPECT_EQ(dynamic_cast<ProductDetailView*>(pages[index].data())->tab(), ProductTab::profile);
    }
    // It goes out of sight at once and out of the window's keeping; it is deleted a frame's wait later, not in
    // the turn that shows the page in its place.
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first->isHidden());
    EXPECT_TRUE(window.isRetiringScreens());
    const std::vector<QWidget*> keptNow = window.keptScreens();
    EXPECT_EQ(std::count(keptNow.begin(), keptNow.end(), first.data()), 0);
    letGo(window);
    EXPECT_TRUE(first.isNull()) << "the oldest page went";
    model->setRoute(Route::product(entries[1].id()));
    EXPECT_EQ(window.currentScreen(), pages[1].data());

    // A product that goes takes its kept page along.
    model->setRoute(Route::overview());
    entries.erase(entries.begin() + 2);
    model->setEntries(entries);
    letGo(window);
    EXPECT_TRUE(pages[2].isNull());
    EXPECT_FALSE(pages[1].isNull());
    const std::vector<QWidget*> kept = window.keptScreens();
    EXPECT_EQ(std::count(kept.begin(), kept.end(), pages[3].data()), 1);
}

TEST_F(KeptScreens, TheShownProductsPageGoesWhenItsProductGoes) {
    std::vector<PortfolioEntry> entries = keptScreenEntries(2);
    model->setEntries(entries);
    model->setHasLoaded(true);
    MainWindow window(*model);
    window.show();
    model->setRoute(Route::product(entries[0].id()));
    QPointer<QWidget> page = window.currentScreen();
    ASSERT_NE(dynamic_cast<ProductDetailView*>(page.data()), nullptr);
    model->setEntries({entries[1]});
    EXPECT_NE(dynamic_cast<PortfolioView*>(window.currentScreen()), nullptr);
    letGo(window);
    EXPECT_TRUE(page.isNull());
}

TEST_F(KeptScreens, AKeptOverviewMakesNoCardsWhileAwayAndGoesOnWhenBack) {
    model->setEntries(keptScreenEntries(PortfolioView::cardsPerBatch * 4 + 5));
    model->setHasLoaded(true);
    MainWindow window(*model);
    window.resize(1100, 700);
    window.show();
    auto* overview = dynamic_cast<PortfolioView*>(window.currentScreen());
    ASSERT_NE(overview, nullptr);
    drain(*overview);
    const std::size_t madeAtFirst = overview->cards().size();
    ASSERT_LT(madeAtFirst, model->entries().size());

    // The owner scrolls to the end of the cards made and leaves before the next batch is made: away, no cards
    // are made; back at the same place, the batch comes.
    QScrollBar* down = overview->scaffold()->scrollArea()->verticalScrollBar();
    down->setValue(down->maximum());
    ASSERT_TRUE(overview->isBuilding());
    model->setRoute(Route::decisions());
    for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
    EXPECT_EQ(overview->cards().size(), madeAtFirst);
    EXPECT_FALSE(overview->isBuilding());

    model->setRoute(Route::overview());
    drain(*overview);
    EXPECT_EQ(overview->cards().size(),
              std::min(model->entries().size(), madeAtFirst + PortfolioView::cardsPerBatch));
}

TEST_F(KeptScreens, AKeptDecisionsScreenMakesNoCardsWhileAwayAndGoesOnWhenBack) {
    const Uuid productID = Uuid::random();
    std::vector<Recommendation> awaiting;
    for (std::size_t index = 0; index < DecisionsView::cardsPerBatch * 3 + 7; ++index) {
        awaiting.push_back(sampleRecommendation(productID, "R" + std::to_string(index),
                                                testNow - std::chrono::hours(static_cast<int>(index) + 1)));
    }
    model->setRecommendations(awaiting);
    model->setHasLoaded(true);
    MainWindow window(*model);
    window.resize(1100, 700);
    window.show();
    model->setRoute(Route::decisions());
    auto* decisions = dynamic_cast<DecisionsView*>(window.currentScreen());
    ASSERT_NE(decisions, nullptr);
    const auto madeCards = [&] {
        std::size_t made = 0;
        for (const Recommendation& item : model->recommendations()) made += decisions->card(item.id) ? 1 : 0;
        return made;
    };
    const auto proposedIDs = [&] {
        std::vector<Uuid> ids;
        for (const Recommendation& item : model->proposedRecommendations()) ids.push_back(item.id);
        return ids;
    };
    settleDecisionCards(*decisions);
    const std::size_t madeAtFirst = madeCards();
    ASSERT_LT(madeAtFirst, awaiting.size());
    const Uuid firstID = proposedIDs().front();
    ReorderableCard* first = decisions->card(firstID);
    ASSERT_NE(first, nullptr);

    // The owner scrolls to the end of the cards made and leaves before the next batch is made: away, no cards
    // are made; back at the same place, the batch comes.
    QScrollBar* down = decisions->scaffold()->scrollArea()->verticalScrollBar();
    down->setValue(down->maximum());
    ASSERT_TRUE(decisions->isBuilding());
    model->setRoute(Route::overview());
    for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
    EXPECT_EQ(madeCards(), madeAtFirst);
    EXPECT_FALSE(decisions->isBuilding());
    model->setRoute(Route::decisions());
    ASSERT_EQ(window.currentScreen(), decisions);
    settleDecisionCards(*decisions);
    EXPECT_EQ(madeCards(), std::min(awaiting.size(), madeAtFirst + DecisionsView::cardsPerBatch));

    // Scrolling on reaches every card, in the list's order, the first one kept.
    while (madeCards() < awaiting.size()) {
        const std::size_t before = madeCards();
        scrollDecisionsToEnd(*decisions);
        ASSERT_GT(madeCards(), before);
    }
    EXPECT_EQ(decisionCardIDs(*decisions), proposedIDs()) << "every card, in the list's order";
    EXPECT_EQ(decisions->card(firstID), first);

    // Away while the recommendations change: nothing follows meanwhile; back, the screen shows the new list,
    // as far as its cards were made.
    model->setRoute(Route::overview());
    QCoreApplication::processEvents();
    Recommendation newest = sampleRecommendation(productID, "Newest", testNow);
    awaiting.insert(awaiting.begin(), newest);
    awaiting.pop_back();
    model->setRecommendations(awaiting);
    EXPECT_EQ(decisions->card(newest.id), nullptr);
    model->setRoute(Route::decisions());
    settleDecisionCards(*decisions);
    EXPECT_EQ(decisionCardIDs(*decisions), proposedIDs());
    EXPECT_NE(decisions->card(newest.id), nullptr);
    EXPECT_EQ(decisions->card(firstID), first) << "the cards still listed are kept";
}

TEST(ShownRefresh, RefreshesAtOnceUnlessPutAwayThenOnceWhenShown) {
    QWidget window;
    auto* stack = new QVBoxLayout(&window);
    auto* view = new QWidget(&window);
    stack->addWidget(view);
    int refreshes = 0;
    auto* refresh = new kit::ShownRefresh(*view, [&refreshes] { ++refreshes; });

    // Never shown: at once (a view being built, a test's view).
    refresh->request();
    EXPECT_EQ(refreshes, 1);
    window.show();
    refresh->request();
    EXPECT_EQ(refreshes, 2);

    // Hidden: the requests wait and come as one when it shows.
    view->hide();
    refresh->request();
    refresh->request();
    EXPECT_EQ(refreshes, 2);
    EXPECT_TRUE(refresh->isBehind());
    view->show();
    EXPECT_EQ(refreshes, 3);
    EXPECT_FALSE(refresh->isBehind());

    // A window put away holds its views' refreshes too.
    window.hide();
    refresh->request();
    EXPECT_EQ(refreshes, 3);
    window.show();
    EXPECT_EQ(refreshes, 4);
}

// A window with a screen holding a view, and a part holding another view that can be hidden within it.
struct FoldedScreen {
    QWidget window;
    QWidget* screen = new QWidget(&window);
    QWidget* view = new QWidget(screen);
    QWidget* folded = new QWidget(screen);
    QWidget* inFolded = new QWidget(folded);
    FoldedScreen() {
        (new QVBoxLayout(&window))->addWidget(screen);
        auto* column = new QVBoxLayout(screen);
        column->addWidget(view);
        column->addWidget(folded);
    }
};

TEST(ShownRefresh, CatchesUpBeforeItsScreenShowsUnlessItStaysPutAwayInIt) {
    FoldedScreen parts;
    auto& [window, screen, view, folded, inFolded] = parts;
    int refreshes = 0, foldedRefreshes = 0;
    auto* refresh = new kit::ShownRefresh(*view, [&refreshes] { ++refreshes; });
    auto* foldedRefresh = new kit::ShownRefresh(*inFolded, [&foldedRefreshes] { ++foldedRefreshes; });
    window.show();
    screen->hide();
    folded->hide();
    refresh->request();
    foldedRefresh->request();

    // Before the screen shows: its view refreshes, the one in a part hidden within it waits on.
    kit::catchUpBeforeShowing(*screen);
    EXPECT_EQ(refreshes, 1);
    EXPECT_FALSE(refresh->isBehind());
    EXPECT_EQ(foldedRefreshes, 0);
    EXPECT_TRUE(foldedRefresh->isBehind());
    screen->show();
    EXPECT_EQ(refreshes, 1) << "caught up, it does not refresh again as it shows";
    EXPECT_EQ(foldedRefreshes, 0);

    // Another screen's views are not its to catch up; in a window put away none show.
    screen->hide();
    refresh->request();
    kit::catchUpBeforeShowing(*folded);
    EXPECT_EQ(refreshes, 1);
    screen->show();
    EXPECT_EQ(refreshes, 2);
    screen->hide();
    window.hide();
    refresh->request();
    kit::catchUpBeforeShowing(*screen);
    EXPECT_EQ(refreshes, 2);
}

// A view falling behind while put away tells its window once, so the window can catch its screen up at idle;
// what waits in a screen is what catchUpBeforeShowing would refresh.
TEST(ShownRefresh, TellsItsWindowOnceWhenItFallsBehind) {
    FoldedScreen parts;
    auto& [window, screen, view, folded, inFolded] = parts;
    int refreshes = 0;
    auto* refresh = new kit::ShownRefresh(*view, [&refreshes] { ++refreshes; });
    auto* foldedRefresh = new kit::ShownRefresh(*inFolded, [] {});
    struct Told final : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == kit::fellBehindEvent()) ++count;
            return false;
        }
    } told;
    window.installEventFilter(&told);
    window.show();
    screen->hide();
    folded->hide();

    EXPECT_FALSE(kit::isBehindWithin(*screen));
    foldedRefresh->request();
    EXPECT_FALSE(kit::isBehindWithin(*screen)) << "hidden within the screen, it waits for its own part";
    refresh->request();
    refresh->request();
    QCoreApplication::sendPostedEvents(&window);
    EXPECT_EQ(told.count, 2) << "once for each view falling behind";
    EXPECT_TRUE(kit::isBehindWithin(*screen));
    kit::catchUpBeforeShowing(*screen);
    EXPECT_EQ(refreshes, 1);
    EXPECT_FALSE(kit::isBehindWithin(*screen));
    refresh->request();
    QCoreApplication::sendPostedEvents(&window);
    EXPECT_EQ(told.count, 3) << "behind again, it tells again";
}

// A kept screen that fell behind the model while away is caught up in idle turns, beneath the screen on show,
// so its next visit shows it as it is without catching it up in that visit's frame.
TEST_F(KeptScreens, AKeptScreenThatFellBehindIsCaughtUpBeforeItsNextVisit) {
    const Uuid productID = Uuid::random();
    std::vector<Recommendation> awaiting;
    for (std::size_t index = 0; index < 6; ++index) {
        awaiting.push_back(sampleRecommendation(productID, "R" + std::to_string(index),
                                                testNow - std::chrono::hours(static_cast<int>(index) + 1)));
    }
    model->setRecommendations(awaiting);
    model->setEntries(keptScreenEntries(3));
    model->setHasLoaded(true);
    MainWindow window(*model);
    window.resize(1100, 700);
    window.show();
    QWidget* overview = window.currentScreen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isPreparingScreens(); }, 20000));
    model->setRoute(Route::decisions());
    auto* decisions = dynamic_cast<DecisionsView*>(window.currentScreen());
    ASSERT_NE(decisions, nullptr);
    settleDecisionCards(*decisions);
    model->setRoute(Route::overview());
    ASSERT_EQ(window.currentScreen(), overview);
    const QRect shownAt = decisions->geometry();

    const Recommendation newest = sampleRecommendation(productID, "Newest", testNow);
    awaiting.insert(awaiting.begin(), newest);
    model->setRecommendations(awaiting);
    EXPECT_EQ(decisions->card(newest.id), nullptr) << "away, it does not follow at once";
    EXPECT_TRUE(kit::isBehindWithin(*decisions));
    // The window hears of it in the next turn.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isPreparingScreens());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isPreparingScreens(); }, 20000));
    EXPECT_FALSE(kit::isBehindWithin(*decisions));
    EXPECT_NE(decisions->card(newest.id), nullptr) << "caught up before the visit";
    EXPECT_TRUE(decisions->isHidden());
    EXPECT_TRUE(overview->isVisible());
    EXPECT_EQ(window.currentScreen(), overview);
    EXPECT_EQ(decisions->geometry(), shownAt);

    model->setRoute(Route::decisions());
    EXPECT_EQ(window.currentScreen(), decisions);
    settleDecisionCards(*decisions);
    std::vector<Uuid> proposed;
    for (const Recommendation& item : model->proposedRecommendations()) proposed.push_back(item.id);
    EXPECT_EQ(decisionCardIDs(*decisions), proposed);
}

// A window that shows before the portfolio is read (as at every start) makes a product's page ahead once it is
// read, the first product's, as it makes the other screens ahead, and keeps it aside, hidden, for the first
// product page visited, whichever product that is; a visit after that makes its page.
TEST_F(KeptScreens, AProductsPageIsMadeAheadOnceThePortfolioIsReadAfterTheWindowShows) {
    MainWindow window(*model);
    window.resize(1200, 800);
    window.show();
    QWidget* screens = window.currentScreen()->parentWidget();
    ASSERT_NE(screens, nullptr);
    struct Pages final : QObject {
        std::vector<Uuid> made;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::ChildPolished) {
                if (auto* page = dynamic_cast<ProductDetailView*>(static_cast<QChildEvent*>(event)->child()))
                    made.push_back(page->entry().id());
            }
            return false;
        }
    } pages;
    screens->installEventFilter(&pages);
    const auto keeps = [&window]<class Screen>(const Screen*) {
        const std::vector<QWidget*> kept = window.keptScreens();
        return std::any_of(kept.begin(), kept.end(), [](QWidget* screen) { return dynamic_cast<Screen*>(screen); });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return keeps(static_cast<const DecisionsView*>(nullptr)); }, 20000));
    for (int turn = 0; turn < 20; ++turn) QTest::qWait(5);
    EXPECT_TRUE(pages.made.empty());
    EXPECT_TRUE(window.isPreparingScreens()) << "the page waits for the portfolio";

    const std::vector<PortfolioEntry> entries = keptScreenEntries(3);
    model->setEntries(entries);
    model->setHasLoaded(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isPreparingScreens(); }, 20000));
    EXPECT_EQ(pages.made, std::vector<Uuid>{entries.front().id()});
    letGo(window);
    auto* spare = dynamic_cast<ProductDetailView*>(window.spareScreen());
    ASSERT_NE(spare, nullptr);
    EXPECT_EQ(kit::childrenOfClass<ProductDetailView>(window), QList<ProductDetailView*>{spare});
    EXPECT_FALSE(spare->isVisible());
    EXPECT_EQ(spare->entry().id(), entries.front().id());

    model->setRoute(Route::product(entries[1].id()));
    EXPECT_EQ(window.currentScreen(), spare);
    EXPECT_TRUE(spare->isVisible());
    EXPECT_EQ(spare->entry().id(), entries[1].id());
    EXPECT_EQ(spare->geometry(), window.currentScreen()->parentWidget()->contentsRect());
    EXPECT_EQ(window.spareScreen(), nullptr);
    EXPECT_EQ(window.keptScreens().front(), spare);
    model->setRoute(Route::product(entries[2].id()));
    EXPECT_NE(window.currentScreen(), spare);
    EXPECT_EQ(pages.made, (std::vector<Uuid>{entries.front().id(), entries[2].id()}));
    model->setRoute(Route::product(entries[1].id()));
    EXPECT_EQ(window.currentScreen(), spare) << "kept as a page made for its product";
}

TEST_F(KeptScreens, DecisionsIsMadeAheadOfItsFirstVisitBehindTheShownScreen) {
    model->setEntries(keptScreenEntries(3));
    model->setHasLoaded(true);
    MainWindow window(*model);
    window.resize(1200, 800);
    window.show();
    QWidget* overview = window.currentScreen();
    ASSERT_NE(dynamic_cast<PortfolioView*>(overview), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isPreparingScreens(); }, 20000));
    letGo(window);

    // Kept behind the screen on show, hidden, at its size; the page made for a product waits, hidden, aside.
    EXPECT_EQ(window.currentScreen(), overview);
    EXPECT_TRUE(overview->isVisible());
    const std::vector<QWidget*> kept = window.keptScreens();
    QPointer<QWidget> decisions;
    for (QWidget* screen : kept)
        if (dynamic_cast<DecisionsView*>(screen)) decisions = screen;
    ASSERT_FALSE(decisions.isNull());
    EXPECT_EQ(kept.front(), overview) << "the screen the owner saw comes first";
    EXPECT_TRUE(decisions->isHidden());
    EXPECT_EQ(decisions->geometry(), overview->geometry());
    const QList<ProductDetailView*> pages = kit::childrenOfClass<ProductDetailView>(window);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages.front(), window.spareScreen());
    EXPECT_TRUE(pages.front()->isHidden());

    // The first visit shows the screen made ahead, laid out as one made then would be.
    model->setRoute(Route::decisions());
    EXPECT_EQ(window.currentScreen(), decisions.data());
    EXPECT_TRUE(decisions->isVisible());
    EXPECT_TRUE(overview->isHidden());
    EXPECT_EQ(decisions->geometry(), overview->geometry());
}

} // namespace
} // namespace bw::testsupport
