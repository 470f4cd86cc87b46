// The portfolio as the screens see it: one entry per product. A fixed set of statements reads each table
// once inside one read, and the rows are joined to the products in memory by product id; nothing is
// fetched per product.

#include "core/CodeLocation.h"
#include "core/PortfolioEntry.h"
#include "core/Product.h"
#include "core/ProductCapability.h"
#include "core/ProductProfile.h"
#include "core/ProductRun.h"
#include "core/RecommendationVocabulary.h"
#include "core/Roadmap.h"
#include "core/RunSchedule.h"
#include "store/LocalizedCollation.h"
#include "store/ModelMapping.h"
#include "store/PortfolioStore.h"

#include <unordered_map>

namespace bw {

namespace {

template <class T>
using ByProduct = std::unordered_map<Uuid, T>;

template <class T>
ByProduct<std::vector<T>> groupedByProduct(std::vector<T> records) {
    ByProduct<std::vector<T>> groups;
    for (T& record : records) {
        const Uuid productID = record.productID;
        groups[productID].push_back(std::move(record));
    }
    return groups;
}

// Rows arrive in ascending version order, so the last one of each product is its highest version.
template <class T>
ByProduct<T> latestByProduct(std::vector<T> records) {
    ByProduct<T> latest;
    for (T& record : records) {
        const Uuid productID = record.productID;
        latest.insert_or_assign(productID, std::move(record));
    }
    return latest;
}

template <class T>
ByProduct<T> keyedByProduct(std::vector<T> records) {
    return latestByProduct(std::move(records));
}

// Counts rows per product from a statement whose first column is the product id, reading the id in place.
ByProduct<std::int64_t> countsByProduct(Connection& c, std::string_view sql, const SqlParams& params) {
    ByProduct<std::int64_t> counts;
    c.forEachStep(sql, params, [&](const SteppedRow& row) {
        if (auto productID = Uuid::fromBytes(row.bytes(0))) ++counts[*productID];
    });
    return counts;
}

template <class T>
T takeOr(ByProduct<T>& map, const Uuid& productID, T fallback) {
    auto found = map.find(productID);
    return found == map.end() ? std::move(fallback) : std::move(found->second);
}

template <class T>
std::optional<T> takeOptional(ByProduct<T>& map, const Uuid& productID) {
    auto found = map.find(productID);
    if (found == map.end()) return std::nullopt;
    return std::move(found->second);
}

} // namespace

namespace {

// The entries of every product, or of the one product given, from a fixed set of statements.
std::vector<PortfolioEntry> readEntries(Connection& c, const std::optional<Uuid>& only) {
    // Each statement's own condition, narrowed to the one product when there is one.
    const auto clause = [&](std::string_view condition, std::string_view rest, std::string_view key = "productID") {
        std::string sql;
        if (only) sql = "WHERE " + sqlIdentifier(key) + " = ?";
        if (!condition.empty()) sql += (sql.empty() ? "WHERE " : " AND ") + std::string(condition);
        if (!rest.empty()) sql += (sql.empty() ? "" : " ") + std::string(rest);
        return sql;
    };
    const auto params = [&](SqlParams more = {}) {
        if (only) more.insert(more.begin(), toSql(*only));
        return more;
    };

    const std::string byName = "ORDER BY \"name\" COLLATE " + sqlIdentifier(localizedCollationName) + " ASC";
    std::vector<Product> products = records::fetchAll<Product>(c, clause({}, byName, "id"), params());

    auto surfaces = groupedByProduct(records::fetchAll<Surface>(c, clause({}, {}), params()));
    auto goals = latestByProduct(records::fetchAll<ProductGoal>(c, clause({}, "ORDER BY \"version\" ASC"), params()));
    auto profiles =
        latestByProduct(records::fetchAll<ProductProfile>(c, clause({}, "ORDER BY \"version\" ASC"), params()));
    auto locations =
        groupedByProduct(records::fetchAll<CodeLocation>(c, clause({}, "ORDER BY \"createdAt\" ASC"), params()));
    auto capabilities = groupedByProduct(records::fetchAll<ProductCapability>(
        c, clause("\"isDismissed\" = ?", "ORDER BY \"createdAt\" ASC"), params({toSql(false)})));
    auto knowledge = keyedByProduct(records::fetchAll<InventoryState>(c, clause({}, {}), params()));
    auto schedules = keyedByProduct(records::fetchAll<RunSchedule>(c, clause({}, {}), params()));

    // Runs, newest start first (the later stored first among equal starts): each product's first running run
    // is its active one and its first run not interrupted its last. Only those are decoded; every other row
    // is passed over on its product id and status.
    ByProduct<ProductRun> activeRuns;
    ByProduct<ProductRun> lastRuns;
    const std::string interrupted(storedValue(RunStatus::interrupted));
    const std::string running(storedValue(RunStatus::running));
    int productColumn = -1;
    int statusColumn = -1;
    c.forEachStep(records::selectSql(TableMapping<ProductRun>::table,
                                     clause({}, "ORDER BY \"startedAt\" DESC, \"rowid\" DESC")),
                  params(), [&](const SteppedRow& row) {
                      if (productColumn < 0) {
                          productColumn = row.column("productID");
                          statusColumn = row.column("status");
                      }
                      const std::string_view status = row.text(statusColumn);
                      if (status == interrupted) return;
                      const auto productID = Uuid::fromBytes(row.bytes(productColumn));
                      if (!productID) return;
                      const bool isRunning = status == running;
                      const bool wantedLast = !lastRuns.contains(*productID);
                      const bool wantedActive = isRunning && !activeRuns.contains(*productID);
                      if (!wantedLast && !wantedActive) return;
                      ProductRun run = TableMapping<ProductRun>::decode(row.row());
                      if (wantedActive) activeRuns.emplace(*productID, run);
                      if (wantedLast) lastRuns.emplace(*productID, std::move(run));
                  });

    auto waiting = countsByProduct(c, "SELECT \"productID\" FROM \"recommendation\" " + clause("\"status\" = ?", {}),
                                   params({toSql(RecommendationStatus::proposed)}));
    auto inProgress = countsByProduct(c, "SELECT \"productID\" FROM \"roadmapItem\" " + clause("\"stage\" = ?", {}),
                                      params({toSql(WorkStage::inProgress)}));

    std::vector<PortfolioEntry> entries;
    entries.reserve(products.size());
    for (Product& product : products) {
        const Uuid id = product.id;
        entries.emplace_back(std::move(product), takeOr(surfaces, id, std::vector<Surface>{}), takeOptional(goals, id),
                             takeOptional(profiles, id), takeOr(locations, id, std::vector<CodeLocation>{}),
                             takeOr(capabilities, id, std::vector<ProductCapability>{}), takeOptional(knowledge, id),
                             takeOptional(schedules, id), takeOptional(activeRuns, id), takeOptional(lastRuns, id),
                             takeOr(waiting, id, std::int64_t{0}), takeOr(inProgress, id, std::int64_t{0}));
    }
    return entries;
}

} // namespace

std::vector<PortfolioEntry> PortfolioStore::fetchPortfolioEntries() {
    return read([](Connection& c) { return readEntries(c, std::nullopt); });
}

std::optional<PortfolioEntry> PortfolioStore::fetchPortfolioEntry(const Uuid& productID) {
    return read([&](Connection& c) -> std::optional<PortfolioEntry> {
        std::vector<PortfolioEntry> entries = readEntries(c, productID);
        if (entries.empty()) return std::nullopt;
        return std::move(entries.front());
    });
}

} // namespace bw
