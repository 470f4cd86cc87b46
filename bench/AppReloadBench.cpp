// AppModel::reload over a database of 50, 200 and 800 products with a year of history each (250
// recommendations and 25 user-voice items per product: 50,000 and 5,000 at 200 products; runs, findings,
// briefs, themes, competitors, experience reviews). Of a product's year of recommendations 200 were declined,
// 10 parked, 20 accepted into two briefs of which one shipped, and 20 await a decision: a fresh model's first reload, a reload that finds nothing
// changed, a reload after one recommendation was accepted, and the floor, the same reads made directly on the
// store. CPU time is the calling (GUI) thread's; the store reads run on the model's workers. The counter
// modelBytes is the heap the loaded tables hold, residentBytes the process's resident memory with the
// loaded model alive (the store's page cache and the fixture included). A first reload also pays for touching fresh memory: glibc
// hands freed memory back between iterations, so each iteration faults its pages in again.
#include "app/model/AppEnvironment.h"
#include "app/model/AppModel.h"
#include "app/tests/PortfolioRecords.h"
#include "core/Recommendation.h"
#include "core/StoredRecords.h"
#include "platform/SecretStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>
#include <qcoro/qcorotask.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace bw {
namespace {

// A year of history per product.
constexpr testsupport::PortfolioShape history{
    .runs = 12, .findings = 60, .recommendations = 250, .briefs = 2, .themes = 4, .voiceItems = 25,
    .competitors = 3, .experienceReviews = 1, .declined = 200, .parked = 10, .recommendationsPerBrief = 10,
    .shippedBriefs = 1};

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

    std::size_t productCount;

    explicit Fixture(int products) : productCount(static_cast<std::size_t>(products)) {
        application();
        store = PortfolioStore::open(folder.filePath(QStringLiteral("portfolio.sqlite")).toStdString());
        const Date now = systemClock()();
        for (int index = 0; index < products; ++index) {
            testsupport::addProductWithRecords(*store, "Product " + std::to_string(index), now, history);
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

// One database per portfolio size, made when first asked for and kept to the end.
Fixture& fixture(const benchmark::State& state) {
    static std::map<int, std::unique_ptr<Fixture>> shared;
    const int products = static_cast<int>(state.range(0));
    auto& made = shared[products];
    if (!made) made = std::make_unique<Fixture>(products);
    return *made;
}

std::size_t heapInUse() { return mallinfo2().uordblks; }

std::size_t residentBytes() {
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

void BM_FirstReload(benchmark::State& state) {
    Fixture& f = fixture(state);
    std::size_t bytes = 0;
    std::size_t resident = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<AppModel> model = f.makeModel();
        const std::size_t before = heapInUse();
        state.ResumeTiming();
        QCoro::waitFor(model->reload());
        state.PauseTiming();
        bytes = heapInUse() - before;
        resident = residentBytes();
        if (model->entries().size() != f.productCount || model->errorMessage()) state.SkipWithError("reload failed");
        model.reset();
        state.ResumeTiming();
    }
    state.counters["modelBytes"] = static_cast<double>(bytes);
    state.counters["residentBytes"] = static_cast<double>(resident);
}
BENCHMARK(BM_FirstReload)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond);

void BM_ReloadUnchanged(benchmark::State& state) {
    Fixture& f = fixture(state);
    std::unique_ptr<AppModel> model = f.makeModel();
    QCoro::waitFor(model->reload());
    for (auto _ : state) QCoro::waitFor(model->reload());
    state.counters["recommendations"] = static_cast<double>(model->recommendations().size());
    state.counters["voiceItems"] = static_cast<double>(model->voiceItems().size());
}
BENCHMARK(BM_ReloadUnchanged)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond);

// One proposed recommendation accepted through the store (untimed), then the reload that brings it in.
void BM_ReloadAfterAcceptingOne(benchmark::State& state) {
    Fixture& f = fixture(state);
    std::unique_ptr<AppModel> model = f.makeModel();
    QCoro::waitFor(model->reload());
    std::vector<Uuid> proposed;
    for (const Recommendation& recommendation : model->recommendations()) {
        if (recommendation.status == RecommendationStatus::proposed) proposed.push_back(recommendation.id);
    }
    std::size_t next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (next == proposed.size()) {
            state.SkipWithError("no proposed recommendation left");
            break;
        }
        f.store->acceptRecommendations({proposed[next++]});
        state.ResumeTiming();
        QCoro::waitFor(model->reload());
    }
    state.counters["recommendations"] = static_cast<double>(model->recommendations().size());
}
BENCHMARK(BM_ReloadAfterAcceptingOne)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond);

// The floor: the same 31 reads on the calling thread, nothing assigned.
void BM_StoreReadsAlone(benchmark::State& state) {
    PortfolioStore& store = *fixture(state).store;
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
BENCHMARK(BM_StoreReadsAlone)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace bw
