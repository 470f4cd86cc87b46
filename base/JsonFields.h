#pragma once

// Records whose JSON form is exactly the record rules of JsonCoding.h (every field under its own name, in
// one order; an optional field left out when absent, and absent when missing or null) list their fields
// once, and both directions follow the list:
//
//   constexpr std::tuple productFields{
//       json::field("id", &Product::id),
//       json::field("euMarket", &Product::euMarket),
//   };
//   Json encodeJson(const Product& product) { return json::encodeFields(product, productFields); }
//   Product decodeJson(const Json& json, JsonTag<Product>) { return json::decodeFields(json, productFields); }
//
// For implementation files only: it pulls in the full JSON library.

#include "base/JsonCoding.h"

#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace bw::json {

template <class Record, class Value>
struct Field {
    std::string_view key;
    Value Record::*member;
};

template <class Record, class Value>
constexpr Field<Record, Value> field(std::string_view key, Value Record::*member) {
    return {key, member};
}

template <class Record, class... Values>
Json encodeFields(const Record& record, const std::tuple<Field<Record, Values>...>& fields) {
    Json object = Json::object();
    std::apply([&](const auto&... field) { (put(object, field.key, record.*field.member), ...); }, fields);
    return object;
}

namespace detail {

template <class T>
struct OptionalValue {
    using type = void;
};
template <class T>
struct OptionalValue<std::optional<T>> {
    using type = T;
};
template <class T>
struct OptionalValue<BoxedOptional<T>> {
    using type = T;
};

template <class Record, class Value>
void decodeField(const Json& object, const Field<Record, Value>& field, Record& record) {
    using Wrapped = typename OptionalValue<Value>::type;
    if constexpr (std::is_void_v<Wrapped>) {
        record.*field.member = required<Value>(object, field.key);
    } else {
        record.*field.member = optional<Wrapped>(object, field.key);
    }
}

} // namespace detail

// Keys are read in the list's order, so the first bad one is the one reported.
template <class Record, class... Values>
Record decodeFields(const Json& json, const std::tuple<Field<Record, Values>...>& fields) {
    const Json& object = requireObject(json);
    Record record{};
    std::apply([&](const auto&... field) { (detail::decodeField(object, field, record), ...); }, fields);
    return record;
}

} // namespace bw::json
