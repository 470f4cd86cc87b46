#pragma once

// The record-level steps every store operation is made of: fetch all, fetch by primary key, insert,
// update by primary key, save and delete by primary key. A stored record type takes part by
// specialising `TableMapping` (see ModelMapping.h).

#include "store/ColumnCoding.h"
#include "store/Database.h"

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// Specialised for every stored record:
//   static constexpr std::string_view table;      the table's name
//   static constexpr std::string_view key;        the primary-key column
//   static ColumnValues encode(const T&);          every column, by name
//   static T decode(const Row&);                   the record of a row, columns found by name
// and, for decoding rows in place as they are stepped (every record of the model has them):
//   static ColumnPlaces placesIn(const SteppedRow&); where the record's columns sit in a statement's rows
//   static T decode(const SteppedRow&, const ColumnPlaces&); the record of the row a statement is on
template <class T>
struct TableMapping;

// Where each of a record's columns sits in a statement's result, in the order of the record's columns
// (-1: the statement has no such column). Found once per statement.
using ColumnPlaces = std::vector<int>;

template <class T>
concept MappedRecord = requires(const T& record, const Row& row) {
    { TableMapping<T>::table } -> std::convertible_to<std::string_view>;
    { TableMapping<T>::key } -> std::convertible_to<std::string_view>;
    { TableMapping<T>::encode(record) } -> std::same_as<ColumnValues>;
    { TableMapping<T>::decode(row) } -> std::same_as<T>;
};

template <class T>
concept SteppedRecord = MappedRecord<T> && requires(const SteppedRow& row, const ColumnPlaces& places) {
    { TableMapping<T>::placesIn(row) } -> std::same_as<ColumnPlaces>;
    { TableMapping<T>::decode(row, places) } -> std::same_as<T>;
};

namespace records {

std::string selectSql(std::string_view table, std::string_view clause);
std::string insertSql(std::string_view table, const ColumnValues& values, bool ignoringConflicts);
std::string updateSql(std::string_view table, std::string_view key, const ColumnValues& values);
SqlParams valuesOf(const ColumnValues& values);
SqlParams updateParams(std::string_view key, const ColumnValues& values);
// Has the kernel map the memory of a long list's room in one call, in large pages where it has them free,
// rather than a small page at a time as each record is first written there (a fault apiece). Only for room
// the list is certain to fill; a room under a megabyte, or a kernel that cannot, is left as it is.
void mapRoomAtOnce(void* room, std::size_t bytes);

// Every row of the record's table, with an optional filter, order and limit ("WHERE ... ORDER BY ...")
// whose parameters are bound in order. `room` is how many rows the caller expects: the list makes room for
// them before the first row is read, rather than growing (and moving every record it holds) as rows come.
template <MappedRecord T>
std::vector<T> fetchAll(Connection& connection, std::string_view clause = {}, const SqlParams& params = {},
                        std::size_t room = 0) {
    // Each row is decoded as it is stepped (from the statement in place, when the record can be): a long
    // table never sits in memory twice (as rows and as records).
    std::vector<T> out;
    out.reserve(room);
    // The room is counted exactly, so every page of it is written.
    mapRoomAtOnce(out.data(), room * sizeof(T));
    if constexpr (SteppedRecord<T>) {
        ColumnPlaces places;
        connection.forEachStep(selectSql(TableMapping<T>::table, clause), params, [&](const SteppedRow& row) {
            if (places.empty()) places = TableMapping<T>::placesIn(row);
            out.push_back(TableMapping<T>::decode(row, places));
        });
    } else {
        connection.forEachRow(selectSql(TableMapping<T>::table, clause), params,
                              [&out](const Row& row) { out.push_back(TableMapping<T>::decode(row)); });
    }
    return out;
}

// The first row that the clause selects, or nothing.
template <MappedRecord T>
std::optional<T> fetchOne(Connection& connection, std::string_view clause = {}, const SqlParams& params = {}) {
    auto row = connection.queryOne(selectSql(TableMapping<T>::table, clause), params);
    if (!row) return std::nullopt;
    return TableMapping<T>::decode(*row);
}

template <MappedRecord T, class Key>
std::optional<T> fetchByKey(Connection& connection, const Key& key) {
    return fetchOne<T>(connection, "WHERE " + sqlIdentifier(TableMapping<T>::key) + " = ?", {toSql(key)});
}

// Fails on a primary-key, unique-key or foreign-key violation.
template <MappedRecord T>
void insert(Connection& connection, const T& record) {
    ColumnValues values = TableMapping<T>::encode(record);
    connection.execute(insertSql(TableMapping<T>::table, values, false), valuesOf(values));
}

// Skips a record whose row would violate a key; tells whether it was inserted.
template <MappedRecord T>
bool insertIgnoringConflicts(Connection& connection, const T& record) {
    ColumnValues values = TableMapping<T>::encode(record);
    return connection.execute(insertSql(TableMapping<T>::table, values, true), valuesOf(values)) > 0;
}

// Sets every column of the row with the record's key; DatabaseError recordNotFound when there is none.
template <MappedRecord T>
void update(Connection& connection, const T& record) {
    ColumnValues values = TableMapping<T>::encode(record);
    const auto key = TableMapping<T>::key;
    if (connection.execute(updateSql(TableMapping<T>::table, key, values), updateParams(key, values)) == 0) {
        throw DatabaseError::recordNotFound(TableMapping<T>::table);
    }
}

// Update by primary key, or insert when no row has the key.
template <MappedRecord T>
void save(Connection& connection, const T& record) {
    ColumnValues values = TableMapping<T>::encode(record);
    const auto table = TableMapping<T>::table;
    const auto key = TableMapping<T>::key;
    if (connection.execute(updateSql(table, key, values), updateParams(key, values)) == 0) {
        connection.execute(insertSql(table, values, false), valuesOf(values));
    }
}

// Nothing happens when no row has the key; tells whether a row was deleted.
template <MappedRecord T, class Key>
bool deleteByKey(Connection& connection, const Key& key) {
    const std::string sql =
        "DELETE FROM " + sqlIdentifier(TableMapping<T>::table) + " WHERE " + sqlIdentifier(TableMapping<T>::key) + " = ?";
    return connection.execute(sql, {toSql(key)}) > 0;
}

} // namespace records
} // namespace bw
