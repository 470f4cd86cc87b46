#pragma once

// How GoogleTest prints this system's values in a failure message: a Uuid as its text, a Date as ISO-8601 UTC,
// an enumeration as its stored value and a record with a JSON form as that JSON, instead of a dump of bytes.
//
// Every test program gets this header ahead of each of its sources (bw_add_module links BWTestPrinters, whose
// compile options include it), so every source of a program prints a type the same way.

#include "base/BoxedOptional.h"
#include "base/Date.h"
#include "base/Json.h"

#include <gtest/gtest-printers.h>
#include <nlohmann/json.hpp>

#include <concepts>
#include <exception>
#include <optional>
#include <ostream>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

namespace bw {

class Uuid;

namespace testprinters {

// The type's name as written in the sources ("bw::ProductStage").
std::string typeName(const std::type_info& type);
void printStored(std::ostream& out, const std::type_info& type, std::string_view stored);
void printRecord(std::ostream& out, const std::type_info& type, const Json& encoded);
void printUnencodable(std::ostream& out, const std::type_info& type, const std::exception& error);
void printDate(std::ostream& out, Date date);

template <class T>
inline constexpr bool isOptional = false;
template <class T>
inline constexpr bool isOptional<std::optional<T>> = true;
template <class T>
inline constexpr bool isOptional<BoxedOptional<T>> = true;

} // namespace testprinters

// "Uuid 6F9619FF-8B86-D011-B42D-00C04FC964FF".
void PrintTo(const Uuid& uuid, std::ostream* out);

// A boxed optional as GoogleTest prints a std::optional: "(value)" or "(nullopt)".
template <class T>
void PrintTo(const BoxedOptional<T>& value, std::ostream* out) {
    if (!value) {
        *out << "(nullopt)";
        return;
    }
    *out << '(' << ::testing::PrintToString(*value) << ')';
}

// An enumeration that has a stored value: `bw::ProductStage "live"`.
template <class E>
    requires std::is_enum_v<E> && requires(E value) {
        { storedValue(value) } -> std::convertible_to<std::string_view>;
    }
void PrintTo(const E& value, std::ostream* out) { testprinters::printStored(*out, typeid(E), storedValue(value)); }

// A record with a JSON form: `bw::Product {"id":"…","name":"…",…}`. Containers and optionals of records keep
// GoogleTest's own form around their elements.
template <class Record>
    requires std::is_class_v<Record> &&
        (!std::ranges::range<Record>)&&(!testprinters::isOptional<Record>)&&requires(const Record& record) {
        { encodeJson(record) } -> std::convertible_to<Json>;
    }
    void PrintTo(const Record& record, std::ostream* out) {
        try {
            testprinters::printRecord(*out, typeid(Record), encodeJson(record));
        } catch (const std::exception& error) {
            testprinters::printUnencodable(*out, typeid(Record), error);
        }
    }

} // namespace bw

// A Date is a std::chrono time point, whose namespace takes no PrintTo of ours: "Date 2026-03-01T09:30:00.000Z".
template <>
class testing::internal::UniversalPrinter<bw::Date> {
public:
    static void Print(const bw::Date& date, std::ostream* out) { bw::testprinters::printDate(*out, date); }
};
