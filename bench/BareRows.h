// The floor a store read is measured against: a statement stepped through bare SQLite, every column of every
// row read as the type SQLite holds it, nothing decoded.
#pragma once

#include <sqlite3.h>

#include <cstddef>

namespace bw::benchsupport {

struct SteppedRows {
    std::size_t rows = 0;
    // A sum over every value read, so the compiler keeps the reads.
    std::size_t touched = 0;
};

// Steps the statement to its end, reading each column of each row.
inline SteppedRows stepBare(sqlite3_stmt* statement) {
    SteppedRows stepped;
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        ++stepped.rows;
        for (int i = 0; i < columns; ++i) {
            switch (sqlite3_column_type(statement, i)) {
            case SQLITE_INTEGER: stepped.touched += static_cast<std::size_t>(sqlite3_column_int64(statement, i) & 1); break;
            case SQLITE_FLOAT: stepped.touched += sqlite3_column_double(statement, i) > 0; break;
            case SQLITE_TEXT:
                stepped.touched +=
                    sqlite3_column_text(statement, i) ? static_cast<std::size_t>(sqlite3_column_bytes(statement, i)) : 0;
                break;
            case SQLITE_BLOB:
                stepped.touched +=
                    sqlite3_column_blob(statement, i) ? static_cast<std::size_t>(sqlite3_column_bytes(statement, i)) : 0;
                break;
            default: break;
            }
        }
    }
    return stepped;
}

} // namespace bw::benchsupport
