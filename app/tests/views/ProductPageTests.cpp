// The product page on the offscreen platform: the tab bar in a narrow window, the profile tab and its empty
// state, the goal card's states, the inventory panel with its setup file and texts, and the schedule tab.

#include "app/kit/Children.h"
#include "app/kit/Controls.h"
#include "app/kit/FrameBatches.h"
#include "app/kit/Palette.h"
#include "app/kit/Screen.h"
#include "app/views/shell/SheetHost.h"
#include "app/model/Editor.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/PortfolioRecords.h"
#include "core/EUMarket.h"
#include "app/tests/RequireChild.h"
#include "app/tests/ScreenTestSupport.h"
#include "app/views/board/RecommendationCard.h"
#include "app/views/board/RecommendationsTab.h"
#include "app/views/editors/EditorSheets.h"
#include "app/views/product/InventoryPanel.h"
#include "app/views/product/ProductPage.h"
#include "app/views/research/ScheduleTab.h"
#include "app/views/shell/MainWindow.h"
#include "core/CodeLocation.h"
#include "core/Opportunity.h"
#include "core/Recommendation.h"
#include "core/PortfolioEntry.h"
#include "core/ProductProfile.h"
#include "core/RoutingSettings.h"
#include "core/RunSchedule.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace bw::testsupport {
namespace {

namespace fs = std::filesystem;

// Gives a test a shown window with one saved product and the route set to its page. Members are
// destroyed in reverse order of declaration, so the window goes before the harness that made its
// model; keep the harness first. The model pointer is borrowed from makeModel. Changes saved
// through harness.store reach the page only after a reload or refreshEntries.
struct PageFixture {
    ModelHarness harness;
    AppModel* model = nullptr;
    std::unique_ptr<MainWindow> window;
    Uuid productID;

    // A destructor's body runs before any member is destroyed, so settle still has a live window,
    // model and harness to work with.
    ~PageFixture() { settle(*model); }
    // The order matters: the look is installed before any widget is made, the product is saved
    // before the reload that reads it, and the route is set last, when the model has an entry for
    // that product ID. The closing processEvents lets the page take its first layout before a test
    // measures it.
    PageFixture() {
        kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
        model = &harness.makeModel();
        // The two surfaces are the starting point for later counts: a page for this product has
        // two platform chips, and a third surface saved under the same ID makes three.
        productID = harness.store->saveProduct(
            ProductDraft{"Trailmark", "Walks.", {{SurfaceKind::iPhone, "com.a"}, {SurfaceKind::website, "a.com"}}},
            std::nullopt, testNow);
        window = std::make_unique<MainWindow>(*model);
        window->resize(1200, 800);
        window->show();
        await(model->reload());
        model->setRoute(Route::product(productID));
        QCoreApplication::processEvents();
    }
    // Gives null when the current screen is not a product page, so tests assert on it before use.
    // Ask again after a route change, because another screen, or another page, may then be
    // current.
    ProductDetailView* page() const { return dynamic_cast<ProductDetailView*>(window->currentScreen()); }
    // The page's recommendations tab, chosen and laid out.
    RecommendationsTab* showRecommendations() const {
        page()->selectTab(ProductTab::recommendations);
        QCoreApplication::processEvents();
        // Handling events can post new layout requests. With a null receiver this delivers the
        // ones still waiting for every widget, so the tab has its final geometry when the caller
        // measures it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return kit::childOfClass<RecommendationsTab>(*page());
    }
    // Searches the current screen at any depth by object name. Hidden widgets are found too, so a
    // null result means the widget does not exist there, which is a stronger statement than not
    // being visible. Tests use null for "not made" and isHidden or isVisibleTo for "made but not
    // shown".
    template <class W>
    W* find(const QString& name) const {
        return window->currentScreen()->findChild<W*>(name);
    }
    void addLocation(const fs::path& folder) {
        CodeLocation location;
        location.id = Uuid::random();
        location.productID = productID;
        location.path = folder.string();
        location.createdAt = testNow;
        harness.store->saveCodeLocations({location}, std::nullopt);
        // The location was written straight to the store, so the model learns of it here. Without
        // the refresh the page would go on showing the product without its code location.
        await(model->refreshEntries());
    }
};

TEST(ProductPage, ANarrowWindowWrapsTheTabBarWithoutShorteningTitles) {
    PageFixture fixture;
    ASSERT_NE(fixture.page(), nullptr);
    ProductTabBar* bar = fixture.page()->tabBar();
    EXPECT_EQ(bar->padding(), 12);
    EXPECT_FALSE(bar->wraps());

    fixture.window->resize(960, 800);
    QCoreApplication::processEvents();
    // Handling the resize can post further layout work, so a second pass runs before the bar is
    // measured.
    QCoreApplication::processEvents();
    // Kept for the end of the test: the profile button must have this same width once the bar has
    // wrapped, which shows that wrapping moves the tabs to more lines instead of squeezing them.
    const int widthAt7 = bar->button(ProductTab::profile)->sizeHint().width();
    EXPECT_EQ(bar->padding(), 7);
    // Narrower than even the 7 px row: the tabs take more lines, each whole and inside the bar.
    bar->setFixedWidth(300);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar->wraps());
    // That wraps() is true says how the tabs are arranged, not that there is room for them. The
    // bar must also have taken the height its layout asks for at 300 px, or the lower lines would
    // be cut off.
    EXPECT_EQ(bar->height(), bar->heightForWidth(300));
    for (ProductTab tab : allProductTabs) {
        ProductTabButton* button = bar->button(tab);
        // A title is whole when the button is at least as wide as its text drawn in the button's
        // own font. The next check adds that the whole button lies inside the bar.
        EXPECT_GE(button->width(), QFontMetrics(button->font()).horizontalAdvance(button->text()))
            << button->text().toStdString();
        EXPECT_TRUE(bar->rect().contains(button->geometry())) << button->text().toStdString();
    }
    EXPECT_EQ(bar->button(ProductTab::profile)->width(), widthAt7);
    // click() triggers the button without regard to where it lies, so this shows that a wrapped
    // tab still switches the page. The next test covers reaching it with the mouse.
    bar->button(ProductTab::schedule)->click();
    EXPECT_EQ(fixture.page()->tab(), ProductTab::schedule);
}

TEST(ProductPage, AtTheSmallestWindowEveryTabCanBeReachedWithTheMouse) {
    PageFixture fixture;
    fixture.window->resize(fixture.window->minimumSize());
    // The rest of the test is about this exact size, so a changed minimum stops it here instead of
    // letting it measure a different window.
    ASSERT_EQ(fixture.window->size(), QSize(960, 600));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ProductTabBar* bar = fixture.page()->tabBar();
    for (ProductTab tab : allProductTabs) {
        ProductTabButton* button = bar->button(tab);
        EXPECT_TRUE(bar->rect().contains(button->geometry())) << button->text().toStdString() << " is cut";
    }
    // Choosing a tab never moves the others.
    const QRect profileBefore = bar->button(ProductTab::profile)->geometry();
    ProductTabButton* schedule = bar->button(ProductTab::schedule);
    // childAt gives the topmost visible child at the point, so this proves that nothing covers the
    // button's middle. The check is needed because mouseClick is handed the button itself and
    // would not notice a widget lying over it.
    ASSERT_EQ(bar->childAt(schedule->geometry().center()), schedule);
    QTest::mouseClick(schedule, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(fixture.page()->tab(), ProductTab::schedule);
    EXPECT_EQ(bar->button(ProductTab::profile)->geometry(), profileBefore);
}

TEST(ProductPage, TheProfileTabOffersToWriteOneAndThenShowsIt) {
    PageFixture fixture;
    EXPECT_EQ(fixture.page()->tab(), ProductTab::profile);
    auto* write = fixture.find<QPushButton>(QStringLiteral("writeProfile"));
    ASSERT_NE(write, nullptr);
    write->click();
    ASSERT_NE(fixture.model->editor(), std::nullopt);
    EXPECT_EQ(fixture.model->editor()->kind(), Editor::Kind::profile);
    // Closes the editor again so that the rest of the test works on the page with no sheet over
    // it.
    fixture.model->setEditor(std::nullopt);

    ProductDetailView* page = fixture.page();
    // The positioning is empty and there are no journeys; one feature is enough for the page to
    // leave its empty state and name the profile's source.
    fixture.harness.store->saveProfile(ProfileDraft{"", {"Maps"}, {}}, fixture.productID, testNow);
    await(fixture.model->refreshEntries());
    EXPECT_EQ(fixture.page(), page); // updated in place
    auto* source = fixture.find<QLabel>(QStringLiteral("profileSource"));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->text(), QStringLiteral("Written by you"));
    // A hidden widget would still be found by name, so null means that the empty state has been
    // removed from the page.
    EXPECT_EQ(fixture.find<QWidget>(QStringLiteral("profileEmpty")), nullptr);
    // The inventory panel belongs to the profile tab only.
    auto* inventory = fixture.find<InventoryPanel>(QStringLiteral("inventoryPanel"));
    ASSERT_NE(inventory, nullptr);
    // isHidden tells whether this widget itself was hidden, whatever its parents do. That makes it
    // the right question for whether the page put the panel away when the tab changed.
    EXPECT_FALSE(inventory->isHidden());
    page->selectTab(ProductTab::research);
    EXPECT_TRUE(inventory->isHidden());
}

// Compares widget pointers before and after two refreshes. Equal pointers mean the page updated
// what it had; rebuilding would give new ones and lose the keyboard focus that sits on the edit
// button.
TEST(ProductPage, AReloadKeepsTheProfileChipsAndInventoryWidgetsAndTheFocus) {
    PageFixture fixture;
    fixture.harness.store->saveProfile(ProfileDraft{"Maps for walkers", {"Maps", "Routes"}, {"Plan a walk"}},
                                       fixture.productID, testNow);
    await(fixture.model->refreshEntries());
    ProductDetailView* page = fixture.page();
    ASSERT_NE(page, nullptr);
    auto* content = requireChild<ProfileContent>(page, QStringLiteral("profileContent"));
    // Reads the labels anew at each call, so the same lambda serves before and after the change.
    // Features come first and journeys after them, which is why "Plan a walk" stands last in both
    // expected lists.
    const auto bullets = [&] {
        QStringList texts;
        for (QLabel* label : shownChildren<QLabel>(*content, QStringLiteral("bulletText"))) texts << label->text();
        return texts;
    };
    EXPECT_EQ(bullets(), (QStringList{QStringLiteral("Maps"), QStringLiteral("Routes"), QStringLiteral("Plan a walk")}));
    const QList<QLabel*> bulletLabels = shownChildren<QLabel>(*content, QStringLiteral("bulletText"));
    const QList<kit::PlatformChip*> chips = kit::childrenOfClass<kit::PlatformChip>(*page);
    ASSERT_EQ(chips.size(), 2);
    auto* inventory = requireChild<InventoryPanel>(page, QStringLiteral("inventoryPanel"));
    const QList<QWidget*> inventoryWidgets = inventory->findChildren<QWidget*>();
    auto* edit = requireChild<QPushButton>(content, QStringLiteral("editProfile"));
    fixture.window->activateWindow();
    // A widget has the focus only while its window is active, so the test waits for that first.
    // Otherwise the hasFocus checks further down would fail for a reason that has nothing to do
    // with the refresh.
    ASSERT_TRUE(QTest::qWaitForWindowActive(fixture.window.get()));
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());

    // The profile gains a feature and its positioning changes; the platforms stay.
    fixture.harness.store->saveProfile(ProfileDraft{"Maps for hikers", {"Maps", "Routes", "Alerts"}, {"Plan a walk"}},
                                       fixture.productID, testNow);
    await(fixture.model->refreshEntries());
    EXPECT_EQ(fixture.page(), page);
    EXPECT_EQ(requireChild<ProfileContent>(page, QStringLiteral("profileContent")), content);
    EXPECT_EQ(requireChild<QLabel>(content, QStringLiteral("profilePositioning"))->text(),
              QStringLiteral("Maps for hikers"));
    EXPECT_EQ(bullets(), (QStringList{QStringLiteral("Maps"), QStringLiteral("Routes"), QStringLiteral("Alerts"),
                                      QStringLiteral("Plan a walk")}));
    // Adding "Alerts" turns three bullets into four and moves "Plan a walk" from third to fourth
    // place. The texts are checked in order above; here it is enough that the three old labels are
    // still among the four, whichever text each now carries.
    const QList<QLabel*> laterLabels = shownChildren<QLabel>(*content, QStringLiteral("bulletText"));
    EXPECT_TRUE(laterLabels.contains(bulletLabels[0]) && laterLabels.contains(bulletLabels[1]) &&
                laterLabels.contains(bulletLabels[2]));
    EXPECT_EQ(kit::childrenOfClass<kit::PlatformChip>(*page), chips);
    // Compares the panel's whole tree of widgets, in order, so a single child made again or moved
    // would fail here.
    EXPECT_EQ(inventory->findChildren<QWidget*>(), inventoryWidgets);
    EXPECT_TRUE(edit->hasFocus());

    // A platform added: the chips of the others stay and one is made.
    fixture.harness.store->saveProduct(ProductDraft{"Trailmark", "Walks.",
                                                    {{SurfaceKind::iPhone, "com.a"},
                                                     {SurfaceKind::website, "a.com"},
                                                     {SurfaceKind::android, "com.a"}}},
                                       fixture.productID, testNow);
    await(fixture.model->refreshEntries());
    const QList<kit::PlatformChip*> moreChips = kit::childrenOfClass<kit::PlatformChip>(*page);
    EXPECT_EQ(moreChips.size(), 3);
    EXPECT_TRUE(moreChips.contains(chips[0]) && moreChips.contains(chips[1]));
    EXPECT_TRUE(edit->hasFocus());
}

TEST(ProductPage, TheGoalCardFollowsTheGoal) {
    PageFixture fixture;
    auto* write = fixture.find<QPushButton>(QStringLiteral("writeGoal"));
    ASSERT_NE(write, nullptr);
    write->click();
    EXPECT_EQ(fixture.model->editor()->kind(), Editor::Kind::goal);
    fixture.model->setEditor(std::nullopt);

    // An AI draft: the amber tag, no version label at version 1, and "Review and Confirm".
    auto shown = [&](const QString& name) {
        auto* label = fixture.find<QLabel>(name);
        // A label that was never made counts as not shown, the same as a hidden one, so the lambda
        // can be asked at any stage of the card.
        return label && !label->isHidden();
    };
    auto* card = fixture.find<QWidget>(QStringLiteral("goalCard"));
    ASSERT_NE(card, nullptr);
    fixture.harness.store->saveProfileDraft(GoalDraft{"Get hikers home.", "Hikers", "", "", ""}, ProfileDraft{},
                                            fixture.productID, testNow);
    await(fixture.model->refreshEntries());
    // Taken after the draft has arrived, not before: the goal half of the card is made when the
    // first goal shows, so an earlier list would lack those widgets and the comparison further
    // down would fail.
    const QList<QWidget*> widgetsBefore = card->findChildren<QWidget*>();
    EXPECT_TRUE(shown(QStringLiteral("unconfirmedTag")));
    EXPECT_FALSE(shown(QStringLiteral("goalVersion")));
    auto* edit = fixture.find<kit::KitButton>(QStringLiteral("editGoal"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("Review and Confirm"));
    EXPECT_EQ(edit->style(), kit::KitButton::Style::accent);
    EXPECT_EQ(fixture.find<QLabel>(QStringLiteral("goalPurpose"))->text(), QStringLiteral("Get hikers home."));
    // isVisibleTo asks whether the button would show if the card did, which leaves out everything
    // above the card. The pointer from the start of the test can still be used because the card
    // keeps the half it has made.
    EXPECT_FALSE(write->isVisibleTo(card)); // "Write It Myself" belongs to the empty card

    // The same words as in the draft, now saved as the owner's goal. That alone confirms it and
    // raises the version from 1 to 2, so the tag goes, the version label appears and the button
    // changes its text and style.
    fixture.harness.store->saveGoal(GoalDraft{"Get hikers home.", "Hikers", "", "", ""}, fixture.productID, testNow);
    await(fixture.model->refreshEntries());
    EXPECT_FALSE(shown(QStringLiteral("unconfirmedTag")));
    ASSERT_TRUE(shown(QStringLiteral("goalVersion")));
    EXPECT_EQ(fixture.find<QLabel>(QStringLiteral("goalVersion"))->text(), QStringLiteral("Version 2"));
    EXPECT_EQ(edit->text(), QStringLiteral("Edit Goal"));
    EXPECT_EQ(edit->style(), kit::KitButton::Style::quiet);
    // The card changed its values, not its widgets.
    EXPECT_EQ(card->findChildren<QWidget*>(), widgetsBefore);

    // At the smallest window the column captions ("Success looks like") stay whole; their long texts wrap.
    fixture.harness.store->saveGoal(GoalDraft{"Help weekend hikers feel confident leaving cell coverage.",
                                              "Casual hikers, 1 to 3 trips a month",
                                              "Hikers plan, save and finish routes without help",
                                              "Become the trusted companion before, during and after a hike", ""},
                                    fixture.productID, testNow);
    await(fixture.model->refreshEntries());
    fixture.window->resize(fixture.window->minimumSize());
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    const QList<kit::MonoLabel*> captions = kit::childrenOfClass<kit::MonoLabel>(*card);
    // Without a caption the loop below would check nothing and still pass.
    ASSERT_FALSE(captions.isEmpty());
    for (const kit::MonoLabel* caption : captions) {
        // A caption that isn't shown need not have been laid out, so its width would say nothing
        // about cut text.
        if (!caption->isVisibleTo(card)) continue;
        EXPECT_GE(caption->contentsRect().width(), caption->fontMetrics().horizontalAdvance(caption->text()))
            << caption->text().toStdString() << " is cut";
    }
}

// The card makes only the half it shows: the question while there is no goal, the goal once there is one; a
// half made is kept.
TEST(ProductPage, TheGoalCardMakesTheHalfItShowsWhenItFirstShows) {
    PageFixture fixture;
    auto* card = fixture.find<QWidget>(QStringLiteral("goalCard"));
    ASSERT_NE(card, nullptr);
    auto* write = fixture.find<QPushButton>(QStringLiteral("writeGoal"));
    ASSERT_NE(write, nullptr);
    EXPECT_TRUE(write->isVisibleTo(card));
    // Looked up by name and expected to be null: a goal half that was made and then hidden would
    // fail here.
    EXPECT_EQ(fixture.find<QLabel>(QStringLiteral("goalPurpose")), nullptr) << "no goal yet: its half is not made";
    EXPECT_EQ(fixture.find<QWidget>(QStringLiteral("editGoal")), nullptr);

    fixture.harness.store->saveGoal(GoalDraft{"Get hikers home.", "Hikers", "", "", ""}, fixture.productID, testNow);
    await(fixture.model->refreshEntries());
    // The goal half has just been made on a page already on show. This gives its layout a turn,
    // without which the height check below could still read zero.
    QCoreApplication::processEvents();
    auto* purpose = fixture.find<QLabel>(QStringLiteral("goalPurpose"));
    ASSERT_NE(purpose, nullptr);
    EXPECT_TRUE(purpose->isVisibleTo(card));
    EXPECT_EQ(purpose->text(), QStringLiteral("Get hikers home."));
    EXPECT_GT(purpose->height(), 0) << "the half made later is laid out";
    EXPECT_FALSE(write->isVisibleTo(card));
    auto* edit = fixture.find<QWidget>(QStringLiteral("editGoal"));
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isVisibleTo(card));

    // A page opened on a product with a goal never makes the question.
    fixture.model->setRoute(Route::overview());
    QCoreApplication::processEvents();
    const Uuid other =
        fixture.harness.store->saveProduct(ProductDraft{"Pocket Ledger", "Sums.", {}}, std::nullopt, testNow);
    // The goal is saved before the refresh, so the model's first entry for this product already
    // has one and its page never passes through the state without a goal.
    fixture.harness.store->saveGoal(GoalDraft{"Keep sums right.", "", "", "", ""}, other, testNow);
    await(fixture.model->refreshEntries());
    fixture.model->setRoute(Route::product(other));
    QCoreApplication::processEvents();
    ASSERT_NE(fixture.page(), nullptr);
    // Makes sure the lookups below search the second product's page. On the first product's page
    // the question was made and kept, so writeGoal would be found there.
    ASSERT_EQ(fixture.page()->entry().id(), other);
    EXPECT_EQ(fixture.find<QPushButton>(QStringLiteral("writeGoal")), nullptr);
    ASSERT_NE(fixture.find<QLabel>(QStringLiteral("goalPurpose")), nullptr);
    EXPECT_EQ(fixture.find<QLabel>(QStringLiteral("goalPurpose"))->text(), QStringLiteral("Keep sums right."));
}

// The recommendations tab made on a page on show: what it shows shows with it, laid out at the page's width.
TEST(ProductPage, TheRecommendationsTabShowsWhatItMadeAtThePagesWidth) {
    PageFixture fixture;
    ProductDetailView* page = fixture.page();
    ASSERT_NE(page, nullptr);
    RecommendationsTab* tab = fixture.showRecommendations();
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(tab->isVisible());
    QWidget* empty = tab->emptyState();
    ASSERT_NE(empty, nullptr) << "no recommendations yet";
    // isVisible also needs every parent to be on show, unlike isHidden, so this fails if the tab
    // was made but not shown with the page.
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->width(), tab->width());
    auto* declined = tab->findChild<QWidget*>(QStringLiteral("declinedLink"));
    ASSERT_NE(declined, nullptr);
    EXPECT_FALSE(declined->isVisible()) << "none declined";
}

// Answering whether a product is offered in the EU (as the brief it was asked for does) grows or shrinks the
// panels above the tabs; the cards the owner scrolled to stay where they were in the view, answer after answer.
TEST(ProductPage, PanelsThatGrowAboveTheBoardDoNotMoveIt) {
    PageFixture fixture;
    std::vector<Recommendation> recommendations;
    for (int index = 0; index < 8; ++index)
        recommendations.push_back(
            sampleRecommendation(fixture.productID, "Offline maps, part " + std::to_string(index), testNow));
    fixture.harness.store->insertRecommendations(recommendations);
    await(fixture.model->reload());
    ProductDetailView* page = fixture.page();
    ASSERT_NE(page, nullptr);
    RecommendationsTab* tab = fixture.showRecommendations();
    ASSERT_NE(tab, nullptr);
    QScrollArea* area = requireChild<kit::ScreenScaffold>(page)->scrollArea();
    // Gives a widget's top as the owner sees it, measured from the top of the view; negative means
    // above it. If the panels above grow by 40 px, the scroll value has to grow by 40 too for this
    // number to stay the same.
    const auto top = [&](const QWidget* widget) { return widget->mapTo(area->viewport(), QPoint()).y(); };
    // The board's cards come in batches, frame after frame.
    QScrollBar* bar = area->verticalScrollBar();
    // Scroll value plus top(tab) is the board's place in the content. Say it is 700: the first
    // start below scrolls to 700 + 300 = 1000, so the range must reach beyond that before the test
    // goes on. It grows as the batches of cards arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > bar->value() + top(tab) + 300; }, 5000));
    // Scrolled as the owner does: the board's top 300 px above the view's, its cards in sight; then the
    // panels in sight above the board and a card ticked, as before Create One Combined Brief.
    struct Start {
        const char* what;
        int boardTop;
        bool ticks;
    };
    // The height while the EU question has no answer, kept to show later that the panels did grow.
    const int pageHeight = area->widget()->height();
    for (const Start& start : {Start{"scrolled into the board", -300, false}, Start{"a card ticked", 150, true}}) {
        SCOPED_TRACE(start.what);
        // Takes the answer back, so both starts begin from the same state whatever the round
        // before left behind.
        await(fixture.model->setEUMarket(std::nullopt, fixture.productID));
        for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
        // Moves the board's top to the wanted place. With the board at 700 in the content, a start
        // of -300 sets the scroll value to 1000 and a start of 150 sets it to 550.
        bar->setValue(bar->value() + top(tab) - start.boardTop);
        QCoreApplication::processEvents();
        // A scroll bar clamps a value outside its range, so this confirms that the page really
        // stands at the wanted start.
        ASSERT_EQ(top(tab), start.boardTop);
        std::vector<std::pair<RecommendationCard*, int>> cards;
        for (QWidget* widget : tab->findChildren<QWidget*>()) {
            auto* card = dynamic_cast<RecommendationCard*>(widget);
            if (card && card->isVisibleTo(tab)) cards.emplace_back(card, top(card));
        }
        // One visible card for each of the eight recommendations. A board still being built would
        // leave cards out of the comparison.
        ASSERT_EQ(cards.size(), recommendations.size());
        if (start.ticks) {
            auto* box = requireChild<QWidget>(cards[1].first, QStringLiteral("selectionCheckbox"));
            QTest::mouseClick(box, Qt::LeftButton);
            // The click ticks the card and moves the focus into the board, so this round also
            // checks that neither a selection nor a focused box makes the view jump.
            ASSERT_TRUE(box->hasFocus());
        }
        for (const EUMarket answer : {EUMarket::yes, EUMarket::no, EUMarket::undecided}) {
            SCOPED_TRACE(std::string(storedValue(answer)));
            await(fixture.model->setEUMarket(answer, fixture.productID));
            for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
            // The tops noted before the first answer are not renewed between answers, so small
            // shifts cannot hide: an error of 1 px at each answer would add up against the same
            // number.
            for (const auto& [card, before] : cards) EXPECT_EQ(top(card), before);
            if (answer == EUMarket::yes) {
                // If nothing had grown, the cards would stay in place without any help and the
                // checks above would prove nothing. The yes answer must therefore make the content
                // taller than it was at the start.
                EXPECT_GT(area->widget()->height(), pageHeight) << "nothing grew above";
            }
        }
        fixture.model->setSelection({});
    }
}

// The connections are checked again each time the page comes up, new or kept, but only once its frame is
// painted: the frame does not wait for the check to start, and the check does come after it.
TEST(ProductPage, ChecksTheConnectionsOnceItsFrameIsPainted) {
    PageFixture fixture;
    // Lets the work started by the fixture's own page finish first. A check still running could
    // otherwise read the settings saved below and spoil the before and after comparison.
    settle(*fixture.model);
    const Uuid other =
        fixture.harness.store->saveProduct(ProductDraft{"Pocket Ledger", "Sums.", {}}, std::nullopt, testNow);
    await(fixture.model->refreshEntries());
    // The other product has not been on show yet and the fixture's has, which gives a new page and
    // a kept one. The strategies differ from each other so that each visit has a change to notice;
    // storing the same one twice would fail the check that the model does not know it yet.
    const struct {
        const char* visit;
        Uuid product;
        RoutingStrategy stored;
    } visits[] = {{"a new page", other, RoutingStrategy::fastest}, {"a kept page", fixture.productID,
                                                                     RoutingStrategy::spreadPlans}};
    for (const auto& visit : visits) {
        SCOPED_TRACE(visit.visit);
        fixture.model->setRoute(Route::overview());
        settle(*fixture.model);
        // Saved to the store alone. The model keeps its old strategy until a connection check
        // reads the new one, which makes the strategy a sign of whether the check has run.
        fixture.harness.store->saveRoutingSettings(RoutingSettings{1, visit.stored});
        fixture.model->setRoute(Route::product(visit.product));
        ProductDetailView* page = fixture.page();
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->entry().id(), visit.product);
        // No events are processed between setting the route and this line, so the page cannot have
        // been painted yet. A processEvents in between would let the frame, and with it the check,
        // go ahead.
        EXPECT_TRUE(page->checksConnections()) << "the check waits for the page's frame";
        EXPECT_NE(fixture.model->routingSettings().strategy, visit.stored);
        // Waiting runs the event loop, so the page gets its paint. The flag falls when the check
        // starts, not when it is done, which is why settle follows before the result is read.
        EXPECT_TRUE(QTest::qWaitFor([page] { return !page->checksConnections(); }));
        settle(*fixture.model);
        EXPECT_EQ(fixture.model->routingSettings().strategy, visit.stored) << "the check came after the frame";
    }

    // Where a page is never painted, finishing its building starts the check at once.
    fixture.harness.store->saveRoutingSettings(RoutingSettings{1, RoutingStrategy::fastest});
    const std::optional<PortfolioEntry> entry = fixture.model->entry(other);
    ASSERT_TRUE(entry.has_value());
    ProductDetailView unshown(*fixture.model, *entry, ProductTab::profile);
    EXPECT_TRUE(unshown.checksConnections());
    unshown.finishBuilding();
    EXPECT_FALSE(unshown.checksConnections());
    settle(*fixture.model);
    EXPECT_EQ(fixture.model->routingSettings().strategy, RoutingStrategy::fastest);
}

// The page follows a change of its own product's entry and leaves the others alone: its entry changed
// unannounced shows as it stood until a notice names its product.
TEST(ProductPage, FollowsItsOwnProductsEntryAndNoOther) {
    PageFixture fixture;
    const Uuid other =
        fixture.harness.store->saveProduct(ProductDraft{"Pocket Ledger", "Sums.", {}}, std::nullopt, testNow);
    await(fixture.model->refreshEntries());
    auto* name = fixture.find<QLabel>(QStringLiteral("productName"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("Trailmark"));
    // A copy to edit: a rename changes this list alone, and the model hears of it when the list is
    // handed back through setEntries.
    std::vector<PortfolioEntry> entries = fixture.model->entries();
    const auto rename = [&entries](const Uuid& id, const std::string& to) {
        for (PortfolioEntry& entry : entries) {
            if (entry.id() == id) entry.product.name = to;
        }
    };
    {
        // Blocks the model's signals until the closing brace. The model then holds "Unannounced"
        // for this product while the page, having had no notice, still shows "Trailmark".
        const QSignalBlocker silent(fixture.model);
        rename(fixture.productID, "Unannounced");
        fixture.model->setEntries(entries);
    }
    rename(other, "Pocket Sums");
    // The list still says "Unannounced" for the page's product, as the model does, so "Pocket
    // Sums" is the one difference. A page that read its entry again at any notice would now show
    // "Unannounced".
    fixture.model->setEntries(entries);
    EXPECT_EQ(name->text(), QStringLiteral("Trailmark")) << "a notice naming another product leaves the page alone";
    rename(fixture.productID, "Trailhead");
    fixture.model->setEntries(entries);
    EXPECT_EQ(name->text(), QStringLiteral("Trailhead"));
}

TEST(ProductPage, TheStartBuildingPanelFollowsTheConceptInPlace) {
    PageFixture fixture;
    auto* panel = fixture.find<QWidget>(QStringLiteral("startBuilding"));
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isHidden()); // not made from a concept

    Opportunity journal;
    journal.id = Uuid::random();
    journal.title = "Trail journal";
    journal.createdAt = testNow;
    // Ties the concept to the fixture's product. The title of the concept differs from the
    // product's name, and the panel's heading must use the product's.
    journal.portfolioProductID = fixture.productID;
    journal.brief = OpportunityBrief::make("A journal for hikes", "Hikers", "", "", {"Log a hike"}, {}, "Paid", {}, {},
                                           std::nullopt);
    fixture.model->setOpportunities({journal});
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(fixture.find<QLabel>(QStringLiteral("startBuildingTitle"))->text(),
              QStringLiteral("Start building Trailmark"));
    const QList<QWidget*> widgetsBefore = panel->findChildren<QWidget*>();
    // Whether a step is done shows only in the drawn mark, so the test keeps the open mark's
    // picture and compares it with the one after the location is added. The number in the label's
    // name counts from 0, so 1 is the second step.
    const QImage openMark = fixture.find<QLabel>(QStringLiteral("startBuildingCheck1"))->pixmap().toImage();

    // A code location ticks the second step; the panel keeps its widgets.
    const fs::path project = fixture.harness.path("project");
    fs::create_directories(project);
    fixture.addLocation(project);
    EXPECT_NE(fixture.find<QLabel>(QStringLiteral("startBuildingCheck1"))->pixmap().toImage(), openMark);
    EXPECT_EQ(panel->findChildren<QWidget*>(), widgetsBefore);

    EXPECT_NE(requireChild<QPushButton>(panel, QStringLiteral("openConceptBrief")), nullptr);

    // Once the concept's first recommendation has its brief, the panel goes.
    Recommendation first;
    first.id = Uuid::random();
    first.productID = fixture.productID;
    // The recommendation is recognised as the concept's own by its external ID, which must equal
    // the concept's key. The brief's lineage ID marks that its brief exists.
    first.externalID = journal.conceptKey();
    first.status = RecommendationStatus::accepted;
    first.briefLineageID = Uuid::random();
    first.createdAt = testNow;
    fixture.model->setRecommendations({first});
    EXPECT_TRUE(panel->isHidden());
}

TEST(ProductPage, AddSetupFileNeverReplacesAFileOrFollowsALink) {
    PageFixture fixture;
    const fs::path project = fixture.harness.path("project");
    fs::create_directories(project);
    { std::ofstream(project / "BRACKENWRIGHT_SETUP.md") << "mine"; }
    fixture.addLocation(project);

    auto* add = fixture.find<QPushButton>(QStringLiteral("addSetupFile"));
    ASSERT_NE(add, nullptr);
    add->click();
    std::ifstream kept(project / "BRACKENWRIGHT_SETUP.md");
    // The file that was there keeps its content, byte for byte, though the button was pressed. The
    // panel still goes on to show its confirmation, since a setup file is in place.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "mine");
    auto* inventory = fixture.find<InventoryPanel>(QStringLiteral("inventoryPanel"));
    ASSERT_NE(inventory, nullptr);
    EXPECT_EQ(shownChildren<QLabel>(*inventory, QStringLiteral("setupFileAdded")).size(), 1);

    // A link that leads out of the folder is left alone and nothing is written where it points.
    const fs::path other = fixture.harness.path("other");
    fs::create_directories(other);
    const fs::path second = fixture.harness.path("second");
    fs::create_directories(second);
    // The link points at a file that does not exist. Opening it for writing in the ordinary way
    // would follow it and create planted.md in the other folder, and asking whether the path
    // exists would answer no, since that question follows links too.
    fs::create_symlink(other / "planted.md", second / "BRACKENWRIGHT_SETUP.md");
    fixture.addLocation(second);
    const auto buttons = shownChildren<QPushButton>(*inventory, QStringLiteral("addSetupFile"));
    ASSERT_EQ(buttons.size(), 1u); // the first location keeps its confirmation
    buttons.front()->click();
    EXPECT_FALSE(fs::exists(other / "planted.md"));
    EXPECT_TRUE(fs::is_symlink(second / "BRACKENWRIGHT_SETUP.md"));
    // Unlike the regular file in the first folder, the link is reported to the owner. "File
    // exists" is the system's text for EEXIST, which an exclusive create gives for a taken name
    // even when the link there leads nowhere.
    ASSERT_TRUE(fixture.model->errorMessage().has_value());
    EXPECT_EQ(*fixture.model->errorMessage(), "The setup file couldn't be added. File exists");
}

TEST(ProductPage, InventoryTextsCountAsWritten) {
    EXPECT_EQ(inventorySummaryLine(1, ""),
              "1 capabilities from PRODUCT.md. Research uses this, and your code isn't sent anywhere.");
    // A date adds the "last updated" part; with an empty one, as above, the sentence runs on
    // without it.
    EXPECT_EQ(inventorySummaryLine(3, "2026-03-01"),
              "3 capabilities from PRODUCT.md, last updated 2026-03-01. Research uses this, and your code isn't sent "
              "anywhere.");
    // No changed files means no text at all, not an empty one, so a caller can tell from the
    // optional whether there is a warning to show.
    EXPECT_EQ(staleFileWarning(0), std::nullopt);
    EXPECT_EQ(staleFileWarning(1), "1 code file changed after PRODUCT.md was last saved, so it may be out of date. "
                                   "Ask this project's coding agent to update it.");
    // "2 code files " is 13 characters long, so this compares just the count and the plural; the
    // singular above says "1 code file".
    EXPECT_EQ(staleFileWarning(2)->substr(0, 13), "2 code files ");
    EXPECT_EQ(skippedLinesWarning(0), std::nullopt);
    EXPECT_EQ(skippedLinesWarning(1), "1 line in PRODUCT.md didn't match the format and were skipped.");
    EXPECT_EQ(skippedLinesWarning(3), "3 lines in PRODUCT.md didn't match the format and were skipped.");
}

// The schedule tab starts from the product's stored schedule, or from the suggestion when it has none, and
// starts again from there each time it is shown: edits not saved are gone.
TEST(ProductPage, TheScheduleTabStartsFromTheStoredScheduleOrTheSuggestion) {
    PageFixture fixture;
    ProductDetailView* page = fixture.page();
    ASSERT_NE(page, nullptr);
    const auto shown = [&] {
        return dynamic_cast<ScheduleTab*>(fixture.find<QWidget>(QStringLiteral("scheduleTab")));
    };
    // Turned into a set so that the order of the stored weekdays does not matter in the
    // comparison.
    const auto days = [](const RunSchedule& schedule) {
        return std::set<int>(schedule.weekdays.begin(), schedule.weekdays.end());
    };
    // A picture with the tab bar at the top of the view (only under BW_SCREENSHOT_DIR).
    const auto picture = [&](const QString& name) {
        if (qEnvironmentVariableIsEmpty("BW_SCREENSHOT_DIR")) return;
        QCoreApplication::processEvents();
        QScrollArea* area = requireChild<kit::ScreenScaffold>(fixture.page())->scrollArea();
        // The bar's place in the content less 16 leaves a 16 px margin above it: a bar at 400
        // scrolls the area to 384.
        area->verticalScrollBar()->setValue(fixture.page()->tabBar()->mapTo(area->widget(), QPoint()).y() - 16);
        snapshot(name);
    };
    EXPECT_EQ(shown(), nullptr);

    page->tabBar()->button(ProductTab::schedule)->click();
    ScheduleTab* tab = shown();
    ASSERT_NE(tab, nullptr);
    const RunSchedule suggested = RunSchedule::suggested(fixture.productID);
    EXPECT_EQ(tab->weekdays(), days(suggested));
    EXPECT_EQ(tab->hour(), 6);
    EXPECT_EQ(tab->limit(), 5);
    EXPECT_TRUE(tab->isEnabled());
    // With nothing stored there is no confirmation date either, so the button offers to confirm
    // the suggestion. A stored and confirmed schedule gets "Save Schedule" further down.
    EXPECT_FALSE(tab->isConfirmed());
    EXPECT_EQ(fixture.find<QPushButton>(QStringLiteral("saveSchedule"))->text(), QStringLiteral("Confirm Schedule"));
    picture(QStringLiteral("42-schedule-tab-proposed"));

    // Neither value is the suggested one (6 and 5), so finding the suggestion again after leaving
    // the tab shows that the edits were dropped.
    tab->setHour(21);
    tab->setLimit(2);
    page->selectTab(ProductTab::research);
    EXPECT_EQ(shown(), nullptr);
    page->selectTab(ProductTab::schedule);
    ASSERT_NE(shown(), nullptr);
    // Asks shown() again instead of using tab: leaving the tab took that widget off the page, so
    // the old pointer must not be used any more.
    EXPECT_EQ(shown()->hour(), 6);
    EXPECT_EQ(shown()->limit(), 5);
    // Counted by name so that a schedule tab left behind from the first showing would be noticed.
    EXPECT_EQ(page->findChildren<QWidget*>(QStringLiteral("scheduleTab")).size(), 1);

    // A stored schedule, paused; the page is shown again from the start.
    const RunSchedule stored{.productID = fixture.productID,
                             .weekdays = {2, 6},
                             .hour = 9,
                             .maxRecommendations = 3,
                             .isEnabled = false,
                             .confirmedAt = testNow};
    fixture.harness.store->saveSchedule(stored);
    await(fixture.model->refreshEntries());
    // Going by way of the overview brings the page up anew, so its tab starts from the stored
    // schedule. Both the page and the tab are fetched again afterwards.
    fixture.model->setRoute(Route::overview());
    fixture.model->setRoute(Route::product(fixture.productID));
    QCoreApplication::processEvents();
    ASSERT_NE(fixture.page(), nullptr);
    fixture.page()->selectTab(ProductTab::schedule);
    tab = shown();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->weekdays(), days(stored));
    EXPECT_EQ(tab->hour(), 9);
    EXPECT_EQ(tab->limit(), 3);
    EXPECT_FALSE(tab->isEnabled());
    EXPECT_TRUE(tab->isConfirmed());
    EXPECT_EQ(fixture.find<QPushButton>(QStringLiteral("saveSchedule"))->text(), QStringLiteral("Save Schedule"));
    picture(QStringLiteral("42-schedule-tab-stored"));
}

// A sample product's page and its three sheets, for looking at (pictures only under BW_SCREENSHOT_DIR).
TEST(ProductPage, ASampleProductsPageAndSheets) {
    PageFixture fixture;
    await(fixture.model->addSampleProducts());
    std::optional<PortfolioEntry> sample;
    for (const PortfolioEntry& entry : fixture.model->entries()) {
        // Takes the first sample, then lets each later one that has both a goal and a profile
        // replace it. With A bare, B complete and C complete the result is C; with no complete one
        // it stays A. The entry is copied, so it outlives changes to the model's list.
        if (entry.product.isSample && (!sample || (entry.goal && entry.profile))) sample = entry;
    }
    ASSERT_TRUE(sample.has_value());
    fixture.model->setRoute(Route::product(sample->id()));
    QCoreApplication::processEvents();
    ASSERT_NE(fixture.page(), nullptr);
    fixture.page()->selectTab(ProductTab::profile);
    snapshot(QStringLiteral("42-product-page"));
    fixture.window->resize(960, 700);
    snapshot(QStringLiteral("42-product-page-narrow"));
    fixture.window->resize(1200, 800);
    fixture.model->setEditor(Editor::product(*sample));
    snapshot(QStringLiteral("42-product-editor"));
    // Setting another editor while one is open swaps the sheet, so there is no need to close the
    // one before.
    fixture.model->setEditor(Editor::goal(*sample));
    snapshot(QStringLiteral("42-goal-editor"));
    fixture.model->setEditor(Editor::profile(*sample));
    snapshot(QStringLiteral("42-profile-editor"));
    fixture.model->setEditor(Editor::newProduct());
    auto* sheet = dynamic_cast<ProductEditorSheet*>(fixture.window->sheets().currentSheet());
    ASSERT_NE(sheet, nullptr);
    sheet->platformToggle(SurfaceKind::iPhone)->setChecked(true);
    // Confirms a new product with nothing but a platform chosen; the sheet stays open and the
    // picture shows what it says.
    sheet->confirm();
    snapshot(QStringLiteral("42-product-editor-message"));
    fixture.model->setEditor(Editor::addCapability(*sample));
    snapshot(QStringLiteral("42-add-capability"));
    fixture.model->setEditor(std::nullopt);
    EXPECT_EQ(fixture.window->sheets().currentSheet(), nullptr);
}

// What a page made ahead for one product shows once it is shown for another (or again for its own), against a
// page made for that product: every pixel the same, on the tab a new page opens on, with the tab's content made
// only as the page shows (a board made while it is put away would be in its first frame).
TEST(ProductPage, APageShownForAnotherProductIsDrawnAsThePageMadeForIt) {
    kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
    ModelHarness harness;
    // No window and no store data here: the pages are built directly on a model filled by hand, so
    // the only difference between two pages is how they came to show their product.
    AppModel& model = harness.makeModel();
    const auto product = [](const std::string& name, std::vector<SurfaceKind> kinds) {
        PortfolioEntry entry;
        // The ID must be set before the surfaces are added, since each surface copies it through
        // entry.id().
        entry.product.id = Uuid::random();
        entry.product.name = name;
        entry.product.summary = name + " in a sentence";
        entry.product.createdAt = testNow;
        for (SurfaceKind kind : kinds) entry.surfaces.push_back(Surface{Uuid::random(), entry.id(), kind, "a.b", testNow});
        return entry;
    };
    // A confirmed goal, a profile and recommendations waiting; nothing at all; an AI draft of a goal and a
    // profile of its own.
    PortfolioEntry waiting = product("Trailmark", {SurfaceKind::iPhone, SurfaceKind::website});
    ProductGoal goal;
    goal.productID = waiting.id();
    goal.purpose = "Help hikers plan a day out without a signal";
    goal.targetUsers = "Weekend hikers";
    goal.successLooksLike = "Routes planned offline every week";
    goal.longTermDirection = "The planner hikers open first";
    goal.confirmedAt = testNow;
    waiting.goal = goal;
    ProductProfile profile;
    profile.productID = waiting.id();
    profile.positioning = "Offline maps for the trail";
    profile.features = {"Offline maps", "Route sharing"};
    profile.keyJourneys = {"Plan a route"};
    waiting.profile = profile;
    waiting.waitingRecommendations = 3;
    PortfolioEntry bare = product("Quillbook", {});
    PortfolioEntry drafted = product("Harbour Notes, a longer name that takes two lines at this width",
                                     {SurfaceKind::android, SurfaceKind::mac, SurfaceKind::webApp});
    // The goal and profile objects are used again for the second product. The first entry already
    // holds its own copies, so changing the ID, version, confirmation and texts here does not
    // reach it.
    goal.productID = drafted.id();
    goal.version = 2;
    goal.confirmedAt.reset();
    goal.successLooksLike.clear();
    drafted.goal = goal;
    profile.productID = drafted.id();
    profile.source = ProfileSource::ai;
    profile.features = {"Notes that sync", "Tags", "Search across every note"};
    drafted.profile = profile;
    model.setEntries({waiting, bare, drafted});
    std::vector<Recommendation> recommendations;
    // Each recommendation is a minute older than the one before, so their creation times give one
    // clear order and both pages can list them alike.
    for (int index = 0; index < 3; ++index)
        recommendations.push_back(
            sampleRecommendation(waiting.id(), "Recommendation " + std::to_string(index), testNow - std::chrono::minutes(index)));
    model.setRecommendations(recommendations);
    // No reload has run, so the model is told that its data is there.
    model.setHasLoaded(true);

    const auto opensOn = [](const PortfolioEntry& entry) {
        return entry.waitingRecommendations > 0 ? ProductTab::recommendations : ProductTab::profile;
    };
    const QSize size(1000, 1500);
    // Gives a page's picture once it has stopped changing: first the board must be complete (a
    // page without that tab passes at once), then a few frames go by, then the waiting layout
    // requests are delivered. A picture taken earlier could differ by what had not arrived yet.
    const auto settled = [](ProductDetailView& page) {
        EXPECT_TRUE(QTest::qWaitFor([&page] {
            auto* tab = kit::childOfClass<RecommendationsTab>(page);
            return !tab || !tab->isBuilding();
        }, 5000));
        for (int turn = 0; turn < 4; ++turn) QTest::qWait(kit::FrameBatches::frameWait);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return page.grab().toImage();
    };
    const struct {
        const PortfolioEntry* from;
        const PortfolioEntry* to;
    } cases[] = {{&waiting, &bare}, {&bare, &waiting}, {&waiting, &drafted}, {&drafted, &bare}, {&waiting, &waiting}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from->product.name + " shown as " + c.to->product.name);
        ProductDetailView made(model, *c.to, opensOn(*c.to));
        made.resize(size);
        made.show();
        const QImage expected = settled(made);
        // The finished page is put away before the other is drawn, so the two are not on show at
        // the same time.
        made.hide();

        // Made for the one, drawn beneath the screen on show (twice over), put away, set back for its own product
        // and then shown for the other, as the window does.
        ProductDetailView ahead(model, *c.from, opensOn(*c.from));
        ahead.resize(size);
        ahead.show();
        QImage drawn(size, QImage::Format_ARGB32_Premultiplied);
        // Both render and the grab inside settled draw the page for its first product, so whatever
        // drawing may keep is already there when the product changes.
        for (int round = 0; round < 2; ++round) {
            ahead.render(&drawn);
            settled(ahead);
        }
        ahead.hide();
        ahead.showProduct(*c.from, opensOn(*c.from));
        // Called while the page is hidden. For the bare product followed by the waiting one this
        // picks the recommendations tab, yet the tab itself must not exist until show(); for the
        // reverse, the first product's tab must be gone.
        ahead.showProduct(*c.to, opensOn(*c.to));
        EXPECT_EQ(ahead.tab(), opensOn(*c.to));
        EXPECT_EQ(kit::childOfClass<RecommendationsTab>(ahead), nullptr) << "made while put away";
        ahead.show();
        if (c.to->waitingRecommendations > 0) {
            auto* tab = kit::childOfClass<RecommendationsTab>(ahead);
            ASSERT_NE(tab, nullptr);
            // Checked straight after show(), before events run. The board is still to be built at
            // this point, and settled below waits for it to finish.
            EXPECT_TRUE(tab->isBuilding()) << "its board waits for the page's first frame";
        }
        EXPECT_EQ(ahead.entry().id(), c.to->id());
        // Compares the two pictures pixel by pixel. Both pages have the same size and went through
        // the same settling, so a difference comes from the page's earlier life with the other
        // product.
        EXPECT_TRUE(settled(ahead) == expected);
    }
}

} // namespace
} // namespace bw::testsupport
