#include "app/kit/ShownRefresh.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <utility>
#include <vector>

namespace bw::kit {

bool isPutAway(const QWidget& widget) {
    for (const QWidget* at = &widget; at; at = at->parentWidget()) {
        if (at->isHidden() && at->testAttribute(Qt::WA_WState_ExplicitShowHide)) return true;
    }
    return false;
}

void setShown(QWidget& widget, bool shown) {
    if (!shown) {
        widget.setVisible(false);
        return;
    }
    if (!widget.isHidden()) return;
    const QWidget* parent = widget.parentWidget();
    const bool showsWithParent = !widget.testAttribute(Qt::WA_WState_ExplicitShowHide) && parent && !parent->isVisible();
    if (!showsWithParent) widget.setVisible(true);
}

namespace {
// Every ShownRefresh there is, on the GUI thread: a screen of thousands of widgets holds one or two.
std::vector<ShownRefresh*>& allRefreshes() {
    static std::vector<ShownRefresh*> refreshes;
    return refreshes;
}
} // namespace

ShownRefresh::ShownRefresh(QWidget& view, std::function<void()> refresh)
    : QObject(&view), view_(view), refresh_(std::move(refresh)) {
    view.installEventFilter(this);
    allRefreshes().push_back(this);
}

ShownRefresh::~ShownRefresh() { std::erase(allRefreshes(), this); }

QEvent::Type fellBehindEvent() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void ShownRefresh::request() {
    if (isPutAway(view_)) {
        if (!std::exchange(behind_, true)) {
            QCoreApplication::postEvent(view_.window(), new QEvent(fellBehindEvent()));
        }
        return;
    }
    behind_ = false;
    refresh_();
}

bool ShownRefresh::waitsWithin(const QWidget& screen) const {
    if (!behind_ || (screen.parentWidget() && isPutAway(*screen.parentWidget()))) return false;
    for (const QWidget* at = &view_; at != &screen; at = at->parentWidget()) {
        if (!at || (at->isHidden() && at->testAttribute(Qt::WA_WState_ExplicitShowHide))) return false;
    }
    return true;
}

void ShownRefresh::catchUpWithin(const QWidget& screen) {
    if (!waitsWithin(screen)) return;
    behind_ = false;
    refresh_();
}

bool isBehindWithin(const QWidget& screen) {
    return std::any_of(allRefreshes().begin(), allRefreshes().end(),
                       [&screen](const ShownRefresh* refresh) { return refresh->waitsWithin(screen); });
}

void catchUpBeforeShowing(QWidget& screen) {
    // A refresh may make or let go of views, and so of refreshes.
    const std::vector<ShownRefresh*> refreshes = allRefreshes();
    for (ShownRefresh* refresh : refreshes) {
        if (std::find(allRefreshes().begin(), allRefreshes().end(), refresh) != allRefreshes().end())
            refresh->catchUpWithin(screen);
    }
}

bool ShownRefresh::eventFilter(QObject* watched, QEvent* event) {
    // ShowToParent comes when the view itself is shown, also inside a window that is not on screen yet; Show
    // when it or the window around it appears.
    if (watched == &view_ && behind_ &&
        (event->type() == QEvent::Show || event->type() == QEvent::ShowToParent) && !isPutAway(view_)) {
        behind_ = false;
        refresh_();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace bw::kit
