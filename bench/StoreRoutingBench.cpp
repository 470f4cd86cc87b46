// The per-job reads of the store (routing history, this month's usage) over 100,000 jobs with usage rows
// spread over a year, and reading and grouping 50,000 user-voice items.
#include "core/AgentJob.h"
#include "core/Product.h"
#include "core/RoutePlanner.h"
#include "core/SurfaceKind.h"
#include "core/Theme.h"
#include "core/UsageLedger.h"
#include "core/UserVoice.h"
#include "store/ModelMapping.h"
#include "store/PortfolioStore.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace bw {
namespace {

using namespace std::chrono_literals;

// A fixed moment instead of the clock, so each run sees rows of the same ages and the same month
// boundary.
const Date now = *parseDatabaseText("2025-06-01 12:00:00.000");
const std::array<const char*, 4> connections = {"anthropic.plan", "openAI.plan", "anthropic.apiKey", "gemini.apiKey"};

// Filled on the first call only, then shared by RoutingHistory100k and UsageThisMonth100k, which
// both just read it. They call it ahead of their timing loops, so the 100,000 inserts are not
// measured. The oldest row lies 99,999 × 315 s, about 364.6 days, before now.
std::shared_ptr<PortfolioStore> jobHistory() {
    static std::shared_ptr<PortfolioStore> store = [] {
        auto s = PortfolioStore::inMemory();
        s->write([](Connection& c) {
            for (int i = 0; i < 100'000; ++i) {
                // One job every ~5 minutes back over a year.
                const Date finished = now - std::chrono::seconds(i * 315);
                // Type and connection advance together, so a type stays tied to one connection:
                // the types at index 1 and 5 get openAI.plan. Failures fall on multiples of 10,
                // which are even, so only anthropic.plan (i = 0, 20) and anthropic.apiKey (i = 10,
                // 30) have them. allCases must hold at least eight entries.
                AgentJob job{Uuid::random(), allCases<AgentJobType>[static_cast<std::size_t>(i) % 8],
                             std::nullopt, connections[static_cast<std::size_t>(i) % 4],
                             i % 10 == 0 ? AgentJobStatus::failed : AgentJobStatus::succeeded, std::nullopt,
                             std::nullopt, finished - std::chrono::seconds(20 + i % 50), finished};
                records::insert(c, job);
                records::insert(c, UsageEntry{Uuid::random(), job.id, job.connectionID, "model", 1000 + i % 100,
                                              200, 0.01, UsageAccuracy::exact, finished});
            }
        });
        return s;
    }();
    return store;
}

void RoutingHistory100k(benchmark::State& state) {
    auto store = jobHistory();
    for (auto _ : state) benchmark::DoNotOptimize(store->fetchRoutingHistory(now));
}
BENCHMARK(RoutingHistory100k)->Unit(benchmark::kMillisecond);

void UsageThisMonth100k(benchmark::State& state) {
    auto store = jobHistory();
    // Midnight of 1 May, 31.5 days before now: at one entry per 315 s, about 8,640 of the 100,000
    // finished at or after it.
    const Date monthStart = *parseDatabaseText("2025-06-01 00:00:00.000") - 24h * 31;
    for (auto _ : state) benchmark::DoNotOptimize(store->fetchUsageByConnection(monthStart));
}
BENCHMARK(UsageThisMonth100k)->Unit(benchmark::kMillisecond);

// product must stay declared before surface: members are initialised in declaration order and
// surface takes product.id. ids lists the items as inserted, newest first.
struct VoiceFixture {
    std::shared_ptr<PortfolioStore> store = PortfolioStore::inMemory();
    Product product{Uuid::random(), "Trailmark", "", false, now, std::nullopt};
    Surface surface{Uuid::random(), product.id, SurfaceKind::iPhone, "1", now};
    std::vector<Uuid> ids;

    VoiceFixture() {
        store->write([&](Connection& c) {
            records::insert(c, product);
            records::insert(c, surface);
            for (int i = 0; i < 50'000; ++i) {
                UserVoiceItem item{Uuid::random(), product.id, surface.id, ReviewSource::appStoreFeed,
                                   std::to_string(i), 3, "title", "A review long enough to look like one.",
                                   now - std::chrono::seconds(i * 600), std::nullopt, std::nullopt, std::nullopt,
                                   std::nullopt};
                records::insert(c, item);
                ids.push_back(item.id);
            }
        });
    }
};

void ReadVoiceItems50k(benchmark::State& state) {
    // Static because the library may call this function several times to settle on an iteration
    // count; the 50,000 inserts then happen once, outside the timing.
    static VoiceFixture fixture;
    for (auto _ : state) benchmark::DoNotOptimize(fixture.store->fetchVoiceItems(50'000));
}
BENCHMARK(ReadVoiceItems50k)->Unit(benchmark::kMillisecond);

// Eight themes of 200 fresh reviews each over a product with 50,000 reviews; every theme is recounted.
void ApplyThemeGrouping50k(benchmark::State& state) {
    static VoiceFixture fixture;
    // Runs on across iterations: ten of them take 10 × 8 × 200 = 16,000 of the 50,000 ids, so no
    // item comes up twice. From the 32nd iteration on, the modulo would wrap and hand out items
    // already grouped.
    std::size_t next = 0;
    for (auto _ : state) {
        std::vector<ThemeAssignment> assignments;
        std::vector<Uuid> triaged;
        for (int t = 0; t < 8; ++t) {
            ThemeAssignment assignment{std::nullopt, ThemeKind::pain, "Theme", "summary", {}};
            for (int i = 0; i < 200; ++i) {
                assignment.itemIDs.push_back(fixture.ids[next % fixture.ids.size()]);
                triaged.push_back(fixture.ids[next % fixture.ids.size()]);
                ++next;
            }
            assignments.push_back(std::move(assignment));
        }
        fixture.store->applyThemeAssignments(fixture.product.id, assignments, triaged, now);
    }
}
BENCHMARK(ApplyThemeGrouping50k)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
} // namespace bw
