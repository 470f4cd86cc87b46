// Page capture in the real headless browser against loopback pages, against the fixed waits a capture
// prescribes: the settle after the load and, per tile, the waits after scrolling and after finishing
// animations.
#include "capture/WebPageCapturer.h"
#include "platform/testing/LoopbackServer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

std::string longPage() {
    return "<!doctype html><html><head><title>Bench</title><style>body{margin:0}"
           "header{position:fixed;top:0;left:0;right:0;height:60px;background:#c00}"
           "section{height:1200px;border-bottom:1px solid #999}</style></head><body><header>Top</header>"
           "<section>One</section><section>Two</section><section>Three</section><section>Four</section></body></html>";
}

// One page of a small site: a heading, some text and links to the others.
std::string sitePage(const std::string& name) {
    return "<!doctype html><html><head><title>" + name + "</title><style>body{margin:0;font:16px sans-serif}"
           "main{height:600px}</style></head><body><main><h1>" + name + "</h1><p>Plans, features and news.</p>"
           "<a href='/'>Home</a> <a href='/pricing'>Pricing</a> <a href='/features'>Features</a> "
           "<a href='/about'>About</a></main></body></html>";
}

// Processor time of the children this process has reaped: the browsers' processes, once they have ended.
double reapedChildrenSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double fixedWaitSeconds(const bw::CaptureTimings& timings, int tiles) {
    return std::chrono::duration<double>(timings.settle + tiles * (timings.afterScroll + timings.afterAnimations))
        .count();
}

// One capture, browser start included.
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
    state.counters["fixed_waits_s"] = fixedWaitSeconds(timings, tiles);
}
BENCHMARK(BM_CaptureLongPage)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// A collection pass over a loopback site: four pages at both viewports, eight captures on one browser, the
// browser's start and close included. `ratio` is the time over the captures' fixed waits.
void BM_CapturePassOfEight(benchmark::State& state) {
    bw::LoopbackServer server;
    const std::vector<std::string> paths = {"/", "/pricing", "/features", "/about"};
    for (const std::string& path : paths) {
        server.on({"GET", path}, {.status = 200, .headers = {{"Content-Type", "text/html"}}, .body = sitePage(path)});
    }
    const bw::CaptureTimings timings;
    double waits = 0;
    double elapsed = 0;
    const double browserStart = reapedChildrenSeconds();
    for (auto _ : state) {
        waits = 0;
        const auto start = std::chrono::steady_clock::now();
        const std::unique_ptr<const bw::PageCapturing> pass = bw::WebPageCapturer(timings).pass();
        for (const std::string& path : paths) {
            for (const auto viewport : {bw::CaptureViewport::desktop, bw::CaptureViewport::phone}) {
                const bw::CapturedPage page = pass->capture(server.url(path), viewport, {});
                benchmark::DoNotOptimize(page.screen.jpeg.data());
                waits += fixedWaitSeconds(timings, page.screen.height > bw::height(viewport) ? 2 : 1);
            }
        }
        elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["fixed_waits_s"] = waits;
    state.counters["ratio"] = elapsed / static_cast<double>(state.iterations()) / waits;
    // The browser's processor time per pass (all its processes), and that as a share of one core.
    const double browserCPU = (reapedChildrenSeconds() - browserStart) / static_cast<double>(state.iterations());
    state.counters["browser_cpu_s"] = browserCPU;
    state.counters["browser_cores"] = browserCPU / (elapsed / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_CapturePassOfEight)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
