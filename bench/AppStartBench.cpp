// Start to the first painted main window over a database of 50 products with their records, on the offscreen
// platform: the application opens the database file, builds the model and its window, starts the model, and
// the window is painted once the first reload has filled it. The work the start leaves running in the
// background (icons, store refreshes) is not timed; the store services' addresses point at a closed port here.
#include "app/desktop/ApplicationEntry.h"
#include "app/kit/Palette.h"
#include "app/model/AppEnvironment.h"
#include "app/model/AppModel.h"
#include "app/tests/PortfolioRecords.h"
#include "connectors/Connector.h"
#include "core/PortfolioEntry.h"
#include "platform/SecretStore.h"

#include <QApplication>
#include <QEventLoop>
#include <QMainWindow>
#include <QPixmap>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace bw {
namespace {

constexpr int productCount = 50;

QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_AppStartBench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* made = new QApplication(argc, argv);
        kit::installLook(*made);
        return made;
    }();
    return *app;
}

struct Fixture {
    QTemporaryDir folder;
    std::string database;

    Fixture() {
        application();
        database = folder.filePath(QStringLiteral("portfolio.sqlite")).toStdString();
        const auto store = PortfolioStore::open(database);
        const Date now = systemClock()();
        for (int index = 0; index < productCount; ++index) {
            testsupport::addProductWithRecords(*store, "Product " + std::to_string(index), now);
        }
    }

    std::unique_ptr<AppModel> makeModel(std::shared_ptr<PortfolioStore> store) {
        AppEnvironment environment;
        environment.defaults = UserDefaults::atFile(folder.filePath(QStringLiteral("settings.ini")).toStdString());
        environment.secrets = std::make_shared<InMemorySecretStore>();
        environment.library = ScreenLibrary(folder.filePath(QStringLiteral("Screens")).toStdString());
        const std::string closed = "http://127.0.0.1:9";
        environment.storeAddresses = std::make_shared<const ConnectorEndpoints>(
            ConnectorEndpoints{closed, closed, closed, closed, closed + "/token", closed, closed});
        return std::make_unique<AppModel>(std::move(store), std::move(environment));
    }
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

void BM_StartToFirstPaintedWindow(benchmark::State& state) {
    Fixture& f = fixture();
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
        if (model->entries().size() != productCount) state.SkipWithError("the portfolio did not load");
        previous = std::move(app);
    }
    previous.reset();
}
BENCHMARK(BM_StartToFirstPaintedWindow)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace bw
