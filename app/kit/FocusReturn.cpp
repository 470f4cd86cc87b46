#include "app/kit/FocusReturn.h"

#include <QApplication>
#include <QEvent>

#include <algorithm>
#include <typeinfo>

namespace bw::kit {

namespace {

// How many neighbours of the same kind are kept on each side, and how far along the chain they are looked for.
constexpr std::size_t neighboursPerSide = 8;
constexpr int chainSteps = 4000;

bool isInside(const QWidget* panel, const QWidget* widget) {
    return widget && (widget == panel || panel->isAncestorOf(widget));
}

// Of the same kind: of the very same class. Most of the application's widgets declare no meta-object of their
// own, so that of QWidget would make a card and the frame around it look alike.
bool sameKind(const QWidget& one, const QWidget& other) { return typeid(one) == typeid(other); }

// The widgets of the same kind as `widget` that take the focus from the keyboard, in one direction of its
// window's focus chain, nearest first.
std::vector<QWidget*> alongChain(QWidget* widget, bool forward) {
    std::vector<QWidget*> found;
    QWidget* next = forward ? widget->nextInFocusChain() : widget->previousInFocusChain();
    for (int step = 0; next && next != widget && step < chainSteps && found.size() < neighboursPerSide; ++step) {
        if (sameKind(*next, *widget) && (next->focusPolicy() & Qt::TabFocus) && next->window() == widget->window())
            found.push_back(next);
        next = forward ? next->nextInFocusChain() : next->previousInFocusChain();
    }
    return found;
}

} // namespace

FocusSpot FocusSpot::of(QWidget* widget) {
    FocusSpot spot;
    if (!widget) return spot;
    spot.widget_ = widget;
    spot.window_ = widget->window();
    const std::vector<QWidget*> after = alongChain(widget, true);
    const std::vector<QWidget*> before = alongChain(widget, false);
    for (std::size_t index = 0; index < std::max(after.size(), before.size()); ++index) {
        if (index < after.size()) spot.neighbours_.emplace_back(after[index]);
        if (index < before.size()) spot.neighbours_.emplace_back(before[index]);
    }
    return spot;
}

bool FocusSpot::restore() const {
    if (!window_) return false;
    const auto usable = [this](QWidget* candidate) {
        return candidate && candidate->isVisible() && candidate->isEnabled() && candidate->window() == window_;
    };
    if (usable(widget_)) {
        widget_->setFocus(Qt::OtherFocusReason);
        return true;
    }
    for (const QPointer<QWidget>& neighbour : neighbours_) {
        if (!usable(neighbour)) continue;
        neighbour->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}

FocusReturn::FocusReturn(QWidget* panel) : QObject(panel), panel_(panel) {
    connect(qApp, &QApplication::focusChanged, this, &FocusReturn::focusChanged);
    panel_->installEventFilter(this);
}

void FocusReturn::focusChanged(QWidget* old, QWidget* now) {
    const bool wasInside = isInside(panel_, old);
    const bool nowInside = isInside(panel_, now);
    // Only a widget of the panel's own window is where the focus came from: coming back from a sheet the panel
    // opened keeps the place from before.
    if (nowInside && !wasInside && old && old->window() == panel_->window()) spot_ = FocusSpot::of(old);
    // Hiding the panel moved the focus on to the next widget in the chain (Qt does that after the panel's hide
    // event): it goes back instead.
    if (wasInside && !nowInside && panel_->isHidden()) spot_.restore();
}

bool FocusReturn::eventFilter(QObject* watched, QEvent* event) {
    // The panel hides while a sheet it opened holds the focus (Decline… and then Decline): its window keeps
    // the panel's button as the place the focus returns to when the sheet closes, and Qt would pass it on to
    // the next widget in the chain then. The window gets the spot as that place instead.
    if (watched == panel_ && event->type() == QEvent::Hide && !event->spontaneous()) {
        QWidget* window = panel_->window();
        if (window && !window->isActiveWindow() && isInside(panel_, window->focusWidget())) spot_.restore();
    }
    return false;
}

} // namespace bw::kit
