#pragma once

// Reading the services' JSON replies leniently: a member of the wrong type counts as missing, and nothing
// here throws. Every outside document is parsed through the one JSON entry point.

#include "base/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bw::reply {

// The document when the bytes parse as JSON and its top level is an object; nothing otherwise.
std::optional<Json> parseObject(std::string_view body);
// The member when `object` is an object that has it, else nullptr.
const Json* member(const Json& object, std::string_view key);
// The member when it is an object, else nullptr.
const Json* object(const Json& object, std::string_view key);
std::optional<std::string> text(const Json& object, std::string_view key);
// A JSON integer that fits 64 bits signed; nothing for other numbers and types.
std::optional<std::int64_t> integer(const Json& object, std::string_view key);
// The member when it is an array whose elements are all objects, else nullptr.
const Json* objectArray(const Json& object, std::string_view key);
// True for an array whose elements are all objects.
bool isObjectArray(const Json& value);

// The whole text read as a floating-point number the way the C library reads one in the C locale, whatever the
// process's locale: decimal, exponent and hexadecimal forms, "nan" and "inf" included. Nothing for an empty text,
// leading white space or any character left over.
std::optional<double> decimalNumber(std::string_view text);

} // namespace bw::reply
