#include "store/RecordMapping.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace bw::records {

std::string selectSql(std::string_view table, std::string_view clause) {
    std::string sql = "SELECT * FROM " + sqlIdentifier(table);
    if (!clause.empty()) {
        sql += ' ';
        sql += clause;
    }
    return sql;
}

std::string insertSql(std::string_view table, const ColumnValues& values, bool ignoringConflicts) {
    std::string names;
    std::string marks;
    for (const auto& [name, value] : values.columns()) {
        if (!names.empty()) {
            names += ", ";
            marks += ", ";
        }
        names += sqlIdentifier(name);
        marks += '?';
    }
    return std::string(ignoringConflicts ? "INSERT OR IGNORE INTO " : "INSERT INTO ") + sqlIdentifier(table) + " (" + names +
           ") VALUES (" + marks + ")";
}

std::string updateSql(std::string_view table, std::string_view key, const ColumnValues& values) {
    std::string assignments;
    for (const auto& [name, value] : values.columns()) {
        if (name == key) continue;
        if (!assignments.empty()) assignments += ", ";
        assignments += sqlIdentifier(name) + " = ?";
    }
    // A table of its key alone still needs a statement that finds the row.
    if (assignments.empty()) assignments = sqlIdentifier(key) + " = " + sqlIdentifier(key);
    return "UPDATE " + sqlIdentifier(table) + " SET " + assignments + " WHERE " + sqlIdentifier(key) + " = ?";
}

SqlParams valuesOf(const ColumnValues& values) {
    SqlParams params;
    params.reserve(values.columns().size());
    for (const auto& [name, value] : values.columns()) params.push_back(value);
    return params;
}

SqlParams updateParams(std::string_view key, const ColumnValues& values) {
    SqlParams params;
    params.reserve(values.columns().size());
    for (const auto& [name, value] : values.columns()) {
        if (name != key) params.push_back(value);
    }
    params.push_back(values.value(key));
    return params;
}

void mapRoomAtOnce(void* room, std::size_t bytes) {
    constexpr std::uintptr_t smallest = std::uintptr_t{1} << 20;
    constexpr std::uintptr_t largePage = std::uintptr_t{2} << 20;
    if (!room || bytes < smallest) return;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    if (page == 0 || page > smallest) return;
    // Only whole pages inside the room: the pages at its edges may hold other allocations.
    const auto first = reinterpret_cast<std::uintptr_t>(room);
    const auto start = (first + page - 1) / page * page;
    const auto end = (first + bytes) / page * page;
    if (end <= start) return;
    const auto largeStart = (first + largePage - 1) / largePage * largePage;
    const auto largeEnd = (first + bytes) / largePage * largePage;
    // Each call is advice: a kernel that refuses it (before 5.14 for the second) leaves the pages to come
    // one fault at a time, as they otherwise would.
    if (largeEnd > largeStart) madvise(reinterpret_cast<void*>(largeStart), largeEnd - largeStart, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#endif
}

} // namespace bw::records
