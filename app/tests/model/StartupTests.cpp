// The start of the application and the background pass: the steps in their order, the first-launch routing,
// the consent request, the due check and the pass fired by hand.

#include "app/tests/BackgroundFixture.h"
#include "context/SpecExportWriter.h"
#include "core/BuildStandard.h"
#include "core/HandoffBuilder.h"
#include "core/LaunchPlanHandoff.h"
#include "core/PortfolioDigest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <stdexcept>

namespace bw::testsupport {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// The calls without those of the work the start leaves running by itself (icons and standards), which
// interleave with the rest.
std::vector<std::string> withoutIcons(std::vector<std::string> calls) {
    calls.erase(std::remove_if(calls.begin(), calls.end(),
                               [](const std::string& call) { return call.starts_with("findIcon:"); }),
                calls.end());
    return calls;
}

TEST(Startup, TheStartRunsItsStepsInOrderAndOnlyOnce) {
    ModelHarness harness;
    acknowledge(harness);
    // Both researched an hour ago, after today's 06:00 slot: no run is due.
    addProduct(*harness.store, "Alpha", {.succeededRunAt = testNow - 1h});
    addProduct(*harness.store, "Beta", {.surfaces = {{SurfaceKind::website, "https://beta.example"}},
                                        .succeededRunAt = testNow - 1h});
    // The digest's Wednesday 09:00 slot has passed; one standard is on.
    harness.store->saveDigestSchedule(DigestSchedule::make(4, 9, true, testNow - 24h * 14));
    harness.store->saveBuildStandards({BuildStandard{Uuid::random(), "Include analytics", true, 1, testNow}});
    AppModel& model = harness.makeModel();
    harness.engines->digest = [] { return PortfolioDigest{}; };

    await(model.start());
    ASSERT_NE(harness.scheduler, nullptr);
    ASSERT_TRUE(settle([&] { return harness.engines->noted().size() >= 17 && model.checkingStandards().empty(); }))
        << ::testing::PrintToString(harness.engines->noted());

    std::vector<std::string> calls = withoutIcons(harness.engines->noted());
    const auto scheduled = std::find(calls.begin(), calls.end(), "schedule");
    ASSERT_NE(scheduled, calls.end());
    EXPECT_GT(scheduled - calls.begin(), std::find(calls.begin(), calls.end(), "writeDigest") - calls.begin());
    calls.erase(scheduled);
    EXPECT_THAT(calls, ElementsAre("pollHandoffs", "pollReviews", "syncKnowledge:Alpha", "syncKnowledge:Beta", "limitedUntil",
                                   "syncReviews:Alpha", "syncMeasurements:Alpha", "refreshRoadmap:Alpha",
                                   "limitedUntil", "hasNewResearch", "writeDigest", "limitedUntil",
                                   "checkStandards:Alpha", "checkStandards:Beta"));
    EXPECT_THAT(harness.notifier->posted,
                ElementsAre(std::pair<std::string, std::string>("Portfolio Digest", "This week's digest is ready.")));
    EXPECT_TRUE(model.queuedRuns().empty());

    // An owner who already has a product starts without the guide.
    EXPECT_TRUE(harness.defaults().boolValue(DefaultsKey::setupSeen));
    EXPECT_TRUE(harness.defaults().boolValue(DefaultsKey::setupHidden));
    EXPECT_NE(model.route(), Route::setup());

    // A second start does nothing: one scheduler, no further work.
    const std::size_t before = harness.engines->noted().size();
    await(model.start());
    EXPECT_EQ(harness.scheduler->scheduled, 1);
    EXPECT_EQ(harness.engines->noted().size(), before);
}

// An export into a project folder cut off right after its files were staged and recorded as staged is completed
// by the start.
TEST(Startup, TheStartCompletesASpecExportThatWasCutOff) {
    ModelHarness harness;
    acknowledge(harness);
    const std::optional<std::string> oldState =
        std::getenv("XDG_STATE_HOME") ? std::optional<std::string>(std::getenv("XDG_STATE_HOME")) : std::nullopt;
    ::setenv("XDG_STATE_HOME", harness.path("state").c_str(), 1);
    const std::filesystem::path destination = harness.path("project/.kiro/specs/dark-mode");
    std::filesystem::create_directories(destination);
    std::ofstream(destination / "design.md") << "old design\n";
    SpecExportWriter::Steps steps;
    int changes = 0;
    // Changes: the record, the folder, the staging folder, two staged files, the record once both are staged.
    steps.changed = [&changes] {
        if (++changes == 6) throw std::runtime_error("cut off");
    };
    EXPECT_THROW(SpecExportWriter::writeSpecExport({{"requirements.md", "requirements\n"}, {"design.md", "design\n"}},
                                                   destination, steps),
                 std::runtime_error);
    AppModel& model = harness.makeModel();
    await(model.start());

    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(harness.path("project"))) {
        if (!entry.is_regular_file()) {
            found[entry.path().filename().string()] = "";
            continue;
        }
        std::ifstream in(entry.path());
        found[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(found, (std::map<std::string, std::string>{{".kiro", ""},
                                                         {"specs", ""},
                                                         {"dark-mode", ""},
                                                         {"requirements.md", "requirements\n"},
                                                         {"design.md", "design\n"}}));
    EXPECT_TRUE(std::filesystem::is_empty(SpecExportWriter::pendingFolder()));
    if (oldState) {
        ::setenv("XDG_STATE_HOME", oldState->c_str(), 1);
    } else {
        ::unsetenv("XDG_STATE_HOME");
    }
}

// Handoff files cut off by a kill or a power cut leave their temporary files in the handoff folder: the start
// removes those of ours and nothing else.
TEST(Startup, TheStartRemovesTheTemporaryFilesOfHandoffsCutOff) {
    ModelHarness harness;
    acknowledge(harness);
    const Uuid product = addProduct(*harness.store, "Alpha");
    const std::filesystem::path briefs = harness.path("project/docs/briefs");
    std::filesystem::create_directories(briefs);
    std::ofstream(briefs / "dark-mode-v1.md") << "the brief\n";
    std::ofstream(briefs / ".dark-mode-v2.md.0F8E6A52-3C1B-4D7E-9A2F-5B6C7D8E9F01.partial") << "half";
    std::ofstream(briefs / ".notes.md.partial") << "not ours";
    BriefHandoff handoff;
    handoff.id = Uuid::random();
    handoff.lineageID = Uuid::random();
    handoff.version = 1;
    handoff.productID = product;
    handoff.locationID = Uuid::random();
    handoff.locationPath = harness.path("project");
    handoff.filePath = (briefs / "dark-mode-v1.md").string();
    handoff.sentAt = testNow - 1h;
    harness.store->saveHandoff({handoff});
    AppModel& model = harness.makeModel();
    await(model.start());

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(briefs)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".notes.md.partial", "dark-mode-v1.md"}));
}

TEST(Startup, AFirstLaunchWithAnEmptyDatabaseOpensTheSetupGuide) {
    ModelHarness harness;
    harness.store->addSampleProducts(testNow);
    AppModel& model = harness.makeModel();
    await(model.start());
    EXPECT_TRUE(harness.defaults().boolValue(DefaultsKey::setupSeen));
    EXPECT_EQ(model.route(), Route::setup());
    EXPECT_FALSE(model.setupHidden());
    EXPECT_FALSE(model.consentRequested());
}

// What the sidebar would offer each time it hears of a change during a start: the setup guide shows only
// once what decides it is known, so it never shows to go again (which moved every row below it).
TEST(Startup, TheSetupGuideIsOfferedOnlyOnceWhatDecidesItIsKnown) {
    struct Case {
        const char* name;
        bool seenBefore;
        bool aiReady;
        bool offered;
    };
    for (const Case& each : {Case{"a first launch over a real product", false, true, false},
                             Case{"every step done, the AI answers ready", true, true, false},
                             Case{"every step done but the AI, which answers not ready", true, false, true}}) {
        SCOPED_TRACE(each.name);
        ModelHarness harness;
        acknowledge(harness);
        if (each.seenBefore) harness.defaults().setBool(DefaultsKey::setupSeen, true);
        addProduct(*harness.store, "Alpha", {.succeededRunAt = testNow - 1h});
        AppEnvironment environment = harness.environment();
        const ProviderAvailability answer = each.aiReady ? ProviderAvailability::ready("Signed in")
                                                         : ProviderAvailability::unavailable("Not signed in");
        environment.planProviders = [answer](const AIConnection& connection) {
            return std::make_shared<StaticProvider>(connection, answer);
        };
        AppModel& model = harness.makeModel(std::move(environment));
        std::vector<bool> heard;
        const auto listen = [&] { heard.push_back(model.showsSetupGuide()); };
        for (auto signal : {&AppModel::hasLoadedChanged, &AppModel::setupHiddenChanged, &AppModel::routeChanged,
                            &AppModel::availabilityChanged, &AppModel::setupAcknowledgedChanged,
                            &AppModel::recommendationsChanged}) {
            QObject::connect(&model, signal, &model, listen);
        }
        QObject::connect(&model, &AppModel::entriesChangedIn, &model, listen);

        await(model.start());
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard.back(), each.offered) << ::testing::PrintToString(heard);
        // Offered or not from the first time it is, never the one and then the other.
        const auto firstOffered = std::find(heard.begin(), heard.end(), true);
        EXPECT_TRUE(std::all_of(firstOffered, heard.end(), [](bool offered) { return offered; }))
            << ::testing::PrintToString(heard);
    }
}

TEST(Startup, AConfirmedScheduleWithoutAcknowledgementAsksForConsentAndQueuesNothing) {
    ModelHarness harness;
    harness.defaults().setBool(DefaultsKey::setupSeen, true);
    addProduct(*harness.store, "Alpha"); // never researched: due
    AppModel& model = harness.makeModel();
    await(model.start());
    EXPECT_TRUE(model.consentRequested());
    EXPECT_TRUE(model.queuedRuns().empty());
    EXPECT_THAT(harness.engines->noted(), ::testing::Not(::testing::Contains("limitedUntil")));
}

TEST(Startup, DueRunsAreQueuedOnceEachAndOnlyForConfirmedSchedules) {
    ModelHarness harness;
    acknowledge(harness);
    const Uuid due = addProduct(*harness.store, "Due");
    addProduct(*harness.store, "Fresh", {.succeededRunAt = testNow - 1h});
    addProduct(*harness.store, "No goal", {.confirmedGoal = false});
    addProduct(*harness.store, "No schedule", {.confirmedSchedule = false});
    AppModel& model = harness.makeModel();
    await(model.reload());
    std::vector<RunTrigger> triggers;
    harness.engines->run = [&](const PortfolioEntry& entry, RunTrigger trigger, const std::function<void()>&) {
        triggers.push_back(trigger);
        return ProductRun::started(Uuid::random(), entry.id(), trigger, testNow);
    };

    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    harness.engines->hold = [released](const std::string& call) {
        if (call == "run:Due") released.wait();
    };
    await(model.runDueSchedules());
    await(model.runDueSchedules()); // while the first run is under way
    EXPECT_EQ(model.queuedRuns(), std::vector<Uuid>{due});
    release.set_value();
    ASSERT_TRUE(settle([&] { return !model.isProcessingQueue(); }));
    // The second check's limit query and the first run go on different workers, in either order.
    EXPECT_THAT(harness.engines->noted(), UnorderedElementsAre("limitedUntil", "run:Due", "limitedUntil"));
    EXPECT_THAT(triggers, ElementsAre(RunTrigger::scheduled));
}

TEST(Startup, EveryConnectionAtALimitQueuesNoScheduledRun) {
    ModelHarness harness;
    acknowledge(harness);
    addProduct(*harness.store, "Due");
    AppModel& model = harness.makeModel();
    await(model.reload());
    harness.engines->limited = testNow + 1h;
    await(model.runDueSchedules());
    EXPECT_TRUE(model.queuedRuns().empty());

    // A failing limit query counts as no limit.
    harness.engines->limited.reset();
    harness.engines->limitedFails = true;
    harness.engines->run = [](const PortfolioEntry& entry, RunTrigger trigger, const std::function<void()>&) {
        return ProductRun::started(Uuid::random(), entry.id(), trigger, testNow);
    };
    await(model.runDueSchedules());
    EXPECT_EQ(model.queuedRuns().size(), 1u);
    ASSERT_TRUE(settle([&] { return !model.isProcessingQueue(); }));
}

TEST(Startup, TheBackgroundPassRunsItsStepsInOrderAndReportsItsEnd) {
    ModelHarness harness;
    harness.defaults().setBool(DefaultsKey::setupSeen, true);
    addProduct(*harness.store, "Alpha", {.succeededRunAt = testNow - 1h});
    harness.store->addSampleProducts(testNow);
    AppModel& model = harness.makeModel();
    await(model.start());
    ASSERT_TRUE(settle([&] { return harness.engines->noted().size() >= 6; }));
    const std::size_t afterStart = harness.engines->noted().size();

    // Two days later: the icon is looked up again and the reviews are stale again.
    *harness.clock = testNow + 48h;
    harness.scheduler->fire();
    ASSERT_TRUE(settle([&] { return harness.scheduler->finished; }));
    const std::vector<std::string> all = harness.engines->noted();
    const std::vector<std::string> pass(all.begin() + static_cast<std::ptrdiff_t>(afterStart), all.end());
    // Not acknowledged: no due check, digest or standards; samples are left alone.
    EXPECT_THAT(pass, ElementsAre("syncReviews:Alpha", "syncMeasurements:Alpha", "refreshRoadmap:Alpha",
                                  "findIcon:Alpha", "pollHandoffs", "pollReviews",
                                  "syncKnowledge:Alpha"));
}

// Actions the companion app left in the inbox, one file each.
void leaveActions(ModelHarness& harness, const Uuid& productID, int count) {
    std::filesystem::create_directories(harness.path("Inbox"));
    for (int index = 0; index < count; ++index) {
        LaunchPlanHandoff handoff;
        handoff.version = 1;
        handoff.actionID = Uuid::random();
        handoff.productID = productID;
        handoff.productName = "Alpha";
        handoff.title = "Post the launch thread " + std::to_string(index);
        handoff.channel = "Forum";
        handoff.notes = "Share the story";
        handoff.goal = "First 100 users";
        handoff.week = 2;
        handoff.sentAt = testNow - 1h;
        std::ofstream(harness.path("Inbox") + "/action-" + handoff.actionID.text() + ".json") << handoff.encoded();
    }
}

TEST(Startup, TheInboxImportTellsHowManyActionsWereAdded) {
    ModelHarness harness(ModelHarness::Database::onDisk);
    const Uuid productID = addProduct(*harness.store, "Alpha");
    AppModel& model = harness.makeModel();

    leaveActions(harness, productID, 2);
    await(model.importInbox());
    EXPECT_EQ(model.noticeTitle(), "Added from Larkspindle");
    EXPECT_EQ(model.notice(), "2 actions from Larkspindle are waiting in Awaiting.");
    EXPECT_EQ(model.recommendationsForProduct(productID).size(), 2u);

    // Nothing new: no notice. Bringing the application to the front imports again.
    model.setNotice(std::nullopt);
    await(model.importInbox());
    EXPECT_FALSE(model.notice());
    await(model.start());
    leaveActions(harness, productID, 1);
    model.setNotice(std::nullopt);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(settle([&] { return model.notice().has_value(); }));
    EXPECT_EQ(model.notice(), "1 action from Larkspindle is waiting in Awaiting.");
}

TEST(Startup, ActionsImportedByAnotherConnectionReachTheModelAtItsNextReload) {
    ModelHarness harness(ModelHarness::Database::onDisk);
    const Uuid productID = addProduct(*harness.store, "Alpha");
    AppModel& model = harness.makeModel();
    await(model.reload());
    ASSERT_TRUE(model.recommendationsForProduct(productID).empty());

    // Another process imports the inbox into the same database file.
    leaveActions(harness, productID, 2);
    auto other = PortfolioStore::open(harness.path("portfolio.sqlite"));
    ASSERT_EQ(other->importHandoffs(std::nullopt, testNow), 2);

    await(model.reload());
    EXPECT_EQ(model.recommendationsForProduct(productID).size(), 2u);
    ASSERT_EQ(model.entries().size(), 1u);
    EXPECT_EQ(model.entries().front().waitingRecommendations, 2);
    EXPECT_EQ(model.proposedRecommendationCount(), 2);
}

TEST(Startup, TheKnowledgeSyncLeavesSampleProductsAlone) {
    ModelHarness harness;
    addProduct(*harness.store, "Alpha");
    harness.store->addSampleProducts(testNow);
    AppModel& model = harness.makeModel();
    await(model.reload());
    await(model.syncKnowledge());
    EXPECT_THAT(harness.engines->noted(), ElementsAre("syncKnowledge:Alpha"));
}

} // namespace
} // namespace bw::testsupport
