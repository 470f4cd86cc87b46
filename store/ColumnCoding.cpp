/*
 * Converts field values to the form SQLite stores and back. The writers give each kind of value
 * one column form; the readers accept that form and, for some kinds, a few others, and end in
 * failColumn when nothing fits. Lists and records travel as JSON text: jsonColumnText writes it
 * with sorted keys and dates as milliseconds since the epoch, and jsonFromColumnText undoes the
 * date step. Both find the dates by walking paths with forEachAtPath, so writer and reader must be
 * given the same paths. compactIDList reads one strict layout of id list without the JSON parser.
 */
#include "store/ColumnCoding.h"
#include "store/JsonColumns.h"

#include <chrono>
#include <cmath>
#include <cstdint>

namespace bw {

namespace sql {

SqlValue uuid(const Uuid& id) {
    return id.byteVector();
}

// The part below a millisecond is cut before formatting, so a date used as a parameter has the
// same text as the one stored.
SqlValue date(Date value) {
    return databaseText(floorToMilliseconds(value));
}

SqlValue boolean(bool value) {
    return std::int64_t{value ? 1 : 0};
}

SqlValue integer(std::int64_t value) {
    return value;
}

// SQLite turns a NaN into NULL when it is bound, so the value would be lost without an error if it
// were let through.
SqlValue real(double value) {
    if (!std::isfinite(value)) throw DatabaseError::encoding("a number is not finite");
    return value;
}

SqlValue text(std::string value) {
    return value;
}

SqlValue bytes(Blob value) {
    return value;
}

// Declared noreturn: the readers below end with this call and need no return after it.
void failColumn(std::string_view column, std::string_view problem) {
    throw DatabaseError::decoding("the column " + std::string(column) + " " + std::string(problem));
}

// A blob or text that does not parse falls through to the same error as a value of the wrong type.
Uuid readUuid(SqlValueView value, std::string_view column) {
    if (const auto* blob = std::get_if<std::span<const std::uint8_t>>(&value)) {
        if (auto id = Uuid::fromBytes(*blob)) return *id;
    } else if (const auto* string = std::get_if<std::string_view>(&value)) {
        if (string->size() == 36) {
            if (auto id = Uuid::parse(*string)) return *id;
        }
    }
    failColumn(column, "does not hold an identifier");
}

// Besides text, a bare number is read as seconds since the epoch, unlike dates inside JSON
// columns, which are milliseconds: 1500 here is 25 minutes, there 1.5 seconds.
Date readDate(SqlValueView value, std::string_view column) {
    if (const auto* string = std::get_if<std::string_view>(&value)) {
        if (auto date = parseDatabaseText(*string)) return *date;
    } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        return dateFromSeconds(static_cast<double>(*integer));
    } else if (const auto* real = std::get_if<double>(&value)) {
        if (std::isfinite(*real)) return dateFromSeconds(*real);
    }
    failColumn(column, "does not hold a date");
}

// Accepts more than the writer makes: a number other than 0 is true, so 2 or 0.5 reads as true.
bool readBoolean(SqlValueView value, std::string_view column) {
    if (const auto* integer = std::get_if<std::int64_t>(&value)) return *integer != 0;
    if (const auto* real = std::get_if<double>(&value)) return *real != 0;
    failColumn(column, "does not hold a boolean");
}

// A REAL is refused even when it is whole, so 3.0 fails here, while readReal takes an integer.
std::int64_t readInteger(SqlValueView value, std::string_view column) {
    if (const auto* integer = std::get_if<std::int64_t>(&value)) return *integer;
    failColumn(column, "does not hold an integer");
}

double readReal(SqlValueView value, std::string_view column) {
    if (const auto* real = std::get_if<double>(&value)) return *real;
    if (const auto* integer = std::get_if<std::int64_t>(&value)) return static_cast<double>(*integer);
    failColumn(column, "does not hold a number");
}

// The view points into the memory behind the value and copies nothing. For a row being stepped
// that memory is SQLite's, so copy the text before the next step.
std::string_view readTextView(SqlValueView value, std::string_view column) {
    if (const auto* string = std::get_if<std::string_view>(&value)) return *string;
    failColumn(column, "does not hold a text");
}

Blob readBytes(SqlValueView value, std::string_view column) {
    if (const auto* blob = std::get_if<std::span<const std::uint8_t>>(&value)) return Blob(blob->begin(), blob->end());
    failColumn(column, "does not hold bytes");
}

} // namespace sql

// A linear search that returns the first match, so a column set twice gives its earlier value. A
// missing name is a caller's mistake, hence logic_error and not DatabaseError.
const SqlValue& ColumnValues::value(std::string_view column) const {
    for (const auto& [name, value] : columns_) {
        if (name == column) return value;
    }
    throw std::logic_error("no value for the column " + std::string(column));
}

// ---- JSON columns ----

namespace {

using SortedJson = nlohmann::json; // objects keep their keys sorted

// Rebuilds the value recursively with sorted keys, so two objects with the same members give the
// same text whatever order they were filled in.
SortedJson sortedCopy(const Json& value) {
    switch (value.type()) {
    case Json::value_t::object: {
        SortedJson object = SortedJson::object();
        for (const auto& [key, member] : value.items()) object[key] = sortedCopy(member);
        return object;
    }
    case Json::value_t::array: {
        SortedJson array = SortedJson::array();
        for (const auto& element : value) array.push_back(sortedCopy(element));
        return array;
    }
    case Json::value_t::number_float: {
        double number = value.get<double>();
        // The JSON library would write such a number as null, which reads back as a missing value.
        if (!std::isfinite(number)) throw DatabaseError::encoding("a number is not finite");
        return number;
    }
    case Json::value_t::number_integer:
        return value.get<std::int64_t>();
    // Kept apart from the signed case so that numbers above the int64 maximum are not changed.
    case Json::value_t::number_unsigned:
        return value.get<std::uint64_t>();
    case Json::value_t::string:
        return value.get<std::string>();
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::binary:
        throw DatabaseError::encoding("binary data has no JSON form");
    default:
        return nullptr;
    }
}

// Follows one path from `depth` on and calls `visit` at its end, where the node may be replaced in
// place. "*" stands for each element of an array: {"items", "*", "due"} visits the due member of
// each item. A missing or null member, or a node of another shape, ends that branch quietly, but a
// null array element at the path's end is visited.
template <class Visit>
void forEachAtPath(Json& node, const JsonDatePath& path, std::size_t depth, const Visit& visit) {
    if (depth == path.size()) {
        visit(node);
        return;
    }
    const std::string& step = path[depth];
    if (step == "*") {
        if (!node.is_array()) return;
        for (auto& element : node) forEachAtPath(element, path, depth + 1, visit);
        return;
    }
    if (!node.is_object()) return;
    auto it = node.find(step);
    if (it == node.end() || it->is_null()) return;
    forEachAtPath(*it, path, depth + 1, visit);
}

Json millisecondsJson(Date date) {
    return millisecondsSinceEpoch(floorToMilliseconds(date));
}

} // namespace

// Works on a copy, so the caller's value keeps its ISO dates. A date that is already a number
// stays as it is, and the reader will take it as milliseconds.
std::string jsonColumnText(const Json& encoded, const JsonDatePaths& datePaths) {
    Json value = encoded;
    for (const auto& path : datePaths) {
        forEachAtPath(value, path, 0, [](Json& node) {
            if (node.is_string()) {
                auto date = parseIso(node.get<std::string>());
                if (!date) throw DatabaseError::encoding("a date inside a list or record is not readable");
                node = millisecondsJson(*date);
            } else if (!node.is_number()) {
                throw DatabaseError::encoding("a date inside a list or record is not readable");
            }
        });
    }
    try {
        return sortedCopy(value).dump();
    } catch (const DatabaseError&) {
        throw;
    } catch (const std::exception& e) {
        // Reached, for instance, when dump meets a string that is not valid UTF-8.
        throw DatabaseError::encoding(e.what());
    }
}

// An empty result means only that the text is not in this layout; it may still be valid JSON, for
// example with spaces after the commas.
std::optional<std::vector<Uuid>> compactIDList(std::string_view text) {
    // [] or ["<36 characters>","<36 characters>",...] and nothing else; Uuid::parse refuses any quote or
    // escape inside the 36 characters, so the text read here is exactly what the JSON reader would read.
    constexpr std::size_t idLength = 36;
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
    std::vector<Uuid> ids;
    if (text.size() == 2) return ids;
    // Each id takes 39 characters: two quotes, 36 characters and the comma or bracket after them.
    // With the opening bracket, two ids make 79: 78 / 39 = 2 and 2 * 39 + 1 = 79. Other lengths
    // fail the next check, which keeps the indexing below within the text.
    const std::size_t count = (text.size() - 1) / (idLength + 3);
    if (count * (idLength + 3) + 1 != text.size()) return std::nullopt;
    ids.reserve(count);
    for (std::size_t at = 1; at < text.size(); at += idLength + 3) {
        if (text[at] != '"' || text[at + idLength + 1] != '"') return std::nullopt;
        const char after = text[at + idLength + 2];
        if (after != (at + idLength + 3 == text.size() ? ']' : ',')) return std::nullopt;
        std::optional<Uuid> id = Uuid::parse(text.substr(at + 1, idLength));
        if (!id) return std::nullopt;
        ids.push_back(*id);
    }
    return ids;
}

Json jsonFromColumnText(std::string_view text, std::string_view column, const JsonDatePaths& datePaths) {
    Json value;
    try {
        value = json::parse(text);
    } catch (const std::exception& e) {
        throw DatabaseError::decoding(std::string(column) + ": " + e.what());
    }
    for (const auto& path : datePaths) {
        forEachAtPath(value, path, 0, [&](Json& node) {
            if (!node.is_number()) sql::failColumn(column, "holds a date that is not a number");
            // A time point holds nanoseconds in 64 bits: a date further out than that is refused, never
            // wrapped around.
            constexpr std::int64_t reach =
                std::chrono::duration_cast<std::chrono::milliseconds>(Date::duration::max()).count();
            Date date;
            if (node.is_number_float()) {
                double milliseconds = node.get<double>();
                if (!std::isfinite(milliseconds)) sql::failColumn(column, "holds a date that is not a number");
                // Stricter than the integer branch, which accepts the limit itself.
                if (std::fabs(milliseconds) >= static_cast<double>(reach)) {
                    sql::failColumn(column, "holds a date out of range");
                }
                date = dateFromSeconds(milliseconds / 1000.0);
            } else {
                // Must come before the signed read: 18446744073709551615 would turn into -1 there
                // and pass the range check.
                if (node.is_number_unsigned() && node.get<std::uint64_t>() > static_cast<std::uint64_t>(reach)) {
                    sql::failColumn(column, "holds a date out of range");
                }
                const std::int64_t milliseconds = node.get<std::int64_t>();
                if (milliseconds > reach || milliseconds < -reach) sql::failColumn(column, "holds a date out of range");
                date = dateFromMilliseconds(milliseconds);
            }
            // Puts the date back in the form its codec writes, so the value can be decoded like
            // any other encoded one.
            node = json::Codec<Date>::encode(date);
        });
    }
    return value;
}

} // namespace bw
