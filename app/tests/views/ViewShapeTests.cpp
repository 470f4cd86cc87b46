// The shared forms every screen is built on: keyed rows updated in place, the view's way to start an
// operation, and the model's routed steps.

#include "app/kit/FrameBatches.h"
#include "app/kit/KeyedRows.h"
#include "app/kit/Layouts.h"
#include "app/kit/StartOperation.h"
#include "app/model/OperationFrame.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/ViewTestSupport.h"
#include "base/Error.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace bw::testsupport {
namespace viewShapeTests {

struct Item {
    std::string key;
    std::string text;
};

// One row: a field holding the item's text; typing into it is the person's own.
class ItemRow final : public QLineEdit {
public:
    explicit ItemRow(QWidget* parent) : QLineEdit(parent) {}
    void setItem(const Item& item) {
        ++updates;
        if (!hasFocus() && text() != QString::fromStdString(item.text)) setText(QString::fromStdString(item.text));
    }
    int updates = 0;
};

struct RowsFixture {
    QWidget window;
    QVBoxLayout* layout = new QVBoxLayout(&window);
    QWidget* caption = new QWidget(&window);
    int made = 0;
    kit::KeyedRows<ItemRow, Item, std::string> rows{
        [](const Item& item) { return item.key; },
        [this](const Item&) {
            ++made;
            return new ItemRow(&window);
        },
        [](ItemRow& row, const Item& item) { row.setItem(item); }};

    RowsFixture() { layout->addWidget(caption); }
    std::vector<std::string> order() const {
        std::vector<std::string> texts;
        for (int index = 1; index < layout->count(); ++index) {
            texts.push_back(static_cast<QLineEdit*>(layout->itemAt(index)->widget())->text().toStdString());
        }
        return texts;
    }
};

TEST(KeyedRows, AppendAddsOnlyNewKeysAtTheEndAndLeavesTheShownOnesAlone) {
    RowsFixture fixture;
    fixture.window.show();
    fixture.rows.show({{"a", "A"}, {"b", "B"}}, fixture.layout, 1);
    ItemRow* a = fixture.rows.find("a");
    ASSERT_NE(a, nullptr);
    const int updatesOfA = a->updates;

    // "b" is shown already and stays where it is; "c" and "d" come after the shown rows.
    const std::vector<ItemRow*>& shown = fixture.rows.append({{"c", "C"}, {"b", "B2"}, {"d", "D"}}, fixture.layout);
    EXPECT_EQ(fixture.made, 4);
    EXPECT_EQ(shown.size(), 4U);
    EXPECT_EQ(fixture.order(), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(a->updates, updatesOfA) << "rows shown before are not touched";
    ASSERT_NE(fixture.rows.find("d"), nullptr);
    EXPECT_TRUE(fixture.rows.find("d")->isVisible());

    // A later show keeps the appended rows like any other.
    ItemRow* c = fixture.rows.find("c");
    fixture.rows.show({{"d", "D"}, {"c", "C"}}, fixture.layout, 1);
    EXPECT_EQ(fixture.rows.find("c"), c);
    EXPECT_EQ(fixture.made, 4);
    EXPECT_EQ(fixture.order(), (std::vector<std::string>{"D", "C"}));
}

// Inserting records inside the list shown makes only the new keys' rows and leaves the others untouched; a
// key already shown elsewhere moves to its place with its row, not shown anew.
TEST(KeyedRows, InsertMakesOnlyNewKeysAndMovesAShownOneToItsPlace) {
    struct Case {
        const char* name;
        std::vector<Item> inserted;
        std::size_t at;
        std::vector<std::string> keys; // the rows shown after, in order
        int made;
    };
    const std::vector<Case> cases = {
        {"inside", {{"x", "X"}, {"y", "Y"}}, 1, {"a", "x", "y", "b", "z"}, 5},
        {"at the end", {{"x", "X"}}, 3, {"a", "b", "z", "x"}, 4},
        {"past the end", {{"x", "X"}}, 9, {"a", "b", "z", "x"}, 4},
        {"the last one moved in", {{"x", "X"}, {"z", "Z2"}}, 2, {"a", "b", "x", "z"}, 4},
        {"one before moved after", {{"a", "A2"}, {"x", "X"}}, 2, {"b", "a", "x", "z"}, 4},
        {"a key listed twice", {{"x", "X"}, {"x", "X2"}}, 0, {"x", "a", "b", "z"}, 4},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RowsFixture fixture;
        fixture.rows.update({{"a", "A"}, {"b", "B"}, {"z", "Z"}});
        std::map<std::string, int> updatesBefore;
        for (const char* key : {"a", "b", "z"}) updatesBefore[key] = fixture.rows.find(key)->updates;

        const std::vector<ItemRow*>& shown = fixture.rows.insert(test.inserted, test.at);
        std::vector<std::string> keys;
        for (ItemRow* row : shown) {
            for (const char* key : {"a", "b", "z", "x", "y"}) {
                if (fixture.rows.find(key) == row) keys.push_back(key);
            }
        }
        EXPECT_EQ(keys, test.keys);
        EXPECT_EQ(fixture.made, test.made);
        for (const auto& [key, updates] : updatesBefore) {
            EXPECT_EQ(fixture.rows.find(key)->updates, updates) << key << " was shown anew";
        }
        EXPECT_EQ(fixture.rows.find("x")->text(), QStringLiteral("X"));
    }
}

TEST(KeyedRows, KeepsTheWidgetOfEveryKeyThatStaysAndPlacesThemInOrder) {
    RowsFixture fixture;
    fixture.rows.show({{"a", "A"}, {"b", "B"}, {"c", "C"}}, fixture.layout, 1);
    EXPECT_EQ(fixture.made, 3);
    EXPECT_EQ(fixture.order(), (std::vector<std::string>{"A", "B", "C"}));
    ItemRow* b = fixture.rows.find("b");
    ASSERT_NE(b, nullptr);
    const QPointer<ItemRow> a = fixture.rows.find("a");

    // "a" goes, "d" comes, "c" moves to the front and "b" changes its text.
    fixture.rows.show({{"c", "C"}, {"b", "B2"}, {"d", "D"}}, fixture.layout, 1);
    EXPECT_EQ(fixture.made, 4);
    EXPECT_EQ(fixture.rows.find("b"), b);
    EXPECT_EQ(b->text(), QStringLiteral("B2"));
    ASSERT_FALSE(a.isNull()); // out of the view at once, deleted from the event loop
    EXPECT_TRUE(a->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(a.isNull());
    EXPECT_EQ(fixture.order(), (std::vector<std::string>{"C", "B2", "D"}));
    EXPECT_EQ(fixture.layout->itemAt(0)->widget(), fixture.caption); // what stands before the rows stays
    EXPECT_EQ(fixture.rows.size(), 3U);
}

// A row let go leaves the layout and the Tab order at once, but stays in its window, hidden, until it is deleted:
// taken out of the window, Qt would walk the window's whole focus chain for it.
TEST(KeyedRows, ARowLetGoLeavesTheLayoutAndTheTabOrderAtOnceAndItsWindowOnlyWhenDeleted) {
    RowsFixture fixture;
    fixture.window.show();
    QApplication::setActiveWindow(&fixture.window);
    fixture.rows.show({{"a", "A"}, {"b", "B"}, {"c", "C"}}, fixture.layout, 1);
    ItemRow* a = fixture.rows.find("a");
    const QPointer<ItemRow> b = fixture.rows.find("b");
    ItemRow* c = fixture.rows.find("c");
    a->setFocus();
    ASSERT_TRUE(a->hasFocus());

    fixture.rows.show({{"a", "A"}, {"c", "C"}}, fixture.layout, 1);
    ASSERT_FALSE(b.isNull());
    EXPECT_EQ(fixture.order(), (std::vector<std::string>{"A", "C"}));
    EXPECT_TRUE(fixture.window.isAncestorOf(b));
    EXPECT_TRUE(b->isHidden());
    QTest::keyClick(a, Qt::Key_Tab);
    EXPECT_TRUE(c->hasFocus()) << "Tab passes over the row let go";

    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(b.isNull());
    EXPECT_EQ(fixture.layout->count(), 3);
    EXPECT_TRUE(c->hasFocus());
}

TEST(KeyedRows, AFocusedRowKeepsItsFocusAndTypedTextAcrossAnUpdate) {
    RowsFixture fixture;
    fixture.window.show();
    fixture.rows.show({{"a", "A"}, {"b", "B"}}, fixture.layout, 1);
    ItemRow* b = fixture.rows.find("b");
    QApplication::setActiveWindow(&fixture.window);
    b->setFocus();
    b->setText(QStringLiteral("typed"));
    ASSERT_TRUE(b->hasFocus());

    fixture.rows.show({{"a", "A2"}, {"b", "B2"}}, fixture.layout, 1);
    EXPECT_TRUE(b->hasFocus());
    EXPECT_EQ(b->text(), QStringLiteral("typed"));
    EXPECT_EQ(fixture.rows.find("a")->text(), QStringLiteral("A2"));
}

TEST(KeyedRows, AnEmptyListDeletesEveryRowAndAKeyListedTwiceShowsOnce) {
    RowsFixture fixture;
    fixture.rows.show({{"a", "A"}, {"a", "again"}}, fixture.layout, 1);
    EXPECT_EQ(fixture.rows.widgets().size(), 1U);
    EXPECT_EQ(fixture.order(), (std::vector<std::string>{"A"}));
    fixture.rows.show({}, fixture.layout, 1);
    EXPECT_EQ(fixture.rows.size(), 0U);
    EXPECT_EQ(fixture.layout->count(), 1);
}

// A box layout written as text: a letter for a widget named so, "~" for a stretch, "-" for a fixed space.
struct BoxFixture {
    QWidget window;
    QVBoxLayout* box = new QVBoxLayout(&window);
    std::map<QChar, QWidget*> widgets;

    explicit BoxFixture(const QString& items) {
        for (QChar item : items) {
            if (item == u'~') box->addStretch(1);
            else if (item == u'-') box->addSpacing(6);
            else box->addWidget(widget(item));
        }
    }
    QWidget* widget(QChar name) {
        QWidget*& found = widgets[name];
        if (!found) {
            found = new QWidget(&window);
            found->setObjectName(QString(name));
        }
        return found;
    }
    std::vector<QWidget*> list(const QString& names) {
        std::vector<QWidget*> listed;
        for (QChar name : names) listed.push_back(widget(name));
        return listed;
    }
    QString text() const {
        QString items;
        for (int index = 0; index < box->count(); ++index) {
            QLayoutItem* item = box->itemAt(index);
            if (item->widget()) items += item->widget()->objectName();
            else items += box->stretch(index) > 0 ? u'~' : u'-';
        }
        return items;
    }
};

TEST(PlaceInOrder, PutsTheWidgetsInOrderAfterTheItemsBeforeThemAndKeepsTheRestAfter) {
    struct Case {
        const char* before;
        const char* widgets;
        int first;
        const char* after;
    };
    const Case cases[] = {
        {"habc~", "abc", 1, "habc~"},  // already in order
        {"habc~", "cba", 1, "hcba~"},  // reversed
        {"hac~", "abc", 1, "habc~"},   // a new widget in the middle
        {"", "ab", 0, "ab"},           // all new
        {"abcd", "bcda", 0, "bcda"},   // the first moved to the end
        {"habc~", "ca", 1, "hcab~"},   // an unlisted widget follows the listed ones
        {"ha-b~", "ba", 1, "hba-~"},   // a fixed space after `first` keeps its place among the other items
        {"ha~", "", 1, "ha~"},         // nothing listed
        {"ahb", "ba", 1, "bha"},       // a listed widget before `first`: moved one at a time
        {"hab~", "abcd", 1, "habcd~"}, // new ones after those in place go in before the rest
        {"ha~b", "abc", 1, "habc~"},   // ... unless a listed one stands elsewhere
    };
    for (const Case& test : cases) {
        BoxFixture fixture{QString::fromUtf8(test.before)};
        kit::placeInOrder(fixture.box, fixture.list(QString::fromUtf8(test.widgets)), test.first);
        EXPECT_EQ(fixture.text().toStdString(), test.after) << test.before << " with " << test.widgets;
        for (QWidget* widget : fixture.list(QString::fromUtf8(test.widgets))) EXPECT_FALSE(widget->isHidden());
    }
}

TEST(PlaceInOrder, AReorderKeepsStretchAlignmentAndFocusAndHandlesLongLists) {
    BoxFixture fixture{QStringLiteral("h")};
    auto* field = new QLineEdit(&fixture.window);
    fixture.box->addWidget(field, 2, Qt::AlignRight);
    fixture.box->addWidget(fixture.widget(u'a'));
    fixture.box->addStretch(3);
    fixture.window.show();
    QApplication::setActiveWindow(&fixture.window);
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());

    kit::placeInOrder(fixture.box, {fixture.widget(u'a'), field}, 1);
    EXPECT_EQ(fixture.box->itemAt(2)->widget(), field);
    EXPECT_EQ(fixture.box->stretch(2), 2);
    EXPECT_EQ(fixture.box->itemAt(2)->alignment(), Qt::AlignRight);
    EXPECT_EQ(fixture.box->stretch(3), 3);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->parentWidget(), &fixture.window);

    // Thousands of rows turned round, then a few new ones at the front.
    QWidget window;
    auto* rows = new QVBoxLayout(&window);
    std::vector<QWidget*> made;
    for (int index = 0; index < 3000; ++index) made.push_back(new QWidget(&window));
    kit::placeInOrder(rows, made);
    std::vector<QWidget*> reversed(made.rbegin(), made.rend());
    kit::placeInOrder(rows, reversed);
    for (int index = 0; index < 3; ++index) reversed.insert(reversed.begin(), new QWidget(&window));
    kit::placeInOrder(rows, reversed);
    ASSERT_EQ(rows->count(), 3003);
    for (int index = 0; index < rows->count(); ++index)
        ASSERT_EQ(rows->itemAt(index)->widget(), reversed[static_cast<std::size_t>(index)]) << index;
}

TEST(PlaceInOrder, AFlowLayoutIsRefilledInOrder) {
    QWidget window;
    auto* flow = new kit::FlowLayout(4, 4, &window);
    std::vector<QWidget*> chips;
    for (int index = 0; index < 4; ++index) chips.push_back(new QWidget(&window));
    kit::placeInOrder(flow, chips);
    const std::vector<QWidget*> order{chips[3], chips[1], chips[0], chips[2]};
    kit::placeInOrder(flow, order);
    ASSERT_EQ(flow->count(), 4);
    for (int index = 0; index < flow->count(); ++index)
        EXPECT_EQ(flow->itemAt(index)->widget(), order[static_cast<std::size_t>(index)]);
}

// A box that counts how often it is laid out.
class CountingBox final : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;
    void setGeometry(const QRect& rect) override {
        ++layouts;
        QVBoxLayout::setGeometry(rect);
    }
    int layouts = 0;
};

// A list made a batch at a time in a shown window, in a box and in a flow: each batch goes in after the widgets
// in place and is laid out once for all its widgets, and as the call returns, not on a later turn.
TEST(PlaceInOrder, ABatchAddedToAShownListIsLaidOutOnceAndAtOnce) {
    QWidget window;
    auto* outer = new CountingBox(&window);
    auto* list = new QWidget(&window);
    auto* flow = new kit::FlowLayout(4, 4, list);
    outer->addWidget(list);
    auto* rows = new QVBoxLayout;
    outer->addLayout(rows);
    outer->addStretch(1);
    window.resize(300, 2000);
    window.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

    std::vector<QWidget*> chips;
    std::vector<QWidget*> lines;
    const auto widget = [&](QWidget* parent, int height) {
        auto* made = new QWidget(parent);
        made->setMinimumSize(60, height);
        return made;
    };
    for (int batch = 0; batch < 3; ++batch) {
        for (int index = 0; index < 20; ++index) {
            chips.push_back(widget(list, 20));
            lines.push_back(widget(&window, 10));
        }
        outer->layouts = 0;
        kit::placeInOrder(flow, chips);
        EXPECT_LE(outer->layouts, 1) << "batch " << batch;
        outer->layouts = 0;
        kit::placeInOrder(rows, lines);
        EXPECT_LE(outer->layouts, 1) << "batch " << batch;
        ASSERT_EQ(flow->count(), static_cast<int>(chips.size()));
        for (std::size_t index = 0; index < chips.size(); ++index) {
            ASSERT_EQ(flow->itemAt(static_cast<int>(index))->widget(), chips[index]);
            ASSERT_EQ(rows->itemAt(static_cast<int>(index))->widget(), lines[index]);
            ASSERT_TRUE(chips[index]->isVisible());
        }
        // Laid out already: the flow's last chip stands on a line of its own further down, the rows follow the
        // whole flow, each after the one before.
        EXPECT_GT(chips.back()->y(), chips.front()->y());
        EXPECT_GE(list->height(), chips.back()->geometry().bottom());
        EXPECT_GE(lines.front()->y(), list->geometry().bottom());
        EXPECT_GT(lines.back()->y(), lines.front()->y());
    }
}

// Counts a widget's paint events; told to, it keeps them from the widget's other filters.
struct PaintCount final : QObject {
    int count = 0;
    bool swallow = false;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        ++count;
        return swallow;
    }
};

// A screen's batches leave the frame that brings it to the owner alone: shown and not painted yet, the next batch
// waits for that frame; once it is painted, batches come a turn apart; shown again, the next one waits again;
// and a screen that is never painted gets its batch all the same, a frame's time later.
TEST(FrameBatches, TheBatchAfterAScreenShowsWaitsForItsFirstFrame) {
    QWidget screen;
    screen.resize(200, 100);
    std::vector<int> paintsAtBatch;
    PaintCount paints;
    auto* building = new kit::FrameBatches(screen, [&] { paintsAtBatch.push_back(paints.count); });
    screen.installEventFilter(&paints); // asked before the batches' own filter
    const auto batches = [&] { return paintsAtBatch.size(); };

    screen.show();
    building->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return batches() == 1; }, 5000));
    EXPECT_GE(paintsAtBatch[0], 1);
    building->start();
    QCoreApplication::processEvents();
    EXPECT_EQ(batches(), 2U);

    screen.hide();
    paints.count = 0;
    screen.show();
    building->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return batches() == 3; }, 5000));
    EXPECT_GE(paintsAtBatch[2], 1);

    // No frame reaches it: the batch comes all the same.
    paints.swallow = true;
    screen.hide();
    screen.show();
    building->start();
    EXPECT_TRUE(building->isActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return batches() == 4; }, 5000));
}

// The turn of the event loop that paints a screen's first frame brings no batch, also one due before that frame:
// it comes in a later turn, as a screen asks for it, on being shown.
TEST(FrameBatches, ABatchDueWhenTheFirstFrameIsPaintedComesInALaterTurn) {
    struct Turns final : QObject {
        int turn = 0;
        int painted = -1; // the turn of the first paint
        std::function<void()> shown;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint && painted < 0) painted = turn;
            if (event->type() == QEvent::Show) shown();
            return false;
        }
    } turns;
    QWidget screen;
    screen.resize(200, 100);
    int batchTurn = -1;
    auto* building = new kit::FrameBatches(screen, [&] { batchTurn = turns.turn; });
    turns.shown = [building] { building->start(); };
    screen.installEventFilter(&turns);
    screen.show();
    for (turns.turn = 1; turns.turn < 500 && batchTurn < 0; ++turns.turn) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    ASSERT_GE(turns.painted, 0) << "the screen was never painted";
    ASSERT_GE(batchTurn, 0) << "the batch never came";
    EXPECT_GT(batchTurn, turns.painted);
    EXPECT_FALSE(building->isActive());
}

// The batch after a screen's first frame never runs in the turn of the event loop that paints that frame, even
// where other timers are due in that turn as well (a window's are, most turns): that turn is the frame the owner
// waits for. The screen comes up in a window on show already, as a screen of the main window does.
TEST(FrameBatches, TheBatchAfterTheFirstFrameComesOnALaterTurnThanThePaint) {
    QWidget window;
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* screen = new QWidget(&window);
    screen->setGeometry(0, 0, 200, 100);
    int turn = 0;
    int batchTurn = -1;
    auto* building = new kit::FrameBatches(*screen, [&] { batchTurn = turn; });
    struct PaintTurn final : QObject {
        const int* turn = nullptr;
        int first = -1;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint && first < 0) first = *turn;
            return false;
        }
    } paints;
    paints.turn = &turn;
    screen->installEventFilter(&paints);
    QTimer busy; // some other work due on every turn
    busy.setInterval(0);
    busy.start();

    screen->show();
    building->start();
    while (batchTurn < 0 && turn < 2000) {
        ++turn;
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    ASSERT_GE(paints.first, 1) << "the screen was painted";
    ASSERT_GE(batchTurn, 1);
    EXPECT_GT(batchTurn, paints.first);
}

// A screen whose page paints all its pixels and covers it is never painted itself: the page's paint is its frame.
// The batch after it comes the turn after that frame, not a frame's wait later; and again once shown again.
TEST(FrameBatches, APageThatCoversTheScreenPaintsItsFrame) {
    QWidget window;
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* screen = new QWidget(&window);
    screen->setGeometry(0, 0, 200, 100);
    screen->hide();
    auto* page = new QWidget(screen);
    page->setAttribute(Qt::WA_OpaquePaintEvent);
    page->setGeometry(screen->rect());
    int batches = 0;
    auto* building = new kit::FrameBatches(*screen, [&] { ++batches; });
    PaintCount screenPaints, pagePaints;
    screen->installEventFilter(&screenPaints);
    page->installEventFilter(&pagePaints);
    for (int round = 0; round < 2; ++round) {
        batches = 0;
        pagePaints.count = 0;
        screen->show();
        building->start();
        // Turn by turn (no waiting in between) until the page is painted; the batch comes within a few turns.
        int turn = 0;
        for (; turn < 100000 && pagePaints.count == 0; ++turn) QCoreApplication::processEvents();
        ASSERT_GE(pagePaints.count, 1) << "round " << round;
        EXPECT_EQ(batches, 0) << "round " << round;
        int after = 0;
        for (; after < 100000 && batches == 0; ++after) QCoreApplication::processEvents();
        EXPECT_EQ(batches, 1) << "round " << round;
        EXPECT_LE(after, 3) << "round " << round;
        screen->hide();
    }
    EXPECT_EQ(screenPaints.count, 0) << "the page covers the screen";
}

// The turn of the event loop that paints a screen's first frame runs no batch after the paint: that frame would
// wait for it. The batch comes on a later turn.
TEST(FrameBatches, TheTurnThatPaintsTheFirstFrameRunsNoBatch) {
    // A screen in a window shown already, as a window shows its screens.
    QWidget window;
    window.resize(300, 200);
    window.show();
    QCoreApplication::processEvents();
    auto* screen = new QWidget(&window);
    screen->setGeometry(0, 0, 200, 100);
    screen->hide();
    int batches = 0;
    PaintCount paints;
    auto* building = new kit::FrameBatches(*screen, [&] { ++batches; });
    screen->installEventFilter(&paints);
    for (int round = 0; round < 2; ++round) {
        batches = 0;
        paints.count = 0;
        screen->show();
        building->start();
        ASSERT_EQ(paints.count, 0) << "painted on the event loop's next turn";
        // Turn by turn until the frame is painted; the batch is not run in that turn.
        for (int turn = 0; turn < 200 && paints.count == 0; ++turn) {
            QCoreApplication::processEvents();
            if (paints.count == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GE(paints.count, 1) << "round " << round;
        EXPECT_EQ(batches, 0) << "round " << round;
        EXPECT_TRUE(building->isActive());
        EXPECT_TRUE(QTest::qWaitFor([&] { return batches == 1; }, 5000)) << "round " << round;
        screen->hide();
    }
}

TEST(KeyedRows, ARowRemovedByItsOwnClickLivesUntilTheClickHasReturned) {
    // An operation can finish inside the click that started it, and its reload removes the clicked row.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    std::function<void()> reload;
    kit::KeyedRows<QPushButton, Item, std::string> rows{
        [](const Item& item) { return item.key; },
        [&](const Item& item) {
            auto* button = new QPushButton(QString::fromStdString(item.text), &window);
            QObject::connect(button, &QPushButton::clicked, button, [&, button] {
                reload();
                button->setText(QStringLiteral("after")); // the row is still there to touch
            });
            return button;
        },
        [](QPushButton&, const Item&) {}};
    reload = [&] { rows.show({}, layout); };
    rows.show({{"a", "A"}}, layout);
    const QPointer<QPushButton> a = rows.find("a");
    ASSERT_FALSE(a.isNull());
    QTest::mouseClick(a, Qt::LeftButton);
    EXPECT_EQ(layout->count(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(a.isNull());
}

// ---------------------------------------------------------------------------------------------------------
// Routed steps.

int answer(int value) { return value + 1; }

int refuse(int) { throw Error("The step was refused."); }

void refuseQuietly() { throw Error("Nothing to do."); }

QCoro::Task<std::string> namedStep(std::string name) { co_return "step " + name; }

// Runs each routed form once and notes what it gave.
QCoro::Task<void> runSteps(AppModel* model, std::vector<std::string>* log) {
    const std::optional<int> worked = co_await routedWork(*model, &answer, 41);
    log->push_back(worked ? std::to_string(*worked) : "none");
    const std::optional<int> refused = co_await routedWork(*model, &refuse, 1);
    log->push_back(refused ? std::to_string(*refused) : "none");
    const bool done = co_await routedWork(*model, &refuseQuietly);
    log->push_back(done ? "done" : "failed");
    const std::optional<std::string> named = co_await routed(*model, &namedStep, std::string("one"));
    log->push_back(named.value_or("none"));
}

TEST(RoutedSteps, GiveTheResultOrRouteTheFailureAndGoOn) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    std::vector<std::string> log;
    await(runSteps(&model, &log));
    EXPECT_EQ(log, (std::vector<std::string>{"42", "none", "failed", "step one"}));
    // The last failure is the one shown.
    EXPECT_EQ(model.errorMessage(), std::optional<std::string>("Nothing to do."));
}

QCoro::Task<int> slowAnswer(AppModel* model) {
    const int value = co_await onWorker(model->workers(), &answer, 1);
    co_return value;
}

TEST(StartOperation, TheOperationRunsToItsEndButItsFollowUpNeedsTheOwner) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    int followed = 0;
    {
        QObject owner;
        kit::startOperation(&owner, slowAnswer(&model), [&followed](int value) { followed = value; });
    }
    auto owner = std::make_unique<QObject>();
    kit::startOperation(owner.get(), slowAnswer(&model), [&followed](int value) { followed += 10 * value; });
    kit::startOperation(owner.get(), model.reloadConnections());
    drain(model);
    EXPECT_EQ(followed, 20); // only the follow-up whose owner still existed ran
}

} // namespace viewShapeTests
} // namespace bw::testsupport
