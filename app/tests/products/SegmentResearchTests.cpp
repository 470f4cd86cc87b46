// Segment research with progress: one segment after another, a failing one shown and passed over, and the
// typical duration learnt for the next estimate.

#include "app/model/PendingWork.h"
#include "app/model/UserDefaults.h"
#include "app/tests/ModelTestSupport.h"
#include "core/Exploration.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace bw::testsupport {
namespace {

using namespace std::chrono_literals;

// Builds the segment in memory only. Nothing is stored, as the research in these tests gets its
// segments from the list passed in.
MarketSegment segmentNamed(const Uuid& explorationID, std::string name) {
    MarketSegment segment;
    segment.id = Uuid::random();
    segment.explorationID = explorationID;
    segment.name = std::move(name);
    return segment;
}

TEST(SegmentResearch, AFailingSegmentIsShownAndTheResearchGoesOn) {
    ModelHarness harness;
    // Seeds the learnt duration, so the first progress has an estimate to show and later durations
    // have something to be blended with.
    harness.defaults().setDouble(DefaultsKey::segmentResearchSeconds, 100);
    AppModel& model = harness.makeModel();
    const Uuid exploration = Uuid::random();
    std::vector<SegmentResearchProgress> seen;
    std::vector<std::string> researched;
    // Each segment takes 200 seconds; the second fails after reading reviews.
    harness.engines->research = [&](const MarketSegment& segment,
                                    const std::function<void(SegmentResearchStage)>& stage) {
        // Noted before anything can throw, so the failing segment is listed too and the order of
        // work can be checked.
        researched.push_back(segment.name);
        stage(SegmentResearchStage::searching);
        *harness.clock += 200s;
        if (segment.name == "Second") throw AgentError::failed("The search timed out.");
    };
    // The progress is copied at each signal because its entry is gone once the research ends. The
    // lookup guards against a signal that arrives when there is no entry for this exploration.
    QObject::connect(&model, &AppModel::researchProgressChanged, [&] {
        if (auto found = model.researchProgress().find(exploration); found != model.researchProgress().end()) {
            seen.push_back(found->second);
        }
    });

    await(model.researchSegments({segmentNamed(exploration, "First"), segmentNamed(exploration, "Second"),
                                  segmentNamed(exploration, "Third")},
                                 exploration));

    EXPECT_EQ(researched, (std::vector<std::string>{"First", "Second", "Third"}));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().typicalSeconds, 100.0);
    EXPECT_EQ(seen.front().segmentNames, (std::vector<std::string>{"First", "Second", "Third"}));
    // The failed segment counts as completed, so the progress still reaches three of three.
    EXPECT_EQ(seen.back().completed, 3);
    // Only the two successes leave a duration, although the failing one also took 200 seconds. It
    // must not be learnt either: a third step would turn 164 into 164 * 0.6 + 200 * 0.4 = 178.4.
    EXPECT_EQ(seen.back().finished, (std::vector<double>{200, 200}));
    EXPECT_EQ(model.errorMessage(), "The search timed out.");
    // 100 then 200 gives 140, then another 200 gives 164.
    EXPECT_DOUBLE_EQ(*harness.defaults().doubleValue(DefaultsKey::segmentResearchSeconds), 140 * 0.6 + 200 * 0.4);
    // The research is over: no progress, not busy.
    EXPECT_TRUE(model.researchProgress().empty());
    EXPECT_TRUE(model.researchingExplorations().empty());
}

TEST(SegmentResearch, TheFirstResearchEverLearnsItsFirstDuration) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    const Uuid exploration = Uuid::random();
    // Moving the harness's clock makes the duration exactly 90 seconds without any real waiting.
    harness.engines->research = [&](const MarketSegment&, const std::function<void(SegmentResearchStage)>&) {
        *harness.clock += 90s;
    };
    await(model.researchSegments({segmentNamed(exploration, "Only")}, exploration));
    // With no earlier value to blend with, the first duration is kept whole. Weighting it against
    // zero would give 90 * 0.4 = 36.
    EXPECT_EQ(harness.defaults().doubleValue(DefaultsKey::segmentResearchSeconds), 90.0);
}

TEST(SegmentResearch, AnEmptyListOrASecondRequestChangesNothing) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    const Uuid exploration = Uuid::random();
    QSignalSpy progress(&model, &AppModel::researchProgressChanged);
    await(model.researchSegments({}, exploration));
    // No signal at all, so an empty list doesn't even show progress for a moment.
    EXPECT_EQ(progress.count(), 0);

    // Sets the busy mark by hand, as if research of this exploration were already running. The
    // next request has a real segment, so only the mark can stop it.
    model.insertBusyID(AppModel::BusySet::researchingExplorations, exploration);
    await(model.researchSegments({segmentNamed(exploration, "Again")}, exploration));
    EXPECT_EQ(progress.count(), 0);
}

} // namespace
} // namespace bw::testsupport
