// Change generations: every table's count of written rows, kept in the write's own transaction by any
// connection, and the recommendations changed since a generation.

#include "core/PortfolioEntry.h"
#include "core/Roadmap.h"
#include "store/tests/PortfolioFixtures.h"
#include "store/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace bw {
namespace {

using namespace testsupport;
using namespace std::chrono_literals;

std::int64_t generationOf(PortfolioStore& store, std::string_view table) {
    const ChangeGenerations generations = store.fetchChangeGenerations();
    auto found = generations.find(table);
    return found == generations.end() ? -1 : found->second;
}

TEST(ChangeGenerations, EveryTableHasOneAndOnlyItsOwnWritesMoveIt) {
    auto store = PortfolioStore::inMemory();
    const ChangeGenerations before = store->fetchChangeGenerations();
    const auto tables = store->read([](Connection& c) {
        return c.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%' AND name NOT "
                       "IN ('appliedMigration', 'changeGeneration', 'rowChange')");
    });
    ASSERT_GT(tables.size(), 30u);
    for (const Row& table : tables) EXPECT_TRUE(before.contains(std::get<std::string>(table[0])));

    const Product product = makeProduct("Trailmark");
    insertOne(*store, product);
    insertAll(*store, std::vector{makeRecommendation(product.id, "One"), makeRecommendation(product.id, "Two")});
    const ChangeGenerations after = store->fetchChangeGenerations();
    for (const auto& [table, generation] : after) {
        if (table == "product") {
            EXPECT_EQ(generation, before.at(table) + 1);
        } else if (table == "recommendation") {
            EXPECT_EQ(generation, before.at(table) + 2);
        } else {
            EXPECT_EQ(generation, before.at(table)) << table;
        }
    }
}

TEST(ChangeGenerations, AWriteThatRollsBackMovesNothing) {
    auto store = PortfolioStore::inMemory();
    const Product product = makeProduct("Trailmark");
    insertOne(*store, product);
    const ChangeGenerations before = store->fetchChangeGenerations();
    EXPECT_THROW(store->write([&](Connection& c) {
        records::insert(c, makeRecommendation(product.id));
        throw std::runtime_error("no");
    }),
                 std::runtime_error);
    EXPECT_EQ(store->fetchChangeGenerations(), before);
}

TEST(ChangeGenerations, WritesOfAnotherConnectionToTheSameFileMoveThemToo) {
    TemporaryFolder folder;
    const std::filesystem::path path = folder.path() / "portfolio.sqlite";
    auto reader = PortfolioStore::open(path);
    auto writer = PortfolioStore::open(path);
    const std::int64_t before = generationOf(*reader, "product");
    insertOne(*writer, makeProduct("Trailmark"));
    EXPECT_EQ(generationOf(*reader, "product"), before + 1);
    // Opening again adds nothing and resets nothing.
    auto again = PortfolioStore::open(path);
    EXPECT_EQ(generationOf(*again, "product"), before + 1);
}

TEST(ChangeGenerations, TheRecommendationsChangedSinceAGeneration) {
    auto store = PortfolioStore::inMemory();
    const Product product = makeProduct("Trailmark");
    insertOne(*store, product);
    const Recommendation kept = makeRecommendation(product.id, "Kept");
    const Recommendation accepted = makeRecommendation(product.id, "Accepted");
    const Recommendation removed = makeRecommendation(product.id, "Removed");
    insertAll(*store, std::vector{kept, accepted, removed});
    const std::int64_t since = generationOf(*store, "recommendation");

    auto nothing = store->fetchRecommendationChanges(since, 10);
    ASSERT_TRUE(nothing.has_value());
    EXPECT_EQ(nothing->generation, since);
    EXPECT_TRUE(nothing->changedIDs.empty());

    store->acceptRecommendations({accepted.id});
    store->write([&](Connection& c) { c.execute("DELETE FROM recommendation WHERE id = ?", {toSql(removed.id)}); });
    const Recommendation added = makeRecommendation(product.id, "Added");
    insertOne(*store, added);

    auto changes = store->fetchRecommendationChanges(since, 10);
    ASSERT_TRUE(changes.has_value());
    EXPECT_EQ(changes->generation, generationOf(*store, "recommendation"));
    EXPECT_EQ(changes->changedIDs, (std::vector<Uuid>{accepted.id, removed.id, added.id}));
    ASSERT_EQ(changes->rows.size(), 2u);
    EXPECT_EQ(changes->rows[0].id, accepted.id);
    EXPECT_EQ(changes->rows[0].status, RecommendationStatus::accepted);
    EXPECT_EQ(changes->rows[1], added);

    // More changes than asked for: read the table instead.
    EXPECT_FALSE(store->fetchRecommendationChanges(since, 2).has_value());
    EXPECT_TRUE(store->fetchRecommendationChanges(changes->generation, 0).has_value());
}

TEST(ChangeGenerations, EntryCountsAreTheCountsTheEntriesShow) {
    auto store = PortfolioStore::inMemory();
    const Product busy = makeProduct("Busy");
    const Product quiet = makeProduct("Quiet");
    insertAll(*store, std::vector{busy, quiet});
    insertAll(*store, std::vector{makeRecommendation(busy.id, "One"), makeRecommendation(busy.id, "Two"),
                                  makeRecommendation(busy.id, "Three", RecommendationStatus::declined)});
    const auto counts = store->fetchPortfolioEntryCounts();
    for (const PortfolioEntry& entry : store->fetchPortfolioEntries()) {
        auto found = counts.find(entry.product.id);
        const EntryCounts count = found == counts.end() ? EntryCounts{} : found->second;
        EXPECT_EQ(count.waitingRecommendations, entry.waitingRecommendations) << entry.product.name;
        EXPECT_EQ(count.briefsInProgress, entry.briefsInProgress) << entry.product.name;
    }
    EXPECT_EQ(counts.at(busy.id).waitingRecommendations, 2);
    EXPECT_FALSE(counts.contains(quiet.id));
}

} // namespace
} // namespace bw
