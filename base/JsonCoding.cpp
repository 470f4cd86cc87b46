#include "base/JsonCoding.h"

#include <cmath>

namespace bw::json {

void fail(std::string_view path, std::string_view problem) {
    throw DecodingError("\"" + std::string(path) + "\" " + std::string(problem) + ".");
}

namespace {

enum class ParseFailure { none, malformed, tooDeep };

// Thrown from the reader's callback at the first container nested too deep, before it is built.
struct NestedTooDeeply {};

// nlohmann's reader keeps its own stacks, so reading and this check take no stack per level; the callback
// sees each container's depth (the containers around it) as it opens.
Json boundedParse(std::string_view text, ParseFailure& failure) {
    const Json::parser_callback_t bound = [](int depth, Json::parse_event_t event, Json&) {
        const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (opens && depth >= maximumNesting) throw NestedTooDeeply{};
        return true;
    };
    failure = ParseFailure::none;
    try {
        Json value = Json::parse(text.begin(), text.end(), bound, false);
        if (value.is_discarded()) failure = ParseFailure::malformed;
        return value;
    } catch (const NestedTooDeeply&) {
        failure = ParseFailure::tooDeep;
    } catch (const nlohmann::json::exception&) {
        failure = ParseFailure::malformed;
    }
    return Json();
}

} // namespace

Json parse(std::string_view text) {
    ParseFailure failure = ParseFailure::none;
    Json value = boundedParse(text, failure);
    switch (failure) {
    case ParseFailure::none: return value;
    case ParseFailure::malformed: throw DecodingError("it is not valid JSON.");
    case ParseFailure::tooDeep: throw DecodingError("it is nested too deeply.");
    }
    throw DecodingError("it is not valid JSON.");
}

std::optional<Json> tryParse(std::string_view text) {
    ParseFailure failure = ParseFailure::none;
    Json value = boundedParse(text, failure);
    if (failure != ParseFailure::none) return std::nullopt;
    return value;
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
