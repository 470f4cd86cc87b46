// fetchOpenRecommendations, the one long read of the model's first load, on stores of 50, 200 and 800
// products with a year of history each (250 recommendations per product: 200,000 at 800 products), against
// its floor: the same statement stepped through bare SQLite in one read transaction, every column read,
// nothing decoded. The recommendations either all await a decision (every row is read: 12,500, 50,000 and
// 200,000), or were decided as a year of decisions leaves them (200 of a product's declined, of which only
// the 100 most recently declined in the whole store are read). The counter rows is how many rows the read
// gives; the figure to watch is the store's time beside the floor's at the same arguments.
#include "app/tests/PortfolioRecords.h"
#include "bench/BareRows.h"
#include "core/Recommendation.h"
#include "store/PortfolioStore.h"
#include "store/RecommendationOrder.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace bw {
namespace {

// The most recently declined recommendations the model holds beside the open ones.
constexpr std::int64_t declinedHeld = 100;

struct Fixture {
    std::filesystem::path folder;
    std::filesystem::path file;
    std::shared_ptr<PortfolioStore> store;

    Fixture(int products, bool decided) {
        std::string pattern = (std::filesystem::temp_directory_path() / "bw-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
        folder = pattern;
        file = folder / "portfolio.sqlite";
        store = PortfolioStore::open(file);
        testsupport::addProductsWithRecords(*store, products, systemClock()(),
                                            decided ? testsupport::yearOfDecisions : testsupport::yearAwaitingDecisions);
    }
    ~Fixture() {
        store.reset();
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
};

Fixture& fixture(const benchmark::State& state) {
    static std::map<std::pair<int, bool>, std::unique_ptr<Fixture>> made;
    auto& slot = made[{static_cast<int>(state.range(0)), state.range(1) != 0}];
    if (!slot) slot = std::make_unique<Fixture>(static_cast<int>(state.range(0)), state.range(1) != 0);
    return *slot;
}

void portfolios(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"products", "decided"});
    for (int decided : {0, 1}) {
        for (int products : {50, 200, 800}) benchmark->Args({products, decided});
    }
}

void BM_FetchOpenRecommendations(benchmark::State& state) {
    PortfolioStore& store = *fixture(state).store;
    std::size_t rows = 0;
    for (auto _ : state) {
        std::vector<Recommendation> open = store.fetchOpenRecommendations(declinedHeld);
        rows = open.size();
        benchmark::DoNotOptimize(open.data());
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_FetchOpenRecommendations)->Apply(portfolios)->Unit(benchmark::kMillisecond);

// The floor: the store's statement, prepared, bound and stepped in one read transaction, every column read
// in place (its rows come in the table's order: the store puts them in order once they are decoded).
void BM_OpenRecommendationsBareSQLite(benchmark::State& state) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(fixture(state).file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        state.SkipWithError("cannot open");
        return;
    }
    const std::string sql = "SELECT * FROM \"recommendation\" WHERE \"status\" != ?1 OR \"id\" IN (SELECT \"id\" FROM "
                            "\"recommendation\" WHERE \"status\" = ?1 " +
                            RecommendationOrder::declinedFirst().sql() + " LIMIT ?2)";
    const std::string declined(storedValue(RecommendationStatus::declined));
    std::size_t rows = 0;
    for (auto _ : state) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
        sqlite3_bind_text(statement, 1, declined.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int64(statement, 2, declinedHeld);
        const benchsupport::SteppedRows stepped = benchsupport::stepBare(statement);
        sqlite3_finalize(statement);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        rows = stepped.rows;
        benchmark::DoNotOptimize(stepped.touched);
    }
    sqlite3_close(db);
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_OpenRecommendationsBareSQLite)->Apply(portfolios)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace bw
