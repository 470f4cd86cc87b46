// The window never waits for the application's own jobs. Qt paints tiled images with the help of its global
// thread pool and waits for that pool's threads, so a job of ours there would hold every paint of a screen's
// dot grid until it ends; every job of ours runs on pools of the application instead (scripts/own-pools.sh
// keeps it so). With Qt's pool at one thread, as on a one-core machine, and the model's workers at one, the
// brief page is opened and an update check sleeps while the page's dot grid is drawn frame after frame: a
// heartbeat on the GUI thread never misses its beat by more than 50 ms while the thread waits on something.
// The time it spends running, or ready to run while other programs hold the processors (a busy test machine),
// is told from that wait by the kernel's own account of the thread. Offscreen, over a temporary store.

#include "app/desktop/Updates.h"
#include "app/kit/Palette.h"
#include "app/kit/Screen.h"
#include "app/model/BackgroundPools.h"
#include "app/tests/LongBrief.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/PortfolioRecords.h"
#include "app/views/brief/BriefView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>

namespace bw::testsupport {
namespace {

using namespace std::chrono_literals;

// Qt's pool at the size given for as long as it lives, then as it was.
class GlobalPoolSize {
public:
    explicit GlobalPoolSize(int threads) : before_(QThreadPool::globalInstance()->maxThreadCount()) {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
    }
    ~GlobalPoolSize() { QThreadPool::globalInstance()->setMaxThreadCount(before_); }
    GlobalPoolSize(const GlobalPoolSize&) = delete;
    GlobalPoolSize& operator=(const GlobalPoolSize&) = delete;

private:
    int before_;
};

// What the kernel counts of the calling thread, in ns: the time it ran and the time it was ready to run but
// waited for a processor. Empty where the kernel keeps no such account.
std::optional<qint64> runningOrReady() {
    std::ifstream stats("/proc/thread-self/schedstat");
    long long ran = 0;
    long long ready = 0;
    if (!(stats >> ran >> ready)) return std::nullopt;
    return ran + ready;
}

// Beats every 5 ms on the GUI thread and keeps, of the times between two beats, the longest one and the longest
// part of one that the thread spent waiting (neither running nor ready to run).
class Heartbeat {
public:
    Heartbeat() {
        clock_.start();
        lastAccount_ = runningOrReady();
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.elapsed();
            const qint64 gap = now - last_;
            const std::optional<qint64> account = runningOrReady();
            // Without the kernel's account, all of the gap counts as waiting.
            const qint64 waited =
                account && lastAccount_ ? gap - (*account - *lastAccount_) / 1'000'000 : gap;
            longest_ = std::max(longest_, gap);
            if (waited > longestWait_) {
                longestWait_ = waited;
                longestWaitAt_ = now;
            }
            last_ = now;
            lastAccount_ = account;
        });
        timer_.start();
    }
    qint64 longest() const { return longest_; }
    qint64 longestWait() const { return longestWait_; }
    // When the longest wait ended, in ms from the first beat.
    qint64 longestWaitAt() const { return longestWaitAt_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    std::optional<qint64> lastAccount_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    qint64 longestWait_ = 0;
    qint64 longestWaitAt_ = 0;
};

TEST(OwnPools, TheBriefPageAndASleepingJobNeverHoldTheWindow) {
    kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
    const GlobalPoolSize oneThread(1);
    ModelHarness harness;
    const Uuid productID = addProductWithRecords(*harness.store, "Tidewater", testNow);
    const Uuid lineage = Uuid::random();
    // Short enough that the page's own steps on the GUI thread stay well within the bound under the sanitizers.
    harness.store->saveBrief(longBrief(lineage, 1, productID, testNow, LongBriefShape{.listItems = 12, .excerpts = 3}));
    AppEnvironment environment = harness.environment();
    environment.workerThreads = 1;
    AppModel& model = harness.makeModel(std::move(environment));
    await(model.reload());

    BriefView page(model, lineage);
    page.resize(960, 600);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // Building and filling the page is its own work on the GUI thread, done before the beat starts (its texts
    // are prepared on the application's pool meanwhile).
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.isPreparing(); }, 60000));
    for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
    const Heartbeat heartbeat;

    // An update check whose feed takes a second and a half to answer.
    std::atomic<bool> answered{false};
    Updates updates;
    updates.start(
        [&answered]() -> std::optional<UpdateRelease> {
            QThread::msleep(1500);
            answered = true;
            return std::nullopt;
        },
        "1.0", std::chrono::hours(24));
    // The screen's dot grid is drawn at a frame's pace, as it is while the page fills in and scrolls.
    kit::ScreenScaffold* scaffold = nullptr;
    for (QWidget* child : page.findChildren<QWidget*>()) {
        if (!scaffold) scaffold = dynamic_cast<kit::ScreenScaffold*>(child);
    }
    ASSERT_NE(scaffold, nullptr);
    QImage frame(scaffold->size(), QImage::Format_ARGB32_Premultiplied);
    QTimer frames;
    QObject::connect(&frames, &QTimer::timeout, &page, [&] {
        frame.fill(Qt::transparent);
        scaffold->render(&frame, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    });
    frames.start(16);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered.load() && !page.isPreparing(); }, 60000));
    QTest::qWait(100);
    frames.stop();

    EXPECT_LE(heartbeat.longestWait(), 50)
        << "the GUI thread waited " << heartbeat.longestWait() << " ms, until " << heartbeat.longestWaitAt()
        << " ms (its longest time between beats: " << heartbeat.longest() << " ms)";
    preparationPool().waitForDone();
    waitingPool().waitForDone();
    QCoreApplication::processEvents();
    settle(model);
}

} // namespace
} // namespace bw::testsupport
