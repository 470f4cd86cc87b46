#include "app/kit/FrameBatches.h"

#include <QEvent>
#include <QWidget>

namespace bw::kit {

FrameBatches::FrameBatches(QWidget& screen, std::function<void()> batch)
    : QObject(&screen), screen_(screen), batch_(std::move(batch)) {
    timer_.setSingleShot(true);
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (!painted_ && screen_.isVisible() && timer_.interval() == 0) {
            timer_.start(frameWait);
            return;
        }
        timer_.setInterval(0);
        batch_();
    });
    screen_.installEventFilter(this);
}

void FrameBatches::start() {
    if (!timer_.isActive()) timer_.start(0);
}

void FrameBatches::stop() { timer_.stop(); }

bool FrameBatches::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &screen_) {
        if (event->type() == QEvent::Show) {
            painted_ = false;
        } else if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            // The batch comes on the turn after the one that painted: a timer due at once would run in the very
            // turn of the frame, after its paint and before the next, so that frame would wait for it all the
            // same. A zero timer started by a timer of this turn is due only on the next.
            if (timer_.isActive()) {
                timer_.start(frameWait);
                QTimer::singleShot(0, this, [this] {
                    if (timer_.isActive()) timer_.start(0);
                });
            }
        }
    }
    return false;
}

} // namespace bw::kit
