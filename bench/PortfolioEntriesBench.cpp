// fetchPortfolioEntries on stores of 50, 200 and 800 products, each with 100 runs and 250 recommendations (at
// 200 products, 20,000 runs and 50,000 recommendations), against the floor: the same statements stepped
// through bare SQLite, every column read, nothing decoded or joined.
#include "bench/BareRows.h"
#include "core/PortfolioEntry.h"
#include "core/Product.h"
#include "core/ProductCapability.h"
#include "core/ProductProfile.h"
#include "core/ProductRun.h"
#include "core/Recommendation.h"
#include "core/RecommendationVocabulary.h"
#include "core/Roadmap.h"
#include "core/RunSchedule.h"
#include "core/SurfaceKind.h"
#include "store/LocalizedCollation.h"
#include "store/ModelMapping.h"
#include "store/PortfolioStore.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace bw {
namespace {

using namespace std::chrono_literals;

// Every fixture multiplies these by its product count, so 800 products hold 80,000 runs and
// 200,000 recommendations.
constexpr int runsPerProduct = 100;
constexpr int recommendationsPerProduct = 250;

// One filled store in its own temporary folder. The counts are set before the body runs, because
// fill() sizes its loops by them, and file is kept so that the bare SQLite benchmark can open the
// same database by path.
struct Fixture {
    int productCount;
    int runCount;
    int recommendationCount;
    std::filesystem::path folder;
    std::filesystem::path file;
    std::shared_ptr<PortfolioStore> store;

    explicit Fixture(int products)
        : productCount(products), runCount(products * runsPerProduct),
          recommendationCount(products * recommendationsPerProduct) {
        // mkdtemp writes the chosen name over the X's, so it needs a writable buffer; after the
        // call pattern holds the real path, which becomes folder.
        std::string pattern = (std::filesystem::temp_directory_path() / "bw-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
        folder = pattern;
        file = folder / "portfolio.sqlite";
        store = PortfolioStore::open(file);
        fill();
    }
    ~Fixture() {
        // The fixture's hold on the store goes first, so that the database is not removed from
        // under it. remove_all takes an error_code because a destructor must not throw.
        store.reset();
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }

    // Inserts everything in a single write call. Products come first because the runs,
    // recommendations and roadmap items below pick their owner from the list of ids gathered here.
    void fill() {
        const Date t0 = *parseDatabaseText("2025-01-01 00:00:00.000");
        store->write([&](Connection& c) {
            std::vector<Uuid> products;
            for (int i = 0; i < productCount; ++i) {
                // Names count down while rows are inserted (with 200 products, the first is
                // "Product 200" and the last "Product 1"), so table order is not name order and
                // the sort by name has work to do.
                Product product{Uuid::random(), "Product " + std::to_string(productCount - i), "summary", false, t0,
                                std::nullopt};
                records::insert(c, product);
                products.push_back(product.id);
                records::insert(c, Surface{Uuid::random(), product.id, SurfaceKind::website, "https://x.example", t0});
                records::insert(c, Surface{Uuid::random(), product.id, SurfaceKind::iPhone, "com.example", t0});
                records::insert(c, ProductGoal::make(Uuid::random(), product.id, 1, {"purpose", "", "", "", ""}, t0, t0));
                records::insert(c, ProductProfile{Uuid::random(), product.id, 1, "p", {"a", "b"}, {"j"},
                                                  ProfileSource::owner, t0});
                records::insert(c, ProductCapability{Uuid::random(), product.id, "Maps", "detail", {}, CapabilityStatus::built,
                                                     {}, CapabilitySource::project, false, std::nullopt, t0});
                records::insert(c, RunSchedule{product.id, {2}, 6, 5, true, t0});
            }
            const RunStatus statuses[] = {RunStatus::succeeded, RunStatus::failed, RunStatus::interrupted,
                                          RunStatus::running};
            // Deals the runs out in turn: with 200 products, runs 0, 200 and 400 all belong to the
            // first product. Start times rise by a minute per run, so no two are equal, and
            // reading the newest first walks the rows against the order of insertion.
            for (int i = 0; i < runCount; ++i) {
                ProductRun run = ProductRun::started(Uuid::random(), products[static_cast<std::size_t>(i % productCount)],
                                                     RunTrigger::scheduled, t0 + std::chrono::minutes(i));
                run.status = statuses[i % 4];
                run.summary = "A run summary of ordinary length for the benchmark.";
                records::insert(c, run);
            }
            // A quarter of the store's recommendations get each status. At 200 products that makes
            // 12,500 of 50,000 proposed, the ones the statement on recommendations selects.
            const RecommendationStatus recommendationStatuses[] = {
                RecommendationStatus::proposed, RecommendationStatus::accepted, RecommendationStatus::parked,
                RecommendationStatus::declined};
            for (int i = 0; i < recommendationCount; ++i) {
                Recommendation r;
                r.id = Uuid::random();
                r.productID = products[static_cast<std::size_t>(i % productCount)];
                r.title = "Recommendation";
                r.goalLink = "goal";
                r.problem = "A problem statement of ordinary length.";
                r.proposedChange = "A proposed change of ordinary length.";
                r.status = recommendationStatuses[i % 4];
                r.createdAt = t0 + std::chrono::seconds(i);
                records::insert(c, r);
            }
            // One roadmap item per product, in progress for odd indexes and planned for even ones,
            // so the statement on roadmap items finds half of them: 100 at 200 products.
            for (int i = 0; i < productCount; ++i) {
                records::insert(c, RoadmapItem{Uuid::random(), products[static_cast<std::size_t>(i)],
                                               i % 2 ? WorkStage::inProgress : WorkStage::planned, t0, std::nullopt,
                                               std::nullopt});
            }
        });
    }
};

// Builds a store at its first use for each size and keeps it until the program ends, so both
// benchmarks read the same data and the filling is paid for once. If building throws, the slot
// stays empty and the next call tries again.
Fixture& fixture(benchmark::State& state) {
    static std::map<int, std::unique_ptr<Fixture>> made;
    auto& slot = made[static_cast<int>(state.range(0))];
    if (!slot) slot = std::make_unique<Fixture>(static_cast<int>(state.range(0)));
    return *slot;
}

// The statements fetchPortfolioEntries runs, in its order.
std::vector<std::string> statements() {
    // The first statement sorts by this collation, so a connection must have it registered before
    // that statement can be prepared. The list has to follow any change to the store's own
    // statements, or the floor would measure different work.
    const std::string collation(localizedCollationName);
    return {
        "SELECT * FROM \"product\" ORDER BY \"name\" COLLATE \"" + collation + "\" ASC",
        "SELECT * FROM \"surface\"",
        "SELECT * FROM \"productGoal\" ORDER BY \"version\" ASC",
        "SELECT * FROM \"productProfile\" ORDER BY \"version\" ASC",
        "SELECT * FROM \"codeLocation\" ORDER BY \"createdAt\" ASC",
        "SELECT * FROM \"productCapability\" WHERE \"isDismissed\" = 0 ORDER BY \"createdAt\" ASC",
        "SELECT * FROM \"inventoryState\"",
        "SELECT * FROM \"runSchedule\"",
        "SELECT * FROM \"productRun\" ORDER BY \"startedAt\" DESC, \"rowid\" DESC",
        "SELECT \"productID\" FROM \"recommendation\" WHERE \"status\" = 'proposed'",
        "SELECT \"productID\" FROM \"roadmapItem\" WHERE \"stage\" = 'inProgress'",
    };
}

void BM_FetchPortfolioEntries(benchmark::State& state) {
    // Fetched ahead of the loop, so that building a store on first use is not timed.
    Fixture& f = fixture(state);
    auto& store = *f.store;
    for (auto _ : state) {
        auto entries = store.fetchPortfolioEntries();
        // One entry is expected per product; a fetch that lost or repeated some would give a time
        // that cannot be compared with the floor.
        if (entries.size() != static_cast<std::size_t>(f.productCount)) state.SkipWithError("wrong number of entries");
        benchmark::DoNotOptimize(entries);
    }
}
BENCHMARK(BM_FetchPortfolioEntries)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond);

// The floor: one read transaction, the same statements prepared and stepped, every column read.
void BM_SameStatementsBareSQLite(benchmark::State& state) {
    sqlite3* db = nullptr;
    // A second, read-only connection to the fixture's file, separate from the one the store
    // opened.
    if (sqlite3_open_v2(fixture(state).file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        state.SkipWithError("cannot open");
        return;
    }
    // SQLite keeps collations per connection, so the store's registration does not reach this one.
    // Without it the statement on products would not prepare.
    registerLocalizedCollation(db);
    const auto sqls = statements();
    for (auto _ : state) {
        std::size_t bytes = 0;
        // An explicit transaction makes the eleven statements read one snapshot and spares each of
        // them a transaction of its own.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (const auto& sql : sqls) {
            sqlite3_stmt* statement = nullptr;
            // Prepared anew in each iteration, so the floor includes the cost of compiling the
            // SQL.
            sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
            // The sum goes to DoNotOptimize below, which keeps the compiler from dropping the
            // column reads as unused.
            bytes += benchsupport::stepBare(statement).touched;
            // Each statement is finalized before the next is prepared; one left open would also
            // make sqlite3_close refuse to close the connection.
            sqlite3_finalize(statement);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(bytes);
    }
    sqlite3_close(db);
}
BENCHMARK(BM_SameStatementsBareSQLite)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace bw
