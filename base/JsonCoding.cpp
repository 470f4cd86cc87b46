#include "base/JsonCoding.h"

#include <cmath>

namespace bw::json {

void fail(std::string_view path, std::string_view problem) {
    throw DecodingError("\"" + std::string(path) + "\" " + std::string(problem) + ".");
}

Json parse(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        throw DecodingError("it is not valid JSON.");
    }
}

std::string dump(const Json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string dumpPretty(const Json& value, int indent) {
    return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

const Json& requireObject(const Json& value, std::string_view path) {
    if (!value.is_object()) fail(path, "is not an object");
    return value;
}

const Json& requireArray(const Json& value, std::string_view path) {
    if (!value.is_array()) fail(path, "is not a list");
    return value;
}

Json Codec<double>::encode(double d) {
    if (!std::isfinite(d)) throw Error("A number that is not finite cannot be saved.");
    return d;
}

} // namespace bw::json
