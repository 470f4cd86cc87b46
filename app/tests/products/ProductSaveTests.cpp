// Saving products from the editor and from an Explorer concept, goals and EU answers, the board's own order
// and the request that rewrites a brief.

#include "app/model/PendingWork.h"
#include "app/tests/ModelTestSupport.h"
#include "core/JobPreview.h"
#include "core/PortfolioEntry.h"
#include "app/tests/PortfolioRecords.h"
#include "core/Exploration.h"
#include "core/Opportunity.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace bw::testsupport {
namespace {

// Drives the application model against a harness store, awaits each coroutine, then compares what
// the model shows with what the store holds. Small builders make the records, and two fixtures put
// their rows in the store before they make the model. Control runs from a model call to the store
// and back to the model's lists, its route and its error message, which the tests read. The brief
// rewrite is a static function and is checked without a store. Dates hang on one fixed instant, so
// that orders and timestamps can be compared exactly.
const Date t0 = testNow;

// Lets what an operation started on its own (icon discovery, the standards check) run to its end before the
// model goes: each round finishes the workers' jobs, then resumes what awaited them.
struct Settle {
    // Held by reference, so a Settle must be declared after the harness: locals are destroyed in
    // reverse order, and the destructor still needs a living model.
    AppModel& model;
    ~Settle() {
        // The cap ends the wait even if the work keeps starting more work; an idle model leaves
        // after one or two rounds.
        for (int round = 0; round < 200; ++round) {
            model.workers()->waitForDone();
            QCoreApplication::processEvents();
            // Idle workers alone prove little, because an event still waiting may resume a
            // coroutine that queues another job. The events are therefore run once more and the
            // workers counted again before the loop ends.
            if (model.workers()->activeThreadCount() == 0) {
                QCoreApplication::processEvents();
                if (model.workers()->activeThreadCount() == 0) break;
            }
        }
    }
};

// Only the name varies. The fixed sentence differs from the purpose in makeOpportunity's brief, so
// a test can tell which of the two a goal came from.
ProductDraft draft(std::string name) { return ProductDraft{std::move(name), "In a sentence", {}}; }

Exploration makeExploration() {
    return Exploration{.id = Uuid::random(), .category = "Outdoors", .niche = "Hiking", .description = "",
                       .productIDs = {}, .isShared = false, .createdAt = t0};
}

MarketSegment makeSegment(const Uuid& explorationID) {
    MarketSegment segment;
    segment.id = Uuid::random();
    segment.explorationID = explorationID;
    segment.name = "Hikers";
    segment.rank = 1;
    return segment;
}

// Takes both ids from the segment, so the idea belongs to the exploration the segment was made
// for. No EU answer is set here; ConceptFixture adds one separately.
Opportunity makeOpportunity(const MarketSegment& segment) {
    Opportunity opportunity;
    opportunity.id = Uuid::random();
    opportunity.explorationID = segment.explorationID;
    opportunity.segmentID = segment.id;
    opportunity.title = "Trail journal";
    opportunity.unmetNeed = "Remember hikes";
    opportunity.createdAt = t0;
    opportunity.brief = OpportunityBrief::make("A journal for hikes", "Hikers", "pos", "diff", {"Log a hike"}, {},
                                               "Paid", {"Ask ten hikers"}, {}, std::nullopt);
    return opportunity;
}

// Reads the store afresh instead of the model's list, which shows that a change was written and
// not just displayed. An unknown id gives nullopt.
std::optional<PortfolioEntry> stored(PortfolioStore& store, const Uuid& id) {
    for (PortfolioEntry& entry : store.fetchPortfolioEntries()) {
        if (entry.id() == id) return entry;
    }
    return std::nullopt;
}

TEST(ProductSave, ANewProductOpensItsPageUnlessTheSetupGuideIsShown) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    const Settle settle{model};

    model.setRoute(Route::decisions());
    EXPECT_TRUE(await(model.saveProduct(draft("Trailmark"), std::nullopt)));
    ASSERT_EQ(model.entries().size(), 1u);
    // Taken as a copy, because the id is used again after further saves have changed the list.
    const Uuid first = model.entries()[0].id();
    EXPECT_EQ(model.route(), Route::product(first));

    model.setRoute(Route::setup());
    EXPECT_TRUE(await(model.saveProduct(draft("Tally"), std::nullopt)));
    EXPECT_EQ(model.entries().size(), 2u);
    EXPECT_EQ(model.route(), Route::setup());

    // An edit never moves the window.
    model.setRoute(Route::overview());
    // The second argument decides the kind of save: nullopt creates a product, an id edits that
    // one.
    EXPECT_TRUE(await(model.saveProduct(draft("Trailmark 2"), first)));
    EXPECT_EQ(model.route(), Route::overview());
    EXPECT_EQ(model.entry(first)->product.name, "Trailmark 2");
}

TEST(ProductSave, EditingAProductThatIsGoneShowsWhyAndChangesNothing) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    const Settle settle{model};
    model.setRoute(Route::overview());

    // The store is empty, so a random id stands for a product removed while its editor was open.
    // The save must return false and must not create a product instead.
    EXPECT_FALSE(await(model.saveProduct(draft("Ghost"), Uuid::random())));
    EXPECT_EQ(model.errorMessage(), "That product no longer exists.");
    EXPECT_TRUE(model.entries().empty());
    EXPECT_EQ(model.route(), Route::overview());
    EXPECT_FALSE(await(model.saveGoal(Uuid::random(), GoalDraft{"Purpose", "", "", "", ""})));
}

struct ConceptFixture {
    ModelHarness harness;
    // A pointer, since the model can only be made in the constructor body, once the exploration
    // and segment are stored.
    AppModel* model = nullptr;
    Exploration exploration = makeExploration();
    // Initialised from the exploration's id, so this member has to stay declared below
    // exploration.
    MarketSegment segment = makeSegment(exploration.id);

    ConceptFixture() {
        harness.store->saveExploration(exploration);
        harness.store->replaceSegments(exploration.id, {segment});
        model = &harness.makeModel();
    }
    // Stores an idea and hands back the store's version of it. Passing nullopt skips the EU step,
    // which leaves the question unanswered rather than answered with no.
    Opportunity opportunity(std::optional<EUMarket> market) {
        Opportunity made = makeOpportunity(segment);
        harness.store->saveSegmentResearch({made}, segment.id, t0, 10, {});
        if (market) harness.store->setOpportunityEUMarket(made.id, *market);
        // The local record never receives the EU answer, which is written by id. Returning it
        // without this second read would give addConcept an idea with no answer.
        for (const Opportunity& stored : harness.store->fetchOpportunities()) {
            if (stored.id == made.id) return stored;
        }
        return made;
    }
};

TEST(ProductSave, AConceptAddedWhileTheSetupGuideShowsIsLinkedToTheProductMade) {
    ConceptFixture fixture;
    AppModel& model = *fixture.model;
    const Settle settle{model};
    const Opportunity idea = fixture.opportunity(EUMarket::yes);
    model.setRoute(Route::setup());

    EXPECT_TRUE(await(model.addConcept(idea, draft("Trail Journal"))));

    EXPECT_EQ(model.route(), Route::setup());
    ASSERT_EQ(model.entries().size(), 1u);
    const PortfolioEntry& made = model.entries()[0];
    // The idea was stored after the model was made and the test asks for no reload, so this list
    // also shows that addConcept brought the model up to date.
    ASSERT_EQ(model.opportunities().size(), 1u);
    EXPECT_EQ(model.opportunities()[0].portfolioProductID, made.id());
    EXPECT_EQ(model.opportunities()[0].status, OpportunityStatus::addedToPortfolio);
    EXPECT_EQ(made.product.euMarket, EUMarket::yes);
    ASSERT_TRUE(made.goal);
    // The purpose is the first text of the brief in makeOpportunity, not the sentence in the
    // draft.
    EXPECT_EQ(made.goal->purpose, "A journal for hikes");
    EXPECT_EQ(model.errorMessage(), std::nullopt);
}

TEST(ProductSave, AConceptWithoutAnEUAnswerLeavesTheProductUnanswered) {
    ConceptFixture fixture;
    AppModel& model = *fixture.model;
    const Settle settle{model};
    const Opportunity idea = fixture.opportunity(std::nullopt);

    EXPECT_TRUE(await(model.addConcept(idea, draft("Trail Journal"))));
    ASSERT_EQ(model.entries().size(), 1u);
    // Unanswered must stay distinct from EUMarket::no, so a missing answer may not be turned into
    // a default.
    EXPECT_EQ(model.entries()[0].product.euMarket, std::nullopt);
    EXPECT_EQ(model.route(), Route::product(model.entries()[0].id()));
}

TEST(ProductSave, TheEUAnswerIsSetAndClearedAndAGoneProductShowsWhy) {
    ModelHarness harness;
    const Uuid id = harness.store->saveProduct(draft("Trailmark"), std::nullopt, testNow);
    AppModel& model = harness.makeModel();
    const Settle settle{model};

    await(model.setEUMarket(EUMarket::no, id));
    EXPECT_EQ(model.entry(id)->product.euMarket, EUMarket::no);
    // Passing nullopt withdraws the answer given just before; the store is checked too, in case
    // only the model forgot it.
    await(model.setEUMarket(std::nullopt, id));
    EXPECT_EQ(model.entry(id)->product.euMarket, std::nullopt);
    EXPECT_EQ(stored(*harness.store, id)->product.euMarket, std::nullopt);

    await(model.setEUMarket(EUMarket::yes, Uuid::random()));
    EXPECT_EQ(model.errorMessage(), "That product no longer exists.");
    // A failed change reports its reason but leaves the model loaded.
    EXPECT_TRUE(model.hasLoaded());
}

TEST(ProductSave, ANewGoalAndProfileAreStoredAsNewVersions) {
    ModelHarness harness;
    const Uuid id = harness.store->saveProduct(draft("Trailmark"), std::nullopt, testNow);
    AppModel& model = harness.makeModel();
    const Settle settle{model};

    EXPECT_TRUE(await(model.saveGoal(id, GoalDraft{"Help hikers", "Hikers", "", "", ""})));
    EXPECT_TRUE(await(model.saveProfile(id, "Field notes", {"Log"}, {"Record a hike"})));
    // Read after both saves, so it also shows that storing a profile does not drop the goal saved
    // before it.
    const PortfolioEntry entry = *model.entry(id);
    ASSERT_TRUE(entry.goal);
    EXPECT_EQ(entry.goal->purpose, "Help hikers");
    ASSERT_TRUE(entry.profile);
    EXPECT_EQ(entry.profile->positioning, "Field notes");
}

TEST(ProductSave, TheEUPackSettingShowsAtOnceAndIsStored) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    const Settle settle{model};
    // A QCoro task starts running when it is called, so the task is kept unawaited here to look at
    // the setting while the save may still be under way.
    QCoro::Task<void> saving = model.saveEUPackSetting("eu-compliance", true, {"accessibility"});
    EXPECT_TRUE(model.euPackSetting().appliesToAll);
    // The task can't be copied, so it is moved into the wait; the store is read only after it has
    // finished.
    await(std::move(saving));
    EXPECT_TRUE(harness.store->fetchStandardsPack().appliesToAll);
    EXPECT_EQ(harness.store->fetchStandardsPack().offItemIDs, std::vector<std::string>{"accessibility"});
    EXPECT_EQ(model.errorMessage(), std::nullopt);
}

struct BoardFixture {
    ModelHarness harness;
    AppModel* model = nullptr;
    std::vector<Uuid> ids;

    BoardFixture() {
        const Uuid product = harness.store->saveProduct(draft("Trailmark"), std::nullopt, testNow);
        for (int index = 0; index < 3; ++index) {
            Recommendation made =
                sampleRecommendation(product, "Idea " + std::to_string(index), t0 - std::chrono::hours(index));
            harness.store->insertRecommendations({made});
            ids.push_back(made.id);
        }
        model = &harness.makeModel();
        await(model->reload());
    }
    std::vector<Uuid> board() const {
        std::vector<Uuid> order;
        for (const Recommendation& shown : model->proposedRecommendations()) order.push_back(shown.id);
        return order;
    }
};

TEST(DecisionBoard, MovingTheLastProposalFirstRanksEveryProposal) {
    BoardFixture fixture;
    ASSERT_EQ(fixture.board(), fixture.ids); // newest first before any move

    // The first id is the one moved, the second the one it is dropped on. Dropping index 2 onto
    // index 0 puts it in front, giving 2, 0, 1.
    await(fixture.model->reorderProposed(fixture.ids[2], fixture.ids[0]));

    EXPECT_EQ(fixture.board(), (std::vector<Uuid>{fixture.ids[2], fixture.ids[0], fixture.ids[1]}));
    std::vector<std::optional<std::int64_t>> ranks;
    for (const Uuid& id : fixture.board()) {
        // Ranks are collected in board order, so the expected 0, 1, 2 means ids[2] has 0, ids[0]
        // has 1 and ids[1] has 2. Proposals that were not dragged get a rank as well.
        for (const Recommendation& r : fixture.model->recommendations()) {
            if (r.id == id) ranks.push_back(r.ownerRank);
        }
    }
    EXPECT_EQ(ranks, (std::vector<std::optional<std::int64_t>>{0, 1, 2}));
}

TEST(DecisionBoard, DroppingOntoItselfOrOntoWhatIsNotProposedWritesNothing) {
    BoardFixture fixture;
    // A row the model has not read: a reload would bring it in.
    fixture.harness.store->insertRecommendations(
        {sampleRecommendation(fixture.model->entries()[0].id(), "Unread", t0 - std::chrono::hours(9))});

    await(fixture.model->reorderProposed(fixture.ids[1], fixture.ids[1]));
    await(fixture.model->reorderProposed(fixture.ids[1], Uuid::random()));

    // The store now holds four rows, so a count of three proves that neither call reloaded the
    // model.
    EXPECT_EQ(fixture.model->recommendations().size(), 3u);
    for (const Recommendation& r : fixture.harness.store->fetchRecommendations()) EXPECT_EQ(r.ownerRank, std::nullopt);
}

TEST(BriefRewrite, AnswersAreMergedIntoTheNextVersionsRequest) {
    DesignBrief brief;
    brief.id = Uuid::random();
    brief.lineageID = Uuid::random();
    brief.version = 2;
    brief.productID = Uuid::random();
    brief.recommendationIDs = {Uuid::random()};
    brief.content.answeredQuestions = std::vector<BriefAnswer>{{"Which platforms?", "iPhone"}, {"Offline?", "Yes"}};

    // The first new question matches "Which platforms?" once outer spaces and letter case are
    // ignored. The old iPhone answer is dropped, the unmatched "Offline?" stays in front, and the
    // new answers follow in the order given, with their text as typed.
    const PendingBrief pending =
        AppModel::briefRewrite(brief, {{"  which PLATFORMS? ", "iPhone and Mac"}, {"Colours?", "Dark"}});

    EXPECT_EQ(pending.productID, brief.productID);
    EXPECT_EQ(pending.recommendationIDs, brief.recommendationIDs);
    EXPECT_EQ(pending.lineageID, brief.lineageID);
    EXPECT_TRUE(pending.guidance.empty());
    EXPECT_EQ(pending.excerptDecisions, std::nullopt);
    EXPECT_EQ(pending.answers, (std::vector<BriefAnswer>{{"Offline?", "Yes"},
                                                         {"  which PLATFORMS? ", "iPhone and Mac"},
                                                         {"Colours?", "Dark"}}));

    // A brief that has never had answers holds no list at all, and the request then carries just
    // the new ones.
    brief.content.answeredQuestions.reset();
    EXPECT_EQ(AppModel::briefRewrite(brief, {{"Colours?", "Dark"}}).answers,
              (std::vector<BriefAnswer>{{"Colours?", "Dark"}}));
}

TEST(BriefRewrite, EachStepOfTheWriterIsShownFromNow) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    const Settle settle{model};
    model.setBriefStep(BriefStep::writing, 42.0);
    ASSERT_TRUE(model.briefProgress());
    // The middle value is the start time, taken from the harness clock, which this test leaves at
    // testNow.
    EXPECT_EQ(*model.briefProgress(), (BriefProgress{BriefStep::writing, testNow, 42.0}));
}

} // namespace
} // namespace bw::testsupport
