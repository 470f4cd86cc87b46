// The reads behind screens that page through a long history: what the decision screens hold (every open
// recommendation and the most recently declined ones), the rest of the declined ones a page at a time, the
// newest findings of each product with the ones open recommendations cite, a product's older findings a page
// at a time, and the counts those screens show.

#include "core/Finding.h"
#include "core/Recommendation.h"
#include "store/ModelMapping.h"
#include "store/PortfolioStore.h"
#include "store/RecommendationOrder.h"

#include <algorithm>
#include <cstdint>
#include <set>

namespace bw {

namespace {

// SQLite reads a negative limit as none at all: below zero counts as zero here.
std::int64_t atLeastZero(std::int64_t value) { return value < 0 ? 0 : value; }

// Bound parameters per statement, well under SQLite's limit.
constexpr std::size_t idsPerStatement = 400;

// Sorts a long list of large records: the places are sorted, and each record then moves once, along the
// cycles of that permutation, rather than at every step of a sort.
template <typename T, typename Before>
void putInOrder(std::vector<T>& records, const Before& before) {
    std::vector<std::uint32_t> order(records.size());
    for (std::size_t at = 0; at < order.size(); ++at) order[at] = static_cast<std::uint32_t>(at);
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return before(records[a], records[b]); });
    // order[at] is the place of the record that belongs at `at`; a place taken is marked as its own.
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (order[start] == start) continue;
        T moving = std::move(records[start]);
        std::size_t at = start;
        while (order[at] != start) {
            const std::size_t from = order[at];
            records[at] = std::move(records[from]);
            order[at] = static_cast<std::uint32_t>(at);
            at = from;
        }
        records[at] = std::move(moving);
        order[at] = static_cast<std::uint32_t>(at);
    }
}

} // namespace

std::vector<Recommendation> PortfolioStore::fetchOpenRecommendations(std::int64_t declinedLimit) {
    const std::string declined(storedValue(RecommendationStatus::declined));
    return read([&](Connection& c) {
        // The list is the long one of the first load: it makes room for every row at once, counted in the same
        // read. Grown row by row, it would move every record at each growth, hold the old and the new array
        // together while it does, and end with up to half its room unused.
        std::size_t room = 0;
        if (const auto counts = c.queryOne("SELECT COALESCE(SUM(\"status\" != ?1), 0), COALESCE(SUM(\"status\" = ?1), 0) "
                                           "FROM \"recommendation\"",
                                           {toSql(declined)})) {
            const auto open = fromSql<std::int64_t>((*counts)[0], "count");
            const auto heldDeclined = std::min(fromSql<std::int64_t>((*counts)[1], "count"), atLeastZero(declinedLimit));
            room = static_cast<std::size_t>(std::max<std::int64_t>(0, open + heldDeclined));
        }
        // Read in the table's own order and put in order here: SQLite's sorter would copy every whole row into
        // its temporary files and merge them back, which took longer than reading the rows did.
        std::vector<Recommendation> held = records::fetchAll<Recommendation>(
            c,
            "WHERE \"status\" != ? OR \"id\" IN (SELECT \"id\" FROM \"recommendation\" WHERE \"status\" = ? " +
                RecommendationOrder::declinedFirst().sql() + " LIMIT ?)",
            {toSql(declined), toSql(declined), toSql(atLeastZero(declinedLimit))}, room);
        putInOrder(held, RecommendationOrder::newestFirst());
        return held;
    });
}

std::vector<Recommendation> PortfolioStore::fetchNewestRecommendations(const std::vector<RecommendationStatus>& statuses,
                                                                      std::int64_t perProduct) {
    if (statuses.empty() || perProduct <= 0) return {};
    std::string marks;
    SqlParams params;
    for (RecommendationStatus status : statuses) {
        marks += marks.empty() ? "?" : ", ?";
        params.push_back(toSql(std::string(storedValue(status))));
    }
    params.push_back(toSql(perProduct));
    // The order of the whole table's read.
    const std::string& order = RecommendationOrder::newestFirst().sql();
    return read([&](Connection& c) {
        return records::fetchAll<Recommendation>(
            c,
            "WHERE \"rowid\" IN (SELECT \"rowid\" FROM (SELECT \"rowid\", ROW_NUMBER() OVER (PARTITION BY "
            "\"productID\" " + order + ") AS \"place\" FROM \"recommendation\" WHERE \"status\" IN (" +
                marks + ")) WHERE \"place\" <= ?) " + order,
            params);
    });
}

std::vector<Recommendation> PortfolioStore::fetchDeclinedRecommendations(std::int64_t offset, std::int64_t limit) {
    const std::string declined(storedValue(RecommendationStatus::declined));
    return read([&](Connection& c) {
        return records::fetchAll<Recommendation>(
            c, "WHERE \"status\" = ? " + RecommendationOrder::declinedFirst().sql() + " LIMIT ? OFFSET ?",
            {toSql(declined), toSql(atLeastZero(limit)), toSql(atLeastZero(offset))});
    });
}

std::int64_t PortfolioStore::countRecommendations(RecommendationStatus status) {
    const std::string stored(storedValue(status));
    return read([&](Connection& c) {
        const auto row = c.queryOne("SELECT COUNT(*) FROM \"recommendation\" WHERE \"status\" = ?", {toSql(stored)});
        return row ? fromSql<std::int64_t>((*row)[0], "count") : std::int64_t{0};
    });
}

std::map<Uuid, std::int64_t> PortfolioStore::countRecommendationsByProduct(RecommendationStatus status) {
    const std::string stored(storedValue(status));
    return read([&](Connection& c) {
        std::map<Uuid, std::int64_t> counts;
        c.forEachRow("SELECT \"productID\", COUNT(*) FROM \"recommendation\" WHERE \"status\" = ? GROUP BY \"productID\"",
                     {toSql(stored)}, [&](const Row& row) {
                         counts.emplace(fromSql<Uuid>(row[0], "productID"), fromSql<std::int64_t>(row[1], "count"));
                     });
        return counts;
    });
}

std::vector<Finding> PortfolioStore::fetchRecentFindings(std::int64_t perProduct, const std::vector<Uuid>& citedIDs) {
    return read([&](Connection& c) {
        // Picked by row number, so the rows are read in the order they lie in the file, each page once; picked
        // by id they were read in the ids' random order, most pages many times over.
        std::vector<Finding> found = records::fetchAll<Finding>(
            c,
            "WHERE \"rowid\" IN (SELECT \"rowid\" FROM (SELECT \"rowid\", ROW_NUMBER() OVER (PARTITION BY "
            "\"productID\" ORDER BY \"createdAt\" DESC, \"id\" DESC) AS \"place\" FROM \"finding\") WHERE \"place\" <= ?)",
            {toSql(atLeastZero(perProduct))});
        std::set<Uuid> have;
        for (const Finding& finding : found) have.insert(finding.id);
        std::vector<Uuid> missing;
        for (const Uuid& id : citedIDs) {
            if (have.insert(id).second) missing.push_back(id);
        }
        for (std::size_t at = 0; at < missing.size(); at += idsPerStatement) {
            const std::size_t end = std::min(missing.size(), at + idsPerStatement);
            std::string marks;
            SqlParams params;
            for (std::size_t index = at; index < end; ++index) {
                marks += index == at ? "?" : ", ?";
                params.push_back(toSql(missing[index]));
            }
            for (Finding& finding : records::fetchAll<Finding>(c, "WHERE \"id\" IN (" + marks + ")", params)) {
                found.push_back(std::move(finding));
            }
        }
        // Newest first, as the whole table is read (no two rows share an id, so no two tie).
        putInOrder(found, [](const Finding& a, const Finding& b) {
            if (a.createdAt != b.createdAt) return a.createdAt > b.createdAt;
            return b.id < a.id;
        });
        return found;
    });
}

std::vector<Finding> PortfolioStore::fetchFindings(const Uuid& productID, std::int64_t offset, std::int64_t limit) {
    return read([&](Connection& c) {
        return records::fetchAll<Finding>(c, "WHERE \"productID\" = ? ORDER BY \"createdAt\" DESC, \"id\" DESC LIMIT ? OFFSET ?",
                                          {toSql(productID), toSql(atLeastZero(limit)), toSql(atLeastZero(offset))});
    });
}

std::map<Uuid, std::int64_t> PortfolioStore::countFindingsByProduct() {
    return read([](Connection& c) {
        std::map<Uuid, std::int64_t> counts;
        c.forEachRow("SELECT \"productID\", COUNT(*) FROM \"finding\" GROUP BY \"productID\"", {}, [&](const Row& row) {
            counts.emplace(fromSql<Uuid>(row[0], "productID"), fromSql<std::int64_t>(row[1], "count"));
        });
        return counts;
    });
}

} // namespace bw
