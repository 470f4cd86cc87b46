#include "base/JsonCoding.h"

#include <cmath>

namespace bw::json {

void fail(std::string_view path, std::string_view problem) {
    throw DecodingError("\"" + std::string(path) + "\" " + std::string(problem) + ".");
}

namespace {

enum class ParseFailure { none, malformed, tooDeep };

// The document builder nlohmann's own parse uses, counting how deep it is (its public callback reader costs
// three times as much). The reader keeps its own stacks, so neither reading nor the count takes stack per
// level, and a container nested too deep ends the read before it is built.
class BoundedBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    explicit BoundedBuilder(Json& root) : json_sax_dom_parser(root, false) {}

    bool start_object(std::size_t length) { return enter() && json_sax_dom_parser::start_object(length); }
    bool start_array(std::size_t length) { return enter() && json_sax_dom_parser::start_array(length); }
    bool end_object() {
        --depth_;
        return json_sax_dom_parser::end_object();
    }
    bool end_array() {
        --depth_;
        return json_sax_dom_parser::end_array();
    }

    bool tooDeep() const { return tooDeep_; }

private:
    bool enter() {
        if (depth_ == maximumNesting) {
            tooDeep_ = true;
            return false;
        }
        ++depth_;
        return true;
    }

    int depth_ = 0;
    bool tooDeep_ = false;
};

Json boundedParse(std::string_view text, ParseFailure& failure) {
    Json value;
    failure = ParseFailure::none;
    // The reader takes a NUL byte for the end of its input, so a document followed by a NUL and anything at
    // all would read as the document alone. JSON has no place for a raw NUL (inside a string it must be
    // escaped), so a text holding one is malformed.
    if (text.find('\0') != std::string_view::npos) {
        failure = ParseFailure::malformed;
        return Json();
    }
    try {
        BoundedBuilder builder(value);
        const bool read = Json::sax_parse(text.begin(), text.end(), &builder);
        if (builder.tooDeep()) {
            failure = ParseFailure::tooDeep;
        } else if (!read || builder.is_errored()) {
            failure = ParseFailure::malformed;
        }
    } catch (const nlohmann::json::exception&) {
        failure = ParseFailure::malformed;
    }
    if (failure != ParseFailure::none) return Json();
    return value;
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
