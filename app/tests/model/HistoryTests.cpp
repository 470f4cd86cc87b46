// The long histories on a real database: the model holds every recommendation that is not declined with the
// most recently declined ones and each product's newest findings with the cited ones; the store's counts
// and pages give the rest, and changes keep what is held a head of the store's order.

#include "app/tests/ModelTestSupport.h"
#include "app/tests/PortfolioRecords.h"
#include "store/ChangeTracking.h"
#include "store/ColumnCoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <random>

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

// Differential: random writes (decisions, batches declined or created at one moment, edits and deletions
// straight into the table, as another process makes them) and after each one the model's incremental reload
// against a fresh read. The held list is the store's own read with as many declined ones as are held, order
// and ties included; the held declined ones are the head of the store's pages, so "Show more" reads exactly
// the rest; the counts the model keeps from the changes are the store's, and each product's rows the held
// list's; and a fresh model agrees on every count and list.
TEST(HistoryDifferential, AnIncrementalReloadHoldsWhatAFreshReadGivesTiesIncluded) {
    ModelHarness harness;
    const Uuid product = addProductWithRecords(*harness.store, "Trailmark", testNow, {.recommendations = 40});
    // A second product, so that counts kept per product are told apart.
    const Uuid other = addProductWithRecords(*harness.store, "Lowfield", testNow, {.recommendations = 12});
    // One research run's worth created at one moment, and 150 declined in one batch.
    std::vector<Recommendation> batch;
    for (int index = 0; index < 160; ++index) {
        batch.push_back(sampleRecommendation(product, "Batch " + std::to_string(index), testNow - 50h));
    }
    harness.store->insertRecommendations(batch);
    std::vector<Uuid> batchIDs = idsOf(batch);
    batchIDs.resize(150);
    harness.store->declineRecommendations(batchIDs, DeclineReason::notDoing, "", testNow - 10h);

    AppModel& model = harness.makeModel();
    await(model.reload());
    ASSERT_EQ(model.errorMessage(), std::nullopt);

    std::mt19937 random(7411);
    const auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
    // A few moments only, so that rows tie on them.
    const auto moment = [&] { return testNow - std::chrono::hours(10 * static_cast<int>(pick(4))); };
    std::vector<Recommendation> stored;
    const auto anyID = [&](std::optional<RecommendationStatus> status) -> std::optional<Uuid> {
        std::vector<Uuid> ids;
        for (const Recommendation& r : stored) {
            if (!status || r.status == *status) ids.push_back(r.id);
        }
        if (ids.empty()) return std::nullopt;
        return ids[pick(ids.size())];
    };
    const auto sql = [&](const std::string& statement, SqlParams params) {
        harness.store->write([&](Connection& c) { c.execute(statement, params); });
    };
    int created = 0;
    // Each product's rows and their revision at the step before.
    std::map<Uuid, std::pair<std::vector<Recommendation>, std::uint64_t>> seenBefore;
    constexpr int steps = 80;
    for (int step = 0; step < steps; ++step) {
        stored = harness.store->fetchRecommendations();
        std::string what;
        switch (pick(8)) {
        case 0: {
            what = "decline a batch at one moment";
            std::vector<Uuid> ids;
            for (std::size_t count = 1 + pick(12); count > 0; --count) {
                if (auto id = anyID(RecommendationStatus::proposed)) ids.push_back(*id);
            }
            harness.store->declineRecommendations(ids, DeclineReason::disagree, "", moment());
            break;
        }
        case 1:
            what = "restore a declined one";
            if (auto id = anyID(RecommendationStatus::declined)) harness.store->restoreRecommendation(*id);
            break;
        case 2:
            what = "accept or park one";
            if (auto id = anyID(std::nullopt)) {
                if (pick(2) == 0) harness.store->acceptRecommendations({*id});
                else harness.store->parkRecommendation(*id, RatingLevel::high, "", testNow);
            }
            break;
        case 3:
        case 4:
            what = "note on a declined one, as the knowledge audit writes it";
            if (auto id = anyID(RecommendationStatus::declined)) {
                sql("UPDATE recommendation SET possiblyBuilt = ? WHERE id = ?", {toSql("Maybe " + std::to_string(step)), toSql(*id)});
            }
            break;
        case 5:
            what = "a declined one's date moved";
            if (auto id = anyID(RecommendationStatus::declined)) {
                sql("UPDATE recommendation SET declinedAt = ? WHERE id = ?", {toSql(moment()), toSql(*id)});
            }
            break;
        case 6: {
            what = "a run's recommendations created at one moment, some declined at once";
            std::vector<Recommendation> added;
            const Date at = moment();
            const Uuid to = pick(3) == 0 ? other : product;
            for (std::size_t count = 1 + pick(6); count > 0; --count) {
                added.push_back(sampleRecommendation(to, "Added " + std::to_string(++created), at));
                if (pick(2) == 0) {
                    added.back().status = RecommendationStatus::declined;
                    added.back().declinedAt = moment();
                }
            }
            harness.store->insertRecommendations(added);
            break;
        }
        case 7:
            what = "one deleted";
            if (auto id = anyID(std::nullopt)) sql("DELETE FROM recommendation WHERE id = ?", {toSql(*id)});
            break;
        }
        SCOPED_TRACE("step " + std::to_string(step) + ": " + what);
        await(model.reload());
        ASSERT_EQ(model.errorMessage(), std::nullopt);

        const std::vector<Uuid> everyDeclined = allDeclined(*harness.store);
        const std::vector<Uuid> held = idsOf(model.declinedRecommendations());
        ASSERT_LE(held.size(), everyDeclined.size());
        ASSERT_EQ(held, std::vector<Uuid>(everyDeclined.begin(), everyDeclined.begin() + static_cast<std::ptrdiff_t>(held.size())));
        ASSERT_EQ(model.recommendations(), harness.store->fetchOpenRecommendations(static_cast<std::int64_t>(held.size())));
        // Each product's rows, from the index kept with the held list, are the held list's rows of the product,
        // and their revision moved whenever they changed.
        for (const Uuid& of : {product, other}) {
            std::vector<Recommendation> ofThat;
            for (const Recommendation& item : model.recommendations()) {
                if (item.productID == of) ofThat.push_back(item);
            }
            ASSERT_EQ(model.recommendationsForProduct(of), ofThat);
            const std::uint64_t revision = model.productRecommendationsRevision(of);
            auto& [rowsBefore, revisionBefore] = seenBefore[of];
            if (ofThat != rowsBefore) {
                ASSERT_NE(revision, revisionBefore);
            }
            rowsBefore = ofThat;
            revisionBefore = revision;
        }
        const std::vector<Recommendation> rest =
            await(model.readDeclinedRecommendations(static_cast<std::int64_t>(held.size()), 100000));
        std::vector<Uuid> shown = held;
        for (const Recommendation& item : rest) shown.push_back(item.id);
        ASSERT_EQ(shown, everyDeclined);

        // The counts, against the store's.
        stored = harness.store->fetchRecommendations();
        const auto storedWith = [&](RecommendationStatus status) {
            return std::count_if(stored.begin(), stored.end(), [&](const Recommendation& r) { return r.status == status; });
        };
        ASSERT_EQ(model.proposedRecommendationCount(), storedWith(RecommendationStatus::proposed));
        ASSERT_EQ(model.parkedRecommendationCount(), storedWith(RecommendationStatus::parked));
        ASSERT_EQ(model.declinedRecommendationCount(), storedWith(RecommendationStatus::declined));
        const std::map<Uuid, EntryCounts> counts = harness.store->fetchPortfolioEntryCounts();
        ASSERT_EQ(model.entries().size(), 2u);
        for (const PortfolioEntry& entry : model.entries()) {
            auto found = counts.find(entry.id());
            ASSERT_EQ(entry.waitingRecommendations, found == counts.end() ? 0 : found->second.waitingRecommendations)
                << entry.product.name;
        }

        // A fresh model now and then (each one reads every table).
        if (step % 10 != 9) continue;
        AppModel fresh(harness.store, harness.environment());
        await(fresh.reload());
        ASSERT_EQ(fresh.errorMessage(), std::nullopt);
        ASSERT_EQ(model.declinedRecommendationCount(), fresh.declinedRecommendationCount());
        ASSERT_EQ(model.declinedRecommendationCount(product), fresh.declinedRecommendationCount(product));
        ASSERT_EQ(model.proposedRecommendations(), fresh.proposedRecommendations());
        ASSERT_EQ(model.parkedRecommendations(), fresh.parkedRecommendations());
        ASSERT_EQ(model.declinedRecommendationCount(other), fresh.declinedRecommendationCount(other));
        ASSERT_EQ(model.entries(), fresh.entries());
    }
}

} // namespace
} // namespace bw::testsupport
