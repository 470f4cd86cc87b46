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
    if (watched == &screen_ && event->type() == QEvent::Show) {
        painted_ = false;
        // A page inside the screen that paints all its pixels is painted in the screen's place where it covers
        // it (all of it, and the screen itself is then not painted at all): its paint is the screen's frame too.
        for (QWidget* page : screen_.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (page->testAttribute(Qt::WA_OpaquePaintEvent) || page->autoFillBackground()) page->installEventFilter(this);
        }
    } else if (event->type() == QEvent::Paint && !painted_ && (watched == &screen_ || watched->parent() == &screen_)) {
        painted_ = true;
        // The frame is painted while the event loop delivers its posted events, and a batch due by then would
        // come in the same turn, before the frame is out: it waits for the next turn.
        if (timer_.isActive()) {
            timer_.stop();
            nextTurn_ = true;
            QCoreApplication::postEvent(this, new QEvent(QEvent::User));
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
