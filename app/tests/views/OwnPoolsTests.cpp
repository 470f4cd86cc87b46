// The window never waits for the application's own jobs. Qt paints tiled images with the help of its global
// thread pool and waits for that pool's threads, so a job of ours there would hold every paint of a screen's
// dot grid until it ends; every job of ours runs on pools of the application instead (scripts/own-pools.sh
// keeps it so). With Qt's pool at one thread, as on a one-core machine, and the model's workers at one, the
// brief page is opened and an update check sleeps while the page's dot grid is drawn frame after frame: a
// heartbeat on the GUI thread never misses its beat by more than 50 ms. Offscreen, over a temporary store.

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

// Beats every 5 ms on the GUI thread and keeps the longest time between two beats.
class Heartbeat {
public:
    Heartbeat() {
        clock_.start();
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.elapsed();
            if (now - last_ > longest_) {
                longest_ = now - last_;
                longestAt_ = now;
            }
            last_ = now;
        });
        timer_.start();
    }
    qint64 longest() const { return longest_; }
    // When the longest wait ended, in ms from the first beat.
    qint64 longestAt() const { return longestAt_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    qint64 longestAt_ = 0;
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

    EXPECT_LE(heartbeat.longest(), 50) << "the GUI thread was held for " << heartbeat.longest() << " ms, until "
                                       << heartbeat.longestAt() << " ms";
    preparationPool().waitForDone();
    waitingPool().waitForDone();
    QCoreApplication::processEvents();
    settle(model);
}

} // namespace
} // namespace bw::testsupport
