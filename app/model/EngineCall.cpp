/*
 * Holds the operations waiting for a pool's work in one list, and resumes each from its watcher's
 * finished signal or from close().
 */
#include "app/model/EngineCall.h"

namespace bw {

OperationCancelled::OperationCancelled() : Error("The app closed before this finished.") {}

WorkerPool::~WorkerPool() { close(); }

void WorkerPool::close() {
    // Set first, so that an operation resumed below is refused when it asks for more work.
    closed_ = true;
    waitForDone();
    while (!waiting_.empty()) {
        const Waiting next = waiting_.front();
        waiting_.pop_front();
        delete next.watcher; // its own notice of the finished work will not come now
        next.awaiting.resume();
    }
}

void WorkerPool::resumeWhenDone(const QFuture<void>& future, std::coroutine_handle<> awaiting) {
    auto* watcher = new QFutureWatcher<void>(this);
    const auto waiting = waiting_.insert(waiting_.end(), Waiting{watcher, awaiting});
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [this, waiting] {
        const Waiting done = *waiting;
        waiting_.erase(waiting);
        done.watcher->deleteLater();
        done.awaiting.resume();
    });
    // Comes after the connection, so the finished signal cannot be missed.
    watcher->setFuture(future);
}

} // namespace bw
