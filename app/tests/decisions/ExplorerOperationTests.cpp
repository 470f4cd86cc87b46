// The Explorer's operations over a real store and an Explorer the test scripts: a new exploration is opened
// and then mapped, segments are starred and researched with progress, the portfolio-wide look, niches for the
// new exploration sheet, deleting and exporting explorations.

#include "app/model/AIConsentNeeded.h"
#include "app/model/PendingWork.h"
#include "app/tests/BackgroundFixture.h"
#include "app/tests/ModelTestSupport.h"
#include "core/AIConnection.h"
#include "core/Exploration.h"
#include "core/ExplorationExport.h"
#include "core/Opportunity.h"
#include "evolution/ExplorerEngine.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>

namespace bw::testsupport::explorer_operation_tests {
namespace {

using namespace std::chrono_literals;

// The id is fresh on each call and the star, research date and direction keep their defaults.
// Tests that go through storedExploration pass Uuid() as the exploration, since that helper writes
// the real one in.
MarketSegment segmentOf(const Uuid& explorationID, std::string name, std::int64_t rank) {
    MarketSegment segment;
    segment.id = Uuid::random();
    segment.explorationID = explorationID;
    segment.name = std::move(name);
    segment.rank = rank;
    return segment;
}

// An Explorer that stores what it finds as the real one does, notes what it was asked, and can hold a
// mapping or a look across the portfolio until the test lets it go.
class ExplorerEngines final : public UnavailableEngines {
public:
    // The store is the one the model reads, so whatever this Explorer writes shows up in the model
    // after its next reload.
    ExplorerEngines(std::shared_ptr<PortfolioStore> store, std::shared_ptr<Date> clock)
        : store(std::move(store)), clock(std::move(clock)) {}

    std::vector<std::shared_ptr<const AgentProvider>> routedProviders(AgentJobType) override { return {}; }
    JobPreview preview(AgentJobType) override { return {}; }

    NicheDraft placeNiche(const std::vector<PortfolioEntry>& entries, const std::string& ownerText,
                          std::stop_token) override {
        // The names are noted before the failure is thrown, so a test can see which products were
        // handed over even when the call fails. Clearing first means an empty list after a call
        // proves that the call came with no entries.
        std::lock_guard lock(mutex);
        placedFor.clear();
        for (const PortfolioEntry& entry : entries) placedFor.push_back(entry.product.name);
        if (failure) std::rethrow_exception(failure);
        // The owner's text comes back as the description exactly as received, which lets a test
        // tell whether the model trimmed it on the way.
        return NicheDraft{"Outdoors", "Trail safety", ownerText};
    }

    // The order matters to the tests: the id is noted, then started goes up, then the gate is
    // waited for, then a failure is thrown, and storing comes last. A test that has seen started
    // reach 1 can therefore read mapped, and knows that no segments are stored while the gate is
    // closed.
    std::vector<MarketSegment> mapSegments(const Uuid& explorationID, std::stop_token) override {
        {
            // The lock has a scope of its own so that it is given back before the wait at the
            // gate. Held through the wait, it would block any other call that takes the mutex
            // until the test opened the gate.
            std::lock_guard lock(mutex);
            mapped.push_back(explorationID);
        }
        ++started;
        // A default-constructed shared_future has no state and must not be waited on, so without
        // holdEngines the call runs straight through. The wait doesn't look at the stop token;
        // only the promise ends it.
        if (gate.valid()) gate.wait();
        if (failure) std::rethrow_exception(failure);
        const std::vector<MarketSegment> found{segmentOf(explorationID, "Guides", 0),
                                               segmentOf(explorationID, "Families", 1)};
        store->replaceSegments(explorationID, found);
        return found;
    }

    // Both counters go up before the gate: started is what tests wait on, as for a mapping, while
    // looks counts these runs alone. The shared exploration and its one segment are stored
    // together after the gate, and a failure leaves the store untouched.
    Exploration lookAcrossPortfolio(std::stop_token) override {
        ++started;
        ++looks;
        if (gate.valid()) gate.wait();
        if (failure) std::rethrow_exception(failure);
        const Exploration shared = Exploration::fromDraft(
            Uuid::random(), NicheDraft{"Your portfolio", "Across your portfolio", ""}, {}, true, *clock);
        store->saveSharedLook(shared, segmentOf(shared.id, "Shared", 0), {}, *clock);
        return shared;
    }

    // The segment is noted as it was received, so a test can check the direction it carried.
    // Saving with no opportunities still marks the segment as researched at the clock's time,
    // which is why a second run over the starred segments finds nothing to do.
    void researchSegment(const MarketSegment& segment, const Uuid&,
                         const std::function<void(SegmentResearchStage)>& stage, std::stop_token) override {
        {
            std::lock_guard lock(mutex);
            researched.push_back(segment);
        }
        stage(SegmentResearchStage::searching);
        store->saveSegmentResearch({}, segment.id, *clock, 0, {});
    }

    std::shared_ptr<PortfolioStore> store;
    std::shared_ptr<Date> clock;
    std::mutex mutex;
    std::vector<std::string> placedFor;
    std::vector<Uuid> mapped;
    std::vector<MarketSegment> researched;
    // Atomic because the test polls the counters while an engine call sits blocked at the gate on
    // another thread.
    std::atomic<int> started{0};
    std::atomic<int> looks{0};
    // Shared so that several calls can wait on it. Once the promise is fulfilled it stays open,
    // and later calls pass without waiting.
    std::shared_future<void> gate;
    // Read without a lock in some of the calls, so set it only while no engine call is under way.
    std::exception_ptr failure;
};

class Explorer : public ::testing::Test {
protected:
    // The model gets its engines from the factory set here, and the fixture keeps a plain pointer
    // to them for scripting. Some tests use that pointer as their first step, so the factory has
    // to have run by the time makeModel returns.
    Explorer() {
        AppEnvironment environment = harness.environment();
        environment.engines = [this](const EngineContext& context) {
            auto made = std::make_unique<ExplorerEngines>(context.store, harness.clock);
            // Taken before ownership goes to the caller. The pointer is good for as long as the
            // model keeps its engines, and the fixture must not delete it.
            engines = made.get();
            return made;
        };
        model = &harness.makeModel(std::move(environment));
    }

    // An exploration in the store with ranked segments, loaded into the model.
    Exploration storedExploration(const std::vector<MarketSegment>& segments = {}) {
        const Exploration exploration =
            Exploration::fromDraft(Uuid::random(), NicheDraft{"Outdoors", "Trail safety", ""}, {}, false, testNow);
        harness.store->saveExploration(exploration);
        // Works on a copy because the exploration's id is made here: each segment's explorationID
        // is overwritten, and the caller's own segments keep the old one.
        std::vector<MarketSegment> owned = segments;
        for (MarketSegment& segment : owned) segment.explorationID = exploration.id;
        if (!owned.empty()) harness.store->replaceSegments(exploration.id, owned);
        // The store was written behind the model's back, so without this reload the model would
        // know neither the exploration nor its segments.
        await(model->reload());
        return exploration;
    }

    // Call it at most once in a test, as a promise gives out its future a single time, and fulfil
    // release before awaiting the held work, or the wait never ends. If an ASSERT leaves the test
    // early, release is destroyed before the harness because it is declared last, and a destroyed
    // promise also ends the wait.
    void holdEngines() { engines->gate = release.get_future().share(); }
    // Compares counts only: one connection for each built-in key means that the connections have
    // been read, not that any of them works.
    bool connectionsRead() const { return model->connections().size() == ConnectionKey::builtIn().size(); }

    ModelHarness harness;
    ExplorerEngines* engines = nullptr;
    AppModel* model = nullptr;
    std::promise<void> release;
};

// The sentence of the niche task's failure, or "" when it succeeded. (A task that throws never ends QCoro's
// blocking wait, so failures are caught inside a coroutine of their own.)
QCoro::Task<std::string> failureOf(QCoro::Task<NicheDraft> task) {
    try {
        co_await task;
    } catch (const std::exception& failure) {
        // The sentence is copied into a string of its own, because what() points into the
        // exception, which doesn't outlive the handler.
        co_return std::string(failure.what());
    }
    // An empty answer differs from any expected sentence, so a task that wrongly succeeds fails
    // the comparison in the test.
    co_return std::string();
}

TEST_F(Explorer, StartingAnExplorationStoresItTrimmedOpensItThenMapsItsSegments) {
    // With the gate closed the mapping stays under way, so the state between storing the
    // exploration and finding its segments can be looked at for as long as needed.
    holdEngines();
    const Uuid trail = addProduct(*harness.store, "Trailmark");
    await(model->reload());

    // The task is kept rather than awaited: awaiting it here would block for good, since the gate
    // is opened further down.
    QCoro::Task<void> starting =
        model->startExploration(NicheDraft{"  Outdoors\n", "\tTrail safety ", " Staying safe on trails.\n"}, {trail});
    ASSERT_TRUE(settle([&] { return engines->started == 1; }));

    // Stored and opened before the mapping began; the mapping is under way.
    ASSERT_EQ(model->explorations().size(), 1u);
    const Exploration started = model->explorations().front();
    EXPECT_EQ(started.category, "Outdoors");
    EXPECT_EQ(started.niche, "Trail safety");
    EXPECT_EQ(started.description, "Staying safe on trails.");
    EXPECT_EQ(started.productIDs, std::vector<Uuid>{trail});
    EXPECT_FALSE(started.isShared);
    EXPECT_EQ(started.createdAt, testNow);
    EXPECT_EQ(model->route(), Route::exploration(started.id));
    EXPECT_EQ(model->mappingExplorations(), AppModel::IDSet{started.id});
    EXPECT_EQ(engines->mapped, std::vector<Uuid>{started.id});

    // Mapping again while it maps starts no second job.
    await(model->mapSegments(started.id));
    // That the await above returned at all is half the proof. A second job would have stopped at
    // the closed gate and kept it waiting.
    EXPECT_EQ(engines->started, 1);

    // The gate has to open before the first task is awaited. From here on the mapping stores its
    // two segments and the model reads them back.
    release.set_value();
    await(std::move(starting));
    const std::vector<MarketSegment> mapped = model->segmentsForExploration(started.id);
    ASSERT_EQ(mapped.size(), 2u);
    EXPECT_EQ(mapped[0].name, "Guides");
    EXPECT_EQ(mapped[1].name, "Families");
    EXPECT_TRUE(model->mappingExplorations().empty());
    EXPECT_TRUE(connectionsRead());
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

TEST_F(Explorer, MappingFailuresAreRoutedAndLeaveNothingBusy) {
    const Exploration exploration = storedExploration();
    const struct {
        std::exception_ptr failure;
        std::optional<std::string> shown;
        bool consent;
    } cases[] = {
        {std::make_exception_ptr(ExplorerError::nothingFound()),
         "The research didn't find anything with usable sources. Try again, or make the niche more specific.", false},
        {std::make_exception_ptr(AIConsentNeeded()), std::nullopt, true},
    };
    for (const auto& c : cases) {
        // Both outcomes are reset in each round, so what the checks find comes from this round's
        // failure and not from the one before.
        model->setErrorMessage(std::nullopt);
        model->setConsentRequested(false);
        engines->failure = c.failure;
        // A change behind the model: the reload after the failure shows it.
        const std::string notes = c.consent ? "Evenings" : "Weekends";
        // The notes differ between the rounds, \"Weekends\" and then \"Evenings\". With the same
        // notes twice, the second check would pass even if the model had not reloaded after the
        // second failure.
        harness.store->saveBuilderProfile(BuilderProfile::make(true, {SurfaceKind::iPhone}, false, false, notes));

        await(model->mapSegments(exploration.id));

        EXPECT_EQ(model->errorMessage(), c.shown);
        EXPECT_EQ(model->consentRequested(), c.consent);
        // A mark left behind would do more than show a spinner: the next mapSegments for this
        // exploration would be refused without a word.
        EXPECT_TRUE(model->mappingExplorations().empty());
        ASSERT_TRUE(model->builderProfile());
        EXPECT_EQ(model->builderProfile()->notes, notes);
        EXPECT_TRUE(connectionsRead());
    }
    // An immediate retry goes ahead.
    engines->failure = nullptr;
    await(model->mapSegments(exploration.id));
    // Both failed rounds threw before storing anything, so the two segments come from this retry.
    EXPECT_EQ(model->segmentsForExploration(exploration.id).size(), 2u);
}

TEST_F(Explorer, AnExplorationDeletedWhileItIsMappedLeavesTheExplorerListAndNoAlert) {
    const Exploration shown = storedExploration();
    const Exploration other = storedExploration();
    model->setRoute(Route::exploration(shown.id));
    // Closed only after both explorations are in place. The mapping below then waits at the gate
    // while its exploration is deleted.
    holdEngines();
    QCoro::Task<void> mapping = model->mapSegments(shown.id);
    ASSERT_TRUE(settle([&] { return engines->started == 1; }));

    // Deleting one not on screen leaves the route; deleting the one on screen shows the Explorer list.
    await(model->deleteExploration(other.id));
    EXPECT_EQ(model->route(), Route::exploration(shown.id));
    await(model->deleteExploration(shown.id));
    EXPECT_EQ(model->route(), Route::explorer());
    EXPECT_TRUE(model->explorations().empty());

    // Only now does the engine try to store two segments for an exploration that is gone. That
    // must end without an alert and without rows left behind.
    release.set_value();
    await(std::move(mapping));
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_TRUE(model->segments().empty());
    // Asks for the segments of all explorations, so rows stored under the deleted id would be
    // found here too.
    EXPECT_TRUE(harness.store->fetchSegments().empty());
    EXPECT_TRUE(model->mappingExplorations().empty());
}

TEST_F(Explorer, AFailedSaveStillOpensTheExplorationAndMapsItAndTheSaveFailureStaysShown) {
    // The trigger makes SQLite abort each insert into the exploration table with this text, while
    // reading and writing other tables goes on as usual. The same text is looked for in the alert
    // below.
    harness.store->write([](Connection& c) {
        c.execute("CREATE TRIGGER refuse BEFORE INSERT ON exploration BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    });
    await(model->startExploration(NicheDraft{"Outdoors", "Trail safety", ""}, {}));
    ASSERT_EQ(engines->mapped.size(), 1u);
    // The id was made by the model and never reached the store, so the one the engine was handed
    // is what the route is compared with.
    EXPECT_EQ(model->route(), Route::exploration(engines->mapped.front()));
    // The mapping of an exploration that was never stored adds no alert of its own.
    ASSERT_TRUE(model->errorMessage());
    EXPECT_NE(model->errorMessage()->find("disk full"), std::string::npos) << *model->errorMessage();
    EXPECT_TRUE(model->mappingExplorations().empty());
    EXPECT_TRUE(harness.store->fetchSegments().empty());
}

// Of the four segments, Schools has no star and Families was researched a day ago, which leaves
// Guides with rank 0 and Clubs with rank 3.
TEST_F(Explorer, OnlyStarredSegmentsNotYetResearchedAreResearchedInRankOrder) {
    MarketSegment first = segmentOf(Uuid(), "Guides", 0);
    MarketSegment done = segmentOf(Uuid(), "Families", 1);
    MarketSegment plain = segmentOf(Uuid(), "Schools", 2);
    MarketSegment last = segmentOf(Uuid(), "Clubs", 3);
    first.isStarred = done.isStarred = last.isStarred = true;
    done.researchedAt = testNow - 24h;
    // Stored in reverse rank order, so an answer of Guides before Clubs can't simply come from the
    // order of insertion.
    const Exploration exploration = storedExploration({last, plain, done, first});

    await(model->researchStarredSegments(exploration.id));
    ASSERT_EQ(engines->researched.size(), 2u);
    EXPECT_EQ(engines->researched[0].name, "Guides");
    EXPECT_EQ(engines->researched[1].name, "Clubs");
    EXPECT_TRUE(model->researchProgress().empty());

    // Every starred segment is researched now: nothing starts and no progress is shown.
    QSignalSpy progress(model, &AppModel::researchProgressChanged);
    await(model->researchStarredSegments(exploration.id));
    EXPECT_EQ(engines->researched.size(), 2u);
    EXPECT_EQ(progress.count(), 0);
}

TEST_F(Explorer, ResearchingAgainCarriesTheTrimmedDirectionAndABlankOneClearsIt) {
    MarketSegment segment = segmentOf(Uuid(), "Guides", 0);
    segment.ownerDirection = "Earlier steer";
    const Exploration exploration = storedExploration({segment});
    // storedExploration put the new id into its own copy, so this one has to be brought in line
    // before it is handed to the model.
    segment.explorationID = exploration.id;
    const struct {
        std::string direction;
        std::optional<std::string> kept;
    } cases[] = {
        {"  Look at paid guides first.\n", "Look at paid guides first."},
        {" \n\t", std::nullopt},
    };
    // The rounds build on each other. The segment passed in still says \"Earlier steer\" both
    // times, while the store holds the first round's direction when the blank one arrives, so
    // finding none at the end shows that a blank direction clears the stored one.
    for (const auto& c : cases) {
        engines->researched.clear();
        await(model->researchSegmentAgain(segment, exploration.id, c.direction));
        ASSERT_EQ(engines->researched.size(), 1u);
        EXPECT_EQ(engines->researched[0].ownerDirection, c.kept);
        EXPECT_EQ(harness.store->fetchSegments().at(0).ownerDirection, c.kept);
    }
    // While the exploration's segments are researched, nothing is stored and nothing starts.
    engines->researched.clear();
    // The mark is set by hand in place of a real run over the starred segments. Nothing takes it
    // away again, so this has to stay the last part of the test.
    model->insertBusyID(AppModel::BusySet::researchingExplorations, exploration.id);
    await(model->researchSegmentAgain(segment, exploration.id, "Schools"));
    EXPECT_TRUE(engines->researched.empty());
    // Still empty from the blank direction above; \"Schools\" would appear here if the refused
    // call had stored its direction first.
    EXPECT_EQ(harness.store->fetchSegments().at(0).ownerDirection, std::nullopt);
}

TEST_F(Explorer, StarringUsesTheSegmentAsShownSoAStaleValueSetsTheSameStarTwice) {
    const Exploration exploration = storedExploration({segmentOf(Uuid(), "Guides", 0)});
    // A copy taken before any starring, so its isStarred stays false however the model changes.
    const MarketSegment shown = model->segmentsForExploration(exploration.id).at(0);
    await(model->setSegmentStarred(shown));
    EXPECT_TRUE(model->segments().at(0).isStarred);
    // The new star is the opposite of the one in the value passed in, not of the stored one. The
    // copy says false, so both calls set true; a toggle in the store would have taken the star
    // away again. Passing the model's current segment, which says true, clears it.
    await(model->setSegmentStarred(shown));
    EXPECT_TRUE(model->segments().at(0).isStarred);
    await(model->setSegmentStarred(model->segments().at(0)));
    EXPECT_FALSE(model->segments().at(0).isStarred);
}

TEST_F(Explorer, TheLookAcrossThePortfolioRunsOnceAtATimeAndOpensWhatItFound) {
    holdEngines();
    QCoro::Task<void> looking = model->lookAcrossPortfolio();
    ASSERT_TRUE(settle([&] { return engines->started == 1; }));
    EXPECT_TRUE(model->isLookingAcross());
    await(model->lookAcrossPortfolio()); // returns at once
    // The refused call must not take away the mark that belongs to the first look, which is still
    // waiting at the gate.
    EXPECT_TRUE(model->isLookingAcross());

    release.set_value();
    await(std::move(looking));
    // One look in all, so the second call was dropped and not put off until the first had ended.
    EXPECT_EQ(engines->looks, 1);
    EXPECT_FALSE(model->isLookingAcross());
    ASSERT_EQ(model->explorations().size(), 1u);
    EXPECT_TRUE(model->explorations().front().isShared);
    EXPECT_EQ(model->route(), Route::exploration(model->explorations().front().id));
}

TEST_F(Explorer, AFailedLookShowsWhyAndLeavesTheRoute) {
    // Set beforehand so that the last route check means something: a look that succeeds would have
    // moved the route to the exploration it found.
    model->setRoute(Route::explorer());
    engines->failure = std::make_exception_ptr(ExplorerError::notEnoughProducts());
    await(model->lookAcrossPortfolio());
    EXPECT_EQ(model->errorMessage(), "Looking across your portfolio needs at least two products.");
    EXPECT_FALSE(model->isLookingAcross());
    EXPECT_EQ(model->route(), Route::explorer());
    EXPECT_TRUE(connectionsRead());
}

TEST_F(Explorer, PlacingANicheHandsOverThePortfolioProductsAndItsFailuresUnshown) {
    const Uuid trail = addProduct(*harness.store, "Trailmark");
    const Uuid tally = addProduct(*harness.store, "Tally");
    await(model->reload());

    const NicheDraft draft = await(model->placeNiche({tally, Uuid::random(), trail}, " hiking apps "));
    EXPECT_EQ(draft.description, " hiking apps "); // handed over untrimmed
    ASSERT_EQ(engines->placedFor.size(), 2u);      // in portfolio order, the unknown id left out
    // The expected names are read from the model's entries, so the test holds however the
    // portfolio is sorted. The ids were passed with Tally first and an unknown one in the middle.
    EXPECT_EQ(engines->placedFor,
              (std::vector<std::string>{model->entries()[0].product.name, model->entries()[1].product.name}));

    (void)await(model->placeNiche({Uuid::random()}, ""));
    // The call before left two names here, so an empty list shows that the engine was asked even
    // though none of the ids is known.
    EXPECT_TRUE(engines->placedFor.empty());

    engines->failure = std::make_exception_ptr(AgentError::failed("The niche job timed out."));
    EXPECT_EQ(await(failureOf(model->placeNiche({trail}, "hiking"))), "The niche job timed out.");
    // The caller has already received the failure as an exception, so the model shows neither an
    // alert nor the consent screen on top of it.
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_FALSE(model->consentRequested());
}

TEST_F(Explorer, TheMarkdownHasTheExplorationsSegmentsAndEveryOneOfItsOpportunities) {
    const Uuid trail = addProduct(*harness.store, "Trailmark");
    const Exploration other = storedExploration({segmentOf(Uuid(), "Elsewhere", 0)});
    const Exploration exploration = storedExploration({segmentOf(Uuid(), "Guides", 0), segmentOf(Uuid(), "Clubs", 1)});
    const MarketSegment foreign = model->segmentsForExploration(other.id).at(0);
    const MarketSegment guides = model->segmentsForExploration(exploration.id).at(0);
    // Each one made here belongs to the exploration under test, whatever segment it is given. That
    // is what allows one to hang on a foreign segment.
    auto opportunity = [&](const Uuid& segmentID, std::string title, Date createdAt) {
        Opportunity made;
        made.id = Uuid::random();
        made.explorationID = exploration.id;
        made.segmentID = segmentID;
        made.title = std::move(title);
        made.createdAt = createdAt;
        return made;
    };
    // One of its opportunities hangs on a segment of another exploration.
    const Opportunity stray = opportunity(foreign.id, "Club maps", testNow - 2h);
    const Opportunity guided = opportunity(guides.id, "Guide kits", testNow - 1h);
    // Both are saved with the research on Guides, although the stray one names another segment,
    // and they are passed newest first.
    harness.store->saveSegmentResearch({guided, stray}, guides.id, testNow, 0, {});
    await(model->reload());

    // Looking up by segment leaves the stray one out, while the Markdown below goes by exploration
    // and has to include it.
    EXPECT_EQ(model->opportunitiesForSegment(guides.id), std::vector<Opportunity>{guided});
    EXPECT_EQ(model->explorationWithID(Uuid::random()), std::nullopt);
    EXPECT_EQ(model->explorationWithID(exploration.id), exploration);
    // The stray opportunity, an hour older than the other, is expected first although it was saved
    // second.
    const std::string expected = ExplorationExport::markdown(exploration, model->segmentsForExploration(exploration.id),
                                                             {stray, guided}, {{trail, "Trailmark"}}, Calendar::utc());
    EXPECT_EQ(model->explorationMarkdown(exploration), expected);
}

TEST_F(Explorer, SavingTheBuilderProfileShowsTheStoredProfile) {
    await(model->saveBuilderProfile(BuilderProfile::make(false, {SurfaceKind::android}, true, false, "Two of us")));
    ASSERT_TRUE(model->builderProfile());
    EXPECT_EQ(model->builderProfile()->notes, "Two of us");
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

// The share done and the time left of a running research, as the progress panel reads them.
TEST(SegmentResearchProgress, ShareDoneAndTimeLeft) {
    // The rows follow one rule. The expected length of a segment is the mean of the finished ones,
    // else the typical one, else unknown. The share is (completed + min(elapsed / expected, 0.95))
    // / segments, and the time left is (segments - completed) * expected - elapsed. First row: (1
    // + 30/60) / 4 = 0.375 and 3 * 60 - 30 = 150 seconds. With no segments the share is 0, so
    // nothing is divided by zero.
    const struct {
        std::size_t segments;
        std::int64_t completed;
        std::vector<double> finished;
        std::optional<double> typical;
        std::chrono::milliseconds elapsed;
        double fraction;
        std::optional<double> remaining;
    } cases[] = {
        {4, 1, {60}, std::nullopt, 30s, 0.375, 3 * 60.0 - 30},
        {4, 1, {60}, std::nullopt, 600s, 0.4875, 3 * 60.0 - 600}, // the running segment stops at 95%
        {4, 1, {}, std::nullopt, 100s, 0.25, std::nullopt},       // nothing to expect: ended segments only
        {2, 0, {}, 80, 40s, 0.25, 2 * 80.0 - 40},                 // the stored typical duration
        {1, 0, {0.5}, std::nullopt, 950ms, 0.95, 0.5 - 0.95},     // a second or less: undivided
        {1, 0, {0.5}, std::nullopt, 500ms, 0.5, 0.0},
        {3, 2, {100, 200}, 30, 50s, (2 + 50.0 / 150) / 3, 100.0},      // the mean of finished wins
        {3, 2, {100, 200}, std::nullopt, 200s, (2 + 0.95) / 3, -50.0}, // overrun: negative
        {0, 0, {60}, std::nullopt, 10s, 0.0, -10.0},
    };
    for (const auto& c : cases) {
        SegmentResearchProgress progress;
        progress.segmentNames.assign(c.segments, "Segment");
        progress.completed = c.completed;
        progress.finished = c.finished;
        progress.typicalSeconds = c.typical;
        // An hour before the running segment began. The expected numbers come out only if the
        // elapsed time is counted from segmentStartedAt and not from here.
        progress.startedAt = testNow - 1h;
        progress.segmentStartedAt = testNow;
        const Date now = testNow + c.elapsed;
        EXPECT_DOUBLE_EQ(progress.fraction(now), c.fraction) << c.segments << " " << c.elapsed.count();
        // An ASSERT, because the value is dereferenced below and an empty optional must end the
        // test first.
        ASSERT_EQ(progress.secondsRemaining(now).has_value(), c.remaining.has_value());
        if (c.remaining) {
            EXPECT_NEAR(*progress.secondsRemaining(now), *c.remaining, 1e-9);
        }
    }
}

} // namespace
} // namespace bw::testsupport::explorer_operation_tests
