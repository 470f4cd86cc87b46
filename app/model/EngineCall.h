#pragma once

// The one way the model awaits the store, the key store and the engines: the work runs on one of the
// model's worker threads while the GUI thread goes on, and the awaiting operation resumes on the GUI thread
// with the result, or with the very exception the work threw (never a wrapper that loses its sentence).
// Included only by the model's own sources.
//
//     std::vector<PortfolioEntry> entries = co_await onWorker(workers(), &PortfolioStore::fetchPortfolioEntries, db);
//
// The work is a function (or member function) and its arguments, never a lambda written at the co_await:
// g++ 12 destroys a capturing lambda that stands in a co_await expression twice (a double free). onWorker
// itself is no coroutine, so the lambda it makes is safe. For the same reason, take a result into a named
// variable before handing it on.
//
// Operations hold no task handles of their own, and many run on by themselves after their caller returned.
// The model's pool answers for them: when the model goes it closes the pool, which waits for the work under
// way and then resumes every operation still waiting, so each runs to its end while the model still exists
// (any later await fails at once with OperationCancelled, which the error path ignores). Nothing is left
// suspended, and nothing is resumed into a model that is gone.

#include "app/model/BackgroundPools.h"
#include "base/Error.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>

#include <coroutine>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace bw {

// Work refused because the model is going; the error path shows nothing for it.
class OperationCancelled : public Error {
public:
    OperationCancelled();
};

// The model's worker threads, and the operations waiting for their work. Lives on the GUI thread.
class WorkerPool final : public QThreadPool {
public:
    WorkerPool() = default;
    // Closes the pool first.
    ~WorkerPool() override;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // From now on work is refused: awaiting it fails at once with OperationCancelled. Then waits for the work
    // under way and resumes, in the order they began to wait, the operations waiting for it; each goes on to
    // its end. Calling it again does nothing more.
    void close();
    bool isClosed() const { return closed_; }
    // Operations waiting for work of this pool.
    std::size_t waitingCount() const { return waiting_.size(); }

    // Resumes `awaiting` on this thread once `future` has finished (or when the pool closes).
    void resumeWhenDone(const QFuture<void>& future, std::coroutine_handle<> awaiting);

private:
    struct Waiting {
        QFutureWatcher<void>* watcher;
        std::coroutine_handle<> awaiting;
    };
    std::list<Waiting> waiting_;
    bool closed_ = false;
};

// What a piece of work left behind: its result, or what it threw.
template <class R>
struct WorkerOutcome {
    std::optional<R> value;
    std::exception_ptr failure;
};

template <>
struct WorkerOutcome<void> {
    std::exception_ptr failure;
};

// Awaits work already running on a worker thread. The outcome is handed over by pointer, so a large result
// is moved, never copied.
template <class R>
class WorkerAwaiter {
public:
    WorkerAwaiter(QFuture<void> future, std::shared_ptr<WorkerOutcome<R>> outcome, QObject* owner,
                  bool refused = false)
        : future_(std::move(future)), outcome_(std::move(outcome)), owner_(owner), refused_(refused) {}

    // Work a closed pool refused fails at once. Any other work resumes the awaiting operation from the event
    // loop, even when it finished before the await: an operation started from a click never completes
    // inside the click, whatever the workers' speed, so what the caller does right after starting it always
    // comes first.
    bool await_ready() const noexcept { return refused_; }

    // Resumes on the thread that awaits (the GUI thread), once the work has finished. The model's own pool
    // keeps the waiting operation, so closing it resumes the operation before the model goes. With any other
    // pool the watcher belongs to the pool: when the pool is gone the operation is never resumed.
    void await_suspend(std::coroutine_handle<> awaiting) {
        if (auto* pool = dynamic_cast<WorkerPool*>(owner_)) {
            pool->resumeWhenDone(future_, awaiting);
            return;
        }
        auto* watcher = new QFutureWatcher<void>(owner_);
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, awaiting] {
            watcher->deleteLater();
            awaiting.resume();
        });
        watcher->setFuture(future_);
    }

    R await_resume() {
        if (outcome_->failure) std::rethrow_exception(outcome_->failure);
        if constexpr (!std::is_void_v<R>) return std::move(*outcome_->value);
    }

private:
    QFuture<void> future_;
    std::shared_ptr<WorkerOutcome<R>> outcome_;
    QObject* owner_;
    bool refused_;
};

// Runs function(args...) on one of the pool's threads; the arguments are copied first. Await it on the
// thread the pool lives in. A closed WorkerPool runs nothing: the await fails at once with
// OperationCancelled.
template <class F, class... Args>
auto onWorker(QThreadPool* pool, F function, const Args&... args) {
    using R = std::invoke_result_t<F&, Args&...>;
    auto outcome = std::make_shared<WorkerOutcome<R>>();
    if (auto* workers = dynamic_cast<WorkerPool*>(pool); workers && workers->isClosed()) {
        outcome->failure = std::make_exception_ptr(OperationCancelled());
        QFutureInterface<void> refused;
        refused.reportStarted();
        refused.reportFinished();
        return WorkerAwaiter<R>(refused.future(), std::move(outcome), pool, true);
    }
    QFuture<void> future = runOn(*pool, [outcome, function, args...]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                std::invoke(function, args...);
            } else {
                outcome->value.emplace(std::invoke(function, args...));
            }
        } catch (...) {
            outcome->failure = std::current_exception();
        }
    });
    return WorkerAwaiter<R>(std::move(future), std::move(outcome), pool);
}

} // namespace bw
