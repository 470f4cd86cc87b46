#include "app/model/BackgroundPools.h"

#include <QThread>

#include <algorithm>

namespace bw {

namespace {

// A pool that lives as long as the process: its threads wait for work rather than ending at an arbitrary
// moment, which could be while the process is shutting down.
QThreadPool* lastingPool(int threads) {
    auto* pool = new QThreadPool;
    pool->setMaxThreadCount(std::max(1, threads));
    pool->setExpiryTimeout(-1);
    return pool;
}

} // namespace

QThreadPool& preparationPool() {
    // As many as the cores, less the GUI thread's, so a page's preparation never takes the whole machine.
    static QThreadPool* pool = lastingPool(QThread::idealThreadCount() - 1);
    return *pool;
}

QThreadPool& waitingPool() {
    // Waiting costs no core: enough threads that a check that hangs never holds back a send.
    static QThreadPool* pool = lastingPool(4);
    return *pool;
}

} // namespace bw
