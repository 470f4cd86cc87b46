// Typing in a slide's headline in the screenshot-set workspace: the GUI thread's work for one keystroke
// (the set changes, the workspace updates in place, the debounce restarts), and the delay from a keystroke
// to the new preview when the 0.25 s debounce ends at once: the slide renderer drawing the selected slide at
// the store size (1206 × 2622) on a worker, then the warnings for every slide and chosen size (3 slides ×
// 2 iPhone sizes). The figure a person meets is 250 ms plus the second benchmark's time.
#include "app/model/AppEnvironment.h"
#include "app/model/AppModel.h"
#include "app/views/screenshots/ScreenshotSetWorkspace.h"
#include "app/views/screenshots/WorkspaceParts.h"
#include "core/ProductDraft.h"
#include "core/ScreenCapture.h"
#include "core/ScreenshotSet.h"
#include "platform/SecretStore.h"
#include "store/PortfolioStore.h"
#include "store/ScreenLibrary.h"

#include <QApplication>
#include <QBuffer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <memory>

namespace bw {
namespace {

// The application lives until the process ends: destroyed after main, it would remove its fonts through Qt's
// font cache, which is gone by then.
QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_AppSlidePreviewBench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// The debounce ends when the benchmark says so.
class BenchTimer final : public screenshot_workspace::DelayTimer {
public:
    void start(std::chrono::milliseconds) override { active = true; }
    void stop() override { active = false; }
    bool isActive() const override { return active; }
    void fire() {
        if (!active) return;
        active = false;
        onTimeout();
    }
    bool active = false;
};

QCoro::Task<std::optional<std::filesystem::path>> noFolder(QWidget*, QString) { co_return std::nullopt; }
QCoro::Task<std::vector<std::filesystem::path>> noFiles(QWidget*) { co_return {}; }

void settle(AppModel& model) {
    for (int round = 0; round < 20; ++round) {
        model.workers()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

struct Fixture {
    QTemporaryDir folder;
    std::shared_ptr<PortfolioStore> store;
    std::unique_ptr<AppModel> model;
    std::vector<BenchTimer*> timers;
    std::unique_ptr<ScreenshotSetWorkspace> workspace;

    Fixture() {
        application();
        store = PortfolioStore::open(folder.filePath(QStringLiteral("portfolio.sqlite")).toStdString());
        const Date now = systemClock()();
        const Uuid productID = store->saveProduct(ProductDraft{"Trailmark", "Maps for hikers", {{SurfaceKind::iPhone, "1"}}},
                                                  std::nullopt, now);
        AppEnvironment environment;
        environment.defaults = UserDefaults::atFile(folder.filePath(QStringLiteral("settings.ini")).toStdString());
        environment.secrets = std::make_shared<InMemorySecretStore>();
        environment.library = ScreenLibrary(folder.filePath(QStringLiteral("Screens")).toStdString());
        model = std::make_unique<AppModel>(store, std::move(environment));
        await(model->reload());
        const PortfolioEntry entry = *model->entry(productID);

        QImage image(1206, 2622, QImage::Format_RGB32);
        image.fill(QColor(30, 120, 90));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        ScreenCapture screen;
        screen.id = Uuid::random();
        screen.productID = productID;
        screen.surfaceID = entry.surfaces.front().id;
        screen.source = ScreenSource::owner;
        screen.deviceClass = ScreenshotDevice::iPhone;
        screen.pageTitle = "Trail list";
        screen.fileName = model->library().save({bytes.begin(), bytes.end()}, productID, "png", screen.id);
        screen.pixelWidth = 1206;
        screen.pixelHeight = 2622;
        screen.isCurrent = true;
        screen.capturedAt = now;
        store->insertScreenCaptures({screen});

        ScreenshotSet set = ScreenshotSet::make(Uuid::random(), productID, entry.surfaces.front().id, now);
        set.chosenSets = {"iphone63", "iphone69"};
        for (const char* headline : {"Plan every trail", "Maps that work offline", "Share your route"}) {
            set.slides.push_back(ScreenshotSlide::make(Uuid::random(), headline, "Even without signal", screen.id, ""));
        }
        store->saveScreenshotSet(set);
        await(model->reload());

        ScreenshotSetWorkspace::Desktop desktop;
        desktop.timers = [this] {
            auto timer = std::make_unique<BenchTimer>();
            timers.push_back(timer.get());
            return timer;
        };
        desktop.chooseFolder = &noFolder;
        desktop.chooseScreenshots = &noFiles;
        desktop.reveal = [](const std::filesystem::path&) {};
        workspace = std::make_unique<ScreenshotSetWorkspace>(*model, entry, entry.surfaces.front(), desktop);
        workspace->resize(1000, 1600);
        workspace->show();
        settle(*model);
        // The first refresh settles the previewed size; the next one draws.
        renderNow();
        renderNow();
        workspace->editor()->headline()->setFocus();
    }

    ~Fixture() {
        workspace.reset();
        settle(*model);
    }

    template <class T>
    static T await(QCoro::Task<T>&& task) {
        return QCoro::waitFor(std::move(task));
    }

    void renderNow() {
        timers.at(1)->fire();
        while (workspace->isRendering()) {
            workspace->waitForRenderer();
            QCoreApplication::processEvents();
        }
    }
};

// The fixture, made by the first benchmark and ended by main once they have all run.
std::unique_ptr<Fixture>& fixtureSlot() {
    static std::unique_ptr<Fixture> slot;
    return slot;
}

Fixture& fixture() {
    std::unique_ptr<Fixture>& slot = fixtureSlot();
    if (!slot) slot = std::make_unique<Fixture>();
    return *slot;
}

// One keystroke in the headline field, as the GUI thread handles it.
void BM_Keystroke(benchmark::State& state) {
    Fixture& f = fixture();
    QLineEdit* headline = f.workspace->editor()->headline();
    int typed = 0;
    for (auto _ : state) {
        QTest::keyClick(headline, Qt::Key_A);
        if (++typed == 20) {
            state.PauseTiming();
            headline->setText(QStringLiteral("Plan every trail"));
            f.workspace->setSlideText(ScreenshotSetWorkspace::TextField::headline, "Plan every trail", 0);
            typed = 0;
            state.ResumeTiming();
        }
    }
    f.renderNow();
}
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMicrosecond);

// From a keystroke to the new preview on screen, the debounce ended at once; then the warnings.
void BM_KeystrokeToPreview(benchmark::State& state) {
    Fixture& f = fixture();
    QLineEdit* headline = f.workspace->editor()->headline();
    bool toggle = false;
    for (auto _ : state) {
        QTest::keyClick(headline, toggle ? Qt::Key_Backspace : Qt::Key_S);
        toggle = !toggle;
        f.timers.at(1)->fire();
        // The preview is cleared when the refresh starts and set when the drawing arrives.
        while (f.workspace->preview().isNull()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        state.PauseTiming();
        while (f.workspace->isRendering()) {
            f.workspace->waitForRenderer();
            QCoreApplication::processEvents();
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_KeystrokeToPreview)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole refresh: the preview and then the warnings of every slide for both sizes.
void BM_KeystrokeToWarnings(benchmark::State& state) {
    Fixture& f = fixture();
    QLineEdit* headline = f.workspace->editor()->headline();
    bool toggle = false;
    for (auto _ : state) {
        QTest::keyClick(headline, toggle ? Qt::Key_Backspace : Qt::Key_S);
        toggle = !toggle;
        f.renderNow();
    }
}
BENCHMARK(BM_KeystrokeToWarnings)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace bw

// The workspace with its preview renderer and the model end while the application and Qt's own globals are
// whole, not among the statics torn down after main.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    bw::fixtureSlot().reset();
    benchmark::Shutdown();
    return 0;
}
