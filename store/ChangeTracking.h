#pragma once

// Change generations: for every table, a count of the rows written to it, kept by triggers in the same
// transaction as the write, whichever connection (or process) made it. A reader that remembers a table's
// generation knows, from one small read, whether the table changed since. For the tables whose rows are
// many, each changed row is also noted with the generation that changed it, so a reader can read only those.

#include "base/Uuid.h"
#include "core/Forward.h"
#include "store/Database.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

inline constexpr std::string_view changeGenerationTable = "changeGeneration";
inline constexpr std::string_view rowChangeTable = "rowChange";

// Makes the two tables, a generation row for every table of the database and the triggers that keep them;
// what already exists is left as it is. Run after the migrations, so tables they add or rebuild are
// tracked too.
void ensureChangeTracking(Database& database);

// Every tracked table's generation, by table name; a table's generation grows with each row written to it.
using ChangeGenerations = std::map<std::string, std::int64_t, std::less<>>;

// The recommendations written since a generation of their table.
struct RecommendationChanges {
    std::int64_t generation = 0;      // the table's generation these changes bring the reader to
    std::vector<Uuid> changedIDs;     // every id written since (inserted, updated or deleted)
    std::vector<Recommendation> rows; // the stored rows of those ids; a deleted id has none
};

// The counts a portfolio entry shows: proposed recommendations and roadmap items in progress.
struct EntryCounts {
    std::int64_t waitingRecommendations = 0;
    std::int64_t briefsInProgress = 0;
    bool operator==(const EntryCounts&) const = default;
};

} // namespace bw
