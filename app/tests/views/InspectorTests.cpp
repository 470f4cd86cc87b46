// The recommendation inspector over the main window: its size rules, the grip, the stored size, hiding
// behind other presentations and closing on a click outside it.

#include "app/kit/Palette.h"
#include "app/model/UserDefaults.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/PortfolioRecords.h"
#include "app/tests/WidgetGeometry.h"
#include "app/views/shell/InspectorGeometry.h"
#include "app/views/shell/InspectorOverlay.h"
#include "app/views/shell/MainWindow.h"
#include "core/Recommendation.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace bw::testsupport {
namespace {

// Tests the sizing functions on plain numbers first, then drives a real MainWindow through the
// model. In the window tests a selected recommendation opens the overlay, clearing the selection
// closes it, and an error message hides it without clearing the selection. Where those tests
// expect a certain panel size, they compute it with the same inspector functions, so they show
// that the overlay applies the rules, while the literal numbers in the geometry tests pin the
// rules themselves. The fixture gives each test its own harness and model, and each test builds
// its own window.
TEST(InspectorGeometry, OpeningSizes) {
    struct Case {
        QSizeF window;
        std::optional<QSizeF> stored;
        // The limit is the window less 80 in width and 90 in height, so 1600 by 1000 allows 1520
        // by 910. With nothing stored the width is 1100 where it fits; a stored size is raised to
        // 620 by 420 or cut to the limit. For 640 by 480 the limit would be 560 by 390, below the
        // minimum, and the minimum wins.
        QSizeF expected;
    } cases[] = {
        {{1600, 1000}, std::nullopt, {1100, 910}},
        {{1000, 700}, std::nullopt, {920, 610}},
        {{1600, 1000}, QSizeF(500, 300), {620, 420}},
        {{1600, 1000}, QSizeF(2000, 2000), {1520, 910}},
        // A window smaller than the inspector's minimum plus its margins still gets the minimum.
        {{640, 480}, std::nullopt, {620, 420}},
    };
    for (const auto& c : cases) EXPECT_EQ(inspector::size(c.window, c.stored), c.expected) << c.window.width();
    EXPECT_EQ(inspector::limit({1000, 700}), QSizeF(920, 610));
}

TEST(InspectorGeometry, GripDrags) {
    const QSizeF limit(1520, 910);
    // Horizontal movement counts twice and vertical once: 1100 + 2 × 50 = 1200 and 800 + 30 = 830.
    // The result is then held between the minimum and the limit, as the two extreme drags show.
    EXPECT_EQ(inspector::dragged({1100, 800}, {50, 30}, limit), QSizeF(1200, 830));
    EXPECT_EQ(inspector::dragged({1100, 800}, {5000, 5000}, limit), limit);
    EXPECT_EQ(inspector::dragged({1100, 800}, {-5000, -5000}, limit), QSizeF(620, 420));
}

TEST(InspectorGeometry, StoredText) {
    EXPECT_EQ(inspector::storedText({1200, 830.5}), QStringLiteral("{1200, 830.5}"));
    EXPECT_EQ(inspector::fromStoredText(QStringLiteral("{1200, 830.5}")), QSizeF(1200, 830.5));
    // Text without numbers reads as zero, which the minimum then raises.
    EXPECT_EQ(inspector::fromStoredText(QStringLiteral("wide")), QSizeF(0, 0));
    // Unreadable text is still a stored size, so it leads to the minimum and not to the 1100 by
    // 910 that this window gets when nothing is stored.
    EXPECT_EQ(inspector::size({1600, 1000}, inspector::fromStoredText(QStringLiteral("wide"))), QSizeF(620, 420));
}

class InspectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The cast is unchecked: the test program must have created a QApplication, not a plain
        // QCoreApplication, before this runs.
        kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
        model = &harness.makeModel();
        item = sampleRecommendation(Uuid::random(), "Offline maps", testNow);
        // The markup is deliberate. A QLabel left on its default automatic format would take this
        // for rich text, which the plain text check on the panel's labels guards against.
        item.problem = "Hikers lose signal <b>on the trail</b>.";
    }

    ModelHarness harness;
    AppModel* model = nullptr;
    Recommendation item;
};

TEST_F(InspectorTest, OpensOverTheWindowAndWaitsBehindOtherPresentations) {
    MainWindow window(*model);
    window.resize(1600, 1000);
    window.show();
    InspectorOverlay* overlay = window.inspector();
    EXPECT_FALSE(overlay->isVisible());

    model->setSelectedRecommendation(item);
    ASSERT_TRUE(overlay->isVisible());
    // Measured from the central widget because that is the area the inspector is sized against,
    // and it need not equal the window's outer size.
    const QSizeF expected = inspector::size(QSizeF(window.centralWidget()->size()), std::nullopt);
    EXPECT_EQ(QSizeF(overlay->panel()->size()), expected);
    // Outside text stays plain text.
    for (QLabel* label : overlay->panel()->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);

    // An error takes its place; the inspector comes back with the same recommendation afterwards.
    model->setErrorMessage(std::string("The store is locked."));
    EXPECT_FALSE(overlay->isVisible());
    // Hiding must not clear the selection, since the selection is what brings the inspector back
    // once the error is gone.
    EXPECT_TRUE(model->selectedRecommendation().has_value());
    model->setErrorMessage(std::nullopt);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(model->selectedRecommendation()->id, item.id);

    // A smaller window shrinks it to the new limit.
    window.resize(1000, 700);
    // Still no stored size here, as only the window was resized and the grip was not used.
    const QSizeF smaller = inspector::size(QSizeF(window.centralWidget()->size()), std::nullopt);
    EXPECT_EQ(QSizeF(overlay->panel()->size()), smaller);
}

TEST_F(InspectorTest, AClickOutsideClosesItAndGoesNoFurther) {
    MainWindow window(*model);
    window.resize(1400, 900);
    window.show();
    model->setSelectedRecommendation(item);
    InspectorOverlay* overlay = window.inspector();
    ASSERT_TRUE(overlay->isVisible());

    // A press inside the panel keeps it open.
    QTest::mouseClick(overlay->panel(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(model->selectedRecommendation().has_value());

    // A right click on the scrim (over the sidebar) closes it; the sidebar never sees the press.
    bool sidebarPressed = false;
    // Returning false lets events carry on, so the filter only observes. It is declared after the
    // window and the flag it writes to, so it is destroyed before both, and Qt then drops the
    // filter by itself.
    struct Watch : QObject {
        bool* pressed;
        explicit Watch(bool* p) : pressed(p) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::MouseButtonPress) *pressed = true;
            return false;
        }
    } watch(&sidebarPressed);
    window.centralWidget()->installEventFilter(&watch);
    QTest::mouseClick(overlay, Qt::RightButton, {}, QPoint(5, overlay->height() / 2));
    EXPECT_FALSE(model->selectedRecommendation().has_value());
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_FALSE(sidebarPressed);

    // Escape closes it too.
    model->setSelectedRecommendation(item);
    // The key goes straight to the overlay, so the check does not depend on which widget has the
    // focus. The selection had to be set again because the right click cleared it.
    QTest::keyClick(overlay, Qt::Key_Escape);
    EXPECT_FALSE(model->selectedRecommendation().has_value());
}

TEST_F(InspectorTest, TheGripResizesAndTheSizeIsRemembered) {
    // Held by pointer so that the test can replace the window halfway through while the model and
    // its defaults live on.
    auto window = std::make_unique<MainWindow>(*model);
    window->resize(1600, 1000);
    window->show();
    model->setSelectedRecommendation(item);
    SheetResizeGrip* grip = window->inspector()->grip();
    const QSizeF before(window->inspector()->panel()->size());

    // A 4-pixel wobble is no drag; then 40 to the right and 20 down: twice the width, once the height.
    // The pointer's place on the screen, as the grip moves with the panel it resizes.
    const QPoint pressed = grip->mapToGlobal(grip->rect().center());
    // Converts at the moment of each call, so one screen point gives different local points before
    // and after the grip moves. Coordinates worked out once in advance would be off after the
    // first resize.
    const auto at = [&](QPoint offset) { return grip->mapFromGlobal(pressed + offset); };
    QTest::mousePress(grip, Qt::LeftButton, {}, at({0, 0}));
    QTest::mouseMove(grip, at({4, 0}));
    EXPECT_EQ(QSizeF(window->inspector()->panel()->size()), before);
    QTest::mouseMove(grip, at({40, 20}));
    QTest::mouseRelease(grip, Qt::LeftButton, {}, at({40, 20}));
    // The drag is counted from the press, with the 4-pixel wobble not taken off. If the central
    // widget were 1600 by 1000, 1100 by 910 would become 1180 by 910: the width grows by 80, while
    // the height is already at its limit.
    const QSizeF after = inspector::dragged(before, {40, 20}, inspector::limit(QSizeF(window->centralWidget()->size())));
    EXPECT_EQ(QSizeF(window->inspector()->panel()->size()), after);
    EXPECT_EQ(harness.defaults().stringValue(DefaultsKey::recommendationWindowSize),
              inspector::storedText(after).toStdString());

    // A new window opens the next inspector at the stored size.
    model->setSelectedRecommendation(std::nullopt);
    // The new window is built before the assignment destroys the old one, so both exist for a
    // moment; the selection is cleared first so neither has an inspector to show then. The grip
    // pointer belongs to the old window and must not be used from here on.
    window = std::make_unique<MainWindow>(*model);
    window->resize(1600, 1000);
    window->show();
    model->setSelectedRecommendation(item);
    EXPECT_EQ(QSizeF(window->inspector()->panel()->size()),
              inspector::size(QSizeF(window->centralWidget()->size()), after));
}

TEST_F(InspectorTest, EveryDecisionButtonShowsWholeAtTheWindowSizesItOpensIn) {
    struct Case {
        const char* name;
        RecommendationStatus status;
        bool parking;
    };
    const Case states[] = {{"awaiting", RecommendationStatus::proposed, false},
                           {"parked, choosing a priority", RecommendationStatus::parked, true},
                           {"accepted", RecommendationStatus::accepted, false}};
    // If the central widget fills the window, the larger size gives a panel of 1100 by 810 and the
    // smaller one 880 by 510, so the buttons are tried at both widths.
    for (const QSize size : {QSize(1440, 900), QSize(960, 600)}) {
        for (const Case& state : states) {
            SCOPED_TRACE(std::string(state.name) + " at " + std::to_string(size.width()));
            MainWindow window(*model);
            window.resize(size);
            window.show();
            // The status has to be set before the item is selected, because the panel is checked
            // as it first opens.
            item.status = state.status;
            model->setSelectedRecommendation(item);
            QWidget* panel = window.inspector()->panel();
            // As it opens, before anything else happens.
            QCoreApplication::processEvents();
            EXPECT_EQ(clippedControls(panel), QStringList());
            if (state.parking) {
                auto* park = panel->findChild<QPushButton*>(QStringLiteral("park"));
                ASSERT_NE(park, nullptr);
                park->click();
                QCoreApplication::processEvents();
                auto* low = panel->findChild<QPushButton*>(QStringLiteral("park-Low"));
                ASSERT_NE(low, nullptr);
                // Asks about visibility relative to the panel, so it tells whether the form itself
                // has been opened.
                EXPECT_TRUE(low->isVisibleTo(panel));
                EXPECT_EQ(clippedControls(panel), QStringList());
            }
            // The model outlives this window, so the selection is cleared to let the next case's
            // window start without an inspector.
            model->setSelectedRecommendation(std::nullopt);
        }
    }
}

// However long the recommendation, the priority buttons that Park for Later (or Change Priority) opens show
// whole in the panel's view, which scrolls to them.
TEST_F(InspectorTest, TheParkFormScrollsIntoView) {
    struct Case {
        const char* name;
        RecommendationStatus status;
        // Object name of the button that opens the priority form; an accepted recommendation uses
        // a different one from the other two states.
        const char* button;
    };
    const Case states[] = {{"awaiting", RecommendationStatus::proposed, "park"},
                           {"parked", RecommendationStatus::parked, "park"},
                           {"accepted", RecommendationStatus::accepted, "parkAccepted"}};
    std::string longText;
    // Thirty sentences of 43 characters make 1290 characters, used for two fields, to make the
    // content taller than the panel.
    for (int sentence = 0; sentence < 30; ++sentence) longText += "Hikers lose the map when the signal drops. ";
    item.problem = longText;
    item.proposedChange = longText;
    for (const QSize size : {QSize(1440, 900), QSize(960, 600)}) {
        for (const Case& state : states) {
            SCOPED_TRACE(std::string(state.name) + " at " + std::to_string(size.width()));
            MainWindow window(*model);
            window.resize(size);
            window.show();
            item.status = state.status;
            model->setSelectedRecommendation(item);
            QWidget* panel = window.inspector()->panel();
            auto* area = panel->findChild<QScrollArea*>(QStringLiteral("inspectorContent"));
            ASSERT_NE(area, nullptr);
            QCoreApplication::processEvents();
            // Without something to scroll, the priority buttons could be in view from the start
            // and the checks below would prove nothing.
            ASSERT_GT(area->verticalScrollBar()->maximum(), 0) << "the panel does not scroll";
            auto* park = panel->findChild<QPushButton*>(QString::fromUtf8(state.button));
            ASSERT_NE(park, nullptr);
            park->click();
            QCoreApplication::processEvents();
            // A second turn gives work queued during the first, such as a layout followed by a
            // scroll, the chance to finish before positions are read.
            QCoreApplication::processEvents();
            for (const char* level : {"park-High", "park-Medium", "park-Low"}) {
                auto* priority = panel->findChild<QPushButton*>(QString::fromUtf8(level));
                ASSERT_NE(priority, nullptr);
                // The button's rectangle in viewport coordinates, so the scroll position is
                // already included. In a viewport 400 high, a button at 380 with height 30 ends at
                // 409 and fails, though its top is in view.
                const QRect shown(priority->mapTo(area->viewport(), QPoint()), priority->size());
                EXPECT_TRUE(area->viewport()->rect().contains(shown))
                    << level << " at " << shown.y() << ".." << shown.bottom() << " of " << area->viewport()->height();
            }
            model->setSelectedRecommendation(std::nullopt);
        }
    }
}

} // namespace
} // namespace bw::testsupport

namespace bw::testsupport {
namespace {

// The DISABLED_ prefix makes GoogleTest skip this unless disabled tests are asked for, so ordinary
// runs need neither the folder variable nor a file to write.
TEST_F(InspectorTest, DISABLED_Screenshot) {
    const QString folder = qEnvironmentVariable("BW_SCREENSHOT_DIR");
    ASSERT_FALSE(folder.isEmpty());
    harness.store->addSampleProducts(testNow);
    // The reload is awaited before the window is built, so the sample products are there behind
    // the inspector in the picture.
    await(model->reload());
    item.proposedChange = "Keep the last opened trail and its map tiles on the phone, and show the owner when the "
                          "copy was made.";
    MainWindow window(*model);
    window.resize(1200, 800);
    window.show();
    model->setSelectedRecommendation(item);
    // Keeps the event loop running for about a quarter of a second so that pending layout and
    // painting can settle before the grab.
    for (int pass = 0; pass < 5; ++pass)
        QTest::qWait(50);
    // Saving returns false when the file cannot be written, for instance when the folder does not
    // exist, and that fails the test.
    ASSERT_TRUE(window.grab().save(folder + QStringLiteral("/inspector.png")));
}

} // namespace
} // namespace bw::testsupport
