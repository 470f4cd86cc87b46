// A review sync that stores 5,000 new reviews beside 50,000 stored ones, and a themes pass over 2,000
// untriaged reviews (ten jobs of 200, each answered at once with eight themes). Peak memory is the process's
// resident peak after the run.
#include "connectors/Connector.h"
#include "evolution/JobPerformer.h"
#include "evolution/ReviewSync.h"
#include "store/ModelMapping.h"
#include "store/PortfolioStore.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <string>

namespace bw {
namespace {

using namespace std::chrono_literals;

// A fixed instant rather than the clock, so the ages built from it come out the same on each run.
// The parse result is dereferenced unchecked, so the text must stay in the format the parser
// accepts.
const Date now = *parseDatabaseText("2026-03-01 12:00:00.000");

// On Linux ru_maxrss counts kilobytes, so dividing by 1024 gives megabytes: 204800 becomes 200. It
// is a high-water mark of the whole process and does not fall, so a benchmark that runs second
// reports at least the peak of the first, set-up included.
double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Member order matters here: surface takes product.id in its initialiser, so product has to be
// declared before it.
struct Shelf {
    std::shared_ptr<PortfolioStore> store = PortfolioStore::inMemory();
    Product product{Uuid::random(), "Trailmark", "Hiking maps.", false, now, std::nullopt};
    Surface surface{Uuid::random(), product.id, SurfaceKind::iPhone, "com.example.trailmark", now};

    // The product and its surface go in first because the reviews carry their ids, and the whole
    // shelf is filled in a single write.
    Shelf(int stored, bool triaged) {
        store->write([&](Connection& c) {
            records::insert(c, product);
            records::insert(c, surface);
            for (int i = 0; i < stored; ++i) records::insert(c, review("stored-" + std::to_string(i), i, triaged));
        });
    }

    // Spaces reviews ten minutes apart: age 0 is dated now, and age 49,999 lies 29,999,400 seconds
    // back, about 347 days. An untriaged review differs only in its last field, which stays empty.
    UserVoiceItem review(std::string externalID, int age, bool triaged) const {
        return UserVoiceItem{Uuid::random(), product.id, surface.id, ReviewSource::appStoreFeed,
                             std::move(externalID), 3, "Title", "A review long enough to look like one, with words.",
                             now - std::chrono::seconds(age * 600), std::nullopt, std::nullopt, std::nullopt,
                             triaged ? std::optional<Date>(now) : std::nullopt};
    }

    PortfolioEntry entry() const {
        PortfolioEntry made;
        made.product = product;
        made.surfaces = {surface};
        return made;
    }
};

// Hands out a fixed batch of new reviews, different at every call.
class BatchConnector final : public ReviewConnector {
public:
    ReviewSource source() const override { return ReviewSource::appStoreFeed; }
    void checkAccess(std::stop_token) const override {}
    // Ignores the identifier and the stop token. The ids carry the call's number, "new-0-0" to
    // "new-0-4999" and then "new-1-0" onwards; without it a second sync would be handed the ids of
    // the first again. The "new-" prefix keeps them apart from the "stored-" ids on the shelf.
    std::vector<ReviewRecord> fetchReviews(const std::string&, std::stop_token) const override {
        std::vector<ReviewRecord> records;
        records.reserve(5000);
        for (int i = 0; i < 5000; ++i) {
            records.push_back(ReviewRecord{"new-" + std::to_string(batch) + "-" + std::to_string(i), 4, "Title",
                                           "Great app, write to me at hiker@example.com any time.",
                                           now - std::chrono::seconds(i), "2.0", "en"});
        }
        ++batch;
        return records;
    }
    // Mutable because the interface makes fetchReviews const. It is a plain int, so calls on one
    // connector must not overlap.
    mutable int batch = 0;
};

void SyncFiveThousandOverFiftyThousand(benchmark::State& state) {
    Shelf shelf(50'000, true);
    const auto connector = std::make_shared<BatchConnector>();
    // Each lookup returns the same connector whatever the surface kind, so its batch number
    // carries on from one sync to the next.
    const ReviewSync sync(shelf.store, [connector](SurfaceKind) { return connector; });
    const PortfolioEntry entry = shelf.entry();
    // The store is not reset between iterations: with 5,000 reviews added each time, the fifth
    // sync starts from 70,000. The fixed iteration count keeps that growth the same from run to
    // run.
    for (auto _ : state) sync.sync(entry);
    state.counters["peakMB"] = peakMegabytes();
}
BENCHMARK(SyncFiveThousandOverFiftyThousand)->Unit(benchmark::kMillisecond)->Iterations(5);

// Answers every themes job with eight themes of 25 reviews each, continuing the product's themes once it has
// them.
class ThemesProvider final : public AgentProvider {
public:
    const AIConnection& connection() const override { return connection_; }
    ProviderAvailability availability(std::stop_token) const override { return ProviderAvailability::ready("Ready"); }
    AgentResponse perform(const AgentRequest& request, std::stop_token) const override {
        // The prompt itself tells whether the product has themes: a line starting with "T1 ("
        // means there are some to continue, and the reply then names T1 to T8. Otherwise the ids
        // are left empty.
        const bool hasThemes = request.prompt.text().find("\nT1 (") != std::string::npos;
        std::string reply = R"({"themes":[)";
        for (int t = 0; t < 8; ++t) {
            if (t > 0) reply += ',';
            reply += R"({"existingThemeID":")" + (hasThemes ? "T" + std::to_string(t + 1) : std::string()) +
                     R"(","kind":"pain","title":"Theme )" + std::to_string(t) +
                     R"(","summary":"People say so.","reviewIDs":[)";
            // Numbers the reviews without gap or overlap: theme 0 takes R1 to R25 and theme 7
            // takes R176 to R200, so a job of 200 is covered exactly once. A change to either loop
            // count must keep their product at the job's size.
            for (int r = 0; r < 25; ++r) reply += (r > 0 ? ",\"R" : "\"R") + std::to_string(t * 25 + r + 1) + "\"";
            reply += "]}";
        }
        reply += "]}";
        return AgentResponse{{reply.begin(), reply.end()}, "model", 1000, 500, UsageAccuracy::exact};
    }

private:
    // Held as a member because connection() returns a reference, which has to outlive the call.
    AIConnection connection_ = AIConnection::defaultConnection({AIProvider::anthropic, ConnectionMode::apiKey});
};

void ThemesPassOverTwoThousand(benchmark::State& state) {
    Shelf shelf(0, false);
    const auto provider = std::make_shared<ThemesProvider>();
    const JobPerformer performer(shelf.store, [provider](AgentJobType) { return AgentProviderList{provider}; });
    const PortfolioEntry entry = shelf.entry();
    int batch = 0;
    for (auto _ : state) {
        // Inserting the 2,000 reviews is kept out of the measured time. The batch number in their
        // ids keeps a later iteration from repeating those of an earlier one.
        state.PauseTiming();
        shelf.store->write([&](Connection& c) {
            for (int i = 0; i < 2000; ++i) {
                records::insert(c, shelf.review(std::to_string(batch) + "-" + std::to_string(i), i, false));
            }
        });
        ++batch;
        state.ResumeTiming();
        // Asks for a single item just to learn whether work is left, and this check is timed too.
        // The loop ends only once groupThemes has taken the last review off the untriaged list, so
        // a provider whose answers left reviews untriaged would keep it running.
        while (!shelf.store->fetchUntriagedVoiceItems(entry.id(), 1).empty()) {
            ReviewSync::groupThemes(entry, *shelf.store, performer);
        }
    }
    state.counters["peakMB"] = peakMegabytes();
}
BENCHMARK(ThemesPassOverTwoThousand)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace bw
