#pragma once

// The frame every feature operation shares.
//
// A step that can fail runs through `routed` (a coroutine step of the model) or `routedWork` (a plain
// function run on the model's workers): its failure goes to AppModel::routeError and the operation learns
// only whether the step succeeded (or gets its result), so it goes on with what follows in every case.
//
//     const bool saved = co_await routedWork(*this, &PortfolioStore::saveCapability, db, capability);
//     if (!saved) co_return;
//     const std::optional<Outcome> outcome = co_await routedWork(*this, &draftOnWorker, drafter, entry);
//     co_await routed(*this, &AppModel::purgeProduct, this, productID);
//     co_await reload();  // after the step, whatever its outcome
//
// An operation that decides itself what a failure means (the sheet shows its sentence, the caller gets it
// again, a missing consent is still asked for) runs the step through `attempted`/`attemptedWork` instead and
// gets the result and the failure both (an Attempt).
//
// The step is a function (or member function) and its arguments, never a lambda: g++ 12 mishandles
// capturing lambda coroutines, and a lambda at a co_await is destroyed twice. The arguments are copied into
// the step's frame. Take a result into a named variable before handing it on.
//
// A guarded operation claims its id in one of the model's busy
// sets before it starts and gives it back when it ends, whatever happened in between. Failures go to
// AppModel::routeError; operations catch what they await themselves (a dropped coroutine swallows errors).
//
//     const BusyMark mark(*this, BusySet::draftingProducts, productID);
//     if (!mark.claimed()) co_return;  // the same work is already under way
//
// A mark lives in the operation's coroutine frame, so it is given back after the operation's last step.

#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

namespace bw {

class BusyMark {
public:
    // Claims the id unless the set already holds it.
    BusyMark(AppModel& model, AppModel::BusySet set, const Uuid& id) : model_(model), set_(set), id_(id) {
        claimed_ = !model_.busySet(set_).contains(id_);
        if (claimed_) model_.insertBusyID(set_, id_);
    }
    ~BusyMark() {
        if (claimed_) model_.clearBusyID(set_, id_);
    }
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;

    // False when the work was already under way: the operation returns at once and changes nothing.
    bool claimed() const { return claimed_; }

private:
    AppModel& model_;
    AppModel::BusySet set_;
    Uuid id_;
    bool claimed_ = false;
};

namespace routedSteps {

template <class T>
struct TaskResult;
template <class R>
struct TaskResult<QCoro::Task<R>> {
    using type = R;
};

// What a routed step gives back: whether it succeeded, or its result when it did.
template <class R>
struct RoutedResult {
    using type = std::optional<R>;
};
template <>
struct RoutedResult<void> {
    using type = bool;
};

template <class R>
using Routed = typename RoutedResult<R>::type;

template <class F, class... Args>
using StepResult = typename TaskResult<std::invoke_result_t<F&, Args&...>>::type;

} // namespace routedSteps

// The sentence a failure says to the owner: the error's own description.
std::string failureSentence(const std::exception_ptr& failure);

// What an attempted step gives back: its result when it succeeded, its failure when it did not. For the
// operations that decide themselves what a failure means (the sheet shows it, the caller gets it again, a
// missing consent is still asked for); every other operation routes its steps through `routed`/`routedWork`.
template <class R>
struct Attempt {
    std::optional<R> value;
    std::exception_ptr failure;

    bool succeeded() const { return !failure; }
    std::string sentence() const { return failureSentence(failure); }
    // The failure again, for an operation whose caller handles it; the result otherwise.
    R take() {
        if (failure) std::rethrow_exception(failure);
        return std::move(*value);
    }
};
template <>
struct Attempt<void> {
    std::exception_ptr failure;

    bool succeeded() const { return !failure; }
    std::string sentence() const { return failureSentence(failure); }
    void take() const {
        if (failure) std::rethrow_exception(failure);
    }
};

// Awaits the coroutine step body(args...) (a QCoro::Task<R>) and gives back its result or its failure.
template <class F, class... Args>
QCoro::Task<Attempt<routedSteps::StepResult<F, Args...>>> attempted(F body, Args... args) {
    using R = routedSteps::StepResult<F, Args...>;
    Attempt<R> attempt;
    try {
        if constexpr (std::is_void_v<R>) {
            co_await std::invoke(body, args...);
        } else {
            R result = co_await std::invoke(body, args...);
            attempt.value.emplace(std::move(result));
        }
    } catch (...) {
        attempt.failure = std::current_exception();
    }
    co_return attempt;
}

// Runs function(args...) on the model's workers (see onWorker) and gives back its result or its failure.
template <class F, class... Args>
QCoro::Task<Attempt<std::invoke_result_t<F&, Args&...>>> attemptedWork(AppModel& model, F function, Args... args) {
    using R = std::invoke_result_t<F&, Args&...>;
    Attempt<R> attempt;
    try {
        if constexpr (std::is_void_v<R>) {
            co_await onWorker(model.workers(), function, args...);
        } else {
            R result = co_await onWorker(model.workers(), function, args...);
            attempt.value.emplace(std::move(result));
        }
    } catch (...) {
        attempt.failure = std::current_exception();
    }
    co_return attempt;
}

// Awaits the coroutine step body(args...) (a QCoro::Task<R>) and routes its failure. Gives true, or the
// step's result, when it succeeded; false or nothing when it failed.
template <class F, class... Args>
QCoro::Task<routedSteps::Routed<routedSteps::StepResult<F, Args...>>> routed(AppModel& model, F body, Args... args) {
    using R = routedSteps::StepResult<F, Args...>;
    Attempt<R> attempt = co_await attempted(body, args...);
    model.routeError(attempt.failure);
    if constexpr (std::is_void_v<R>) {
        co_return attempt.succeeded();
    } else {
        co_return std::move(attempt.value);
    }
}

// Runs function(args...) on the model's workers (see onWorker) and routes its failure. Gives true, or the
// function's result, when it succeeded; false or nothing when it threw.
template <class F, class... Args>
QCoro::Task<routedSteps::Routed<std::invoke_result_t<F&, Args&...>>> routedWork(AppModel& model, F function,
                                                                           Args... args) {
    using R = std::invoke_result_t<F&, Args&...>;
    Attempt<R> attempt = co_await attemptedWork(model, function, args...);
    model.routeError(attempt.failure);
    if constexpr (std::is_void_v<R>) {
        co_return attempt.succeeded();
    } else {
        co_return std::move(attempt.value);
    }
}

} // namespace bw
