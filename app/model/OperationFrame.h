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

} // namespace routedSteps

// Awaits the coroutine step body(args...) (a QCoro::Task<R>) and routes its failure. Gives true, or the
// step's result, when it succeeded; false or nothing when it failed.
template <class F, class... Args>
QCoro::Task<routedSteps::Routed<typename routedSteps::TaskResult<std::invoke_result_t<F&, Args&...>>::type>>
routed(AppModel& model, F body, Args... args) {
    using R = typename routedSteps::TaskResult<std::invoke_result_t<F&, Args&...>>::type;
    std::exception_ptr failure;
    if constexpr (std::is_void_v<R>) {
        try {
            co_await std::invoke(body, args...);
        } catch (...) {
            failure = std::current_exception();
        }
        model.routeError(failure);
        co_return !failure;
    } else {
        std::optional<R> value;
        try {
            R result = co_await std::invoke(body, args...);
            value.emplace(std::move(result));
        } catch (...) {
            failure = std::current_exception();
        }
        model.routeError(failure);
        co_return value;
    }
}

// Runs function(args...) on the model's workers (see onWorker) and routes its failure. Gives true, or the
// function's result, when it succeeded; false or nothing when it threw.
template <class F, class... Args>
QCoro::Task<routedSteps::Routed<std::invoke_result_t<F&, Args&...>>> routedWork(AppModel& model, F function,
                                                                           Args... args) {
    using R = std::invoke_result_t<F&, Args&...>;
    std::exception_ptr failure;
    if constexpr (std::is_void_v<R>) {
        try {
            co_await onWorker(model.workers(), function, args...);
        } catch (...) {
            failure = std::current_exception();
        }
        model.routeError(failure);
        co_return !failure;
    } else {
        std::optional<R> value;
        try {
            R result = co_await onWorker(model.workers(), function, args...);
            value.emplace(std::move(result));
        } catch (...) {
            failure = std::current_exception();
        }
        model.routeError(failure);
        co_return value;
    }
}

} // namespace bw
