// The sidebar over 50, 200 and 800 products, on the offscreen platform: the products arriving in a sidebar that
// shows (what the window does when the portfolio is read at start), laid out and drawn to its first frame. What
// the event loop makes later is not counted. Then the owner scrolling through 800 products to the end, a batch of
// rows at a time, each batch made and laid out: the time per batch, the longest the GUI thread is held on the
// way. CPU time is the GUI thread's.
#include "AppBenchSupport.h"
#include "app/views/sidebar/SidebarView.h"
#include "core/PortfolioEntry.h"

#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace bw {
namespace {

struct Fixture : benchsupport::TemporaryPortfolio {
    std::vector<PortfolioEntry> entries;

    explicit Fixture(int products) {
        benchsupport::application("bench_AppSidebarBench");
        openStore();
        loadModel(benchsupport::environmentIn(folder.path()));
        for (int index = 0; index < products; ++index) {
            PortfolioEntry entry;
            entry.product.id = Uuid::random();
            entry.product.name = "Product " + std::to_string(index);
            entries.push_back(std::move(entry));
        }
    }
};

void layOut() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void BM_SidebarFirstProducts(benchmark::State& state) {
    Fixture& f = benchsupport::sharedFixture<Fixture>(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        f.model->setEntries({});
        auto view = std::make_unique<SidebarView>(*f.model);
        view->resize(240, 900);
        view->show();
        layOut();
        state.ResumeTiming();

        f.model->setEntries(f.entries);
        layOut();
        benchmark::DoNotOptimize(view->grab().width());

        state.PauseTiming();
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SidebarFirstProducts)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond);

void BM_SidebarScrollingThroughEveryRow(benchmark::State& state) {
    Fixture& f = benchsupport::sharedFixture<Fixture>(static_cast<int>(state.range(0)));
    std::int64_t steps = 0;
    double longest = 0; // seconds
    for (auto _ : state) {
        state.PauseTiming();
        f.model->setEntries(f.entries);
        auto view = std::make_unique<SidebarView>(*f.model);
        view->resize(240, 900);
        view->show();
        layOut();
        QCoreApplication::processEvents();
        state.ResumeTiming();

        QScrollBar* bar = view->scrollArea()->verticalScrollBar();
        // Until every product has its row: a step that makes none ends it only when no batch is due.
        std::size_t made = 0;
        int idle = 0;
        while (idle < 2) {
            made = view->rows().size();
            const auto started = std::chrono::steady_clock::now();
            bar->setValue(bar->maximum());
            QCoreApplication::processEvents();
            layOut();
            longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
            ++steps;
            idle = view->rows().size() == made && !view->isBuilding() ? idle + 1 : 0;
        }

        state.PauseTiming();
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["perStep"] =
        benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["longestStep"] = longest;
}
BENCHMARK(BM_SidebarScrollingThroughEveryRow)->Arg(800)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace bw
