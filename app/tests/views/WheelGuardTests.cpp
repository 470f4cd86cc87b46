// A wheel turn over a drop-down list or a number field scrolls the page unless the field has the focus, on
// the offscreen platform with the application's look installed.

#include "app/kit/Palette.h"

#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

#include <functional>

namespace bw::testsupport {
namespace {

// Turns the wheel one notch down over the middle of the widget, as the window system would.
void turnWheelDownOver(QWidget* widget) {
    const QPointF local(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent wheel(local, widget->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(widget, &wheel);
    QCoreApplication::processEvents();
}

struct WheelGuardCase {
    const char* name;
    std::function<QWidget*(QWidget* parent)> make;
    std::function<int(QWidget*)> value;
    int afterFocusedTurn; // a turn down moves a list to the next item and steps a number down
};

TEST(WheelGuard, AnUnfocusedFieldLetsThePageScrollAndAFocusedOneSteps) {
    kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
    const std::vector<WheelGuardCase> cases = {
        {"drop-down list",
         [](QWidget* parent) {
             auto* combo = new QComboBox(parent);
             combo->addItems({QStringLiteral("Not answered"), QStringLiteral("Yes"), QStringLiteral("No")});
             return combo;
         },
         [](QWidget* field) { return static_cast<QComboBox*>(field)->currentIndex(); }, 1},
        {"number field",
         [](QWidget* parent) {
             auto* spin = new QSpinBox(parent);
             spin->setRange(-10, 10);
             return spin;
         },
         [](QWidget* field) { return static_cast<QSpinBox*>(field)->value(); }, -1},
    };
    for (const WheelGuardCase& test : cases) {
        SCOPED_TRACE(test.name);
        QWidget window;
        auto* outer = new QVBoxLayout(&window);
        auto* page = new QScrollArea(&window);
        outer->addWidget(page);
        auto* content = new QWidget;
        auto* stack = new QVBoxLayout(content);
        auto* other = new QSpinBox(content); // something else holds the focus
        stack->addWidget(other);
        QWidget* field = test.make(content);
        stack->addWidget(field);
        stack->addSpacing(2000);
        page->setWidget(content);
        page->setWidgetResizable(true);
        window.resize(400, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        other->setFocus();
        QCoreApplication::processEvents();
        ASSERT_TRUE(other->hasFocus());

        EXPECT_EQ(field->focusPolicy(), Qt::StrongFocus);
        const int before = test.value(field);
        turnWheelDownOver(field);
        EXPECT_EQ(test.value(field), before) << "the turn changed the field";
        EXPECT_FALSE(field->hasFocus()) << "the turn gave the field the focus";
        EXPECT_GT(page->verticalScrollBar()->value(), 0) << "the page did not scroll";

        // A field the owner focused steps as usual, and the page stays where it is.
        field->setFocus();
        QCoreApplication::processEvents();
        ASSERT_TRUE(field->hasFocus());
        const int scrolled = page->verticalScrollBar()->value();
        turnWheelDownOver(field);
        EXPECT_EQ(test.value(field), test.afterFocusedTurn);
        EXPECT_EQ(page->verticalScrollBar()->value(), scrolled);
    }
}

} // namespace
} // namespace bw::testsupport
