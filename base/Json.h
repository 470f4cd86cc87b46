#pragma once

// Lightweight include for public headers: names the JSON type without pulling in nlohmann's full header.
// Implementation files include "base/JsonCoding.h".
#include <nlohmann/json_fwd.hpp>

namespace bw {

// Objects keep their members in insertion order, so encoded records list fields in declaration order
// and fixed documents keep the order they are written in.
using Json = nlohmann::ordered_json;

// Tag for the ADL decoding hook of records (declare both hooks in the record's own namespace, bw):
//   Json encodeJson(const Product&);
//   Product decodeJson(const Json&, JsonTag<Product>);
template <class T>
struct JsonTag {};

} // namespace bw
