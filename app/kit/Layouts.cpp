#include "app/kit/Layouts.h"

#include "app/kit/KeyedRows.h"
#include "app/kit/ShownRefresh.h"

#include <QAbstractScrollArea>
#include <QBoxLayout>
#include <QEvent>
#include <QMetaObject>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace bw::kit {

void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) delete widget;
        if (QLayout* inner = item->layout()) clearLayout(inner);
        delete item;
    }
}

namespace {

// The position of every widget item of `layout`, found in one pass.
std::unordered_map<const QWidget*, int> widgetPositions(const QLayout& layout) {
    std::unordered_map<const QWidget*, int> positions;
    positions.reserve(static_cast<std::size_t>(layout.count()));
    for (int index = 0; index < layout.count(); ++index) {
        if (QWidget* widget = layout.itemAt(index)->widget()) positions.emplace(widget, index);
    }
    return positions;
}

// The item taken out of a box layout with the stretch it had there.
struct TakenItem {
    QLayoutItem* item = nullptr;
    int stretch = 0;
};

// Puts a taken item back at the end of `box`: a nested layout is adopted again, anything else keeps its item
// (so its alignment) and its stretch.
void appendTaken(QBoxLayout* box, const TakenItem& taken) {
    if (QLayout* inner = taken.item->layout()) {
        box->addLayout(inner, taken.stretch);
        return;
    }
    box->addItem(taken.item);
    box->setStretch(box->count() - 1, taken.stretch);
}

// The box layout's order: the items before `first` stay, then `widgets` in order, then the layout's other
// items in the order they had. The items from `first` on are taken out from the end and put back in that
// order, each moved once; none of the widgets is hidden or reparented on the way, so focus stays.
void reorderBox(QBoxLayout* box, const std::vector<QWidget*>& widgets, int first) {
    std::unordered_map<const QWidget*, TakenItem> takenWidgets;
    std::vector<TakenItem> others;
    std::unordered_set<const QWidget*> wanted(widgets.begin(), widgets.end());
    for (int index = box->count() - 1; index >= first; --index) {
        TakenItem taken{nullptr, box->stretch(index)};
        taken.item = box->takeAt(index);
        if (QWidget* widget = taken.item->widget(); widget && wanted.contains(widget)) {
            takenWidgets.emplace(widget, taken);
        } else {
            others.push_back(taken);
        }
    }
    for (QWidget* widget : widgets) {
        const auto found = takenWidgets.find(widget);
        if (found != takenWidgets.end()) {
            appendTaken(box, found->second);
        } else {
            box->addWidget(widget); // new to this layout
        }
    }
    for (auto other = others.rbegin(); other != others.rend(); ++other) appendTaken(box, *other);
}

} // namespace

bool holdsWindowFocus(const QWidget* widget) {
    const QWidget* focus = widget->window()->focusWidget();
    return focus && (focus == widget || widget->isAncestorOf(focus));
}

void passFocusOn(QWidget* leaving, const std::vector<QWidget*>& shown, const std::vector<QWidget*>& staying) {
    if (!holdsWindowFocus(leaving)) return;
    const auto at = std::find(shown.begin(), shown.end(), leaving);
    if (at == shown.end()) return;
    const auto stays = [&staying](QWidget* widget) {
        return std::find(staying.begin(), staying.end(), widget) != staying.end() && widget->isVisible();
    };
    QWidget* neighbour = nullptr;
    for (auto next = at + 1; next != shown.end() && !neighbour; ++next) {
        if (stays(*next)) neighbour = *next;
    }
    for (auto previous = at; previous != shown.begin() && !neighbour;) {
        --previous;
        if (stays(*previous)) neighbour = *previous;
    }
    if (!neighbour) return;
    // A row that takes no focus itself hands it to its first child that does.
    QWidget* target = neighbour;
    if (!(target->focusPolicy() & Qt::TabFocus)) {
        target = nullptr;
        for (QWidget* child : neighbour->findChildren<QWidget*>()) {
            if ((child->focusPolicy() & Qt::TabFocus) && child->isVisibleTo(neighbour)) {
                target = child;
                break;
            }
        }
    }
    if (target) target->setFocus(Qt::OtherFocusReason);
}

namespace {

// Takes `widget` out of `layout` and the layouts inside it; true when it was found.
bool takeOut(QLayout* layout, QWidget* widget) {
    for (int index = 0; index < layout->count(); ++index) {
        QLayoutItem* item = layout->itemAt(index);
        if (item->widget() == widget) {
            delete layout->takeAt(index);
            layout->invalidate();
            return true;
        }
        if (QLayout* inner = item->layout(); inner && takeOut(inner, widget)) return true;
    }
    return false;
}

} // namespace

void retireRow(QWidget* widget) {
    widget->hide();
    if (QWidget* parent = widget->parentWidget(); parent && parent->layout()) takeOut(parent->layout(), widget);
    widget->deleteLater();
}

namespace {

// How many of `widgets` from the front already stand at their places from `first` on, when every one after
// those is new to the layout (so a list that grew at its end, or at one place, only needs its new widgets
// put in); -1 otherwise.
int placedBeforeNew(const std::unordered_map<const QWidget*, int>& positions, const std::vector<QWidget*>& widgets,
                    int first) {
    int placed = 0;
    while (placed < static_cast<int>(widgets.size())) {
        const auto found = positions.find(widgets[static_cast<std::size_t>(placed)]);
        if (found == positions.end() || found->second != first + placed) break;
        ++placed;
    }
    std::unordered_set<const QWidget*> added;
    for (std::size_t index = static_cast<std::size_t>(placed); index < widgets.size(); ++index) {
        if (positions.contains(widgets[index]) || !added.insert(widgets[index]).second) return -1;
    }
    return placed;
}

} // namespace

// Showing a widget in a shown window lays out at once every layout above it that waits, its own among them:
// shown one by one, a batch of n lays its layout out n times. With the layout off meanwhile, each one is shown
// alone, and the layouts above them are laid out once after, as the last widget's showing would have laid them
// out, so what reads their geometry after the call finds it as it was.
void showTogether(QLayout* layout, const std::vector<QWidget*>& widgets) {
    std::vector<QWidget*> hidden;
    for (QWidget* widget : widgets) {
        if (widget->isHidden()) hidden.push_back(widget);
    }
    if (hidden.empty()) return;
    // The layout laid out is its widget's (the one `layout` is, or stands in).
    QWidget* parent = layout->parentWidget();
    QLayout* top = parent ? parent->layout() : nullptr;
    if (hidden.size() == 1 || !parent || !parent->isVisible() || !top || !top->isEnabled()) {
        for (QWidget* widget : hidden) widget->show();
        return;
    }
    top->setEnabled(false);
    for (QWidget* widget : hidden) widget->show();
    top->setEnabled(true);
    top->invalidate();
    for (QWidget* above = parent; above && above->isVisible() && above->layout(); above = above->parentWidget()) {
        above->layout()->activate();
        if (above->isWindow()) break;
    }
}

void placeInOrder(QLayout* layout, const std::vector<QWidget*>& widgets, int first) {
    const std::unordered_map<const QWidget*, int> positions = widgetPositions(*layout);
    const int placed = first >= 0 && first <= layout->count() ? placedBeforeNew(positions, widgets, first) : -1;
    auto* box = qobject_cast<QBoxLayout*>(layout);
    if (placed >= 0 && (box || layout->count() == first + placed)) {
        // Only new widgets, after those in place: they go in where they belong, nothing else moves.
        for (std::size_t index = static_cast<std::size_t>(placed); index < widgets.size(); ++index) {
            if (box) box->insertWidget(first + static_cast<int>(index), widgets[index]);
            else layout->addWidget(widgets[index]);
        }
        showTogether(layout, widgets);
        return;
    }
    bool inOrder = true;
    bool placeable = first >= 0 && first <= layout->count(); // every listed widget already after `first`
    std::unordered_set<const QWidget*> listed;
    listed.reserve(widgets.size());
    for (std::size_t index = 0; index < widgets.size(); ++index) {
        const auto found = positions.find(widgets[index]);
        const int position = found == positions.end() ? -1 : found->second;
        if (position != first + static_cast<int>(index)) inOrder = false;
        if (position >= 0 && position < first) placeable = false;
        if (!listed.insert(widgets[index]).second) placeable = false; // a widget listed twice
    }
    if (!inOrder) {
        if (box) {
            if (placeable) {
                reorderBox(box, widgets, first);
            } else {
                // A widget listed twice or standing before `first`: moved one at a time.
                for (std::size_t index = 0; index < widgets.size(); ++index) {
                    QWidget* widget = widgets[index];
                    const int position = first + static_cast<int>(index);
                    if (box->indexOf(widget) != position) {
                        box->removeWidget(widget);
                        box->insertWidget(position, widget);
                    }
                }
            }
        } else {
            // Any other layout: the items from `first` on are taken out (the listed widgets' kept) and the
            // widgets put back in order.
            std::unordered_map<const QWidget*, QLayoutItem*> kept;
            while (layout->count() > first) {
                QLayoutItem* item = layout->takeAt(layout->count() - 1);
                QWidget* widget = item->widget();
                if (widget && listed.contains(widget) && !kept.contains(widget)) {
                    kept.emplace(widget, item);
                } else {
                    delete item;
                }
            }
            std::unordered_set<const QWidget*> placedOnce;
            for (QWidget* widget : widgets) {
                if (!placedOnce.insert(widget).second) continue; // a widget listed twice is laid out once
                const auto found = kept.find(widget);
                if (found != kept.end()) {
                    layout->addItem(found->second);
                } else {
                    layout->addWidget(widget);
                }
            }
            layout->invalidate();
        }
    }
    showTogether(layout, widgets);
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

// ---- ScreenStack ----

ScreenStack::ScreenStack(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }

ScreenStack::~ScreenStack() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void ScreenStack::addWidget(QWidget* widget) {
    addChildWidget(widget);
    addItem(new QWidgetItem(widget));
    if (!current_) {
        current_ = widget;
        widget->show();
    } else {
        widget->hide();
    }
}

void ScreenStack::addItem(QLayoutItem* item) {
    items_.append(item);
    invalidate();
}

QLayoutItem* ScreenStack::itemAt(int index) const { return items_.value(index); }

QLayoutItem* ScreenStack::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    if (item->widget() == current_) current_ = nullptr;
    invalidate();
    return item;
}

// Only the page on show has hints: a page shown beneath it while it is made ahead of its first visit moves
// nothing around the stack.
QSize ScreenStack::sizeHint() const {
    QSize hint(0, 0);
    for (QLayoutItem* item : items_)
        if (item->widget() == current_) hint = hint.expandedTo(item->sizeHint());
    return hint;
}

QSize ScreenStack::minimumSize() const {
    QSize minimum(0, 0);
    for (QLayoutItem* item : items_)
        if (item->widget() == current_) minimum = minimum.expandedTo(item->minimumSize());
    return minimum;
}

void ScreenStack::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    // Hidden pages are laid out when they show.
    for (QLayoutItem* item : items_) {
        if (item->widget() == current_) item->setGeometry(contentsRect());
    }
}

void ScreenStack::invalidate() {
    if (switching_) {
        invalidated_ = true;
        return;
    }
    QLayout::invalidate();
}

void ScreenStack::setCurrentWidget(QWidget* widget) {
    if (widget == current_ || !widget || indexOf(widget) < 0) return;
    // Only the shown page counts towards the hints (hidden ones have none): what the layouts around the stack
    // know stays true when the page coming in has the hints of the page going away.
    const QSize minimum = minimumSize();
    const QSize hint = sizeHint();
    switching_ = true;
    invalidated_ = false;
    QWidget* previous = current_;
    current_ = widget;
    widget->setGeometry(contentsRect());
    // A kept page catches up with what changed while it was away, so it shows laid out for it.
    catchUpBeforeShowing(*widget);
    widget->raise();
    widget->show();
    // Focus on the page going away moves to the incoming page: to the widget that last had focus there, or
    // else to the page itself, before the old page hides (hiding would hand it anywhere).
    if (previous && parentWidget()) {
        QWidget* focused = parentWidget()->window()->focusWidget();
        if (focused && previous->isAncestorOf(focused)) {
            if (QWidget* last = widget->focusWidget()) {
                last->setFocus();
            } else {
                widget->setFocus();
            }
        }
    }
    if (previous) previous->hide();
    switching_ = false;
    if (invalidated_ && (minimumSize() != minimum || sizeHint() != hint)) QLayout::invalidate();
}

bool outOfSight(const QWidget& widget) {
    QRect shown = widget.rect();
    for (const QWidget* at = &widget; !at->isWindow() && at->parentWidget(); at = at->parentWidget()) {
        shown.translate(at->pos());
        shown &= at->parentWidget()->rect();
        if (shown.isEmpty()) return true;
    }
    return false;
}

bool onScrollingPage(const QWidget& widget) {
    for (const QWidget* up = widget.parentWidget(); up; up = up->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea*>(up)) return true;
    }
    return false;
}

int ColumnLayout::heightForWidth(int width) const {
    // The box layout's own minimum asks this for the width it is measuring: that one is measured.
    if (measuring_) return QVBoxLayout::heightForWidth(width);
    return measured(width).height;
}

int ColumnLayout::minimumHeightForWidth(int width) const { return measured(width).minimum; }

void ColumnLayout::invalidate() {
    known_ = {};
    if (waiting_) stale_ = true;
    QVBoxLayout::invalidate();
}

void ColumnLayout::setGeometry(const QRect& rect) {
    if (waiting_) {
        // Its items stay as they are until it settles; the size it is given is kept for then.
        if (rect != laid_) stale_ = true;
        QLayout::setGeometry(rect);
        return;
    }
    // Its items are laid out at their own heights, whatever height it is given. Given another, its parent holds
    // a height from before its items changed, or an estimate it answered out of sight (perhaps forgotten since,
    // when its items changed as it settled): the parent is told, asks again and makes room. Meanwhile the items
    // keep their heights, those past its bottom out of sight, rather than every item being squeezed or stretched
    // now and resized back then.
    if (!QVBoxLayout::hasHeightForWidth()) {
        // Nothing in it has a height for its width (a column holding only its empty-state line): laid out as a
        // box layout is, the column has no heights of its own to keep.
        QVBoxLayout::setGeometry(rect);
        laid_ = rect;
        misfit_ = {};
        return;
    }
    measuring_ = true;
    const int needed = QVBoxLayout::heightForWidth(rect.width());
    measuring_ = false;
    QRect room = rect;
    room.setHeight(needed);
    const bool misfit = rect.height() != needed;
    // Whatever it answered for this width (an estimate made out of sight), its items take `needed`.
    bool answeredWrong = false;
    for (Known& known : known_) {
        if (known.width != rect.width() || known.height == needed) continue;
        known = {};
        answeredWrong = true;
    }
    QVBoxLayout::setGeometry(room);
    laid_ = rect;
    // Told once for each size it is given that does not fit, so a parent that gives it that size again (it has
    // reasons of its own) is not asked again and again.
    const bool newMisfit = misfit && std::exchange(misfit_, rect.size()) != rect.size();
    if (!misfit) misfit_ = {};
    if ((newMisfit || answeredWrong) && parentWidget()) parentWidget()->updateGeometry();
}

void ColumnLayout::settle() {
    if (!waiting_) return;
    waiting_ = false;
    if (!std::exchange(stale_, false)) {
        // Left where they were: the heights it answered while it waited are measured now, and its parent lays
        // it out again if one was off.
        bool off = false;
        for (Known& known : known_) {
            if (!known.estimated) continue;
            measuring_ = true;
            const Known real{known.width, QVBoxLayout::heightForWidth(known.width),
                             QVBoxLayout::minimumHeightForWidth(known.width), false};
            measuring_ = false;
            off = off || real.height != known.height || real.minimum != known.minimum;
            known = real;
        }
        if (off && parentWidget()) parentWidget()->updateGeometry();
        return;
    }
    // Laid out now, so a layout pass in between cannot ask the column at another width first and make it wait
    // again with its items still where they were.
    invalidate();
    activate();
}

bool ColumnLayout::eventFilter(QObject* watched, QEvent* event) {
    // A column drawn while it waits (it came into sight before its host laid it out) is laid out right after.
    if (watched == parentWidget() && event->type() == QEvent::Paint && waiting_)
        QMetaObject::invokeMethod(this, [this] { settle(); }, Qt::QueuedConnection);
    return QVBoxLayout::eventFilter(watched, event);
}

const ColumnLayout::Known& ColumnLayout::remember(const Known& known) const {
    Known& slot = known_[next_];
    next_ = (next_ + 1) % known_.size();
    slot = known;
    return slot;
}

const ColumnLayout::Known& ColumnLayout::measured(int width) const {
    for (const Known& known : known_) {
        if (known.width == width) return known;
    }
    const QWidget* column = parentWidget();
    if (measureLater && column && column->isVisible() && outOfSight(*column)) {
        // Scaled from the measured width nearest to this one: a column of wrapped text grows as it narrows.
        const Known* from = nullptr;
        for (const Known& known : known_) {
            if (known.estimated || known.width <= 0) continue;
            if (!from || std::abs(known.width - width) < std::abs(from->width - width)) from = &known;
        }
        if (from) {
            const double scale = double(from->width) / std::max(1, width);
            const Known estimate{width, int(std::ceil(from->height * scale)), int(std::ceil(from->minimum * scale)),
                                 true};
            if (!waiting_) {
                auto* self = const_cast<ColumnLayout*>(this);
                waiting_ = true;
                if (!std::exchange(watching_, true)) const_cast<QWidget*>(column)->installEventFilter(self);
                measureLater(*self);
            }
            return remember(estimate);
        }
    }
    measuring_ = true;
    const int height = QVBoxLayout::heightForWidth(width);
    const int minimum = QVBoxLayout::minimumHeightForWidth(width);
    measuring_ = false;
    return remember({width, height, minimum, false});
}

} // namespace bw::kit
