/*
 * Checks how fetched metric points become stored days and how the outcome of each attempt is kept
 * for its surface. A single test runs the sync several times on one store and changes the fake
 * source in between, so each step builds on the rows left by the one before and the order matters.
 * The source is held by shared pointer, so what the test sets is what the next sync reads.
 */
#include "connectors/Connector.h"
#include "core/GrowthMetrics.h"
#include "evolution/MeasurementSync.h"
#include "evolution/tests/ResearchFixture.h"

#include <algorithm>

namespace bw {
namespace {

using namespace testsupport;

// A metric source whose answer the test sets; it records the identifiers asked for.
class FakeMetrics final : public MetricConnector {
public:
    std::vector<MetricPoint> points;
    std::optional<std::string> failure;
    // Mutable because fetchMetrics is const but has to record its calls.
    mutable std::vector<std::string> asked;

    std::vector<MetricPoint> fetchMetrics(const std::string& identifier, std::stop_token) const override {
        asked.push_back(identifier);
        // Comes after the recording, so failed calls are listed too.
        if (failure) throw std::runtime_error(*failure);
        return points;
    }
};

class MeasurementSyncTest : public ResearchFixture {
protected:
    std::shared_ptr<FakeMetrics> metrics = std::make_shared<FakeMetrics>();
    bool metricsSetUp = true;

    MeasurementSync sync() {
        return MeasurementSync(
            storage,
            [this](SurfaceKind kind) -> std::shared_ptr<const MetricConnector> {
                // A null pointer means there is no source for this kind of surface. The sync then
                // skips it and leaves its state alone.
                if (!metricsSetUp || kind == SurfaceKind::android) return nullptr;
                return metrics;
            },
            env.engine());
    }
    Surface addSurface(SurfaceKind kind, std::string identifier) {
        Surface surface;
        surface.id = Uuid::random();
        surface.productID = productID;
        surface.kind = kind;
        surface.identifier = std::move(identifier);
        surface.createdAt = *env.now;
        insert(std::vector<Surface>{surface});
        return surface;
    }
    std::optional<MetricSyncState> stateOf(const Uuid& surface) {
        for (auto& state : store.fetchMetricSyncStates()) {
            if (state.surfaceID == surface) return state;
        }
        return std::nullopt;
    }
};

TEST_F(MeasurementSyncTest, MetricDaysAreStoredPerSurfaceKindAndDayWithEachAttempt) {
    const Surface android = addSurface(SurfaceKind::android, "com.example.app");
    // With an empty identifier there is nothing to ask for, so no attempt is recorded although
    // websites have a source here.
    const Surface web = addSurface(SurfaceKind::website, "");
    store.write([&](Connection& c) {
        c.execute("UPDATE surface SET identifier = ' com.example.trailmark ' WHERE kind = 'iPhone'");
    });
    metrics->points = {{MetricKind::firstDownloads, "2026-03-01", 4}, {MetricKind::storePageViews, "2026-03-01", 9}};

    sync().syncMeasurements(entry());

    EXPECT_EQ(metrics->asked, std::vector<std::string>{"com.example.trailmark"});
    EXPECT_FALSE(stateOf(android.id));
    EXPECT_FALSE(stateOf(web.id));
    ASSERT_TRUE(stateOf(surfaceID));
    EXPECT_EQ(stateOf(surfaceID)->lastError, std::nullopt);
    EXPECT_EQ(store.fetchMetricDays().size(), 2u);

    // The same day again replaces its value; a failure keeps the days and records its sentence.
    metrics->points = {{MetricKind::firstDownloads, "2026-03-01", 6}};
    sync().syncMeasurements(entry());
    const auto days = store.fetchMetricDays();
    // Downloads went from 4 to 6 in place. The page views are missing from the second answer and
    // stay.
    ASSERT_EQ(days.size(), 2u);
    EXPECT_TRUE(std::any_of(days.begin(), days.end(), [](const MetricDay& d) {
        return d.kind == MetricKind::firstDownloads && d.value == 6;
    }));
    metrics->failure = "The App Store Connect key was refused.";
    *env.now += 1h;
    sync().syncMeasurements(entry());
    EXPECT_EQ(stateOf(surfaceID)->lastError, "The App Store Connect key was refused.");
    // A failed attempt moves the time on as well.
    EXPECT_EQ(stateOf(surfaceID)->lastAttemptAt, *env.now);
    EXPECT_EQ(store.fetchMetricDays().size(), 2u);

    // A source that is no longer set up leaves the state as it was; a later success clears the error.
    metricsSetUp = false;
    sync().syncMeasurements(entry());
    EXPECT_EQ(stateOf(surfaceID)->lastError, "The App Store Connect key was refused.");
    metricsSetUp = true;
    metrics->failure.reset();
    // No points and no failure is a success, which is enough to clear the error.
    metrics->points.clear();
    sync().syncMeasurements(entry());
    EXPECT_EQ(stateOf(surfaceID)->lastError, std::nullopt);
}

} // namespace
} // namespace bw
