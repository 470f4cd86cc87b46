/*
 * Supplies a timer that repeats background passes and a notifier that writes to Qt's log. A pass
 * receives a callback, and the next wait begins only when it calls that, so a pass that never does
 * ends the cycle.
 */
#include "app/model/BackgroundWork.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

#include <chrono>

namespace bw {

namespace {

constexpr std::chrono::seconds passInterval{900};

class TimerPassScheduler final : public PassScheduler {
public:
    // The owner deletes the timer as its child; the scheduler only points to it.
    explicit TimerPassScheduler(QObject* owner) : timer_(new QTimer(owner)) {
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::VeryCoarseTimer);
        timer_->setInterval(passInterval);
    }

    void schedule(Work work) override {
        // The QPointer becomes null once the timer is deleted, so a pass that finishes later
        // restarts nothing.
        QPointer<QTimer> timer = timer_;
        QObject::connect(timer_, &QTimer::timeout, timer_, [timer, work = std::move(work)] {
            work([timer] {
                if (timer) timer->start();
            });
        });
        timer_->start();
    }

private:
    QTimer* timer_;
};

class LogNotifier final : public Notifier {
public:
    void post(const std::string& title, const std::string& body) override {
        qInfo().noquote() << QString::fromStdString(title) << QStringLiteral(":") << QString::fromStdString(body);
    }
};

} // namespace

std::unique_ptr<PassScheduler> makeTimerPassScheduler(QObject* owner) {
    return std::make_unique<TimerPassScheduler>(owner);
}

std::shared_ptr<Notifier> makeLogNotifier() { return std::make_shared<LogNotifier>(); }

} // namespace bw
