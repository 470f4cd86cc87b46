// Build Standards from the model: the list's edits, which standards apply and who fails them, checks one by
// one and in a batch, standards reviews, and beside them the project folders and the roadmap's stage changes.

#include "app/model/Editor.h"
#include "app/tests/BackgroundFixture.h"
#include "app/tests/PortfolioRecords.h"
#include "core/BuildStandard.h"
#include "core/CodeLocation.h"
#include "core/DesignBrief.h"
#include "core/EUCompliancePack.h"
#include "core/EUMarket.h"
#include "core/PortfolioEntry.h"
#include "core/Recommendation.h"
#include "core/Roadmap.h"
#include "core/StandardsCheck.h"
#include "core/StandardsReview.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace bw::testsupport {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Fixture that gives each test its own harness and a model already loaded from the harness's
// store. Tests prepare data in one of two ways: through the model's own edits, which show in the
// model once awaited, or straight into harness.store, after which model->reload() has to run
// before the model is asked anything. The model is held by plain pointer and never deleted here.
struct StandardsModel : ::testing::Test {
    ModelHarness harness;
    AppModel* model = nullptr;

    void SetUp() override {
        acknowledge(harness);
        model = &harness.makeModel();
        await(model->reload());
    }

    // The owner's standards A, B, C, D after the built-in one.
    void saveLetters() {
        // The letters all carry position 0, so the 0 to 4 the tests expect later can only come
        // from the order of the list, not from the values given here.
        std::vector<BuildStandard> standards{BuildStandards::builtInStandard(0)};
        for (const char* letter : {"A", "B", "C", "D"}) {
            standards.push_back(BuildStandard{Uuid::random(), letter, true, 0, testNow});
        }
        await(model->saveBuildStandards(standards));
    }
    // Ids are random on every saveLetters, so tests find a standard by its text, and an id kept
    // from before a new save is stale. A missing text throws and ends the test instead of passing
    // on a wrong id; with equal texts the first one wins.
    Uuid idOf(const std::string& text) {
        for (const BuildStandard& standard : model->buildStandards()) {
            if (standard.text == text) return standard.id;
        }
        throw std::runtime_error("no standard " + text);
    }
    // Leaves the built-in standard out, so an index into this list is not an index into
    // buildStandards().
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (const BuildStandard& standard : model->buildStandards()) {
            if (!BuildStandards::isBuiltIn(standard.id)) out.push_back(standard.text);
        }
        return out;
    }
    // Reads the store rather than the model, to prove an edit was saved, and includes the built-in
    // standard: four letters give five positions.
    std::vector<std::int64_t> storedPositions() {
        std::vector<std::int64_t> out;
        for (const BuildStandard& standard : harness.store->fetchBuildStandards()) out.push_back(standard.position);
        return out;
    }
};

TEST_F(StandardsModel, ReorderingMovesAStandardOntoItsTargetsPlace) {
    // The moved standard takes the index its target had before the move. Going down, it therefore
    // lands behind the target: A leaves B, C, D and goes in at C's old place, giving B, C, A, D.
    // Going up, it lands in front: D on B gives A, D, B, C. A standard dropped on itself changes
    // nothing.
    const struct {
        const char* moving;
        const char* target;
        std::vector<std::string> after;
    } cases[] = {
        {"A", "C", {"B", "C", "A", "D"}},
        {"D", "B", {"A", "D", "B", "C"}},
        {"B", "B", {"A", "B", "C", "D"}},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(std::string(item.moving) + " on " + item.target);
        // Starts each case again from A, B, C, D, since the save replaces the order the previous
        // case left.
        saveLetters();
        await(model->reorderBuildStandard(idOf(item.moving), idOf(item.target)));
        EXPECT_EQ(texts(), item.after);
        EXPECT_EQ(storedPositions(), (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
    }
    // A target that isn't in the list leaves the order as it was, here that of the last case.
    await(model->reorderBuildStandard(idOf("A"), Uuid::random()));
    EXPECT_EQ(texts(), (std::vector<std::string>{"A", "B", "C", "D"}));
}

TEST_F(StandardsModel, EditsOfTheList) {
    saveLetters();
    await(model->moveBuildStandard(idOf("A"), -1)); // onto the built-in standard's place
    EXPECT_EQ(texts(), (std::vector<std::string>{"A", "B", "C", "D"}));
    // The move did happen, though texts() can't show it: A now stands at index 0 and the built-in
    // standard at index 1. The built-in one has no fixed first place.
    EXPECT_TRUE(BuildStandards::isBuiltIn(model->buildStandards()[1].id));
    // The last standard has nowhere further down to go, so the list stays the same.
    await(model->moveBuildStandard(idOf("D"), 1));
    EXPECT_EQ(texts(), (std::vector<std::string>{"A", "B", "C", "D"}));
    await(model->moveBuildStandard(idOf("B"), 1));
    EXPECT_EQ(texts(), (std::vector<std::string>{"A", "C", "B", "D"}));

    // Text that is only white space adds no standard; other text is trimmed, goes to the end and
    // starts switched on.
    await(model->addBuildStandard(" \n "));
    EXPECT_EQ(texts().size(), 4u);
    await(model->addBuildStandard("  Include analytics\n"));
    EXPECT_EQ(texts().back(), "Include analytics");
    EXPECT_TRUE(model->buildStandards().back().isOn);

    // Clearing an owner standard's text removes it; the built-in standard stays, switched off.
    BuildStandard cleared = model->buildStandards()[2];
    // Index 2 is C at this point: the full list is A, the built-in standard, C, B, D, Include
    // analytics.
    cleared.text = "  ";
    await(model->updateBuildStandard(cleared));
    EXPECT_EQ(texts(), (std::vector<std::string>{"A", "B", "D", "Include analytics"}));
    BuildStandard builtIn = BuildStandards::builtInStandard(0);
    builtIn.isOn = false;
    await(model->updateBuildStandard(builtIn));
    await(model->deleteBuildStandard(BuildStandards::builtInStandardID));
    EXPECT_FALSE(BuildStandards::isBuiltInOn(model->buildStandards()));
    // Four owner standards and the built-in one, which outlived the delete.
    EXPECT_EQ(model->buildStandards().size(), 5u);
    // Removing C must leave no hole: the positions still run from 0 without a gap.
    EXPECT_EQ(storedPositions(), (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
}

TEST_F(StandardsModel, TheEUPackAppliesByTheMarketsOfTheProductAndItsRecommendations) {
    const Uuid productID = addProduct(*harness.store, "Alpha");
    // The ids a default setting has active. Given back as the switched-off list, they leave the
    // pack without an active item.
    const std::vector<std::string> allItems = [] {
        std::vector<std::string> ids;
        for (const auto& item : StandardsPackSetting{}.activeItems()) ids.push_back(item.id);
        return ids;
    }();

    // The order of precedence the rows pin down: a pack with no active item never applies;
    // otherwise appliesToAll wins over every answer; otherwise a recommendation's own answer wins
    // over the product's, and an unset one falls back to the product. Undecided counts like yes,
    // unanswered like no. So a product with yes and a recommendation with no gives false, until
    // appliesToAll turns it to true.
    const struct {
        const char* name;
        std::optional<EUMarket> product;
        std::optional<EUMarket> recommendation;
        bool withRecommendation;
        bool appliesToAll;
        bool everyItemOff;
        bool applies;
    } cases[] = {
        {"product yes", EUMarket::yes, std::nullopt, false, false, false, true},
        {"product undecided", EUMarket::undecided, std::nullopt, false, false, false, true},
        {"product no", EUMarket::no, std::nullopt, false, false, false, false},
        {"product unanswered", std::nullopt, std::nullopt, false, false, false, false},
        {"recommendation no, product yes", EUMarket::yes, EUMarket::no, true, false, false, false},
        {"recommendation no, applies to all", EUMarket::yes, EUMarket::no, true, true, false, true},
        {"recommendation unset, product yes", EUMarket::yes, std::nullopt, true, false, false, true},
        {"both unset", std::nullopt, std::nullopt, true, false, false, false},
        {"every item off, applies to all", EUMarket::yes, std::nullopt, false, true, true, false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        harness.store->setProductEUMarket(productID, item.product);
        Recommendation marked = sampleRecommendation(productID, item.name, testNow);
        marked.euMarket = item.recommendation;
        harness.store->insertRecommendations({marked});
        harness.store->saveStandardsPack(
            StandardsPackSetting{"eu-compliance", item.appliesToAll, item.everyItemOff ? allItems : std::vector<std::string>{}});
        await(model->reload());
        // The recommendation is stored in every round, but its id is passed on only where the row
        // asks for it. With an empty list the product's answer and the setting decide alone.
        const std::vector<Uuid> ids = item.withRecommendation ? std::vector<Uuid>{marked.id} : std::vector<Uuid>{};
        EXPECT_EQ(model->euPackApplies(productID, ids), item.applies);
    }
    EXPECT_FALSE(model->euPackApplies(Uuid::random(), {}));
}

TEST_F(StandardsModel, OnlyProductsWithAGapInAStandardInForceFail) {
    const Uuid alpha = addProduct(*harness.store, "Alpha");
    const Uuid beta = addProduct(*harness.store, "Beta");
    harness.store->setProductEUMarket(beta, EUMarket::yes);
    await(model->reload());
    const std::vector<BuildStandard> pack = EUCompliancePack::standards(EUMarket::yes, model->euPackSetting());
    // pack[0] is used below, so an empty pack has to stop the test here.
    ASSERT_FALSE(pack.empty());
    // Only the first pack item gets a result. That one gap is enough to make Beta fail, while the
    // items without a result keep its check incomplete.
    harness.store->replaceStandardsCheck(StandardsCheck{
        Uuid::random(), beta, "Gaps.", {StandardResult{pack[0].id, pack[0].text, StandardVerdict::gap, "No.", "Add."}},
        testNow});
    // A check without results holds no gap, so Alpha must not be listed as failing.
    harness.store->replaceStandardsCheck(StandardsCheck{Uuid::random(), alpha, "", {}, testNow});
    await(model->reload());

    EXPECT_TRUE(model->hasActiveStandards()); // the pack gives Beta standards
    EXPECT_EQ(model->standardsForProduct(alpha), model->buildStandards());
    // For a product sold in the EU, the pack's items come on top of the list's standards.
    EXPECT_EQ(model->standardsForProduct(beta).size(), model->buildStandards().size() + pack.size());
    const auto failing = model->productsFailingStandards();
    ASSERT_EQ(failing.size(), 1u);
    EXPECT_EQ(failing[0].id(), beta);
    EXPECT_FALSE(model->standardsStatus(alpha).needsCheck()); // no standard applies to Alpha
    EXPECT_TRUE(model->standardsStatus(beta).needsCheck());   // the other pack items are unchecked
}

TEST_F(StandardsModel, ABatchChecksEachProductInTurnWithProgress) {
    const Uuid alpha = addProduct(*harness.store, "Alpha");
    addProduct(*harness.store, "Beta");
    // The samples are there to be passed over: the batch totals below count only Alpha and Beta.
    harness.store->addSampleProducts(testNow);
    // Only Alpha gets a folder; Beta is still checked, without one.
    CodeLocation location{Uuid::random(), alpha, "/projects/alpha", {}, {SurfaceKind::iPhone}, "", testNow};
    harness.store->saveCodeLocations({location}, std::nullopt);
    harness.store->saveBuildStandards({BuildStandards::builtInStandard(0),
                                       BuildStandard{Uuid::random(), "Include analytics", true, 1, testNow}});
    await(model->reload());

    std::vector<std::filesystem::path> alphaFolders;
    // Stands in for the AI check and, besides returning the check, stores it. The second batch
    // relies on that: Alpha has a result for each owner standard in force and so counts as
    // current, while Beta throws before anything is stored and stays due.
    harness.engines->standards = [&](const PortfolioEntry& entry, const std::vector<std::filesystem::path>& folders,
                                     Date now) {
        if (entry.id() == alpha) alphaFolders = folders;
        if (entry.product.name == "Beta") throw std::runtime_error("The AI's response couldn't be used.");
        StandardsCheck check{Uuid::random(), entry.id(), "", {}, now};
        for (const BuildStandard& standard :
             BuildStandards::ownerStandards(harness.store->fetchStandardsForProductID(entry.id()))) {
            check.results.push_back(StandardResult{standard.id, standard.text, StandardVerdict::meets, "", ""});
        }
        harness.store->replaceStandardsCheck(check);
        return check;
    };
    std::vector<std::optional<AppModel::StandardsBatch>> progress;
    // Notes the batch's value at each change signal, so the order of the steps can be compared,
    // not just the end state.
    QObject::connect(model, &AppModel::standardsBatchChanged, model,
                     [&] { progress.push_back(model->standardsBatch()); });

    await(model->checkAllStandards());
    // The first number is the products finished, the second the total. There is no step {2, 2}:
    // after the last product the batch goes straight to nullopt. Beta's failure doesn't keep the
    // batch from ending.
    EXPECT_THAT(progress, ElementsAre(AppModel::StandardsBatch{0, 2}, AppModel::StandardsBatch{1, 2}, std::nullopt));
    std::vector<std::string> checked;
    // The engines note other calls as well, so only those of the standards check are compared.
    for (const std::string& call : harness.engines->noted()) {
        if (call.starts_with("checkStandards:")) checked.push_back(call);
    }
    EXPECT_THAT(checked, ElementsAre("checkStandards:Alpha", "checkStandards:Beta"));
    EXPECT_EQ(alphaFolders, std::vector<std::filesystem::path>{"/projects/alpha"});
    EXPECT_EQ(model->errorMessage(), "The AI's response couldn't be used.");
    EXPECT_TRUE(model->checkingStandards().empty());
    // A failed check counts as an attempt too, so Beta is in here beside Alpha.
    EXPECT_EQ(model->lastStandardsAttempt().size(), 2u);

    // Alpha's check is current now; only Beta is checked again.
    progress.clear();
    await(model->checkAllStandards());
    EXPECT_THAT(progress, ElementsAre(AppModel::StandardsBatch{0, 1}, std::nullopt));
}

TEST_F(StandardsModel, TheLatestReviewsAreTheWholeLatestSendOfTheProduct) {
    const Uuid alpha = addProduct(*harness.store, "Alpha");
    const Uuid beta = addProduct(*harness.store, "Beta");
    EXPECT_TRUE(model->latestStandardsReviews(alpha).empty());
    // Each review gets its own location, so several with the same product and sentAt make up one
    // send.
    auto review = [](const Uuid& product, Date sentAt) {
        StandardsReview made;
        made.id = Uuid::random();
        made.productID = product;
        made.locationID = Uuid::random();
        made.sentAt = sentAt;
        return made;
    };
    const StandardsReview first = review(alpha, testNow - 2h);
    const StandardsReview second = review(alpha, testNow - 1h);
    const StandardsReview third = review(alpha, testNow - 1h);
    const StandardsReview other = review(beta, testNow - 1h);
    // The second and third share Alpha's newest time and belong together; the first is an hour
    // older, and the last has the same time but is Beta's.
    harness.store->insertStandardsReviews({first, second, third, other});
    await(model->reload());
    std::vector<Uuid> latest;
    for (const StandardsReview& found : model->latestStandardsReviews(alpha)) latest.push_back(found.id);
    EXPECT_EQ(latest.size(), 2u);
    EXPECT_THAT(latest, ::testing::UnorderedElementsAre(second.id, third.id));

    // Sending: the sender gets the product and the time; a failure is shown and gives none.
    const PortfolioEntry entry = *model->entry(alpha);
    harness.engines->reviewSend = [&](const Uuid& productID, const std::string&, const std::vector<CodeLocation>&,
                                      Date sentAt) { return std::vector<StandardsReview>{review(productID, sentAt)}; };
    const auto sent = await(model->sendStandardsReview(entry, {}));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->at(0).sentAt, testNow);
    // Without a sender the send fails: the caller gets nullopt and the reason goes to
    // errorMessage().
    harness.engines->reviewSend = nullptr;
    EXPECT_EQ(await(model->sendStandardsReview(entry, {})), std::nullopt);
    EXPECT_EQ(model->errorMessage(), "No review in this test.");
}

// ---------------------------------------------------------------------------------------------------------
// Project folders and the roadmap.

TEST_F(StandardsModel, CodeLocationsAreSavedReplacedAndRemoved) {
    // A sample product: the icon search that follows each change passes samples over, so it has ended
    // before the test does.
    harness.store->addSampleProducts(testNow);
    const Uuid alpha = harness.store->fetchPortfolioEntries().at(0).id();
    await(model->reload());
    // This only opens the editor for the folder; locations are stored by the save calls below.
    model->detectCodeIn(*model->entry(alpha), "/projects/alpha app");
    ASSERT_TRUE(model->editor());
    EXPECT_EQ(model->editor()->kind(), Editor::Kind::detectCode);

    CodeLocation first{Uuid::random(), alpha, "/projects/alpha", {}, {SurfaceKind::iPhone}, "", testNow};
    await(model->saveCodeLocation({first}, std::nullopt));
    CodeLocation replacement = first;
    // With a new id, the old location can go only because its id is passed as the one to replace.
    replacement.id = Uuid::random();
    replacement.path = "/projects/alpha-2";
    await(model->saveCodeLocation({replacement}, first.id));
    ASSERT_EQ(model->entry(alpha)->locations.size(), 1u);
    EXPECT_EQ(model->entry(alpha)->locations[0].path, "/projects/alpha-2");
    // An empty list with an id to replace is a plain removal.
    await(model->saveCodeLocation({}, replacement.id));
    EXPECT_TRUE(model->entry(alpha)->locations.empty());
    // Removing an id nobody has is no error.
    await(model->removeCodeLocation(Uuid::random()));
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

TEST_F(StandardsModel, TheRoadmapListsTheLatestVersionOfEachBriefAndAcceptedWorkWithoutOne) {
    const Uuid alpha = addProduct(*harness.store, "Alpha");
    // Briefs with the same lineageID are versions of one brief.
    auto brief = [&](const Uuid& lineageID, std::int64_t version, Date createdAt) {
        DesignBrief made;
        made.id = Uuid::random();
        made.lineageID = lineageID;
        made.version = version;
        made.productID = alpha;
        made.productName = "Alpha";
        made.createdAt = createdAt;
        return made;
    };
    const Uuid twoVersions = Uuid::random();
    const DesignBrief other = brief(Uuid::random(), 1, testNow - 3h);
    const DesignBrief first = brief(twoVersions, 1, testNow - 2h);
    const DesignBrief second = brief(twoVersions, 2, testNow - 1h);
    for (const DesignBrief& made : {other, first, second}) harness.store->saveBrief(made);

    Recommendation waiting = sampleRecommendation(alpha, "Waiting", testNow - 3h);
    waiting.status = RecommendationStatus::accepted;
    Recommendation briefed = sampleRecommendation(alpha, "Briefed", testNow - 2h);
    briefed.status = RecommendationStatus::accepted;
    // The link runs through the lineage, not through the id of a single version, so it holds when
    // a new version is saved.
    briefed.briefLineageID = other.lineageID;
    const Recommendation proposed = sampleRecommendation(alpha, "Proposed", testNow - 1h);
    harness.store->insertRecommendations({waiting, briefed, proposed});
    await(model->reload());

    std::vector<Uuid> latest;
    for (const DesignBrief& found : model->latestBriefs()) latest.push_back(found.id);
    // One brief per lineage, newest first: version 2 from an hour ago, then the other brief from
    // three hours ago. Version 1 is hidden by version 2.
    EXPECT_EQ(latest, (std::vector<Uuid>{second.id, other.id}));
    std::vector<std::string> titles;
    for (const Recommendation& found : model->acceptedRecommendationsWithoutBrief()) titles.push_back(found.title);
    // Briefed drops out because it has a lineage, Proposed because it was never accepted.
    EXPECT_EQ(titles, std::vector<std::string>{"Waiting"});
}

TEST_F(StandardsModel, TheSuggestedReleaseCameOutAfterWorkStarted) {
    const Uuid alpha = addProduct(*harness.store, "Alpha");
    DesignBrief brief;
    brief.lineageID = Uuid::random();
    brief.productID = alpha;
    const Uuid surfaceID = harness.store->fetchPortfolioEntries().at(0).surfaces.at(0).id;
    // Ten days back, so that releases one and two days after the start still lie before testNow.
    const Date started = testNow - 10 * 24h;
    auto release = [&](const std::string& version, Date at) {
        return Release{Uuid::random(), alpha, surfaceID, version, at, "", false};
    };
    const Release onStart = release("1.0", started);
    harness.store->insertReleases({onStart});
    await(model->reload());
    EXPECT_EQ(model->suggestedShippingRelease(brief.lineageID), std::nullopt); // no item

    *harness.clock = started;
    // Starting work creates the roadmap item and takes startedAt from the clock, which is why the
    // clock is set first.
    await(model->setBriefStage(WorkStage::inProgress, brief, std::nullopt, std::nullopt));
    EXPECT_EQ(model->roadmapItemForLineage(brief.lineageID)->startedAt, started);
    // Only a release strictly later than the start is suggested; 1.0 came out at that very
    // instant.
    EXPECT_EQ(model->suggestedShippingRelease(brief.lineageID), std::nullopt); // on the start instant
    const Release older = release("1.1", started + 24h);
    const Release newer = release("1.2", started + 48h);
    harness.store->insertReleases({older, newer});
    await(model->reload());
    // Both 1.1 and 1.2 came after the start; the newer one is chosen.
    EXPECT_EQ(model->suggestedShippingRelease(brief.lineageID)->id, newer.id);
    EXPECT_EQ(model->releasesForProduct(alpha).size(), 3u);
    EXPECT_EQ(model->releaseWithID(older.id)->version, "1.1");

    // Shipped with that release; a failed measurement is shown and the stage stays.
    *harness.clock = testNow;
    harness.engines->measureFails = true;
    // The stage is saved even though the measurement fails, so a failure there must not undo the
    // shipping.
    await(model->setBriefStage(WorkStage::shipped, brief, newer.releasedAt, newer.id));
    const RoadmapItem item = *model->roadmapItemForLineage(brief.lineageID);
    EXPECT_EQ(item.stage, WorkStage::shipped);
    // The clock has moved on ten days, but shipping keeps the original start.
    EXPECT_EQ(item.startedAt, started);
    EXPECT_EQ(item.releaseID, newer.id);
    EXPECT_EQ(model->errorMessage(), "The outcomes couldn't be measured.");
    // Once the item has shipped there is nothing left to suggest, though 1.2 still lies after the
    // start.
    EXPECT_EQ(model->suggestedShippingRelease(brief.lineageID), std::nullopt);
    EXPECT_EQ(countOf(harness.engines->noted(), "measureOutcomes"), 2);
}

} // namespace
} // namespace bw::testsupport
