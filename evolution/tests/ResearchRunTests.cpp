/*
 * Drives whole research runs with scripted AI answers and fake engines, then checks what each run
 * leaves in the store. A test queues answers, fills a RunEngines with the engines it needs and
 * calls run; the fakes write to one shared log, while the progress callback reads the newest run
 * back from the store and notes its step. Answers are used up in job order (research, scan,
 * proposal), so a queue must follow that order. Failures come from an engine that throws, a queued
 * AgentError or a database trigger.
 */
#include "evolution/tests/ResearchFixture.h"

#include "evolution/RunError.h"
#include "evolution/StorefrontError.h"

namespace bw {
namespace {

using namespace testsupport;

// A finding the run accepts, with an https source. When both research jobs answer with it, it is
// saved once per job, and proposals can cite it by the label F1.
const std::string oneFinding =
    findings({finding("Trail alerts", "Parks publish closures.", {source("https://parks.example")})});
// The ftp source makes this finding unusable. One job answering with it does no harm, but when
// both research jobs do, the run fails for want of usable sources.
const std::string noUsableFinding = findings({finding("Rumour", "S", {source("ftp://x.example")})});

// A log shared by the fake engines, so the test sees the order of everything that ran.
using Log = std::vector<std::string>;

// One object plays all nine engine roles, so a single onStep hook can react to any step by its
// name and a single log shows the order across engines.
struct FakeEngine : ReviewSyncing,
                    ScreenCollecting,
                    MeasurementSyncing,
                    RoadmapTracking,
                    KnowledgeSyncing,
                    CompetitorFinding,
                    StorefrontReviewing,
                    GrowthAdvising,
                    ExperienceReviewing {
    // Borrowed, not owned. It must be set before the first step, because step() dereferences it
    // directly, and the log has to outlive the fake.
    Log* log = nullptr;
    std::function<void(const std::string& step)> onStep; // may throw to fail the step

    void step(const std::string& name) const {
        // Logged before the hook runs, so a step that throws still shows in the log. A const
        // method may append here because only the pointer is const, not the Log it points to.
        log->push_back(name);
        if (onStep) onStep(name);
    }
    void sync(const PortfolioEntry&, std::stop_token) const override { step("reviews"); }
    void collectScreens(const PortfolioEntry&, std::stop_token) const override { step("screens"); }
    void syncMeasurements(const PortfolioEntry&, std::stop_token) const override { step("metrics"); }
    void track(const PortfolioEntry&, std::stop_token) const override { step("releases"); }
    void measureOutcomes(Date, std::stop_token) const override { step("outcomes"); }
    bool syncKnowledge(const PortfolioEntry&, Date, std::stop_token) const override {
        step("knowledge");
        // Returns false even when onStep has just changed the store. The knowledge test still
        // finds its new capability in the prompts, so the run doesn't need a true here to pick up
        // the change.
        return false;
    }
    bool isDue(const PortfolioEntry&, Date) const override { return true; }
    void findCompetitors(const PortfolioEntry&, std::stop_token) const override { step("competitors"); }
    void reviewStorefront(const PortfolioEntry&, std::stop_token) const override { step("storefront"); }
    void suggestGrowth(const PortfolioEntry&, std::stop_token) const override { step("growth"); }
    std::optional<ExperienceReview> reviewExperience(const PortfolioEntry&, const std::optional<Uuid>& runID,
                                                     std::stop_token) const override {
        step("experience");
        ExperienceReview review;
        // The review carries the ID of the run that asked for it. Its one finding appears as E1 in
        // the proposal prompt, where a recommendation can cite it next to F1.
        review.runID = runID;
        review.journey = "Plan a hike";
        review.findings = {ExperienceFinding::make(Uuid::random(), "Button hidden", "Off screen.", "",
                                                   ExperienceSeverity::minor, Uuid::random(), 0, 0)};
        return review;
    }
};

// Each engine as its own object, so one can fail its due check while another does not.
struct DueCheck : CompetitorFinding, GrowthAdvising, StorefrontReviewing {
    // Must be set before a run, as calling an empty std::function throws std::bad_function_call.
    // Being a function rather than a bool, it lets the due check itself throw, apart from any
    // failure in the work.
    std::function<bool()> due;
    Log* log = nullptr;
    std::function<void()> work;
    bool isDue(const PortfolioEntry&, Date) const override { return due(); }
    void findCompetitors(const PortfolioEntry&, std::stop_token) const override { run("competitors"); }
    void suggestGrowth(const PortfolioEntry&, std::stop_token) const override { run("growth"); }
    void reviewStorefront(const PortfolioEntry&, std::stop_token) const override { run("storefront"); }
    void run(const std::string& name) const {
        // The name goes into the log even if the work then throws. With work unset, the step
        // simply succeeds.
        log->push_back(name);
        if (work) work();
    }
};

class ResearchRunTest : public ResearchFixture {
protected:
    Log log;
    // One entry per progress call. A nullopt means that the newest run has no current step, as
    // after creation or closing, or that no run is stored.
    std::vector<std::optional<RunStep>> savedSteps;
    int progressCalls = 0;

    ProductRunner::Progress progress() {
        // Reads the step back from the store, so an entry proves that the step was saved before
        // progress was reported; with the order reversed, the list would lag one step behind. The
        // callback holds a pointer to the fixture and must not outlive it.
        return [this] {
            ++progressCalls;
            const auto runs = store.fetchRecentRuns(1);
            savedSteps.push_back(runs.empty() ? std::nullopt : runs[0].currentStep);
        };
    }

    std::shared_ptr<FakeEngine> engine() {
        auto fake = std::make_shared<FakeEngine>();
        fake->log = &log;
        return fake;
    }

    RunEngines allEngines(const std::shared_ptr<FakeEngine>& fake) {
        RunEngines engines{.reviewSync = fake,
                           .capture = fake,
                           .reviewer = fake,
                           .competitors = fake,
                           .roadmap = fake,
                           .storefront = fake,
                           .growth = fake,
                           .measurement = fake,
                           .knowledge = fake,
                           .reviewThemes = nullptr};
        // Logs like the fakes do, so the place of the themes step among the engines can be
        // checked. It also checks that the store passed directly and the one behind the performer
        // are the same object; otherwise themes and job records could go to different places.
        engines.reviewThemes = [this](const PortfolioEntry& entry, PortfolioStore& themesStore,
                                      const JobPerformer& performer, std::stop_token) {
            log.push_back("themes");
            EXPECT_EQ(&themesStore, &store);
            EXPECT_EQ(performer.store().get(), &store);
            EXPECT_EQ(entry.id(), productID);
        };
        return engines;
    }

    std::vector<AgentJobType> jobKinds() {
        std::vector<AgentJobType> kinds;
        for (const auto& request : requests())
            kinds.push_back(request.type);
        return kinds;
    }

    // at(0) throws std::out_of_range when no run is stored, so a test that wrongly expects a run
    // fails at this point.
    ProductRun storedRun() { return store.fetchRecentRuns(1).at(0); }

    // The run's outcome: its error's sentence, or "succeeded".
    std::string runOutcome(const ProductRunner& runner, RunTrigger trigger = RunTrigger::manual) {
        // Turns both endings into text, so a test can compare a run with one string. The
        // exception's type is lost here; tests that depend on it call run directly and catch it
        // themselves.
        try {
            runner.run(entry(), trigger, progress());
            return "succeeded";
        } catch (const std::exception& error) {
            return error.what();
        }
    }
};

TEST_F(ResearchRunTest, ARunWalksItsStepsAndSavesEachOne) {
    *env.step = 1s;
    // Queued in job order. The recommendation cites F1, a research finding, and E1, the finding
    // FakeEngine returns from its experience review, so labels of both kinds have to resolve to
    // stored IDs.
    ai().answers = {
        reply(oneFinding), reply(oneFinding),
        reply(proposalReply({{.title = "Closure alerts", .evidence = {"F1", "E1"}}}, {}, "Alerts matter."))};
    const auto fake = engine();
    const ProductRun result = runner(allEngines(fake)).run(entry(), RunTrigger::manual, progress());

    // Eight saves: the creation without a step, six steps, and the close, which clears the step
    // again.
    EXPECT_EQ(savedSteps,
              (std::vector<std::optional<RunStep>>{std::nullopt, RunStep::refresh, RunStep::research, RunStep::scan,
                                                   RunStep::listen, RunStep::review, RunStep::propose, std::nullopt}));
    EXPECT_EQ(progressCalls, 8);
    // The order matters as much as the names. Knowledge has to come before the AI jobs, which read
    // what it stored, and experience before the proposal, whose prompt lists the findings of that
    // review.
    EXPECT_EQ(log, (Log{"reviews", "screens", "metrics", "releases", "outcomes", "knowledge", "competitors", "themes",
                        "experience", "storefront", "growth"}));
    EXPECT_EQ(jobKinds(), (std::vector<AgentJobType>{AgentJobType::researchGoal, AgentJobType::scanChanges,
                                                     AgentJobType::proposeRecommendations}));

    EXPECT_EQ(result, storedRun());
    EXPECT_EQ(result.status, RunStatus::succeeded);
    EXPECT_EQ(result.summary, "Alerts matter.");
    EXPECT_EQ(result.currentStep, std::nullopt);
    EXPECT_EQ(result.warning, std::nullopt);
    EXPECT_EQ(result.errorMessage, std::nullopt);
    ASSERT_TRUE(result.finishedAt);
    // The strict comparison needs a clock that moves during the run, hence the one-second step set
    // at the start of this test.
    EXPECT_GT(*result.finishedAt, result.startedAt);
    EXPECT_EQ(result.trigger, RunTrigger::manual);

    // Both research jobs saved their findings for the run; the recommendation cites one and the run's review.
    const auto saved = store.fetchFindings();
    // Two jobs returned the same finding and both copies are kept: 1 + 1 = 2 rows, with no merging
    // by title or source.
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].runID, result.id);
    const auto recommendations = recommendationsOfProduct();
    ASSERT_EQ(recommendations.size(), 1u);
    EXPECT_EQ(recommendations[0].runID, result.id);
    EXPECT_EQ(recommendations[0].evidenceIDs.size(), 2u);
    // Index 2 is the proposal, the third request. It must show the experience finding under the
    // same label that the queued recommendation cites, or E1 would mean nothing to the AI.
    EXPECT_NE(requests().at(2).prompt.text().find(
                  "<experience_findings journey=\"Plan a hike\">\nE1 (minor): Button hidden."),
              std::string::npos);
}

// Engines that aren't there are passed over without a warning, and their steps are still saved,
// which gives the same eight progress calls as the full walk. The scan brings no usable finding
// here, but the one from the first job is enough to go on.
TEST_F(ResearchRunTest, ARunnerWithOnlyTheStoreAndPerformerStillResearchesAndProposes) {
    ai().answers = {reply(oneFinding), reply(noUsableFinding), reply(proposalReply({}))};
    EXPECT_EQ(runOutcome(runner()), "succeeded");
    EXPECT_EQ(jobKinds(), (std::vector<AgentJobType>{AgentJobType::researchGoal, AgentJobType::scanChanges,
                                                     AgentJobType::proposeRecommendations}));
    EXPECT_EQ(storedRun().warning, std::nullopt);
    EXPECT_EQ(progressCalls, 8);
}

TEST_F(ResearchRunTest, TheKnowledgeSyncRefreshesTheEntryTheJobsSee) {
    const auto fake = engine();
    // The entry handed to run was made before this save. The capability can therefore reach the
    // prompts only if the run loads the product again after the knowledge step.
    fake->onStep = [&](const std::string& step) {
        if (step != "knowledge") return;
        store.saveCapability(ProductCapability{.id = Uuid::random(),
                                               .productID = productID,
                                               .title = "Trail search",
                                               .detail = "Find trails.",
                                               .surfaces = {},
                                               .status = CapabilityStatus::built,
                                               .evidence = {},
                                               .source = CapabilitySource::project,
                                               .isDismissed = false,
                                               .recommendationID = std::nullopt,
                                               .createdAt = *env.now});
    };
    // The proposed title differs from the stored capability only in the case of one letter, and it
    // cites a valid finding. That it is dropped shows that the title comparison ignores case.
    ai().answers = {reply(oneFinding), reply(oneFinding),
                    reply(proposalReply({{.title = "Trail Search", .evidence = {"F1"}}}))};
    EXPECT_EQ(runOutcome(runner(RunEngines{.knowledge = fake})), "succeeded");
    for (const auto& request : requests())
        EXPECT_NE(request.prompt.text().find("- Trail search: Find trails."), std::string::npos);
    // The proposal is checked against the synced capabilities too.
    EXPECT_TRUE(recommendationsOfProduct().empty());
}

TEST_F(ResearchRunTest, SkippedStepsLeaveNotesAndTheRunGoesOn) {
    // A case starts from engines that are due and succeed, and arrange changes just what should
    // differ. Notes are joined by spaces into one warning, in the order of the steps; nullopt
    // means the run closed without notes.
    struct Case {
        const char* name;
        std::function<void(DueCheck& competitors, DueCheck& storefront, DueCheck& growth, FakeEngine& reviewer)>
            arrange;
        std::optional<std::string> warning;
    };
    const auto network = [] { throw std::runtime_error("The network connection was lost."); };
    const std::vector<Case> cases = {
        {"competitor search and growth due check fail",
         [&](DueCheck& competitors, DueCheck&, DueCheck& growth, FakeEngine&) {
             competitors.work = network;
             // The return type is spelled out because a lambda that only throws is deduced to
             // return void, which doesn't convert to std::function<bool()>.
             growth.due = []() -> bool { throw std::runtime_error("The database is locked."); };
         },
         "Competitors weren't updated. The network connection was lost. Growth ideas were skipped. The database is "
         "locked."},
        {"nothing to review on the storefront",
         [](DueCheck&, DueCheck& storefront, DueCheck&, FakeEngine&) {
             // Having nothing to review is a normal outcome: this error leaves no note, while the
             // RunError in the next case does.
             storefront.work = [] { throw StorefrontError::nothingToReview(); };
         },
         std::nullopt},
        {"storefront and experience review fail",
         [&](DueCheck&, DueCheck& storefront, DueCheck&, FakeEngine& reviewer) {
             // The due check throws here, not the work, and the run still goes on with a note. The
             // experience note comes first in the warning because that step runs before the
             // storefront, whatever order the case sets them up in.
             storefront.due = []() -> bool { throw RunError::unusableResponse(); };
             reviewer.onStep = [](const std::string&) { throw RunError::unusableResponse(); };
         },
         "The experience review was skipped. The AI's response couldn't be used. The storefront review was skipped. "
         "The AI's response couldn't be used."},
        {"nothing due",
         [](DueCheck& competitors, DueCheck& storefront, DueCheck& growth, FakeEngine&) {
             competitors.due = storefront.due = growth.due = [] { return false; };
         },
         std::nullopt},
    };
    // The cases share one store. The clock moves on an hour before each run, so start times differ
    // and storedRun returns the run just made.
    for (const auto& c : cases) {
        log.clear();
        *env.now += 1h;
        ai().answers = {reply(oneFinding), reply(oneFinding), reply(proposalReply({}))};
        auto competitors = std::make_shared<DueCheck>();
        auto storefront = std::make_shared<DueCheck>();
        auto growth = std::make_shared<DueCheck>();
        // The defaults go in before arrange is called, so a case's own hooks replace them. Set
        // afterwards, they would undo the case.
        for (auto* check : {competitors.get(), storefront.get(), growth.get()}) {
            check->log = &log;
            check->due = [] { return true; };
        }
        const auto reviewer = engine();
        c.arrange(*competitors, *storefront, *growth, *reviewer);
        const RunEngines engines{
            .reviewer = reviewer, .competitors = competitors, .storefront = storefront, .growth = growth};
        EXPECT_EQ(runOutcome(runner(engines)), "succeeded") << c.name;
        EXPECT_EQ(storedRun().warning, c.warning) << c.name;
        EXPECT_EQ(storedRun().status, RunStatus::succeeded) << c.name;
    }
}

TEST_F(ResearchRunTest, AGoalThatIsNotConfirmedWritesNothing) {
    PortfolioEntry unconfirmed = entry();
    // Only this local copy loses its confirmation, so the refusal rests on the entry handed to
    // run.
    unconfirmed.goal->confirmedAt.reset();
    try {
        runner().run(unconfirmed, RunTrigger::manual, progress());
        ADD_FAILURE() << "expected goalNotConfirmed";
    } catch (const RunError& error) {
        EXPECT_EQ(error, RunError::goalNotConfirmed());
        EXPECT_STREQ(error.what(), "Confirm this product's goal before running research.");
    }
    // A product with no goal at all is refused too. The checks below cover both attempts: the
    // refusal comes before a run is stored, so there is no row to close, no progress to report and
    // no job sent.
    unconfirmed.goal.reset();
    EXPECT_THROW(runner().run(unconfirmed, RunTrigger::manual, progress()), RunError);
    EXPECT_TRUE(store.fetchRecentRuns(10).empty());
    EXPECT_EQ(progressCalls, 0);
    EXPECT_TRUE(requests().empty());
}

TEST_F(ResearchRunTest, ResearchWithoutUsableSourcesFailsTheRun) {
    // The third answer is queued but must stay unused; the two requests counted below show that
    // the proposal job was never sent.
    ai().answers = {reply(noUsableFinding), reply(noUsableFinding), reply(proposalReply({}))};
    EXPECT_EQ(runOutcome(runner()), "The research didn't find anything with usable sources.");
    const ProductRun run = storedRun();
    EXPECT_EQ(run.status, RunStatus::failed);
    EXPECT_EQ(run.errorMessage, "The research didn't find anything with usable sources.");
    EXPECT_EQ(run.currentStep, std::nullopt);
    EXPECT_TRUE(run.finishedAt);
    // Five saves, the last being the close. The run gives up after the scan and before listen,
    // since until the scan has answered it may still bring a usable source.
    EXPECT_EQ(savedSteps, (std::vector<std::optional<RunStep>>{std::nullopt, RunStep::refresh, RunStep::research,
                                                               RunStep::scan, std::nullopt}));
    EXPECT_EQ(requests().size(), 2u);
    EXPECT_TRUE(recommendationsOfProduct().empty());
}

TEST_F(ResearchRunTest, ALimitInterruptsAScheduledRunAndFailsAManualOne) {
    const std::string limit = "Claude Code has reached a usage limit. You've hit your limit · resets 5pm";
    for (const RunTrigger trigger : {RunTrigger::scheduled, RunTrigger::manual}) {
        // The limit strikes the third job, the proposal, so both research jobs have already saved
        // their findings.
        ai().answers = {reply(oneFinding), reply(oneFinding), AgentError::limitReached(limit)};
        ai().requests.clear();
        EXPECT_EQ(runOutcome(runner(), trigger), limit);
        const ProductRun run = storedRun();
        // The same error ends in two ways: a scheduled run is marked interrupted, a manual one
        // failed. The message is stored in both.
        EXPECT_EQ(run.status, trigger == RunTrigger::scheduled ? RunStatus::interrupted : RunStatus::failed);
        EXPECT_EQ(run.errorMessage, limit);
        EXPECT_EQ(run.trigger, trigger);
        EXPECT_EQ(run.currentStep, std::nullopt);
        *env.now += 1h;
    }
    // Any other failure fails even a scheduled run; findings saved before it stay.
    ai().answers = {reply(oneFinding), AgentError::failed("Codex failed: boom")};
    EXPECT_EQ(runOutcome(runner(), RunTrigger::scheduled), "Codex failed: boom");
    EXPECT_EQ(storedRun().status, RunStatus::failed);
    // 2 + 2 + 1 = 5: each run that hit the limit had saved a finding from research and one from
    // the scan, and the last run saved one before its scan failed.
    EXPECT_EQ(store.fetchFindings().size(), 5u);
}

TEST_F(ResearchRunTest, AFailingThemesStepFailsTheRun) {
    ai().answers = {reply(oneFinding), reply(oneFinding), reply(proposalReply({}))};
    RunEngines engines;
    // Unlike a failing competitor, growth, storefront or experience engine, a themes step that
    // throws leaves no note but ends the run. The proposal answer queued above is not reached.
    engines.reviewThemes = [](const PortfolioEntry&, PortfolioStore&, const JobPerformer&, std::stop_token) {
        throw RunError::unusableResponse();
    };
    EXPECT_EQ(runOutcome(runner(engines)), "The AI's response couldn't be used.");
    EXPECT_EQ(storedRun().status, RunStatus::failed);
    EXPECT_EQ(savedSteps.size(), 6u); // created, refresh, research, scan, listen, closed
}

TEST_F(ResearchRunTest, AClosingSaveThatFailsClosesTheRunAsFailed) {
    ai().answers = {reply(oneFinding), reply(oneFinding), reply(proposalReply({}))};
    // Blocks just the update that would set the status to succeeded, so the step saves and the
    // later save as failed go through. SQLite ties a temporary trigger to the connection that made
    // it, so it works only if the run saves through that same connection.
    store.database().exclusive([](Connection& c) {
        c.execute("CREATE TEMP TRIGGER noSuccess BEFORE UPDATE ON productRun WHEN NEW.status = 'succeeded' "
                  "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    });
    std::string thrown;
    try {
        runner().run(entry(), RunTrigger::manual, progress());
    } catch (const DatabaseError& error) {
        thrown = error.what();
    }
    ASSERT_FALSE(thrown.empty());
    const ProductRun run = storedRun();
    EXPECT_EQ(run.status, RunStatus::failed);
    // The stored message equals the one the caller caught, so the failure is both recorded and
    // passed on.
    EXPECT_EQ(run.errorMessage, thrown);
    EXPECT_EQ(run.summary, "Alerts stood out."); // the summary was set before the save that failed
    EXPECT_EQ(progressCalls, 8);                 // the failure close is followed by progress too
}

TEST_F(ResearchRunTest, AProductDeletedDuringRefreshEndsTheRunAtItsNextSave) {
    const auto fake = engine();
    fake->onStep = [&](const std::string& step) {
        // The product disappears in the middle of the run, after the run was stored. The next save
        // finds no record, and no AI job is sent for a product that is gone.
        if (step == "knowledge") store.deleteProduct(productID);
    };
    ai().answers = {reply(oneFinding)};
    // Taken before the run, while the product still exists; the hook deletes it later.
    const PortfolioEntry started = entry();
    std::optional<DatabaseError> error;
    try {
        runner(RunEngines{.knowledge = fake}).run(started, RunTrigger::manual, progress());
    } catch (const DatabaseError& thrown) {
        error = thrown;
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), DatabaseErrorKind::recordNotFound);
    EXPECT_TRUE(requests().empty());
}

TEST_F(ResearchRunTest, AStopLeavesTheRunOpenForTheNextStart) {
    std::stop_source stop;
    ai().answers = {reply(oneFinding), reply(oneFinding), reply(proposalReply({}))};
    // Asks for the stop as soon as the research step is saved. at(0) relies on the run being
    // stored before the first progress call.
    const auto onProgress = [&] {
        if (store.fetchRecentRuns(1).at(0).currentStep == RunStep::research) stop.request_stop();
    };
    // A stop isn't a failure: it leaves as EngineStopped and the run is not closed, so it keeps
    // the running status and the step it had reached.
    EXPECT_THROW(runner().run(entry(), RunTrigger::manual, onProgress, stop.get_token()), EngineStopped);
    const ProductRun run = storedRun();
    EXPECT_EQ(run.status, RunStatus::running);
    EXPECT_EQ(run.currentStep, RunStep::research);
    // What a later start does with such a run: one still marked running becomes interrupted.
    store.repairInterruptedRuns([&] { return *env.now; });
    EXPECT_EQ(storedRun().status, RunStatus::interrupted);
}

} // namespace
} // namespace bw
