#pragma once

// The kit's layouts: a flow row that wraps its items into rows, a grid whose column count follows the width,
// and a column for long runs of text that remembers its heights and can leave its measuring for later. All
// answer height-for-width; the arithmetic of the first two is plain functions, tested on their own.

#include <QBoxLayout>
#include <QLayout>
#include <QList>
#include <QSize>

#include <array>
#include <functional>
#include <limits>
#include <vector>

namespace bw::kit {

// One row of a flow: the item indices in order, the row's width including gaps, and its tallest item.
struct FlowLine {
    std::vector<int> items;
    double width = 0;
    double height = 0;
    bool operator==(const FlowLine&) const = default;
};

// Breaks items of the given ideal sizes into rows no wider than `maxWidth` (an item wider than that sits
// alone in its row). No row is ever empty.
std::vector<FlowLine> flowLines(const std::vector<QSizeF>& sizes, double maxWidth, double spacing);
// The size the rows take: the widest row (capped at `maxWidth`) by the rows' heights and gaps.
QSizeF flowSize(const std::vector<FlowLine>& lines, double maxWidth, double lineSpacing);

// Column count and cell width of a grid `width` wide: the most columns that keep every cell at least
// `minimum` wide, at least one.
struct GridColumns {
    int count = 1;
    double cellWidth = 0;
    bool operator==(const GridColumns&) const = default;
};
GridColumns gridColumns(double width, double minimum, double spacing);
// The height of each row of `count` columns: the tallest of its cells.
std::vector<double> gridRowHeights(const std::vector<double>& cellHeights, int count);

// Deletes every widget and nested layout a layout holds. For content built once for one record (a new
// record id builds anew); a change of the same record goes through setters or KeyedRows instead.
void clearLayout(QLayout* layout);

// True when no part of the widget lies inside its window: a widget around it (a scroll area's viewport) leaves
// it outside.
bool outOfSight(const QWidget& widget);
// True when a widget around this one scrolls it (a page's scroll area): where it will stand in sight is known
// only once the page is laid out.
bool onScrollingPage(const QWidget& widget);

// A vertical box layout whose maximum size has no height limit. A box layout reports a maximum no larger than
// Qt's layout limit (524,287 pixels), and one aligned in its widget keeps its items within that maximum: the end
// of a page taller than that (a brief of a few megabytes) would be cut off, and the page end in blank space.
class TallColumnLayout final : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;
    QSize maximumSize() const override { return {QVBoxLayout::maximumSize().width(), QWIDGETSIZE_MAX}; }
};

// A column (a vertical box layout) that remembers its height and minimum height at the last few widths it was
// asked for, as long as nothing in it changes, where a box layout remembers one width. For long columns of
// texts, and columns of such columns: a page asks their heights at more than one width in one pass (the width
// they have, and the width of their size hint), and each time the width changed, a box layout measured every
// text it holds again. Given another height than its items take, it leaves them at their heights rather than
// squeezing or stretching them, and has its parent ask again.
class ColumnLayout final : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;

    // Set by a host that measures long columns a few at a time. A column out of sight asked its height at a
    // width it was not measured at answers an estimate from a width it was measured at; the first time, it is
    // handed here, and until it settles it leaves its items where they are when it is given a new size. The host
    // calls settle() later, or as soon as the column comes into sight.
    std::function<void(ColumnLayout&)> measureLater;
    // True from being handed to the host until it settles.
    bool waitsToSettle() const { return waiting_; }
    // Lays the items out at the column's size now, if it was given a new one (or its items changed) while it
    // waited, and measures it anew.
    void settle();

    int heightForWidth(int width) const override;
    int minimumHeightForWidth(int width) const override;
    void invalidate() override;
    void setGeometry(const QRect& rect) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Known {
        int width = std::numeric_limits<int>::min();
        int height = 0;
        int minimum = 0;
        bool estimated = false;
    };
    const Known& measured(int width) const;
    const Known& remember(const Known& known) const;

    mutable std::array<Known, 4> known_{};
    mutable std::size_t next_ = 0;
    mutable bool measuring_ = false;
    mutable bool waiting_ = false;
    mutable bool watching_ = false;
    // Its items are not laid out at its size: it was resized, or they changed, while it waited.
    bool stale_ = false;
    QRect laid_;
    // The last size it was given that its items do not take, and its parent was told of.
    QSize misfit_;
};

// Items laid out left to right from the left edge and wrapped onto new lines (tags, chips, pills, small
// buttons: they line up with the text above them), each at its ideal size and centred vertically in its line.
class FlowLayout final : public QLayout {
public:
    FlowLayout(int spacing, int lineSpacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QSizeF> itemSizes() const;
    QList<QLayoutItem*> items_;
    int spacing_;
    int lineSpacing_;
};

// Cells in reading order, as many columns as fit at `minimum` wide; cells take their own height (or the
// row's, when rows stretch).
class AdaptiveGridLayout final : public QLayout {
public:
    AdaptiveGridLayout(int minimum, int spacing, bool stretchesRows, QWidget* parent = nullptr);
    ~AdaptiveGridLayout() override;

    void addItem(QLayoutItem* item) override;
    // Puts the widget at `index` (at the end when out of range), so a keyed list can keep its order.
    void insertWidget(int index, QWidget* widget);
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    // The column count at the current width.
    int columnCount() const { return columns_; }

private:
    std::vector<double> cellHeights(int cellWidth) const;
    QList<QLayoutItem*> items_;
    int minimum_;
    int spacing_;
    bool stretchesRows_;
    int columns_ = 1;
};

// Widgets on top of each other, one shown at a time, each given the whole area. Unlike QStackedLayout, a
// switch touches only the two widgets it swaps: QStackedLayout turns updates off and on again on its parent,
// which walks every descendant of every page, hidden ones included (tens of thousands of widgets once a few
// long screens are kept). Nor does a switch lay out the window around the stack again, unless the stack's
// size hints changed with it: showing and hiding the pages would otherwise ask every layout from the stack up
// to the window's to run again.
class ScreenStack final : public QLayout {
public:
    explicit ScreenStack(QWidget* parent = nullptr);
    ~ScreenStack() override;

    // Adds a page, hidden unless it is the first.
    void addWidget(QWidget* widget);
    QWidget* currentWidget() const { return current_; }
    // Shows the page (added before) and hides the one shown; focus on the old page moves to the new one.
    void setCurrentWidget(QWidget* widget);

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    void invalidate() override;

private:
    QList<QLayoutItem*> items_;
    QWidget* current_ = nullptr;
    bool switching_ = false; // invalidations wait until the switch shows whether the size hints changed
    bool invalidated_ = false;
};

} // namespace bw::kit
