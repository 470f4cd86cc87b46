// Start to the first painted main window over a database of 50, 200 and 800 products with a year of history
// each (250 recommendations and 25 user-voice items per product), on the offscreen platform (or the one
// QT_QPA_PLATFORM names, xcb under xvfb-run): the application opens the database file, builds the model and its window, starts the model, and
// the window is painted once the first reload has filled it. The work the start leaves running in the
// background (icons, store refreshes) is not timed; the store services' addresses point at a closed port here.
#include "AppBenchSupport.h"
#include "app/desktop/ApplicationEntry.h"
#include "core/PortfolioEntry.h"

#include <QEventLoop>
#include <QMainWindow>
#include <QPixmap>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace bw {
namespace {

struct Fixture {
    QTemporaryDir folder;
    std::string database;

    std::size_t productCount;

    explicit Fixture(int products) : productCount(static_cast<std::size_t>(products)) {
        benchsupport::application("bench_AppStartBench", benchsupport::Platform::fromEnvironment);
        database = folder.filePath(QStringLiteral("portfolio.sqlite")).toStdString();
        const auto store = PortfolioStore::open(database);
        const Date now = systemClock()();
        testsupport::addProductsWithRecords(*store, products, now, benchsupport::yearOfHistory);
    }

    std::unique_ptr<AppModel> makeModel(std::shared_ptr<PortfolioStore> store) {
        return std::make_unique<AppModel>(std::move(store), benchsupport::offlineEnvironmentIn(folder.path()));
    }
};

Fixture& fixture(const benchmark::State& state) {
    return benchsupport::sharedFixture<Fixture>(static_cast<int>(state.range(0)));
}

void BM_StartToFirstPaintedWindow(benchmark::State& state) {
    Fixture& f = fixture(state);
    // The application of the iteration before: it ends, with the background work its start began, untimed.
    std::unique_ptr<BrackenwrightApp> previous;
    for (auto _ : state) {
        state.PauseTiming();
        previous.reset();
        state.ResumeTiming();
        auto app = std::make_unique<BrackenwrightApp>(
            [&] { return PortfolioStore::open(f.database); },
            [&](std::shared_ptr<PortfolioStore> store) { return f.makeModel(std::move(store)); });
        AppModel* model = app->model();
        if (!model) {
            state.SkipWithError("the database did not open");
            break;
        }
        app->window().show();
        if (!model->hasLoaded()) {
            QEventLoop loading;
            QObject::connect(model, &AppModel::hasLoadedChanged, &loading, &QEventLoop::quit);
            loading.exec();
        }
        benchmark::DoNotOptimize(app->window().grab());
        if (model->entries().size() != f.productCount) state.SkipWithError("the portfolio did not load");
        previous = std::move(app);
    }
    previous.reset();
}
BENCHMARK(BM_StartToFirstPaintedWindow)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace bw
