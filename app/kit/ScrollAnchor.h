#pragma once

// Keeps what the reader sees in place while a scrolled page changes height above it. A scroll bar keeps its
// value when the page grows or shrinks, so a page whose texts are laid out again out of sight (at a new width,
// in steps) moves the text being read, by tens of thousands of pixels on a long page. The anchor is the widget
// at the top of the view as it was when the view was last scrolled: when the page's height changes, the view
// scrolls so that it stands where it stood. At the very top of the page there is none, and the page stays there.

#include <QObject>
#include <QPointer>

class QScrollArea;
class QWidget;

namespace bw::kit {

class ScrollAnchor final : public QObject {
public:
    // Follows the area's vertical scroll bar for as long as the area lives (it is the anchor's parent).
    explicit ScrollAnchor(QScrollArea& area);

private:
    void remember();
    void restore();

    QScrollArea& area_;
    QPointer<QWidget> anchor_;
    // The anchor's top less the scroll bar's value when it was chosen, in the page's coordinates.
    int offset_ = 0;
    bool restoring_ = false;
    bool movedAgain_ = false;
};

} // namespace bw::kit
