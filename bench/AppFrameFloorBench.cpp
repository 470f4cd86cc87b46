// What every frame of the window costs whatever it shows, over 50 and 800 products with a year of history, all
// awaiting a decision or decided (offscreen, 1280×820): a frame in which nothing changed, and a frame in which the
// route changes between the overview and Decisions, both kept and settled, timed as the owner waits for a frame
// (AppFrames.h). Every iteration is one frame; a switch goes the other way each time.
#include "AppFrames.h"
#include "app/kit/Children.h"
#include "app/kit/Screen.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace bw {
namespace {

// The window over the portfolio with the overview and Decisions both visited, kept and settled.
std::unique_ptr<MainWindow> settledWindow(AppModel& model) {
    model.setRoute(Route::overview());
    auto window = std::make_unique<MainWindow>(model);
    window->resize(benchsupport::windowWidth, benchsupport::windowHeight);
    window->show();
    for (const Route& route : {Route::decisions(), Route::overview()}) {
        benchsupport::frameMs(*window, [&] { model.setRoute(route); });
        benchsupport::settle(*window);
    }
    return window;
}

// Counts the paints of the widgets it watches.
class PaintCount final : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Whether one frame in which nothing changed paints the sidebar and the page of the screen shown, each once.
bool framePaintsEachOnce(MainWindow& window) {
    auto* page = kit::childOfClass<kit::ScreenScaffold>(*window.currentScreen());
    if (!page) return false;
    PaintCount sidebar, screen;
    window.sidebar()->installEventFilter(&sidebar);
    page->installEventFilter(&screen);
    benchsupport::frameMs(window, [] {});
    window.sidebar()->removeEventFilter(&sidebar);
    page->removeEventFilter(&screen);
    return sidebar.paints == 1 && screen.paints == 1;
}

void BM_FrameFloor(benchmark::State& state) {
    benchsupport::YearPortfolio& f = benchsupport::yearPortfolio(state);
    const bool switching = state.range(2) == 1;
    auto window = settledWindow(*f.model);
    if (!framePaintsEachOnce(*window)) {
        state.SkipWithError("a frame does not paint the window once");
        return;
    }
    bool onOverview = true;
    double longest = 0;
    for (auto _ : state) {
        const double ms = benchsupport::frameMs(*window, [&] {
            if (!switching) return;
            onOverview = !onOverview;
            f.model->setRoute(onOverview ? Route::overview() : Route::decisions());
        });
        state.SetIterationTime(ms / 1000.0);
        longest = std::max(longest, ms);
        // What the switch left for later (a kept screen catching up) is not part of this frame.
        if (switching) benchsupport::settle(*window);
    }
    state.counters["frame_max_ms"] = longest;
    f.model->setRoute(Route::overview());
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.SetLabel(switching ? "overview and Decisions, kept" : "nothing changed");
}
BENCHMARK(BM_FrameFloor)
    ->ArgsProduct({{50, 800}, {0, 1}, {0, 1}})
    ->ArgNames({"products", "decided", "switch"})
    ->UseManualTime()
    ->MinTime(1.0)
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace bw
