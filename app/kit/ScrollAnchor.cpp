#include "app/kit/ScrollAnchor.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>

namespace bw::kit {

namespace {

// The steps the anchor is looked for in down the view: smaller than the gaps between texts.
constexpr int searchStep = 4;

bool hasChildWidgets(const QWidget& widget) {
    return widget.findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly) != nullptr;
}

} // namespace

ScrollAnchor::ScrollAnchor(QScrollArea& area) : QObject(&area), area_(area) {
    QScrollBar* bar = area.verticalScrollBar();
    // Scrolled by the reader (or the page): the view's top is the anchor from now on.
    connect(bar, &QScrollBar::valueChanged, this, [this] {
        if (!restoring_) remember();
    });
    // Emitted once the page has its new height and its widgets their new places, before the view is moved.
    connect(bar, &QScrollBar::rangeChanged, this, &ScrollAnchor::restore);
}

void ScrollAnchor::remember() {
    anchor_ = nullptr;
    QWidget* page = area_.widget();
    QWidget* view = area_.viewport();
    const QScrollBar* bar = area_.verticalScrollBar();
    if (!page || bar->value() <= bar->minimum()) return;
    // The first widget with nothing inside it whose top is in the view, down its middle: a text or a label, whose
    // place moves only with what is above it. Failing one, the first that reaches into the view from above.
    const int x = view->width() / 2;
    QWidget* holder = nullptr;
    for (int y = 0; y < view->height(); y += searchStep) {
        QWidget* found = page->childAt(page->mapFrom(view, QPoint(x, y)));
        if (!found || hasChildWidgets(*found)) continue;
        const QRect place(found->mapTo(view, QPoint(0, 0)), found->size());
        if (!holder) holder = found;
        if (place.top() >= 0) {
            holder = found;
            break;
        }
        // On past it.
        y = std::max(y, place.bottom() + 1 - searchStep);
    }
    if (!holder) return;
    anchor_ = holder;
    offset_ = holder->mapTo(page, QPoint(0, 0)).y() - bar->value();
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
