#include "store/RecordMapping.h"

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

} // namespace bw::records
