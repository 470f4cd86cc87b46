#pragma once

// Strict JSON coding for records. Decoding: every required key must be present with a value of the
// right type (no bool-to-number or float-to-integer coercion), an optional is absent when its key is
// missing or null, unknown keys are ignored, an unknown enumeration text fails. Encoding leaves absent
// optionals out. Failures throw bw::DecodingError naming the key path.

#include "base/BoxedOptional.h"
#include "base/Date.h"
#include "base/Enum.h"
#include "base/Error.h"
#include "base/Hashing.h"
#include "base/Json.h"
#include "base/Uuid.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace bw::json {

[[noreturn]] void fail(std::string_view path, std::string_view problem);

// How deep containers may nest in a document that is read. Deeper text is refused while it is read, before
// that level is built, so nothing that walks a read document (copying, writing, comparing) recurses
// further than this.
inline constexpr int maximumNesting = 256;

// Parses text; malformed JSON, and JSON nested deeper than maximumNesting, throws DecodingError.
Json parse(std::string_view text);
// The same, with nothing instead of an error, for text that may or may not be JSON.
std::optional<Json> tryParse(std::string_view text);
// Compact text (no spaces), UTF-8 kept as is.
std::string dump(const Json& value);
std::string dumpPretty(const Json& value, int indent = 2);

const Json& requireObject(const Json& value, std::string_view path = "value");
const Json& requireArray(const Json& value, std::string_view path = "value");

template <class T>
struct Codec;

template <class T>
concept HasRecordHook = requires(const T& value, const Json& json) {
    { encodeJson(value) } -> std::convertible_to<Json>;
    { decodeJson(json, JsonTag<T>{}) } -> std::convertible_to<T>;
};

template <class T>
T decodeValue(const Json& value, std::string_view path) {
    return Codec<T>::decode(value, path);
}

template <class T>
Json encodeValue(const T& value) {
    return Codec<T>::encode(value);
}

// A key that must be there and not null.
template <class T>
T required(const Json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end()) fail(key, "is missing");
    if (it->is_null()) fail(key, "is null");
    return Codec<T>::decode(*it, key);
}

// A key that may be missing or null; a value of the wrong type still fails.
template <class T>
std::optional<T> optional(const Json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return Codec<T>::decode(*it, key);
}

template <class T>
void put(Json& object, std::string_view key, const T& value) {
    object[std::string(key)] = Codec<T>::encode(value);
}

template <class T>
void put(Json& object, std::string_view key, const std::optional<T>& value) {
    if (value) object[std::string(key)] = Codec<T>::encode(*value);
}

template <class T>
void put(Json& object, std::string_view key, const BoxedOptional<T>& value) {
    if (value) object[std::string(key)] = Codec<T>::encode(*value);
}

// ---- codecs ----

template <>
struct Codec<std::string> {
    static std::string decode(const Json& v, std::string_view path) {
        if (!v.is_string()) fail(path, "is not a string");
        return v.get<std::string>();
    }
    static Json encode(const std::string& s) { return s; }
};

template <>
struct Codec<bool> {
    static bool decode(const Json& v, std::string_view path) {
        if (!v.is_boolean()) fail(path, "is not a boolean");
        return v.get<bool>();
    }
    static Json encode(bool b) { return b; }
};

template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct Codec<T> {
    static T decode(const Json& v, std::string_view path) {
        if (v.is_number_unsigned()) {
            auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) fail(path, "is out of range");
            return static_cast<T>(u);
        }
        if (v.is_number_integer()) {
            auto i = v.get<std::int64_t>();
            if constexpr (std::is_unsigned_v<T>) {
                if (i < 0) fail(path, "is out of range");
                if (static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                    fail(path, "is out of range");
            } else {
                if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                    i > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
                    fail(path, "is out of range");
            }
            return static_cast<T>(i);
        }
        fail(path, "is not an integer");
    }
    static Json encode(T i) { return i; }
};

template <>
struct Codec<double> {
    static double decode(const Json& v, std::string_view path) {
        if (!v.is_number()) fail(path, "is not a number");
        return v.get<double>();
    }
    // A non-finite number has no JSON form.
    static Json encode(double d);
};

template <>
struct Codec<Uuid> {
    static Uuid decode(const Json& v, std::string_view path) {
        if (!v.is_string()) fail(path, "is not a UUID text");
        auto id = Uuid::parse(v.get_ref<const std::string&>());
        if (!id) fail(path, "is not a UUID");
        return *id;
    }
    static Json encode(const Uuid& id) { return id.text(); }
};

// Dates default to ISO-8601 UTC with milliseconds; documents with another form code them by hand.
template <>
struct Codec<Date> {
    static Date decode(const Json& v, std::string_view path) {
        if (!v.is_string()) fail(path, "is not a date text");
        auto d = parseIso(v.get_ref<const std::string&>());
        if (!d) fail(path, "is not an ISO-8601 date");
        return *d;
    }
    static Json encode(const Date& d) { return isoText(d); }
};

// Bytes as Base64 text.
template <>
struct Codec<std::vector<std::uint8_t>> {
    static std::vector<std::uint8_t> decode(const Json& v, std::string_view path) {
        if (!v.is_string()) fail(path, "is not Base64 text");
        auto bytes = base64Decode(v.get_ref<const std::string&>());
        if (!bytes) fail(path, "is not Base64");
        return *bytes;
    }
    static Json encode(const std::vector<std::uint8_t>& b) { return base64Encode(b); }
};

template <class T>
struct Codec<std::vector<T>> {
    static std::vector<T> decode(const Json& v, std::string_view path) {
        if (!v.is_array()) fail(path, "is not a list");
        std::vector<T> out;
        out.reserve(v.size());
        for (const auto& element : v) out.push_back(Codec<T>::decode(element, path));
        return out;
    }
    static Json encode(const std::vector<T>& list) {
        Json array = Json::array();
        for (const auto& element : list) array.push_back(Codec<T>::encode(element));
        return array;
    }
};

template <class T>
struct Codec<std::optional<T>> {
    static std::optional<T> decode(const Json& v, std::string_view path) {
        if (v.is_null()) return std::nullopt;
        return Codec<T>::decode(v, path);
    }
    static Json encode(const std::optional<T>& o) { return o ? Codec<T>::encode(*o) : Json(nullptr); }
};

template <class T>
struct Codec<BoxedOptional<T>> {
    static BoxedOptional<T> decode(const Json& v, std::string_view path) {
        if (v.is_null()) return std::nullopt;
        return BoxedOptional<T>(Codec<T>::decode(v, path));
    }
    static Json encode(const BoxedOptional<T>& o) { return o ? Codec<T>::encode(*o) : Json(nullptr); }
};

template <class E>
    requires(std::is_enum_v<E> && !HasRecordHook<E>)
struct Codec<E> {
    static E decode(const Json& v, std::string_view path) {
        if (!v.is_string()) fail(path, "is not a text");
        auto value = parseStored<E>(v.get_ref<const std::string&>());
        if (!value) fail(path, "has an unknown value \"" + v.get<std::string>() + "\"");
        return *value;
    }
    static Json encode(E e) { return std::string(storedValue(e)); }
};

template <class T>
    requires HasRecordHook<T>
struct Codec<T> {
    static T decode(const Json& v, std::string_view path) {
        if (!v.is_object()) fail(path, "is not an object");
        return decodeJson(v, JsonTag<T>{});
    }
    static Json encode(const T& value) { return encodeJson(value); }
};

// Record helpers: the whole text of a record, and back.
template <class T>
std::string encodeText(const T& value) {
    return dump(Codec<T>::encode(value));
}

template <class T>
T decodeText(std::string_view text) {
    return Codec<T>::decode(parse(text), "value");
}

} // namespace bw::json
