#include "app/kit/Layouts.h"

#include "app/kit/KeyedRows.h"

#include <QBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace bw::kit {

void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) delete widget;
        if (QLayout* inner = item->layout()) clearLayout(inner);
        delete item;
    }
}

void placeInOrder(QLayout* layout, const std::vector<QWidget*>& widgets, int first) {
    if (auto* box = qobject_cast<QBoxLayout*>(layout)) {
        for (std::size_t index = 0; index < widgets.size(); ++index) {
            QWidget* widget = widgets[index];
            const int position = first + static_cast<int>(index);
            if (box->indexOf(widget) != position) {
                // Taken out first, so a widget is never in the layout twice.
                box->removeWidget(widget);
                box->insertWidget(position, widget);
            }
            if (widget->isHidden()) widget->show();
        }
        return;
    }
    bool inOrder = true;
    for (std::size_t index = 0; index < widgets.size() && inOrder; ++index) {
        inOrder = layout->indexOf(widgets[index]) == first + static_cast<int>(index);
    }
    if (!inOrder) {
        // The items after `first` are taken out and the widgets put back in order.
        while (layout->count() > first) delete layout->takeAt(first);
        for (QWidget* widget : widgets) layout->addWidget(widget);
    }
    for (QWidget* widget : widgets) {
        if (widget->isHidden()) widget->show();
    }
}

std::vector<FlowLine> flowLines(const std::vector<QSizeF>& sizes, double maxWidth, double spacing) {
    std::vector<FlowLine> lines;
    FlowLine current;
    for (int index = 0; index < static_cast<int>(sizes.size()); ++index) {
        const QSizeF size = sizes[static_cast<std::size_t>(index)];
        const double candidate = current.items.empty() ? size.width() : current.width + spacing + size.width();
        if (candidate <= maxWidth || current.items.empty()) {
            current.items.push_back(index);
            current.width = candidate;
            current.height = std::max(current.height, size.height());
        } else {
            lines.push_back(std::move(current));
            current = FlowLine{{index}, size.width(), size.height()};
        }
    }
    if (!current.items.empty()) lines.push_back(std::move(current));
    return lines;
}

QSizeF flowSize(const std::vector<FlowLine>& lines, double maxWidth, double lineSpacing) {
    if (lines.empty()) return {0, 0};
    double width = 0;
    double height = 0;
    for (const FlowLine& line : lines) {
        width = std::max(width, line.width);
        height += line.height;
    }
    height += lineSpacing * static_cast<double>(lines.size() - 1);
    return {std::min(width, maxWidth), height};
}

GridColumns gridColumns(double width, double minimum, double spacing) {
    // A minimum that cannot divide the width, or a width that is not a number, gives a single column.
    const double quotient = (width + spacing) / (minimum + spacing);
    int count = 1;
    if (minimum + spacing > 0 && std::isfinite(quotient) && quotient < 1e6) {
        count = std::max(1, static_cast<int>(quotient));
    }
    const double cell = (width - spacing * (count - 1)) / count;
    return {count, std::isfinite(cell) ? std::max(0.0, cell) : 0.0};
}

std::vector<double> gridRowHeights(const std::vector<double>& cellHeights, int count) {
    std::vector<double> rows;
    const std::size_t columns = static_cast<std::size_t>(std::max(1, count));
    for (std::size_t index = 0; index < cellHeights.size(); ++index) {
        if (index % columns == 0) rows.push_back(0);
        rows.back() = std::max(rows.back(), cellHeights[index]);
    }
    return rows;
}

// ---------------------------------------------------------------------------------------------------------

namespace {

// An item's ideal size (its height for that width when it has one).
QSize idealSize(QLayoutItem* item) {
    QSize size = item->sizeHint();
    if (item->hasHeightForWidth()) size.setHeight(item->heightForWidth(size.width()));
    return size;
}

} // namespace

FlowLayout::FlowLayout(int spacing, int lineSpacing, QWidget* parent)
    : QLayout(parent), spacing_(spacing), lineSpacing_(lineSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::itemAt(int index) const { return items_.value(index); }

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    return items_.takeAt(index);
}

std::vector<QSizeF> FlowLayout::itemSizes() const {
    std::vector<QSizeF> sizes;
    for (QLayoutItem* item : items_)
        sizes.emplace_back(item->isEmpty() ? QSize(0, 0) : idealSize(item));
    return sizes;
}

int FlowLayout::heightForWidth(int width) const {
    const auto lines = flowLines(itemSizes(), width, spacing_);
    return static_cast<int>(std::ceil(flowSize(lines, width, lineSpacing_).height()));
}

QSize FlowLayout::sizeHint() const {
    const double unlimited = std::numeric_limits<double>::infinity();
    return flowSize(flowLines(itemSizes(), unlimited, spacing_), unlimited, lineSpacing_).toSize();
}

QSize FlowLayout::minimumSize() const {
    // As narrow as the widest item; the height follows the width.
    int width = 0;
    for (QLayoutItem* item : items_)
        width = std::max(width, item->minimumSize().width());
    return {width, 0};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const std::vector<QSizeF> sizes = itemSizes();
    const auto lines = flowLines(sizes, rect.width(), spacing_);
    double y = rect.top();
    for (const FlowLine& line : lines) {
        double x = rect.left();
        for (int index : line.items) {
            const QSizeF size = sizes[static_cast<std::size_t>(index)];
            const QPointF corner(x, y + (line.height - size.height()) / 2);
            items_[index]->setGeometry(QRect(corner.toPoint(), size.toSize()));
            x += size.width() + spacing_;
        }
        y += line.height + lineSpacing_;
    }
}

// ---------------------------------------------------------------------------------------------------------

AdaptiveGridLayout::AdaptiveGridLayout(int minimum, int spacing, bool stretchesRows, QWidget* parent)
    : QLayout(parent), minimum_(minimum), spacing_(spacing), stretchesRows_(stretchesRows) {
    setContentsMargins(0, 0, 0, 0);
}

AdaptiveGridLayout::~AdaptiveGridLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void AdaptiveGridLayout::addItem(QLayoutItem* item) { items_.append(item); }

void AdaptiveGridLayout::insertWidget(int index, QWidget* widget) {
    addChildWidget(widget);
    auto* item = new QWidgetItem(widget);
    if (index < 0 || index > items_.size()) items_.append(item);
    else items_.insert(index, item);
    invalidate();
}

QLayoutItem* AdaptiveGridLayout::itemAt(int index) const { return items_.value(index); }

QLayoutItem* AdaptiveGridLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    return items_.takeAt(index);
}

std::vector<double> AdaptiveGridLayout::cellHeights(int cellWidth) const {
    std::vector<double> heights;
    for (QLayoutItem* item : items_) {
        heights.push_back(item->hasHeightForWidth() ? item->heightForWidth(cellWidth) : item->sizeHint().height());
    }
    return heights;
}

int AdaptiveGridLayout::heightForWidth(int width) const {
    const GridColumns columns = gridColumns(width, minimum_, spacing_);
    const auto rows = gridRowHeights(cellHeights(static_cast<int>(columns.cellWidth)), columns.count);
    double height = 0;
    for (double row : rows)
        height += row;
    if (!rows.empty()) height += spacing_ * static_cast<double>(rows.size() - 1);
    return static_cast<int>(std::ceil(height));
}

QSize AdaptiveGridLayout::sizeHint() const { return {minimum_, heightForWidth(minimum_)}; }

QSize AdaptiveGridLayout::minimumSize() const { return {0, 0}; }

void AdaptiveGridLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const GridColumns columns = gridColumns(rect.width(), minimum_, spacing_);
    columns_ = columns.count;
    const int cellWidth = static_cast<int>(columns.cellWidth);
    const auto heights = cellHeights(cellWidth);
    const auto rows = gridRowHeights(heights, columns.count);
    double top = rect.top();
    for (std::size_t row = 0; row < rows.size(); ++row) {
        for (int column = 0; column < columns.count; ++column) {
            const std::size_t index = row * static_cast<std::size_t>(columns.count) + static_cast<std::size_t>(column);
            if (index >= heights.size()) break;
            const double left = rect.left() + column * (columns.cellWidth + spacing_);
            const double height = stretchesRows_ ? rows[row] : heights[index];
            items_[static_cast<int>(index)]->setGeometry(
                QRect(qRound(left), qRound(top), cellWidth, static_cast<int>(std::ceil(height))));
        }
        top += rows[row] + spacing_;
    }
}

} // namespace bw::kit
