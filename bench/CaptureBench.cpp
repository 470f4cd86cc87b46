// Page capture in the real headless browser against loopback pages, against the fixed waits a capture
// prescribes (the settle after the load and, per tile, the waits after scrolling and after finishing
// animations) and against the bare browser's own screenshot of the same page, which starts the browser, loads
// the page, takes one picture and ends: the floor under any capture.
#include "capture/Browser.h"
#include "capture/WebPageCapturer.h"
#include "platform/PrivateFolder.h"
#include "platform/testing/LoopbackServer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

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

// The bare browser's screenshot of a page at the desktop window size: started, loaded, pictured, ended.
// Returns whether it exited cleanly.
bool bareScreenshot(const std::string& address, const std::filesystem::path& folder) {
    std::vector<std::string> arguments = {
        "chromium", "--headless", "--disable-gpu", "--hide-scrollbars", "--window-size=1440,900",
        "--user-data-dir=" + (folder / "profile").string(), "--screenshot=" + (folder / "shot.png").string(),
    };
    if (bw::Browser::runsAsRoot()) arguments.push_back("--no-sandbox");
    arguments.push_back(address);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, "chromium", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::error_code ignored;
    const bool pictured = std::filesystem::file_size(folder / "shot.png", ignored) > 0;
    std::filesystem::remove_all(folder / "profile", ignored);
    std::filesystem::remove(folder / "shot.png", ignored);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && pictured;
}

// The floor: the bare browser's screenshot of the page BM_CaptureLongPage captures.
void BM_BareBrowserScreenshot(benchmark::State& state) {
    bw::LoopbackServer server;
    server.on({"GET", "/"}, {.status = 200, .headers = {{"Content-Type", "text/html"}}, .body = longPage()});
    const std::filesystem::path folder = bw::makePrivateTemporaryFolder("bw-bench-shot-");
    for (auto _ : state) {
        if (!bareScreenshot(server.url("/"), folder)) state.SkipWithError("the bare browser took no screenshot");
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_BareBrowserScreenshot)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// One capture, browser start included. `beyond_waits_s` is the time besides the fixed waits, to set beside
// the bare browser's screenshot.
void BM_CaptureLongPage(benchmark::State& state) {
    bw::LoopbackServer server;
    server.on({"GET", "/"}, {.status = 200, .headers = {{"Content-Type", "text/html"}}, .body = longPage()});
    const bw::CaptureTimings timings;
    const auto viewport = state.range(0) == 0 ? bw::CaptureViewport::desktop : bw::CaptureViewport::phone;
    int tiles = 0;
    double elapsed = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bw::CapturedPage page = bw::WebPageCapturer(timings).capture(server.url("/"), viewport);
        elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(page.screen.jpeg.data());
        tiles = page.screen.height > bw::height(viewport) ? 2 : 1;
    }
    state.counters["fixed_waits_s"] = fixedWaitSeconds(timings, tiles);
    state.counters["beyond_waits_s"] =
        elapsed / static_cast<double>(state.iterations()) - fixedWaitSeconds(timings, tiles);
}
BENCHMARK(BM_CaptureLongPage)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// A collection pass over a loopback site as the screen collector makes it: the home page at both viewports,
// then three further pages at both, eight captures on one browser, the browser's start and close included.
// Arg 0 captures one after the other; arg 1 asks the pass for the collector's two batches (the home page's two
// captures, then the further pages' six), which it captures a few at once. `ratio` is the time over the
// captures' fixed waits one after the other.
void BM_CapturePassOfEight(benchmark::State& state) {
    bw::LoopbackServer server;
    const std::vector<std::string> paths = {"/", "/pricing", "/features", "/about"};
    for (const std::string& path : paths) {
        server.on({"GET", path}, {.status = 200, .headers = {{"Content-Type", "text/html"}}, .body = sitePage(path)});
    }
    const bool batched = state.range(0) == 1;
    const std::vector<bw::CaptureRequest> home = {{server.url("/"), bw::CaptureViewport::desktop},
                                                  {server.url("/"), bw::CaptureViewport::phone}};
    std::vector<bw::CaptureRequest> further;
    for (std::size_t page = 1; page < paths.size(); ++page) {
        for (const auto viewport : bw::allCases<bw::CaptureViewport>) further.push_back({server.url(paths[page]), viewport});
    }
    const bw::CaptureTimings timings;
    double waits = 0;
    double longest = 0;
    double elapsed = 0;
    const double browserStart = reapedChildrenSeconds();
    for (auto _ : state) {
        waits = 0;
        longest = 0;
        const auto start = std::chrono::steady_clock::now();
        const std::unique_ptr<const bw::PageCapturing> pass = bw::WebPageCapturer(timings).pass();
        for (const std::vector<bw::CaptureRequest>* batch : std::array<const std::vector<bw::CaptureRequest>*, 2>{&home, &further}) {
            std::vector<bw::CaptureOutcome> outcomes;
            if (batched) {
                outcomes = pass->captureAll(*batch, {});
            } else {
                for (const bw::CaptureRequest& request : *batch) {
                    outcomes.emplace_back(pass->capture(request.address, request.viewport, {}));
                }
            }
            for (std::size_t index = 0; index < batch->size(); ++index) {
                const bw::CapturedPage& page = outcomes[index].page();
                benchmark::DoNotOptimize(page.screen.jpeg.data());
                const double fixed =
                    fixedWaitSeconds(timings, page.screen.height > bw::height((*batch)[index].viewport) ? 2 : 1);
                waits += fixed;
                longest = std::max(longest, fixed);
            }
        }
        elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double perPass = elapsed / static_cast<double>(state.iterations());
    state.counters["fixed_waits_s"] = waits;
    state.counters["ratio"] = perPass / waits;
    // The browser's processor time per pass (all its processes), and that as a share of one core.
    const double browserCPU = (reapedChildrenSeconds() - browserStart) / static_cast<double>(state.iterations());
    state.counters["browser_cpu_s"] = browserCPU;
    state.counters["browser_cores"] = browserCPU / perPass;
}
BENCHMARK(BM_CapturePassOfEight)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
