// The long histories on a real database: the model holds every recommendation that is not declined with the
// most recently declined ones and each product's newest findings with the cited ones; the store's counts
// and pages give the rest, and changes keep what is held a head of the store's order.

#include "app/tests/ModelTestSupport.h"
#include "app/tests/PortfolioRecords.h"
#include "store/ColumnCoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace bw::testsupport {
namespace {

using namespace std::chrono_literals;

std::vector<Uuid> idsOf(const std::vector<Recommendation>& items) {
    std::vector<Uuid> ids;
    for (const Recommendation& item : items) ids.push_back(item.id);
    return ids;
}

std::vector<Uuid> idsOf(const std::vector<Finding>& items) {
    std::vector<Uuid> ids;
    for (const Finding& item : items) ids.push_back(item.id);
    return ids;
}

// Every declined recommendation in the Parked Log's order, read from the store in one page.
std::vector<Uuid> allDeclined(PortfolioStore& store) { return idsOf(store.fetchDeclinedRecommendations(0, 100000)); }

class HistoryTest : public ::testing::Test {
protected:
    static constexpr int declined = static_cast<int>(AppModel::declinedHeld) + 30;
    ModelHarness harness;
    Uuid product;

    void SetUp() override {
        // 150 recommendations: the oldest 130 declined, 5 parked and 15 awaiting a decision.
        product = addProductWithRecords(*harness.store, "Trailmark", testNow,
                                        {.findings = 8, .recommendations = 150, .briefs = 0, .declined = declined,
                                         .parked = 5});
    }

    std::vector<Recommendation> heldDeclined(const AppModel& model) { return model.declinedRecommendations(); }
};

TEST_F(HistoryTest, TheModelHoldsTheOpenRecommendationsAndTheMostRecentlyDeclined) {
    AppModel& model = harness.makeModel();
    await(model.reload());
    ASSERT_EQ(model.errorMessage(), std::nullopt);

    EXPECT_EQ(model.recommendations().size(), 20u + static_cast<std::size_t>(AppModel::declinedHeld));
    EXPECT_EQ(model.proposedRecommendationCount(), 15);
    EXPECT_EQ(model.parkedRecommendationCount(), 5);
    EXPECT_EQ(model.declinedRecommendationCount(), declined);
    const std::vector<Uuid> everyDeclined = allDeclined(*harness.store);
    ASSERT_EQ(everyDeclined.size(), static_cast<std::size_t>(declined));
    const std::vector<Uuid> head(everyDeclined.begin(), everyDeclined.begin() + AppModel::declinedHeld);
    EXPECT_EQ(idsOf(heldDeclined(model)), head);
    // Still newest created first.
    EXPECT_TRUE(std::is_sorted(model.recommendations().begin(), model.recommendations().end(),
                               [](const Recommendation& a, const Recommendation& b) { return a.createdAt > b.createdAt; }));

    // The rest a page at a time, following on from what is held.
    const std::vector<Recommendation> next = await(model.readDeclinedRecommendations(AppModel::declinedHeld, 20));
    EXPECT_EQ(idsOf(next), std::vector<Uuid>(everyDeclined.begin() + AppModel::declinedHeld,
                                             everyDeclined.begin() + AppModel::declinedHeld + 20));
    EXPECT_EQ(await(model.readDeclinedRecommendations(declined, 20)).size(), 0u);
}

TEST_F(HistoryTest, DecisionsKeepTheHeldDeclinedAHeadOfTheStoresOrder) {
    AppModel& model = harness.makeModel();
    await(model.reload());
    const std::vector<Recommendation> proposed = model.proposedRecommendations();
    ASSERT_GE(proposed.size(), 2u);

    struct Step {
        std::string what;
        std::function<void()> write;
        std::int64_t count;
    };
    const std::vector<Recommendation> declinedBefore = heldDeclined(model);
    const std::vector<Step> steps{
        {"decline one", [&] { harness.store->declineRecommendations({proposed[0].id}, DeclineReason::disagree, "", testNow + 1h); },
         declined + 1},
        {"restore a held one",
         [&] { harness.store->restoreRecommendation(declinedBefore[3].id); }, declined},
        {"restore the newest", [&] { harness.store->restoreRecommendation(proposed[0].id); }, declined - 1},
        // Declined long ago (an older date than any held): it stays in the store's pages.
        {"decline with an old date",
         [&] { harness.store->declineRecommendations({proposed[1].id}, DeclineReason::notDoing, "", testNow - 100h); },
         declined},
        // A change to a declined one that is not held leaves it out.
        {"edit an old declined one",
         [&] {
             const Uuid old = allDeclined(*harness.store).back();
             harness.store->write(
                 [&](Connection& c) { c.execute("UPDATE recommendation SET title = 'Renamed' WHERE id = ?", {toSql(old)}); });
         },
         declined},
    };
    for (const Step& step : steps) {
        step.write();
        await(model.reload());
        ASSERT_EQ(model.errorMessage(), std::nullopt) << step.what;
        EXPECT_EQ(model.declinedRecommendationCount(), step.count) << step.what;
        const std::vector<Uuid> everyDeclined = allDeclined(*harness.store);
        const std::vector<Uuid> held = idsOf(heldDeclined(model));
        ASSERT_LE(held.size(), everyDeclined.size()) << step.what;
        EXPECT_EQ(held, std::vector<Uuid>(everyDeclined.begin(), everyDeclined.begin() + held.size())) << step.what;
        // The pages after the held ones give the rest, so the log can show every declined one.
        const std::vector<Recommendation> rest =
            await(model.readDeclinedRecommendations(static_cast<std::int64_t>(held.size()), 100000));
        EXPECT_EQ(held.size() + rest.size(), everyDeclined.size()) << step.what;
        // Every recommendation that is not declined is held as stored.
        std::vector<Recommendation> open = harness.store->fetchOpenRecommendations(0);
        std::vector<Recommendation> heldOpen;
        for (const Recommendation& item : model.recommendations()) {
            if (item.status != RecommendationStatus::declined) heldOpen.push_back(item);
        }
        EXPECT_EQ(heldOpen, open) << step.what;
    }
}

TEST_F(HistoryTest, FindingsAreEachProductsNewestWithTheCitedOnesAndTheRestIsReadOnDemand) {
    // 40 findings, the oldest cited by an awaiting recommendation.
    std::vector<Finding> findings;
    for (int index = 0; index < 40; ++index) {
        findings.push_back(sampleFinding(product, "Finding " + std::to_string(index), testNow - 1000h + std::chrono::hours(index)));
    }
    harness.store->insertFindings(findings);
    Recommendation citing = sampleRecommendation(product, "Cites the oldest", testNow);
    citing.evidenceIDs = {findings[0].id};
    harness.store->insertRecommendations({citing});

    AppModel& model = harness.makeModel();
    await(model.reload());
    const std::vector<Finding> whole = harness.store->fetchFindings(product);
    ASSERT_EQ(whole.size(), 48u);
    EXPECT_EQ(model.findingCount(product), 48);
    const std::vector<Finding> held = model.findingsForProduct(product);
    std::vector<Uuid> expected = idsOf(std::vector<Finding>(whole.begin(), whole.begin() + AppModel::findingsHeldPerProduct));
    expected.push_back(findings[0].id);
    EXPECT_EQ(idsOf(held), expected);
    // Evidence stays at hand for the inspector.
    EXPECT_TRUE(model.findingWithID(findings[0].id).has_value());
    EXPECT_FALSE(model.findingWithID(findings[1].id).has_value());

    EXPECT_EQ(idsOf(await(model.readFindings(product, 0, 100))), idsOf(whole));
    EXPECT_EQ(idsOf(await(model.readFindings(product, 45, 10))), idsOf(std::vector<Finding>(whole.begin() + 45, whole.end())));

    // A recommendation that comes to cite another old finding brings it in.
    Recommendation another = sampleRecommendation(product, "Cites another", testNow + 1min);
    another.evidenceIDs = {findings[1].id};
    harness.store->insertRecommendations({another});
    await(model.reload());
    EXPECT_TRUE(model.findingWithID(findings[1].id).has_value());
    EXPECT_EQ(model.findingCount(product), 48);
}

} // namespace
} // namespace bw::testsupport
