// The first read of a start: the entries and the counts come at once, the recommendations are read, ordered
// and counted on a worker and handed over in one move; meanwhile the window answers, and the screens that
// show recommendations say they are being read. What is handed over equals a read made on the spot, and what
// is derived from it follows every later change.

#include "app/kit/Palette.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/PortfolioRecords.h"
#include "app/views/board/BoardCards.h"
#include "app/views/board/DecisionsView.h"
#include "store/ColumnCoding.h"
#include "store/Database.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

namespace bw::testsupport {
namespace {

using namespace std::chrono_literals;

// What a read made on the spot gives: the held recommendations, the proposed ones in board order, the
// evidence they cite and the counts.
struct Expected {
    std::vector<Recommendation> held;
    std::vector<Uuid> proposedInOrder;
    std::vector<Uuid> cited;
    std::int64_t proposed = 0;
    std::int64_t parked = 0;
};

Expected readOnTheSpot(PortfolioStore& store) {
    Expected expected;
    expected.held = store.fetchOpenRecommendations(AppModel::declinedHeld);
    std::vector<Recommendation> proposed;
    for (const Recommendation& row : expected.held) {
        if (row.status == RecommendationStatus::proposed) proposed.push_back(row);
        if (row.status == RecommendationStatus::parked) ++expected.parked;
        expected.cited.insert(expected.cited.end(), row.evidenceIDs.begin(), row.evidenceIDs.end());
    }
    expected.proposed = static_cast<std::int64_t>(proposed.size());
    for (const Recommendation& row : PriorityOrder::sorted(proposed)) expected.proposedInOrder.push_back(row.id);
    std::sort(expected.cited.begin(), expected.cited.end());
    expected.cited.erase(std::unique(expected.cited.begin(), expected.cited.end()), expected.cited.end());
    return expected;
}

std::vector<Uuid> proposedInModelOrder(const AppModel& model) {
    std::vector<Uuid> ids;
    for (const std::size_t at : model.proposedOrder()) ids.push_back(model.recommendations()[at].id);
    return ids;
}

// The findings held are each product's newest with those the held recommendations cite.
void expectHolds(const AppModel& model, PortfolioStore& store, const Expected& expected) {
    EXPECT_TRUE(model.hasReadRecommendations());
    EXPECT_EQ(model.recommendations(), expected.held);
    EXPECT_EQ(proposedInModelOrder(model), expected.proposedInOrder);
    EXPECT_EQ(model.findings(), store.fetchRecentFindings(AppModel::findingsHeldPerProduct, expected.cited));
    EXPECT_EQ(model.proposedRecommendationCount(), expected.proposed);
    EXPECT_EQ(model.parkedRecommendationCount(), expected.parked);
}

// Runs the event loop until `done` holds, for at most a few seconds.
bool runUntil(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

TEST(FirstRead, TheWindowAnswersWhileTheRecommendationsAreReadAndTakesThemOverInOneMove) {
    kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
    ModelHarness harness;
    // Two products, each with 3 parked recommendations and the rest awaiting.
    for (const char* name : {"Trailmark", "Pocket Ledger"}) {
        addProductWithRecords(*harness.store, name, testNow, {.recommendations = 20, .parked = 3});
    }
    std::int64_t waitingInEntries = 0;
    for (const PortfolioEntry& entry : harness.store->fetchPortfolioEntries()) waitingInEntries += entry.waitingRecommendations;
    const Expected expected = readOnTheSpot(*harness.store);
    ASSERT_GT(expected.proposed, 0);
    ASSERT_EQ(expected.parked, 6);
    AppModel& model = harness.makeModel();

    // Once the entries are handed over, the store is held up: the read of the recommendations waits for it.
    std::promise<void> holding;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread holder;
    bool counted = false;
    QObject::connect(&model, &AppModel::entriesChanged, &model, [&] {
        if (holder.joinable()) return;
        // The counts came with the entries, not after them.
        counted = model.proposedRecommendationCount() == waitingInEntries && model.parkedRecommendationCount() == 6;
        holder = std::thread([&] {
            harness.store->database().exclusive([&](Connection&) {
                holding.set_value();
                released.wait();
            });
        });
        holding.get_future().wait();
    });
    QSignalSpy handedOver(&model, &AppModel::recommendationsChanged);
    bool done = false;
    const auto reloading = [&]() -> QCoro::Task<void> {
        co_await model.reload();
        done = true;
    };
    QCoro::Task<void> task = reloading();

    ASSERT_TRUE(runUntil([&] { return holder.joinable(); }));
    EXPECT_TRUE(counted);
    // The read is under way: the entries and counts are there, the recommendations not yet.
    EXPECT_EQ(model.entries().size(), 2U);
    EXPECT_FALSE(model.hasReadRecommendations());
    EXPECT_FALSE(model.hasLoaded());
    EXPECT_TRUE(model.recommendations().empty());
    EXPECT_EQ(model.proposedRecommendationCount(), waitingInEntries);
    EXPECT_EQ(model.parkedRecommendationCount(), 6);
    EXPECT_EQ(handedOver.count(), 0);

    // A click is answered meanwhile: the route changes, and the Decisions screen made now says it is reading
    // rather than that nothing waits.
    bool answered = false;
    QTimer::singleShot(0, &model, [&] {
        model.setRoute(Route::decisions());
        answered = true;
    });
    EXPECT_TRUE(runUntil([&] { return answered; }));
    EXPECT_EQ(model.route(), Route::decisions());
    DecisionsView view(model);
    view.resize(1000, 800);
    view.show();
    EXPECT_TRUE(view.readingState()->isVisible());
    EXPECT_FALSE(view.emptyState()->isVisible());
    EXPECT_TRUE(view.cards().empty());
    EXPECT_FALSE(done);

    release.set_value();
    ASSERT_TRUE(runUntil([&] { return done; }));
    holder.join();
    EXPECT_TRUE(model.hasLoaded());
    EXPECT_EQ(handedOver.count(), 1) << "handed over in one move";
    expectHolds(model, *harness.store, expected);
    EXPECT_FALSE(view.readingState()->isVisible());
    EXPECT_FALSE(view.emptyState()->isVisible());
    ASSERT_FALSE(view.cards().empty());
    EXPECT_EQ(view.awaitingCount(), static_cast<std::size_t>(expected.proposed));
    EXPECT_EQ(view.cards().front()->recommendation().id, expected.proposedInOrder.front());
}

TEST(FirstRead, AnEmptyFirstReadEndsTheWait) {
    ModelHarness harness;
    harness.store->saveProduct(ProductDraft{"Trailmark", "", {}}, std::nullopt, testNow);
    AppModel& model = harness.makeModel();
    EXPECT_FALSE(model.hasReadRecommendations());
    QSignalSpy changed(&model, &AppModel::recommendationsChanged);
    await(model.reload());
    EXPECT_TRUE(model.hasReadRecommendations());
    EXPECT_EQ(changed.count(), 1) << "the screens waiting for the read hear of it";
    EXPECT_EQ(model.proposedRecommendationCount(), 0);
    await(model.reload());
    EXPECT_EQ(changed.count(), 1);
}

// The order and the cited evidence handed over are made again after each change, as a read on the spot gives.
TEST(FirstRead, WhatIsDerivedFromTheHeldListFollowsEachChange) {
    ModelHarness harness;
    const Uuid product = addProductWithRecords(*harness.store, "Trailmark", testNow, {.recommendations = 12, .parked = 2});
    AppModel& model = harness.makeModel();
    await(model.reload());
    expectHolds(model, *harness.store, readOnTheSpot(*harness.store));

    const auto awaiting = [&] { return proposedInModelOrder(model); };
    const Finding fresh = sampleFinding(product, "Fresh", testNow);
    harness.store->insertFindings({fresh});
    struct Change {
        const char* name;
        std::function<void()> write;
    };
    const std::vector<Change> changes{
        {"the last awaiting one ranked first",
         [&] { harness.store->saveOwnerRanks({awaiting().back()}); }},
        {"the first awaiting one accepted", [&] { harness.store->acceptRecommendations({awaiting().front()}); }},
        {"a new one citing new evidence",
         [&] {
             Recommendation added = sampleRecommendation(product, "New", testNow + 1min);
             added.evidenceIDs = {fresh.id};
             added.userImpact = RatingLevel::high;
             harness.store->insertRecommendations({added});
         }},
        {"one deleted",
         [&] {
             const Uuid gone = awaiting()[1];
             harness.store->write(
                 [&](Connection& c) { c.execute("DELETE FROM recommendation WHERE id = ?", {toSql(gone)}); });
         }},
        {"one assigned from outside the reload",
         [&] {
             // The oldest awaiting one, made of high impact: it moves up.
             std::vector<Recommendation> held = model.recommendations();
             const auto oldest = std::find_if(held.rbegin(), held.rend(), [](const Recommendation& row) {
                 return row.status == RecommendationStatus::proposed && row.userImpact != RatingLevel::high;
             });
             ASSERT_NE(oldest, held.rend());
             oldest->userImpact = RatingLevel::high;
             model.setRecommendations(held);
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // Asked before the change, so that a kept order would show.
        ASSERT_FALSE(model.proposedOrder().empty());
        change.write();
        const bool assigned = std::string(change.name).find("outside") != std::string::npos;
        if (assigned) {
            std::vector<Recommendation> proposed;
            for (const Recommendation& row : model.recommendations()) {
                if (row.status == RecommendationStatus::proposed) proposed.push_back(row);
            }
            std::vector<Uuid> ids;
            for (const Recommendation& row : PriorityOrder::sorted(proposed)) ids.push_back(row.id);
            EXPECT_EQ(awaiting(), ids);
            continue;
        }
        await(model.reload());
        ASSERT_EQ(model.errorMessage(), std::nullopt);
        expectHolds(model, *harness.store, readOnTheSpot(*harness.store));
    }
}


// The order handed over is kept through later reloads by placing each changed row, never by sorting the whole
// list again: after every kind of change it is the order a whole sort gives, rows that tie on every term of
// the priority order (created at the same moment, of the same impact) included.
TEST(FirstRead, TheKeptOrderIsTheOneAWholeSortGivesAfterEachKindOfChange) {
    using namespace std::chrono_literals;
    ModelHarness harness;
    const Uuid product = harness.store->saveProduct(ProductDraft{"Trailmark", "", {}}, std::nullopt, testNow - 48h);
    // Pairs created at the same moment with the same impact, and one parked.
    std::vector<Recommendation> rows;
    for (int pair = 0; pair < 4; ++pair) {
        for (int twin = 0; twin < 2; ++twin) {
            Recommendation row =
                sampleRecommendation(product, "Pair " + std::to_string(pair), testNow - std::chrono::hours(pair));
            row.userImpact = pair % 2 == 0 ? RatingLevel::medium : RatingLevel::high;
            rows.push_back(row);
        }
    }
    Recommendation parked = sampleRecommendation(product, "Parked", testNow - 10h);
    parked.status = RecommendationStatus::parked;
    parked.parkedPriority = RatingLevel::low;
    parked.parkedAt = testNow - 10h;
    rows.push_back(parked);
    harness.store->insertRecommendations(rows);
    AppModel& model = harness.makeModel();
    await(model.reload());
    ASSERT_EQ(proposedInModelOrder(model), readOnTheSpot(*harness.store).proposedInOrder);
    // The Decisions screen shows its cards in the order kept.
    kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
    DecisionsView view(model);
    view.resize(1000, 800);
    view.show();
    const auto shownIDs = [&] {
        while (view.isBuilding()) QCoreApplication::processEvents();
        std::vector<Uuid> ids;
        for (const ReorderableCard* card : view.cards()) ids.push_back(card->recommendation().id);
        return ids;
    };

    const auto awaiting = [&] { return proposedInModelOrder(model); };
    const auto setColumn = [&](const std::string& assignment, const Uuid& id) {
        harness.store->write([&](Connection& c) {
            c.execute("UPDATE recommendation SET " + assignment + " WHERE id = ?", {toSql(id)});
        });
    };
    struct Change {
        const char* name;
        std::function<void()> write;
    };
    const std::vector<Change> changes{
        {"two joining at the moment of held ones, with their impact",
         [&] {
             Recommendation first = sampleRecommendation(product, "Twin A", testNow - 1h);
             first.userImpact = RatingLevel::high;
             Recommendation second = sampleRecommendation(product, "Twin B", testNow - 2h);
             second.userImpact = RatingLevel::medium;
             harness.store->insertRecommendations({first, second});
         }},
        {"the parked one restored", [&] { harness.store->restoreRecommendation(parked.id); }},
        {"the first awaiting one parked", [&] { setColumn("status = 'parked'", awaiting().front()); }},
        {"a tied one's impact raised", [&] { setColumn("userImpact = 'high'", awaiting().back()); }},
        {"two ranked by the owner, the last first", [&] {
             const std::vector<Uuid> order = awaiting();
             harness.store->saveOwnerRanks({order.back(), order[order.size() / 2]});
         }},
        {"one of a tied pair deleted, one accepted and one added, at once",
         [&] {
             const std::vector<Uuid> order = awaiting();
             harness.store->write(
                 [&](Connection& c) { c.execute("DELETE FROM recommendation WHERE id = ?", {toSql(order[2])}); });
             harness.store->acceptRecommendations({order[3]});
             harness.store->insertRecommendations({sampleRecommendation(product, "Late", testNow - 3h)});
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        change.write();
        await(model.reload());
        ASSERT_EQ(model.errorMessage(), std::nullopt);
        ASSERT_EQ(model.recommendations(), harness.store->fetchOpenRecommendations(AppModel::declinedHeld));
        const Expected expected = readOnTheSpot(*harness.store);
        EXPECT_EQ(awaiting(), expected.proposedInOrder);
        EXPECT_EQ(model.proposedRecommendationCount(), expected.proposed);
        EXPECT_EQ(shownIDs(), expected.proposedInOrder);
        EXPECT_EQ(view.awaitingCount(), expected.proposedInOrder.size());
    }
}

} // namespace
} // namespace bw::testsupport
