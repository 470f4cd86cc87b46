#pragma once

// The one SQLite connection of the store: every piece of work runs on it alone, as a read, as one write
// transaction, or (for the migration runner) with the bare connection.

#include "base/Error.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

namespace SQLite {
class Database;
}
struct sqlite3_stmt;

namespace bw {

enum class DatabaseErrorKind {
    sqlite,         // SQLite refused a statement (constraint violations included)
    recordNotFound, // an update by primary key found no row
    decoding,       // a stored value could not become its record field
    encoding,       // a value could not be written (a number that is not finite, say)
    location,       // the database's folder could not be found or made
};

// An error of the database layer. The sentence is what the owner sees.
class DatabaseError : public Error {
public:
    DatabaseError(DatabaseErrorKind kind, const std::string& sentence, int resultCode = 0)
        : Error(sentence), kind_(kind), resultCode_(resultCode) {}

    DatabaseErrorKind kind() const { return kind_; }
    // SQLite's extended result code; 0 when the error did not come from SQLite.
    int resultCode() const { return resultCode_; }
    // A primary-key, unique-key, foreign-key or NOT NULL violation.
    bool isConstraintViolation() const;

    static DatabaseError recordNotFound(std::string_view table);
    static DatabaseError decoding(std::string_view detail);
    static DatabaseError encoding(std::string_view detail);

private:
    DatabaseErrorKind kind_;
    int resultCode_;
};

using Blob = std::vector<std::uint8_t>;
// One SQLite value: NULL, INTEGER, REAL, TEXT or BLOB.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>;
using SqlParams = std::vector<SqlValue>;

// One fetched row; its values are found by column name.
class Row {
public:
    Row(std::shared_ptr<const std::vector<std::string>> names, std::vector<SqlValue> values)
        : names_(std::move(names)), values_(std::move(values)) {}

    // The value of the named column, or nullptr when the row has no such column.
    const SqlValue* find(std::string_view column) const;
    std::size_t size() const { return values_.size(); }
    const SqlValue& operator[](std::size_t index) const { return values_.at(index); }
    const std::vector<std::string>& columnNames() const { return *names_; }

private:
    std::shared_ptr<const std::vector<std::string>> names_;
    std::vector<SqlValue> values_;
};

// One column value read in place: the text or bytes stay where SQLite keeps them, valid only as long as
// the row (or the SqlValue) they were read from.
using SqlValueView = std::variant<std::nullptr_t, std::int64_t, double, std::string_view, std::span<const std::uint8_t>>;

// The view of a held value.
SqlValueView viewOf(const SqlValue& value);

// The row a statement is on, read in place: nothing is copied until asked for. Valid only while the visit
// that was handed it runs.
class SteppedRow {
public:
    // The column's index, or -1 when the statement has no such column.
    int column(std::string_view name) const;
    // The column's value, read in place.
    SqlValueView value(int index) const;
    // The bytes of a BLOB or TEXT column; empty for NULL.
    std::span<const std::uint8_t> bytes(int index) const;
    std::string_view text(int index) const;
    // The whole row, copied, for decoding into a record.
    Row row() const;

private:
    friend class Connection;
    SteppedRow(sqlite3_stmt* statement, std::shared_ptr<const std::vector<std::string>> names)
        : statement_(statement), names_(std::move(names)) {}
    sqlite3_stmt* statement_;
    std::shared_ptr<const std::vector<std::string>> names_;
};

// The connection as the body of a piece of work sees it. Failures of SQLite throw DatabaseError.
class Connection {
public:
    // Runs one statement with its parameters bound in order; returns the number of rows it changed.
    int execute(std::string_view sql, const SqlParams& params = {});
    // Runs statements without parameters, separated by semicolons.
    void executeScript(std::string_view sql);
    std::vector<Row> query(std::string_view sql, const SqlParams& params = {});
    std::optional<Row> queryOne(std::string_view sql, const SqlParams& params = {});
    // Hands each row to `visit` as it is stepped, without keeping the rows: for reads of large tables
    // that keep only a little of each row.
    void forEachRow(std::string_view sql, const SqlParams& params, const std::function<void(const Row&)>& visit);
    // As forEachRow, without copying a row but for the columns `visit` reads: for reads of long tables, whose
    // rows are decoded from the statement in place.
    void forEachStep(std::string_view sql, const SqlParams& params, const std::function<void(const SteppedRow&)>& visit);
    std::int64_t lastInsertRowID() const;
    // True while a transaction is open on the connection.
    bool isInTransaction() const;

    // Work outside the database (removing files, say) that may only happen once the enclosing write has
    // committed. It is dropped when the write rolls back.
    void afterCommit(std::function<void()> action);

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

private:
    friend class Database;
    explicit Connection(SQLite::Database& db) : db_(db) {}
    SQLite::Database& db_;
    // Inside a read: statements that could write are refused.
    bool readOnly_ = false;
    std::vector<std::function<void()>> afterCommit_;
};

// Identifier quoting for SQL text: "name" with inner quotes doubled.
std::string sqlIdentifier(std::string_view identifier);

class Database {
public:
    // Opens (creating when missing) the file at `path`, with foreign keys enforced.
    static std::unique_ptr<Database> open(const std::string& path);
    // A private database in memory, gone with the object.
    static std::unique_ptr<Database> openInMemory();
    // A private database in memory that starts as a copy of what `source` holds, page by page.
    static std::unique_ptr<Database> openInMemoryCopy(Database& source);
    ~Database();

    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // A read: one consistent state of the database; statements that write fail.
    template <class F>
    auto read(F&& body) {
        return run(Mode::read, body);
    }
    // A write: one transaction, committed when the body returns and rolled back whole when it throws.
    template <class F>
    auto write(F&& body) {
        return run(Mode::write, body);
    }
    // The bare connection, outside any transaction (the migration runner manages its own).
    template <class F>
    auto exclusive(F&& body) {
        return run(Mode::exclusive, body);
    }

private:
    enum class Mode { read, write, exclusive };

    explicit Database(std::unique_ptr<SQLite::Database> db);

    class Access {
    public:
        explicit Access(Database& database);
        ~Access();
        Access(const Access&) = delete;
        Access& operator=(const Access&) = delete;

    private:
        Database& database_;
        std::unique_lock<std::mutex> lock_;
    };

    void begin(Mode mode);
    void commit(Mode mode);
    void rollback(Mode mode) noexcept;
    std::vector<std::function<void()>> takeAfterCommit();
    static void runActions(std::vector<std::function<void()>>& actions);

    template <class F>
    auto run(Mode mode, F& body) {
        using Result = std::invoke_result_t<F&, Connection&>;
        std::vector<std::function<void()>> actions;
        if constexpr (std::is_void_v<Result>) {
            {
                Access access(*this);
                begin(mode);
                try {
                    body(*connection_);
                    commit(mode);
                } catch (...) {
                    rollback(mode);
                    throw;
                }
                actions = takeAfterCommit();
            }
            runActions(actions);
        } else {
            std::optional<Result> result;
            {
                Access access(*this);
                begin(mode);
                try {
                    result.emplace(body(*connection_));
                    commit(mode);
                } catch (...) {
                    rollback(mode);
                    throw;
                }
                actions = takeAfterCommit();
            }
            runActions(actions);
            return std::move(*result);
        }
    }

    std::unique_ptr<SQLite::Database> db_;
    std::unique_ptr<Connection> connection_;
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
};

} // namespace bw
