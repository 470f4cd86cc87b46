// Reloading the model from a real database: every table read in turn, quiet when nothing changed, and a
// failing read leaving what came before it fresh.

#include "agents/AgentProvider.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/PortfolioRecords.h"
#include "store/ColumnCoding.h"
#include "core/AIConnection.h"
#include "core/EUCompliancePack.h"
#include "core/PortfolioDigest.h"
#include "core/ReExploration.h"
#include "core/ReviewSyncState.h"
#include "core/RoutingSettings.h"
#include "core/UsageLedger.h"

#include <QMetaMethod>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

namespace bw::testsupport {
namespace {

// Counts every change signal of the model, by name.
class ChangeCounter {
public:
    // The walk starts at methodOffset(), so signals inherited from QObject are not spied on, and
    // slots and invokable methods are passed over. Counting begins at construction: a test does
    // its setup first and creates the counter just before the step it measures.
    explicit ChangeCounter(AppModel& model) {
        const QMetaObject& meta = AppModel::staticMetaObject;
        for (int index = meta.methodOffset(); index < meta.methodCount(); ++index) {
            const QMetaMethod method = meta.method(index);
            if (method.methodType() != QMetaMethod::Signal) continue;
            // The map is keyed by bare name and emplace keeps an existing entry, so of several
            // signals sharing a name only the first one met is counted.
            spies_.emplace(method.name().toStdString(), std::make_unique<QSignalSpy>(&model, method));
        }
    }
    // The signals that fired at least once.
    std::map<std::string, int> fired() const {
        // Signals that stayed silent are left out, not listed with a zero. A test can therefore
        // compare the whole map against the exact set it expects, with an empty map meaning no
        // signal at all, while at() on a silent signal throws and fails the test.
        std::map<std::string, int> counts;
        for (const auto& [name, spy] : spies_) {
            if (spy->count() > 0) counts[name] = static_cast<int>(spy->count());
        }
        return counts;
    }

private:
    // QSignalSpy is a QObject and cannot be copied or moved, hence the pointers. Counts add up for
    // as long as the counter lives and there is no reset, so a separate measurement needs a new
    // counter.
    std::map<std::string, std::unique_ptr<QSignalSpy>> spies_;
};

// With nothing saved, the schedule and the pack setting still come back as filled-in values, while
// the builder profile and the App Store Connect settings stay nullopt. Callers have to handle both
// kinds of "not set".
TEST(Reload, AnEmptyDatabaseGivesEmptyTablesAndTheStoredDefaults) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    await(model.reload());
    EXPECT_TRUE(model.hasLoaded());
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    EXPECT_TRUE(model.entries().empty());
    EXPECT_TRUE(model.recommendations().empty());
    EXPECT_TRUE(model.runs().empty());
    EXPECT_TRUE(model.metricStates().empty());
    EXPECT_EQ(model.digestSchedule(), (DigestSchedule{1, 2, 8, false, std::nullopt}));
    EXPECT_EQ(model.euPackSetting(), (StandardsPackSetting{"eu-compliance", false, {}}));
    EXPECT_EQ(model.builderProfile(), std::nullopt);
    EXPECT_EQ(model.appStoreConnectSettings(), std::nullopt);
}

TEST(Reload, TheSamplePortfolioLoadsAndASecondReloadWakesNobody) {
    ModelHarness harness(ModelHarness::Database::onDisk);
    harness.store->addSampleProducts(testNow);
    const Uuid product = harness.store->fetchPortfolioEntries().front().product.id;
    harness.store->insertRecommendations({sampleRecommendation(product, "Offline maps", testNow)});
    AppModel& model = harness.makeModel();

    {
        // The inner scope ends this counter before the second reload, which then gets its own
        // counter starting from zero.
        ChangeCounter counter(model);
        await(model.reload());
        const auto fired = counter.fired();
        EXPECT_EQ(fired.at("entriesChanged"), 1);
        EXPECT_EQ(fired.at("recommendationsChanged"), 1);
        EXPECT_EQ(fired.at("hasLoadedChanged"), 1);
        EXPECT_FALSE(fired.contains("briefsChanged")); // still empty
    }
    ASSERT_EQ(model.entries().size(), 4u);
    EXPECT_EQ(model.entries().front().product.name, "Harborlight"); // by name
    EXPECT_TRUE(model.entries().front().product.isSample);
    // The one recommendation is the one inserted above; the sample products bring none of their
    // own.
    EXPECT_EQ(model.recommendations().size(), 1u);

    ChangeCounter counter(model);
    await(model.reload());
    // Comparing with an empty map covers each signal the counter spies on, so a signal added to
    // the model later is held to the same silence without a change here.
    EXPECT_EQ(counter.fired(), (std::map<std::string, int>{}));
}

// A reload after one recommendation was accepted names the one product it touched, in the recommendations'
// notice and in the entries' (whose waiting count it moved); the selection hears only of an id it lost.
TEST(Reload, AfterOneAcceptedTheNoticesNameOnlyItsProduct) {
    ModelHarness harness(ModelHarness::Database::onDisk);
    const Uuid first = addProductWithRecords(*harness.store, "Trailmark", testNow);
    const Uuid second = addProductWithRecords(*harness.store, "Pocket Ledger", testNow);
    AppModel& model = harness.makeModel();
    await(model.reload());
    // Looks the entry up afresh on each call, because a reload may replace the entries and leave
    // an older pointer or value stale. The product must exist, since the result is dereferenced
    // unchecked.
    const auto waiting = [&model](const Uuid& product) { return model.findEntry(product)->waitingRecommendations; };
    const std::int64_t firstWaiting = waiting(first);
    const std::int64_t secondWaiting = waiting(second);
    Uuid accepted;
    Uuid kept;
    // There is no break, so each id ends up as the last proposed recommendation of its product.
    // Which one it is does not matter, only that it still counts as waiting.
    for (const Recommendation& item : model.recommendations()) {
        if (item.status != RecommendationStatus::proposed) continue;
        if (item.productID == second) accepted = item.id;
        if (item.productID == first) kept = item.id;
    }
    // An id the loop never assigned is still nil. Stopping here keeps the rest from accepting or
    // selecting a recommendation that does not exist.
    ASSERT_FALSE(accepted.isNil());
    ASSERT_FALSE(kept.isNil());
    // Selected before the counter is created, so this change is not counted among the signals of
    // the reload.
    model.setSelection({kept});

    std::vector<RecommendationsChange> recommendations;
    QObject::connect(&model, &AppModel::recommendationsChangedIn,
                     [&recommendations](const RecommendationsChange& change) { recommendations.push_back(change); });
    std::vector<EntriesChange> entries;
    QObject::connect(&model, &AppModel::entriesChangedIn,
                     [&entries](const EntriesChange& change) { entries.push_back(change); });
    ChangeCounter counter(model);
    harness.store->acceptRecommendations({accepted});
    await(model.reload());
    // The exact map also proves what stayed quiet: selectionChanged is absent because the selected
    // recommendation belongs to the other product and still exists.
    EXPECT_EQ(counter.fired(), (std::map<std::string, int>{{"entriesChanged", 1},
                                                           {"entriesChangedIn", 1},
                                                           {"recommendationsChanged", 1},
                                                           {"recommendationsChangedIn", 1}}));
    EXPECT_EQ(recommendations, (std::vector{RecommendationsChange{.wholeList = false, .products = {second}}}));
    EXPECT_EQ(entries, (std::vector{EntriesChange{.wholeList = false, .changed = {second}}}));
    EXPECT_EQ(waiting(second), secondWaiting - 1);
    EXPECT_EQ(waiting(first), firstWaiting);

    // The selected one goes: the selection hears of it.
    harness.store->write([&kept](Connection& c) {
        c.execute("DELETE FROM recommendation WHERE id = ?", {toSql(kept)});
    });
    await(model.reload());
    EXPECT_TRUE(model.selection().empty());
    // The counter has run since before the first reload, whose exact map held no selectionChanged,
    // so this single count comes from the deletion.
    EXPECT_EQ(counter.fired().at("selectionChanged"), 1);
    // The vector holds the notices of both reloads, so the last one is the deletion's. It names
    // the first product, though the row that would tell its product is already gone from the
    // table.
    EXPECT_EQ(recommendations.back(), (RecommendationsChange{.wholeList = false, .products = {first}}));
    EXPECT_EQ(waiting(first), firstWaiting - 1);
}

// Entries, recommendations, findings and runs are read before the briefs, and themes after them.
// Breaking the briefs' table therefore splits the model into a fresh part and a part left as it
// was.
TEST(Reload, AFailingReadLeavesTheEarlierReadsFreshAndTheLaterOnesAsTheyWere) {
    ModelHarness harness(ModelHarness::Database::onDisk);
    const Uuid first = addProductWithRecords(*harness.store, "Trailmark", testNow, {.voiceItems = 4});
    AppModel& model = harness.makeModel();
    await(model.reload());
    ASSERT_EQ(model.briefs().size(), 2u);
    ASSERT_EQ(model.themes().size(), 4u);
    const auto briefsBefore = model.briefs();
    const auto themesBefore = model.themes();
    const Uuid gone = Uuid::random();
    // One id that no recommendation has and one that is real: pruning, when it happens, must drop
    // the first and keep the second.
    model.setSelection({gone, model.recommendations().front().id});

    // A second product adds rows to the tables on both sides of the failure, so fresh and stale
    // differ in size: recommendations go from 10 to 20 if read, while themes stay at 4 instead of
    // 8 if not.
    addProductWithRecords(*harness.store, "Pocket Ledger", testNow, {.voiceItems = 4});
    // The fifth read (the briefs) fails from now on.
    harness.store->write([](Connection& c) { c.execute("ALTER TABLE designBrief RENAME TO designBriefAway"); });

    await(model.reload());
    EXPECT_TRUE(model.hasLoaded());
    ASSERT_TRUE(model.errorMessage().has_value());
    // The message has to name the table that could not be read, so the failure can be traced from
    // what the model reports.
    EXPECT_NE(model.errorMessage()->find("designBrief"), std::string::npos) << *model.errorMessage();
    EXPECT_FALSE(model.consentRequested());
    EXPECT_EQ(model.entries().size(), 2u);
    EXPECT_EQ(model.recommendations().size(), 20u);
    EXPECT_EQ(model.findings().size(), 16u);
    EXPECT_EQ(model.runs().size(), 8u);
    EXPECT_EQ(model.briefs(), briefsBefore);
    EXPECT_EQ(model.themes(), themesBefore);
    EXPECT_TRUE(model.selection().contains(gone)); // not pruned after a failure

    harness.store->write([](Connection& c) { c.execute("ALTER TABLE designBriefAway RENAME TO designBrief"); });
    // Cleared by hand so that the check after the next reload speaks for that reload alone.
    model.setErrorMessage(std::nullopt);
    await(model.reload());
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    // No row was written since the failed reload, yet briefs go from 2 to 4 and themes from 4 to
    // 8. Tables that a failed reload did not get through must stay due for reading, or the second
    // product's rows would never appear.
    EXPECT_EQ(model.briefs().size(), 4u);
    EXPECT_EQ(model.themes().size(), 8u);
    EXPECT_FALSE(model.selection().contains(gone));
    // A reload that completes prunes the selection again: the unknown id is gone and the real
    // recommendation stays selected.
    EXPECT_EQ(model.selection().size(), 1u);
    EXPECT_TRUE(std::any_of(model.entries().begin(), model.entries().end(),
                            [&](const PortfolioEntry& entry) { return entry.product.id == first; }));
}

TEST(Reload, KeepsTheNewest200Runs) {
    ModelHarness harness;
    const Uuid product = harness.store->saveProduct(ProductDraft{"Trailmark", "", {}}, std::nullopt, testNow);
    // Runs start at seconds 0 to 249. Keeping the newest 200 drops seconds 0 to 49, so the list,
    // newest first, runs from 249 down to 50.
    for (int index = 0; index < 250; ++index) {
        harness.store->startRun(product, RunTrigger::manual, testNow + std::chrono::seconds(index));
    }
    AppModel& model = harness.makeModel();
    await(model.reload());
    ASSERT_EQ(model.runs().size(), 200u);
    EXPECT_EQ(model.runs().front().startedAt, testNow + std::chrono::seconds(249));
    EXPECT_EQ(model.runs().back().startedAt, testNow + std::chrono::seconds(50));
}

TEST(Reload, CopiesInPendingRecordsKeepTheirValues) {
    ModelHarness harness;
    const Uuid product = harness.store->saveProduct(ProductDraft{"Trailmark", "", {}}, std::nullopt, testNow);
    const Recommendation recommendation = sampleRecommendation(product, "Offline maps", testNow);
    harness.store->insertRecommendations({recommendation});
    AppModel& model = harness.makeModel();
    await(model.reload());
    // The selected recommendation is a copy of its own, not a reference into the list. After the
    // reload the list shows the accepted status while the copy keeps the proposed one, so a
    // pending record does not change under whoever is using it.
    model.setSelectedRecommendation(model.recommendations().front());

    harness.store->acceptRecommendations({recommendation.id});
    await(model.reload());
    EXPECT_EQ(model.recommendations().front().status, RecommendationStatus::accepted);
    EXPECT_EQ(model.selectedRecommendation()->status, RecommendationStatus::proposed);
}

TEST(Reload, TablesWithoutWritesSinceTheLastReloadAreNotReadAgain) {
    ModelHarness harness;
    addProductWithRecords(*harness.store, "Trailmark", testNow);
    AppModel& model = harness.makeModel();
    await(model.reload());
    ASSERT_EQ(model.errorMessage(), std::nullopt);

    // Tables moved out of the way without a row written: a reload that read them would fail.
    const auto renameAll = [&](const std::string& from, const std::string& to) {
        // The arguments are suffixes, not table names: ("", "Away") turns product into
        // productAway, and ("Away", "") turns it back.
        harness.store->write([&](Connection& c) {
            for (const char* table : {"recommendation", "designBrief", "product", "userVoiceItem", "finding",
                                      "metricSyncState", "opportunity"}) {
                c.execute("ALTER TABLE \"" + std::string(table) + from + "\" RENAME TO \"" + table + to + "\"");
            }
        });
    };
    renameAll("", "Away");
    await(model.reload());
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    // The ten recommendations are still there although their table could not have been read, so
    // they were carried over from the first reload.
    EXPECT_EQ(model.recommendations().size(), 10u);
    renameAll("Away", "");

    // A write to one of them makes the next reload read it (and only what depends on it).
    harness.store->acceptRecommendations({model.recommendations().front().id});
    await(model.reload());
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    EXPECT_EQ(model.recommendations().front().status, RecommendationStatus::accepted);
}

TEST(Reload, ChangedRecommendationsAreReadAloneAndAgreeWithAWholeRead) {
    using namespace std::chrono_literals;
    ModelHarness harness;
    const Uuid product = addProductWithRecords(*harness.store, "Trailmark", testNow);
    AppModel& model = harness.makeModel();
    await(model.reload());
    // A copy, because the reloads below change the model's list while the test goes on picking ids
    // by their old positions.
    const std::vector<Recommendation> before = model.recommendations();
    ASSERT_EQ(before.size(), 10u);

    // One accepted, one deleted, one added as the newest and one between two older ones.
    harness.store->acceptRecommendations({before[3].id});
    harness.store->write(
        [&](Connection& c) { c.execute("DELETE FROM recommendation WHERE id = ?", {toSql(before[5].id)}); });
    // "Newest" is dated past testNow and "Between" 30 seconds after an existing row, so the new
    // rows belong at the front and in the middle. Simply appending changed rows would fail the
    // comparison below.
    harness.store->insertRecommendations({sampleRecommendation(product, "Newest", testNow + 1min),
                                          sampleRecommendation(product, "Between", before[7].createdAt + 30s)});
    {
        ChangeCounter counter(model);
        await(model.reload());
        // Compared with a full read from the store, which checks order as well as content: the
        // partial update must not be distinguishable from reading the whole table.
        EXPECT_EQ(model.recommendations(), harness.store->fetchRecommendations());
        const auto fired = counter.fired();
        EXPECT_EQ(fired.at("recommendationsChanged"), 1);
        // One accepted, one deleted and two added: the waiting count is what it was.
        EXPECT_FALSE(fired.contains("entriesChanged"));
        // With a single product, its waiting count and the model's total of proposed
        // recommendations must be the same number.
        EXPECT_EQ(model.entries().front().waitingRecommendations, model.proposedRecommendationCount());
        for (const char* quiet : {"findingsChanged", "runsChanged", "briefsChanged", "voiceItemsChanged",
                                  "themesChanged", "competitorsChanged", "reviewsChanged"}) {
            EXPECT_FALSE(fired.contains(quiet)) << quiet;
        }
    }

    // Many changes at once: the whole table is read again, with the same result.
    std::vector<Recommendation> many;
    for (int index = 0; index < 600; ++index) {
        many.push_back(sampleRecommendation(product, "Many " + std::to_string(index),
                                            testNow - 2h + std::chrono::seconds(index)));
    }
    harness.store->insertRecommendations(many);
    await(model.reload());
    EXPECT_EQ(model.recommendations(), harness.store->fetchRecommendations());

    // A change written straight into the table (not through the store's operations) is seen too.
    harness.store->write([&](Connection& c) {
        // The row chosen was not touched by the earlier steps, so it still exists, and only its
        // title differs from what the model holds.
        c.execute("UPDATE recommendation SET title = 'Renamed' WHERE id = ?", {toSql(before[0].id)});
    });
    await(model.reload());
    EXPECT_EQ(model.recommendations(), harness.store->fetchRecommendations());
}

TEST(Reload, AcceptingARecommendationChangesTheEntryOfItsProductAlone) {
    ModelHarness harness;
    addProductWithRecords(*harness.store, "Trailmark", testNow);
    const Uuid ledger = addProductWithRecords(*harness.store, "Pocket Ledger", testNow);
    addProductWithRecords(*harness.store, "Tide Tables", testNow);
    AppModel& model = harness.makeModel();
    await(model.reload());
    // Reads through the model each time, so the same call gives the count before and after the
    // reload.
    const auto waitingOf = [&](const Uuid& product) { return model.entry(product)->waitingRecommendations; };
    const std::int64_t waitingBefore = waitingOf(ledger);
    const auto proposed = std::find_if(model.recommendations().begin(), model.recommendations().end(),
                                       [&](const Recommendation& recommendation) {
                                           return recommendation.productID == ledger &&
                                                  recommendation.status == RecommendationStatus::proposed;
                                       });
    // Checked before the iterator is dereferenced. It points into the model's own list, so its id
    // is used before the next reload can replace that list.
    ASSERT_NE(proposed, model.recommendations().end());

    harness.store->acceptRecommendations({proposed->id});
    std::vector<EntriesChange> notices;
    QObject::connect(&model, &AppModel::entriesChangedIn,
                     [&](const EntriesChange& change) { notices.push_back(change); });
    await(model.reload());
    // One notice in all, not for the whole list, naming only the ledger product; the products
    // added before and after it are left out.
    EXPECT_EQ(notices, (std::vector<EntriesChange>{{false, {ledger}}}));
    EXPECT_EQ(waitingOf(ledger), waitingBefore - 1);
    // The entries were updated for one product alone, so they are compared with a full read to
    // show that the others are still right and in order.
    EXPECT_EQ(model.entries(), harness.store->fetchPortfolioEntries());
}

TEST(Reload, TheConnectionStateAndEachConnectionsAvailability) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    AIConnection gemini = AIConnection::defaultConnection({AIProvider::gemini, ConnectionMode::apiKey});
    // Enabling the connection and storing its key are separate steps, in the store and in the
    // secrets. Both are done before the reload, and the connection is then expected to be ready.
    gemini.isEnabled = true;
    harness.store->saveConnection(gemini);
    harness.store->saveRoutingSettings(RoutingSettings{1, RoutingStrategy::fastest});
    harness.secrets->save(APIKeyStore::applicationService, "gemini", "gm-key");

    await(model.reloadConnections());
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    // The saved connection takes the place of its built-in counterpart instead of adding to the
    // list, so the count equals the number of built-in keys.
    ASSERT_EQ(model.connections().size(), ConnectionKey::builtIn().size());
    EXPECT_EQ(model.routingSettings().strategy, RoutingStrategy::fastest);
    EXPECT_EQ(model.availability().size(), model.connections().size());
    EXPECT_TRUE(model.availability().at("anthropic.plan").isReady());
    EXPECT_TRUE(model.availability().at(gemini.id).isReady());
    // This test stores no key for this connection, and it is still listed with an availability,
    // only not a ready one.
    EXPECT_FALSE(model.availability().at("deepSeek.apiKey").isReady());
    EXPECT_TRUE(model.usage().empty());
    EXPECT_TRUE(model.recentJobs().empty());
}

} // namespace
} // namespace bw::testsupport
