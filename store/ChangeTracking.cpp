/*
 * Installs SQLite triggers that count changes per table, so a reader can compare generations
 * instead of the data. ensureChangeTracking creates the bookkeeping tables, lists the other tables
 * and has addTriggers give each one a counter row and three triggers. For tables named in
 * tablesWithRowChanges the triggers also record which row changed and at which generation.
 * Statements that already took effect are skipped on a repeated call, so counters survive it.
 */
#include "store/ChangeTracking.h"

#include "store/ColumnCoding.h"
#include "store/Migrations.h"

#include <array>
#include <string>
#include <vector>

namespace bw {

namespace {

// The tables whose changed rows are noted one by one (by their column "id"), besides their generation.
constexpr std::array<std::string_view, 1> tablesWithRowChanges{"recommendation"};

// Doubles single quotes, so it's becomes 'it''s'. The name has to be written into the SQL text
// because SQLite allows no bound parameters inside a trigger.
std::string sqlTextLiteral(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    out += "'";
    return out;
}

bool notesRows(std::string_view table) {
    for (std::string_view candidate : tablesWithRowChanges) {
        if (candidate == table) return true;
    }
    return false;
}

void addTriggers(Connection& c, const std::string& table) {
    const std::string name = sqlTextLiteral(table);
    // The counter row must exist before a trigger fires, since the UPDATE in the trigger body
    // would otherwise match nothing. IGNORE keeps the count of a table that is already tracked.
    c.execute("INSERT OR IGNORE INTO " + sqlIdentifier(changeGenerationTable) +
                  " (\"tableName\", \"generation\") VALUES (" + name + ", 0)");
    struct Event {
        const char* suffix;
        const char* sql;
        // The row image that holds the id: a DELETE trigger has only OLD.
        const char* row;
    };
    constexpr std::array<Event, 3> events{Event{"inserted", "INSERT", "NEW"}, Event{"updated", "UPDATE", "NEW"},
                                          Event{"deleted", "DELETE", "OLD"}};
    for (const Event& event : events) {
        // The counter goes up first, so the subselect further down reads the new value: at
        // generation 4 a change moves it to 5 and the row is noted with 5. Triggers run per row,
        // so a statement changing three rows adds three.
        std::string body = "UPDATE " + sqlIdentifier(changeGenerationTable) +
                           " SET \"generation\" = \"generation\" + 1 WHERE \"tableName\" = " + name + ";";
        if (notesRows(table)) {
            // Removed and inserted again rather than replaced: the conflict policy of the statement that
            // fired the trigger would override one given here.
            body += " DELETE FROM " + sqlIdentifier(rowChangeTable) + " WHERE \"tableName\" = " + name +
                    " AND \"rowID\" = " + event.row + ".\"id\";";
            body += " INSERT INTO " + sqlIdentifier(rowChangeTable) +
                    " (\"tableName\", \"rowID\", \"generation\") VALUES (" + name + ", " + event.row +
                    ".\"id\", (SELECT \"generation\" FROM " + sqlIdentifier(changeGenerationTable) +
                    " WHERE \"tableName\" = " + name + "));";
        }
        // An existing trigger of this name is kept as it is, so an edit to the body above does not
        // reach a database that already has it.
        c.execute("CREATE TRIGGER IF NOT EXISTS " + sqlIdentifier(table + "_" + event.suffix) + " AFTER " +
                  event.sql + " ON " + sqlIdentifier(table) + " FOR EACH ROW BEGIN " + body + " END");
    }
}

} // namespace

void ensureChangeTracking(Database& database) {
    database.write([](Connection& c) {
        c.execute("CREATE TABLE IF NOT EXISTS " + sqlIdentifier(changeGenerationTable) +
                  " (\"tableName\" TEXT PRIMARY KEY NOT NULL, \"generation\" INTEGER NOT NULL) WITHOUT ROWID");
        // The composite key allows one entry per row of a table, holding only its latest
        // generation.
        c.execute("CREATE TABLE IF NOT EXISTS " + sqlIdentifier(rowChangeTable) +
                  " (\"tableName\" TEXT NOT NULL, \"rowID\" BLOB NOT NULL, \"generation\" INTEGER NOT NULL, "
                  "PRIMARY KEY (\"tableName\", \"rowID\")) WITHOUT ROWID");
        c.execute("CREATE INDEX IF NOT EXISTS \"rowChange_on_generation\" ON " + sqlIdentifier(rowChangeTable) +
                  " (\"tableName\", \"generation\")");
        std::vector<std::string> tables;
        // In LIKE a bare underscore matches any character; escaped, it excludes only names that
        // really start with "sqlite_".
        for (const Row& row : c.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
                                      "ESCAPE '\\' ORDER BY name")) {
            const auto* name = std::get_if<std::string>(&row[0]);
            // Triggers on the bookkeeping tables would count the tracking's own writes as changes.
            if (!name || *name == changeGenerationTable || *name == rowChangeTable || *name == appliedMigrationTable)
                continue;
            tables.push_back(*name);
        }
        // Runs after the names are collected, so the schema is not altered while it is being
        // listed. A table created later gets its triggers at the next call.
        for (const std::string& table : tables) addTriggers(c, table);
    });
}

} // namespace bw
