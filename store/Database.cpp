#include "store/Database.h"

#include "store/LocalizedCollation.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <algorithm>
#include <sqlite3.h>

#include <stdexcept>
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

void bindAll(SQLite::Statement& statement, const SqlParams& params) {
    static const std::uint8_t emptyBlob = 0;
    for (std::size_t i = 0; i < params.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, std::nullptr_t>) {
                    statement.bind(index);
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    statement.bind(index, static_cast<int64_t>(value));
                } else if constexpr (std::is_same_v<T, double>) {
                    statement.bind(index, value);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    statement.bind(index, value);
                } else {
                    // SQLite binds a null pointer as NULL, so an empty blob needs a real address.
                    const void* data = value.empty() ? static_cast<const void*>(&emptyBlob) : value.data();
                    statement.bind(index, data, static_cast<int>(value.size()));
                }
            },
            params[i]);
    }
}

SqlValue columnValue(SQLite::Statement& statement, int index) {
    SQLite::Column column = statement.getColumn(index);
    switch (column.getType()) {
    case SQLITE_INTEGER:
        return static_cast<std::int64_t>(column.getInt64());
    case SQLITE_FLOAT:
        return column.getDouble();
    case SQLITE_TEXT:
        return column.getString();
    case SQLITE_BLOB: {
        const auto* data = static_cast<const std::uint8_t*>(column.getBlob());
        const int size = column.getBytes();
        return data && size > 0 ? Blob(data, data + size) : Blob{};
    }
    default:
        return nullptr;
    }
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
    return DatabaseError(DatabaseErrorKind::decoding, "A stored record could not be read: " + std::string(detail) + ".");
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

int Connection::execute(std::string_view sql, const SqlParams& params) {
    return translated([&] {
        SQLite::Statement statement(db_, std::string(sql));
        bindAll(statement, params);
        statement.exec();
        return db_.getChanges();
    });
}

void Connection::executeScript(std::string_view sql) {
    translated([&] { db_.exec(std::string(sql)); });
}

std::vector<Row> Connection::query(std::string_view sql, const SqlParams& params) {
    return translated([&] {
        SQLite::Statement statement(db_, std::string(sql));
        bindAll(statement, params);
        auto names = std::make_shared<std::vector<std::string>>();
        const int count = statement.getColumnCount();
        for (int i = 0; i < count; ++i) names->push_back(statement.getColumnName(i));
        std::shared_ptr<const std::vector<std::string>> shared = names;
        std::vector<Row> rows;
        while (statement.executeStep()) {
            std::vector<SqlValue> values;
            values.reserve(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i) values.push_back(columnValue(statement, i));
            rows.emplace_back(shared, std::move(values));
        }
        return rows;
    });
}

void Connection::forEachRow(std::string_view sql, const SqlParams& params,
                            const std::function<void(const Row&)>& visit) {
    translated([&] {
        SQLite::Statement statement(db_, std::string(sql));
        bindAll(statement, params);
        auto names = std::make_shared<std::vector<std::string>>();
        const int count = statement.getColumnCount();
        for (int i = 0; i < count; ++i) names->push_back(statement.getColumnName(i));
        std::shared_ptr<const std::vector<std::string>> shared = names;
        while (statement.executeStep()) {
            std::vector<SqlValue> values;
            values.reserve(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i) values.push_back(columnValue(statement, i));
            visit(Row(shared, std::move(values)));
        }
    });
}

void Connection::forEachStep(std::string_view sql, const SqlParams& params,
                             const std::function<void(const SteppedRow&)>& visit) {
    translated([&] {
        SQLite::Statement statement(db_, std::string(sql));
        bindAll(statement, params);
        auto names = std::make_shared<std::vector<std::string>>();
        const int count = statement.getColumnCount();
        for (int i = 0; i < count; ++i) names->push_back(statement.getColumnName(i));
        const SteppedRow row(&statement, std::move(names));
        while (statement.executeStep()) visit(row);
    });
}

int SteppedRow::column(std::string_view name) const {
    const auto found = std::find(names_->begin(), names_->end(), name);
    return found == names_->end() ? -1 : static_cast<int>(found - names_->begin());
}

std::span<const std::uint8_t> SteppedRow::bytes(int index) const {
    const SQLite::Column column = static_cast<SQLite::Statement*>(statement_)->getColumn(index);
    const auto* data = static_cast<const std::uint8_t*>(column.getBlob());
    const int size = column.getBytes();
    if (!data || size <= 0) return {};
    return {data, static_cast<std::size_t>(size)};
}

std::string_view SteppedRow::text(int index) const {
    const SQLite::Column column = static_cast<SQLite::Statement*>(statement_)->getColumn(index);
    if (column.isNull()) return {};
    const char* data = column.getText();
    const int size = column.getBytes();
    if (!data || size <= 0) return {};
    return {data, static_cast<std::size_t>(size)};
}

Row SteppedRow::row() const {
    auto& statement = *static_cast<SQLite::Statement*>(statement_);
    std::vector<SqlValue> values;
    values.reserve(names_->size());
    for (int i = 0; i < static_cast<int>(names_->size()); ++i) values.push_back(columnValue(statement, i));
    return Row(names_, std::move(values));
}

std::optional<Row> Connection::queryOne(std::string_view sql, const SqlParams& params) {
    // Only the first row is stepped.
    return translated([&]() -> std::optional<Row> {
        SQLite::Statement statement(db_, std::string(sql));
        bindAll(statement, params);
        if (!statement.executeStep()) return std::nullopt;
        auto names = std::make_shared<std::vector<std::string>>();
        const int count = statement.getColumnCount();
        std::vector<SqlValue> values;
        values.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            names->push_back(statement.getColumnName(i));
            values.push_back(columnValue(statement, i));
        }
        return Row(std::move(names), std::move(values));
    });
}

std::int64_t Connection::lastInsertRowID() const {
    return db_.getLastInsertRowid();
}

bool Connection::isInTransaction() const {
    return sqlite3_get_autocommit(db_.getHandle()) == 0;
}

void Connection::afterCommit(std::function<void()> action) {
    afterCommit_.push_back(std::move(action));
}

Database::Database(std::unique_ptr<SQLite::Database> db)
    : db_(std::move(db)), connection_(new Connection(*db_)) {}

Database::~Database() = default;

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

std::unique_ptr<Database> Database::openInMemory() {
    return open(":memory:");
}

Database::Access::Access(Database& database) : database_(database) {
    if (database_.owner_.load() == std::this_thread::get_id()) {
        // A body that calls back into the store would wait for itself for ever.
        throw std::logic_error("The database was used again from inside one of its own operations.");
    }
    lock_ = std::unique_lock<std::mutex>(database_.mutex_);
    database_.owner_.store(std::this_thread::get_id());
}

Database::Access::~Access() {
    database_.owner_.store(std::thread::id{});
}

void Database::begin(Mode mode) {
    connection_->afterCommit_.clear();
    translated([&] {
        switch (mode) {
        case Mode::read:
            db_->exec("PRAGMA query_only = 1");
            try {
                db_->exec("BEGIN DEFERRED");
            } catch (...) {
                db_->exec("PRAGMA query_only = 0");
                throw;
            }
            break;
        case Mode::write:
            db_->exec("BEGIN IMMEDIATE");
            break;
        case Mode::exclusive:
            break;
        }
    });
}

void Database::commit(Mode mode) {
    if (mode == Mode::exclusive) return;
    translated([&] { db_->exec("COMMIT"); });
    if (mode == Mode::read) translated([&] { db_->exec("PRAGMA query_only = 0"); });
}

void Database::rollback(Mode mode) noexcept {
    connection_->afterCommit_.clear();
    sqlite3* handle = db_->getHandle();
    if (!sqlite3_get_autocommit(handle)) sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
    if (mode == Mode::read) sqlite3_exec(handle, "PRAGMA query_only = 0", nullptr, nullptr, nullptr);
}

std::vector<std::function<void()>> Database::takeAfterCommit() {
    return std::exchange(connection_->afterCommit_, {});
}

void Database::runActions(std::vector<std::function<void()>>& actions) {
    for (auto& action : actions) action();
}

} // namespace bw
