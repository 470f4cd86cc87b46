#pragma once

// Where the keyboard focus goes back to when a panel that held it goes away (the inspector closing on Escape,
// the selection bar once its selection is cleared): to the widget the focus came from, or, when that left its
// list meanwhile (a declined card), to its nearest neighbour of the same kind. Without it Qt hands the focus to
// the next widget in the chain, which may be anywhere (a sidebar row, where the next Space opens another
// product).
//
//     focusReturn_ = new kit::FocusReturn(selectionBar);

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace bw::kit {

// The focused widget and its neighbours of the same kind in the focus chain, nearest first.
class FocusSpot {
public:
    // The spot of `widget`; an empty spot for none.
    static FocusSpot of(QWidget* widget);
    // Gives the focus to the widget, or else to its nearest neighbour that is still shown in the same window;
    // false when none is.
    bool restore() const;
    QWidget* widget() const { return widget_; }

private:
    QPointer<QWidget> widget_;
    QPointer<QWidget> window_;
    std::vector<QPointer<QWidget>> neighbours_;
};

// Watches `panel`: remembers where the focus came from each time it enters the panel from its own window, and
// when the panel hides while holding the focus (or while a sheet it opened does), gives it back there.
class FocusReturn final : public QObject {
public:
    explicit FocusReturn(QWidget* panel);

    // Where the focus goes back to.
    const FocusSpot& spot() const { return spot_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusChanged(QWidget* old, QWidget* now);

    QWidget* panel_;
    FocusSpot spot_;
};

} // namespace bw::kit
