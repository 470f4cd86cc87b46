#pragma once

// The thread pools the application's jobs run on, and the one way work is handed to a pool.
//
// Qt paints some images (a tiled pixmap, the screens' dot grid) with the help of its global thread pool and
// waits on the GUI thread until that pool's threads have done their part. A job of ours on that pool would
// hold every such paint until it ended, however long: a slow update check, a long brief being prepared. So
// nothing of ours ever runs there. Work goes through runOn, which takes the pool by reference and has no
// default; scripts/own-pools.sh fails the build's checks on any other way of starting work on a pool.
//
//     watcher->setFuture(runOn(waitingPool(), [feed] { return feed(); }));

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace bw {

// Texts prepared for a page away from the window, and large documents freed there.
QThreadPool& preparationPool();
// Jobs that mostly wait on the network: the update check, the feedback send.
QThreadPool& waitingPool();

// Runs function(args...) on one of the pool's threads and gives its future (QtConcurrent::run's forms: a
// function whose first parameter is a QPromise reports its results through it).
template <class F, class... Args>
auto runOn(QThreadPool& pool, F&& function, Args&&... args) {
    return QtConcurrent::run(&pool, std::forward<F>(function), std::forward<Args>(args)...);
}

} // namespace bw
