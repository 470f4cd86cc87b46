// Switching the window from the overview to the Roadmap, on the offscreen platform, over 50, 200 and 800
// products with a year of history (100, 400 and 1,600 design briefs), all awaiting a decision or decided: each
// walk a fresh process with a new window (nothing warm from an earlier walk), the Roadmap's first visit, the way back to the overview, a second visit and a visit to it
// kept from earlier, each timed from the route set through the event loop's pass to the frame painted, and the
// longest pass of the deferred batches of rows after them, in wall time; each figure the worst
// of the walks (see AppFrames.h).
#include "AppBenchSupport.h"
#include "AppFrames.h"
#include "app/views/roadmap/RoadmapViews.h"

#include <benchmark/benchmark.h>

namespace bw {
namespace {

void BM_RoadmapSwitch(benchmark::State& state) {
    benchsupport::YearPortfolio& f = benchsupport::yearPortfolio(state);
    if (f.proposed.empty()) {
        state.SkipWithError("no proposed recommendation");
        return;
    }
    const QString filter = benchsupport::exactFilter(state, "BM_RoadmapSwitch", {"products", "decided"});
    benchsupport::reportWalks(state, filter, f.database(), [&](int walk) {
        return benchsupport::walkThrough(*f.model, *f.store, Route::overview(), Route::roadmap(),
                                         f.proposed[static_cast<std::size_t>(walk) % f.proposed.size()]);
    });
    state.counters["briefs"] = static_cast<double>(f.model->latestBriefs().size());
}
BENCHMARK(BM_RoadmapSwitch)->Apply(benchsupport::walkedPortfolios)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace bw
