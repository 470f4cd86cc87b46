// The release refresh of a portfolio of 20 products (each with an App Store surface whose lookup answers at
// once) over 50,000 stored review items naming 40 versions per product, and the outcome measurement of 50
// shipped items, each with its brief, a recommendation citing two themes, and a year of daily metrics. Peak
// memory is the process's resident peak after the run.
#include "core/DesignBrief.h"
#include "core/GrowthMetrics.h"
#include "core/Recommendation.h"
#include "core/Theme.h"
#include "core/WorkOutcome.h"
#include "evolution/RoadmapTracker.h"
#include "store/ModelMapping.h"
#include "store/PortfolioStore.h"

#include <benchmark/benchmark.h>

#include <stdexcept>

#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace bw {
namespace {

using namespace std::chrono_literals;

// The ship dates, review dates and metric days below are offsets from this instant, which keeps
// their distances constant whenever the benchmark runs.
const Date now = *parseDatabaseText("2026-03-01 12:00:00.000");

// Reads the process's highest resident size so far, in kilobytes on Linux, hence the division. The
// figure includes building the portfolio and whatever earlier benchmarks in the same process used.
double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The entries keep the ids of the rows written to the store, so the benchmarks can pass them to
// the tracker without reading them back.
struct Portfolio {
    std::shared_ptr<PortfolioStore> store = PortfolioStore::inMemory();
    std::vector<PortfolioEntry> entries;

    Portfolio() {
        store->write([&](Connection& c) {
            for (int p = 0; p < 20; ++p) {
                PortfolioEntry entry;
                entry.product = Product{Uuid::random(), "Product " + std::to_string(p), "", false, now, std::nullopt};
                entry.surfaces = {Surface{Uuid::random(), entry.product.id, SurfaceKind::iPhone,
                                          "com.example.app" + std::to_string(p), now}};
                records::insert(c, entry.product);
                records::insert(c, entry.surfaces[0]);
                // Moved only after both inserts, since the entry is left empty of its surfaces
                // afterwards.
                entries.push_back(std::move(entry));
            }
            // Reviews go round the products, 2,500 to each. The version advances once per round:
            // items 0 to 19 name 3.0, items 20 to 39 name 3.1, and item 800 starts again at 3.0,
            // so each product sees 3.0 to 3.39. As 20 is a multiple of 5, the rating is constant
            // within a product: product 7 always gets 3.
            for (int i = 0; i < 50'000; ++i) {
                const PortfolioEntry& entry = entries[static_cast<std::size_t>(i % 20)];
                records::insert(c, UserVoiceItem{Uuid::random(), entry.product.id, entry.surfaces[0].id,
                                                 ReviewSource::appStoreFeed, "review-" + std::to_string(i), 1 + i % 5,
                                                 "Title", "A review long enough to look like one, with words.",
                                                 now - std::chrono::seconds(i * 600),
                                                 "3." + std::to_string(i / 20 % 40), std::nullopt, std::nullopt,
                                                 std::nullopt});
            }
        });
    }

    // Fifty shipped items, 40 days ago, spread over the products.
    void ship() {
        // Builds a chain of ids for each item: the roadmap item holds the brief's lineage id, the
        // brief holds the recommendation's id, and the recommendation holds the two themes' ids.
        // Breaking one link would cut the item off from its evidence. Products 0 to 9 receive
        // three items and the others two.
        store->write([&](Connection& c) {
            for (int i = 0; i < 50; ++i) {
                const PortfolioEntry& entry = entries[static_cast<std::size_t>(i % 20)];
                UserTheme pain{Uuid::random(), entry.product.id, ThemeKind::pain, "Pain", "", 10, ThemeTrend::steady,
                               now};
                // The copy shares the product and date of the first theme, so it needs its own id
                // before it is inserted.
                UserTheme praise = pain;
                praise.id = Uuid::random();
                praise.kind = ThemeKind::praise;
                records::insert(c, pain);
                records::insert(c, praise);
                Recommendation recommendation;
                recommendation.id = Uuid::random();
                recommendation.productID = entry.product.id;
                recommendation.title = "Fix " + std::to_string(i);
                recommendation.evidenceIDs = {pain.id, praise.id};
                recommendation.status = RecommendationStatus::accepted;
                recommendation.createdAt = now - 24h * 60;
                records::insert(c, recommendation);
                DesignBrief brief;
                brief.id = Uuid::random();
                brief.lineageID = Uuid::random();
                brief.productID = entry.product.id;
                brief.productName = entry.product.name;
                brief.recommendationIDs = {recommendation.id};
                brief.content.title = recommendation.title;
                brief.createdAt = now - 24h * 50;
                records::insert(c, brief);
                // Starts from a planned item and sets the stage and both dates by hand. The dates
                // keep a plausible order: recommended 60 days ago, briefed and started 50 days
                // ago, shipped 40 days ago.
                RoadmapItem item = RoadmapItem::planned(brief.lineageID, entry.product.id);
                item.stage = WorkStage::shipped;
                item.startedAt = now - 24h * 50;
                item.shippedAt = now - 24h * 40;
                records::insert(c, item);
            }
        });
        std::vector<MetricDay> days;
        for (const PortfolioEntry& entry : entries) {
            // One row per day, counting back from now, gives 7,300 rows in total. The shipping day
            // is d = 40, leaving 40 later days and 324 earlier ones to compare. Values cycle
            // through 10 to 16, so any seven days in a row sum to 91 and the series has no trend.
            for (int d = 0; d < 365; ++d) {
                days.push_back(MetricDay::make(entry.product.id, entry.surfaces[0].id, MetricKind::firstDownloads,
                                               MetricMath::dayKey(now - 24h * d), 10 + d % 7));
            }
        }
        store->saveMetricDays(days);
    }
};

// Gives the same answer for each product. Version 4.0 is not among the 3.x versions the reviews
// name, so it is a release that only the lookup can supply.
std::string lookupAnswer(const std::string&) {
    return R"({"results":[{"version":"4.0","currentVersionReleaseDate":"2026-02-20T08:00:00Z","releaseNotes":"Fixes."}]})";
}

void ReleaseRefreshOfTwentyProducts(benchmark::State& state) {
    Portfolio portfolio;
    const RoadmapTracker tracker(portfolio.store, lookupAnswer);
    // The store is kept between iterations, so the first one meets a portfolio without releases
    // and the later ones meet what it stored.
    for (auto _ : state) {
        for (const PortfolioEntry& entry : portfolio.entries) tracker.track(entry);
    }
    state.counters["peakMB"] = peakMegabytes();
}
BENCHMARK(ReleaseRefreshOfTwentyProducts)->Unit(benchmark::kMillisecond)->Iterations(3);

// The refresh sweep's release finding for the same portfolio when every store lookup fails and no review was
// fetched (a name resolver that never answers, say), once the stored reviews' versions have their releases: it
// finds nothing new, reading only the versions still without a release. Set against the research run's refresh,
// which stores what it finds.
void ReleasesOfTwentyProductsWhoseLookupsFail(benchmark::State& state) {
    Portfolio portfolio;
    // The return type is spelled out because a lambda that only throws would otherwise be deduced
    // to return void and would not fit a lookup returning a string.
    const RoadmapTracker tracker(portfolio.store,
                                 [](const std::string&) -> std::string { throw std::runtime_error("No answer."); });
    // An untimed first pass gives the reviews' versions their releases. Without it the first
    // measured sweep would find them, and the check after the loop would fail.
    for (const PortfolioEntry& entry : portfolio.entries) tracker.track(entry);
    const bool fullRead = state.range(0) == 1;
    std::size_t found = 0;
    for (auto _ : state) {
        for (const PortfolioEntry& entry : portfolio.entries) {
            if (fullRead) {
                tracker.track(entry);
            } else {
                // The empty second argument says that no review was fetched. Counting the results
                // lets the run prove afterwards that nothing was found.
                found += tracker.findReleases(entry, {}).size();
            }
        }
    }
    // Only the sweep adds to found, so this check can fail the run for argument 0 but not for
    // argument 1.
    if (found != 0) state.SkipWithError("a sweep that fetched nothing found releases");
    state.SetLabel(fullRead ? "refresh of the research run" : "sweep that fetched nothing");
}
BENCHMARK(ReleasesOfTwentyProductsWhoseLookupsFail)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void OutcomesOfFiftyShippedItems(benchmark::State& state) {
    Portfolio portfolio;
    portfolio.ship();
    const RoadmapTracker tracker(portfolio.store, lookupAnswer);
    for (auto _ : state) {
        state.PauseTiming();
        // Clears the previous iteration's outcomes, untimed, so that each iteration has all fifty
        // items to measure again.
        portfolio.store->write([](Connection& c) { c.execute("DELETE FROM workOutcome"); });
        state.ResumeTiming();
        tracker.measureOutcomes(now);
    }
    // The delete comes at the start of an iteration, so the last iteration's outcomes are still
    // stored here and can be counted.
    if (portfolio.store->fetchOutcomes().size() != 50) state.SkipWithError("not every item was measured");
    state.counters["peakMB"] = peakMegabytes();
}
BENCHMARK(OutcomesOfFiftyShippedItems)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace bw
