#pragma once

// What a process pays once, the first time a screen shows a text size or a picker: finding and loading the
// font for each size and weight of the kit's type scale, and drawing a field's arrow. Done in small steps,
// one a turn of the event loop after the window's first frame, so that the first screen to need them (a
// product's page, with its title, tabs and market picker) does not pay for them in its own first frame.

#include <QPointer>

#include <cstddef>
#include <functional>

class QWidget;

namespace bw::kit {

class FrameBatches;

class WarmUp {
public:
    // Starts the steps after `window`'s first frame, unless they are done or under way; a window closed before
    // they are done leaves the rest to the next one that asks.
    // `then` runs once the steps are done (in a later turn), at once when they are done already.
    void startAfterFirstFrame(QWidget& window, std::function<void()> then = {});
    bool done() const;
    // How many steps were taken.
    int steps() const { return taken_; }

private:
    void step();

    std::size_t nextFont_ = 0;
    bool arrowDrawn_ = false;
    int taken_ = 0;
    QPointer<FrameBatches> batches_;
    std::function<void()> then_;
};

// The process's own: the main window starts it, and goes on with `then` once it is done.
void warmUpAfterFirstFrame(QWidget& window, std::function<void()> then = {});

} // namespace bw::kit
