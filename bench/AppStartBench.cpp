// Start to the first painted main window over a database of 50 and of 200 products with a year of history
// each (250 recommendations and 25 user-voice items per product), on the offscreen platform (or the one
// QT_QPA_PLATFORM names, xcb under xvfb-run): the application opens the database file, builds the model and its window, starts the model, and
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

#include <map>
#include <memory>
#include <string>

namespace bw {
namespace {

constexpr testsupport::PortfolioShape history{
    .runs = 12, .findings = 60, .recommendations = 250, .briefs = 2, .themes = 4, .voiceItems = 25,
    .competitors = 3, .experienceReviews = 1};

QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_AppStartBench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* made = new QApplication(argc, argv);
        kit::installLook(*made);
        return made;
    }();
    return *app;
}

struct Fixture {
    QTemporaryDir folder;
    std::string database;

    std::size_t productCount;

    explicit Fixture(int products) : productCount(static_cast<std::size_t>(products)) {
        application();
        database = folder.filePath(QStringLiteral("portfolio.sqlite")).toStdString();
        const auto store = PortfolioStore::open(database);
        const Date now = systemClock()();
        for (int index = 0; index < products; ++index) {
            testsupport::addProductWithRecords(*store, "Product " + std::to_string(index), now, history);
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

Fixture& fixture(const benchmark::State& state) {
    static std::map<int, std::unique_ptr<Fixture>> shared;
    const int products = static_cast<int>(state.range(0));
    auto& made = shared[products];
    if (!made) made = std::make_unique<Fixture>(products);
    return *made;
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
BENCHMARK(BM_StartToFirstPaintedWindow)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace bw
