/*
 * Tells callers what has changed in the store, so that they can reload only that, and counts the
 * open work of each product. Change tracking rests on two tables: one holds a current generation
 * per table, the other the changed row IDs with their generations. A caller compares the
 * generations, then asks for the recommendations changed since the one it last saw and keeps the
 * generation returned for its next call. Everything here only reads.
 */
#include "core/PortfolioEntry.h"
#include "core/Recommendation.h"
#include "core/Roadmap.h"
#include "store/ChangeTracking.h"
#include "store/ModelMapping.h"
#include "store/PortfolioStore.h"
#include "store/RecordMapping.h"

namespace bw {

ChangeGenerations PortfolioStore::fetchChangeGenerations() {
    return read([](Connection& c) {
        ChangeGenerations generations;
        c.forEachRow("SELECT \"tableName\", \"generation\" FROM " + sqlIdentifier(changeGenerationTable), {},
                     [&](const Row& row) {
                         generations.emplace(fromSql<std::string>(row[0], "tableName"),
                                             fromSql<std::int64_t>(row[1], "generation"));
                     });
        return generations;
    });
}

// An empty optional means that no usable list of changes can be given, which differs from a list
// that is present but empty: that one says nothing changed after sinceGeneration.
std::optional<RecommendationChanges>
PortfolioStore::fetchRecommendationChanges(std::int64_t sinceGeneration, std::size_t limit) {
    const std::string table(TableMapping<Recommendation>::table);
    return read([&](Connection& c) -> std::optional<RecommendationChanges> {
        RecommendationChanges changes;
        const auto generation =
            c.queryOne("SELECT \"generation\" FROM " + sqlIdentifier(changeGenerationTable) + " WHERE \"tableName\" = ?",
                       {toSql(table)});
        if (!generation) return std::nullopt;
        // Read inside the same read as the changed rows below, so the generation handed back
        // belongs with that list.
        changes.generation = fromSql<std::int64_t>((*generation)[0], "generation");
        // One more than the limit tells that there are too many.
        const auto rows = c.query("SELECT \"rowID\" FROM " + sqlIdentifier(rowChangeTable) +
                                      " WHERE \"tableName\" = ? AND \"generation\" > ? ORDER BY \"generation\" LIMIT ?",
                                  {toSql(table), toSql(sinceGeneration), toSql(static_cast<std::int64_t>(limit) + 1)});
        // With a limit of 100 the query asks for 101 rows: 100 are returned as changes, while 101
        // give no list at all rather than a cut one.
        if (rows.size() > limit) return std::nullopt;
        for (const Row& row : rows) {
            const Uuid id = fromSql<Uuid>(row[0], "rowID");
            changes.changedIDs.push_back(id);
            // A changed ID whose row no longer exists stays in changedIDs without an entry in
            // rows, which is how a deletion shows. The two lists can therefore differ in length
            // and must not be paired by index.
            if (auto stored = records::fetchByKey<Recommendation>(c, id)) changes.rows.push_back(std::move(*stored));
        }
        return changes;
    });
}

// Two grouped counts are merged by product. A product found by just one query keeps the default
// for the other count, and a product found by neither is absent from the map.
std::map<Uuid, EntryCounts> PortfolioStore::fetchPortfolioEntryCounts() {
    return read([](Connection& c) {
        std::map<Uuid, EntryCounts> counts;
        c.forEachRow("SELECT \"productID\", COUNT(*) FROM \"recommendation\" WHERE \"status\" = ? GROUP BY \"productID\"",
                     {toSql(RecommendationStatus::proposed)}, [&](const Row& row) {
                         counts[fromSql<Uuid>(row[0], "productID")].waitingRecommendations =
                             fromSql<std::int64_t>(row[1], "count");
                     });
        c.forEachRow("SELECT \"productID\", COUNT(*) FROM \"roadmapItem\" WHERE \"stage\" = ? GROUP BY \"productID\"",
                     {toSql(WorkStage::inProgress)}, [&](const Row& row) {
                         counts[fromSql<Uuid>(row[0], "productID")].briefsInProgress =
                             fromSql<std::int64_t>(row[1], "count");
                     });
        return counts;
    });
}

} // namespace bw
