// The view kit's arithmetic: flow rows, the adaptive grid, the board header, product initials and hues.

#include "app/kit/Controls.h"
#include "app/kit/Forms.h"
#include "app/kit/Icons.h"
#include "app/kit/KitStyle.h"
#include "app/kit/Palette.h"
#include "app/kit/Layouts.h"
#include "app/kit/LineLimit.h"
#include "app/kit/Panels.h"
#include "app/kit/Screen.h"
#include "app/kit/ScrollAnchor.h"
#include "app/kit/WarmUp.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace bw::kit {
namespace {

// The pixels of a check box's box, as drawn inside a form.
std::vector<QColor> indicatorPixels(bool checked) {
    QWidget form;
    form.setStyleSheet(kit::formStyleSheet());
    form.setAutoFillBackground(true);
    QPalette colours = form.palette();
    colours.setColor(QPalette::Window, kit::Palette::background());
    form.setPalette(colours);
    auto* layout = new QVBoxLayout(&form);
    auto* box = new QCheckBox(QStringLiteral("iPhone"), &form);
    box->setChecked(checked);
    layout->addWidget(box);
    form.show();
    QCoreApplication::processEvents();
    const QImage shot = box->grab().toImage();
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    std::vector<QColor> pixels;
    for (int y = indicator.top(); y <= indicator.bottom(); ++y) {
        for (int x = indicator.left(); x <= indicator.right(); ++x) {
            if (shot.valid(x, y)) pixels.push_back(shot.pixelColor(x, y));
        }
    }
    return pixels;
}

TEST(FormCheckBox, ACheckedBoxShowsATickAndAnUncheckedOneItsFrame) {
    const auto bright = [](const QColor& c) { return c.lightness() > 220; };
    const std::vector<QColor> checked = indicatorPixels(true);
    ASSERT_FALSE(checked.empty());
    EXPECT_GE(std::count_if(checked.begin(), checked.end(), bright), 6) << "no white tick on the filled box";
    const std::vector<QColor> unchecked = indicatorPixels(false);
    EXPECT_EQ(std::count_if(unchecked.begin(), unchecked.end(), bright), 0);
    // The frame of an unchecked box is clearly lighter than the window.
    const int frame = std::max_element(unchecked.begin(), unchecked.end(), [](const QColor& a, const QColor& b) {
                          return a.lightness() < b.lightness();
                      })->lightness();
    EXPECT_GE(frame - kit::Palette::background().lightness(), 90);
}

// A symbol is drawn once per name, size, colour and ratio; each of those gives its own drawing.
TEST(SymbolPixmap, IsDrawnOnceForEachNameSizeColourAndRatio) {
    const QPixmap first = kit::symbolPixmap(QStringLiteral("plus"), 16, Qt::red, 1.0);
    const QPixmap again = kit::symbolPixmap(QStringLiteral("plus"), 16, Qt::red, 1.0);
    EXPECT_EQ(first.cacheKey(), again.cacheKey()) << "the same symbol was drawn again";
    const QImage red = first.toImage();
    ASSERT_EQ(red.size(), QSize(16, 16));
    // The colour of the symbol's most covered pixel.
    const auto inked = [](const QImage& drawn) {
        const QImage image = drawn.convertToFormat(QImage::Format_ARGB32);
        QRgb most = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > qAlpha(most)) most = image.pixel(x, y);
        return QColor(qRed(most), qGreen(most), qBlue(most));
    };
    EXPECT_EQ(inked(red), QColor(Qt::red));
    EXPECT_EQ(inked(kit::symbolPixmap(QStringLiteral("plus"), 16, Qt::blue, 1.0).toImage()), QColor(Qt::blue));
    EXPECT_EQ(kit::symbolPixmap(QStringLiteral("plus"), 24, Qt::red, 1.0).size(), QSize(24, 24));
    const QPixmap sharp = kit::symbolPixmap(QStringLiteral("plus"), 16, Qt::red, 2.0);
    EXPECT_EQ(sharp.size(), QSize(32, 32));
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
    EXPECT_NE(kit::symbolPixmap(QStringLiteral("globe"), 16, Qt::red, 1.0).toImage(), red);
}

TEST(FlowRow, BreaksWhereTheNextItemNoLongerFits) {
    // 40 + 8 + 52 = 100 fits exactly; the third item starts a new row.
    const auto lines = flowLines({{40, 20}, {52, 30}, {10, 10}}, 100, 8);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (FlowLine{{0, 1}, 100, 30}));
    EXPECT_EQ(lines[1], (FlowLine{{2}, 10, 10}));
    EXPECT_EQ(flowSize(lines, 100, 4), QSizeF(100, 44));
}

TEST(FlowRow, EmptyAndOversizedItems) {
    EXPECT_TRUE(flowLines({}, 200, 8).empty());
    EXPECT_EQ(flowSize({}, 200, 8), QSizeF(0, 0));
    // An item wider than the row sits alone at its full width; the reported width is capped.
    const auto lines = flowLines({{300, 20}}, 200, 8);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].width, 300);
    EXPECT_EQ(flowSize(lines, 200, 8).width(), 200);
    // Without a width limit everything is one row.
    EXPECT_EQ(flowLines({{300, 20}, {300, 20}}, std::numeric_limits<double>::infinity(), 8).size(), 1u);
}

TEST(FlowRow, LayoutCentresItemsInTheirRow) {
    QWidget host;
    auto* layout = new FlowLayout(8, 4, &host);
    auto* small = new QWidget;
    small->setFixedSize(40, 20);
    auto* tall = new QWidget;
    tall->setFixedSize(52, 30);
    layout->addWidget(small);
    layout->addWidget(tall);
    layout->setGeometry(QRect(0, 0, 100, 100));
    EXPECT_EQ(small->geometry(), QRect(0, 5, 40, 20));
    EXPECT_EQ(tall->geometry(), QRect(48, 0, 52, 30));
    EXPECT_EQ(layout->heightForWidth(60), 20 + 4 + 30);
}

TEST(AdaptiveGrid, ColumnsFollowTheWidth) {
    struct Case {
        double width;
        GridColumns expected;
    };
    for (const Case& example : {Case{600, {2, 292}}, Case{560, {1, 560}}, Case{100, {1, 100}}, Case{920, {3, 296}}}) {
        EXPECT_EQ(gridColumns(example.width, 280, 16), example.expected) << example.width;
    }
    // A minimum that cannot divide the width gives one column instead of a division by zero.
    EXPECT_EQ(gridColumns(500, 0, 0).count, 1);
    EXPECT_EQ(gridColumns(std::numeric_limits<double>::infinity(), 280, 16).count, 1);
}

TEST(AdaptiveGrid, RowHeightsAreTheTallestCellOfEachRow) {
    EXPECT_EQ(gridRowHeights({10, 30, 20, 5, 7}, 2), (std::vector<double>{30, 20, 7}));
    EXPECT_TRUE(gridRowHeights({}, 3).empty());
}

TEST(AdaptiveGrid, LayoutPlacesCellsInReadingOrder) {
    QWidget host;
    auto* layout = new AdaptiveGridLayout(280, 16, false, &host);
    std::vector<QWidget*> cells;
    for (int index = 0; index < 5; ++index) {
        auto* cell = new QWidget;
        cell->setFixedHeight(index == 1 ? 50 : 30);
        cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        layout->addWidget(cell);
        cells.push_back(cell);
    }
    layout->setGeometry(QRect(0, 0, 600, 400));
    EXPECT_EQ(layout->columnCount(), 2);
    EXPECT_EQ(cells[0]->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(cells[1]->geometry().topLeft(), QPoint(308, 0));
    EXPECT_EQ(cells[2]->geometry().topLeft(), QPoint(0, 66)); // below the row's tallest cell
    EXPECT_EQ(cells[4]->geometry().topLeft(), QPoint(0, 66 + 30 + 16));
    EXPECT_EQ(layout->heightForWidth(600), 50 + 16 + 30 + 16 + 30);
}

// A widget as tall as a text of `area` square pixels laid out at the width it is given, and `extra` pixels more
// (a caption); it counts how often it is measured.
class MeasuredBlock final : public QWidget {
public:
    MeasuredBlock(int area, QWidget* parent, int extra = 0) : QWidget(parent), area_(area), extra_(extra) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        ++measured;
        return area_ / std::max(1, width) + extra_;
    }
    QSize sizeHint() const override { return {400, area_ / 400 + extra_}; }
    void setArea(int area) {
        area_ = area;
        updateGeometry();
    }
    mutable int measured = 0;

private:
    int area_;
    int extra_;
};

// Filled with the same blocks, a column and a plain box layout give the same heights at every width; the
// column measures its blocks once per width, however often it is asked in turn at two widths, and again once
// a block changes.
TEST(ColumnLayout, MeasuresItsBlocksOncePerWidthUntilOneChanges) {
    struct Stack {
        QWidget holder;
        QVBoxLayout* layout;
        std::vector<MeasuredBlock*> blocks;
        explicit Stack(QVBoxLayout* made) : layout(made) {
            holder.setLayout(layout);
            layout->setContentsMargins(2, 3, 2, 3);
            layout->setSpacing(4);
            for (int area : {30000, 60000, 90000}) {
                blocks.push_back(new MeasuredBlock(area, &holder));
                layout->addWidget(blocks.back());
            }
            holder.show();
        }
        int measured() const {
            int sum = 0;
            for (const MeasuredBlock* block : blocks) sum += block->measured;
            return sum;
        }
    };
    Stack column(new ColumnLayout);
    Stack plain(new QVBoxLayout);
    const auto expectSame = [&](int width) {
        SCOPED_TRACE(width);
        EXPECT_EQ(column.layout->heightForWidth(width), plain.layout->heightForWidth(width));
        EXPECT_EQ(column.layout->minimumHeightForWidth(width), plain.layout->minimumHeightForWidth(width));
        EXPECT_EQ(column.layout->totalHeightForWidth(width), plain.layout->totalHeightForWidth(width));
    };
    expectSame(300);
    expectSame(500);
    const int once = column.measured();
    for (int turn = 0; turn < 3; ++turn) {
        expectSame(300);
        expectSame(500);
    }
    EXPECT_EQ(column.measured(), once);
    // The plain box layout measures its blocks again each time the width changes.
    EXPECT_GT(plain.measured(), once);

    column.blocks[1]->setArea(120000);
    plain.blocks[1]->setArea(120000);
    expectSame(300);
    EXPECT_GT(column.measured(), once);
    const int again = column.measured();
    expectSame(300);
    expectSame(500);
    expectSame(300);
    EXPECT_LE(column.measured() - again, 2 * int(column.blocks.size()));

    // A block added or hidden counts at once.
    column.layout->addWidget(new MeasuredBlock(50000, &column.holder));
    plain.layout->addWidget(new MeasuredBlock(50000, &plain.holder));
    expectSame(300);
    column.blocks[0]->hide();
    plain.blocks[0]->hide();
    expectSame(300);
    expectSame(500);
}

// A column out of sight asked at a new width answers an estimate (here too tall: the blocks' captions do not
// grow as they narrow) and is laid out at it. Settled, it lays its blocks out at their own heights, not
// stretched to the estimate, and its parent asks again and gives it its real height. A parent that keeps giving
// it a height its blocks do not take is told once, not again and again.
TEST(ColumnLayout, GivenAHeightItsItemsDoNotTakeItLeavesThemAtTheirsAndHasItsParentAskAgain) {
    QWidget window;
    window.resize(300, 300);
    // Above the window: out of sight.
    auto* holder = new QWidget(&window);
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    auto* inner = new QWidget(holder);
    auto* column = new ColumnLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    std::vector<MeasuredBlock*> blocks;
    for (int area : {40000, 80000, 120000}) {
        blocks.push_back(new MeasuredBlock(area, inner, 30));
        column->addWidget(blocks.back());
    }
    std::vector<ColumnLayout*> handed;
    column->measureLater = [&handed](ColumnLayout& waiting) { handed.push_back(&waiting); };
    holderLayout->addWidget(inner);
    holderLayout->addStretch(1);
    window.show();
    const auto settleLayouts = [] {
        for (int turn = 0; turn < 5; ++turn) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    };
    holder->setGeometry(0, -5000, 400, 4000);
    settleLayouts();
    ASSERT_EQ(inner->height(), 100 + 200 + 300 + 3 * 30);
    ASSERT_TRUE(outOfSight(*inner));

    holder->resize(200, 4000);
    settleLayouts();
    ASSERT_EQ(handed.size(), 1u);
    ASSERT_TRUE(column->waitsToSettle());
    const int estimate = 2 * (100 + 200 + 300 + 3 * 30);
    const int real = 200 + 400 + 600 + 3 * 30;
    ASSERT_EQ(inner->height(), estimate);

    column->settle();
    for (MeasuredBlock* block : blocks) EXPECT_EQ(block->height(), block->heightForWidth(200));
    // The parent asks again; a column that waits again is settled again, as its host would, and soon rests.
    settleLayouts();
    for (int round = 0; round < 3 && column->waitsToSettle(); ++round) {
        column->settle();
        settleLayouts();
    }
    EXPECT_FALSE(column->waitsToSettle());
    EXPECT_LE(handed.size(), 2u);
    EXPECT_EQ(inner->height(), real);
    for (MeasuredBlock* block : blocks) EXPECT_EQ(block->height(), block->heightForWidth(200));

    // A parent that holds it taller than its blocks: they keep their heights, and it is told once.
    struct Requests final : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            count += event->type() == QEvent::LayoutRequest ? 1 : 0;
            return false;
        }
    } requests;
    holder->installEventFilter(&requests);
    inner->setMinimumHeight(real + 500);
    for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
    EXPECT_EQ(inner->height(), real + 500);
    for (MeasuredBlock* block : blocks) EXPECT_EQ(block->height(), block->heightForWidth(200));
    EXPECT_LE(requests.count, 3);
}

// A page of rows in a scroll area whose rows above the view grow and shrink: the row at the top of the view
// stays where it stood in the view; scrolled to the very top, the page stays at its top.
TEST(ScrollAnchor, TheRowAtTheTopOfTheViewKeepsItsPlaceAsThePageChangesAboveIt) {
    QScrollArea area;
    area.setWidgetResizable(true);
    area.resize(400, 300);
    auto* page = new QWidget;
    auto* rows = new QVBoxLayout(page);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    std::vector<QLabel*> labels;
    for (int i = 0; i < 40; ++i) {
        labels.push_back(new QLabel(QStringLiteral("Row %1").arg(i), page));
        labels.back()->setFixedHeight(50);
        rows->addWidget(labels.back());
    }
    area.setWidget(page);
    new ScrollAnchor(area);
    area.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QScrollBar* bar = area.verticalScrollBar();
    QLabel* read = labels[20];
    const auto place = [&] { return read->mapTo(area.viewport(), QPoint(0, 0)).y(); };
    bar->setValue(read->mapTo(page, QPoint(0, 0)).y() - 7);
    ASSERT_EQ(place(), 7);

    struct Change {
        const char* what;
        std::size_t row;
        int height;
    };
    for (const Change& change : {Change{"a row above grows", 3, 400}, Change{"a row above shrinks", 3, 20},
                                 Change{"the row above it grows", 19, 300}, Change{"a row below grows", 30, 500}}) {
        SCOPED_TRACE(change.what);
        labels[change.row]->setFixedHeight(change.height);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_EQ(place(), 7);
    }
    // The reader scrolls on: the new top is kept from now on.
    bar->setValue(bar->value() + 60);
    read = labels[21];
    const int shown = place();
    labels[2]->setFixedHeight(250);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(place(), shown);

    bar->setValue(0);
    labels[0]->setFixedHeight(200);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(bar->value(), 0);
}

TEST(BoardColumn, HeaderStaysPinnedUntilTheColumnEnds) {
    EXPECT_EQ(boardHeaderOffset(20, 500, 40, 10), 0);
    EXPECT_EQ(boardHeaderOffset(-100, 500, 40, 10), 106);
    EXPECT_EQ(boardHeaderOffset(-450, 500, 40, 10), 440);
    EXPECT_EQ(boardHeaderOffset(-600, 500, 40, 10), 440);
}

TEST(ProductIcon, Initials) {
    struct Case {
        const char* name;
        const char* initials;
    };
    for (const Case& example : {Case{"", ""}, Case{"Notes", "No"}, Case{"X", "X"}, Case{"photo booth", "pb"},
                                Case{"  Cloud   Notes  app ", "CN"}, Case{"\xC3\x89t\xC3\xA9 Plan", "\xC3\x89P"},
                                Case{"Tab\tSeparated", "Ta"}}) {
        EXPECT_EQ(productInitials(example.name), QString::fromUtf8(example.initials)) << example.name;
    }
}

TEST(ProductIcon, HueComesFromTheIdBytes) {
    Uuid::Bytes bytes{};
    bytes.fill(0);
    bytes[0] = 250;
    bytes[1] = 250;
    bytes[2] = 250;
    bytes[3] = 250; // sum 1000
    EXPECT_DOUBLE_EQ(placeholderHue(Uuid(bytes)), 280.0 / 360.0);
    EXPECT_DOUBLE_EQ(placeholderHue(Uuid()), 0.0);
}

} // namespace
} // namespace bw::kit

namespace bw::kit {
namespace {

TEST(BoardColumn, HeaderFollowsThePageScroll) {
    ScreenScaffold page;
    page.resize(700, 400);
    auto* header = new QLabel(QStringLiteral("Awaiting"));
    auto* column = new BoardColumn(header, 220, 10);
    for (int k = 0; k < 12; ++k) {
        auto* card = new QWidget;
        card->setFixedHeight(90);
        column->contentLayout()->addWidget(card);
    }
    page.contentLayout()->addWidget(column);
    page.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(column->headerOffset(), 0);

    // Scrolled so that the column's top is 100 above the visible top: the header is pinned 6 below it.
    QScrollBar* bar = page.scrollArea()->verticalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0; }, 20000));
    ASSERT_GT(bar->maximum(), 300);
    const int columnTop = column->mapTo(page.scrollArea()->widget(), QPoint(0, 0)).y();
    bar->setValue(columnTop + 100);
    QCoreApplication::processEvents();
    EXPECT_EQ(column->headerOffset(), 106);
    // The padded header sits inset + 6 below the visible top; its text 4 further down.
    EXPECT_EQ(header->mapTo(page.scrollArea()->viewport(), QPoint(0, 0)).y(), 10 + 6 + 4);
    EXPECT_TRUE(header->isVisible());
    bar->setValue(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(column->headerOffset(), 0);
}

// A column laid out before the height its new cards need has come (its own layout runs first, the grid around
// it after) leaves its cards at their heights instead of squeezing them into the old height: only the new ones
// are placed, and the taller column then finds every card where it was.
TEST(BoardColumn, CardsKeepTheirHeightsWhileTheColumnWaitsForItsNewHeight) {
    QWidget host;
    host.resize(400, 300);
    auto* column = new BoardColumn(new QLabel(QStringLiteral("Awaiting")), 120, 10, &host);
    column->move(0, 0);
    std::vector<QWidget*> cards;
    const auto addCard = [&] {
        auto* card = new MeasuredBlock(60000, column, 20);
        column->contentLayout()->addWidget(card);
        card->show();
        cards.push_back(card);
    };
    for (int index = 0; index < 3; ++index) addCard();
    host.show();
    column->resize(300, column->heightForWidth(300));
    column->layout()->activate();
    std::vector<QRect> before;
    for (QWidget* card : cards) before.push_back(card->geometry());
    for (int index = 0; index < 3; ++index) addCard();
    column->layout()->activate(); // as high as before: the new cards reach past its end
    for (std::size_t index = 0; index < before.size(); ++index) {
        EXPECT_EQ(cards[index]->geometry(), before[index]) << index;
    }
    for (std::size_t index = 1; index < cards.size(); ++index) {
        EXPECT_EQ(cards[index]->height(), cards[index]->heightForWidth(cards[index]->width())) << index;
        EXPECT_EQ(cards[index]->y(), cards[index - 1]->geometry().bottom() + 1 + 10) << index;
    }
    column->resize(300, column->heightForWidth(300));
    QCoreApplication::processEvents();
    for (std::size_t index = 0; index < before.size(); ++index) {
        EXPECT_EQ(cards[index]->geometry(), before[index]) << index;
    }
}

TEST(ScreenStack, ShowsOnePageAtATimeOverTheWholeAreaAndMovesTheFocusAlong) {
    QWidget host;
    host.resize(500, 300);
    auto* stack = new ScreenStack(&host);
    auto* first = new QWidget;
    auto* second = new QWidget;
    auto* firstField = new QLineEdit(first);
    auto* secondField = new QLineEdit(second);
    stack->addWidget(first);
    stack->addWidget(second);
    host.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(stack->currentWidget(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(first->geometry(), QRect(0, 0, 500, 300));

    host.activateWindow();
    firstField->setFocus();
    stack->setCurrentWidget(second);
    EXPECT_EQ(stack->currentWidget(), second);
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->geometry(), QRect(0, 0, 500, 300));
    // The focus left with the page it was on; coming back finds the field that had it there.
    EXPECT_FALSE(firstField->hasFocus());
    EXPECT_TRUE(second->isAncestorOf(host.focusWidget()) || host.focusWidget() == second);
    secondField->setFocus();
    stack->setCurrentWidget(first);
    EXPECT_EQ(host.focusWidget(), firstField);

    // A resize lays out the page on show; a page taken out is no longer the current one.
    host.resize(640, 360);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(first->geometry(), QRect(0, 0, 640, 360));
    stack->setCurrentWidget(second);
    EXPECT_EQ(second->geometry(), QRect(0, 0, 640, 360));
    stack->removeWidget(second);
    EXPECT_EQ(stack->currentWidget(), nullptr);
    EXPECT_EQ(stack->count(), 1);
    stack->setCurrentWidget(first);
    EXPECT_EQ(stack->currentWidget(), first);
    EXPECT_TRUE(first->isVisible());
}

// Counts the layout requests that reach a widget.
class LayoutRequests final : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) ++count;
        return false;
    }
};

TEST(ScreenStack, ASwitchLaysOutTheWindowAgainOnlyWhenThePagesSizesDiffer) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* screens = new QWidget(&window);
    column->addWidget(screens);
    auto* stack = new ScreenStack(screens);
    const auto page = [](int minimumHeight) {
        auto* made = new QWidget;
        auto* inside = new QVBoxLayout(made);
        auto* filler = new QWidget(made);
        filler->setMinimumHeight(minimumHeight);
        inside->addWidget(filler);
        return made;
    };
    QWidget* first = page(100);
    QWidget* second = page(100);
    QWidget* tall = page(500);
    for (QWidget* each : {first, second, tall}) stack->addWidget(each);
    window.resize(400, 600);
    window.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

    LayoutRequests requests;
    window.installEventFilter(&requests);
    // Pages of the same sizes: the page coming in has the whole area at once, and nothing around it moves.
    stack->setCurrentWidget(second);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(requests.count, 0);
    EXPECT_TRUE(second->isVisible());
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(second->geometry(), screens->rect());

    // A page that needs more room: the window learns its new minimum.
    stack->setCurrentWidget(tall);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_GT(requests.count, 0);
    EXPECT_GE(window.minimumSizeHint().height(), 500);
    EXPECT_EQ(tall->geometry(), screens->rect());
    // And back: the smaller minimum again.
    stack->setCurrentWidget(first);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_LT(window.minimumSizeHint().height(), 500);
    window.removeEventFilter(&requests);
}

TEST(ScreenScaffold, TheDotGridIsDrawnAsBefore) {
    // The grid is tiled from one drawn column; it must match the dots drawn one by one.
    ScreenScaffold page;
    page.resize(300, 240);
    QImage tiled(page.size(), QImage::Format_ARGB32_Premultiplied);
    page.render(&tiled);
    QImage expected(page.size(), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&expected);
        painter.fillRect(expected.rect(), Palette::background());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (int row = 0; 11.0 * row <= 190; ++row) {
            painter.setBrush(Palette::withOpacity(Palette::accentLight(), 0.32 * (1.0 - 11.0 * row / 190)));
            for (int column = 0; 11.0 * column <= 300; ++column) painter.drawEllipse(QRectF(11.0 * column, 11.0 * row, 1.6, 1.6));
        }
    }
    // Compared left of the scroll bar, over the grid and a little below it.
    const int right = page.scrollArea()->viewport()->width();
    ASSERT_GT(right, 200);
    int differing = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < right; ++x) {
            const QColor a = tiled.pixelColor(x, y);
            const QColor b = expected.pixelColor(x, y);
            if (std::abs(a.red() - b.red()) > 2 || std::abs(a.green() - b.green()) > 2 || std::abs(a.blue() - b.blue()) > 2)
                ++differing;
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST(AdaptiveHeader, StacksWhenTheActionsDoNotFit) {
    std::vector<QWidget*> actions;
    for (int k = 0; k < 3; ++k) {
        auto* button = new QWidget;
        button->setFixedSize(100, 28);
        actions.push_back(button);
    }
    auto* lead = new QLabel(QStringLiteral("Your portfolio"));
    AdaptiveHeader header(lead, 400, actions, 8, nullptr);
    // 400 + 12 + 3 × 100 + 2 × 8 = 728 fits exactly.
    header.resize(728, 60);
    header.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(header.isStacked());
    header.resize(727, 60);
    QCoreApplication::processEvents();
    EXPECT_TRUE(header.isStacked());
    EXPECT_GT(actions[0]->mapTo(&header, QPoint(0, 0)).y(), lead->geometry().bottom());
}

// A wrapped title beside or above the actions gets the height its lines need, and the subtitle sits below it.
TEST(AdaptiveHeader, AWrappedTitleGetsTheHeightItsLinesNeed) {
    for (const int width : {300, 420, 560, 760, 1000, 1400}) {
        SCOPED_TRACE(width);
        QWidget page;
        auto* column = new QVBoxLayout(&page);
        column->setContentsMargins(0, 0, 0, 0);
        auto* lead = new QWidget;
        auto* leadStack = new QVBoxLayout(lead);
        leadStack->setContentsMargins(0, 0, 0, 0);
        leadStack->setSpacing(6);
        auto* title = plainLabel(QStringLiteral("Offline sync and trail maps, version 3"), kitFont(30, QFont::DemiBold),
                                 Palette::textPrimary(), lead);
        title->setWordWrap(true);
        leadStack->addWidget(title);
        auto* subtitle = plainLabel(QStringLiteral("Design brief for Tidewater, from 3 recommendations"), kitFont(14),
                                    Palette::textSecondary(), lead);
        subtitle->setWordWrap(true);
        leadStack->addWidget(subtitle);
        std::vector<QWidget*> actions;
        for (int k = 0; k < 7; ++k) {
            auto* button = new QWidget;
            button->setFixedSize(90, 28);
            actions.push_back(button);
        }
        auto* header = new AdaptiveHeader(lead, 340, actions, 8, &page);
        column->addWidget(header);
        column->addStretch(1);
        page.resize(width, 900);
        page.show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_GE(title->height(), title->heightForWidth(title->width()));
        EXPECT_GE(subtitle->height(), subtitle->heightForWidth(subtitle->width()));
        EXPECT_GE(subtitle->geometry().top(), title->geometry().bottom());
        EXPECT_LE(lead->geometry().right(), header->width() - 1);
        EXPECT_GE(header->height(), lead->geometry().bottom() + 1);
        for (QWidget* action : actions) EXPECT_GE(action->mapTo(header, QPoint(0, 0)).y(), 0);
    }
}

// A long placeholder message wraps to as many lines as it needs at any width.
// Text held to two lines ends after a whole word, with an ellipsis that fits on the last line.
TEST(LineLimit, CutsAfterAWholeWordWithAnEllipsis) {
    const QFont font = kitFont(13);
    const QString text = QStringLiteral("Get hikers home safely: the app gave them the trail, the weather and a way to "
                                        "call for help when the signal drops out on the ridge.");
    EXPECT_EQ(fitLines(text, font, 2000, 2), text);
    EXPECT_EQ(fitLines(QStringLiteral("Short"), font, 320, 2), QStringLiteral("Short"));
    for (const int width : {140, 200, 320}) {
        SCOPED_TRACE(width);
        const QString shown = fitLines(text, font, width, 2);
        ASSERT_TRUE(shown.endsWith(QStringLiteral("\u2026")));
        const QString kept = shown.chopped(1);
        EXPECT_TRUE(text.startsWith(kept));
        EXPECT_FALSE(text.at(kept.size()).isLetterOrNumber()) << "cut within a word: " << shown.toStdString();
        const QFontMetrics metrics(font);
        EXPECT_LE(metrics.boundingRect(QRect(0, 0, width, 1000), Qt::TextWordWrap, shown).height(),
                  2 * metrics.lineSpacing() + 1);
    }
    // A label shows the cut text and keeps the whole one.
    LineLimitedLabel label(2, font, Palette::textSecondary());
    label.setFullText(text);
    label.resize(200, 60);
    label.show();
    EXPECT_EQ(label.fullText(), text);
    EXPECT_EQ(label.text(), fitLines(text, font, label.contentsRect().width(), 2));
}

// A box is as wide as its texts; the title bar across it needs room for the title too.
TEST(MessageBoxes, AreWideEnoughForTheirTitle) {
    for (const bool informative : {false, true}) {
        SCOPED_TRACE(informative ? "with a message" : "title and text only");
        QMessageBox box(QMessageBox::Warning, QStringLiteral("The files couldn't be exported"), QStringLiteral("x"),
                        QMessageBox::Ok);
        if (informative) box.setInformativeText(QStringLiteral("y"));
        kit::widenMessageText(box);
        box.show();
        QFont bold = box.font();
        bold.setBold(true);
        EXPECT_GE(box.width(), QFontMetrics(bold).horizontalAdvance(box.windowTitle()) + 100);
        box.close();
    }
}

TEST(EmptyStateView, ALongMessageGetsTheHeightItsLinesNeed) {
    const QString message = QStringLiteral(
        "Research a product to see its screens here: captures from its website or its app store listing appear once "
        "a research run has finished, with the findings of each journey pinned where they were seen.");
    for (const int width : {160, 240, 320, 480, 800}) {
        SCOPED_TRACE(width);
        QWidget page;
        auto* column = new QVBoxLayout(&page);
        column->setContentsMargins(0, 0, 0, 0);
        auto* empty = new EmptyStateView(QStringLiteral("map"), QStringLiteral("No screens yet"), message, &page);
        column->addWidget(empty);
        column->addStretch(1);
        page.resize(width, 900);
        page.show();
        QCoreApplication::processEvents();
        auto* label = empty->findChild<QLabel*>(QStringLiteral("emptyMessage"));
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->sizePolicy().hasHeightForWidth());
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    }
}

} // namespace
} // namespace bw::kit

namespace bw::kit {
namespace {

// A clickable row is a button: labels inside it keep their own colour rather than the button's text colour.
TEST(LabelColour, HoldsInsideAButtonRow) {
    QPushButton row;
    const QColor colour = Palette::textTertiary();
    QLabel* plain = plainLabel(QStringLiteral("Not checked yet"), kitFont(12.5), colour, &row);
    auto* limited = new LineLimitedLabel(2, kitFont(12.5), colour, &row);
    for (QLabel* label : {plain, static_cast<QLabel*>(limited)}) {
        EXPECT_EQ(label->palette().color(label->foregroundRole()), colour);
    }
}

// A one-line label that is cut offers its whole text on hover, and stops once it fits again; a tool tip the
// owner set is left alone.
TEST(ElidedLabel, TellsItsWholeTextWhileCut) {
    const QString text = QStringLiteral("Trailmark Offline Hiking Maps for Long-Distance Walkers");
    ElidedLabel label(text, kitFont(13), Palette::textPrimary());
    label.show();
    label.resize(60, 20);
    EXPECT_EQ(label.toolTip(), text);
    label.resize(QFontMetrics(label.font()).horizontalAdvance(text) + 10, 20);
    EXPECT_EQ(label.toolTip(), QString());

    ElidedLabel owned(text, kitFont(13), Palette::textPrimary());
    owned.setToolTip(QStringLiteral("Open the product"));
    owned.show();
    owned.resize(60, 20);
    EXPECT_EQ(owned.toolTip(), QStringLiteral("Open the product"));

    MonoLabel caption(text);
    caption.show();
    caption.resize(60, 20);
    EXPECT_EQ(caption.toolTip(), text.toUpper());
}

// The most differing channel (alpha included) between two pictures of one size.
int largestDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

TEST(ElidedLabel, CutsAgainWhenItsTextOrFontChangesAtTheSameWidth) {
    const QString text = QStringLiteral("Trailmark Offline Hiking Maps for Long-Distance Walkers");
    ElidedLabel label(text, kitFont(13), Palette::textPrimary());
    label.show();
    label.resize(QFontMetrics(label.font()).horizontalAdvance(QStringLiteral("Trailmark")) + 12, 20);
    EXPECT_EQ(label.toolTip(), text);
    // Painting shows what fits now: the tip goes once the text fits at the width the label has.
    label.setText(QStringLiteral("Trailmark"));
    (void)label.grab();
    EXPECT_EQ(label.toolTip(), QString());
    // A larger font no longer fits at that width.
    label.setFont(kitFont(26, QFont::DemiBold));
    (void)label.grab();
    EXPECT_EQ(label.toolTip(), QStringLiteral("Trailmark"));
}

// A text drawn from its kept layout puts the very pixels drawText puts, wherever and however it is drawn, and is
// laid out once for its text, font, width and flags however often it is drawn.
TEST(LaidOutText, DrawsAsDrawTextDoesAndLaysOutOncePerTextFontAndWidth) {
    const QString words = QStringLiteral("Comparing four weeks before shipping with four weeks after. Reviews change "
                                         "for many reasons, so treat this as a signal, not proof.");
    struct Case {
        const char* name;
        QString text;
        QFont font;
        QRectF rect;
        int flags;
        // A text with right-to-left letters is left to drawText.
        bool laidOut = true;
    };
    const Case cases[] = {
        {"one line", QStringLiteral("Trailmark"), kitFont(13), {4, 3, 120, 20}, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine},
        {"one line overflowing", words, kitFont(13), {4, 3, 120, 20}, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine},
        {"lines joined", QStringLiteral("first\nsecond"), kitFont(13), {0, 0, 200, 24}, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine},
        {"line breaks kept", QStringLiteral("first\nsecond"), kitFont(13), {0, 0, 200, 60}, Qt::AlignLeft | Qt::AlignVCenter},
        {"right", QStringLiteral("128"), kitFont(11, QFont::Medium, FontStyle::mono), {10.5, 0, 40, 30}, Qt::AlignRight | Qt::AlignVCenter},
        {"centred", QStringLiteral("Quiet"), kitFont(20, QFont::DemiBold), {0, 0, 160, 40}, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine},
        {"wrapped", words, kitFont(13), {2, 2, 230, 200}, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap},
        {"wrapped, centred low", words, kitFont(13), {2, 2, 230, 200}, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap},
        {"wrapped, cut short", words, kitFont(13), {0, 0, 180, 40}, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap},
        {"wrapped, right to left", QStringLiteral("\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd \u05d2\u05d3\u05d5\u05dc"),
         kitFont(13), {0, 0, 60, 80}, Qt::AlignRight | Qt::AlignTop | Qt::TextWordWrap | Qt::TextForceRightToLeft, false},
        {"mixed directions", QStringLiteral("Trailmark \u05e9\u05dc\u05d5\u05dd 2"), kitFont(13), {0, 0, 200, 24},
         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, false},
        {"cut, with its ellipsis", QStringLiteral("Trailmark Offline\u2026"), kitFont(13), {0, 0, 200, 24},
         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine},
    };
    LaidOutText kept;
    for (const Case& c : cases) {
        const auto picture = [&](const std::function<void(QPainter&)>& draw) {
            QImage image(260, 210, QImage::Format_ARGB32_Premultiplied);
            image.fill(Palette::background());
            QPainter painter(&image);
            painter.setFont(c.font);
            painter.setPen(Palette::textPrimary());
            draw(painter);
            return image;
        };
        const QImage expected = picture([&](QPainter& painter) { painter.drawText(c.rect, c.flags, c.text); });
        const std::uint64_t before = LaidOutText::layoutsMade();
        const QImage first = picture([&](QPainter& painter) { kept.draw(painter, c.rect, c.flags, c.text, c.font); });
        EXPECT_EQ(LaidOutText::layoutsMade(), before + (c.laidOut ? 1 : 0)) << c.name;
        EXPECT_EQ(largestDifference(first, expected), 0) << c.name;
        // Elsewhere, at the same width: the same layout.
        const QRectF moved = c.rect.translated(3, 5);
        const QImage expectedMoved = picture([&](QPainter& painter) { painter.drawText(moved, c.flags, c.text); });
        const QImage again = picture([&](QPainter& painter) { kept.draw(painter, moved, c.flags, c.text, c.font); });
        EXPECT_EQ(LaidOutText::layoutsMade(), before + (c.laidOut ? 1 : 0)) << c.name;
        EXPECT_EQ(largestDifference(again, expectedMoved), 0) << c.name << ", moved";
    }
}

// A plain label paints as Qt's own label paints it, and lays its text out again only when its text, font or width
// changes, not on every paint.
TEST(MeasuredLabel, PaintsAsAPlainLabelAndLaysItsTextOutOncePerWidth) {
    const QString words = QStringLiteral("Comparing four weeks before shipping with four weeks after. Reviews change "
                                         "for many reasons, so treat this as a signal, not proof.");
    struct Case {
        const char* name;
        bool wrap;
        Qt::Alignment alignment;
        int margin;
        int indent;
        QSize size;
    };
    const Case cases[] = {
        {"one line", false, Qt::AlignLeft | Qt::AlignVCenter, 0, -1, {300, 24}},
        {"wrapped", true, Qt::AlignLeft | Qt::AlignVCenter, 0, -1, {230, 120}},
        {"wrapped, centred, with margin and indent", true, Qt::AlignHCenter | Qt::AlignTop, 4, 9, {230, 140}},
        {"wrapped, cut by its height", true, Qt::AlignLeft | Qt::AlignTop, 0, -1, {200, 30}},
        {"right, at the bottom", false, Qt::AlignRight | Qt::AlignBottom, 2, 6, {200, 40}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QLabel> measured(plainLabel(words, kitFont(13), Palette::textSecondary()));
        QLabel plain;
        plain.setTextFormat(Qt::PlainText);
        plain.setText(words);
        plain.setFont(kitFont(13));
        plain.setPalette(measured->palette());
        for (QLabel* label : {measured.get(), &plain}) {
            label->setWordWrap(c.wrap);
            label->setAlignment(c.alignment);
            label->setMargin(c.margin);
            label->setIndent(c.indent);
            label->resize(c.size);
        }
        const auto picture = [](QLabel& label) {
            QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Palette::background());
            label.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
            return image;
        };
        const std::uint64_t before = LaidOutText::layoutsMade();
        EXPECT_EQ(largestDifference(picture(*measured), picture(plain)), 0) << c.name;
        EXPECT_EQ(LaidOutText::layoutsMade(), before + 1) << c.name;
        (void)picture(*measured);
        EXPECT_EQ(LaidOutText::layoutsMade(), before + 1) << c.name << ": painted again";
        measured->setText(QStringLiteral("Four weeks before and after."));
        plain.setText(measured->text());
        EXPECT_EQ(largestDifference(picture(*measured), picture(plain)), 0) << c.name << ", another text";
        EXPECT_EQ(LaidOutText::layoutsMade(), before + 2) << c.name;
    }
}

// A cut label paints its cut text as drawText does, and shapes it again only when what it shows changes.
TEST(ElidedLabel, PaintsItsCutTextWithoutShapingItAgain) {
    const QString text = QStringLiteral("Trailmark Offline Hiking Maps for Long-Distance Walkers");
    ElidedLabel label(text, kitFont(13), Palette::textPrimary());
    label.resize(140, 22);
    const auto picture = [](QWidget& widget) {
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Palette::background());
        widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        return image;
    };
    QImage expected(label.size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Palette::background());
    {
        QPainter painter(&expected);
        painter.setFont(label.font());
        painter.setPen(Palette::textPrimary());
        painter.drawText(label.contentsRect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         QFontMetrics(label.font()).elidedText(text, Qt::ElideRight, label.contentsRect().width()));
    }
    const std::uint64_t before = LaidOutText::layoutsMade();
    EXPECT_EQ(largestDifference(picture(label), expected), 0);
    (void)picture(label);
    (void)picture(label);
    EXPECT_EQ(LaidOutText::layoutsMade(), before + 1);
    label.resize(220, 22);
    (void)picture(label);
    EXPECT_EQ(LaidOutText::layoutsMade(), before + 2);

    MonoLabel caption(text);
    caption.resize(140, 20);
    (void)picture(caption);
    (void)picture(caption);
    EXPECT_EQ(LaidOutText::layoutsMade(), before + 3);
}

TEST(RoundedPlate, TakenFromItsCachedCornersItLooksAsWhenDrawnWhole) {
    struct Case {
        QRectF rect;
        double radius;
        QColor fill;
        QColor outline;
        double ratio;
        bool card;
    };
    const Case cases[] = {
        {QRectF(3, 5, 100, 24), 12, QColor(Qt::transparent), Palette::border(), 1, false},   // a pill
        {QRectF(0, 0, 100, 24), 12, Palette::surfaceHigh(), Palette::borderStrong(), 2, false}, // selected, sharp
        {QRectF(4, 4, 130, 30), 7, Palette::withOpacity(Palette::accent(), 0.8), Palette::border(), 1, false},
        {QRectF(2, 1, 500, 90), 10, Palette::surface(), Palette::hairline(), 1, true},      // a card
        {QRectF(0, 0, 300, 140), 14, Palette::surface(), Palette::border(), 2, true},
        {QRectF(1, 1, 12, 9), 10, Palette::surface(), Palette::border(), 1, true},          // smaller than its corners
        {QRectF(1.5, 1, 80, 30), 10, Palette::surface(), Palette::border(), 1, true},       // off the pixel grid
    };
    for (const Case& plate : cases) {
        SCOPED_TRACE(testing::Message() << plate.rect.width() << "x" << plate.rect.height() << " at " << plate.ratio);
        const QSize size(520, 160);
        const auto picture = [&](bool cached) {
            QImage image(size * plate.ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(plate.ratio);
            image.fill(Palette::background());
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            if (cached) {
                if (plate.card) paintCardPlate(painter, plate.rect, plate.radius, plate.fill, plate.outline);
                else paintRoundedPlate(painter, plate.rect, plate.radius, plate.fill, plate.outline);
                return image;
            }
            // Drawn whole, as the plates were drawn before they were cached.
            if (plate.card) {
                const QRectF box = plate.rect.adjusted(0.5, 0.5, -0.5, -0.5);
                QPainterPath shape;
                shape.addRoundedRect(box, plate.radius, plate.radius);
                painter.fillPath(shape, plate.fill);
                painter.setPen(QPen(plate.outline, 1));
                painter.drawPath(shape);
            } else {
                painter.setPen(Qt::NoPen);
                painter.setBrush(plate.fill);
                painter.drawRoundedRect(plate.rect, plate.radius, plate.radius);
                painter.setBrush(Qt::NoBrush);
                painter.setPen(QPen(plate.outline, 1));
                painter.drawRoundedRect(plate.rect.adjusted(0.5, 0.5, -0.5, -0.5), plate.radius - 0.5, plate.radius - 0.5);
            }
            return image;
        };
        EXPECT_LE(largestDifference(picture(true), picture(false)), 2);
        // Again from the cache.
        EXPECT_LE(largestDifference(picture(true), picture(false)), 2);
    }
}

TEST(MeasuredLabel, IsAsTallAsAPlainLabelForItsTextFontAndMarginsAsTheyChange) {
    const QString words = QStringLiteral("Comparing four weeks before shipping with four weeks after. Reviews change for "
                                         "many reasons, so treat this as a signal, not proof.");
    QLabel* measured = plainLabel(words, kitFont(13), Palette::textPrimary());
    std::unique_ptr<QLabel> owned(measured);
    QLabel plain;
    plain.setTextFormat(Qt::PlainText);
    plain.setText(words);
    plain.setFont(kitFont(13));
    for (QLabel* label : {measured, &plain}) label->setWordWrap(true);
    const auto sameHeights = [&](const char* when) {
        for (int width : {80, 200, 80, 460, 1000, 200, 37}) {
            EXPECT_EQ(measured->heightForWidth(width), plain.heightForWidth(width)) << when << ", " << width << " wide";
        }
    };
    sameHeights("at first");
    const QString shorter = QStringLiteral("Four weeks before and after.");
    for (QLabel* label : {measured, &plain}) label->setText(shorter);
    sameHeights("with a shorter text");
    for (QLabel* label : {measured, &plain}) label->setFont(kitFont(20, QFont::DemiBold));
    sameHeights("in a larger font");
    for (QLabel* label : {measured, &plain}) label->setContentsMargins(6, 10, 6, 10);
    sameHeights("with margins");
    for (QLabel* label : {measured, &plain}) label->setIndent(30);
    sameHeights("indented");
    for (QLabel* label : {measured, &plain}) label->setText(words);
    sameHeights("with the first text again");
}

// Every label showing the same text in the same font and settings shares one measure of it, made by QLabel: its
// size hints and its heights for widths are QLabel's, for each of the settings a label measures its text with,
// and a change of any of them measures again.
TEST(MeasuredLabel, SharesItsMeasuresWithEveryLabelShowingTheSameAndAnswersAsAPlainLabel) {
    // Texts no other test measures, so that what this process measured before does not count.
    const QString words = QStringLiteral("Shared measures: comparing four weeks before shipping with four weeks after. "
                                         "Reviews change for many reasons, so treat this as a signal, not proof.");
    struct Case {
        const char* name;
        std::function<void(QLabel&)> set;
    };
    const Case cases[] = {
        {"as made", [](QLabel&) {}},
        {"wrapped", [](QLabel& label) { label.setWordWrap(true); }},
        {"wrapped, no wider than 240", [](QLabel& label) { label.setWordWrap(true); label.setMaximumWidth(240); }},
        {"wrapped, centred", [](QLabel& label) { label.setWordWrap(true); label.setAlignment(Qt::AlignHCenter | Qt::AlignTop); }},
        {"wrapped, with margins", [](QLabel& label) { label.setWordWrap(true); label.setContentsMargins(6, 10, 6, 10); }},
        {"wrapped, indented", [](QLabel& label) { label.setWordWrap(true); label.setIndent(30); label.setMargin(3); }},
        {"wrapped, larger", [](QLabel& label) { label.setWordWrap(true); label.setFont(kitFont(20, QFont::DemiBold)); }},
        {"one line, mono", [](QLabel& label) { label.setFont(kitFont(11, QFont::Normal, FontStyle::mono)); }},
        {"another text", [](QLabel& label) { label.setWordWrap(true); label.setText(QStringLiteral("Shared measures, once.")); }},
    };
    const int widths[] = {80, 200, 37, 460, 1000};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QLabel plain;
        plain.setTextFormat(Qt::PlainText);
        plain.setText(words);
        plain.setFont(kitFont(13));
        c.set(plain);
        const auto made = [&] {
            std::unique_ptr<QLabel> label(plainLabel(words, kitFont(13), Palette::textPrimary()));
            c.set(*label);
            return label;
        };
        const auto sameAsPlain = [&](const QLabel& label) {
            EXPECT_EQ(label.sizeHint(), plain.sizeHint());
            EXPECT_EQ(label.minimumSizeHint(), plain.minimumSizeHint());
            for (int width : widths) EXPECT_EQ(label.heightForWidth(width), plain.heightForWidth(width)) << width << " wide";
        };
        const std::unique_ptr<QLabel> first = made();
        const std::uint64_t before = MeasuredLabel::measuresMade();
        sameAsPlain(*first);
        // Its hints, and a height for each width.
        EXPECT_EQ(MeasuredLabel::measuresMade(), before + 1 + std::size(widths));
        sameAsPlain(*first);
        const std::unique_ptr<QLabel> second = made();
        sameAsPlain(*second);
        EXPECT_EQ(MeasuredLabel::measuresMade(), before + 1 + std::size(widths)) << "a second label measures nothing";
    }
    // A label whose setting changes after it measured measures again, as QLabel does.
    std::unique_ptr<QLabel> label(plainLabel(words, kitFont(13), Palette::textPrimary()));
    label->setWordWrap(true);
    QLabel plain;
    plain.setTextFormat(Qt::PlainText);
    plain.setText(words);
    plain.setFont(kitFont(13));
    plain.setWordWrap(true);
    EXPECT_EQ(label->sizeHint(), plain.sizeHint());
    for (QLabel* changed : {label.get(), &plain}) changed->setMaximumWidth(150);
    // QLabel keeps a hint measured before its maximum width changed until its text changes.
    plain.setText(QString());
    plain.setText(words);
    EXPECT_EQ(label->sizeHint(), plain.sizeHint());
    EXPECT_EQ(label->minimumSizeHint(), plain.minimumSizeHint());
    EXPECT_LE(label->sizeHint().width(), 150);
}

// A button's title is measured once for every button showing it in that font: the buttons are as wide as
// their titles in their fonts, and a title or font not measured before is measured.
TEST(KitButton, MeasuresATitleOnceForEveryButtonShowingIt) {
    const QString title = QStringLiteral("Measured Once Title");
    KitButton first(title, KitButton::Style::quiet);
    const std::uint64_t before = textAdvancesMeasured();
    const QSize hint = first.sizeHint();
    EXPECT_EQ(hint.width(), QFontMetrics(first.font()).horizontalAdvance(title) + 26);
    EXPECT_EQ(textAdvancesMeasured(), before + 1);
    KitButton second(title, KitButton::Style::quiet);
    KitButton accent(title, KitButton::Style::accent);
    EXPECT_EQ(second.sizeHint(), hint);
    EXPECT_EQ(accent.sizeHint().width(), hint.width() + 8);
    EXPECT_EQ(textAdvancesMeasured(), before + 1);
    second.setText(QStringLiteral("Measured Once Other"));
    EXPECT_EQ(second.sizeHint().width(), QFontMetrics(second.font()).horizontalAdvance(second.text()) + 26);
    second.setFont(kitFont(18, QFont::DemiBold));
    EXPECT_EQ(second.sizeHint().width(), QFontMetrics(second.font()).horizontalAdvance(second.text()) + 26);
    EXPECT_EQ(textAdvancesMeasured(), before + 3);
}

// The style sheet the kit's style took over from: its bars are the reference for the style's.
QString scrollBarSheet() {
    return QStringLiteral(
               "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }"
               "QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }"
               "QScrollBar::handle { background: %1; border-radius: 4px; margin: 2px; }"
               "QScrollBar::handle:vertical { min-height: 24px; } QScrollBar::handle:horizontal { min-width: 24px; }"
               "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
               "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
        .arg(Palette::surfaceHigh().lighter(140).name());
}

QImage drawnBar(QScrollBar& bar) {
    QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Palette::background());
    // As a bar inside a window draws: over what lies below it, without a window's background of its own.
    bar.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

struct BarCase {
    const char* name;
    Qt::Orientation orientation;
    int length;
    int maximum;
    int pageStep;
    int value;
};

TEST(KitStyle, ScrollBarsLookAsTheStyleSheetDrewThem) {
    KitStyle style;
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    const BarCase cases[] = {
        {"vertical at the top", Qt::Vertical, 400, 1000, 400, 0},
        {"vertical in the middle", Qt::Vertical, 400, 1000, 400, 517},
        {"vertical at the end", Qt::Vertical, 400, 1000, 400, 1000},
        {"vertical with the shortest handle", Qt::Vertical, 300, 200000, 300, 77000},
        {"vertical with nothing to scroll", Qt::Vertical, 300, 0, 300, 0},
        {"horizontal at the start", Qt::Horizontal, 500, 300, 500, 0},
        {"horizontal in the middle", Qt::Horizontal, 500, 300, 500, 120},
        {"horizontal with the shortest handle", Qt::Horizontal, 240, 90000, 240, 90000},
    };
    for (const BarCase& each : cases) {
        QScrollBar drawn(each.orientation);
        drawn.setStyle(&style);
        QScrollBar reference(each.orientation);
        reference.setStyle(fusion.get());
        reference.setStyleSheet(scrollBarSheet());
        for (QScrollBar* bar : {&drawn, &reference}) {
            bar->setRange(0, each.maximum);
            bar->setPageStep(each.pageStep);
            bar->setValue(each.value);
        }
        EXPECT_EQ(drawn.sizeHint(), reference.sizeHint()) << each.name;
        const QSize size = each.orientation == Qt::Vertical ? QSize(KitStyle::barThickness, each.length)
                                                            : QSize(each.length, KitStyle::barThickness);
        drawn.resize(size);
        reference.resize(size);
        const QImage ours = drawnBar(drawn);
        const QImage theirs = drawnBar(reference);
        int differing = 0;
        for (int y = 0; y < ours.height(); ++y) {
            for (int x = 0; x < ours.width(); ++x) differing += ours.pixel(x, y) != theirs.pixel(x, y) ? 1 : 0;
        }
        EXPECT_EQ(differing, 0) << each.name;
        // The handle shows in its colour, and the groove lets what is below show through.
        const QRect handle = style.subControlRect(QStyle::CC_ScrollBar, nullptr, QStyle::SC_ScrollBarSlider, &drawn);
        EXPECT_TRUE(handle.isNull()) << "a bar's parts need its option";
        QStyleOptionSlider option;
        option.initFrom(&drawn);
        option.orientation = each.orientation;
        option.minimum = 0;
        option.maximum = each.maximum;
        option.pageStep = each.pageStep;
        option.sliderPosition = option.sliderValue = each.value;
        const QRect slider = style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &drawn);
        EXPECT_EQ(ours.pixel(slider.center()), KitStyle::handleColour().rgba()) << each.name;
        EXPECT_EQ(ours.pixel(slider.topLeft()), Palette::background().rgba()) << each.name << ": the handle is inset";
        EXPECT_GE(each.orientation == Qt::Vertical ? slider.height() : slider.width(),
                  KitStyle::handleShortest + 2 * KitStyle::handleInset)
            << each.name;
    }
}

TEST(KitStyle, ABarHasNoArrowButtonsAndAClickBesideTheHandleTurnsAPage) {
    KitStyle style;
    QScrollBar bar(Qt::Vertical);
    bar.setStyle(&style);
    bar.setRange(0, 1000);
    bar.setPageStep(200);
    bar.resize(KitStyle::barThickness, 300);
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = Qt::Vertical;
    option.maximum = 1000;
    option.pageStep = 200;
    const auto hit = [&](int y) { return style.hitTestComplexControl(QStyle::CC_ScrollBar, &option, {5, y}, &bar); };
    EXPECT_EQ(hit(1), QStyle::SC_ScrollBarSlider) << "the handle starts at the bar's top";
    EXPECT_EQ(hit(298), QStyle::SC_ScrollBarAddPage) << "no arrow button at the bottom";
    option.sliderPosition = option.sliderValue = 1000;
    EXPECT_EQ(hit(1), QStyle::SC_ScrollBarSubPage) << "no arrow button at the top";
    EXPECT_EQ(hit(298), QStyle::SC_ScrollBarSlider);
    for (QStyle::SubControl arrow : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine}) {
        EXPECT_TRUE(style.subControlRect(QStyle::CC_ScrollBar, &option, arrow, &bar).isEmpty());
    }
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(5, 290));
    EXPECT_EQ(bar.value(), 200) << "a click below the handle turns a page";
}

// The style sheet each field once had: its fields are the reference for the style's.
QString fieldSheet() {
    return QStringLiteral("QComboBox { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
                          " padding: 3px 8px; }"
                          " QComboBox::drop-down { border: none; width: 18px; }"
                          " QComboBox::down-arrow { image: url(:/application/combo-arrow.svg);"
                          " width: 10px; height: 10px; }"
                          " QComboBox QAbstractItemView { background: %4; color: %2;"
                          " selection-background-color: %5; border: 1px solid %3; }")
        .arg(Palette::surfaceHigh().name(QColor::HexArgb), Palette::textPrimary().name(),
             Palette::border().name(QColor::HexArgb), Palette::surfaceRaised().name(), Palette::accent().name());
}

QImage drawnField(QComboBox& field) {
    QImage image(field.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Palette::background());
    field.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

int channelDifference(QRgb one, QRgb other) {
    return std::max({std::abs(qRed(one) - qRed(other)), std::abs(qGreen(one) - qGreen(other)),
                     std::abs(qBlue(one) - qBlue(other))});
}

TEST(KitStyle, AFieldLooksAsItsStyleSheetDrewItWithoutOne) {
    KitStyle style;
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    const struct {
        const char* name;
        QStringList items;
        int width; // 0: the field's own width
    } cases[] = {
        {"short items", {QStringLiteral("Mon"), QStringLiteral("Tuesday"), QStringLiteral("Wednesday")}, 0},
        {"a long item", {QStringLiteral("Offered in the EU"), QStringLiteral("Not offered")}, 0},
        {"one item, wider than needed", {QStringLiteral("09:00")}, 220},
        {"no items", {}, 0},
    };
    for (const auto& each : cases) {
        QComboBox drawn;
        drawn.setStyle(&style);
        drawn.addItems(each.items);
        applyFieldLook(&drawn);
        QComboBox reference;
        reference.setStyle(fusion.get());
        reference.addItems(each.items);
        reference.setStyleSheet(fieldSheet());
        EXPECT_TRUE(drawn.styleSheet().isEmpty()) << each.name;
        EXPECT_FALSE(drawn.testAttribute(Qt::WA_StyleSheet)) << each.name;
        EXPECT_EQ(drawn.sizeHint(), reference.sizeHint()) << each.name;
        EXPECT_EQ(drawn.minimumSizeHint(), reference.minimumSizeHint()) << each.name;
        const QSize size = each.width ? QSize(each.width, reference.sizeHint().height()) : reference.sizeHint();
        drawn.resize(size);
        reference.resize(size);
        const QImage ours = drawnField(drawn);
        const QImage theirs = drawnField(reference);
        // The plate, the outline's straight edges, the text and the arrow are the same pixels; the outline's
        // rounded corners are smoothed a little differently (a few steps of 255 in the outline's pixels).
        const int corner = KitStyle::fieldRadius + 1;
        int differing = 0;
        int largest = 0;
        int outsideCorners = 0;
        for (int y = 0; y < ours.height(); ++y) {
            for (int x = 0; x < ours.width(); ++x) {
                const int difference = channelDifference(ours.pixel(x, y), theirs.pixel(x, y));
                if (difference == 0) continue;
                ++differing;
                largest = std::max(largest, difference);
                const bool inCorner = (x < corner || x >= ours.width() - corner) &&
                                      (y < corner || y >= ours.height() - corner);
                outsideCorners += inCorner ? 0 : 1;
            }
        }
        EXPECT_EQ(outsideCorners, 0) << each.name;
        EXPECT_LE(differing, 4 * 16) << each.name;
        EXPECT_LE(largest, 24) << each.name;
        // Key pixels: the plate's colour inside, the outline over the plate at the edges.
        const int middle = ours.height() / 2;
        EXPECT_EQ(ours.pixel(ours.width() - 3, middle), theirs.pixel(ours.width() - 3, middle)) << each.name;
        EXPECT_EQ(ours.pixel(0, middle), theirs.pixel(0, middle)) << each.name;
        EXPECT_EQ(ours.pixel(ours.width() / 2, 0), theirs.pixel(ours.width() / 2, 0)) << each.name;
    }
    // The popup list is made when it is first asked for, not with the field, and takes its colours when the
    // application's style polishes it; a list of a picker that is no field keeps the application's.
    installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
    QComboBox field;
    field.addItem(QStringLiteral("Offered in the EU"));
    applyFieldLook(&field);
    EXPECT_EQ(field.findChild<QAbstractItemView*>(), nullptr) << "no popup list made with the field";
    field.showPopup();
    const QPalette list = field.view()->palette();
    EXPECT_EQ(list.color(QPalette::Base), Palette::surfaceRaised());
    EXPECT_EQ(list.color(QPalette::Text), Palette::textPrimary());
    EXPECT_EQ(list.color(QPalette::Highlight), Palette::surfaceHigh());
    EXPECT_FALSE(field.view()->testAttribute(Qt::WA_StyleSheet));
    field.hidePopup();
    QComboBox plain;
    plain.addItem(QStringLiteral("Offered in the EU"));
    plain.showPopup();
    EXPECT_EQ(plain.view()->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
    plain.hidePopup();
}

// The fonts and the arrow are loaded after the window's first frame, a step a turn, until all are; a window closed
// before that leaves the rest to the next window that asks, and a finished warm-up takes no more steps.
TEST(KitWarmUp, StepsFollowTheFirstFrameATurnApartAndOutliveTheirWindow) {
    WarmUp warmUp;
    auto first = std::make_unique<QWidget>();
    first->resize(200, 100);
    warmUp.startAfterFirstFrame(*first);
    EXPECT_EQ(warmUp.steps(), 0) << "nothing before the window shows";
    first->show();
    for (int turn = 0; turn < 500 && warmUp.steps() < 2; ++turn) {
        const int before = warmUp.steps();
        QCoreApplication::processEvents();
        EXPECT_LE(warmUp.steps(), before + 1) << "turn " << turn;
        QThread::msleep(1);
    }
    ASSERT_EQ(warmUp.steps(), 2);
    ASSERT_FALSE(warmUp.done());
    first.reset();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(warmUp.steps(), 2) << "no step without a window";

    QWidget second;
    second.resize(200, 100);
    second.show();
    warmUp.startAfterFirstFrame(second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return warmUp.done(); }, 10000));
    const int all = warmUp.steps();
    EXPECT_GT(all, 4) << "in several steps";
    warmUp.startAfterFirstFrame(second);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(warmUp.steps(), all) << "once done, done";
}

TEST(KitStyle, TheLookLeavesWidgetsWithoutASheetOfTheirOwnToTheStyle) {
    // A style sheet for the whole application would put every widget made through the sheet's polish.
    installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    QLabel label(QStringLiteral("Product"));
    label.ensurePolished();
    EXPECT_NE(dynamic_cast<KitStyle*>(label.style()), nullptr);
    EXPECT_FALSE(label.testAttribute(Qt::WA_StyleSheet));
}

} // namespace
} // namespace bw::kit
