// One page capture in the real headless browser, browser start included, of a loopback page long enough for
// the most tiles a capture takes (the height cap allows two full scroll passes), against the fixed waits a
// capture prescribes: the settle after the load and, per tile, the waits after scrolling and after finishing
// animations.
#include "capture/WebPageCapturer.h"
#include "platform/testing/LoopbackServer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

std::string longPage() {
    return "<!doctype html><html><head><title>Bench</title><style>body{margin:0}"
           "header{position:fixed;top:0;left:0;right:0;height:60px;background:#c00}"
           "section{height:1200px;border-bottom:1px solid #999}</style></head><body><header>Top</header>"
           "<section>One</section><section>Two</section><section>Three</section><section>Four</section></body></html>";
}

void BM_CaptureLongPage(benchmark::State& state) {
    bw::LoopbackServer server;
    server.on({"GET", "/"}, {.status = 200, .headers = {{"Content-Type", "text/html"}}, .body = longPage()});
    const bw::CaptureTimings timings;
    const auto viewport = state.range(0) == 0 ? bw::CaptureViewport::desktop : bw::CaptureViewport::phone;
    int tiles = 0;
    for (auto _ : state) {
        const bw::CapturedPage page = bw::WebPageCapturer(timings).capture(server.url("/"), viewport);
        benchmark::DoNotOptimize(page.screen.jpeg.data());
        tiles = page.screen.height > bw::height(viewport) ? 2 : 1;
    }
    const double fixedWaits =
        std::chrono::duration<double>(timings.settle + tiles * (timings.afterScroll + timings.afterAnimations)).count();
    state.counters["fixed_waits_s"] = fixedWaits;
}
BENCHMARK(BM_CaptureLongPage)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
