#pragma once

// How each kind of field value is written into a column and read back. Every statement parameter that
// stands for a stored value goes through `toSql`, so a date or UUID compared in a WHERE clause has
// exactly the stored form.

#include "base/BoxedOptional.h"
#include "base/Date.h"
#include "base/Enum.h"
#include "base/Uuid.h"
#include "store/Database.h"

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace bw {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsOptional<BoxedOptional<T>> : std::true_type {};

template <class E>
concept StoredEnumeration = std::is_enum_v<E> && requires(E e) {
    { storedValue(e) } -> std::convertible_to<std::string_view>;
};

namespace sql {

SqlValue uuid(const Uuid& id);        // 16-byte BLOB
SqlValue date(Date date);             // TEXT "YYYY-MM-DD HH:MM:SS.SSS", UTC
SqlValue boolean(bool value);         // INTEGER 1 or 0
SqlValue integer(std::int64_t value); // INTEGER
SqlValue real(double value);          // REAL; a number that is not finite throws DatabaseError
SqlValue text(std::string value);     // TEXT
SqlValue bytes(Blob value);           // BLOB

// Readers of one column value, read in place; `column` names the column in the error.
Uuid readUuid(SqlValueView value, std::string_view column);
Date readDate(SqlValueView value, std::string_view column);
bool readBoolean(SqlValueView value, std::string_view column);
std::int64_t readInteger(SqlValueView value, std::string_view column);
double readReal(SqlValueView value, std::string_view column);
std::string_view readTextView(SqlValueView value, std::string_view column);
Blob readBytes(SqlValueView value, std::string_view column);
// The same of a held value.
inline Uuid readUuid(const SqlValue& value, std::string_view column) { return readUuid(viewOf(value), column); }
inline Date readDate(const SqlValue& value, std::string_view column) { return readDate(viewOf(value), column); }
inline bool readBoolean(const SqlValue& value, std::string_view column) { return readBoolean(viewOf(value), column); }
inline std::int64_t readInteger(const SqlValue& value, std::string_view column) {
    return readInteger(viewOf(value), column);
}
inline double readReal(const SqlValue& value, std::string_view column) { return readReal(viewOf(value), column); }
inline std::string readText(const SqlValue& value, std::string_view column) {
    return std::string(readTextView(viewOf(value), column));
}
inline Blob readBytes(const SqlValue& value, std::string_view column) { return readBytes(viewOf(value), column); }
[[noreturn]] void failColumn(std::string_view column, std::string_view problem);

} // namespace sql

// The column value of a field value.
template <class T>
SqlValue toSql(const T& value) {
    if constexpr (IsOptional<T>::value) {
        if (!value) return nullptr;
        return toSql(*value);
    } else if constexpr (std::is_same_v<T, Uuid>) {
        return sql::uuid(value);
    } else if constexpr (std::is_same_v<T, Date>) {
        return sql::date(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        return sql::boolean(value);
    } else if constexpr (std::is_integral_v<T>) {
        return sql::integer(static_cast<std::int64_t>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        return sql::real(static_cast<double>(value));
    } else if constexpr (std::is_same_v<T, Blob>) {
        return sql::bytes(value);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return sql::text(std::string(std::string_view(value)));
    } else if constexpr (StoredEnumeration<T>) {
        return sql::text(std::string(storedValue(value)));
    } else {
        static_assert(sizeof(T) == 0, "no column form for this type; lists and records are JSON columns");
    }
}

// The field value of a column value read in place; NULL reads as no value for an optional and fails
// otherwise.
template <class T>
T fromSqlView(SqlValueView value, std::string_view column) {
    if constexpr (IsOptional<T>::value) {
        if (std::holds_alternative<std::nullptr_t>(value)) return std::nullopt;
        return fromSqlView<typename T::value_type>(value, column);
    } else {
        if (std::holds_alternative<std::nullptr_t>(value)) sql::failColumn(column, "is empty");
        if constexpr (std::is_same_v<T, Uuid>) {
            return sql::readUuid(value, column);
        } else if constexpr (std::is_same_v<T, Date>) {
            return sql::readDate(value, column);
        } else if constexpr (std::is_same_v<T, bool>) {
            return sql::readBoolean(value, column);
        } else if constexpr (std::is_integral_v<T>) {
            auto number = sql::readInteger(value, column);
            if (!std::in_range<T>(number)) sql::failColumn(column, "is out of range");
            return static_cast<T>(number);
        } else if constexpr (std::is_floating_point_v<T>) {
            return static_cast<T>(sql::readReal(value, column));
        } else if constexpr (std::is_same_v<T, Blob>) {
            return sql::readBytes(value, column);
        } else if constexpr (std::is_same_v<T, std::string>) {
            return std::string(sql::readTextView(value, column));
        } else if constexpr (StoredEnumeration<T>) {
            const std::string_view stored = sql::readTextView(value, column);
            auto parsed = parseStored<T>(stored);
            if (!parsed) sql::failColumn(column, "holds an unknown value \"" + std::string(stored) + "\"");
            return *parsed;
        } else {
            static_assert(sizeof(T) == 0, "no column form for this type; lists and records are JSON columns");
        }
    }
}

// The field value of a held column value.
template <class T>
T fromSql(const SqlValue& value, std::string_view column) {
    return fromSqlView<T>(viewOf(value), column);
}

// A field read from a row by column name. A column the row lacks reads as no value.
template <class T>
T readColumn(const Row& row, std::string_view column) {
    static const SqlValue null = nullptr;
    const SqlValue* value = row.find(column);
    return fromSql<T>(value ? *value : null, column);
}

// Column values of one record, by name, in field order.
class ColumnValues {
public:
    template <class T>
    void set(std::string_view column, const T& value) {
        put(column, toSql(value));
    }
    void put(std::string_view column, SqlValue value) { columns_.emplace_back(std::string(column), std::move(value)); }

    const std::vector<std::pair<std::string, SqlValue>>& columns() const { return columns_; }
    const SqlValue& value(std::string_view column) const;

private:
    std::vector<std::pair<std::string, SqlValue>> columns_;
};

} // namespace bw
