#include "app/kit/ScrollAnchor.h"

#include <QApplication>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace bw::kit {

namespace {

// The steps the anchor is looked for in down the view: smaller than the gaps between texts.
constexpr int searchStep = 4;

bool hasChildWidgets(const QWidget& widget) {
    return widget.findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly) != nullptr;
}

constexpr const char* neverHeld = "bwNeverHeld";

// Whether the widget, or what holds it on the page, moves with the view.
bool followsTheView(const QWidget& widget, const QWidget& page) {
    for (const QWidget* up = &widget; up && up != &page; up = up->parentWidget()) {
        if (up->property(neverHeld).toBool()) return true;
    }
    return false;
}

} // namespace

void ScrollAnchor::neverHold(QWidget& widget) { widget.setProperty(neverHeld, true); }

ScrollAnchor::ScrollAnchor(QScrollArea& area) : QObject(&area), area_(area) {
    QScrollBar* bar = area.verticalScrollBar();
    // Scrolled by the reader (or the page): the view's top is the anchor from now on.
    connect(bar, &QScrollBar::valueChanged, this, [this] {
        if (!restoring_) remember();
    });
    // Emitted once the page has its new height and its widgets their new places, before the view is moved.
    connect(bar, &QScrollBar::rangeChanged, this, &ScrollAnchor::restore);
    // What the owner just clicked or tabbed to on the page is the place they work at: it is held from then on
    // (a prompt that takes the focus leaves it held).
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!restoring_ && now && area_.widget() && area_.widget()->isAncestorOf(now)) remember();
    });
    // A page that the area sizes to its content (a screen's page) takes its new height only after the range
    // is set, and its widgets their final places with it.
    if (QWidget* page = area.widget()) page->installEventFilter(this);
}

bool ScrollAnchor::eventFilter(QObject* watched, QEvent* event) {
    // The page's layout has placed its widgets at the new size by the time the filter sees the event; a layout
    // pass that moves the anchor without changing the page's height (a second one, or a panel that grew above
    // as much as one below shrank) moves it or what holds it.
    if ((event->type() == QEvent::Resize && watched == area_.widget()) ||
        (event->type() == QEvent::Move && watched != area_.widget()))
        restore();
    return QObject::eventFilter(watched, event);
}

void ScrollAnchor::remember() {
    anchor_ = nullptr;
    for (const QPointer<QWidget>& holder : holders_) {
        if (holder) holder->removeEventFilter(this);
    }
    holders_.clear();
    QWidget* page = area_.widget();
    QWidget* view = area_.viewport();
    const QScrollBar* bar = area_.verticalScrollBar();
    if (!page || bar->value() <= bar->minimum()) return;
    // The widget with the focus where it is in the view; else the first widget with nothing inside it whose top
    // is in the view, down its middle and down four more lines across it (a board's middle column may hold
    // nothing): a text or a label, whose place moves only with what is above it. Failing one, the first that reaches into the view from above. Where the texts are
    // drawn by what holds them (a card), the first such holder whose top is in the view, or else the nearest
    // reaching into it from above (a board's lane, not the page's whole column).
    QWidget* holder = nullptr;
    int holderTop = 0;
    bool holderInView = false;
    if (QWidget* focused = QApplication::focusWidget();
        focused && page->isAncestorOf(focused) && !followsTheView(*focused, *page) &&
        QRect(focused->mapTo(view, QPoint(0, 0)), focused->size()).intersects(view->rect())) {
        holder = focused;
        holderTop = -1;
        holderInView = true;
    }
    QWidget* container = nullptr;
    int containerTop = 0;
    for (const int eighth : {4, 1, 7, 3, 5}) {
        const int x = view->width() * eighth / 8;
        for (int y = 0; y < view->height(); y += searchStep) {
            if (holderInView && y >= holderTop) break; // nothing further down comes first
            QWidget* found = page->childAt(page->mapFrom(view, QPoint(x, y)));
            if (!found || followsTheView(*found, *page)) continue;
            const QRect place(found->mapTo(view, QPoint(0, 0)), found->size());
            if (hasChildWidgets(*found)) {
                const bool better = !container || (place.top() >= 0 ? containerTop < 0 || place.top() < containerTop
                                                                     : containerTop < 0 && place.top() > containerTop);
                if (better) {
                    container = found;
                    containerTop = place.top();
                }
                continue;
            }
            if (place.top() >= 0) {
                if (!holderInView || place.top() < holderTop) {
                    holder = found;
                    holderTop = place.top();
                    holderInView = true;
                }
                break;
            }
            if (!holder) holder = found;
            // On past it.
            y = std::max(y, place.bottom() + 1 - searchStep);
        }
    }
    if (!holder) holder = container;
    if (!holder) return;
    anchor_ = holder;
    offset_ = holder->mapTo(page, QPoint(0, 0)).y() - bar->value();
    for (QWidget* up = holder; up && up != page; up = up->parentWidget()) {
        up->installEventFilter(this);
        holders_.emplace_back(up);
    }
}

void ScrollAnchor::restore() {
    if (restoring_) {
        movedAgain_ = true;
        return;
    }
    QWidget* page = area_.widget();
    if (!anchor_ || !page || !anchor_->isVisibleTo(page)) return;
    QScrollBar* bar = area_.verticalScrollBar();
    restoring_ = true;
    // Moving the view can bring texts into sight that are laid out at once, and change the page's height again
    // with the anchor's place: a few rounds settle it.
    for (int round = 0; round < 4; ++round) {
        movedAgain_ = false;
        const int target =
            std::clamp(anchor_->mapTo(page, QPoint(0, 0)).y() - offset_, bar->minimum(), bar->maximum());
        if (target != bar->value()) bar->setValue(target);
        if (!movedAgain_ || !anchor_) break;
    }
    restoring_ = false;
}

} // namespace bw::kit
