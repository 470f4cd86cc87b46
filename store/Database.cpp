#include "store/Database.h"

#include "store/LocalizedCollation.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <algorithm>
#include <sqlite3.h>

#include <iterator>
#include <limits>
#include <list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

namespace bw {

namespace {

// How long a statement waits while another connection or process holds the file's lock, before it fails
// with SQLite's "database is locked".
constexpr int busyTimeoutMilliseconds = 5000;

DatabaseError fromSQLite(const SQLite::Exception& e) {
    return DatabaseError(DatabaseErrorKind::sqlite,
                         "The database could not complete the operation: " + std::string(e.what()) + ".",
                         e.getExtendedErrorCode());
}

template <class F>
auto translated(F&& body) {
    try {
        return body();
    } catch (const SQLite::Exception& e) {
        throw fromSQLite(e);
    }
}

// SQLite's refusal of the last call on the connection.
DatabaseError refusalOf(sqlite3* db) {
    return DatabaseError(DatabaseErrorKind::sqlite,
                         "The database could not complete the operation: " + std::string(sqlite3_errmsg(db)) + ".",
                         sqlite3_extended_errcode(db));
}

// The prepared statements of each open database not in use, by their text: a statement run again (the same
// read for each of a portfolio's products, say) is prepared once, not once a run. At most `idleLimit` wait per
// database; when one more is given back, the one idle longest goes, so the statements a piece of work repeats
// stay prepared however many others ran before it. A statement in use is taken out, so one run inside another
// of the same text prepares its own. SQLite prepares a kept statement again by itself when the schema changed.
class IdleStatements {
public:
    static IdleStatements& shared() {
        static IdleStatements* statements = new IdleStatements; // never destroyed: databases may outlive statics
        return *statements;
    }
    sqlite3_stmt* take(sqlite3* db, const std::string& sql) {
        std::lock_guard lock(mutex_);
        const auto database = idle_.find(db);
        if (database == idle_.end()) return nullptr;
        Kept& kept = database->second;
        const auto found = kept.bySql.find(sql);
        if (found == kept.bySql.end()) return nullptr;
        sqlite3_stmt* statement = found->second->statement;
        kept.byAge.erase(found->second);
        kept.bySql.erase(found);
        return statement;
    }
    // Keeps the statement, reset and unbound, for the next run of its text.
    void give(sqlite3* db, std::string sql, sqlite3_stmt* statement) {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        sqlite3_stmt* oldest = nullptr;
        {
            std::lock_guard lock(mutex_);
            Kept& kept = idle_[db];
            kept.byAge.push_front(Idle{std::move(sql), statement});
            kept.bySql.emplace(kept.byAge.front().sql, kept.byAge.begin());
            if (kept.byAge.size() > idleLimit) {
                const auto last = std::prev(kept.byAge.end());
                const auto [first, end] = kept.bySql.equal_range(last->sql);
                for (auto entry = first; entry != end; ++entry) {
                    if (entry->second == last) {
                        kept.bySql.erase(entry);
                        break;
                    }
                }
                oldest = last->statement;
                kept.byAge.erase(last);
            }
        }
        if (oldest) sqlite3_finalize(oldest);
    }
    // Finalizes the database's statements, before it closes.
    void forget(sqlite3* db) {
        Kept kept;
        {
            std::lock_guard lock(mutex_);
            const auto database = idle_.find(db);
            if (database == idle_.end()) return;
            kept = std::move(database->second);
            idle_.erase(database);
        }
        for (const Idle& idle : kept.byAge) sqlite3_finalize(idle.statement);
    }

    static constexpr std::size_t idleLimit = 64;

private:
    struct Idle {
        std::string sql;
        sqlite3_stmt* statement;
    };
    struct Kept {
        std::list<Idle> byAge; // the one given back last first
        std::unordered_multimap<std::string, std::list<Idle>::iterator> bySql;
    };
    std::mutex mutex_;
    std::unordered_map<sqlite3*, Kept> idle_;
};

// What SQLite says when a read is asked to write.
DatabaseError writeInARead() {
    return DatabaseError(DatabaseErrorKind::sqlite,
                         "The database could not complete the operation: attempt to write a readonly database.",
                         SQLITE_READONLY);
}

// One prepared statement with its parameters bound in order, kept for the next run of its text when it goes.
// With `readOnly`, a statement that could change the database is refused before it runs.
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql, const SqlParams& params, bool readOnly) : db_(db), sql_(sql) {
        if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
            throw DatabaseError(DatabaseErrorKind::sqlite,
                                "The database could not complete the operation: the statement is too long.");
        }
        sqlite3_stmt* prepared = IdleStatements::shared().take(db_, sql_);
        if (!prepared) {
            const int result = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                                  SQLITE_PREPARE_PERSISTENT, &prepared, nullptr);
            statement_.reset(prepared);
            if (result != SQLITE_OK) throw refusalOf(db_);
        } else {
            statement_.reset(prepared);
        }
        if (readOnly && !sqlite3_stmt_readonly(statement_.get())) throw writeInARead();
        for (std::size_t i = 0; i < params.size(); ++i) bind(static_cast<int>(i) + 1, params[i]);
    }
    ~Statement() {
        if (sqlite3_stmt* statement = statement_.release())
            IdleStatements::shared().give(db_, std::move(sql_), statement);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // True while there is a row; false when the statement is done.
    bool step() {
        const int result = sqlite3_step(statement_.get());
        if (result == SQLITE_ROW) return true;
        if (result == SQLITE_DONE) return false;
        throw refusalOf(db_);
    }

    int columnCount() const { return sqlite3_column_count(statement_.get()); }
    std::shared_ptr<const std::vector<std::string>> columnNames() const {
        auto names = std::make_shared<std::vector<std::string>>();
        const int count = columnCount();
        names->reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const char* name = sqlite3_column_name(statement_.get(), i);
            names->emplace_back(name ? name : "");
        }
        return names;
    }
    sqlite3_stmt* handle() const { return statement_.get(); }

private:
    void bind(int index, const SqlValue& param) {
        static const std::uint8_t emptyBlob = 0;
        sqlite3_stmt* statement = statement_.get();
        const int result = std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, std::nullptr_t>) {
                    return sqlite3_bind_null(statement, index);
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    return sqlite3_bind_int64(statement, index, static_cast<sqlite3_int64>(value));
                } else if constexpr (std::is_same_v<T, double>) {
                    return sqlite3_bind_double(statement, index, value);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    return sqlite3_bind_text64(statement, index, value.data(), value.size(), SQLITE_TRANSIENT,
                                               SQLITE_UTF8);
                } else {
                    // SQLite binds a null pointer as NULL, so an empty blob needs a real address.
                    const void* data = value.empty() ? static_cast<const void*>(&emptyBlob) : value.data();
                    return sqlite3_bind_blob64(statement, index, data, value.size(), SQLITE_TRANSIENT);
                }
            },
            param);
        if (result != SQLITE_OK) throw refusalOf(db_);
    }

    struct Finalize {
        void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
    };

    sqlite3* db_;
    std::string sql_;
    std::unique_ptr<sqlite3_stmt, Finalize> statement_;
};

SqlValueView columnView(sqlite3_stmt* statement, int index) {
    switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_column_int64(statement, index));
    case SQLITE_FLOAT: return sqlite3_column_double(statement, index);
    case SQLITE_TEXT: {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
        const int size = sqlite3_column_bytes(statement, index);
        if (!data || size <= 0) return std::string_view{};
        return std::string_view(data, static_cast<std::size_t>(size));
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, index));
        const int size = sqlite3_column_bytes(statement, index);
        if (!data || size <= 0) return std::span<const std::uint8_t>{};
        return std::span<const std::uint8_t>(data, static_cast<std::size_t>(size));
    }
    default: return nullptr;
    }
}

SqlValue held(const SqlValueView& view) {
    return std::visit(
        [](const auto& value) -> SqlValue {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::string_view>) {
                return std::string(value);
            } else if constexpr (std::is_same_v<T, std::span<const std::uint8_t>>) {
                return Blob(value.begin(), value.end());
            } else {
                return value;
            }
        },
        view);
}

std::vector<SqlValue> rowValues(sqlite3_stmt* statement, int count) {
    std::vector<SqlValue> values;
    values.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) values.push_back(held(columnView(statement, i)));
    return values;
}

} // namespace

bool DatabaseError::isConstraintViolation() const {
    return kind_ == DatabaseErrorKind::sqlite && (resultCode_ & 0xff) == SQLITE_CONSTRAINT;
}

DatabaseError DatabaseError::recordNotFound(std::string_view table) {
    return DatabaseError(DatabaseErrorKind::recordNotFound,
                         "The record to update no longer exists (" + std::string(table) + ").");
}

DatabaseError DatabaseError::decoding(std::string_view detail) {
    return DatabaseError(DatabaseErrorKind::decoding,
                         "A stored record could not be read: " + std::string(detail) + ".");
}

DatabaseError DatabaseError::encoding(std::string_view detail) {
    return DatabaseError(DatabaseErrorKind::encoding, "A record could not be stored: " + std::string(detail) + ".");
}

const SqlValue* Row::find(std::string_view column) const {
    for (std::size_t i = 0; i < names_->size(); ++i) {
        if ((*names_)[i] == column) return &values_[i];
    }
    return nullptr;
}

std::string sqlIdentifier(std::string_view identifier) {
    std::string out = "\"";
    for (char c : identifier) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

SqlValueView viewOf(const SqlValue& value) {
    return std::visit(
        [](const auto& held) -> SqlValueView {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return std::string_view(held);
            } else if constexpr (std::is_same_v<T, Blob>) {
                return std::span<const std::uint8_t>(held);
            } else {
                return held;
            }
        },
        value);
}

int Connection::execute(std::string_view sql, const SqlParams& params) {
    Statement statement(db_.getHandle(), sql, params, readOnly_);
    while (statement.step()) {
    }
    return sqlite3_changes(db_.getHandle());
}

void Connection::executeScript(std::string_view sql) {
    // A script's statements are not looked at one by one: a read runs none.
    if (readOnly_) throw writeInARead();
    translated([&] { db_.exec(std::string(sql)); });
}

std::vector<Row> Connection::query(std::string_view sql, const SqlParams& params) {
    std::vector<Row> rows;
    forEachRow(sql, params, [&rows](const Row& row) { rows.push_back(row); });
    return rows;
}

void Connection::forEachRow(std::string_view sql, const SqlParams& params,
                            const std::function<void(const Row&)>& visit) {
    Statement statement(db_.getHandle(), sql, params, readOnly_);
    // The columns are read once the first row is there: a statement kept from before a change of the schema
    // is prepared again by its first step.
    std::shared_ptr<const std::vector<std::string>> names;
    int count = 0;
    while (statement.step()) {
        if (!names) {
            names = statement.columnNames();
            count = statement.columnCount();
        }
        visit(Row(names, rowValues(statement.handle(), count)));
    }
}

void Connection::forEachStep(std::string_view sql, const SqlParams& params,
                             const std::function<void(const SteppedRow&)>& visit) {
    Statement statement(db_.getHandle(), sql, params, readOnly_);
    std::optional<SteppedRow> row; // made at the first row, as in forEachRow
    while (statement.step()) {
        if (!row) row.emplace(SteppedRow(statement.handle(), statement.columnNames()));
        visit(*row);
    }
}

int SteppedRow::column(std::string_view name) const {
    const auto found = std::find(names_->begin(), names_->end(), name);
    return found == names_->end() ? -1 : static_cast<int>(found - names_->begin());
}

SqlValueView SteppedRow::value(int index) const {
    if (index < 0 || index >= static_cast<int>(names_->size())) return nullptr;
    return columnView(statement_, index);
}

std::span<const std::uint8_t> SteppedRow::bytes(int index) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, index));
    const int size = sqlite3_column_bytes(statement_, index);
    if (!data || size <= 0) return {};
    return {data, static_cast<std::size_t>(size)};
}

std::string_view SteppedRow::text(int index) const {
    if (sqlite3_column_type(statement_, index) == SQLITE_NULL) return {};
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
    const int size = sqlite3_column_bytes(statement_, index);
    if (!data || size <= 0) return {};
    return {data, static_cast<std::size_t>(size)};
}

Row SteppedRow::row() const { return Row(names_, rowValues(statement_, static_cast<int>(names_->size()))); }

std::optional<Row> Connection::queryOne(std::string_view sql, const SqlParams& params) {
    // Only the first row is stepped.
    Statement statement(db_.getHandle(), sql, params, readOnly_);
    if (!statement.step()) return std::nullopt;
    return Row(statement.columnNames(), rowValues(statement.handle(), statement.columnCount()));
}

std::int64_t Connection::lastInsertRowID() const { return db_.getLastInsertRowid(); }

bool Connection::isInTransaction() const { return sqlite3_get_autocommit(db_.getHandle()) == 0; }

void Connection::afterCommit(std::function<void()> action) { afterCommit_.push_back(std::move(action)); }

Database::Database(std::unique_ptr<SQLite::Database> db) : db_(std::move(db)), connection_(new Connection(*db_)) {}

Database::~Database() {
    connection_.reset();
    if (db_) IdleStatements::shared().forget(db_->getHandle());
}

std::unique_ptr<Database> Database::open(const std::string& path) {
    return translated([&] {
        auto db = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE |
                                                               SQLite::OPEN_NOMUTEX);
        db->exec("PRAGMA foreign_keys = ON");
        // Another process writing to the same file may hold its lock for a moment: wait for it rather than
        // fail at once, but never for ever.
        db->setBusyTimeout(busyTimeoutMilliseconds);
        registerLocalizedCollation(db->getHandle());
        return std::unique_ptr<Database>(new Database(std::move(db)));
    });
}

std::unique_ptr<Database> Database::openInMemory() { return open(":memory:"); }

std::unique_ptr<Database> Database::openInMemoryCopy(Database& source) {
    std::unique_ptr<Database> copy = openInMemory();
    const Access reading(source);
    translated([&] {
        sqlite3* destination = copy->db_->getHandle();
        sqlite3_backup* backup = sqlite3_backup_init(destination, "main", source.db_->getHandle(), "main");
        if (!backup) throw SQLite::Exception(destination);
        sqlite3_backup_step(backup, -1);
        if (sqlite3_backup_finish(backup) != SQLITE_OK) throw SQLite::Exception(destination);
    });
    return copy;
}

Database::Access::Access(Database& database) : database_(database) {
    if (database_.owner_.load() == std::this_thread::get_id()) {
        // A body that calls back into the store would wait for itself for ever.
        throw std::logic_error("The database was used again from inside one of its own operations.");
    }
    lock_ = std::unique_lock<std::mutex>(database_.mutex_);
    database_.owner_.store(std::this_thread::get_id());
}

Database::Access::~Access() { database_.owner_.store(std::thread::id{}); }

// A read refuses each statement that could write (Connection::readOnly_) rather than setting the connection's
// query_only flag: setting a flag expires every prepared statement, so each statement of a read was prepared
// again from its text, however often it had run.
void Database::begin(Mode mode) {
    connection_->afterCommit_.clear();
    translated([&] {
        switch (mode) {
        case Mode::read: db_->exec("BEGIN DEFERRED"); break;
        case Mode::write: db_->exec("BEGIN IMMEDIATE"); break;
        case Mode::exclusive: break;
        }
    });
    connection_->readOnly_ = mode == Mode::read;
}

void Database::commit(Mode mode) {
    connection_->readOnly_ = false;
    if (mode == Mode::exclusive) return;
    translated([&] { db_->exec("COMMIT"); });
}

void Database::rollback(Mode) noexcept {
    connection_->readOnly_ = false;
    connection_->afterCommit_.clear();
    sqlite3* handle = db_->getHandle();
    if (!sqlite3_get_autocommit(handle)) sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::vector<std::function<void()>> Database::takeAfterCommit() { return std::exchange(connection_->afterCommit_, {}); }

void Database::runActions(std::vector<std::function<void()>>& actions) {
    for (auto& action : actions) action();
}

} // namespace bw
