// The overview of a large portfolio makes cards for what the owner can see and a screenful ahead, in the order
// the screen shows them, and more as the owner scrolls or tabs on; the headers count every product, and the
// platform filter finds a product whose card was not made yet.

#include "app/kit/Controls.h"
#include "app/kit/Palette.h"
#include "app/kit/Screen.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/RequireChild.h"
#include "app/views/portfolio/PortfolioView.h"
#include "core/PortfolioEntry.h"
#include "core/Product.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

namespace bw::testsupport {
namespace {

// `count` products named "Product 0", ...; every third one needs the owner (no confirmed goal), the others are
// quiet.
std::vector<PortfolioEntry> overviewEntries(std::size_t count) {
    std::vector<PortfolioEntry> entries;
    for (std::size_t index = 0; index < count; ++index) {
        PortfolioEntry entry;
        entry.product.id = Uuid::random();
        entry.product.name = "Product " + std::to_string(index);
        entry.product.createdAt = testNow;
        if (index % 3 != 0) {
            ProductGoal goal;
            goal.productID = entry.product.id;
            goal.confirmedAt = testNow;
            entry.goal = goal;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The listed products in the order the screen shows their cards: group after group (section after section, or
// column after column), each group in the list's order.
std::vector<Uuid> screenOrder(const std::vector<PortfolioEntry>& listed) {
    std::vector<Uuid> order;
    for (AttentionState state : allCases<AttentionState>) {
        for (const PortfolioEntry& entry : listed) {
            if (entry.entryStatus() == state) order.push_back(entry.id());
        }
    }
    return order;
}

std::vector<Uuid> cardIDs(const PortfolioView& view) {
    std::vector<Uuid> ids;
    for (const ProductCard* card : view.cards()) ids.push_back(card->productID());
    return ids;
}

// Runs the event loop and lays the screen out until no batch of cards is due and a turn leaves the cards and
// the page's height as they were (a column's new height reaches the page a turn later).
void settleCards(const PortfolioView& view) {
    const QScrollBar* bar = view.scaffold()->scrollArea()->verticalScrollBar();
    int range = -1;
    std::size_t made = 0;
    while (view.isBuilding() || bar->maximum() != range || view.cards().size() != made) {
        range = bar->maximum();
        made = view.cards().size();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
}

struct OverviewCase {
    const char* name;
    PortfolioLayout layout;
};

class OverviewCards : public ::testing::TestWithParam<OverviewCase> {
protected:
    void SetUp() override {
        kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
        model = &harness.makeModel();
        model->setLayout(GetParam().layout);
    }
    void TearDown() override { settle(*model); }

    ModelHarness harness;
    AppModel* model = nullptr;
};

TEST_P(OverviewCards, MakesCardsForWhatIsInSightAndMoreAsTheOwnerScrolls) {
    const std::vector<PortfolioEntry> entries = overviewEntries(PortfolioView::cardsPerBatch * 4 + 5);
    model->setEntries(entries);
    model->setHasLoaded(true);
    PortfolioView view(*model);
    view.resize(1000, 700);
    view.show();
    settleCards(view);

    const std::vector<Uuid> order = screenOrder(model->filteredEntries());
    std::vector<Uuid> made = cardIDs(view);
    ASSERT_LT(made.size(), order.size()) << "cards for the whole portfolio at once";
    if (GetParam().layout == PortfolioLayout::grid) {
        EXPECT_EQ(made, std::vector<Uuid>(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(made.size())))
            << "the cards made are the head of the screen's order";
    }
    // What shows and a screenful below it has its cards.
    QWidget* viewport = view.scaffold()->scrollArea()->viewport();
    const ProductCard* last = view.cards().back();
    EXPECT_GT(last->mapTo(viewport, QPoint(0, 0)).y(), viewport->height());
    std::size_t quiet = 0;
    for (const PortfolioEntry& entry : entries) quiet += entry.entryStatus() == AttentionState::quiet ? 1 : 0;
    const auto* header = requireChild<QWidget>(&view, QStringLiteral("header-Quiet"));
    EXPECT_EQ(requireChild<QLabel>(header, QStringLiteral("headerCount"))->text(), QString::number(quiet))
        << "the headers count every product, also those without a card yet";
    QPointer<ProductCard> first = view.cards().front();

    // Scrolling to the end of the cards made brings the next ones until every product has its card.
    QScrollBar* down = view.scaffold()->scrollArea()->verticalScrollBar();
    while (view.cards().size() < order.size()) {
        const std::size_t before = view.cards().size();
        down->setValue(down->maximum());
        settleCards(view);
        ASSERT_GT(view.cards().size(), before) << "scrolling to the end made no cards";
    }
    EXPECT_EQ(cardIDs(view), order);
    EXPECT_EQ(view.cards().front(), first.data()) << "the first card is kept";

    // A reload keeps every card made.
    model->setEntries(entries);
    QCoreApplication::processEvents();
    EXPECT_EQ(cardIDs(view), order);
}

TEST_P(OverviewCards, TabReachesCardsOutOfSightInTheOrderTheyShow) {
    const std::vector<PortfolioEntry> entries = overviewEntries(PortfolioView::cardsPerBatch * 4 + 5);
    model->setEntries(entries);
    model->setHasLoaded(true);
    PortfolioView view(*model);
    view.resize(1000, 700);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    settleCards(view);
    const std::vector<Uuid> order = screenOrder(model->filteredEntries());
    const std::size_t madeAtFirst = view.cards().size();
    view.cards().front()->setFocus(Qt::TabFocusReason);

    // Past the cards made at first, and on the board from the end of one column to the head of the next.
    const std::size_t steps = std::max(madeAtFirst, order.size() / 3) + 5;
    std::vector<Uuid> visited{order.front()};
    QWidget* viewport = view.scaffold()->scrollArea()->viewport();
    for (std::size_t step = 0; step < steps; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        settleCards(view);
        auto* focused = dynamic_cast<ProductCard*>(QApplication::focusWidget());
        ASSERT_NE(focused, nullptr) << "Tab left the cards after " << step << " steps";
        visited.push_back(focused->productID());
        const QRect shown(focused->mapTo(viewport, QPoint(0, 0)), focused->size());
        EXPECT_TRUE(viewport->rect().intersects(shown)) << "the page follows the focus";
    }
    EXPECT_EQ(visited, std::vector<Uuid>(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(visited.size())));
}

TEST_P(OverviewCards, ThePlatformFilterFindsAProductWhoseCardWasNotMadeYet) {
    std::vector<PortfolioEntry> entries = overviewEntries(PortfolioView::cardsPerBatch * 4 + 5);
    PortfolioEntry& far = entries.back();
    far.surfaces = {Surface{Uuid::random(), far.product.id, SurfaceKind::mac, "com.example.far", testNow}};
    const Uuid farID = far.id();
    model->setEntries(entries);
    model->setHasLoaded(true);
    PortfolioView view(*model);
    view.resize(1000, 700);
    view.show();
    settleCards(view);
    ASSERT_EQ(view.card(farID), nullptr) << "the last product's card is made before anyone scrolls to it";

    model->setPlatformFilter(SurfaceKind::mac);
    settleCards(view);
    ASSERT_NE(view.card(farID), nullptr);
    EXPECT_TRUE(view.card(farID)->isVisibleTo(&view));
    EXPECT_EQ(view.cards().size(), 1u) << "the cards of the products filtered out go";

    model->setPlatformFilter(std::nullopt);
    settleCards(view);
    EXPECT_EQ(cardIDs(view).front(), screenOrder(model->filteredEntries()).front());
}

TEST_P(OverviewCards, AReloadOfHundredsOfProductsTouchesOnlyTheCardsMadeAndCountsEveryProduct) {
    std::vector<PortfolioEntry> entries = overviewEntries(800);
    model->setEntries(entries);
    model->setHasLoaded(true);
    PortfolioView view(*model);
    view.resize(1000, 700);
    view.show();
    settleCards(view);
    const std::vector<ProductCard*> madeAtFirst = view.cards();
    ASSERT_LT(madeAtFirst.size(), entries.size() / 4) << "cards for far more than a screenful";
    const auto counted = [&view](const char* group) {
        const auto* header = requireChild<QWidget>(&view, QStringLiteral("header-") + QString::fromUtf8(group));
        return requireChild<QLabel>(header, QStringLiteral("headerCount"))->text().toInt();
    };
    EXPECT_EQ(counted("Your turn"), 267) << "the header counts the products without a card too";

    // A product far down the list, without a card, comes to need the owner; one with a card is renamed.
    PortfolioEntry& far = entries.back();
    ASSERT_EQ(view.card(far.id()), nullptr);
    far.goal.reset();
    const Uuid renamedID = madeAtFirst.front()->productID();
    for (PortfolioEntry& entry : entries) {
        if (entry.id() == renamedID) entry.product.name = "Renamed";
    }
    model->setEntries(entries);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.cards(), madeAtFirst) << "the reload kept the cards made and made no others";
    EXPECT_EQ(view.card(far.id()), nullptr);
    EXPECT_EQ(view.card(renamedID)->nameText(), QStringLiteral("Renamed"));
    EXPECT_EQ(counted("Your turn"), 268);
}

// The turn that brings the screen to the owner paints what was made at once: the cards in sight, and no batch
// comes in that turn. The batches after it bring the cards a screenful ahead, each in its place: in the grid in
// reading order, row under row; on the board one under another in its column.
TEST_P(OverviewCards, TheFirstFrameHoldsTheCardsInSightAndTheBatchesAfterItPlaceTheirsInOrder) {
    const std::vector<PortfolioEntry> entries = overviewEntries(PortfolioView::cardsPerBatch * 4 + 5);
    model->setEntries(entries);
    model->setHasLoaded(true);
    PortfolioView view(*model);
    view.resize(1000, 700);
    const std::size_t madeAtOnce = view.cards().size();
    view.show();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(view.cards().size(), madeAtOnce) << "a batch came in the turn that brought the screen";
    QWidget* viewport = view.scaffold()->scrollArea()->viewport();
    int lowest = 0;
    for (const ProductCard* card : view.cards()) {
        lowest = std::max(lowest, card->mapTo(viewport, QPoint(0, card->height())).y());
    }
    EXPECT_GE(lowest, viewport->height()) << "the first frame leaves part of the window without cards";
    EXPECT_TRUE(view.isBuilding()) << "no batch to come for the screenful below";

    settleCards(view);
    if (GetParam().layout == PortfolioLayout::board) {
        // The board's columns made at once reach a screenful below: the next cards come as the owner scrolls.
        EXPECT_EQ(view.cards().size(), madeAtOnce);
        QScrollBar* down = view.scaffold()->scrollArea()->verticalScrollBar();
        down->setValue(down->maximum());
        settleCards(view);
    }
    ASSERT_GT(view.cards().size(), madeAtOnce);
    // Every card in its place: after the one before it in its row or its column, or at the head of a new row.
    const ProductCard* before = nullptr;
    for (const ProductCard* card : view.cards()) {
        ASSERT_TRUE(card->isVisibleTo(&view));
        const QRect at(card->mapTo(&view, QPoint(0, 0)), card->size());
        EXPECT_EQ(at.height(), card->heightForWidth(at.width())) << card->productID().text();
        if (before && before->parentWidget() == card->parentWidget()) {
            const QRect last(before->mapTo(&view, QPoint(0, 0)), before->size());
            if (GetParam().layout == PortfolioLayout::grid && at.top() == last.top()) {
                // The cells share the width in whole pixels: a gap of 10, give or take the one left over.
                EXPECT_NEAR(at.left(), last.right() + 1 + 10, 1) << "beside the card before it";
            } else {
                EXPECT_GE(at.top(), last.bottom() + 1 + 10) << "below the card before it";
                EXPECT_LE(at.left(), last.left());
            }
        }
        before = card;
    }
}

// A card shows its platforms as chips that wrap onto more lines when the card is narrow, and a product without
// any shows an empty chip row.
TEST_P(OverviewCards, ACardFlowsItsPlatformChipsIntoTheWidthItHas) {
    PortfolioEntry entry = overviewEntries(1).front();
    for (SurfaceKind kind : allCases<SurfaceKind>) {
        entry.surfaces.push_back(Surface{Uuid::random(), entry.product.id, kind, "com.example.all", testNow});
    }
    ProductCard card(*model, entry);
    EXPECT_EQ(card.platformsText(), QStringLiteral("iPhone, Android, Mac, Web app, Website"));
    EXPECT_TRUE(card.accessibleDescription().endsWith(QStringLiteral("iPhone, Android, Mac, Web app, Website")));
    const int chipHeight = kit::platformChipSize(SurfaceKind::iPhone).height();
    card.resize(2000, card.heightForWidth(2000));
    EXPECT_EQ(card.platformsRect().height(), chipHeight) << "one line where they fit";
    EXPECT_EQ(card.platformsRect().bottom(), card.height() - 14 - 1) << "the chips end at the card's margin";
    card.resize(200, card.heightForWidth(200));
    const int narrow = card.platformsRect().height();
    EXPECT_GE(narrow, 2 * chipHeight + 4) << "more lines where they do not";
    EXPECT_GE(card.heightForWidth(200) - card.heightForWidth(2000), narrow - chipHeight)
        << "the card leaves its chips no room for their lines";
    EXPECT_LE(card.platformsRect().bottom(), card.height() - 14) << "the chips reach into the card's margin";

    entry.surfaces.clear();
    card.setEntry(entry);
    EXPECT_EQ(card.platformsRect().height(), 0);
    EXPECT_TRUE(card.platformsText().isEmpty());
}

// The card draws what it shows itself, its only child the run's step bar: the name and the summary cut with
// "…" where the card is narrow (shown whole in its tool tip), "Sample" beside a sample's name, and the next
// step wrapped onto as many lines as the width needs, the card as tall as they are.
TEST_P(OverviewCards, ACardCutsItsOneLineTextsAndWrapsItsNextStepToItsWidth) {
    PortfolioEntry entry = overviewEntries(1).front();
    entry.product.name = "A product with a name far longer than any card is wide";
    entry.product.summary = "What it does, told at a length that a narrow card cannot show on one line";
    entry.product.isSample = true;
    ProductCard card(*model, entry);
    EXPECT_EQ(card.findChildren<QWidget*>().size(), 1) << "a widget per label again";
    EXPECT_TRUE(card.showsSample());

    card.resize(1600, card.heightForWidth(1600));
    EXPECT_EQ(card.shownName(), card.nameText());
    EXPECT_EQ(card.shownSummary(), card.summaryText());
    EXPECT_TRUE(card.toolTip().isEmpty());
    const int wide = card.height();

    card.resize(220, card.heightForWidth(220));
    EXPECT_TRUE(card.shownName().endsWith(QChar(0x2026))) << card.shownName().toStdString();
    EXPECT_TRUE(card.shownSummary().endsWith(QChar(0x2026)));
    EXPECT_TRUE(card.toolTip().contains(card.nameText()));
    EXPECT_TRUE(card.toolTip().contains(card.summaryText()));

    // The next step wraps where its line is too narrow, and the card grows by the lines it adds.
    const QString step = card.nextStepText();
    ASSERT_EQ(step, QString::fromStdString(entry.nextStepText()));
    const int lineHeight = QFontMetrics(kit::kitFont(13)).height();
    EXPECT_EQ(card.heightForWidth(1600), wide);
    EXPECT_GE(card.heightForWidth(120), wide + lineHeight) << "the next step did not wrap";

    entry.product.isSample = false;
    card.setEntry(entry);
    EXPECT_FALSE(card.showsSample());
}

// A change that keeps each changed product in its group touches only those products' cards: an entry changed
// unannounced keeps its card as it stood until a notice names its product, or a change moves a product to
// another group and the screen places its cards again.
TEST_P(OverviewCards, AChangeThatKeepsTheGroupsTouchesOnlyTheCardsOfTheProductsItNames) {
    // One product needs the owner; the others are quiet.
    std::vector<PortfolioEntry> entries = overviewEntries(60);
    for (std::size_t index = 1; index < entries.size(); ++index) {
        if (entries[index].goal) continue;
        ProductGoal goal;
        goal.productID = entries[index].id();
        goal.confirmedAt = testNow;
        entries[index].goal = goal;
    }
    model->setEntries(entries);
    model->setHasLoaded(true);
    PortfolioView view(*model);
    view.resize(1000, 700);
    view.show();
    settleCards(view);
    const std::vector<ProductCard*> made = view.cards();
    // Two quiet products with cards.
    std::vector<Uuid> quiet;
    for (const PortfolioEntry& entry : entries) {
        if (entry.goal && view.card(entry.id())) quiet.push_back(entry.id());
    }
    ASSERT_GE(quiet.size(), 2u);
    const Uuid named = quiet[0];
    const Uuid unannounced = quiet[1];
    PortfolioEntry& namedEntry = *std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.id() == named; });
    PortfolioEntry& unannouncedEntry =
        *std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.id() == unannounced; });
    const QString unannouncedName = QString::fromStdString(unannouncedEntry.product.name);
    const auto nameOn = [&view](const Uuid& id) { return view.card(id)->nameText(); };
    const auto counted = [&view](const char* group) {
        const auto* header = requireChild<QWidget>(&view, QStringLiteral("header-") + QString::fromUtf8(group));
        return requireChild<QLabel>(header, QStringLiteral("headerCount"))->text().toInt();
    };
    const int yourTurn = counted("Your turn");

    {
        const QSignalBlocker silent(model);
        unannouncedEntry.product.name = "Unannounced";
        model->setEntries(entries);
    }
    namedEntry.product.name = "Renamed";
    model->setEntries(entries);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.cards(), made);
    EXPECT_EQ(nameOn(named), QStringLiteral("Renamed"));
    EXPECT_EQ(nameOn(unannounced), unannouncedName) << "a product the notice does not name is left as it was";
    EXPECT_EQ(counted("Your turn"), yourTurn);

    // The named product comes to need the owner: its card moves, the counts follow, every card is placed again.
    namedEntry.goal.reset();
    model->setEntries(entries);
    QCoreApplication::processEvents();
    EXPECT_EQ(counted("Your turn"), yourTurn + 1);
    const auto groupOf = [&view](const Uuid& id) {
        for (const QWidget* at = view.card(id); at; at = at->parentWidget()) {
            if (at->objectName().startsWith(QStringLiteral("section-")) || at->objectName().startsWith(QStringLiteral("column-")))
                return at->objectName().section(QLatin1Char('-'), 1);
        }
        return QString();
    };
    ASSERT_NE(view.card(named), nullptr);
    EXPECT_EQ(groupOf(named), QStringLiteral("Your turn"));
    EXPECT_EQ(nameOn(unannounced), QStringLiteral("Unannounced"));
}

INSTANTIATE_TEST_SUITE_P(Layouts, OverviewCards,
                         ::testing::Values(OverviewCase{"grid", PortfolioLayout::grid},
                                           OverviewCase{"board", PortfolioLayout::board}),
                         [](const ::testing::TestParamInfo<OverviewCase>& info) { return info.param.name; });

} // namespace
} // namespace bw::testsupport
