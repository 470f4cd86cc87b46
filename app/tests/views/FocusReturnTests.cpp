// Where the keyboard focus goes when a panel that held it hides, and when the row that held it leaves its list:
// back to where it came from, or to the nearest neighbour of the same kind, never to the next widget in the
// chain (a sidebar row in the window).

#include "app/kit/FocusReturn.h"
#include "app/kit/KeyedRows.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>
#include <string>
#include <vector>

namespace bw::testsupport {
namespace {

// A card that takes the focus, as the board's cards do.
class FocusCard final : public QWidget {
public:
    explicit FocusCard(QWidget* parent = nullptr) : QWidget(parent) {
        setFocusPolicy(Qt::StrongFocus);
        setMinimumSize(120, 30);
    }
};

struct FocusRow {
    std::string id;
};

// A window of a sidebar button, a list of cards kept by KeyedRows, and a panel with a button, after the list.
struct FocusWindow {
    QWidget window;
    QPushButton* sidebar;
    QVBoxLayout* list;
    QWidget* panel;
    QPushButton* panelButton;
    kit::KeyedRows<FocusCard, FocusRow, std::string> rows{[](const FocusRow& row) { return row.id; },
                                                     [this](const FocusRow&) { return new FocusCard(&window); },
                                                     [](FocusCard&, const FocusRow&) {}};

    FocusWindow() {
        auto* column = new QVBoxLayout(&window);
        sidebar = new QPushButton(QStringLiteral("Sidebar row"), &window);
        column->addWidget(sidebar);
        list = new QVBoxLayout;
        column->addLayout(list);
        panel = new QWidget(&window);
        auto* panelColumn = new QVBoxLayout(panel);
        panelButton = new QPushButton(QStringLiteral("Clear"), panel);
        panelColumn->addWidget(panelButton);
        column->addWidget(panel);
        panel->hide();
    }
    void show(const std::vector<std::string>& ids) {
        std::vector<FocusRow> records;
        for (const std::string& id : ids) records.push_back(FocusRow{id});
        rows.show(records, list);
    }
    FocusCard* card(const std::string& id) const { return rows.find(id); }
    bool activate() {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
};

TEST(FocusReturn, AHiddenPanelGivesTheFocusBackToTheCardItCameFrom) {
    FocusWindow fixture;
    new kit::FocusReturn(fixture.panel);
    fixture.show({"a", "b", "c"});
    ASSERT_TRUE(fixture.activate());
    fixture.card("b")->setFocus();
    fixture.panel->show();
    fixture.panelButton->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), fixture.panelButton);
    fixture.panel->hide();
    EXPECT_EQ(QApplication::focusWidget(), fixture.card("b"));

    // The card left the list while the panel held the focus: its neighbour takes it.
    fixture.panel->show();
    fixture.panelButton->setFocus();
    fixture.show({"a", "c"});
    fixture.panel->hide();
    EXPECT_EQ(QApplication::focusWidget(), fixture.card("c"));

    // A panel the focus left by itself (a Tab) does not take it back later.
    fixture.panel->show();
    fixture.panelButton->setFocus();
    fixture.sidebar->setFocus();
    fixture.panel->hide();
    EXPECT_EQ(QApplication::focusWidget(), fixture.sidebar);
}

// The panel's button opens a sheet (Decline… in the selection bar); the sheet's action ends the selection, so
// the panel hides, before or after the sheet closes, and the card may have left the board meanwhile. The focus
// comes back to the card, or its neighbour, never to the sidebar.
TEST(FocusReturn, APanelThatHidesBehindItsSheetGivesTheFocusBackWhenTheSheetCloses) {
    struct Case {
        const char* name;
        bool hideBeforeClosing;
        bool cardLeaves;
        const char* expected;
    };
    const Case cases[] = {
        {"the panel hides, then the sheet closes", true, false, "b"},
        {"the panel hides and the card leaves, then the sheet closes", true, true, "c"},
        {"the sheet closes, then the panel hides", false, false, "b"},
        {"the sheet closes, then the card leaves and the panel hides", false, true, "c"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        FocusWindow fixture;
        new kit::FocusReturn(fixture.panel);
        fixture.show({"a", "b", "c"});
        ASSERT_TRUE(fixture.activate());
        fixture.card("b")->setFocus();
        fixture.panel->show();
        fixture.panelButton->setFocus();
        QDialog sheet(&fixture.window);
        auto* action = new QPushButton(QStringLiteral("Decline"), &sheet);
        sheet.setWindowModality(Qt::WindowModal);
        sheet.show();
        sheet.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &sheet; }));
        action->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), action);
        if (test.hideBeforeClosing) {
            if (test.cardLeaves) fixture.show({"a", "c"});
            fixture.panel->hide();
            sheet.close();
            fixture.window.activateWindow(); // as the window manager does once the sheet is gone
        } else {
            sheet.close();
            fixture.window.activateWindow();
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == fixture.panelButton; }));
            if (test.cardLeaves) fixture.show({"a", "c"});
            fixture.panel->hide();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &fixture.window; }));
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == fixture.card(test.expected); }))
            << "the focus is on " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                                                   : "nothing");
    }
}

// A card in a frame of its own, as the board's cards stand in theirs (neither declares a meta-object of its own):
// the card left while the panel held the focus, and the panel hides. The focus goes to the neighbour's card, never
// to the neighbour's frame, which takes no focus and shows none.
TEST(FocusReturn, TheNeighbourTakingTheFocusIsACardNotTheFrameAroundIt) {
    struct Frame final : QWidget {
        explicit Frame(QWidget* parent) : QWidget(parent) {
            auto* column = new QVBoxLayout(this);
            card = new FocusCard(this);
            column->addWidget(card);
        }
        FocusCard* card;
    };
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* sidebar = new QPushButton(QStringLiteral("Sidebar row"), &window);
    column->addWidget(sidebar);
    auto* list = new QVBoxLayout;
    column->addLayout(list);
    auto* panel = new QWidget(&window);
    auto* panelButton = new QPushButton(QStringLiteral("Accept"), panel);
    (new QVBoxLayout(panel))->addWidget(panelButton);
    column->addWidget(panel);
    panel->hide();
    kit::KeyedRows<Frame, FocusRow, std::string> rows{[](const FocusRow& row) { return row.id; },
                                                     [&window](const FocusRow&) { return new Frame(&window); },
                                                     [](Frame&, const FocusRow&) {}};
    const auto show = [&](const std::vector<std::string>& ids) {
        std::vector<FocusRow> records;
        for (const std::string& id : ids) records.push_back(FocusRow{id});
        rows.show(records, list);
    };
    new kit::FocusReturn(panel);
    show({"a", "b", "c"});
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    rows.find("a")->card->setFocus();
    panel->show();
    panelButton->setFocus();
    show({"b", "c"});
    panel->hide();
    EXPECT_EQ(QApplication::focusWidget(), rows.find("b")->card)
        << "the focus is on " << (QApplication::focusWidget() ? typeid(*QApplication::focusWidget()).name() : "nothing");
}

TEST(FocusReturn, ARowThatLeavesItsListHandsTheFocusToItsNeighbour) {
    FocusWindow fixture;
    fixture.show({"a", "b", "c"});
    ASSERT_TRUE(fixture.activate());
    fixture.card("b")->setFocus();
    fixture.show({"a", "c"});
    EXPECT_EQ(QApplication::focusWidget(), fixture.card("c"));
    // The last one: the one before it.
    fixture.show({"a"});
    EXPECT_EQ(QApplication::focusWidget(), fixture.card("a"));
    // Rows without the focus leave it where it is.
    fixture.show({"a", "d"});
    fixture.sidebar->setFocus();
    fixture.show({"d"});
    EXPECT_EQ(QApplication::focusWidget(), fixture.sidebar);
}

} // namespace
} // namespace bw::testsupport
