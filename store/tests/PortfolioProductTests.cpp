/*
 * Follows products through the store: creating and editing them with their surfaces, adding
 * versions of goals and profiles, deleting them, and adding or removing the samples. Goals and
 * profiles grow by new versions, and drafted versions give way once the owner has saved their own.
 * The tests write through the store's methods but mostly read the tables back directly, so they
 * see each row and version. Times are passed in, which lets creation and confirmation dates be
 * compared exactly.
 */
#include "store/SampleData.h"
#include "store/tests/PortfolioFixtures.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

using namespace testsupport;

class ProductTest : public ::testing::Test {
protected:
    std::shared_ptr<PortfolioStore> store = PortfolioStore::inMemory();

    // Ordering by rowid gives the order in which the rows were inserted, so the tests can check
    // the order in which surfaces are written.
    std::vector<Surface> surfacesOf(const Uuid& productID) {
        return fetchEvery<Surface>(*store, "WHERE \"productID\" = ? ORDER BY rowid", {toSql(productID)});
    }
    // Sorted by version, so index 0 holds version 1 and index 1 holds version 2.
    std::vector<ProductGoal> goalsOf(const Uuid& productID) {
        return fetchEvery<ProductGoal>(*store, "WHERE \"productID\" = ? ORDER BY \"version\"", {toSql(productID)});
    }
    std::vector<ProductProfile> profilesOf(const Uuid& productID) {
        return fetchEvery<ProductProfile>(*store, "WHERE \"productID\" = ? ORDER BY \"version\"", {toSql(productID)});
    }
};

const GoalDraft goal{"Help hikers", "Casual hikers", "Routes finished", "Companion", ""};
// The blank second feature is there on purpose: saving has to drop it and keep only "Maps".
const ProfileDraft profile{"Offline first", {"Maps", "  "}, {"Plan a hike"}};

TEST_F(ProductTest, NewProductIsTrimmedAndGetsItsSurfacesInKindOrder) {
    // The website is listed before the iPhone here, yet the rows are expected the other way round:
    // they are written in the order of the kinds, not of the draft.
    const ProductDraft draft{" \nTrailmark  ", "  Offline hiking\n",
                             {{SurfaceKind::website, "trailmark.example"}, {SurfaceKind::iPhone, " com.trailmark "}}};
    const Uuid id = store->saveProduct(draft, std::nullopt, t0);

    const auto product = fetch<Product>(*store, id);
    ASSERT_TRUE(product);
    EXPECT_EQ(*product, (Product{id, "Trailmark", "Offline hiking", false, t0, std::nullopt}));
    const auto surfaces = surfacesOf(id);
    ASSERT_EQ(surfaces.size(), 2u);
    EXPECT_EQ(surfaces[0].kind, SurfaceKind::iPhone);
    EXPECT_EQ(surfaces[0].identifier, "com.trailmark");
    EXPECT_EQ(surfaces[1].kind, SurfaceKind::website);
    EXPECT_EQ(surfaces[1].identifier, "https://trailmark.example");
}

TEST_F(ProductTest, EditingKeepsMatchingSurfacesAndReplacesTheRest) {
    const Uuid id = store->saveProduct(
        {"Trailmark", "", {{SurfaceKind::iPhone, "com.old"}, {SurfaceKind::android, "com.old"}}}, std::nullopt, t0);
    const Surface iPhone = surfacesOf(id)[0];

    // Surfaces are matched by kind. The iPhone row stays and takes the new identifier, the android
    // row is removed, and mac is added with the time of the edit.
    EXPECT_EQ(store->saveProduct({"Trailmark 2", "New", {{SurfaceKind::iPhone, "com.new"}, {SurfaceKind::mac, ""}}},
                                 id, t0 + 1h),
              id);
    const auto surfaces = surfacesOf(id);
    ASSERT_EQ(surfaces.size(), 2u);
    // A copy of the old row with only the identifier changed. Comparing it whole shows that the
    // surface's ID and creation time survive the edit.
    Surface kept = iPhone;
    kept.identifier = "com.new";
    EXPECT_EQ(surfaces[0], kept);
    EXPECT_EQ(surfaces[1].kind, SurfaceKind::mac);
    EXPECT_EQ(surfaces[1].createdAt, t0 + 1h);
    const auto product = fetch<Product>(*store, id);
    EXPECT_EQ(product->name, "Trailmark 2");
    // An edit leaves the product's creation time alone, although a later time was passed in.
    EXPECT_EQ(product->createdAt, t0);
}

TEST_F(ProductTest, EditingAMissingProductFailsBeforeWriting) {
    try {
        store->saveProduct({"Ghost", "", {{SurfaceKind::iPhone, "x"}}}, Uuid::random(), t0);
        FAIL() << "expected productNotFound";
    } catch (const StoreError& error) {
        EXPECT_EQ(error, StoreError::productNotFound());
        EXPECT_STREQ(error.what(), "That product no longer exists.");
    }
    // Passing an ID always means editing. A missing product must not be created under that ID, nor
    // may a surface be left behind without one.
    EXPECT_EQ(rowCount(*store, "product"), 0);
    EXPECT_EQ(rowCount(*store, "surface"), 0);
}

TEST_F(ProductTest, OwnerGoalIsConfirmedAndNotRepeated) {
    const Uuid id = store->saveProduct({"Trailmark", "", {}}, std::nullopt, t0);
    // A drafted goal with the same texts is confirmed by the owner's save.
    EXPECT_EQ(store->saveProfileDraft(goal, profile, id, t0), (DraftSaveOutcome{false, false}));
    GoalDraft padded = goal;
    padded.purpose = "  Help hikers\n";
    store->saveGoal(padded, id, t0 + 1s);
    // Texts are compared after trimming, so this goal equals the one saved a second earlier. No
    // third version appears, and confirmedAt stays at t0 + 1s.
    store->saveGoal(goal, id, t0 + 2s);

    const auto goals = goalsOf(id);
    ASSERT_EQ(goals.size(), 2u);
    // The drafted version is not changed. The owner's confirmation is stored as a new version 2
    // with the same texts.
    EXPECT_EQ(goals[0].confirmedAt, std::nullopt);
    EXPECT_EQ(goals[1].version, 2);
    EXPECT_EQ(goals[1].purpose, "Help hikers");
    EXPECT_EQ(goals[1].confirmedAt, t0 + 1s);
}

TEST_F(ProductTest, DraftsNeverGoOverTheOwnersWork) {
    const Uuid id = store->saveProduct({"Trailmark", "", {}}, std::nullopt, t0);
    EXPECT_EQ(store->saveProfileDraft(goal, profile, id, t0), (DraftSaveOutcome{false, false}));
    // Drafts do not hold each other back: the same draft saved again adds another version as long
    // as the owner has saved nothing.
    EXPECT_EQ(store->saveProfileDraft(goal, profile, id, t0 + 1s), (DraftSaveOutcome{false, false}));
    auto profiles = profilesOf(id);
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[1].source, ProfileSource::ai);
    EXPECT_EQ(profiles[1].features, std::vector<std::string>{"Maps"});

    store->saveGoal(goal, id, t0 + 2s);
    store->saveProfile(profile, id, t0 + 3s);
    store->saveProfile(profile, id, t0 + 4s); // always a new version
    // Both flags are now true because the owner has saved a goal and a profile, and the draft
    // writes neither.
    EXPECT_EQ(store->saveProfileDraft(goal, profile, id, t0 + 5s), (DraftSaveOutcome{true, true}));
    // Two drafted goals and the owner's one make three, so the last draft added nothing. The four
    // profiles are likewise two drafts and two from the owner.
    EXPECT_EQ(goalsOf(id).size(), 3u);
    profiles = profilesOf(id);
    ASSERT_EQ(profiles.size(), 4u);
    EXPECT_EQ(profiles[3].source, ProfileSource::owner);
    EXPECT_EQ(profiles[3].version, 4);
}

TEST_F(ProductTest, DeletingAProductTakesWhatHangsOnItButKeepsAgentJobs) {
    const Uuid id = store->saveProduct({"Trailmark", "", {{SurfaceKind::iPhone, "com.t"}}}, std::nullopt, t0);
    store->saveGoal(goal, id, t0);
    store->saveProfile(profile, id, t0);
    store->startRun(id, RunTrigger::manual, t0);
    store->insertRecommendations({makeRecommendation(id)});
    // The job refers to the product, but it is a record of work done and has to outlive it.
    const AgentJob job{Uuid::random(), AgentJobType::proposeRecommendations, id, "anthropic.plan",
                       AgentJobStatus::succeeded, std::nullopt, std::nullopt, t0, t0 + 1s};
    insertOne(*store, job);

    EXPECT_TRUE(store->deleteProduct(id));
    // Deleting a product that is already gone is not an error; the result just says that nothing
    // was deleted.
    EXPECT_FALSE(store->deleteProduct(id));
    for (const char* table : {"product", "surface", "productGoal", "productProfile", "productRun", "recommendation"}) {
        EXPECT_EQ(rowCount(*store, table), 0) << table;
    }
    const auto kept = fetch<AgentJob>(*store, job.id);
    ASSERT_TRUE(kept);
    // The reference is emptied instead of the row being deleted with the product, so the job names
    // no product that does not exist.
    EXPECT_EQ(kept->productID, std::nullopt);
}

TEST_F(ProductTest, SamplesAreAddedAsGivenAndRemovedTogether) {
    const Uuid own = store->saveProduct({"Mine", "", {}}, std::nullopt, t0);
    // Only products marked as samples count, so the owner's product is not touched.
    EXPECT_EQ(store->removeSampleProducts(), 0);
    store->addSampleProducts(t0);

    const auto& samples = SampleData::samples();
    const auto products = fetchEvery<Product>(*store, "WHERE \"isSample\" = 1 ORDER BY rowid");
    // An assertion that stops the test, because the loop below uses one index for both lists.
    ASSERT_EQ(products.size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(products[i].name, samples[i].name);
        EXPECT_EQ(products[i].summary, samples[i].summary);
        const auto surfaces = surfacesOf(products[i].id);
        ASSERT_EQ(surfaces.size(), samples[i].surfaces.size());
        for (std::size_t s = 0; s < surfaces.size(); ++s) {
            EXPECT_EQ(std::pair(surfaces[s].kind, surfaces[s].identifier), samples[i].surfaces[s]);
        }
        const auto goals = goalsOf(products[i].id);
        // A sample may come without a goal, and then none is stored. One that has a goal gets it
        // already confirmed at the time of adding.
        EXPECT_EQ(goals.size(), samples[i].goal ? 1u : 0u);
        if (samples[i].goal) {
            EXPECT_EQ(goals[0].draft(), *samples[i].goal);
            EXPECT_EQ(goals[0].confirmedAt, t0);
        }
    }
    EXPECT_EQ(rowCount(*store, "productProfile"), 0);

    store->addSampleProducts(t0); // a second set
    // Adding samples does not look for earlier ones, so there are two full sets by now. Removal
    // takes both at once and counts products, not their surfaces or goals.
    EXPECT_EQ(store->removeSampleProducts(), static_cast<std::int64_t>(2 * samples.size()));
    EXPECT_EQ(fetchEvery<Product>(*store).size(), 1u);
    EXPECT_TRUE(fetch<Product>(*store, own));
}

} // namespace
} // namespace bw
