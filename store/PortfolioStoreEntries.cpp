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

ByProduct<std::int64_t> countsByProduct(Connection& c, std::string_view sql, const SqlValue& value) {
    ByProduct<std::int64_t> counts;
    c.forEachRow(sql, {value}, [&](const Row& row) { ++counts[fromSql<Uuid>(row[0], "productID")]; });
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

std::vector<PortfolioEntry> PortfolioStore::fetchPortfolioEntries() {
    return read([](Connection& c) {
        const std::string byName =
            "ORDER BY \"name\" COLLATE " + sqlIdentifier(localizedCollationName) + " ASC";
        std::vector<Product> products = records::fetchAll<Product>(c, byName);

        auto surfaces = groupedByProduct(records::fetchAll<Surface>(c));
        auto goals = latestByProduct(records::fetchAll<ProductGoal>(c, "ORDER BY \"version\" ASC"));
        auto profiles = latestByProduct(records::fetchAll<ProductProfile>(c, "ORDER BY \"version\" ASC"));
        auto locations = groupedByProduct(records::fetchAll<CodeLocation>(c, "ORDER BY \"createdAt\" ASC"));
        auto capabilities = groupedByProduct(records::fetchAll<ProductCapability>(
            c, "WHERE \"isDismissed\" = ? ORDER BY \"createdAt\" ASC", {toSql(false)}));
        auto knowledge = keyedByProduct(records::fetchAll<InventoryState>(c));
        auto schedules = keyedByProduct(records::fetchAll<RunSchedule>(c));

        // Runs, oldest start first: the last running and the last not interrupted run of each product win.
        ByProduct<ProductRun> activeRuns;
        ByProduct<ProductRun> lastRuns;
        c.forEachRow(records::selectSql(TableMapping<ProductRun>::table, "ORDER BY \"startedAt\" ASC"), {},
                     [&](const Row& row) {
                         ProductRun run = TableMapping<ProductRun>::decode(row);
                         if (run.status == RunStatus::interrupted) return;
                         if (run.status == RunStatus::running) activeRuns.insert_or_assign(run.productID, run);
                         const Uuid productID = run.productID;
                         lastRuns.insert_or_assign(productID, std::move(run));
                     });

        auto waiting = countsByProduct(c, "SELECT \"productID\" FROM \"recommendation\" WHERE \"status\" = ?",
                                       toSql(RecommendationStatus::proposed));
        auto inProgress = countsByProduct(c, "SELECT \"productID\" FROM \"roadmapItem\" WHERE \"stage\" = ?",
                                          toSql(WorkStage::inProgress));

        std::vector<PortfolioEntry> entries;
        entries.reserve(products.size());
        for (Product& product : products) {
            const Uuid id = product.id;
            entries.emplace_back(std::move(product), takeOr(surfaces, id, std::vector<Surface>{}),
                                 takeOptional(goals, id), takeOptional(profiles, id),
                                 takeOr(locations, id, std::vector<CodeLocation>{}),
                                 takeOr(capabilities, id, std::vector<ProductCapability>{}),
                                 takeOptional(knowledge, id), takeOptional(schedules, id), takeOptional(activeRuns, id),
                                 takeOptional(lastRuns, id), takeOr(waiting, id, std::int64_t{0}),
                                 takeOr(inProgress, id, std::int64_t{0}));
        }
        return entries;
    });
}

} // namespace bw
