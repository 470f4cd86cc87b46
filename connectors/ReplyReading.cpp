/*
 * Reads typed values out of parsed JSON, answering nullptr or nullopt where a member is absent or
 * of another type. The typed lookups all go through member, which also accepts a value that is no
 * object. The pointers handed out lead into the caller's document and last only as long as it
 * does.
 */
#include "connectors/ReplyReading.h"

#include "base/JsonCoding.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include <locale.h>

namespace bw::reply {

std::optional<Json> parseObject(std::string_view body) {
    try {
        auto document = json::parse(body);
        if (!document.is_object()) return std::nullopt;
        return document;
    } catch (const std::bad_alloc&) {
        // Lack of memory says nothing about the body, so it passes out. This handler has to
        // precede the next one, which would catch it as well.
        throw;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const Json* object(const Json& object, std::string_view key) {
    const auto* value = member(object, key);
    return value && value->is_object() ? value : nullptr;
}

std::optional<std::string> text(const Json& object, std::string_view key) {
    const auto* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::int64_t> integer(const Json& object, std::string_view key) {
    const auto* value = member(object, key);
    if (!value) return std::nullopt;
    if (value->is_number_unsigned()) {
        auto u = value->get<std::uint64_t>();
        // Beyond the signed range the cast would wrap: 9223372036854775808 would come out
        // negative.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    return std::nullopt;
}

bool isObjectArray(const Json& value) {
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& e) { return e.is_object(); });
}

const Json* objectArray(const Json& object, std::string_view key) {
    const auto* value = member(object, key);
    return value && isObjectArray(*value) ? value : nullptr;
}

std::optional<double> decimalNumber(std::string_view text) {
    // The application's locale may write decimals with a comma; the files and replies never do.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (text.empty() || cLocale == static_cast<locale_t>(nullptr)) return std::nullopt;
    const char first = text.front();
    // strtod_l skips leading white space by itself, so " 5" would read as 5 without this test.
    if (first == ' ' || (first >= '\t' && first <= '\r')) return std::nullopt;
    const std::string copy(text);  // strtod needs the terminating zero; an embedded one ends the number early
    char* end = nullptr;
    const double value = strtod_l(copy.c_str(), &end, cLocale);
    // For "5x" the end stops at the "x", one short of the size. "1e999" is read to its end and
    // gives infinity, so callers needing a finite number must check for it.
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

} // namespace bw::reply
