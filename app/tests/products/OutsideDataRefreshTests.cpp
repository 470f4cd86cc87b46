// The daily refresh of the portfolio's outside data over the application's own engines, with the stores out
// of reach: every due product's attempts are written together at the end of the sweep, a product whose
// write fails is left due and refreshed at the next pass, and a pass right after a sweep finds nothing due.

#include "app/tests/BackgroundFixture.h"
#include "connectors/Connector.h"
#include "core/ReviewSyncState.h"
#include "platform/testing/LoopbackServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace bw::testsupport {
namespace {

struct OutsideDataRefresh : ::testing::Test {
    ModelHarness harness{ModelHarness::Database::onDisk};
    std::map<std::string, Uuid> products;

    void SetUp() override {
        for (const char* name : {"Trailmark", "Stormpeak", "Pocket Ledger"}) {
            products.emplace(name, addProduct(*harness.store, name,
                                              {.surfaces = {{SurfaceKind::iPhone, std::string("com.example.") + name},
                                                            {SurfaceKind::android, "com.example.a"}}}));
        }
    }

    AppModel& makeModel() {
        AppEnvironment environment = harness.environment();
        environment.engines = nullptr; // the application's own
        // Nothing listens there once the server is gone.
        std::string unreachable;
        {
            LoopbackServer gone;
            unreachable = gone.baseUrl();
        }
        environment.addresses.openAI = unreachable;
        environment.storeAddresses = std::make_shared<const ConnectorEndpoints>(ConnectorEndpoints{
            unreachable, unreachable, unreachable, unreachable, unreachable + "/token", unreachable, unreachable});
        AppModel& model = harness.makeModel(std::move(environment));
        await(model.reload());
        return model;
    }

    // The stored review sync states of a product, by surface.
    std::map<Uuid, SurfaceSyncState> statesOf(const std::string& name) {
        std::map<Uuid, SurfaceSyncState> states;
        for (const SurfaceSyncState& state : harness.store->fetchSurfaceSyncStates()) {
            if (state.productID == products.at(name)) states.emplace(state.surfaceID, state);
        }
        return states;
    }
};

TEST_F(OutsideDataRefresh, AFailedWriteLeavesOnlyItsProductDueForTheNextPass) {
    AppModel& model = makeModel();
    // The middle product's sync states cannot be written in the first sweep.
    harness.store->database().exclusive([](Connection& c) {
        c.execute("CREATE TEMP TRIGGER noStormpeak BEFORE INSERT ON surfaceSyncState WHEN NEW.productID = "
                  "(SELECT id FROM product WHERE name = 'Stormpeak') BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    });
    await(model.syncMeasurements());
    EXPECT_TRUE(statesOf("Stormpeak").empty());
    const auto trailmark = statesOf("Trailmark");
    const auto ledger = statesOf("Pocket Ledger");
    ASSERT_EQ(trailmark.size(), 2u);
    ASSERT_EQ(ledger.size(), 2u);
    for (const auto& [surface, state] : trailmark) {
        EXPECT_EQ(state.lastSyncAt, testNow);
        EXPECT_TRUE(state.lastError);
    }
    EXPECT_EQ(model.syncStates().size(), 4u);
    EXPECT_TRUE(model.syncingProducts().empty());

    // An hour later only the product that lost its write is refreshed.
    harness.store->database().exclusive([](Connection& c) { c.execute("DROP TRIGGER noStormpeak"); });
    *harness.clock = testNow + std::chrono::hours(1);
    await(model.syncMeasurements());
    const auto stormpeak = statesOf("Stormpeak");
    ASSERT_EQ(stormpeak.size(), 2u);
    for (const auto& [surface, state] : stormpeak) EXPECT_EQ(state.lastSyncAt, testNow + std::chrono::hours(1));
    EXPECT_EQ(statesOf("Trailmark"), trailmark);
    EXPECT_EQ(statesOf("Pocket Ledger"), ledger);
    EXPECT_EQ(model.syncStates().size(), 6u);

    // A pass right after finds nothing due and writes nothing.
    const ChangeGenerations before = harness.store->fetchChangeGenerations();
    await(model.syncMeasurements());
    EXPECT_EQ(harness.store->fetchChangeGenerations(), before);
}

} // namespace
} // namespace bw::testsupport
