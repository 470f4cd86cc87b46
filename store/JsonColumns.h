#pragma once

// JSON columns: lists and nested records stored as JSON text. Included by the mapping's .cpp files only
// (it pulls in the full JSON library).
//
// One coding holds for every JSON column: compact UTF-8, the keys of every object sorted, absent
// optionals left out, UUIDs as upper-case text, bytes as Base64, dates as milliseconds since 1970
// (JSON numbers), and no number that is not finite.

#include "base/JsonCoding.h"
#include "store/ColumnCoding.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// Where dates sit inside a column's JSON: the keys from the top, "*" standing for every element of a
// list. The records' own coding writes dates as ISO-8601 text; the column holds milliseconds.
using JsonDatePath = std::vector<std::string>;
using JsonDatePaths = std::vector<JsonDatePath>;

// The column text of an encoded value. Throws DatabaseError (encoding) for a number that is not finite
// or a date path that holds no date.
std::string jsonColumnText(const Json& encoded, const JsonDatePaths& datePaths = {});
// The encoded value of a column text, dates turned back into the records' own form. Throws
// DatabaseError (decoding).
Json jsonFromColumnText(std::string_view text, std::string_view column, const JsonDatePaths& datePaths = {});

template <class T>
SqlValue jsonColumn(const T& value, const JsonDatePaths& datePaths = {}) {
    if constexpr (IsOptional<T>::value) {
        if (!value) return nullptr;
        return jsonColumn(*value, datePaths);
    } else {
        Json encoded;
        try {
            encoded = json::Codec<T>::encode(value);
        } catch (const DatabaseError&) {
            throw;
        } catch (const std::exception& e) {
            throw DatabaseError::encoding(e.what());
        }
        return sql::text(jsonColumnText(encoded, datePaths));
    }
}

// The ids of a column text that is a list of UUID texts in the coding's compact form, read without the JSON
// library; nothing when the text has any other form (the JSON reader then decides what it holds).
std::optional<std::vector<Uuid>> compactIDList(std::string_view text);

// The field value of a JSON column read in place.
template <class T>
T readJsonColumn(SqlValueView value, std::string_view column, const JsonDatePaths& datePaths = {}) {
    if constexpr (IsOptional<T>::value) {
        if (std::holds_alternative<std::nullptr_t>(value)) return std::nullopt;
        return readJsonColumn<typename T::value_type>(value, column, datePaths);
    } else {
        if (std::holds_alternative<std::nullptr_t>(value)) sql::failColumn(column, "is empty");
        const std::string_view text = sql::readTextView(value, column);
        if constexpr (std::is_same_v<T, std::vector<Uuid>>) {
            if (datePaths.empty()) {
                if (std::optional<std::vector<Uuid>> ids = compactIDList(text)) return std::move(*ids);
            }
        }
        Json parsed = jsonFromColumnText(text, column, datePaths);
        try {
            return json::Codec<T>::decode(parsed, column);
        } catch (const std::exception& e) {
            throw DatabaseError::decoding(std::string(column) + ": " + e.what());
        }
    }
}

} // namespace bw
