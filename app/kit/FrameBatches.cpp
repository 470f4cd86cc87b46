#include "app/kit/FrameBatches.h"

#include <QCoreApplication>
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
    if (!isActive()) timer_.start(0);
}

void FrameBatches::stop() {
    timer_.stop();
    nextTurn_ = false;
}

bool FrameBatches::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &screen_) {
        if (event->type() == QEvent::Show) {
            painted_ = false;
        } else if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            // The frame is painted while the event loop delivers its posted events, and a batch due by then would
            // come in the same turn, before the frame is out: it waits for the next turn.
            if (timer_.isActive()) {
                timer_.stop();
                nextTurn_ = true;
                QCoreApplication::postEvent(this, new QEvent(QEvent::User));
            }
        }
    }
    return false;
}

bool FrameBatches::event(QEvent* event) {
    if (event->type() != QEvent::User) return QObject::event(event);
    if (nextTurn_) {
        nextTurn_ = false;
        timer_.start(0);
    }
    return true;
}

} // namespace bw::kit
