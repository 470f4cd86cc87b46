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
        // Due in the very turn that painted the frame: the batch takes the next turn, so that the frame is
        // all that turn does.
        if (afterFrame_) {
            afterFrame_ = false;
            timer_.start(0);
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
            afterFrame_ = false;
        } else if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            if (timer_.isActive()) {
                afterFrame_ = true;
                timer_.start(0);
            }
        }
    }
    return false;
}

} // namespace bw::kit
