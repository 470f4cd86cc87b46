// AppModel::reload over a database of 50, 200 and 800 products with a year of history each (250
// recommendations and 25 user-voice items per product: 50,000 and 5,000 at 200 products; runs, findings,
// briefs, themes, competitors, experience reviews). The recommendations either all await a decision, or, as a
// year of decisions leaves them, 200 of a product's were declined, 10 parked, 20 accepted into two briefs of
// which one shipped, and 20 await a decision: a fresh model's first reload, a reload that finds nothing
// changed, a reload after one recommendation was accepted, and the floor, the same reads made directly on the
// store; the reload after accepting one is timed also with the main window over the model, shown on the
// offscreen platform, its notices handled and the event loop's passes run until its screens settle. CPU time is the calling (GUI) thread's; the store reads run on the model's workers. The counter
// modelBytes is the heap the loaded tables hold, residentBytes the process's resident memory with the loaded
// model alive (the store's page cache and every fixture made so far included). A first reload also pays for
// touching fresh memory: glibc hands freed memory back between iterations, so each iteration faults its pages
// in again. loadPeakBytes is how far the process's resident memory rose above what it was before the reload
// at the reload's peak (the kernel's high-water mark, started anew before each reload): what loading costs
// at its worst, the reads' temporary rows included.
#include "AppBenchSupport.h"
#include "AppFrames.h"
#include "app/model/Route.h"
#include "app/model/AppEnvironment.h"
#include "app/model/AppModel.h"
#include "app/tests/PortfolioRecords.h"
#include "app/views/shell/MainWindow.h"
#include "core/Recommendation.h"
#include "core/StoredRecords.h"
#include "platform/SecretStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>
#include <memory>
#include <string>
#include <vector>

namespace bw {
namespace {

// A QApplication on the offscreen platform, for the benchmark that shows the window.
QCoreApplication& application() { return benchsupport::application("bench_AppReloadBench"); }

struct Fixture {
    QTemporaryDir folder;
    std::shared_ptr<PortfolioStore> store;

    std::size_t productCount;

    // A year of history per product: every recommendation awaiting a decision, or decided.
    Fixture(int products, bool decided) : productCount(static_cast<std::size_t>(products)) {
        application();
        store = PortfolioStore::open(folder.filePath(QStringLiteral("portfolio.sqlite")).toStdString());
        const Date now = systemClock()();
        testsupport::addProductsWithRecords(*store, products, now,
                                            decided ? testsupport::yearOfDecisions : testsupport::yearAwaitingDecisions);
    }

    std::unique_ptr<AppModel> makeModel() {
        AppEnvironment environment;
        environment.defaults = UserDefaults::atFile(folder.filePath(QStringLiteral("settings.ini")).toStdString());
        environment.secrets = std::make_shared<InMemorySecretStore>();
        environment.library = ScreenLibrary(folder.filePath(QStringLiteral("Screens")).toStdString());
        return std::make_unique<AppModel>(store, std::move(environment));
    }
};

// One database per portfolio size and history, made when first asked for and kept to the end.
Fixture& fixture(const benchmark::State& state) {
    static std::map<std::pair<int, bool>, std::unique_ptr<Fixture>> shared;
    const int products = static_cast<int>(state.range(0));
    const bool decided = state.range(1) != 0;
    auto& made = shared[{products, decided}];
    if (!made) made = std::make_unique<Fixture>(products, decided);
    return *made;
}

// Every portfolio size with each history.
void portfolios(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"products", "decided"});
    for (int decided : {0, 1}) {
        for (int products : {50, 200, 800}) benchmark->Args({products, decided});
    }
}

std::size_t heapInUse() { return mallinfo2().uordblks; }

void BM_FirstReload(benchmark::State& state) {
    Fixture& f = fixture(state);
    std::size_t bytes = 0;
    std::size_t resident = 0;
    std::size_t peakGrowth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<AppModel> model = f.makeModel();
        const std::size_t before = heapInUse();
        const std::size_t residentBefore = benchsupport::residentBytes();
        benchsupport::restartResidentPeak();
        state.ResumeTiming();
        QCoro::waitFor(model->reload());
        state.PauseTiming();
        bytes = heapInUse() - before;
        resident = benchsupport::residentBytes();
        const std::size_t peak = benchsupport::residentPeak();
        peakGrowth = peak > residentBefore ? peak - residentBefore : 0;
        if (model->entries().size() != f.productCount || model->errorMessage()) state.SkipWithError("reload failed");
        model.reset();
        state.ResumeTiming();
    }
    state.counters["modelBytes"] = static_cast<double>(bytes);
    state.counters["residentBytes"] = static_cast<double>(resident);
    state.counters["loadPeakBytes"] = static_cast<double>(peakGrowth);
}
BENCHMARK(BM_FirstReload)->Apply(portfolios)->Unit(benchmark::kMillisecond);

void BM_ReloadUnchanged(benchmark::State& state) {
    Fixture& f = fixture(state);
    std::unique_ptr<AppModel> model = f.makeModel();
    QCoro::waitFor(model->reload());
    for (auto _ : state) QCoro::waitFor(model->reload());
    state.counters["recommendations"] = static_cast<double>(model->recommendations().size());
    state.counters["voiceItems"] = static_cast<double>(model->voiceItems().size());
}
BENCHMARK(BM_ReloadUnchanged)->Apply(portfolios)->Unit(benchmark::kMillisecond);

using benchsupport::proposedIDs;

// One proposed recommendation accepted through the store (untimed), then the reload that brings it in. The
// recommendation is put back to waiting afterwards (untimed, with the reload that brings that in), so a
// portfolio with few waiting recommendations never runs out of them and the shared fixture stays as it was.
void BM_ReloadAfterAcceptingOne(benchmark::State& state) {
    Fixture& f = fixture(state);
    std::unique_ptr<AppModel> model = f.makeModel();
    QCoro::waitFor(model->reload());
    const std::vector<Uuid> proposed = proposedIDs(*model);
    if (proposed.empty()) {
        state.SkipWithError("no proposed recommendation");
        return;
    }
    std::size_t next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const Uuid accepted = proposed[next++ % proposed.size()];
        f.store->acceptRecommendations({accepted});
        state.ResumeTiming();
        QCoro::waitFor(model->reload());
        state.PauseTiming();
        f.store->restoreRecommendation(accepted);
        QCoro::waitFor(model->reload());
        state.ResumeTiming();
    }
    state.counters["recommendations"] = static_cast<double>(model->recommendations().size());
}
BENCHMARK(BM_ReloadAfterAcceptingOne)->Apply(portfolios)->Unit(benchmark::kMillisecond);

// The same with the main window over the model, shown at 1280 x 820: the reload with what the window's views
// do on its notices, and the passes of the event loop that run what they post and the timers they start until
// the screens settle, as the owner's window holds them. By the third argument the screens seen before: 0 only
// the overview (on show); 1 every screen kept (Decisions, the Roadmap and a product's page seen), the overview
// on show; 2 the same with the product's page on show. The time is the GUI thread's processor time in the
// reload and those passes; batch_max_ms is the longest the GUI thread was held by a single pass after the reload
// (its wall time).
void BM_ReloadAfterAcceptingOneWithWindow(benchmark::State& state) {
    Fixture& f = fixture(state);
    const auto seen = state.range(2);
    std::unique_ptr<AppModel> model = f.makeModel();
    QCoro::waitFor(model->reload());
    model->setRoute(Route::overview());
    auto window = std::make_unique<MainWindow>(*model);
    window->resize(benchsupport::windowWidth, benchsupport::windowHeight);
    window->show();
    benchsupport::settleMs(*window);
    const Route product = Route::product(model->entries().front().id());
    if (seen > 0) {
        for (const Route& route : {Route::decisions(), Route::roadmap(), product, Route::overview()}) {
            model->setRoute(route);
            benchsupport::settleMs(*window);
        }
        if (seen == 2) {
            model->setRoute(product);
            benchsupport::settleMs(*window);
        }
    }
    const std::vector<Uuid> proposed = proposedIDs(*model);
    if (proposed.empty()) {
        state.SkipWithError("no proposed recommendation");
        return;
    }
    double longest = 0;
    // The GUI thread's processor time in the reload and in the passes after it, in ms.
    const auto reloadAndSettle = [&] {
        const double began = benchsupport::threadCpuMs();
        QCoro::waitFor(model->reload());
        const double reload = benchsupport::threadCpuMs() - began;
        const benchsupport::Settled settled = benchsupport::settle(*window);
        longest = std::max(longest, settled.longestMs);
        return reload + settled.cpuMs;
    };
    std::size_t next = 0;
    for (auto _ : state) {
        const Uuid accepted = proposed[next++ % proposed.size()];
        f.store->acceptRecommendations({accepted});
        state.SetIterationTime(reloadAndSettle() / 1000.0);
        f.store->restoreRecommendation(accepted);
        reloadAndSettle();
    }
    window.reset();
    const char* labels[] = {"the overview seen", "every screen kept", "every screen kept, on the product's page"};
    state.SetLabel(labels[seen]);
    state.counters["batch_max_ms"] = longest;
    state.counters["recommendations"] = static_cast<double>(model->recommendations().size());
}
BENCHMARK(BM_ReloadAfterAcceptingOneWithWindow)
    ->ArgsProduct({{50, 200, 800}, {0, 1}, {0, 1, 2}})
    ->ArgNames({"products", "decided", "seen"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Every table read whole on the calling thread, as the model read them before it held only what its screens
// show: the time of those reads, and the heap their results hold together (wholeBytes), to set against the
// model's own figures.
void BM_StoreReadsAlone(benchmark::State& state) {
    PortfolioStore& store = *fixture(state).store;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        [[maybe_unused]] auto entries = store.fetchPortfolioEntries();
        [[maybe_unused]] auto recommendations = store.fetchRecommendations();
        [[maybe_unused]] auto findings = store.fetchFindings();
        [[maybe_unused]] auto runs = store.fetchRecentRuns(200);
        [[maybe_unused]] auto briefs = store.fetchBriefs();
        [[maybe_unused]] auto reExplorations = store.fetchReExplorations();
        [[maybe_unused]] auto themes = store.fetchThemes();
        [[maybe_unused]] auto voiceItems = store.fetchVoiceItems(5000);
        [[maybe_unused]] auto syncStates = store.fetchSurfaceSyncStates();
        [[maybe_unused]] auto settings = store.fetchAppStoreConnectSettings();
        [[maybe_unused]] auto screens = store.fetchScreenCaptures();
        [[maybe_unused]] auto captureStates = store.fetchCaptureStates();
        [[maybe_unused]] auto reviews = store.fetchExperienceReviews();
        [[maybe_unused]] auto digests = store.fetchDigests(20);
        [[maybe_unused]] auto schedule = store.fetchDigestSchedule();
        [[maybe_unused]] auto competitors = store.fetchCompetitors();
        [[maybe_unused]] auto releases = store.fetchReleases();
        [[maybe_unused]] auto roadmapItems = store.fetchRoadmapItems();
        [[maybe_unused]] auto outcomes = store.fetchOutcomes();
        [[maybe_unused]] auto builderProfile = store.fetchBuilderProfile();
        [[maybe_unused]] auto standards = store.fetchBuildStandards();
        [[maybe_unused]] auto pack = store.fetchStandardsPack();
        [[maybe_unused]] auto standardsReviews = store.fetchStandardsReviews();
        [[maybe_unused]] auto standardsChecks = store.fetchStandardsChecks();
        [[maybe_unused]] auto explorations = store.fetchExplorations();
        [[maybe_unused]] auto segments = store.fetchSegments();
        [[maybe_unused]] auto opportunities = store.fetchOpportunities();
        [[maybe_unused]] auto handoffs = store.fetchHandoffs();
        [[maybe_unused]] auto storefrontReviews = store.fetchStorefrontReviews();
        [[maybe_unused]] auto metrics = store.fetchMetricDays();
        [[maybe_unused]] auto metricStates = store.fetchMetricSyncStates();
        bytes = heapInUse() - before;
        benchmark::DoNotOptimize(recommendations.data());
        benchmark::DoNotOptimize(findings.data());
    }
    state.counters["wholeBytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_StoreReadsAlone)->Apply(portfolios)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace bw
