// One background pass with nothing due, over a database of 50, 200 and 800 products with a year of history
// each (250 recommendations and 25 user-voice items per product): the model has started (its first reload,
// its store refreshes, which fail at once because the store services' addresses point at a closed port and
// are recorded as attempts, its icon lookups and knowledge sync) before the timing begins, so a pass finds no
// table changed, no product due and no run to queue. CPU time is the whole process's (the GUI thread and the
// model's workers); the figure to hold is under 100 ms at 200 products. Beside it, an icon pass whose lookups
// all fail at once, and a daily refresh of every product whose fetches all fail at once.
//
// BW_BENCH_HISTORY_DIR names a folder whose portfolio-<products>.sqlite is copied rather than generated (the
// start benchmark writes them there); the copy is the benchmark's own.
#include "AppBenchSupport.h"
#include "app/model/BackgroundWork.h"
#include "core/PortfolioEntry.h"
#include "core/ReviewSyncState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace bw {
namespace {

// The pass's own scheduler is never armed here: the benchmark calls the pass itself.
class HeldScheduler final : public PassScheduler {
public:
    void schedule(Work) override {}
};

struct Fixture : benchsupport::TemporaryPortfolio {
    // How many days the model's clock runs ahead of the system's.
    std::shared_ptr<std::atomic<int>> daysAhead = std::make_shared<std::atomic<int>>(0);

    explicit Fixture(int products) {
        benchsupport::application<QCoreApplication>("bench_AppBackgroundPassBench");
        const QString database = folder.filePath(QStringLiteral("portfolio.sqlite"));
        const QString kept = qEnvironmentVariable("BW_BENCH_HISTORY_DIR");
        const QString source = kept.isEmpty() ? QString()
                                              : QDir(kept).filePath(QStringLiteral("portfolio-%1.sqlite").arg(products));
        if (!source.isEmpty() && QFileInfo::exists(source)) QFile::copy(source, database);
        store = PortfolioStore::open(database.toStdString());
        if (store->fetchPortfolioEntries().empty()) {
            const Date now = systemClock()();
            testsupport::addProductsWithRecords(*store, products, now, benchsupport::yearOfHistory);
        }
        AppEnvironment environment = benchsupport::offlineEnvironmentIn(folder.path());
        environment.clock = [ahead = daysAhead] { return systemClock()() + std::chrono::hours(24) * ahead->load(); };
        environment.passScheduler = [](QObject*) { return std::make_unique<HeldScheduler>(); };
        model = std::make_unique<AppModel>(store, std::move(environment));
        QCoro::waitFor(model->start());
        // What the start left running by itself (icons, standards) ends in the first pass.
        QCoro::waitFor(model->runScheduledPass());
    }
};

Fixture& fixture(const benchmark::State& state) {
    return benchsupport::sharedFixture<Fixture>(static_cast<int>(state.range(0)));
}

// 50, 200 and 800 products; the whole process's CPU time beside the wall time.
void portfolioSizes(benchmark::internal::Benchmark* run) {
    run->Arg(50)->Arg(200)->Arg(800)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
}

void BM_BackgroundPassWithNothingDue(benchmark::State& state) {
    Fixture& f = fixture(state);
    for (auto _ : state) {
        QCoro::waitFor(f.model->runScheduledPass());
    }
    if (f.model->entries().size() != static_cast<std::size_t>(state.range(0)))
        state.SkipWithError("the portfolio did not load");
}
BENCHMARK(BM_BackgroundPassWithNothingDue)->Apply(portfolioSizes);

// An icon pass in which every product's store lookup fails at once (here the store's address is a closed port;
// behind a name server that never answers, every lookup after the first that timed out fails so): the attempts
// are forgotten before each pass, so each pass looks up every product again. What it costs per product should
// not grow with the portfolio.
void BM_IconPassWhoseLookupsFailAtOnce(benchmark::State& state) {
    Fixture& f = fixture(state);
    for (auto _ : state) {
        state.PauseTiming();
        f.model->setIconAttempts({});
        state.ResumeTiming();
        QCoro::waitFor(f.model->refreshProductIcons());
    }
    if (f.model->iconAttempts().size() != static_cast<std::size_t>(state.range(0)))
        state.SkipWithError("not every product was looked up");
}
BENCHMARK(BM_IconPassWhoseLookupsFailAtOnce)->Apply(portfolioSizes);

// The daily refresh of outside data when every product is due and every fetch fails at once (the stores'
// addresses are a closed port; behind a name server that never answers, every fetch after the first that timed
// out fails so): the model's clock moves two days on before each sweep, so every product's store data is more
// than a day old again. Every surface's failed attempt is recorded, and the model reloaded once at the end.
// Registered last: the clock it moves on is the fixture's, shared with the benchmarks above.
void BM_SweepWhoseFetchesFailAtOnce(benchmark::State& state) {
    Fixture& f = fixture(state);
    for (auto _ : state) {
        state.PauseTiming();
        *f.daysAhead += 2;
        state.ResumeTiming();
        QCoro::waitFor(f.model->syncMeasurements());
    }
    const Date swept = f.model->now() - std::chrono::hours(1);
    std::size_t recorded = 0;
    for (const SurfaceSyncState& syncState : f.model->syncStates()) recorded += syncState.lastSyncAt >= swept ? 1 : 0;
    if (recorded < static_cast<std::size_t>(state.range(0))) state.SkipWithError("not every product was refreshed");
}
BENCHMARK(BM_SweepWhoseFetchesFailAtOnce)->Apply(portfolioSizes);

} // namespace
} // namespace bw
