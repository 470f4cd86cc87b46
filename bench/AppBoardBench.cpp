// The decision screens over 500 proposed recommendations across 50 products, on the offscreen platform:
// building the Decisions screen and laying it out at a window's width (what opens at once: the first batch
// of cards), the first screenful (the first batch and the batches its layout asks for, those a window shows
// and a screenful ahead), a notification of the recommendations that changes nothing (what the screen does
// on a reload that found nothing new), one scroll step drawn with every card made, one scroll step near the end
// of the cards made (the next batch made in the event loop), and a product's board of 10 (and of 100)
// recommendations built and refreshed. Then the window over 50, 200 and 800 products with a year of history:
// switching it from the overview to Decisions or to a product's page, and from Decisions to the overview, each
// walk in a fresh process and each switch timed to the frame the owner sees, the worst of the walks
// (AppFrames.h). CPU time is the GUI thread's, the switches' wall time.
#include "AppBenchSupport.h"
#include "AppFrames.h"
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

// Switching the window from the overview to Decisions (second argument 0) or to a product's page (1), over 50,
// 200 and 800 products with a year of history, all awaiting a decision or decided: each walk a new window, the
// screen's first visit, the way back to the overview, a second visit and a visit to it kept from earlier, each
// timed from the route set through the event loop's pass to the frame painted, and the longest pass of the
// deferred batches after them (see AppFrames.h). The product is another one each walk.
void BM_RouteSwitch(benchmark::State& state) {
    benchsupport::YearPortfolio& f = benchsupport::yearPortfolio(state);
    const bool product = state.range(2) == 1;
    if (f.proposed.empty()) {
        state.SkipWithError("no proposed recommendation");
        return;
    }
    const std::vector<PortfolioEntry> entries = f.model->entries();
    const QString filter = benchsupport::exactFilter(state, "BM_RouteSwitch", {"products", "decided", "product"});
    benchsupport::reportWalks(state, filter, f.database(), [&](int walk) {
        const auto index = static_cast<std::size_t>(walk) * 7 % entries.size();
        const Route to = product ? Route::product(entries[index].id()) : Route::decisions();
        return benchsupport::walkThrough(*f.model, *f.store, Route::overview(), to,
                                         f.proposed[static_cast<std::size_t>(walk) % f.proposed.size()]);
    });
    state.SetLabel(product ? "a product's page" : "Decisions");
}
BENCHMARK(BM_RouteSwitch)
    ->ArgsProduct({{50, 200, 800}, {0, 1}, {0, 1}})
    ->ArgNames({"products", "decided", "product"})
    ->Iterations(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Switching the window from Decisions to the overview, walked the same way.
void BM_OverviewSwitch(benchmark::State& state) {
    benchsupport::YearPortfolio& f = benchsupport::yearPortfolio(state);
    if (f.proposed.empty()) {
        state.SkipWithError("no proposed recommendation");
        return;
    }
    const QString filter = benchsupport::exactFilter(state, "BM_OverviewSwitch", {"products", "decided"});
    benchsupport::reportWalks(state, filter, f.database(), [&](int walk) {
        return benchsupport::walkThrough(*f.model, *f.store, Route::decisions(), Route::overview(),
                                         f.proposed[static_cast<std::size_t>(walk) % f.proposed.size()]);
    });
}
BENCHMARK(BM_OverviewSwitch)->Apply(benchsupport::walkedPortfolios)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace bw
