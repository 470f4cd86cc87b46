// The timer that repeats the background pass: one pass at a time, the next planned only once the last ended.

#include "app/model/BackgroundWork.h"

#include <QObject>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace bw::testsupport {
namespace {

TEST(PassScheduler, TheNextPassIsPlannedOnlyWhenTheLastOneEnded) {
    QObject owner;
    std::unique_ptr<PassScheduler> scheduler = makeTimerPassScheduler(&owner);
    int passes = 0;
    PassScheduler::Completion finish;
    scheduler->schedule([&](PassScheduler::Completion done) {
        ++passes;
        finish = std::move(done);
    });

    auto* timer = owner.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(timer->isSingleShot());
    EXPECT_EQ(timer->interval(), 900 * 1000);

    timer->start(0); // as if 15 minutes had passed
    ASSERT_TRUE(QTest::qWaitFor([&] { return passes == 1; }, 5000));
    EXPECT_FALSE(timer->isActive()); // the pass is still running
    finish();
    EXPECT_TRUE(timer->isActive());
}

} // namespace
} // namespace bw::testsupport
