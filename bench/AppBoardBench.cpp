// The decision screens over 500 proposed recommendations across 50 products, on the offscreen platform:
// building the Decisions screen and laying it out at a window's width (what opens at once: the first batch
// of cards), the first screenful (the first batch and the batches its layout asks for, those a window shows
// and a screenful ahead), a notification of the recommendations that changes nothing (what the screen does
// on a reload that found nothing new), one scroll step drawn with every card made, one scroll step near the end
// of the cards made (the next batch made in the event loop), and a product's board of 10 (and of 100)
// recommendations built and refreshed. Then the window over 200 products with 10 awaiting recommendations each:
// switching its route from the overview to Decisions and back, and from the overview to a product's page seen
// before and to one not seen yet, each switch laid out and drawn once (one frame's work).
// Last, switching the window to the overview of 50, 200 and 800 products, the screen made or kept, to its first
// frame. CPU time is the GUI thread's.
#include "AppBenchSupport.h"
#include "app/kit/Children.h"
#include "app/kit/Screen.h"
#include "app/views/board/DecisionsView.h"
#include "app/views/board/RecommendationCard.h"
#include "app/views/board/RecommendationBoard.h"
#include "app/views/portfolio/PortfolioView.h"
#include "app/views/shell/MainWindow.h"
#include "core/ProductDraft.h"
#include "core/Recommendation.h"

#include <QImage>
#include <QScrollBar>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace bw {
namespace {

// `products` products with `each` proposed recommendations apiece, loaded into a model.
struct Fixture : benchsupport::TemporaryPortfolio {
    Uuid firstProduct;
    std::vector<Uuid> productIDs;

    Fixture(int products, int each) {
        benchsupport::application("bench_AppBoardBench");
        openStore();
        const Date now = systemClock()();
        const RatingLevel levels[] = {RatingLevel::low, RatingLevel::medium, RatingLevel::high};
        for (int index = 0; index < products; ++index) {
            const Uuid product = store->saveProduct(
                ProductDraft{"Product " + std::to_string(index), "A product", {}}, std::nullopt, now);
            if (index == 0) firstProduct = product;
            productIDs.push_back(product);
            std::vector<Recommendation> recommendations;
            for (int r = 0; r < each; ++r) {
                Recommendation recommendation = testsupport::sampleRecommendation(
                    product, "Recommendation " + std::to_string(r) + " of product " + std::to_string(index),
                    now - std::chrono::minutes(index * each + r));
                recommendation.userImpact = levels[r % 3];
                recommendation.effort = levels[(r / 3) % 3];
                recommendations.push_back(std::move(recommendation));
            }
            store->insertRecommendations(recommendations);
        }
        loadModel(benchsupport::environmentIn(folder.path()));
    }
};

Fixture& fixture(int products, int each) { return benchsupport::sharedFixture<Fixture>(products, each); }

// Lays the widget out as the window system would before its first paint.
void layOut(QWidget& widget) {
    widget.resize(1180, 900);
    widget.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void BM_DecisionsBuild(benchmark::State& state) {
    Fixture& f = fixture(50, 10);
    for (auto _ : state) {
        auto view = std::make_unique<DecisionsView>(*f.model);
        layOut(*view);
        benchmark::DoNotOptimize(view->cards().size());
        // Destroying the cards is not part of the build.
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
    state.counters["cards"] = static_cast<double>(f.model->proposedRecommendations().size());
}
BENCHMARK(BM_DecisionsBuild)->Unit(benchmark::kMillisecond);

// Applies the layouts the window system would before a paint.
void applyLayouts() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// Runs the event loop until the screen makes no further batch for the scroll position it has.
std::size_t settleCards(const DecisionsView& view) {
    std::size_t batches = 0;
    do {
        QCoreApplication::processEvents();
        applyLayouts();
        ++batches;
    } while (view.isBuilding());
    return batches;
}

// The first screenful: the first batch, then every batch the event loop runs while the screen lays out what a
// window shows and a screenful ahead.
void BM_DecisionsBuildAll(benchmark::State& state) {
    Fixture& f = fixture(50, 10);
    std::size_t batches = 0;
    std::size_t made = 0;
    for (auto _ : state) {
        auto view = std::make_unique<DecisionsView>(*f.model);
        layOut(*view);
        batches = settleCards(*view);
        made = view->cards().size();
        benchmark::DoNotOptimize(made);
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
    state.counters["cards"] = static_cast<double>(made);
    state.counters["turns"] = static_cast<double>(batches);
}
BENCHMARK(BM_DecisionsBuildAll)->Unit(benchmark::kMillisecond);

// The screen with all its cards made: scrolled to the end of those made until the list is complete, then back
// to the top.
void buildAll(DecisionsView& view) {
    layOut(view);
    settleCards(view);
    QScrollBar* bar = view.scaffold()->scrollArea()->verticalScrollBar();
    while (view.cards().size() < view.awaitingCount()) {
        bar->setValue(bar->maximum());
        settleCards(view);
    }
    bar->setValue(0);
    applyLayouts();
}

void BM_DecisionsUnchangedReload(benchmark::State& state) {
    Fixture& f = fixture(50, 10);
    DecisionsView view(*f.model);
    buildAll(view);
    for (auto _ : state) {
        emit f.model->recommendationsChanged();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    state.counters["cards"] = static_cast<double>(view.cards().size());
}
BENCHMARK(BM_DecisionsUnchangedReload)->Unit(benchmark::kMillisecond);

// One step of 120 pixels down the screen (back to the top at the end), drawn into an image.
void BM_DecisionsScrollStep(benchmark::State& state) {
    Fixture& f = fixture(50, 10);
    DecisionsView view(*f.model);
    buildAll(view);
    QScrollBar* bar = view.scaffold()->scrollArea()->verticalScrollBar();
    QWidget* viewport = view.scaffold()->scrollArea()->viewport();
    QImage image(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        bar->setValue(bar->value() + 120 > bar->maximum() ? 0 : bar->value() + 120);
        viewport->render(&image);
    }
    state.counters["height"] = static_cast<double>(bar->maximum());
}
BENCHMARK(BM_DecisionsScrollStep)->Unit(benchmark::kMillisecond);

// One step of 120 pixels down from the first screenful, the event loop run and the viewport drawn: near the end
// of the cards made the step makes the next batch. A fresh screen every 40 steps.
void BM_DecisionsScrollOn(benchmark::State& state) {
    Fixture& f = fixture(50, 10);
    std::unique_ptr<DecisionsView> view;
    QImage image;
    int steps = 0;
    for (auto _ : state) {
        if (!view || steps++ % 40 == 0) {
            state.PauseTiming();
            view = std::make_unique<DecisionsView>(*f.model);
            layOut(*view);
            settleCards(*view);
            image = QImage(view->scaffold()->scrollArea()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
            state.ResumeTiming();
        }
        QScrollBar* bar = view->scaffold()->scrollArea()->verticalScrollBar();
        bar->setValue(bar->value() + 120);
        settleCards(*view);
        view->scaffold()->scrollArea()->viewport()->render(&image);
    }
    state.counters["cards"] = static_cast<double>(view ? view->cards().size() : 0);
}
BENCHMARK(BM_DecisionsScrollOn)->Unit(benchmark::kMillisecond);

void BM_BoardBuild(benchmark::State& state) {
    Fixture& f = fixture(50, static_cast<int>(state.range(0)));
    const std::vector<Recommendation> items = f.model->recommendationsForProduct(f.firstProduct);
    for (auto _ : state) {
        auto board = std::make_unique<RecommendationBoard>(*f.model, items, f.firstProduct);
        layOut(*board);
        benchmark::DoNotOptimize(board->items().size());
        state.PauseTiming();
        board.reset();
        state.ResumeTiming();
    }
    state.counters["cards"] = static_cast<double>(items.size());
}
BENCHMARK(BM_BoardBuild)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_BoardUnchangedReload(benchmark::State& state) {
    Fixture& f = fixture(50, static_cast<int>(state.range(0)));
    const std::vector<Recommendation> items = f.model->recommendationsForProduct(f.firstProduct);
    RecommendationBoard board(*f.model, items, f.firstProduct);
    layOut(board);
    for (auto _ : state) {
        board.setItems(f.model->recommendationsForProduct(f.firstProduct));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    state.counters["cards"] = static_cast<double>(items.size());
}
BENCHMARK(BM_BoardUnchangedReload)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// The card alone, the part of every board and list above: 100 made (unparented) and laid out.
void BM_CardBuild(benchmark::State& state) {
    Fixture& f = fixture(50, 10);
    const std::vector<Recommendation> items = f.model->proposedRecommendations();
    for (auto _ : state) {
        std::vector<std::unique_ptr<RecommendationCard>> cards;
        for (int index = 0; index < 100; ++index) {
            cards.push_back(std::make_unique<RecommendationCard>(*f.model, items[static_cast<std::size_t>(index)], true));
            benchmark::DoNotOptimize(cards.back()->heightForWidth(300));
        }
        state.PauseTiming();
        cards.clear();
        state.ResumeTiming();
    }
    state.counters["cards"] = 100;
}
BENCHMARK(BM_CardBuild)->Unit(benchmark::kMillisecond);

// Switching the window between the overview and Decisions: the route set, the new screen made, laid out and
// drawn once. The batches of cards a first showing of Decisions asks for run after the frame, in the event loop.
void routeFrame(MainWindow& window, QImage& image) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    window.render(&image);
}

// Runs the event loop until the Decisions screen (the cards its scroll position asks for) and the overview (all
// its cards), where shown or kept, have made their cards, and deletes what waits.
void settle(MainWindow& window) {
    for (;;) {
        QCoreApplication::processEvents();
        applyLayouts();
        const auto* decisions =
            dynamic_cast<const DecisionsView*>(window.findChild<QWidget*>(QStringLiteral("decisionsView")));
        const auto* overview =
            dynamic_cast<const PortfolioView*>(window.findChild<QWidget*>(QStringLiteral("portfolioView")));
        if ((!decisions || !decisions->isBuilding()) && (!overview || !overview->isBuilding())) break;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The switch timed, by its argument: 0 from Decisions to the overview, 1 from the overview to Decisions, 2 from
// the overview to the first product's page (seen before), 3 from the overview to a product's page not seen yet.
void BM_RouteSwitch(benchmark::State& state) {
    Fixture& f = fixture(200, 10);
    const auto to = state.range(0);
    MainWindow window(*f.model);
    window.resize(1440, 900);
    window.show();
    QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
    // Every screen of the cycle seen once, as an owner who looked around would have.
    for (const Route& route : {Route::overview(), Route::decisions(), Route::product(f.firstProduct), Route::overview()}) {
        f.model->setRoute(route);
        routeFrame(window, image);
        settle(window);
    }
    std::size_t next = 1;
    double routeMs = 0, layoutMs = 0, paintMs = 0;
    int switches = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.model->setRoute(to == 0 ? Route::decisions() : Route::overview());
        routeFrame(window, image);
        // The rest of the cards and the old screen's deletion are no part of the switch.
        settle(window);
        Route target = Route::overview();
        if (to == 1) target = Route::decisions();
        if (to == 2) target = Route::product(f.firstProduct);
        if (to == 3) target = Route::product(f.productIDs[next++ % f.productIDs.size()]);
        state.ResumeTiming();
        const auto began = std::chrono::steady_clock::now();
        f.model->setRoute(target);
        const auto routed = std::chrono::steady_clock::now();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const auto laidOut = std::chrono::steady_clock::now();
        window.render(&image);
        const auto painted = std::chrono::steady_clock::now();
        routeMs += std::chrono::duration<double, std::milli>(routed - began).count();
        layoutMs += std::chrono::duration<double, std::milli>(laidOut - routed).count();
        paintMs += std::chrono::duration<double, std::milli>(painted - laidOut).count();
        ++switches;
    }
    // Where a switch's time goes: the screen made or shown, its layout, its painting (ms per switch).
    if (switches > 0) {
        state.counters["route_ms"] = routeMs / switches;
        state.counters["layout_ms"] = layoutMs / switches;
        state.counters["paint_ms"] = paintMs / switches;
    }
    const char* labels[] = {"to the overview", "to Decisions", "to a product seen before", "to a new product"};
    state.SetLabel(labels[to]);
    state.counters["awaiting"] = static_cast<double>(f.model->proposedRecommendations().size());
    f.model->setRoute(Route::overview());
    settle(window);
}
BENCHMARK(BM_RouteSwitch)->Arg(1)->Arg(0)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// Switching the window to the overview of 50, 200 and 800 products (first argument): the route set, the screen
// made (second argument 0: a new window that opened on Decisions) or shown again (1: kept, the overview seen
// and settled before), laid out and drawn once, which is the work before the first frame; counters split it
// into the route set, the layout and the painting. The cards a
// screenful ahead that the screen's layout asks for come after the frame, in the event loop, and are not timed.
void BM_OverviewSwitch(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)), 0);
    const bool kept = state.range(1) == 1;
    std::unique_ptr<MainWindow> window;
    QImage image(1440, 900, QImage::Format_ARGB32_Premultiplied);
    std::size_t made = 0;
    double routeMs = 0, layoutMs = 0, paintMs = 0;
    int switches = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!kept || !window) {
            window.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            f.model->setRoute(kept ? Route::overview() : Route::decisions());
            window = std::make_unique<MainWindow>(*f.model);
            window->resize(1440, 900);
            window->show();
            routeFrame(*window, image);
            settle(*window);
        }
        f.model->setRoute(Route::decisions());
        routeFrame(*window, image);
        settle(*window);
        state.ResumeTiming();
        const auto began = std::chrono::steady_clock::now();
        f.model->setRoute(Route::overview());
        const auto routed = std::chrono::steady_clock::now();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const auto laidOut = std::chrono::steady_clock::now();
        window->render(&image);
        const auto painted = std::chrono::steady_clock::now();
        state.PauseTiming();
        routeMs += std::chrono::duration<double, std::milli>(routed - began).count();
        layoutMs += std::chrono::duration<double, std::milli>(laidOut - routed).count();
        paintMs += std::chrono::duration<double, std::milli>(painted - laidOut).count();
        ++switches;
        made = kit::childrenOfClass<ProductCard>(*window).size();
        state.ResumeTiming();
    }
    // Where a switch's time goes: the screen made or shown, its layout, its painting (ms per switch).
    if (switches > 0) {
        state.counters["route_ms"] = routeMs / switches;
        state.counters["layout_ms"] = layoutMs / switches;
        state.counters["paint_ms"] = paintMs / switches;
    }
    state.SetLabel(kept ? "back to the kept screen" : "first visit");
    state.counters["products"] = static_cast<double>(f.model->entries().size());
    state.counters["cards_at_frame"] = static_cast<double>(made);
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_OverviewSwitch)->ArgsProduct({{50, 200, 800}, {0, 1}})->Unit(benchmark::kMillisecond);

} // namespace
} // namespace bw
