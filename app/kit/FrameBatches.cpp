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
            ++shows_;
        } else if (event->type() == QEvent::Paint && !painted_) {
            // The frame counts as painted from the next turn on: the timers due in this one run after its paint,
            // in the same hold of the thread as the frame.
            QMetaObject::invokeMethod(
                this,
                [this, shows = shows_] {
                    if (shows != shows_ || painted_) return;
                    painted_ = true;
                    if (timer_.isActive()) timer_.start(0);
                },
                Qt::QueuedConnection);
        }
    }
    return false;
}

} // namespace bw::kit
