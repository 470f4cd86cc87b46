// Switching the window to the Roadmap, on the offscreen platform, over a portfolio of 100, 400 and 1,600 design
// briefs (four per product, one of each four shipped) with one accepted recommendation still waiting for its brief
// per product: the route set, the screen made (a first visit) or shown again (kept from an earlier visit), laid
// out and drawn once, which is the work before the first frame. The rows a screenful ahead that the screen's
// layout asks for come after the frame, in the event loop, and are not timed. CPU time is the GUI thread's.
#include "AppBenchSupport.h"
#include "app/kit/Children.h"
#include "app/views/roadmap/RoadmapViews.h"
#include "app/views/shell/MainWindow.h"
#include "store/ModelMapping.h"

#include <QImage>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

namespace bw {
namespace {

// `briefs` briefs over briefs / 4 products, and an accepted recommendation without a brief for each product.
struct Fixture : benchsupport::TemporaryPortfolio {
    explicit Fixture(int briefs) {
        benchsupport::application("bench_AppRoadmapBench");
        openStore();
        const Date now = systemClock()();
        const int products = briefs / 4;
        testsupport::addProductsWithRecords(
            *store, products, now,
            testsupport::PortfolioShape{.runs = 0, .findings = 0, .recommendations = 5, .briefs = 4, .themes = 0,
                                        .voiceItems = 0, .competitors = 0, .experienceReviews = 0,
                                        .shippedBriefs = 1});
        // Each product's fifth recommendation was accepted and waits for its brief.
        store->write([&](Connection& c) {
            c.execute("UPDATE recommendation SET status = 'accepted' WHERE briefLineageID IS NULL");
        });
        loadModel(benchsupport::environmentIn(folder.path()));
    }
};

Fixture& fixture(int briefs) { return benchsupport::sharedFixture<Fixture>(briefs); }

void applyLayouts() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// Runs the event loop until the Roadmap, where shown or kept, makes no further batch, and deletes what waits.
void settle(MainWindow& window) {
    for (;;) {
        QCoreApplication::processEvents();
        applyLayouts();
        const auto* roadmap = kit::childOfClass<RoadmapView>(window);
        if (!roadmap || !roadmap->isBuilding()) break;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// By its arguments: the number of briefs, and 0 for a first visit (a new window at the overview each time), 1
// for a visit back to the kept screen (from the overview).
void BM_RoadmapSwitch(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    const bool kept = state.range(1) == 1;
    std::unique_ptr<MainWindow> window;
    QImage image(1440, 900, QImage::Format_ARGB32_Premultiplied);
    std::size_t rows = 0;
    double routeMs = 0, layoutMs = 0, paintMs = 0;
    int switches = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.model->setRoute(Route::overview());
        if (!kept || !window) {
            window.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            window = std::make_unique<MainWindow>(*f.model);
            window->resize(1440, 900);
            window->show();
            if (kept) {
                f.model->setRoute(Route::roadmap());
                applyLayouts();
                settle(*window);
                f.model->setRoute(Route::overview());
            }
        }
        applyLayouts();
        window->render(&image);
        settle(*window);
        state.ResumeTiming();
        const auto began = std::chrono::steady_clock::now();
        f.model->setRoute(Route::roadmap());
        const auto routed = std::chrono::steady_clock::now();
        applyLayouts();
        const auto laidOut = std::chrono::steady_clock::now();
        window->render(&image);
        const auto painted = std::chrono::steady_clock::now();
        state.PauseTiming();
        routeMs += std::chrono::duration<double, std::milli>(routed - began).count();
        layoutMs += std::chrono::duration<double, std::milli>(laidOut - routed).count();
        paintMs += std::chrono::duration<double, std::milli>(painted - laidOut).count();
        ++switches;
        if (const auto* roadmap = kit::childOfClass<RoadmapView>(*window)) {
            rows = roadmap->acceptedRows().size();
            for (WorkStage stage : allCases<WorkStage>) rows += roadmap->laneRows(stage).size();
        }
        state.ResumeTiming();
    }
    // Where a switch's time goes: the screen made or shown, its layout, its painting (ms per switch).
    if (switches > 0) {
        state.counters["route_ms"] = routeMs / switches;
        state.counters["layout_ms"] = layoutMs / switches;
        state.counters["paint_ms"] = paintMs / switches;
    }
    state.SetLabel(kept ? "back to the kept screen" : "first visit");
    state.counters["briefs"] = static_cast<double>(f.model->latestBriefs().size());
    state.counters["accepted"] = static_cast<double>(f.model->acceptedRecommendationsWithoutBrief().size());
    state.counters["rows_at_frame"] = static_cast<double>(rows);
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_RoadmapSwitch)
    ->ArgsProduct({{100, 400, 1600}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace bw
