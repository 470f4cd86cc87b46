// The product-level operations: AI drafting of goal and profile, deleting products with their screen
// folders, the portfolio filter, sample products, capabilities, per-product look-ups and the schedule.

#include "app/model/AIConsentNeeded.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/PortfolioRecords.h"
#include "core/AIConnection.h"
#include "core/PortfolioEntry.h"
#include "core/ProductCapability.h"
#include "core/ProductProfile.h"
#include "core/RunSchedule.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

namespace bw::testsupport {
namespace {

namespace fs = std::filesystem;

// Compared word for word with the model's notice, so a change to the model's sentence has to be
// made here too.
constexpr const char* keptNotice =
    "Your confirmed goal and any profile you wrote were kept. Only AI-written parts were updated.";
// Unlike the notice above, this text is supplied by the test: it goes in through the scripted
// AgentError and must come out of errorMessage() unchanged.
constexpr const char* unusableDraft =
    "The AI's draft couldn't be used. Add a description or project folder, then try again.";

// Engines whose drafter answers as scripted, optionally only once the test opens its gate.
class DraftingEngines final : public UnavailableEngines {
public:
    std::vector<std::shared_ptr<const AgentProvider>> routedProviders(AgentJobType) override { return {}; }
    JobPreview preview(AgentJobType) override { return JobPreview{}; }

    // Records the call first, then waits, then fails or answers, so a call held at the gate or
    // ending in an error still counts in drafted. The lock covers only the recording; held through
    // the wait, it would keep a second product's draft from being recorded while the first is
    // held.
    DraftSaveOutcome draftProduct(const PortfolioEntry& entry, const std::vector<fs::path>& folders,
                                  std::stop_token) override {
        {
            std::lock_guard lock(mutex);
            drafted.push_back(entry.id());
            foldersGiven.push_back(folders);
        }
        // A default-constructed shared_future is not valid and must not be waited on, so tests
        // that set no gate pass straight through.
        if (gate.valid()) gate.wait();
        // A set failure wins over outcome; a null exception_ptr counts as false and lets the
        // outcome through.
        if (failure) std::rethrow_exception(failure);
        return outcome;
    }

    std::mutex mutex;
    // Grows in step with foldersGiven: the same index in both lists belongs to the same call.
    std::vector<Uuid> drafted;
    std::vector<std::vector<fs::path>> foldersGiven;
    // Shared, because drafts of several products can wait on the same promise at once.
    std::shared_future<void> gate;
    DraftSaveOutcome outcome;
    std::exception_ptr failure;
};

struct ProductFixture {
    ModelHarness harness;
    // Not owned: the factory in the constructor hands the engines over and keeps only this
    // pointer, for the tests to script and inspect.
    DraftingEngines* engines = nullptr;
    AppModel* model = nullptr;

    ProductFixture() {
        AppEnvironment environment = harness.environment();
        // The factory captures this, so a fixture has to stay where it was built and not be copied
        // or moved. The raw pointer is taken before the return gives the ownership away.
        environment.engines = [this](const EngineContext&) {
            auto made = std::make_unique<DraftingEngines>();
            engines = made.get();
            return made;
        };
        model = &harness.makeModel(std::move(environment));
    }

    // Writes straight to the store, so the model doesn't list the product until its entries are
    // refreshed. Without identifiers the product gets one iPhone surface: "Trail" becomes
    // com.example.Trail.
    Uuid addProduct(const std::string& name, std::map<SurfaceKind, std::string> identifiers = {}) {
        if (identifiers.empty()) identifiers[SurfaceKind::iPhone] = "com.example." + name;
        return harness.store->saveProduct(ProductDraft{name, "A product.", identifiers}, std::nullopt, testNow);
    }

    // Refreshes before looking up, because products are added behind the model. The result is
    // dereferenced unchecked, so the id must belong to a stored product. The caller gets a copy,
    // which later store changes don't touch.
    PortfolioEntry entryOf(const Uuid& id) {
        await(model->refreshEntries());
        return *model->entry(id);
    }

    fs::path screenFolder(const Uuid& id) const { return fs::path(harness.path("Screens")) / id.text(); }
    // Puts a file inside, so removing the folder has to work on one that isn't empty.
    void makeScreenFolder(const Uuid& id) const {
        fs::create_directories(screenFolder(id));
        std::ofstream(screenFolder(id) / "icon") << "png";
    }
};

TEST(ProductDrafting, DraftSavedIsToldOnlyWhenSomethingTheOwnerSettledWasKept) {
    // All four combinations of the two flags: either one alone is enough for the notice, and only
    // the case with neither stays silent.
    const struct {
        DraftSaveOutcome outcome;
        bool noticed;
    } cases[] = {
        {{.keptConfirmedGoal = true, .keptOwnerProfile = false}, true},
        {{.keptConfirmedGoal = false, .keptOwnerProfile = true}, true},
        {{.keptConfirmedGoal = true, .keptOwnerProfile = true}, true},
        {{.keptConfirmedGoal = false, .keptOwnerProfile = false}, false},
    };
    // A new fixture for each case, so no notice is carried over from the case before.
    for (const auto& c : cases) {
        ProductFixture fixture;
        AppModel& model = *fixture.model;
        const PortfolioEntry entry = fixture.entryOf(fixture.addProduct("Trail"));
        fixture.engines->outcome = c.outcome;
        // The store changed behind the model: the draft's refresh must show it.
        fixture.harness.store->saveProduct(ProductDraft{"Trail Maps", "A product.", {{SurfaceKind::iPhone, "x"}}},
                                           entry.id(), testNow);
        // Attached after the setup and just before the draft, so the count covers only what the
        // draft itself announces.
        QSignalSpy notices(&model, &AppModel::noticeChanged);

        await(model.draftProduct(entry));

        EXPECT_EQ(model.notice(), c.noticed ? std::optional<std::string>(keptNotice) : std::nullopt);
        EXPECT_EQ(notices.count(), c.noticed ? 1 : 0);
        if (c.noticed) {
            EXPECT_EQ(model.noticeTitle(), "Draft saved");
        }
        // The entry passed in still says "Trail"; "Trail Maps" exists only in the store, so seeing
        // it here means the entries were read again.
        EXPECT_EQ(model.entries().at(0).product.name, "Trail Maps");
        EXPECT_EQ(model.errorMessage(), std::nullopt);
        EXPECT_TRUE(model.draftingProducts().empty());
        EXPECT_EQ(model.connections().size(), ConnectionKey::builtIn().size()); // the state was re-read
    }
}

// Drafts twice with the same entry: first without any location, which must give an empty list,
// then with two locations set on the local copy alone.
TEST(ProductDrafting, TheDrafterGetsOneFolderPerLocationInOrder) {
    ProductFixture fixture;
    PortfolioEntry entry = fixture.entryOf(fixture.addProduct("Trail"));

    await(fixture.model->draftProduct(entry));

    const fs::path app = fixture.harness.path("app");
    fs::create_directories(app);
    CodeLocation bookmarked;
    // The recorded path and the bookmark disagree on purpose. The bookmark's bytes spell the
    // folder created above, and the expected list has that folder, so the bookmark wins over the
    // path. The second location has no bookmark and falls back to its path.
    bookmarked.path = "/moved/away/app/";
    const std::string appPath = app.string();
    bookmarked.bookmark.assign(appPath.begin(), appPath.end());
    CodeLocation plain;
    plain.path = "/srv/site";
    entry.locations = {bookmarked, plain};
    await(fixture.model->draftProduct(entry));

    ASSERT_EQ(fixture.engines->foldersGiven.size(), 2u);
    EXPECT_TRUE(fixture.engines->foldersGiven[0].empty());
    EXPECT_EQ(fixture.engines->foldersGiven[1], (std::vector<fs::path>{app, "/srv/site"}));
}

TEST(ProductDrafting, ASecondDraftOfTheSameProductWhileOneRunsReturnsAtOnce) {
    ProductFixture fixture;
    AppModel& model = *fixture.model;
    const PortfolioEntry trail = fixture.entryOf(fixture.addProduct("Trail"));
    const PortfolioEntry tally = fixture.entryOf(fixture.addProduct("Tally"));
    std::promise<void> open;
    // Has to be set before the first draft starts, or that draft would run through without
    // waiting.
    fixture.engines->gate = open.get_future().share();

    // A QCoro task starts running when it is called, up to its first suspension, so the product is
    // already marked as busy on the next line although nothing has been awaited.
    QCoro::Task<void> first = model.draftProduct(trail);
    EXPECT_EQ(model.draftingProducts(), AppModel::IDSet{trail.id()});
    // The gate is still shut here: if this call waited for the running draft, the await could not
    // finish.
    await(model.draftProduct(trail)); // returns at once, asks nothing
    QCoro::Task<void> other = model.draftProduct(tally);
    EXPECT_EQ(model.draftingProducts(), (AppModel::IDSet{trail.id(), tally.id()}));

    // Must come before the two awaits below, since both drafts are held until the promise is
    // fulfilled.
    open.set_value();
    await(std::move(first));
    await(std::move(other));
    // Three calls but two drafts: one for Trail, one for Tally, and none for the repeated Trail.
    EXPECT_EQ(fixture.engines->drafted.size(), 2u);
    EXPECT_TRUE(model.draftingProducts().empty());
}

// Two kinds of failure take different ways to the owner: unusable output becomes the error
// message, while missing consent raises the consent request and leaves the error message alone.
TEST(ProductDrafting, FailuresAreRoutedAndLeaveNothingBusy) {
    {
        ProductFixture fixture;
        AppModel& model = *fixture.model;
        const PortfolioEntry entry = fixture.entryOf(fixture.addProduct("Trail"));
        fixture.engines->failure = std::make_exception_ptr(AgentError::invalidOutput(unusableDraft));
        await(model.draftProduct(entry));
        EXPECT_EQ(model.errorMessage(), unusableDraft);
        EXPECT_EQ(model.notice(), std::nullopt);
        EXPECT_TRUE(model.draftingProducts().empty());
        EXPECT_EQ(model.connections().size(), ConnectionKey::builtIn().size());

        // An immediate retry goes ahead.
        fixture.engines->failure = nullptr;
        // A kept goal makes the retry visible through its notice. Had the failed draft left the
        // product marked as busy, the retry would return at once and the notice would stay empty.
        fixture.engines->outcome.keptConfirmedGoal = true;
        await(model.draftProduct(entry));
        EXPECT_EQ(model.notice(), keptNotice);
    }
    {
        ProductFixture fixture;
        AppModel& model = *fixture.model;
        const PortfolioEntry entry = fixture.entryOf(fixture.addProduct("Trail"));
        // Set beforehand to show that the consent path neither replaces nor clears a message that
        // is already there.
        model.setErrorMessage(std::string("Earlier."));
        fixture.engines->failure = std::make_exception_ptr(AIConsentNeeded());
        await(model.draftProduct(entry));
        EXPECT_TRUE(model.consentRequested());
        EXPECT_EQ(model.errorMessage(), "Earlier.");
        EXPECT_TRUE(model.draftingProducts().empty());
    }
}

// Three folders cover the cleanup: the deleted product's goes, the one whose id matches no product
// goes with it, and the remaining product's stays with its content.
TEST(ProductDeletion, TheShownProductGivesWayToTheOverviewAndTakesItsScreenFolder) {
    ProductFixture fixture;
    AppModel& model = *fixture.model;
    const Uuid trail = fixture.addProduct("Trail");
    const Uuid tally = fixture.addProduct("Tally");
    const Uuid gone = Uuid::random(); // a folder left by a product deleted long ago
    for (const Uuid& id : {trail, tally, gone}) fixture.makeScreenFolder(id);
    await(model.refreshEntries());
    model.setRoute(Route::product(trail));

    await(model.deleteProduct(trail));

    EXPECT_EQ(model.route(), Route::overview());
    ASSERT_EQ(model.entries().size(), 1u);
    EXPECT_EQ(model.entries()[0].id(), tally);
    EXPECT_FALSE(fs::exists(fixture.screenFolder(trail)));
    EXPECT_FALSE(fs::exists(fixture.screenFolder(gone)));
    EXPECT_TRUE(fs::exists(fixture.screenFolder(tally) / "icon"));
    EXPECT_EQ(model.errorMessage(), std::nullopt);

    model.setRoute(Route::product(tally));
    // Added to the store without a refresh and not the product on show, so deleting it must leave
    // the route on Tally.
    const Uuid third = fixture.addProduct("Third");
    await(model.deleteProduct(third));
    EXPECT_EQ(model.route(), Route::product(tally));
}

TEST(ProductDeletion, AStoreFailureLeavesEntriesFoldersAndRouteAlone) {
    ProductFixture fixture;
    AppModel& model = *fixture.model;
    const Uuid trail = fixture.addProduct("Trail");
    fixture.makeScreenFolder(trail);
    const Uuid stale = Uuid::random();
    fixture.makeScreenFolder(stale);
    await(model.refreshEntries());
    model.setRoute(Route::product(trail));
    // With the table renamed, statements on product fail in the store, while the model still holds
    // the entries it read before.
    fixture.harness.store->write([](Connection& c) { c.execute("ALTER TABLE product RENAME TO productAway"); });

    await(model.deleteProduct(trail));

    ASSERT_TRUE(model.errorMessage().has_value());
    EXPECT_EQ(model.entries().size(), 1u);
    EXPECT_EQ(model.route(), Route::product(trail));
    // The leftover folder would go in a successful deletion, so its survival shows that a failed
    // one doesn't reach the folder cleanup.
    EXPECT_TRUE(fs::exists(fixture.screenFolder(stale)));
}

TEST(PortfolioView, TheFilterKeepsProductsWithASurfaceOfItsKind) {
    ProductFixture fixture;
    AppModel& model = *fixture.model;
    fixture.addProduct("Both", {{SurfaceKind::iPhone, "com.both"}, {SurfaceKind::android, "com.both"}});
    fixture.addProduct("Site", {{SurfaceKind::website, "https://site.example"}});
    await(model.refreshEntries());

    EXPECT_EQ(model.filteredEntries(), model.entries());
    // "Both" also has an iPhone surface, so one matching surface is enough to be kept; "Site" has
    // only a website and drops out.
    model.setPlatformFilter(SurfaceKind::android);
    ASSERT_EQ(model.filteredEntries().size(), 1u);
    EXPECT_EQ(model.filteredEntries()[0].product.name, "Both");
}

TEST(SampleProducts, RemovingThemLeavesTheirPageAndFoldersButNotTheRealOnes) {
    ProductFixture fixture;
    AppModel& model = *fixture.model;
    const Uuid real = fixture.addProduct("Real");
    await(model.refreshEntries());
    EXPECT_FALSE(model.hasSampleProducts());

    await(model.addSampleProducts());
    ASSERT_GT(model.entries().size(), 1u);
    EXPECT_TRUE(model.hasSampleProducts());
    Uuid sample;
    // Any sample will do for the route, so the last one found is used. Every entry gets a folder,
    // the real product's included, to tell the removed ones from the kept one.
    for (const PortfolioEntry& entry : model.entries()) {
        if (entry.product.isSample) sample = entry.id();
        fixture.makeScreenFolder(entry.id());
    }
    model.setRoute(Route::product(sample));

    await(model.removeSampleProducts());
    EXPECT_FALSE(model.hasSampleProducts());
    ASSERT_EQ(model.entries().size(), 1u);
    EXPECT_EQ(model.route(), Route::overview());
    EXPECT_FALSE(fs::exists(fixture.screenFolder(sample)));
    EXPECT_TRUE(fs::exists(fixture.screenFolder(real)));

    // No samples are left for this second removal, and a route to a real product must survive it.
    model.setRoute(Route::product(real));
    await(model.removeSampleProducts());
    EXPECT_EQ(model.route(), Route::product(real));
}

TEST(Capabilities, RemovingDeletesTheOwnersAndDismissesFoundOnes) {
    ProductFixture fixture;
    AppModel& model = *fixture.model;
    const Uuid product = fixture.addProduct("Trail");
    ProductCapability owner;
    owner.id = Uuid::random();
    owner.productID = product;
    owner.title = "Offline maps";
    owner.source = CapabilitySource::owner;
    owner.createdAt = testNow;
    // Copied for the shared fields, but it needs an id of its own: adding under the same id would
    // update the owner's capability instead.
    ProductCapability found = owner;
    found.id = Uuid::random();
    found.title = "Sign in";
    found.source = CapabilitySource::project;
    await(model.addCapability(owner));
    await(model.addCapability(found));
    owner.detail = "Whole regions.";
    await(model.addCapability(owner)); // same id: updated, not added
    ASSERT_EQ(model.entry(product)->capabilities.size(), 2u);

    await(model.removeCapability(owner));
    await(model.removeCapability(found));
    // Both are gone from the entry, although the store keeps one row: a dismissed capability is
    // hidden from the portfolio, not erased.
    EXPECT_TRUE(model.entry(product)->capabilities.empty());
    const std::vector<ProductCapability> stored = fixture.harness.store->fetchCapabilities();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, found.id);
    EXPECT_TRUE(stored[0].isDismissed);
}

TEST(ProductLookups, ABriefIsTheLatestVersionOfTheRecommendationsLineage) {
    ProductFixture fixture;
    AppModel& model = *fixture.model;
    const Uuid product = Uuid::random();
    const Uuid lineage = Uuid::random();
    Recommendation decided = sampleRecommendation(product, "Offline maps", testNow);
    DesignBrief first;
    first.id = Uuid::random();
    first.lineageID = lineage;
    first.productID = product;
    first.recommendationIDs = {decided.id};
    // The copy keeps the lineage and the listed recommendation; only the id and the version
    // differ, so both briefs match and the order of the list decides.
    DesignBrief second = first;
    second.id = Uuid::random();
    second.version = 2;
    model.setBriefs({second, first}); // newest first

    EXPECT_EQ(model.briefForRecommendation(decided), std::nullopt); // listed by a brief, but no lineage of its own
    decided.briefLineageID = lineage;
    EXPECT_EQ(model.briefForRecommendation(decided)->version, 2);
    // Both briefs still list this recommendation, but the lineage it names has none, so nothing is
    // found.
    decided.briefLineageID = Uuid::random();
    EXPECT_EQ(model.briefForRecommendation(decided), std::nullopt);
}

TEST(ProductLookups, ListsAreSlicedByProductInTheModelsOrder) {
    ProductFixture fixture;
    AppModel& model = *fixture.model;
    const Uuid mine = Uuid::random();
    const Uuid other = Uuid::random();
    // An hour newer than the proposed one and separated from it by another product's entry: the
    // slice must skip that entry, keep the order, and not drop the parked status.
    Recommendation parked = sampleRecommendation(mine, "Parked", testNow);
    parked.status = RecommendationStatus::parked;
    const Recommendation proposed = sampleRecommendation(mine, "Proposed", testNow - std::chrono::hours(1));
    model.setRecommendations({parked, sampleRecommendation(other, "Theirs", testNow), proposed});
    model.setFindings({sampleFinding(other, "Theirs", testNow), sampleFinding(mine, "Mine", testNow)});

    EXPECT_EQ(model.recommendationsForProduct(mine), (std::vector<Recommendation>{parked, proposed}));
    ASSERT_EQ(model.findingsForProduct(mine).size(), 1u);
    EXPECT_EQ(model.findingsForProduct(mine)[0].title, "Mine");
    EXPECT_TRUE(model.runsForProduct(mine).empty());
}

TEST(ResearchSchedule, SavingInsertsThenUpdatesAndShowsInThePortfolio) {
    ProductFixture fixture;
    AppModel& model = *fixture.model;
    const Uuid product = fixture.addProduct("Trail");
    await(model.refreshEntries());
    EXPECT_EQ(model.entry(product)->schedule, std::nullopt);

    RunSchedule schedule;
    schedule.productID = product;
    schedule.weekdays = {2};
    schedule.hour = 9;
    schedule.isEnabled = true;
    schedule.confirmedAt = testNow;
    // The test doesn't refresh the entries after this, so saving has to bring the schedule into
    // the portfolio by itself.
    await(model.saveSchedule(schedule));
    EXPECT_EQ(model.entry(product)->schedule, schedule);
    // Same product with another weekday: the second save must replace the stored schedule, and the
    // comparison covers the whole record, not just the days.
    schedule.weekdays = {2, 5};
    await(model.saveSchedule(schedule));
    EXPECT_EQ(model.entry(product)->schedule, schedule);
    EXPECT_EQ(model.errorMessage(), std::nullopt);
}

} // namespace
} // namespace bw::testsupport
