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

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace bw {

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
    WorkerAwaiter(QFuture<void> future, std::shared_ptr<WorkerOutcome<R>> outcome, QObject* owner)
        : future_(std::move(future)), outcome_(std::move(outcome)), owner_(owner) {}

    bool await_ready() const noexcept { return future_.isFinished(); }

    // Resumes on the thread that awaits (the GUI thread), once the work has finished. The watcher belongs
    // to the pool: when the pool (and with it the model) is gone, the awaiting operation is never resumed
    // rather than resumed into a model that no longer exists.
    void await_suspend(std::coroutine_handle<> awaiting) {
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
};

// Runs function(args...) on one of the pool's threads; the arguments are copied first. Await it on the
// thread the pool lives in.
template <class F, class... Args>
auto onWorker(QThreadPool* pool, F function, const Args&... args) {
    using R = std::invoke_result_t<F&, Args&...>;
    auto outcome = std::make_shared<WorkerOutcome<R>>();
    QFuture<void> future = QtConcurrent::run(pool, [outcome, function, args...]() mutable {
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
