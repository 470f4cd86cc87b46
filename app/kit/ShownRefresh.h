#pragma once

// Refreshing a view only while it can be seen. The main window keeps the screens of recent routes alive behind
// the current one; a kept screen that followed every model change would spend the GUI thread on widgets nobody
// sees. A view routes its refresh through a ShownRefresh: while the view is put away (it or a widget it sits
// in was hidden: a kept screen, a window closed to the tray) a request only marks it behind, and it catches up
// once, when it is shown again, or earlier when the window catches its screen up in an idle turn (see
// fellBehindEvent). A view that was never shown nor hidden (being built, or a test's view) and a
// shown one refresh at once.
//
//     refresh_ = new kit::ShownRefresh(*this, [this] { refresh(); });
//     connect(&model_, &AppModel::entriesChanged, refresh_, &kit::ShownRefresh::request);

#include <QEvent>
#include <QObject>

#include <functional>

class QWidget;

namespace bw::kit {

// True when the widget or one of the widgets it sits in was hidden and is hidden now.
bool isPutAway(const QWidget& widget);

// Runs the refreshes that wait in `screen` for views that show with it, before it is shown: it is then laid out
// once, as it shows, with what it shows. A refresh in its show event comes after its layouts ran; what it grows
// reaches the scroll area around it only a few turns of the event loop later, after the first frame has painted
// the page at its old height.
void catchUpBeforeShowing(QWidget& screen);

// True when a refresh waits in `screen` for a view that shows with it (see catchUpBeforeShowing).
bool isBehindWithin(const QWidget& screen);

// The event a view's window receives when a refresh of the view first falls behind while it is put away: the
// window may catch the screen up ahead of its next visit, in an idle turn (catchUpBeforeShowing), so that
// the visit does not wait for it.
QEvent::Type fellBehindEvent();

// Shows or hides the widget. A widget never hidden that will show with the widget it sits in is left to do so:
// an explicit show lays out its contents then and there, at whatever size it has while it is being made.
void setShown(QWidget& widget, bool shown);

class ShownRefresh final : public QObject {
public:
    ShownRefresh(QWidget& view, std::function<void()> refresh);
    ~ShownRefresh() override;

    // Refreshes now, or once the view shows again while it is put away.
    void request();
    // True while a refresh waits for the view to show.
    bool isBehind() const { return behind_; }
    // Refreshes now if a refresh waits and the view sits in `screen`, put away by it alone (see
    // catchUpBeforeShowing).
    void catchUpWithin(const QWidget& screen);
    // True when catchUpWithin(screen) would refresh.
    bool waitsWithin(const QWidget& screen) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& view_;
    std::function<void()> refresh_;
    bool behind_ = false;
};

} // namespace bw::kit
