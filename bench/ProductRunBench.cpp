// One research run of one product, over AI connections that answer at once, in portfolios of 50, 200 and 800
// products, each product with a year of history: 250 recommendations, 25 reviews in 5 themes, 100 findings,
// 100 finished runs and 5 competitors (at 200 products, 50,000 recommendations and 5,000 reviews). The run
// reads and writes the product's own rows, so its cost should not follow the size of the portfolio.
#include "agents/AgentProvider.h"
#include "connectors/Connector.h"
#include "core/AIConnection.h"
#include "core/Competitor.h"
#include "core/Finding.h"
#include "core/PortfolioEntry.h"
#include "core/Product.h"
#include "core/ProductRun.h"
#include "core/Recommendation.h"
#include "core/Theme.h"
#include "core/UserVoice.h"
#include "capture/WebPageCapturer.h"
#include "evolution/MeasurementSync.h"
#include "evolution/ProductRunner.h"
#include "evolution/ReviewSync.h"
#include "evolution/RoadmapTracker.h"
#include "evolution/ScreenCollector.h"
#include "platform/testing/LoopbackServer.h"
#include "store/ModelMapping.h"
#include "store/PortfolioStore.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace bw {
namespace {

using namespace std::chrono_literals;

// The history is dated forward from this fixed day: reviews reach 7,200 hours on (300 days),
// recommendations 7,470 and runs 7,920 (330 days). The literal must parse, since the result is
// dereferenced unchecked while the program starts.
const Date t0 = *parseDatabaseText("2025-03-01 00:00:00.000");

// Answers every job at once by the reply format it asks for.
class InstantProvider final : public AgentProvider {
public:
    // Keeps its own connection object, so the reference connection() returns is valid for as long
    // as the provider lives.
    explicit InstantProvider(AIConnection connection) : connection_(std::move(connection)) {}
    const AIConnection& connection() const override { return connection_; }
    ProviderAvailability availability(std::stop_token) const override { return ProviderAvailability::ready("Ready"); }
    AgentResponse perform(const AgentRequest& request, std::stop_token) const override {
        // The reply is chosen by the request's schema name alone, and a name not listed here gets
        // an empty JSON object. A renamed schema would therefore fall through to "{}" without any
        // error from this class.
        std::string reply = "{}";
        if (request.schemaName == "research_findings") {
            reply = R"({"findings":[{"title":"Trail alerts","summary":"Parks publish closures.",)"
                    R"("sources":[{"title":"Parks","url":"https://parks.example","isOfficial":true}]}]})";
        } else if (request.schemaName == "recommendations") {
            // The neighbouring raw strings join into one JSON text, so each piece has to end with
            // the comma that the next one relies on. The recommendation cites F1 as its evidence.
            reply = R"({"summary":"Alerts stood out.","recommendations":[{"title":"Closure alerts",)"
                    R"("kind":"newCapability","horizon":"nextRelease","origin":"goalLedResearch",)"
                    R"("isSpeculative":false,"goalLink":"Keeps hikers safe.","problem":"Closures surprise hikers.",)"
                    R"("proposedChange":"Alert them.","evidenceIDs":["F1"],"userImpact":"high",)"
                    R"("confidence":"medium","effort":"low","improvesCapability":""}]})";
        } else if (request.schemaName == "user_themes") {
            reply = R"({"themes":[]})";
        }
        // The text is copied character by character into the response's json field. Every job
        // reports the same usage, 1,000 tokens in and 100 out, whatever the request.
        return AgentResponse{.json = {reply.begin(), reply.end()}, .model = "instant", .inputTokens = 1000,
                             .outputTokens = 100, .accuracy = UsageAccuracy::exact};
    }

private:
    AIConnection connection_;
};

// A filled store in its own temporary folder, with the two things a benchmark needs to run against
// it: the AI connection saved there, and the id of the product to research.
struct Portfolio {
    std::filesystem::path folder;
    std::shared_ptr<PortfolioStore> store;
    AIConnection connection = AIConnection::defaultConnection({AIProvider::anthropic, ConnectionMode::plan});
    // Set by addProduct for index 0 only, so a portfolio needs at least one product for this to
    // name a real one.
    Uuid productID;

    explicit Portfolio(int productCount) {
        std::string pattern = (std::filesystem::temp_directory_path() / "bw-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
        folder = pattern;
        store = PortfolioStore::open(folder / "portfolio.sqlite");
        // Enabled before it is saved, so that the stored connection and the copy later handed to
        // InstantProvider agree.
        connection.isEnabled = true;
        store->saveConnection(connection);
        store->write([&](Connection& c) {
            for (int p = 0; p < productCount; ++p) addProduct(c, p);
        });
    }
    ~Portfolio() {
        // Let go of the store before its folder is deleted; the error_code form keeps a failed
        // removal from throwing out of the destructor.
        store.reset();
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }

    // Adds one product with its history. The order follows the references: the surface and themes
    // exist before the reviews that carry their ids, and each run before its finding. Every
    // product gets the same amount of history, so portfolios differ only in how many products they
    // hold.
    void addProduct(Connection& c, int p) {
        Product product{Uuid::random(), "Product " + std::to_string(p), "Hiking maps.", false, t0, std::nullopt};
        records::insert(c, product);
        // The first product is the one the benchmarks research; the others are there to make the
        // store large.
        if (p == 0) productID = product.id;
        const Surface surface{Uuid::random(), product.id, SurfaceKind::android, "com.example.p" + std::to_string(p), t0};
        records::insert(c, surface);
        records::insert(c, ProductGoal::make(Uuid::random(), product.id, 1,
                                             {"Get hikers home.", "Hikers", "Safe trips", "Europe", "None"}, t0, t0));
        std::vector<Uuid> themes;
        for (int i = 0; i < 5; ++i) {
            UserTheme theme{Uuid::random(), product.id, ThemeKind::pain, "Theme " + std::to_string(i),
                            "What people say.", 5, ThemeTrend::steady, t0};
            records::insert(c, theme);
            themes.push_back(theme.id);
        }
        // Spreads the reviews evenly over the five themes, five to each. Review 7, for example,
        // gets the third theme, version "3.3" and a date 2,100 hours after the start. The names
        // "review-0" to "review-24" repeat in every product, where the product and surface ids
        // tell them apart.
        for (int i = 0; i < 25; ++i) {
            records::insert(c, UserVoiceItem{Uuid::random(), product.id, surface.id, ReviewSource::googlePlay,
                                             "review-" + std::to_string(i), 1 + i % 5, "Title",
                                             "A review long enough to look like one, with words.",
                                             t0 + std::chrono::hours(i * 300), "3." + std::to_string(i % 4),
                                             std::nullopt, themes[static_cast<std::size_t>(i % 5)], t0});
        }
        // A run every 80 hours, each finished ten minutes after it started and each with one
        // finding that shares its id and start time.
        for (int i = 0; i < 100; ++i) {
            ProductRun run = ProductRun::started(Uuid::random(), product.id, RunTrigger::scheduled,
                                                 t0 + std::chrono::hours(i * 80));
            run.status = RunStatus::succeeded;
            run.finishedAt = run.startedAt + 10min;
            run.summary = "A run summary of ordinary length for the benchmark.";
            records::insert(c, run);
            records::insert(c, Finding{Uuid::random(), run.id, product.id, FindingKind::goalLed, "Finding",
                                       "A finding of ordinary length.", {{"Source", "https://s.example", true}},
                                       run.startedAt});
        }
        const RecommendationStatus statuses[] = {RecommendationStatus::proposed, RecommendationStatus::accepted,
                                                 RecommendationStatus::parked, RecommendationStatus::declined};
        // The statuses take turns, and since 250 is not a multiple of four, each product ends up
        // with 63 proposed, 63 accepted, 62 parked and 62 declined.
        for (int i = 0; i < 250; ++i) {
            Recommendation r;
            r.id = Uuid::random();
            r.productID = product.id;
            r.title = "Recommendation " + std::to_string(i);
            r.goalLink = "goal";
            r.problem = "A problem statement of ordinary length.";
            r.proposedChange = "A proposed change of ordinary length.";
            r.status = statuses[i % 4];
            r.createdAt = t0 + std::chrono::hours(i * 30);
            records::insert(c, r);
        }
        // Ranks run from 0 to 4 in the order of insertion.
        for (int i = 0; i < 5; ++i) {
            records::insert(c, Competitor{.id = Uuid::random(), .productID = product.id,
                                          .name = "Rival " + std::to_string(i), .url = "https://rival.example",
                                          .kind = CompetitorKind::direct, .summary = "Maps.", .whyItCompetes = "Same hikers.",
                                          .strengths = {}, .weaknesses = {}, .sources = {},
                                          .status = CompetitorStatus::suggested, .rank = i, .updatedAt = t0});
        }
    }
};

// Kept until the program ends and shared by every benchmark that asks for the same size. What
// research runs write stays in the store, so later iterations, and the page capture benchmark at
// 50 products, start from the rows that earlier ones left.
Portfolio& portfolio(int productCount) {
    static std::map<int, std::unique_ptr<Portfolio>> made;
    auto& slot = made[productCount];
    if (!slot) slot = std::make_unique<Portfolio>(productCount);
    return *slot;
}

// Every job answered at once by the portfolio's connection.
JobPerformer::Providers instantProviders(const Portfolio& p) {
    // The lambda holds the provider by shared pointer, so it outlives this function, and each job
    // type gets a list with that same single provider.
    const auto provider = std::make_shared<InstantProvider>(p.connection);
    return [provider](AgentJobType) { return AgentProviderList{provider}; };
}

// A review sync with no store to reach.
std::shared_ptr<ReviewSync> offlineReviewSync(const Portfolio& p, const EngineEnvironment& environment) {
    // The lookup gives an empty pointer for every kind of surface, so the sync is never handed a
    // connector.
    return std::make_shared<ReviewSync>(
        p.store, [](SurfaceKind) { return std::shared_ptr<const ReviewConnector>(); }, environment);
}

// Measures a run without page capture: engines.capture is not set here. The engines, the runner
// and the entry are all made ahead of the loop, so only runner.run and the check of its status are
// timed.
void BM_ResearchRunOfOneProduct(benchmark::State& state) {
    Portfolio& p = portfolio(static_cast<int>(state.range(0)));
    const EngineEnvironment environment;
    const JobPerformer::Providers providers = instantProviders(p);
    RunEngines engines;
    engines.reviewSync = offlineReviewSync(p, environment);
    engines.measurement = std::make_shared<MeasurementSync>(
        p.store, [](SurfaceKind) { return std::shared_ptr<const MetricConnector>(); }, environment);
    // Stands in for fetching an address: it throws at once, so the tracker cannot reach the
    // network through it and no waiting enters the timing.
    engines.roadmap = std::make_shared<RoadmapTracker>(
        p.store, [](const std::string&) -> std::string { throw std::runtime_error("offline"); }, environment);
    const ProductRunner runner(p.store, engines, providers, environment);
    // Read once and passed to every iteration, so each run starts from the same entry even though
    // earlier runs have since written to the store.
    const std::optional<PortfolioEntry> entry = p.store->fetchPortfolioEntry(p.productID);
    if (!entry) {
        state.SkipWithError("no product");
        return;
    }
    for (auto _ : state) {
        const ProductRun run = runner.run(*entry, RunTrigger::manual);
        // A run that gives up early would look fast, so anything but success marks the benchmark
        // as failed.
        if (run.status != RunStatus::succeeded) state.SkipWithError("the run did not succeed");
        benchmark::DoNotOptimize(run);
    }
}
BENCHMARK(BM_ResearchRunOfOneProduct)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond);

// One page of a small site: a heading, some text and links to the others.
std::string sitePage(const std::string& name) {
    // Each page links to all four, itself included, so any of them leads to the whole site. The
    // fixed height of main keeps the layout from depending on the little text there is.
    return "<!doctype html><html><head><title>" + name + "</title><style>body{margin:0;font:16px sans-serif}"
           "main{height:600px}</style></head><body><main><h1>" + name + "</h1><p>Plans, features and news.</p>"
           "<a href='/'>Home</a> <a href='/pricing'>Pricing</a> <a href='/features'>Features</a> "
           "<a href='/about'>About</a></main></body></html>";
}

// The collector's time, summed over the runs.
class TimedCollector final : public ScreenCollecting {
public:
    explicit TimedCollector(std::shared_ptr<const ScreenCollecting> collector) : collector_(std::move(collector)) {}
    // Passes the call on and adds the time it took. If the inner collector throws, the addition is
    // skipped and that call counts for nothing.
    void collectScreens(const PortfolioEntry& entry, std::stop_token stop) const override {
        const auto start = std::chrono::steady_clock::now();
        collector_->collectScreens(entry, std::move(stop));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Mutable because collectScreens is const in the interface. It is a running total, so the
    // benchmark has to divide it by the number of iterations.
    mutable double seconds = 0;

private:
    std::shared_ptr<const ScreenCollecting> collector_;
};

// A pass that captures one page after the other on its one browser, as passes did before batches.
class OneAtATime final : public PageCapturing {
public:
    // A capture asked for outside a pass gets a capturer of its own, made for that one page.
    CapturedPage capture(const std::string& address, CaptureViewport viewport, std::stop_token stop) const override {
        return WebPageCapturer().capture(address, viewport, std::move(stop));
    }
    std::unique_ptr<const PageCapturing> pass() const override {
        // Holds one CapturePass and sends every capture through it, so the pages of a pass share
        // it. Only capture is overridden: forwarding a batch as well would bring back the
        // concurrency this class exists to leave out.
        class Pass final : public PageCapturing {
        public:
            CapturedPage capture(const std::string& address, CaptureViewport viewport,
                                 std::stop_token stop) const override {
                return pass_.capture(address, viewport, std::move(stop));
            }

        private:
            CapturePass pass_;
        };
        return std::make_unique<Pass>();
    }
};

// One research run of a product with a website on a loopback site of four pages (eight captures: the home
// page and three more at both viewports), over AI connections that answer at once, in a portfolio of 50: the
// run's time and the share of it its page capture takes. Arg 0 captures one page after the other; arg 1 as
// the collector asks, its pages a few at once.
void BM_ResearchRunWithPageCapture(benchmark::State& state) {
    // One site for both arguments: the product's surface names its address.
    static LoopbackServer server;
    // The same portfolio the benchmark above uses at 50 products, including whatever its runs have
    // added.
    Portfolio& p = portfolio(50);
    static std::once_flag website;
    // This function is entered at least once per argument while the server and portfolio persist,
    // so without the guard the product would gain another website surface each time. It has to
    // come before the entry is fetched below, which is what the runner is given.
    std::call_once(website, [&] {
        for (const std::string path : {"/", "/pricing", "/features", "/about"}) {
            server.on({"GET", path},
                      {.status = 200, .headers = {{"Content-Type", "text/html"}}, .body = sitePage(path)});
        }
        p.store->write([&](Connection& c) {
            records::insert(c, Surface{Uuid::random(), p.productID, SurfaceKind::website, server.url("/"), t0});
        });
    });
    const EngineEnvironment environment;
    const JobPerformer::Providers providers = instantProviders(p);
    RunEngines engines;
    engines.reviewSync = offlineReviewSync(p, environment);
    // The two capturers are unrelated types, so one side is converted to the shared base pointer
    // by hand; the conditional would not compile otherwise.
    const std::shared_ptr<const PageCapturing> capturer =
        state.range(0) == 0 ? std::shared_ptr<const PageCapturing>(std::make_shared<OneAtATime>())
                            : std::make_shared<WebPageCapturer>();
    // Kept under its concrete type as well as in engines.capture, because the total is read from
    // timed after the loop.
    const auto timed = std::make_shared<TimedCollector>(std::make_shared<ScreenCollector>(
        p.store, ScreenLibrary(p.folder / "screens"), capturer,
        [](const std::string&) -> std::string { throw std::runtime_error("offline"); }, environment));
    engines.capture = timed;
    const ProductRunner runner(p.store, engines, providers, environment);
    const std::optional<PortfolioEntry> entry = p.store->fetchPortfolioEntry(p.productID);
    if (!entry) {
        state.SkipWithError("no product");
        return;
    }
    double elapsed = 0;
    for (auto _ : state) {
        // Timed with the same clock as the collector, so that capture time and whole time can be
        // divided by and subtracted from each other.
        const auto start = std::chrono::steady_clock::now();
        const ProductRun run = runner.run(*entry, RunTrigger::manual);
        elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (run.status != RunStatus::succeeded) state.SkipWithError("the run did not succeed");
        benchmark::DoNotOptimize(run);
    }
    // Looks for captures that went wrong, since an error page or an early failure would take a
    // different time from a real capture. The check covers the states of the whole store, not just
    // this product's.
    const auto states = p.store->fetchCaptureStates();
    for (const SurfaceCaptureState& captured : states) {
        if (captured.lastError) state.SkipWithError(("a capture failed: " + *captured.lastError).c_str());
    }
    const double runs = static_cast<double>(state.iterations());
    // Times per run, plus a ratio of the totals. If three runs took 12 seconds in all and 9 of
    // those went to capture, capture_s is 3, capture_share 0.75 and rest_s 1.
    state.counters["capture_s"] = timed->seconds / runs;
    state.counters["capture_share"] = timed->seconds / elapsed;
    state.counters["rest_s"] = (elapsed - timed->seconds) / runs;
}
// Three iterations are fixed because each one is slow. Real time is reported because work done
// outside the benchmark's own thread, such as the browser's, would be missing from its CPU time.
BENCHMARK(BM_ResearchRunWithPageCapture)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace bw
