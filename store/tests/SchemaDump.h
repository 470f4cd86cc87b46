#pragma once

#include "store/ColumnCoding.h"
#include "store/Database.h"

#include <algorithm>
#include <string>
#include <vector>

namespace bw::testsupport {

// The schema in a plain, comparable form: every table with its columns, foreign keys, unique keys and
// indexes, tables and indexes sorted by name.
inline std::string schemaDump(Database& db) {
    return db.read([](Connection& c) {
        std::string out;
        // Names starting with sqlite_ are reserved for SQLite's own tables, which are not part of
        // the declared schema.
        auto tables = c.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                              "ORDER BY name");
        for (const Row& t : tables) {
            const std::string table = std::get<std::string>(t[0]);
            out += "table " + table + "\n";
            std::vector<std::string> columnNames;
            for (const Row& column : c.query("PRAGMA table_info(" + sqlIdentifier(table) + ")")) {
                const std::string name = std::get<std::string>(*column.find("name"));
                // Remembered in table order, since the foreign keys below are sorted by the
                // position of their column.
                columnNames.push_back(name);
                out += "  column " + name + " " + std::get<std::string>(*column.find("type"));
                if (std::get<std::int64_t>(*column.find("notnull"))) out += " notnull";
                // SQLite gives the column's place within the primary key, counted from 1, and 0
                // outside it. In a key of two columns both are therefore marked pk.
                if (std::get<std::int64_t>(*column.find("pk"))) out += " pk";
                // The value is NULL for a column without a default, and then no text is found and
                // nothing is added.
                if (const auto* value = std::get_if<std::string>(column.find("dflt_value"))) out += " default " + *value;
                out += "\n";
            }
            // Each line is paired with its column's position: a key on the second column gets 1
            // and sorts before one on the fourth, which gets 3.
            std::vector<std::pair<std::size_t, std::string>> keys;
            for (const Row& key : c.query("PRAGMA foreign_key_list(" + sqlIdentifier(table) + ")")) {
                const std::string from = std::get<std::string>(*key.find("from"));
                auto position = static_cast<std::size_t>(
                    std::find(columnNames.begin(), columnNames.end(), from) - columnNames.begin());
                keys.emplace_back(position, "  foreign key " + from + " -> " +
                                                std::get<std::string>(*key.find("table")) + " on delete " +
                                                std::get<std::string>(*key.find("on_delete")) + "\n");
            }
            std::sort(keys.begin(), keys.end());
            for (const auto& key : keys) out += key.second;
            std::vector<std::string> uniques;
            std::vector<std::string> indexes;
            for (const Row& index : c.query("PRAGMA index_list(" + sqlIdentifier(table) + ")")) {
                const std::string name = std::get<std::string>(*index.find("name"));
                const std::string origin = std::get<std::string>(*index.find("origin"));
                std::string columns;
                for (const Row& column : c.query("PRAGMA index_info(" + sqlIdentifier(name) + ")")) {
                    if (!columns.empty()) columns += ", ";
                    columns += std::get<std::string>(*column.find("name"));
                }
                // Origin "u" is a UNIQUE constraint and "c" a CREATE INDEX; the index behind a
                // primary key has "pk" and is left out, as the columns already show it. The name
                // of a constraint's index is generated by SQLite, so only its columns are printed.
                if (origin == "u") uniques.push_back("  unique (" + columns + ")\n");
                if (origin == "c") {
                    const bool unique = std::get<std::int64_t>(*index.find("unique")) != 0;
                    indexes.push_back("  " + std::string(unique ? "unique index " : "index ") + name + " (" +
                                      columns + ")\n");
                }
            }
            // The lines are sorted as whole texts, so plain indexes come before unique ones, and
            // by name within both groups.
            std::sort(indexes.begin(), indexes.end());
            for (const auto& line : uniques) out += line;
            for (const auto& line : indexes) out += line;
        }
        return out;
    });
}

} // namespace bw::testsupport
