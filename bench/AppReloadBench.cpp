// AppModel::reload over a database of 50 products with their records (runs, findings, recommendations,
// briefs, themes, user voice, competitors, experience reviews): a fresh model's first reload, a reload that
// finds nothing changed, and the floor, the same reads made directly on the store. The counter modelBytes is
// the heap the loaded tables hold. A first reload also pays for touching fresh memory: glibc hands freed
// memory back between iterations, so each iteration faults its pages in again.
#include "app/model/AppEnvironment.h"
#include "app/model/AppModel.h"
#include "app/tests/PortfolioRecords.h"
#include "core/StoredRecords.h"
#include "platform/SecretStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <qcoro/qcorotask.h>

#include <memory>
#include <string>

namespace bw {
namespace {

constexpr int productCount = 50;

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "bench_AppReloadBench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

struct Fixture {
    QTemporaryDir folder;
    std::shared_ptr<PortfolioStore> store;

    Fixture() {
        application();
        store = PortfolioStore::open(folder.filePath(QStringLiteral("portfolio.sqlite")).toStdString());
        const Date now = systemClock()();
        for (int index = 0; index < productCount; ++index) {
            testsupport::addProductWithRecords(*store, "Product " + std::to_string(index), now);
        }
    }

    std::unique_ptr<AppModel> makeModel() {
        AppEnvironment environment;
        environment.defaults = UserDefaults::atFile(folder.filePath(QStringLiteral("settings.ini")).toStdString());
        environment.secrets = std::make_shared<InMemorySecretStore>();
        environment.library = ScreenLibrary(folder.filePath(QStringLiteral("Screens")).toStdString());
        return std::make_unique<AppModel>(store, std::move(environment));
    }
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

std::size_t heapInUse() { return mallinfo2().uordblks; }

void BM_FirstReload(benchmark::State& state) {
    Fixture& f = fixture();
    std::size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<AppModel> model = f.makeModel();
        const std::size_t before = heapInUse();
        state.ResumeTiming();
        QCoro::waitFor(model->reload());
        state.PauseTiming();
        bytes = heapInUse() - before;
        if (model->entries().size() != productCount || model->errorMessage()) state.SkipWithError("reload failed");
        model.reset();
        state.ResumeTiming();
    }
    state.counters["modelBytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FirstReload)->Unit(benchmark::kMillisecond);

void BM_ReloadUnchanged(benchmark::State& state) {
    Fixture& f = fixture();
    std::unique_ptr<AppModel> model = f.makeModel();
    QCoro::waitFor(model->reload());
    for (auto _ : state) QCoro::waitFor(model->reload());
    state.counters["recommendations"] = static_cast<double>(model->recommendations().size());
    state.counters["voiceItems"] = static_cast<double>(model->voiceItems().size());
}
BENCHMARK(BM_ReloadUnchanged)->Unit(benchmark::kMillisecond);

// The floor: the same 31 reads on the calling thread, nothing assigned.
void BM_StoreReadsAlone(benchmark::State& state) {
    PortfolioStore& store = *fixture().store;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.fetchPortfolioEntries());
        benchmark::DoNotOptimize(store.fetchRecommendations());
        benchmark::DoNotOptimize(store.fetchFindings());
        benchmark::DoNotOptimize(store.fetchRecentRuns(200));
        benchmark::DoNotOptimize(store.fetchBriefs());
        benchmark::DoNotOptimize(store.fetchReExplorations());
        benchmark::DoNotOptimize(store.fetchThemes());
        benchmark::DoNotOptimize(store.fetchVoiceItems(5000));
        benchmark::DoNotOptimize(store.fetchSurfaceSyncStates());
        benchmark::DoNotOptimize(store.fetchAppStoreConnectSettings());
        benchmark::DoNotOptimize(store.fetchScreenCaptures());
        benchmark::DoNotOptimize(store.fetchCaptureStates());
        benchmark::DoNotOptimize(store.fetchExperienceReviews());
        benchmark::DoNotOptimize(store.fetchDigests(20));
        benchmark::DoNotOptimize(store.fetchDigestSchedule());
        benchmark::DoNotOptimize(store.fetchCompetitors());
        benchmark::DoNotOptimize(store.fetchReleases());
        benchmark::DoNotOptimize(store.fetchRoadmapItems());
        benchmark::DoNotOptimize(store.fetchOutcomes());
        benchmark::DoNotOptimize(store.fetchBuilderProfile());
        benchmark::DoNotOptimize(store.fetchBuildStandards());
        benchmark::DoNotOptimize(store.fetchStandardsPack());
        benchmark::DoNotOptimize(store.fetchStandardsReviews());
        benchmark::DoNotOptimize(store.fetchStandardsChecks());
        benchmark::DoNotOptimize(store.fetchExplorations());
        benchmark::DoNotOptimize(store.fetchSegments());
        benchmark::DoNotOptimize(store.fetchOpportunities());
        benchmark::DoNotOptimize(store.fetchHandoffs());
        benchmark::DoNotOptimize(store.fetchStorefrontReviews());
        benchmark::DoNotOptimize(store.fetchMetricDays());
        benchmark::DoNotOptimize(store.fetchMetricSyncStates());
    }
}
BENCHMARK(BM_StoreReadsAlone)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace bw
