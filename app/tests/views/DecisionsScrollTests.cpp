// The Decisions screen makes cards only for what the owner can see and about a screenful ahead: the first batch
// when it shows (its first cards at once, the rest on the next turns), the next when the owner nears the end of
// those made; a reload keeps the cards made by id.

#include "app/kit/Palette.h"
#include "app/kit/Screen.h"
#include "app/tests/DecisionsScrolling.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/PortfolioRecords.h"
#include "app/tests/ScreenTestSupport.h"
#include "app/views/board/BoardCards.h"
#include "app/views/board/DecisionsView.h"
#include "app/views/board/ImpactMap.h"
#include "app/views/board/RecommendationCard.h"

#include <QApplication>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <chrono>
#include <map>

namespace bw::testsupport {
namespace {

// Counts the paint events a widget gets.
struct PaintCounter final : QObject {
    explicit PaintCounter(int& paints) : paints_(paints) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints_;
        return false;
    }
    int& paints_;
};

class DecisionsScrolling : public ::testing::Test {
protected:
    void SetUp() override {
        kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
        model = &harness.makeModel();
        for (std::size_t index = 0; index < DecisionsView::cardsPerBatch * 3 + 7; ++index) {
            awaiting.push_back(sampleRecommendation(productID, "R" + std::to_string(index),
                                                    testNow - std::chrono::hours(static_cast<int>(index) + 1)));
        }
        model->setRecommendations(awaiting);
        model->setHasLoaded(true);
    }
    void TearDown() override { settle(*model); }

    std::vector<Uuid> proposedHead(std::size_t count) const {
        std::vector<Uuid> ids;
        for (const Recommendation& item : model->proposedRecommendations()) {
            if (ids.size() == count) break;
            ids.push_back(item.id);
        }
        return ids;
    }

    static int cardsBottom(const DecisionsView& view) { return decisionCardsBottom(view); }

    ModelHarness harness;
    AppModel* model = nullptr;
    const Uuid productID = Uuid::random();
    std::vector<Recommendation> awaiting;
    static constexpr std::size_t batch = DecisionsView::cardsPerBatch;
};

TEST_F(DecisionsScrolling, OnlyTheCardsNearWhatShowsAreMadeAndScrollingToTheEndMakesTheNextBatch) {
    DecisionsView view(*model);
    view.resize(1100, 700);
    view.show();
    // At once the cards in sight, the head of the list: laid out, they reach below what shows.
    const std::size_t atOnce = view.cards().size();
    EXPECT_GE(atOnce, DecisionsView::cardsPerTurn);
    EXPECT_LT(atOnce, batch);
    EXPECT_EQ(decisionCardIDs(view), proposedHead(atOnce)) << "the cards in sight at once";
    layOutDecisions();
    EXPECT_GE(cardsBottom(view), view.scaffold()->scrollArea()->viewport()->height());
    EXPECT_TRUE(view.isBuilding()) << "the rest of the first batch on the next turns";
    EXPECT_EQ(view.awaitingCount(), awaiting.size());

    // Laid out, the screen makes what fills it and a screenful ahead, and then rests.
    settleDecisionCards(view);
    const std::size_t made = view.cards().size();
    ASSERT_LT(made, awaiting.size()) << "nothing is made for the part of the list nobody scrolled to";
    EXPECT_EQ(made % batch, 0U);
    EXPECT_EQ(decisionCardIDs(view), proposedHead(made));
    EXPECT_FALSE(view.isBuilding());
    EXPECT_GT(cardsBottom(view), view.scaffold()->scrollArea()->viewport()->height())
        << "the cards made reach below what shows";
    for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
    EXPECT_EQ(view.cards().size(), made) << "no building in the background";

    // A step down that stays far from the end makes nothing.
    QScrollBar* bar = view.scaffold()->scrollArea()->verticalScrollBar();
    bar->setValue(1);
    settleDecisionCards(view);
    EXPECT_EQ(view.cards().size(), made);

    // At the bottom: one batch more, after the cards made, and the owner's place stays.
    bar->setValue(bar->maximum());
    const int place = bar->value();
    EXPECT_TRUE(view.isBuilding());
    settleDecisionCards(view);
    EXPECT_EQ(view.cards().size(), std::min(awaiting.size(), made + batch));
    EXPECT_EQ(decisionCardIDs(view), proposedHead(view.cards().size()));
    EXPECT_EQ(bar->value(), place) << "cards are added below, nothing above moves";

    // On to the end of the list: every card, and nothing more is scheduled.
    while (view.cards().size() < awaiting.size()) {
        const std::size_t before = view.cards().size();
        scrollDecisionsToEnd(view);
        ASSERT_GT(view.cards().size(), before);
    }
    EXPECT_EQ(decisionCardIDs(view), proposedHead(awaiting.size()));
    bar->setValue(bar->maximum());
    EXPECT_FALSE(view.isBuilding());
}

TEST_F(DecisionsScrolling, AReloadUpdatesTheCardsMadeInPlaceAndKeepsAsManyMade) {
    DecisionsView view(*model);
    view.resize(1100, 700);
    view.show();
    scrollDecisionsToEnd(view);
    const std::vector<Uuid> shown = decisionCardIDs(view);
    const std::size_t made = shown.size();
    ASSERT_LT(made, awaiting.size());
    std::map<Uuid, QPointer<ReorderableCard>> widgets;
    for (const Uuid& id : shown) widgets[id] = view.card(id);

    // One card's title changes and another card leaves the list.
    const Uuid changedID = shown[2];
    const Uuid goneID = shown[1];
    std::vector<Recommendation> next = model->recommendations();
    for (Recommendation& item : next) {
        if (item.id == changedID) item.title = "Changed in place";
        if (item.id == goneID) item.status = RecommendationStatus::accepted;
    }
    model->setRecommendations(next);
    settleDecisionCards(view);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(view.card(changedID), widgets[changedID].data());
    EXPECT_EQ(view.card(changedID)->card()->titleText(), QStringLiteral("Changed in place"));
    EXPECT_EQ(view.card(goneID), nullptr);
    EXPECT_TRUE(widgets[goneID].isNull()) << "the card of a recommendation that left is let go";
    for (const Uuid& id : shown) {
        if (id != goneID) {
            EXPECT_EQ(view.card(id), widgets[id].data()) << "every other card is kept";
        }
    }
    EXPECT_EQ(view.cards().size(), made) << "the next card of the list takes the free place";
    EXPECT_EQ(decisionCardIDs(view), proposedHead(made));
}

TEST_F(DecisionsScrolling, ATallerWindowMakesTheCardsItShows) {
    DecisionsView view(*model);
    view.resize(1100, 400);
    view.show();
    settleDecisionCards(view);
    const std::size_t made = view.cards().size();
    ASSERT_LT(made, awaiting.size());

    view.resize(1100, 4000);
    settleDecisionCards(view);
    EXPECT_GT(view.cards().size(), made);
    EXPECT_EQ(decisionCardIDs(view), proposedHead(view.cards().size()));
    if (view.cards().size() < awaiting.size()) {
        EXPECT_GT(cardsBottom(view), view.scaffold()->scrollArea()->viewport()->height());
    }
}

// Brought up in a window, as a route brings it: the frame that shows the screen holds every card in sight and
// nothing more; the rest of the first batch comes on the turns after it. A lower screen has fewer in sight.
TEST_F(DecisionsScrolling, TheFirstFrameShowsTheCardsInSightAndTheRestFollows) {
    std::map<int, std::size_t> atOnce;
    // Made in its window as a route makes it, and made alone and shown at its size.
    for (const bool alone : {false, true})
        for (const int height : {700, 380}) {
            QWidget window;
            window.resize(1100, height);
            if (!alone) window.show();
            QCoreApplication::processEvents();
            auto* view = alone ? new DecisionsView(*model) : new DecisionsView(*model, &window);
            const std::unique_ptr<DecisionsView> owned(alone ? view : nullptr);
            if (alone)
                view->resize(1100, height);
            else
                view->setGeometry(window.rect());
            int paints = 0;
            PaintCounter counter(paints);
            // The page paints all of the screen, in the screen's place: its paint is the first frame.
            view->scaffold()->installEventFilter(&counter);
            view->show();
            atOnce[height] = view->cards().size();
            for (int turn = 0; turn < 200 && paints == 0; ++turn) QCoreApplication::processEvents();
            ASSERT_GT(paints, 0);
            EXPECT_EQ(view->cards().size(), atOnce[height]) << "no batch in the turn of the first frame";
            EXPECT_EQ(decisionCardIDs(*view), proposedHead(atOnce[height]));
            EXPECT_GE(decisionCardsBottom(*view), view->scaffold()->scrollArea()->viewport()->height())
                << "every card in sight, " << height << " high, alone " << alone;
            // Laid out in that frame: the page scrolled holds every card made, and it scrolls.
            const QWidget* page = view->scaffold()->scrollArea()->widget();
            const ReorderableCard* last = view->cards().back();
            EXPECT_LE(last->mapTo(page, QPoint(0, last->height())).y(), page->height()) << height << " high";
            EXPECT_GT(view->scaffold()->scrollArea()->verticalScrollBar()->maximum(), 0) << height << " high";
            EXPECT_TRUE(view->isBuilding());
            settleDecisionCards(*view);
            EXPECT_GE(view->cards().size(), batch) << "the rest of the first batch follows";
            EXPECT_EQ(decisionCardIDs(*view), proposedHead(view->cards().size()));
        }
    EXPECT_LT(atOnce[380], atOnce[700]);
    EXPECT_LT(atOnce[700], batch);
}

TEST_F(DecisionsScrolling, NoCardsAreMadeWhileTheMapShows) {
    DecisionsView view(*model);
    view.resize(1100, 700);
    view.show();
    settleDecisionCards(view);
    const std::size_t made = view.cards().size();
    view.setShowsMap(true);
    view.resize(1100, 4000);
    settleDecisionCards(view);
    EXPECT_FALSE(view.isBuilding());
    view.setShowsMap(false);
    EXPECT_EQ(view.cards().size(), made) << "back, the cards made show again";
    settleDecisionCards(view);
    EXPECT_GT(view.cards().size(), made) << "and the taller window gets the cards it shows";
}

TEST_F(DecisionsScrolling, TheMapShowsEachCellsHeadAndMoreAsTheOwnerScrollsToItsEnd) {
    DecisionsView view(*model);
    view.resize(1100, 700);
    view.show();
    view.setShowsMap(true);
    settleDecisionCards(view);
    ASSERT_NE(view.impactMap(), nullptr);
    // Every fixture item files into one cell: it shows the head of the list, in priority order.
    const Recommendation& first = awaiting.front();
    ImpactCell* cell = view.impactMap()->cell(first.userImpact, first.effort);
    ASSERT_NE(cell, nullptr);
    const auto cellIDs = [&] {
        std::vector<Uuid> ids;
        for (ImpactItem* item : cell->items()) ids.push_back(item->recommendation().id);
        return ids;
    };
    const std::size_t shown = cell->items().size();
    ASSERT_LT(shown, awaiting.size()) << "no item is made for the part of the map nobody scrolled to";
    EXPECT_EQ(shown % batch, 0U);
    EXPECT_EQ(cellIDs(), proposedHead(shown));
    EXPECT_TRUE(view.cards().empty());

    // Scrolling to the end of the map shows each cell's next items below those shown, which stay.
    const QPointer<ImpactItem> kept = cell->items().front();
    QScrollBar* bar = view.scaffold()->scrollArea()->verticalScrollBar();
    while (cell->items().size() < awaiting.size()) {
        const std::size_t before = cell->items().size();
        bar->setValue(bar->maximum());
        settleDecisionCards(view);
        ASSERT_GT(cell->items().size(), before);
    }
    EXPECT_EQ(cellIDs(), proposedHead(awaiting.size()));
    EXPECT_EQ(cell->items().front(), kept.data());
    bar->setValue(bar->maximum());
    EXPECT_FALSE(view.isBuilding());
}

} // namespace
} // namespace bw::testsupport
