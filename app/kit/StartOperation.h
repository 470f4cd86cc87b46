#pragma once

// The one way a view starts an operation of the model. The operation runs to its end whatever becomes of
// the view (the model catches and shows its own failures); what the view does with its result runs only
// while the view (`owner`) still exists, so a completion that arrives after a sheet or screen closed finds
// nothing to touch.
//
//     connect(save, &QPushButton::clicked, this, [this] {
//         kit::startOperation(this, model_.saveGoal(entry_.id(), goal), [this](bool saved) { finishSave(saved); });
//     });
//     connect(refresh, &QPushButton::clicked, this, [this] { kit::startOperation(this, model_.reloadConnections()); });
//
// The task is moved in; never keep or drop a task by hand.

#include <QObject>

#include <qcoro/qcorotask.h>

#include <utility>

namespace bw::kit {

// Starts `task`; `then` runs with its result (or with nothing, for a task of void) while `owner` exists.
template <class T, class Then>
void startOperation(QObject* owner, QCoro::Task<T>&& task, Then then) {
    QCoro::connect(std::move(task), owner, std::move(then));
}

// Starts `task`, whose result the view does not need.
template <class T>
void startOperation(QObject* owner, QCoro::Task<T>&& task) {
    QCoro::connect(std::move(task), owner, [] {});
}

} // namespace bw::kit
