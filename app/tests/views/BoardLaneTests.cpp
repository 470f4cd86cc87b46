// The decision board on a real store: drops on cards and columns (what each takes or refuses and what it
// leaves in the store), the priority asked before parking, the column highlight, the lists of the columns,
// the add-idea buttons, the impact map's rows, cells and markers, the decisions screen and a combined brief
// asked for from ticked cards.

#include "app/kit/Children.h"
#include "app/kit/Controls.h"
#include "app/kit/Layouts.h"
#include "app/kit/Palette.h"
#include "app/kit/Screen.h"
#include "app/model/Editor.h"
#include "app/model/PendingWork.h"
#include "app/tests/DecisionsScrolling.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/PortfolioRecords.h"
#include "app/tests/RequireChild.h"
#include "app/tests/ScreenTestSupport.h"
#include "app/views/board/BoardCards.h"
#include "app/views/board/DecisionsView.h"
#include "app/views/board/ImpactMap.h"
#include "app/views/board/RecommendationBoard.h"
#include "app/views/board/RecommendationCard.h"
#include "app/views/board/RecommendationsTab.h"
#include "app/views/board/SelectionBar.h"
#include "app/views/board/ShippedWork.h"
#include "app/views/product/ProductPage.h"
#include "app/views/shell/MainWindow.h"
#include "core/EUMarket.h"
#include "core/Roadmap.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QUuid>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <map>

namespace bw::testsupport {
namespace {

using std::chrono::hours;

// The caller owns the payload. The drag events made from it hold a bare pointer, so it must live
// until the drop has been handled. A temporary passed as laneTextPayload(text).get() does, because
// it lasts to the end of the whole call expression.
std::unique_ptr<QMimeData> laneTextPayload(const QString& text) {
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    return data;
}

// recommendationPayload hands back a bare pointer, and the unique_ptr takes it over here so that
// it is freed. Using the app's own function, not text written by hand, means the tests drop
// exactly what that function produces.
std::unique_ptr<QMimeData> laneIdPayload(const Uuid& id) { return std::unique_ptr<QMimeData>(recommendationPayload(id)); }

// Sends a drop of `data` to `target` as the window system would; answers whether it was taken.
bool dropOnto(QWidget* target, const QMimeData* data) {
    // The division is done in floating point because the drop event takes a fractional position.
    // The enter event takes whole pixels, so a target 101 wide gives 50.5 here and is rounded for
    // the enter.
    const QPointF middle(target->width() / 2.0, target->height() / 2.0);
    // The enter goes first because a widget may prepare itself on it, as the columns do with their
    // highlight. Whether the enter was accepted is not looked at; the answer of this function
    // comes from the drop alone.
    QDragEnterEvent enter(middle.toPoint(), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent event(middle, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    // The drop starts out as refused, so a true answer below means that handling the event
    // accepted it.
    event.ignore();
    QApplication::sendEvent(target, &event);
    return event.isAccepted();
}

// Each test builds its own world in a fixed order: records go into the store with add(), loaded()
// then makes the model and reads them, and widgets are made on that model last. After a drop or a
// click, a test calls settle() before reading the store, so that the writes it caused are
// finished.
class BoardLanes : public ::testing::Test {
protected:
    // The look is installed before a test makes its first widget. The static_cast is not checked
    // at run time, so the test program must run on a QApplication. The second product is there for
    // cards that have to count as foreign to the first one's board.
    BoardLanes() {
        kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
        product = store().saveProduct(ProductDraft{"Trailmark", "Maps for hikers", {}}, std::nullopt, testNow - hours(48));
        other = store().saveProduct(ProductDraft{"Ledgerly", "Budgets", {}}, std::nullopt, testNow - hours(48));
    }
    // The model stays null in a test that never calls loaded(), such as the one on the drag
    // payload. Otherwise its pending work is finished here, while the harness and the store still
    // exist: members are destroyed after this body has run.
    ~BoardLanes() override {
        if (model) settle(*model);
    }

    PortfolioStore& store() { return *harness.store; }

    // A stored recommendation of the product, created `age` hours ago (older ones sort later).
    Recommendation add(const Uuid& productID, const std::string& title, int age,
                       RecommendationStatus status = RecommendationStatus::proposed,
                       RatingLevel impact = RatingLevel::medium) {
        Recommendation recommendation = sampleRecommendation(productID, title, testNow - hours(age));
        recommendation.status = status;
        recommendation.userImpact = impact;
        // A parked record also carries a priority and the time of parking. Both are filled in by
        // hand here because the record goes straight into the store, without passing through the
        // model's parking step.
        if (status == RecommendationStatus::parked) {
            recommendation.parkedPriority = RatingLevel::low;
            recommendation.parkedAt = testNow - hours(age);
        }
        // The write goes past the model. A test that adds records after loaded() therefore reloads
        // the model before it expects to see them on a screen.
        store().insertRecommendations({recommendation});
        // This is the record as it was inserted. It does not follow later changes, so tests use
        // its id and read the current state through stored().
        return recommendation;
    }

    // The board of a tab on a product's page: made on the turn after the page's first frame.
    static RecommendationBoard* boardOnPage(RecommendationsTab& tab) {
        // qWaitFor keeps the event loop turning for up to ten seconds, which is what lets the page
        // make its board. On a timeout the answer is null, so the caller's ASSERT_NE reports it
        // before the pointer is used.
        if (!QTest::qWaitFor([&] { return tab.board() != nullptr; }, 10000)) return nullptr;
        return tab.board();
    }

    // Shows `window` at 1280 by 600 on the product's page: the page, or null when another screen shows.
    ProductDetailView* showProductPage(MainWindow& window) {
        // The small height matters: at 600 pixels the board starts below the visible part of the
        // page, and several tests rest on that and assert it with kit::outOfSight.
        window.resize(1280, 600);
        window.show();
        model->setRoute(Route::product(product));
        return dynamic_cast<ProductDetailView*>(window.currentScreen());
    }
    // The same, and the page's recommendations tab (null without the page or the tab).
    RecommendationsTab* showRecommendationsTab(MainWindow& window) {
        // Pointers to the page and the tab belong to the window's widgets, so callers use them
        // while the window lives and check for null first.
        ProductDetailView* page = showProductPage(window);
        return page ? kit::childOfClass<RecommendationsTab>(*page) : nullptr;
    }

    // Reads the whole list afresh from the store and searches it for the id, so a test sees what
    // was really written and not what the model holds in memory. An unknown id records a failure
    // and gives back a default record, so the test goes on and its later comparisons run against
    // that default.
    Recommendation stored(const Uuid& id) {
        for (const Recommendation& recommendation : store().fetchRecommendations())
            if (recommendation.id == id) return recommendation;
        ADD_FAILURE() << "no recommendation " << id.text();
        return {};
    }

    // Makes the model and waits until its first reload has finished. makeModel returns a
    // reference, so the pointer kept here does not own the model. The fixture's other helpers and
    // its destructor use that pointer, so entry(), awaitingTitles() and the page helpers need this
    // call first.
    AppModel& loaded() {
        model = &harness.makeModel();
        await(model->reload());
        return *model;
    }

    // A missing product is reported with EXPECT and answered with an empty entry, because
    // GoogleTest's ASSERT macros can be used just in functions that return void.
    PortfolioEntry entry(const Uuid& id) {
        auto found = model->entry(id);
        EXPECT_TRUE(found);
        return found ? *found : PortfolioEntry{};
    }

    // A lane hands out its cards as plain widgets, since two card classes occur: the awaiting lane
    // is asked for ReorderableCard and the accepted one for MovableCard. Both casts are tried on
    // each widget. One that is neither adds no title, which shows up as a list that is too short.
    static std::vector<std::string> titlesOf(const std::vector<QWidget*>& cards) {
        std::vector<std::string> titles;
        for (QWidget* widget : cards) {
            if (auto* card = dynamic_cast<ReorderableCard*>(widget)) titles.push_back(card->recommendation().title);
            if (auto* card = dynamic_cast<MovableCard*>(widget)) titles.push_back(card->recommendation().title);
        }
        return titles;
    }

    // The model's list runs over the whole portfolio, and filtering keeps its order. If it holds
    // A, Elsewhere, B and Elsewhere belongs to another product, the answer is A, B, which is what
    // that product's awaiting lane should show.
    std::vector<std::string> awaitingTitles(const Uuid& productID) {
        std::vector<std::string> titles;
        for (const Recommendation& recommendation : model->proposedRecommendations())
            if (recommendation.productID == productID) titles.push_back(recommendation.title);
        return titles;
    }

    // Declared before the other members and so destroyed after them. The model pointer below
    // refers to something obtained from this harness and must not be used once it is gone.
    ModelHarness harness;
    AppModel* model = nullptr;
    Uuid product;
    Uuid other;
};

// The length 36 is 32 hexadecimal digits and four hyphens. Comparing the text with its own
// upper-case form checks the letters alone, since digits and hyphens do not change.
TEST_F(BoardLanes, TheDragPayloadIsTheUpperCaseIdAndOnlyUuidTextIsRead) {
    const Uuid id = Uuid::random();
    const auto payload = laneIdPayload(id);
    EXPECT_EQ(payload->text().size(), 36);
    EXPECT_EQ(payload->text(), payload->text().toUpper());
    EXPECT_EQ(droppedRecommendationID(payload.get()), id);

    QMimeData nothing;
    EXPECT_FALSE(droppedRecommendationID(&nothing));
    EXPECT_FALSE(droppedRecommendationID(nullptr));
    // Each text is near to an id or plainly none: empty, ordinary words, an id in braces (38
    // characters), an id with a line end (37) and an id short of its last character (35). They pin
    // the reader to the exact 36-character form, so a more lenient parser would fail here.
    for (const QString& text : {QString(), QStringLiteral("Offline maps"),
                                QUuid::fromString(payload->text()).toString(), // braces
                                payload->text() + QStringLiteral("\n"), payload->text().left(35)}) {
        EXPECT_FALSE(droppedRecommendationID(laneTextPayload(text).get())) << text.toStdString();
    }
}

TEST_F(BoardLanes, ACardDroppedOnACardStandsDirectlyBeforeItAndRanksThePortfolio) {
    const Recommendation a = add(product, "A", 1);
    const Recommendation b = add(product, "B", 2);
    const Recommendation c = add(product, "C", 3);
    const Recommendation d = add(product, "D", 4);
    const Recommendation foreign = add(other, "E", 5);
    loaded();
    RecommendationsTab tab(*model, entry(product));
    tab.resize(1100, 900);
    tab.show();
    // A tab made directly on the model, outside the product page, has its board as soon as it is
    // constructed, so no waiting is needed here.
    BoardLane* awaiting = tab.board()->lane(RecommendationStatus::proposed);
    // The ages 1 to 4 hours set this order, newest first, as no card has an owner's rank yet.
    ASSERT_EQ(titlesOf(awaiting->cards()), (std::vector<std::string>{"A", "B", "C", "D"}));
    const std::vector<QWidget*> before = awaiting->cards();

    // A on itself: taken, but nothing is written.
    EXPECT_TRUE(dropOnto(awaiting->reorderableCard(a.id), laneIdPayload(a.id).get()));
    // Finishing the model's work first makes the next check meaningful: a rank written late by the
    // drop would otherwise be missed.
    settle(*model);
    EXPECT_FALSE(stored(a.id).ownerRank);

    // A on C gives B, A, C, D; every awaiting recommendation of the portfolio gets its rank.
    EXPECT_TRUE(dropOnto(awaiting->reorderableCard(c.id), laneIdPayload(a.id).get()));
    settle(*model);
    // Ranks count from 0 across both products. Taking A out leaves B, C, D; putting it before C
    // gives B 0, A 1, C 2, D 3, and then Ledgerly's card 4, although that card is not on this
    // board.
    EXPECT_EQ(titlesOf(awaiting->cards()), (std::vector<std::string>{"B", "A", "C", "D"}));
    EXPECT_EQ(stored(b.id).ownerRank, 0);
    EXPECT_EQ(stored(a.id).ownerRank, 1);
    EXPECT_EQ(stored(c.id).ownerRank, 2);
    EXPECT_EQ(stored(d.id).ownerRank, 3);
    EXPECT_EQ(stored(foreign.id).ownerRank, 4) << "the other product keeps its place after these";
    // The same card widgets, moved rather than made again.
    std::vector<QWidget*> after = awaiting->cards();
    // The drop changed the order, so both lists of pointers are sorted before they are compared.
    // Equal lists then mean the same widget objects, with none added, dropped or replaced.
    std::sort(after.begin(), after.end());
    std::vector<QWidget*> sortedBefore = before;
    std::sort(sortedBefore.begin(), sortedBefore.end());
    EXPECT_EQ(after, sortedBefore);

    // A card refuses text that is not a card's id.
    EXPECT_FALSE(dropOnto(awaiting->reorderableCard(c.id), laneTextPayload(QStringLiteral("Offline maps")).get()));
    QMimeData noText;
    EXPECT_FALSE(dropOnto(awaiting->reorderableCard(c.id), &noText));
}

TEST_F(BoardLanes, AParkedCardDroppedOnAnAwaitingCardIsRestoredAboveIt) {
    const Recommendation a = add(product, "A", 1);
    const Recommendation b = add(product, "B", 2);
    // At three hours old this card would come after A and B by age. Finding it between them
    // afterwards shows that the place of the drop decided, not the age.
    const Recommendation parked = add(product, "Parked", 3, RecommendationStatus::parked);
    loaded();
    RecommendationsTab tab(*model, entry(product));
    tab.show();
    EXPECT_TRUE(dropOnto(tab.board()->lane(RecommendationStatus::proposed)->reorderableCard(b.id),
                     laneIdPayload(parked.id).get()));
    settle(*model);
    // One drop has two effects, checked separately: the status in the store goes back to proposed,
    // and the card takes its place before B both in the model's order and in the lane on screen.
    EXPECT_EQ(stored(parked.id).status, RecommendationStatus::proposed);
    EXPECT_EQ(awaitingTitles(product), (std::vector<std::string>{"A", "Parked", "B"}));
    EXPECT_EQ(titlesOf(tab.board()->lane(RecommendationStatus::proposed)->cards()),
              (std::vector<std::string>{"A", "Parked", "B"}));
    EXPECT_TRUE(titlesOf(tab.board()->lane(RecommendationStatus::parked)->cards()).empty());
}

TEST_F(BoardLanes, ColumnsTakeOnlyCardsOfThisBoardThatMayMoveThere) {
    const Recommendation awaiting = add(product, "Awaiting", 1);
    const Recommendation parked = add(product, "Parked", 2, RecommendationStatus::parked);
    // Built by hand because add() sets no brief. An accepted status together with a brief lineage
    // id is what makes this a card with a brief for the refusals below.
    Recommendation briefed = sampleRecommendation(product, "Briefed", testNow - hours(3));
    briefed.status = RecommendationStatus::accepted;
    briefed.briefLineageID = Uuid::random();
    store().insertRecommendations({briefed});
    const Recommendation foreign = add(other, "Elsewhere", 4);
    loaded();
    // This board stands without a tab and is given its list directly. The foreign card is in the
    // model but not in that list, which lets the test tell an id the model knows from an id this
    // board shows.
    RecommendationBoard board(*model, model->recommendationsForProduct(product), product);
    board.show();

    using S = RecommendationStatus;
    // Each case owns its payload through a unique_ptr, so the cases are moved into the vector and
    // the payloads stay alive until the loop below has dropped them.
    struct Case {
        const char* name;
        std::unique_ptr<QMimeData> data;
        S lane;
    };
    std::vector<Case> refused;
    refused.push_back({"an awaiting card on its own column", laneIdPayload(awaiting.id), S::proposed});
    refused.push_back({"a parked card on its own column", laneIdPayload(parked.id), S::parked});
    refused.push_back({"a card with a brief to Awaiting", laneIdPayload(briefed.id), S::proposed});
    refused.push_back({"a card with a brief to Parked", laneIdPayload(briefed.id), S::parked});
    // Five payloads on three lanes make fifteen cases, nineteen with the four above. The foreign
    // card is awaiting, so Accepted and Parked would be open to it by its status; what rules it
    // out is that it belongs to another board.
    for (S lane : {S::proposed, S::accepted, S::parked}) {
        refused.push_back({"another board's card", laneIdPayload(foreign.id), lane});
        refused.push_back({"text that is no id", laneTextPayload(QStringLiteral("Offline maps")), lane});
        refused.push_back({"an id in braces", laneTextPayload(QUuid::createUuid().toString()), lane});
        refused.push_back({"an id nobody has", laneIdPayload(Uuid::random()), lane});
        refused.push_back({"no text at all", std::make_unique<QMimeData>(), lane});
    }
    for (const Case& c : refused) {
        EXPECT_FALSE(dropOnto(board.lane(c.lane)->column(), c.data.get())) << c.name;
        // Checked after each refusal because a drop on Parked opens a question before anything is
        // stored. Looking at the store alone would not notice a refused drop that still asked for
        // a priority.
        EXPECT_FALSE(board.parking()) << c.name;
    }
    // A card takes the drop of a briefed card's id, and the model leaves it where it is.
    EXPECT_TRUE(dropOnto(board.lane(S::proposed)->reorderableCard(awaiting.id), laneIdPayload(briefed.id).get()));
    // The store is read after all the refusals and the one drop on a card, so a status or rank
    // changed by one of them shows up in the checks that follow.
    settle(*model);
    EXPECT_EQ(stored(awaiting.id).status, S::proposed);
    EXPECT_EQ(stored(parked.id).status, S::parked);
    EXPECT_EQ(stored(briefed.id).status, S::accepted);
    EXPECT_FALSE(stored(briefed.id).ownerRank);
    EXPECT_FALSE(stored(awaiting.id).ownerRank);
    EXPECT_EQ(stored(foreign.id).status, S::proposed);

    // Accepted takes the awaiting card; Awaiting takes the parked one back without a rank.
    EXPECT_TRUE(dropOnto(board.lane(S::accepted)->column(), laneIdPayload(awaiting.id).get()));
    // A drop on the column itself names no card to stand before. The parked card therefore comes
    // back without an owner's rank and takes its place by the ordinary order.
    EXPECT_TRUE(dropOnto(board.lane(S::proposed)->column(), laneIdPayload(parked.id).get()));
    settle(*model);
    EXPECT_EQ(stored(awaiting.id).status, S::accepted);
    EXPECT_EQ(stored(parked.id).status, S::proposed);
    EXPECT_FALSE(stored(parked.id).ownerRank);
    // dropOnto sends an enter before the drop, which lights the column. Qt sends no drag leave
    // after a drop, so the drop has to clear the highlight itself or the column would stay lit.
    EXPECT_FALSE(board.targetLane()) << "a drop ends the highlight";
}

TEST_F(BoardLanes, ADropOnParkedAsksThePriorityFirst) {
    // The title contains markup on purpose, so the test can tell text shown as written from text
    // that the dialog has rendered.
    const Recommendation awaiting = add(product, "Offline <b>maps</b>", 1);
    loaded();
    RecommendationsTab tab(*model, entry(product));
    tab.show();
    RecommendationBoard& board = *tab.board();
    QWidget* parkedColumn = board.lane(RecommendationStatus::parked)->column();

    // The drop counts as taken although nothing is parked yet: it stores which recommendation is
    // waiting in parking() and opens the dialog. The status changes when a priority button is
    // pressed.
    ASSERT_TRUE(dropOnto(parkedColumn, laneIdPayload(awaiting.id).get()));
    ASSERT_TRUE(board.parking());
    EXPECT_EQ(board.parking()->id, awaiting.id);
    QMessageBox* dialog = board.parkingDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Park with which priority?"));
    EXPECT_EQ(dialog->informativeText(), QStringLiteral("Offline <b>maps</b>"));
    bool plain = false;
    // The message box shows the informative text in a label, found here by its text. By default a
    // QLabel guesses the format from the content and would turn this title's markup into bold
    // type. The flag stays false if no label matches, so a missing label fails too.
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->text() == dialog->informativeText()) plain = label->textFormat() == Qt::PlainText;
    EXPECT_TRUE(plain) << "the title is shown as written";
    std::vector<QString> buttons;
    for (QAbstractButton* button : dialog->buttons()) buttons.push_back(button->text());
    // The number guards against a button being added or lost; the test itself presses just two of
    // the four, Cancel and High.
    EXPECT_EQ(buttons.size(), 4U);

    // Cancel leaves the card where it was.
    requireChild<QPushButton>(*dialog, QStringLiteral("park-Cancel"))->click();
    // Cancel must undo the waiting state and leave the store alone. The second drop below also
    // shows that a cancelled question does not block the next one.
    settle(*model);
    EXPECT_FALSE(board.parking());
    EXPECT_EQ(stored(awaiting.id).status, RecommendationStatus::proposed);

    // High parks it with that priority and no note.
    ASSERT_TRUE(dropOnto(parkedColumn, laneIdPayload(awaiting.id).get()));
    // The dialog is asked for again, not taken from the pointer above, which belongs to the
    // cancelled question.
    requireChild<QPushButton>(*board.parkingDialog(), QStringLiteral("park-High"))->click();
    settle(*model);
    EXPECT_FALSE(board.parking());
    const Recommendation parked = stored(awaiting.id);
    EXPECT_EQ(parked.status, RecommendationStatus::parked);
    EXPECT_EQ(parked.parkedPriority, RatingLevel::high);
    // Both an absent note and an empty one pass, since either means that no note was written.
    EXPECT_FALSE(parked.parkedNote && !parked.parkedNote->empty());
    // The tab's window is too short for its columns one under another: the Parked column lies below its end,
    // out of sight, and makes its card on a later turn.
    board.finishBuilding();
    EXPECT_EQ(titlesOf(board.lane(RecommendationStatus::parked)->cards()),
              (std::vector<std::string>{"Offline <b>maps</b>"}));
}

TEST_F(BoardLanes, TheHighlightFollowsTheLastColumnEntered) {
    add(product, "A", 1);
    loaded();
    RecommendationBoard board(*model, model->recommendationsForProduct(product), product);
    board.show();
    using S = RecommendationStatus;
    // Text that is no id is enough here: entering a column lights it without asking whether the
    // payload could be dropped.
    const auto text = laneTextPayload(QStringLiteral("anything"));
    // Sends the bare enter, without the drop that dropOnto adds, because a drop would end the
    // highlight that this test wants to look at.
    const auto enter = [&](S lane) {
        QDragEnterEvent event(QPoint(5, 5), Qt::MoveAction, text.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(board.lane(lane)->column(), &event);
        return event.isAccepted();
    };
    const auto leave = [&](S lane) {
        QDragLeaveEvent event;
        QApplication::sendEvent(board.lane(lane)->column(), &event);
    };
    EXPECT_TRUE(enter(S::proposed)) << "the highlight shows whether or not the drop would be taken";
    EXPECT_EQ(board.targetLane(), S::proposed);
    leave(S::proposed);
    EXPECT_FALSE(board.targetLane());

    // Into Accepted before Awaiting hears the leave, and the other way round: only Accepted stays lit.
    const auto lit = [&] {
        // Collects what the columns themselves show, while targetLane() is what the board
        // remembers. Checking both catches a board whose state is right but whose columns were not
        // all repainted to match.
        std::vector<S> shown;
        for (S lane : {S::proposed, S::accepted, S::parked})
            if (board.lane(lane)->column()->isHighlighted()) shown.push_back(lane);
        return shown;
    };
    board.enterLane(S::proposed);
    EXPECT_EQ(lit(), std::vector<S>{S::proposed});
    // This order is the delicate one. The target goes from proposed to accepted, and the late
    // leave of proposed must then change nothing because proposed is no longer the target. A leave
    // that cleared the target without comparing lanes would put out the column under the pointer.
    board.enterLane(S::accepted);
    board.leaveLane(S::proposed);
    EXPECT_EQ(board.targetLane(), S::accepted);
    EXPECT_EQ(lit(), std::vector<S>{S::accepted});
    board.leaveLane(S::accepted);
    EXPECT_FALSE(board.targetLane());
    EXPECT_TRUE(lit().empty());
    // The tidy order, leave before enter, has to end in the same state as the one above.
    board.enterLane(S::proposed);
    board.leaveLane(S::proposed);
    board.enterLane(S::accepted);
    EXPECT_EQ(board.targetLane(), S::accepted);
    board.leaveLane(S::accepted);
    EXPECT_FALSE(board.targetLane());
}

TEST_F(BoardLanes, ColumnsListTheirCardsAndTheShippedWorkSitsBelow) {
    // The store holds no recommendations in this test. Items are handed straight to the board, and
    // the briefs and roadmap items they refer to are set in the model.
    loaded();
    const Uuid id = product;
    const auto make = [&](const char* title, RecommendationStatus status) {
        Recommendation r = sampleRecommendation(id, title, testNow);
        r.status = status;
        return r;
    };
    // Ties three records together through one lineage id: the recommendation points to it, the
    // brief carries it and the roadmap item is planned for it. The stage that places a card is
    // thus found by way of the lineage and not in the recommendation. Without a stage no roadmap
    // item is made.
    const auto briefed = [&](const char* title, std::optional<WorkStage> stage) {
        Recommendation r = make(title, RecommendationStatus::accepted);
        r.briefLineageID = Uuid::random();
        DesignBrief brief;
        brief.id = Uuid::random();
        brief.lineageID = *r.briefLineageID;
        brief.productID = id;
        brief.recommendationIDs = {r.id};
        // The model's list is copied, extended and set as a whole, so the briefs made by earlier
        // calls are kept. The roadmap items below are handled the same way.
        auto briefs = model->briefs();
        briefs.push_back(brief);
        model->setBriefs(briefs);
        if (stage) {
            auto items = model->roadmapItems();
            RoadmapItem item = RoadmapItem::planned(*r.briefLineageID, id);
            item.stage = *stage;
            items.push_back(item);
            model->setRoadmapItems(items);
        }
        return r;
    };
    // All declined: three empty columns and no shipped work.
    RecommendationBoard board(*model, {make("Gone", RecommendationStatus::declined)}, id);
    board.resize(1000, 800);
    board.show();
    for (RecommendationStatus lane :
         {RecommendationStatus::proposed, RecommendationStatus::accepted, RecommendationStatus::parked}) {
        // A declined item belongs to none of the three columns, so the board is given one item and
        // still shows zero everywhere, with the empty note in each column.
        EXPECT_EQ(board.lane(lane)->count()->text(), QStringLiteral("0"));
        EXPECT_TRUE(board.lane(lane)->nothingHere()->isVisible());
    }
    EXPECT_FALSE(board.shippedWork()->isVisible());

    const Recommendation inProgress = briefed("In progress", WorkStage::inProgress);
    const Recommendation planned = briefed("Planned", std::nullopt);
    const Recommendation shipped = briefed("Shipped", WorkStage::shipped);
    const Recommendation noBrief = make("No brief", RecommendationStatus::accepted);
    // The order given here differs from the order expected in Accepted: cards without a brief come
    // first, then planned ones, then those in progress. The shipped item leaves the column for the
    // shipped work below, so the count is 3 although four of the items have the accepted status.
    board.setItems({inProgress, planned, shipped, noBrief, make("Parked", RecommendationStatus::parked)});
    EXPECT_EQ(titlesOf(board.lane(RecommendationStatus::accepted)->cards()),
              (std::vector<std::string>{"No brief", "Planned", "In progress"}));
    EXPECT_EQ(board.lane(RecommendationStatus::accepted)->count()->text(), QStringLiteral("3"));
    EXPECT_FALSE(board.lane(RecommendationStatus::accepted)->nothingHere()->isVisible());
    EXPECT_TRUE(board.shippedWork()->isVisible());
    EXPECT_FALSE(board.lane(RecommendationStatus::accepted)->movableCard(planned.id)->isDraggable())
        << "a card with a brief cannot be picked up";
    EXPECT_TRUE(board.lane(RecommendationStatus::accepted)->movableCard(noBrief.id)->isDraggable());

    // The impact map takes the place of the columns and the shipped work, with the awaiting ones only.
    board.setItems({make("Awaiting", RecommendationStatus::proposed), shipped, noBrief});
    // One label serves both views and changes its text with them, so the same pointer is checked
    // before and after each switch.
    auto* hint = requireChild<QLabel>(&board, QStringLiteral("boardHint"));
    EXPECT_TRUE(hint->text().startsWith(QStringLiteral("Drag cards")));
    board.mapChoice()->click();
    // Nothing on the map is dragged or ticked: the hint says what is done there instead.
    EXPECT_EQ(hint->text(), QString::fromUtf8(impactMapHint));
    ASSERT_NE(board.impactMap(), nullptr);
    EXPECT_TRUE(board.impactMap()->isVisible());
    EXPECT_FALSE(board.lanes()->isVisible());
    EXPECT_FALSE(board.shippedWork()->isVisible());
    // Of the three items now on the board one is awaiting; the shipped one and the accepted one
    // without a brief stay off the map.
    ASSERT_EQ(board.impactMap()->items().size(), 1U);
    EXPECT_EQ(board.impactMap()->items()[0].title, "Awaiting");
    // Switching back hides the map and does not remove it, which is why impactMap() can still be
    // asked for its visibility afterwards.
    board.boardChoice()->click();
    EXPECT_TRUE(hint->text().startsWith(QStringLiteral("Drag cards")));
    EXPECT_FALSE(board.impactMap()->isVisible());
    EXPECT_TRUE(board.lanes()->isVisible());
    EXPECT_TRUE(board.shippedWork()->isVisible());
}

TEST_F(BoardLanes, AReloadUpdatesTheChangedCardInPlace) {
    const Recommendation a = add(product, "A", 1);
    const Recommendation b = add(product, "B", 2);
    loaded();
    RecommendationsTab tab(*model, entry(product));
    tab.show();
    BoardLane* awaiting = tab.board()->lane(RecommendationStatus::proposed);
    // The addresses are kept because the test is about identity: an update must reach the existing
    // card widget, and a card made again would have another address even with the right text.
    ReorderableCard* first = awaiting->reorderableCard(a.id);
    ReorderableCard* second = awaiting->reorderableCard(b.id);

    std::vector<Recommendation> changed = model->recommendations();
    for (Recommendation& r : changed)
        if (r.id == b.id) r.title = "B, sharper";
    // The new title goes into the model and not into the store. Setting the list is enough to make
    // the lane compare its cards with it and update the one that changed.
    model->setRecommendations(changed);
    EXPECT_EQ(awaiting->reorderableCard(a.id), first);
    EXPECT_EQ(awaiting->reorderableCard(b.id), second);
    EXPECT_EQ(second->card()->titleText(), QStringLiteral("B, sharper"));
    // A reload that changes nothing keeps every card as it is.
    await(model->reload());
    EXPECT_EQ(awaiting->reorderableCard(a.id), first);
    EXPECT_EQ(awaiting->reorderableCard(b.id), second);
}

TEST_F(BoardLanes, ALongColumnShowsItsFirstCardsAtOnceAndTheRestInBatchesKeepingThemThroughAReload) {
    // Sizes are given in terms of the lane's own batch constant, so the test keeps its meaning if
    // that number is changed.
    const std::size_t batch = BoardLane::cardsPerBatch;
    std::vector<Recommendation> added;
    for (std::size_t index = 0; index < batch * 4 + 5; ++index) {
        // The age grows with the index, so Idea 0 is the newest and stands at the head of the
        // lane.
        added.push_back(add(product, "Idea " + std::to_string(index), static_cast<int>(index) + 1));
    }
    loaded();
    // A short window: the column shows few cards of it.
    QWidget window;
    window.resize(1200, 300);
    window.show();
    // The tab gets a window 300 pixels tall as its parent, because the number of cards made at
    // once depends on how much of the column the window can show.
    RecommendationsTab tab(*model, entry(product), &window);
    tab.resize(1200, 300);
    tab.show();
    BoardLane* awaiting = tab.board()->lane(RecommendationStatus::proposed);
    // At once only what the window can show of the column (no card is under 96 pixels tall), at the head of
    // the list; the count tells the whole column.
    EXPECT_EQ(awaiting->cards().size(), static_cast<std::size_t>(300 / 96 + 1));
    // The number checked above is 300 / 96 = 3 in whole numbers, plus one, so four cards. The list
    // is longer than that by far, and the lane must say that it still has work to do.
    EXPECT_TRUE(awaiting->isBuilding());
    // Its next turn adds one batch after them.
    const std::size_t atOnce = awaiting->cards().size();
    while (awaiting->isBuilding() && awaiting->cards().size() == atOnce) QCoreApplication::processEvents();
    ASSERT_TRUE(awaiting->isBuilding());
    // With four cards at once and 4 * batch + 5 in all, the smaller number is batch + 4: one full
    // batch has been added and nothing beyond it.
    EXPECT_EQ(awaiting->cards().size(), std::min(added.size(), atOnce + batch));
    EXPECT_EQ(titlesOf(awaiting->cards()).front(), "Idea 0");
    EXPECT_EQ(awaiting->count()->text(), QString::number(added.size()));
    EXPECT_EQ(titlesOf(awaiting->cards()).front(), "Idea 0");

    // A change while the rest is being made keeps the cards made and updates the changed one in place.
    ReorderableCard* first = awaiting->reorderableCard(added[0].id);
    std::vector<Recommendation> changed = model->recommendations();
    for (Recommendation& r : changed)
        if (r.id == added[0].id) r.title = "Idea 0, sharper";
    model->setRecommendations(changed);
    EXPECT_EQ(awaiting->reorderableCard(added[0].id), first);
    EXPECT_EQ(first->card()->titleText(), QStringLiteral("Idea 0, sharper"));

    while (awaiting->isBuilding()) QCoreApplication::processEvents();
    ASSERT_EQ(awaiting->cards().size(), added.size());
    EXPECT_EQ(awaiting->reorderableCard(added[0].id), first);
    // The cards were made in several turns with a change in between, so the final order is
    // compared with the model's own order and not just counted.
    EXPECT_EQ(titlesOf(awaiting->cards()), awaitingTitles(product));
}

// Cards made over several turns, the columns taking turns, are each reached by Tab: the window's focus chain
// passes every card of a column once, in the column's order, each card's own tick box with it.
TEST_F(BoardLanes, TabReachesEachCardOfEachColumnWhateverTurnMadeIt) {
    // Three batches and two cards more make sure that the lanes need several turns, and the last
    // batch is not a full one.
    const std::size_t count = BoardLane::cardsPerBatch * 3 + 2;
    for (std::size_t index = 0; index < count; ++index) {
        add(product, "Awaiting " + std::to_string(index), static_cast<int>(index) + 1);
        add(product, "Parked " + std::to_string(index), static_cast<int>(index) + 1, RecommendationStatus::parked);
    }
    loaded();
    RecommendationsTab tab(*model, entry(product));
    tab.resize(1200, 600);
    tab.show();
    BoardLane* awaiting = tab.board()->lane(RecommendationStatus::proposed);
    BoardLane* parkedLane = tab.board()->lane(RecommendationStatus::parked);
    // A precondition of the test: if all cards had been made at once, the focus chain would be in
    // order without proving anything about batches.
    ASSERT_TRUE(awaiting->isBuilding());
    while (awaiting->isBuilding() || parkedLane->isBuilding()) QCoreApplication::processEvents();

    // The focus chain once round, as the column and card each Tab stop belongs to.
    std::map<RecommendationStatus, std::vector<std::size_t>> met;
    // Qt's focus chain is a ring, so following it from any widget leads back to that widget. The
    // do-while form is needed because the walk begins at the place where it ends.
    QWidget* start = &tab;
    QWidget* at = start;
    do {
        // The ring also holds widgets that Tab skips. They are passed over here, as their place in
        // the ring does not matter to someone using the keyboard.
        if (at->focusPolicy() & Qt::TabFocus) {
            for (BoardLane* lane : {awaiting, parkedLane}) {
                const std::vector<QWidget*> cards = lane->cards();
                for (std::size_t index = 0; index < cards.size(); ++index) {
                    // A stop belongs to a card if it is the card itself or lies inside it, such as
                    // the card's tick box.
                    if (cards[index] != at && !cards[index]->isAncestorOf(at)) continue;
                    std::vector<std::size_t>& stops = met[lane->lane()];
                    // Neighbouring stops in one card count as one visit, so 0, 0, 1, 1 becomes 0,
                    // 1. A card that is reached again later is recorded again: 0, 1, 0 stays as it
                    // is and fails the comparison with 0, 1, 2 and so on.
                    if (stops.empty() || stops.back() != index) stops.push_back(index);
                }
            }
        }
        at = at->nextInFocusChain();
    } while (at != start);
    std::vector<std::size_t> inOrder(count);
    for (std::size_t index = 0; index < count; ++index) inOrder[index] = index;
    for (BoardLane* lane : {awaiting, parkedLane}) {
        // The number of cards is checked first, so that a lane with missing cards is reported as
        // such and not as a wrong focus order.
        ASSERT_EQ(lane->cards().size(), count);
        EXPECT_EQ(met[lane->lane()], inOrder) << laneTitle(lane->lane()).toStdString();
    }
}

// On a product's page the board starts at the fold or below it: the frame that shows the page holds the page's
// head, the tab bar and the chosen tab's controls; the board with its lanes' headers comes on the turn after that
// frame, with no cards; the cards follow in batches on the turns after the board's frame, in each lane's order and
// laid out one under another. Once the page is laid out, a card a reload brings is made at once where its lane is
// in sight and on a later turn where it is not.
TEST_F(BoardLanes, OnAProductsPageTheCardsFollowTheFirstFrameAndComeAtOnceWhereTheLaneIsInSight) {
    const std::size_t count = BoardLane::cardsPerBatch * 2 + 3;
    for (std::size_t index = 0; index < count; ++index) {
        add(product, "Awaiting " + std::to_string(index), static_cast<int>(index) + 1);
        add(product, "Parked " + std::to_string(index), static_cast<int>(index) + 1, RecommendationStatus::parked);
    }
    loaded();
    MainWindow window(*model);
    auto* page = showProductPage(window);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->tab(), ProductTab::recommendations);
    auto* tab = kit::childOfClass<RecommendationsTab>(*page);
    ASSERT_NE(tab, nullptr);
    // Looked at before the event loop has had a turn. The tab has to say that it is still
    // building, or a caller would take the page without a board for the finished one.
    EXPECT_EQ(tab->board(), nullptr) << "the page's first frame holds no board";
    EXPECT_TRUE(tab->isBuilding());
    QCoreApplication::processEvents();
    EXPECT_EQ(tab->board(), nullptr) << "nor does the turn that lays out and paints the page";
    RecommendationBoard* board = boardOnPage(*tab);
    ASSERT_NE(board, nullptr);
    EXPECT_FALSE(tab->isBuilding());
    BoardLane* awaiting = board->lane(RecommendationStatus::proposed);
    BoardLane* parkedLane = board->lane(RecommendationStatus::parked);
    // Looks at all three lanes, although no accepted cards were added, so that a card landing in
    // the wrong lane is noticed as well.
    const auto noCards = [&] {
        return awaiting->cards().empty() && parkedLane->cards().empty() &&
               board->lane(RecommendationStatus::accepted)->cards().empty();
    };
    EXPECT_TRUE(noCards());
    EXPECT_TRUE(board->isBuilding());
    EXPECT_EQ(awaiting->count()->text(), QString::number(count)) << "the count tells the whole lane at once";
    EXPECT_FALSE(awaiting->nothingHere()->isVisible());

    // The turn that lays out and paints the page makes none.
    QCoreApplication::processEvents();
    EXPECT_TRUE(noCards());
    EXPECT_EQ(tab->parentWidget(), page->tabBar()->parentWidget()) << "the chosen tab is on the page";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board->isBuilding(); }, 10000));
    // The expected order comes from boardLists, applied to the model's list for this product, and
    // not from the ages used above. The lanes are thus compared with the app's own division into
    // lists.
    const BoardLists lists = boardLists(*model, model->recommendationsForProduct(product));
    for (BoardLane* lane : {awaiting, parkedLane}) {
        const std::vector<QWidget*> cards = lane->cards();
        ASSERT_EQ(cards.size(), count) << laneTitle(lane->lane()).toStdString();
        std::vector<std::string> listed;
        for (const Recommendation& item : lane == awaiting ? lists.awaiting : lists.parked) listed.push_back(item.title);
        EXPECT_EQ(titlesOf(cards), listed) << "in the lane's order";
        for (std::size_t index = 0; index < count; ++index) {
            EXPECT_TRUE(cards[index]->isVisible());
            EXPECT_EQ(cards[index]->x(), cards.front()->x());
            EXPECT_EQ(cards[index]->width(), cards.front()->width());
            if (index > 0) {
                // bottom() of a Qt rectangle is the last row inside it, one less than y plus
                // height. A card at y 0 with height 100 has bottom 99, so the next may start at
                // 100 at the earliest: the cards may touch but not overlap.
                EXPECT_GT(cards[index]->y(), cards[index - 1]->geometry().bottom());
            }
        }
        // A lower limit on the width catches cards that are aligned with each other but were laid
        // out before the column had its real size.
        EXPECT_GT(cards.front()->width(), 200);
        EXPECT_LE(cards.back()->geometry().bottom(), lane->column()->height());
    }

    // A new card while the lanes are out of sight: made on a later turn.
    const auto bring = [&](const char* title) {
        // This card is put into the model and not into the store. That is enough for the board to
        // react, and it lets the test look at the very moment after the change, with no reload to
        // wait for.
        Recommendation added = sampleRecommendation(product, title, testNow);
        added.userImpact = RatingLevel::high;
        std::vector<Recommendation> all = model->recommendations();
        all.push_back(added);
        model->setRecommendations(all);
        return added;
    };
    ASSERT_TRUE(kit::outOfSight(*awaiting->column()))
        << "the board starts below the fold: at " << awaiting->column()->mapTo(&window, QPoint()).y() << " of "
        << window.height();
    const Recommendation first = bring("Newest");
    // The count follows the list at once, while the card itself is still missing. The two are kept
    // apart so that a lane out of sight tells the right number before its cards exist.
    EXPECT_EQ(awaiting->count()->text(), QString::number(count + 1));
    EXPECT_EQ(awaiting->reorderableCard(first.id), nullptr);
    EXPECT_TRUE(awaiting->isBuilding());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board->isBuilding(); }, 10000));
    EXPECT_NE(awaiting->reorderableCard(first.id), nullptr);

    // Scrolled to the board, the next one comes at once.
    QScrollArea* area = kit::childOfClass<kit::ScreenScaffold>(*page)->scrollArea();
    // The position of the lanes inside the scrolled widget is used as the scroll value, which
    // brings them towards the top of the visible area. The turn of the event loop after it lets
    // the scrolling take effect before the next card arrives.
    area->verticalScrollBar()->setValue(board->lanes()->mapTo(area->widget(), QPoint()).y());
    QCoreApplication::processEvents();
    const Recommendation second = bring("Newer still");
    // No event loop turn lies between bringing the card and this check. A card put off to a later
    // turn would still be missing here.
    EXPECT_NE(awaiting->reorderableCard(second.id), nullptr);
    snapshot(QStringLiteral("product-board"));
}

// A kept product page that comes back shows its first frame without the board, as a page made anew does, and the
// board follows in the batch after that frame with the cards it had. Put away, the tab hides its board in a
// batch of its own, not in the frame that puts the page away.
TEST_F(BoardLanes, AKeptProductPageShowsItsBoardAgainAfterItsFirstFrame) {
    const std::size_t count = BoardLane::cardsPerBatch * 2 + 3;
    for (std::size_t index = 0; index < count; ++index) {
        add(product, "Awaiting " + std::to_string(index), static_cast<int>(index) + 1);
    }
    // The declined card gives the tab its link to declined work, which has to come and go together
    // with the board further down.
    add(product, "Declined", 1, RecommendationStatus::declined);
    loaded();
    MainWindow window(*model);
    RecommendationsTab* tab = showRecommendationsTab(window);
    ASSERT_NE(tab, nullptr);
    // Kept to recognise the same page object later. The test is about a page that returns, and a
    // page made anew would pass many of the other checks.
    QWidget* page = window.currentScreen();
    RecommendationBoard* board = boardOnPage(*tab);
    ASSERT_NE(board, nullptr);
    // Two things are waited for: the board's cards and the tab's own remaining work, which
    // includes the link under the board.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board->isBuilding() && !tab->isBuilding(); }, 10000));
    auto* declined = tab->findChild<QPushButton*>(QStringLiteral("declinedLink"));
    ASSERT_NE(declined, nullptr);
    EXPECT_TRUE(declined->isVisible());
    BoardLane* awaiting = board->lane(RecommendationStatus::proposed);
    const std::vector<QWidget*> cards = awaiting->cards();
    ASSERT_EQ(cards.size(), count);

    model->setRoute(Route::overview());
    ASSERT_NE(window.currentScreen(), page);
    // isHidden() tells whether this widget itself was hidden, while isVisible() is also false when
    // a parent is out of sight. With the page put away, just the first can show that the tab has
    // not yet hidden its board.
    EXPECT_FALSE(board->isHidden()) << "the frame that puts the page away leaves the board as it is";
    EXPECT_TRUE(tab->isBuilding());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->isBuilding(); }, 10000));
    EXPECT_TRUE(board->isHidden());

    model->setRoute(Route::product(product));
    ASSERT_EQ(window.currentScreen(), page) << "the kept page comes back";
    EXPECT_TRUE(page->isVisible());
    // Here isVisible() is the right question: the page is on show again, so a false answer comes
    // from the board still being held back.
    EXPECT_FALSE(board->isVisible()) << "the page's first frame holds no board";
    EXPECT_FALSE(declined->isVisible()) << "nor the link under it";
    EXPECT_TRUE(tab->isBuilding());
    QCoreApplication::processEvents();
    EXPECT_FALSE(board->isVisible()) << "nor does the turn that lays out and paints the page";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->isBuilding(); }, 10000));
    EXPECT_EQ(tab->board(), board);
    EXPECT_TRUE(board->isVisible());
    EXPECT_TRUE(declined->isVisible());
    // The lists hold pointers, so equality means the same widgets in the same order. Hiding and
    // showing the board must not cause its cards to be made again.
    EXPECT_EQ(awaiting->cards(), cards) << "the same cards, in the same order";
    for (QWidget* card : cards) EXPECT_TRUE(card->isVisible());
    EXPECT_FALSE(board->isBuilding());
}

// Counts what a batch does to widgets made before it: their moves and resizes, and their paints.
class BatchWatch final : public QObject {
public:
    // One watcher can be installed on many widgets, and its counters add up over all of them. Qt
    // drops an event filter by itself when the filter object is destroyed, so nothing has to be
    // uninstalled.
    void watch(QWidget* widget) { widget->installEventFilter(this); }
    int moved = 0;
    int painted = 0;

protected:
    // Counting must not disturb what is counted: returning false passes each event on to its
    // widget. Returning true would swallow the resize or the paint and change the layout under
    // test.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize) ++moved;
        if (event->type() == QEvent::Paint) ++painted;
        return false;
    }
};

// A batch costs what it adds: the cards made before it keep their places and sizes (a lane laid out before its
// new height came used to squeeze every card into the old one and stretch it back), and the page above the board
// is not painted again for cards that come below the fold. Laid out after the batches, the cards stand one under
// another at their own heights, and the window shows what a fresh paint of it shows.
TEST_F(BoardLanes, ALaneBatchLeavesTheCardsBeforeItAndThePageAboveAsTheyAre) {
    const std::size_t count = BoardLane::cardsPerBatch * 4 + 3;
    for (std::size_t index = 0; index < count; ++index) {
        // Each third title, at 0, 3, 6 and so on, is longer. The cards then do not all need the
        // same height, which makes squeezed or stretched cards visible in the height checks below.
        add(product, "Awaiting " + std::to_string(index) + (index % 3 == 0 ? " with a title long enough to wrap" : ""),
            static_cast<int>(index) + 1);
    }
    loaded();
    MainWindow window(*model);
    auto* page = showProductPage(window);
    ASSERT_NE(page, nullptr);
    RecommendationBoard* board = boardOnPage(*kit::childOfClass<RecommendationsTab>(*page));
    ASSERT_NE(board, nullptr);
    BoardLane* awaiting = board->lane(RecommendationStatus::proposed);
    // Waits for the first cards and then makes sure that more are to come. The watchers have to be
    // installed between two batches: earlier there is nothing to watch, later nothing would happen
    // any more.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !awaiting->cards().empty(); }, 10000));
    ASSERT_TRUE(awaiting->isBuilding());
    ASSERT_TRUE(kit::outOfSight(*awaiting->column())) << "the board starts below the fold";
    const std::size_t first = awaiting->cards().size();
    BatchWatch earlier;
    // Just the cards that exist now are watched. Those of later batches are moved and sized while
    // they are laid out, and counting them would hide what the test looks for.
    for (QWidget* card : awaiting->cards()) earlier.watch(card);
    BatchWatch above;
    above.watch(page->tabBar());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board->isBuilding(); }, 10000));
    // One more turn, so that layout or paint work left behind by the last batch still reaches the
    // watchers before the counters are read.
    QCoreApplication::processEvents();
    ASSERT_EQ(awaiting->cards().size(), count);
    // Makes the zero counts below worth something: after the first cards, more than one further
    // batch must have been added while the watchers were in place.
    ASSERT_GT(count, first + BoardLane::cardsPerBatch) << "more than one batch came after the watch began";
    EXPECT_EQ(earlier.moved, 0) << "the cards before the batches stay where they are";
    EXPECT_EQ(above.painted, 0) << "the page above the board is not painted for cards below the fold";

    const std::vector<QWidget*> cards = awaiting->cards();
    for (std::size_t index = 0; index < cards.size(); ++index) {
        // A card's height depends on its width because its title wraps. Equality means that each
        // card has just the height it needs, neither squeezed into a column that is too short nor
        // stretched to fill one.
        EXPECT_EQ(cards[index]->height(), cards[index]->heightForWidth(cards[index]->width())) << index;
        if (index > 0) {
            // bottom() is the card's last row, so adding 1 gives the first row below it and 10 is
            // the gap between cards. A card at y 0 with height 100 ends at 99, and the next one
            // starts at 110.
            EXPECT_EQ(cards[index]->y(), cards[index - 1]->geometry().bottom() + 1 + 10) << index;
        }
    }
    EXPECT_LE(cards.back()->geometry().bottom(), awaiting->column()->height());

    // Scrolled through to the lane's end, the window's pixels are those of the window painted anew.
    QScrollArea* area = kit::childOfClass<kit::ScreenScaffold>(*page)->scrollArea();
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // grabWindow reads the pixels that are on the screen, while grab() has the window paint itself
    // again into an image. A region that was moved or left without a repaint differs between the
    // two. Both are converted to one format so that the comparison is about the picture alone.
    const QImage shown = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage fresh = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), fresh.size());
    EXPECT_TRUE(shown == fresh) << "the window shows what a fresh paint shows";
}

// The lanes take turns with their batches: a turn of the event loop holds one lane's batch, never each lane's at
// once, and every lane is complete in the end.
TEST_F(BoardLanes, EachTurnOfTheBatchesMakesOneLanesCards) {
    const std::size_t count = BoardLane::cardsPerBatch * 2 + 3;
    for (std::size_t index = 0; index < count; ++index) {
        add(product, "Awaiting " + std::to_string(index), static_cast<int>(index) + 1);
        add(product, "Accepted " + std::to_string(index), static_cast<int>(index) + 1, RecommendationStatus::accepted);
        add(product, "Parked " + std::to_string(index), static_cast<int>(index) + 1, RecommendationStatus::parked);
    }
    loaded();
    MainWindow window(*model);
    RecommendationsTab* tab = showRecommendationsTab(window);
    ASSERT_NE(tab, nullptr);
    RecommendationBoard* board = boardOnPage(*tab);
    ASSERT_NE(board, nullptr);
    // All three lanes get the same number of cards, so each has batches left at the same time.
    // With one long lane the question whether lanes take turns would not arise.
    const std::array lanes{board->lane(RecommendationStatus::proposed), board->lane(RecommendationStatus::accepted),
                           board->lane(RecommendationStatus::parked)};
    const auto made = [&] {
        std::array<std::size_t, 3> sizes{};
        for (std::size_t index = 0; index < lanes.size(); ++index) sizes[index] = lanes[index]->cards().size();
        return sizes;
    };
    std::array<std::size_t, 3> before = made();
    // The upper limit keeps the test from hanging if the board never finishes. With the pause of a
    // millisecond at the end of each turn, giving up takes at least five seconds.
    for (int turn = 0; turn < 5000 && board->isBuilding(); ++turn) {
        QCoreApplication::processEvents();
        const std::array<std::size_t, 3> after = made();
        int grown = 0;
        // Counts the lanes that gained cards in this one turn. Sizes 4, 4, 4 going to 12, 4, 4
        // give 1, which passes; 12, 12, 4 would give 2. A turn in which no lane grows is fine, as
        // the event loop has other work too.
        for (std::size_t index = 0; index < lanes.size(); ++index) grown += after[index] > before[index] ? 1 : 0;
        EXPECT_LE(grown, 1) << "turn " << turn;
        before = after;
        QThread::msleep(1);
    }
    // Tells the two ways out of the loop apart: finished building, or out of turns.
    EXPECT_FALSE(board->isBuilding());
    for (BoardLane* lane : lanes) EXPECT_EQ(lane->cards().size(), count) << laneTitle(lane->lane()).toStdString();
}

// Where a test or a caller needs the whole lanes at once, the board finishes them on request.
TEST_F(BoardLanes, FinishBuildingMakesEveryCardAtOnce) {
    const std::size_t count = BoardLane::cardsPerBatch * 3 + 1;
    for (std::size_t index = 0; index < count; ++index)
        add(product, "Awaiting " + std::to_string(index), static_cast<int>(index) + 1);
    loaded();
    QWidget window;
    window.resize(1200, 300);
    // The window is short, so the lane makes just a few cards at first and has the rest left over.
    // No event loop turn follows before finishBuilding(), so the cards it leaves behind were made
    // by that call or at once.
    RecommendationsTab tab(*model, entry(product), &window);
    window.show();
    RecommendationBoard& board = *tab.board();
    ASSERT_TRUE(board.isBuilding());
    board.finishBuilding();
    EXPECT_FALSE(board.isBuilding());
    EXPECT_EQ(titlesOf(board.lane(RecommendationStatus::proposed)->cards()), awaitingTitles(product));
    // The call must be harmless when the board is already complete, since a caller may not know
    // how far the building has come.
    board.finishBuilding(); // nothing left: the cards stay
    EXPECT_EQ(board.lane(RecommendationStatus::proposed)->cards().size(), count);
}

// Cards made while the board is not on show are laid out when it shows, at the size its column has then: one
// under the other in the list's order, each as wide as the column's content, none cut off.
TEST_F(BoardLanes, CardsMadeBeforeTheBoardShowsAreLaidOutAtItsSizeOnceShown) {
    for (int index = 0; index < 3; ++index) add(product, "Idea " + std::to_string(index), index + 1);
    loaded();
    RecommendationBoard board(*model, model->recommendationsForProduct(product), product);
    BoardLane* awaiting = board.lane(RecommendationStatus::proposed);
    // The cards exist before the board has been shown or given its size, so whatever geometry they
    // have at this point cannot be the final one. The checks after show() are about that
    // correction.
    ASSERT_EQ(awaiting->cards().size(), 3U);
    board.resize(1000, 800);
    board.show();
    QCoreApplication::processEvents();
    kit::BoardColumn* column = awaiting->column();
    // The rectangle of the column's content layout is the space left for cards inside the column's
    // margins. Cards are measured against it and not against the column's outer edge.
    const QRect content = column->contentLayout()->geometry();
    ASSERT_GT(content.width(), 200);
    // Holds the lowest row taken so far, starting at the top of the content. Each card must begin
    // at or below it and then moves it to the row after its own last one, so overlapping or
    // swapped cards fail.
    int below = content.top();
    for (QWidget* card : awaiting->cards()) {
        EXPECT_TRUE(card->isVisible());
        EXPECT_EQ(card->x(), content.x());
        EXPECT_EQ(card->width(), content.width());
        EXPECT_GE(card->y(), below);
        EXPECT_EQ(card->height(), card->heightForWidth(card->width()));
        below = card->geometry().bottom() + 1;
    }
    EXPECT_LE(below, column->height());
    EXPECT_EQ(titlesOf(awaiting->cards()), awaitingTitles(product));
}

TEST_F(BoardLanes, AddIdeaButtonsOpenTheSheetForTheirColumn) {
    add(product, "A", 1);
    loaded();
    RecommendationsTab tab(*model, entry(product));
    tab.show();
    struct Case {
        RecommendationStatus lane;
        const char* label;
    };
    for (const Case& c : {Case{RecommendationStatus::proposed, "Add your own idea to Awaiting your decision"},
                          Case{RecommendationStatus::accepted, "Add your own idea to Accepted"},
                          Case{RecommendationStatus::parked, "Add your own idea to Parked"}}) {
        // Cleared before each click, so that an editor left over from the previous column cannot
        // satisfy the checks for this one.
        model->setEditor(std::nullopt);
        QAbstractButton* plus = tab.board()->lane(c.lane)->addIdea();
        EXPECT_EQ(plus->accessibleName(), QString::fromUtf8(c.label));
        EXPECT_EQ(plus->toolTip(), QStringLiteral("Add your own idea to this column"));
        plus->click();
        ASSERT_TRUE(model->editor());
        // payloadAs gives null when the open editor is of another kind. The check for null
        // therefore also states which sheet was opened.
        const auto* idea = model->editor()->payloadAs<Editor::AddIdea>();
        ASSERT_NE(idea, nullptr);
        EXPECT_EQ(idea->productID, product);
        // The column passes its own status on as the destination. That is what makes the idea land
        // in the column whose button was pressed and not in Awaiting by default.
        EXPECT_EQ(idea->destination, c.lane);
        EXPECT_TRUE(idea->idea.empty());
        EXPECT_FALSE(idea->opportunityID);
    }
    model->setEditor(std::nullopt);
    // The tab's general button belongs to no column, so its ideas go to Awaiting, with the product
    // of the page already filled in.
    requireChild<QAbstractButton>(tab, QStringLiteral("addOwnIdea"))->click();
    ASSERT_TRUE(model->editor());
    EXPECT_EQ(model->editor()->payloadAs<Editor::AddIdea>()->destination, RecommendationStatus::proposed);
    EXPECT_EQ(model->editor()->payloadAs<Editor::AddIdea>()->productID, product);
}

TEST_F(BoardLanes, TickedCardsAskForOneCombinedBriefInPriorityOrder) {
    store().setProductEUMarket(product, EUMarket::no);
    // This card has the lower impact and is ticked first. The order of the finished brief can then
    // show that priority decided and not the order of the clicks.
    const Recommendation later = add(product, "Later", 3, RecommendationStatus::proposed, RatingLevel::low);
    const Recommendation sooner = add(product, "Sooner", 2, RecommendationStatus::proposed, RatingLevel::high);
    const Recommendation foreign = add(other, "Elsewhere", 1);
    loaded();
    RecommendationsTab tab(*model, entry(product));
    tab.show();
    // The bar is made on the model and knows nothing of the tab. Cards and bar meet in the model's
    // selection, so a tick on the board changes the bar's text.
    SelectionBar bar(*model);
    bar.show();
    BoardLane* awaiting = tab.board()->lane(RecommendationStatus::proposed);
    awaiting->reorderableCard(later.id)->card()->checkbox()->click();
    auto* brief = requireChild<QPushButton>(bar, QStringLiteral("selectionBrief"));
    EXPECT_EQ(brief->text(), QStringLiteral("Create Design Brief"));
    awaiting->reorderableCard(sooner.id)->card()->checkbox()->click();
    EXPECT_EQ(brief->text(), QStringLiteral("Create One Combined Brief"));
    EXPECT_EQ(bar.countLine(), QStringLiteral("2 selected from Trailmark"));

    // Another product's card cannot join.
    DecisionsView decisions(*model);
    // The decisions screen is used because it lists the cards of both products. With two Trailmark
    // cards selected, the tick box of the Ledgerly card has to be disabled, as a combined brief
    // belongs to one product.
    SelectionCheckbox* foreignBox = decisions.card(foreign.id)->card()->checkbox();
    EXPECT_FALSE(foreignBox->isEnabled());

    brief->click();
    settle(*model);
    ASSERT_TRUE(model->pendingBrief());
    EXPECT_EQ(model->pendingBrief()->productID, product);
    // Sooner comes before Later although it was ticked second. The ids are compared as an ordered
    // list, so the same two in the other order would fail.
    EXPECT_EQ(model->pendingBrief()->recommendationIDs, (std::vector<Uuid>{sooner.id, later.id}));
    EXPECT_FALSE(model->pendingBrief()->lineageID);
}

// ---------------------------------------------------------------------------------------------------------

TEST_F(BoardLanes, TheImpactMapFilesItemsByImpactAndEffort) {
    loaded();
    using L = RatingLevel;
    // Origin and product have defaults, so a case names them just where they matter. Nothing is
    // stored; the items exist for the map alone.
    const auto item = [&](const char* title, L impact, L effort,
                          RecommendationOrigin origin = RecommendationOrigin::goalLedResearch,
                          std::optional<Uuid> productID = std::nullopt) {
        Recommendation r = sampleRecommendation(productID.value_or(product), title, testNow);
        r.userImpact = impact;
        r.effort = effort;
        r.origin = origin;
        return r;
    };
    // What one cell is expected to hold. An empty cellTitle means that the cell has no caption at
    // all, not that it shows an empty one.
    struct Placed {
        L impact;
        L effort;
        std::vector<std::string> titles;
        QString cellTitle;
    };
    struct Case {
        const char* name;
        std::vector<Recommendation> items;
        std::vector<L> rows;
        std::vector<Placed> cells;
    };
    // The expected rows are the impact levels that occur among the items, from high to low. Two
    // items of medium and low impact give two rows and no high row, and no items give no rows.
    const std::vector<Case> cases = {
        {"no items", {}, {}, {}},
        {"medium and low only",
         {item("Medium small", L::medium, L::low), item("Low large", L::low, L::high)},
         {L::medium, L::low},
         {{L::medium, L::low, {"Medium small"}, QString()}, {L::low, L::high, {"Low large"}, QString()}}},
        {"the high row's corners",
         {item("Quick", L::high, L::low), item("Big", L::high, L::high), item("Middle", L::high, L::medium),
          item("Mine", L::high, L::low, RecommendationOrigin::ownerIdea)},
         {L::high},
         {{L::high, L::low, {"Quick", "Mine"}, QStringLiteral("Do first")},
          {L::high, L::high, {"Big"}, QStringLiteral("Bigger bets")},
          {L::high, L::medium, {"Middle"}, QString()}}},
        {"an empty Do first keeps its title",
         {item("Big", L::high, L::high), item("Low", L::low, L::low)},
         {L::high, L::low},
         {{L::high, L::low, {}, QStringLiteral("Do first")}, {L::low, L::low, {"Low"}, QString()}}},
    };
    for (const Case& c : cases) {
        // The rows are checked twice, once from the function that works them out and once from the
        // map that shows them, so a failure tells which of the two is wrong.
        EXPECT_EQ(impactRows(c.items), c.rows) << c.name;
        ImpactMap map(*model, c.items, false);
        map.resize(900, 600);
        map.show();
        EXPECT_EQ(map.shownRows(), c.rows) << c.name;
        // The three effort headers are expected in each case, even in the one without items, where
        // there are no rows beneath them.
        ASSERT_EQ(map.headers().size(), 3U);
        EXPECT_EQ(map.headers()[0]->text(), QStringLiteral("Small effort"));
        EXPECT_EQ(map.headers()[1]->text(), QStringLiteral("Medium effort"));
        EXPECT_EQ(map.headers()[2]->text(), QStringLiteral("Large effort"));
        EXPECT_NE(map.findChild<QWidget*>(QStringLiteral("impactLegend")), nullptr);
        for (const Placed& placed : c.cells) {
            ImpactCell* cell = map.cell(placed.impact, placed.effort);
            ASSERT_NE(cell, nullptr) << c.name;
            EXPECT_TRUE(cell->isVisible());
            std::vector<std::string> titles;
            for (ImpactItem* shown : cell->items()) titles.push_back(shown->recommendation().title);
            EXPECT_EQ(titles, placed.titles) << c.name;
            EXPECT_EQ(cell->title(), placed.cellTitle) << c.name;
            auto* caption = cell->findChild<QLabel*>(QStringLiteral("impactCellTitle"));
            // Compares two yes-or-no answers: a caption must exist exactly where a title is
            // expected. A cell with an unwanted caption fails just like a cell that lacks its own.
            EXPECT_EQ(caption != nullptr, !placed.cellTitle.isEmpty()) << c.name;
            EXPECT_EQ(cell->isDoFirst(), placed.cellTitle == QStringLiteral("Do first")) << c.name;
            // The minimum height holds for empty cells too, such as the Do first cell in the last
            // case, which has a title and no items.
            EXPECT_GE(cell->height(), 104);
        }
        // Without a high row neither corner title shows anywhere.
        if (std::find(c.rows.begin(), c.rows.end(), L::high) == c.rows.end()) {
            for (auto* caption : map.findChildren<QLabel*>(QStringLiteral("impactCellTitle")))
                EXPECT_FALSE(caption->isVisible()) << c.name;
        }
    }
    EXPECT_EQ(impactCellTitle(L::high, L::low), QStringLiteral("Do first"));
    EXPECT_EQ(impactCellTitle(L::high, L::high), QStringLiteral("Bigger bets"));
    EXPECT_EQ(impactCellTitle(L::medium, L::low), QString());
}

TEST_F(BoardLanes, ImpactItemsShowTheirMarkerAndProductAndOpenTheInspector) {
    loaded();
    Recommendation goalLed = sampleRecommendation(product, "Offline maps", testNow);
    goalLed.origin = RecommendationOrigin::goalLedResearch;
    goalLed.userImpact = RatingLevel::high;
    goalLed.effort = RatingLevel::low;
    // Copies share the id of their source, so each copy gets a new one. Without it the click at
    // the end could not show which of the items was opened.
    Recommendation mine = goalLed;
    mine.id = Uuid::random();
    mine.title = "<i>Dark</i> mode";
    mine.origin = RecommendationOrigin::ownerIdea;
    Recommendation orphan = goalLed;
    orphan.id = Uuid::random();
    orphan.title = "Widgets";
    // This id belongs to no product in the model. The map still has to show the item, with an
    // empty product name after the separator.
    orphan.productID = Uuid::random();
    // The last argument turns the product names on. With false, as in the single call to
    // impactItemText below, the text is the bare title.
    ImpactMap map(*model, {goalLed, mine, orphan}, true);
    map.show();
    const std::vector<ImpactItem*> items = map.cell(RatingLevel::high, RatingLevel::low)->items();
    ASSERT_EQ(items.size(), 3U);
    // The marker tells the origin by shape and colour together, so it can be read without relying
    // on colour: a diamond for goal-led research, another shape for the owner's own idea.
    EXPECT_TRUE(items[0]->marker()->isDiamond());
    EXPECT_EQ(items[0]->marker()->colour(), QColor(126, 135, 230));
    EXPECT_FALSE(items[1]->marker()->isDiamond());
    EXPECT_EQ(items[1]->marker()->colour(), QColor(37, 168, 163));
    EXPECT_EQ(items[0]->text(), QStringLiteral("Offline maps \u00B7 Trailmark"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("<i>Dark</i> mode \u00B7 Trailmark"));
    EXPECT_EQ(requireChild<QLabel>(*items[1], QStringLiteral("impactItemText"))->textFormat(), Qt::PlainText);
    EXPECT_EQ(items[2]->text(), QStringLiteral("Widgets \u00B7 "));
    EXPECT_EQ(impactItemText(*model, goalLed, false), QStringLiteral("Offline maps"));

    items[1]->click();
    ASSERT_TRUE(model->selectedRecommendation());
    // The item's recommendation was never put in the store or the model's list. The selection
    // therefore has to come from the record that the item itself carries.
    EXPECT_EQ(model->selectedRecommendation()->id, mine.id);
    EXPECT_EQ(map.cell(RatingLevel::high, RatingLevel::low)->items().size(), 3U) << "the map itself is unchanged";
}

// ---------------------------------------------------------------------------------------------------------

TEST_F(BoardLanes, TheDecisionsScreenListsEveryAwaitingCardInPriorityOrder) {
    loaded();
    DecisionsView view(*model);
    view.resize(1200, 900);
    view.show();
    EXPECT_TRUE(view.emptyState()->isVisible());
    EXPECT_FALSE(view.picker()->isVisible());
    EXPECT_TRUE(view.addIdea()->isEnabled());
    view.addIdea()->click();
    ASSERT_TRUE(model->editor());
    // This screen covers the whole portfolio, so the sheet opens without a product, unlike the one
    // opened from a product's tab.
    EXPECT_FALSE(model->editor()->payloadAs<Editor::AddIdea>()->productID);
    EXPECT_EQ(model->editor()->payloadAs<Editor::AddIdea>()->destination, RecommendationStatus::proposed);

    const Recommendation a = add(product, "A", 1);
    const Recommendation b = add(other, "B", 2);
    const Recommendation c = add(product, "C", 3);
    const Recommendation d = add(other, "D", 4);
    // The view was made while the list was empty and stays the same object. The reload has to
    // switch it from the empty state to cards without the screen being opened again.
    await(model->reload());
    EXPECT_FALSE(view.emptyState()->isVisible());
    EXPECT_TRUE(view.picker()->isVisible());
    const auto titles = [&] {
        std::vector<std::string> shown;
        for (ReorderableCard* card : view.cards()) shown.push_back(card->recommendation().title);
        return shown;
    };
    ASSERT_EQ(titles(), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(view.card(b.id)->card()->kindText().startsWith(QStringLiteral("Ledgerly")), true)
        << "every card names its product";

    // D on B in A, B, C, D gives A, D, B, C.
    EXPECT_TRUE(dropOnto(view.card(b.id), laneIdPayload(d.id).get()));
    settle(*model);
    // B and D belong to one product, A and C to the other. The order set by dragging therefore
    // runs across products, and D also passes C, which is not its own product's card.
    EXPECT_EQ(titles(), (std::vector<std::string>{"A", "D", "B", "C"}));

    // The map with product names; accepting every card shows the empty state, and a new one brings the map back.
    kit::ScreenTitle* subtitle = nullptr;
    // Walks all child widgets and keeps the first that is a ScreenTitle. If there is none the
    // pointer stays null and the assertion after the loop stops the test.
    for (QWidget* child : view.findChildren<QWidget*>()) {
        if (!subtitle) subtitle = dynamic_cast<kit::ScreenTitle*>(child);
    }
    ASSERT_NE(subtitle, nullptr);
    EXPECT_TRUE(subtitle->subtitleLabel()->text().startsWith(QStringLiteral("Drag to set")));
    requireChild<QAbstractButton>(view, QStringLiteral("view-Impact map"))->click();
    EXPECT_EQ(subtitle->subtitleLabel()->text(), QString::fromUtf8(impactMapHint));
    ASSERT_NE(view.impactMap(), nullptr);
    EXPECT_TRUE(view.impactMap()->isVisible());
    // While the map is shown the view reports no cards, although four recommendations are
    // awaiting. Code that needs the list itself must not take it from the cards.
    EXPECT_TRUE(view.cards().empty());
    EXPECT_EQ(view.impactMap()->items().size(), 4U);
    await(model->acceptRecommendations({a.id, b.id, c.id, d.id}));
    EXPECT_TRUE(view.emptyState()->isVisible());
    EXPECT_FALSE(view.impactMap()->isVisible());
    add(product, "E", 0);
    await(model->reload());
    // The choice of the map outlives the empty state: the map is hidden while nothing awaits a
    // decision, and the next recommendation brings it back and not the cards.
    EXPECT_TRUE(view.impactMap()->isVisible());
    EXPECT_TRUE(view.showsMap());
}

TEST_F(BoardLanes, TheDecisionsCardsOfARowAreAsTallAsItsTallest) {
    loaded();
    const Recommendation brief = add(product, "A", 1);
    const Recommendation wordy = add(other,
                                     "A long title that takes several lines on a card of the Decisions screen, as "
                                     "titles written by people often do when they explain the idea at once",
                                     2);
    await(model->reload());
    DecisionsView view(*model);
    view.resize(1200, 900);
    view.show();
    QCoreApplication::processEvents();
    ReorderableCard* first = view.card(brief.id);
    ReorderableCard* second = view.card(wordy.id);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Assures that the two cards share a row at this window width. In different rows they would be
    // free to differ in height, and the test would say nothing.
    ASSERT_EQ(first->y(), second->y()) << "both in the first row";
    // Shows that the cards would differ if left alone: the short title needs less height than the
    // long one at its width. The equal heights below are then the work of the row.
    EXPECT_LT(first->card()->heightForWidth(first->width()), second->card()->heightForWidth(second->width()));
    EXPECT_EQ(first->height(), second->height());
    // The frame that can be dragged and the card inside it are checked separately. Stretching just
    // the outer one would leave a short card standing in a tall frame.
    EXPECT_EQ(first->card()->height(), second->card()->height());
}

TEST_F(BoardLanes, ALongDecisionsListMakesItsCardsAsTheOwnerScrollsAndKeepsThemThroughAReload) {
    // The sizes follow the view's own batch constant. Four batches and fifteen more leave a long
    // part of the list below what the window shows.
    const std::size_t batch = DecisionsView::cardsPerBatch;
    std::vector<Recommendation> many;
    for (std::size_t index = 0; index < batch * 4 + 15; ++index) {
        many.push_back(sampleRecommendation(index % 2 ? other : product, "R" + std::to_string(index),
                                            testNow - hours(static_cast<int>(index) + 1)));
    }
    store().insertRecommendations(many);
    loaded();
    const auto idsOf = [](const std::vector<Recommendation>& list) {
        std::vector<Uuid> ids;
        for (const Recommendation& item : list) ids.push_back(item.id);
        return ids;
    };
    // Limits the number to the length of the list, so asking for more ids than there are gives the
    // whole list and does not read past its end.
    const auto head = [](const std::vector<Uuid>& ids, std::size_t count) {
        return std::vector<Uuid>(ids.begin(), ids.begin() + static_cast<long>(std::min(count, ids.size())));
    };
    const std::vector<Uuid> order = idsOf(model->proposedRecommendations());
    // A card not made yet can be ticked only through the model; its card shows the tick once made.
    const Recommendation later = model->proposedRecommendations().back();
    // Ticked before the view exists, on the last recommendation of the list, whose card will be
    // made last. The selection lives in the model, and the card has to pick it up when it is made.
    model->toggleSelection(later);

    DecisionsView view(*model);
    view.resize(1200, 900);
    view.show();
    // The cards in sight at once, the head of the list; the rest of the first batch on the next turns.
    EXPECT_GE(view.cards().size(), DecisionsView::cardsPerTurn);
    // Fewer than a full batch at first: the head of the list appears quickly, and isBuilding()
    // reports that the rest of the batch is still to come.
    EXPECT_LT(view.cards().size(), batch);
    EXPECT_EQ(decisionCardIDs(view), head(order, view.cards().size()));
    EXPECT_TRUE(view.isBuilding());
    settleDecisionCards(view);
    EXPECT_GE(view.cards().size(), batch);
    EXPECT_EQ(decisionCardIDs(view), head(order, view.cards().size())) << "the head of the list";
    // The ticked recommendation is at the far end, so it must not have a card yet. Otherwise the
    // check of its tick at the end would not be about a card made later.
    EXPECT_EQ(view.card(later.id), nullptr);
    ReorderableCard* first = view.card(order[0]);
    ASSERT_NE(first, nullptr);

    // A reload meanwhile: a new first card, a changed title on a made card; made cards stay and are updated.
    add(product, "Newest", 0, RecommendationStatus::proposed, RatingLevel::high);
    std::vector<Recommendation> changed = model->recommendations();
    for (Recommendation& r : changed)
        if (r.id == order[0]) r.title = "R0, sharper";
    model->setRecommendations(changed);
    // At this point just the model's list has been set. The record added above is in the store and
    // comes in with the reload that follows.
    EXPECT_EQ(view.card(order[0]), first);
    EXPECT_EQ(first->card()->titleText(), QStringLiteral("R0, sharper"));
    await(model->reload());
    EXPECT_EQ(view.card(order[0]), first);
    EXPECT_EQ(first->card()->titleText(), QStringLiteral("R0")) << "the stored title again";

    // Only the cards near what the owner sees are made, the head of the new list.
    settleDecisionCards(view);
    const std::vector<Uuid> reloaded = idsOf(model->proposedRecommendations());
    const std::size_t made = view.cards().size();
    EXPECT_GE(made, batch);
    // An ASSERT, because the scrolling loop below needs something left to do. If all cards had
    // been made already, that loop would not run and would check nothing.
    ASSERT_LT(made, reloaded.size()) << "no cards for the part of the list nobody scrolled to";
    EXPECT_EQ(decisionCardIDs(view), head(reloaded, made));
    EXPECT_FALSE(view.isBuilding());

    // Scrolling on reaches every card in the list's order, a batch per approach to the end.
    while (view.cards().size() < reloaded.size()) {
        const std::size_t before = view.cards().size();
        scrollDecisionsToEnd(view);
        // Each trip to the end adds exactly one batch, or what is left at the last one. It also
        // keeps the loop from running forever: the expected number is greater than before while
        // cards are missing, so a scroll that adds nothing ends the test here.
        ASSERT_EQ(view.cards().size(), std::min(reloaded.size(), before + batch));
    }
    EXPECT_EQ(decisionCardIDs(view), reloaded) << "every card, in the list's order";
    // All inserted records and the one added during the first reload, which is where the extra one
    // comes from.
    EXPECT_EQ(view.cards().size(), many.size() + 1);
    EXPECT_EQ(view.card(order[0]), first);
    ASSERT_NE(view.card(later.id), nullptr);
    ASSERT_NE(view.card(later.id)->card()->checkbox(), nullptr);
    EXPECT_TRUE(view.card(later.id)->card()->checkbox()->isTicked());

    // The map makes no cards (only its own items, as far as the owner scrolls); the cards come back as far as
    // they were made.
    view.setShowsMap(true);
    settleDecisionCards(view);
    EXPECT_TRUE(view.cards().empty());
    EXPECT_FALSE(view.isBuilding());
    view.setShowsMap(false);
    settleDecisionCards(view);
    // The view remembers how far the list had been made. After the map it returns to that length
    // and not to the first batch, and the check below it shows that the first card is even the
    // same widget.
    EXPECT_EQ(view.cards().size(), many.size() + 1);
    EXPECT_EQ(view.card(order[0]), first);
}

TEST_F(BoardLanes, TheDecisionsRouteShowsItsScreenStartingWithCards) {
    add(product, "A", 1);
    loaded();
    MainWindow window(*model);
    window.resize(1300, 850);
    window.show();
    model->setRoute(Route::decisions());
    auto* view = dynamic_cast<DecisionsView*>(window.currentScreen());
    ASSERT_NE(view, nullptr);
    // A visit by way of the route starts with cards. This is the state that the second visit has
    // to return to.
    EXPECT_FALSE(view->showsMap());
    EXPECT_EQ(view->cards().size(), 1U);
    view->setShowsMap(true);
    model->setRoute(Route::overview());
    model->setRoute(Route::decisions());
    // The screen is asked for again, as the route may bring back the same object or another one.
    // The choice of the map lasts while the screen is on show but not through a change of route.
    view = dynamic_cast<DecisionsView*>(window.currentScreen());
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->showsMap()) << "coming back shows the cards again";
    snapshot(QStringLiteral("decisions"));
}

} // namespace
} // namespace bw::testsupport
