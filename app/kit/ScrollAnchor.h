#pragma once

// Keeps what the reader sees in place while a scrolled page changes height above it. A scroll bar keeps its
// value when the page grows or shrinks, so a page whose texts are laid out again out of sight (at a new width,
// in steps) moves the text being read, by tens of thousands of pixels on a long page. The anchor is the widget
// at the top of the view as it was when the view was last scrolled: when the page's height changes, the view
// scrolls so that it stands where it stood. At the very top of the page there is none, and the page stays there.

#include <QObject>
#include <QPointer>

#include <vector>

class QScrollArea;
class QWidget;

namespace bw::kit {

class ScrollAnchor final : public QObject {
public:
    // Follows the area's vertical scroll bar for as long as the area lives (it is the anchor's parent).
    explicit ScrollAnchor(QScrollArea& area);
    // A widget the page moves itself as it scrolls (a header pinned to the view's top) stands in the view
    // wherever the page is, so neither it nor anything inside it can tell how far the page moved.
    static void neverHold(QWidget& widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void remember();
    void restore();

    QScrollArea& area_;
    QPointer<QWidget> anchor_;
    // The anchor and what holds it up to the page: a move of any of them moves the anchor on the page.
    std::vector<QPointer<QWidget>> holders_;
    // The anchor's top less the scroll bar's value when it was chosen, in the page's coordinates.
    int offset_ = 0;
    bool restoring_ = false;
    bool movedAgain_ = false;
};

} // namespace bw::kit
