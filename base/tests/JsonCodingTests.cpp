#include "base/JsonCoding.h"

#include <gtest/gtest.h>

#include <cmath>

namespace bw {

enum class Shade { light, dark };
template <>
inline constexpr std::array allCases<Shade> = {Shade::light, Shade::dark};
std::string_view storedValue(Shade s) { return s == Shade::light ? "light" : "dark"; }

struct Swatch {
    Uuid id;
    std::string name;
    int count = 0;
    double weight = 0;
    Shade shade = Shade::light;
    std::optional<std::string> note;
    std::vector<Shade> history;
    Date createdAt;
    bool operator==(const Swatch&) const = default;
};

Json encodeJson(const Swatch& s) {
    Json j = Json::object();
    json::put(j, "id", s.id);
    json::put(j, "name", s.name);
    json::put(j, "count", s.count);
    json::put(j, "weight", s.weight);
    json::put(j, "shade", s.shade);
    json::put(j, "note", s.note);
    json::put(j, "history", s.history);
    json::put(j, "createdAt", s.createdAt);
    return j;
}

Swatch decodeJson(const Json& j, JsonTag<Swatch>) {
    return {json::required<Uuid>(j, "id"),          json::required<std::string>(j, "name"),
            json::required<int>(j, "count"),        json::required<double>(j, "weight"),
            json::required<Shade>(j, "shade"),      json::optional<std::string>(j, "note"),
            json::required<std::vector<Shade>>(j, "history"), json::required<Date>(j, "createdAt")};
}

} // namespace bw

using namespace bw;

namespace {
const char* validSwatch =
    R"({"id":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","name":"Fern","count":3,"weight":2,"shade":"dark",)"
    R"("history":["light","dark"],"createdAt":"2026-01-02T03:04:05.678Z","extra":{"ignored":true}})";
}

TEST(JsonCoding, RoundTripKeepsFieldOrderAndLeavesAbsentOptionalsOut) {
    auto s = json::decodeText<Swatch>(validSwatch);
    EXPECT_EQ(s.name, "Fern");
    EXPECT_EQ(s.weight, 2.0); // an integer is a valid number
    EXPECT_FALSE(s.note);
    std::string text = json::encodeText(s);
    EXPECT_EQ(text, R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","name":"Fern","count":3,"weight":2.0,)"
                    R"("shade":"dark","history":["light","dark"],"createdAt":"2026-01-02T03:04:05.678Z"})");
    EXPECT_EQ(json::decodeText<Swatch>(text), s);
    auto withNull = json::parse(validSwatch);
    withNull["note"] = nullptr;
    EXPECT_FALSE(json::decodeValue<Swatch>(withNull, "value").note);
}

TEST(JsonCoding, StrictFailures) {
    struct Case {
        const char* key;
        Json value; // null: remove the key
    };
    const Case cases[] = {
        {"name", nullptr},         // missing required key
        {"count", 1.7},            // float where an integer belongs
        {"count", true},           // bool where an integer belongs
        {"count", "3"},            // text where an integer belongs
        {"weight", false},         // bool where a number belongs
        {"shade", "Dark"},         // unknown enumeration text (case-sensitive)
        {"history", Json::array({"light", "dim"})},
        {"note", 5},               // wrong type under an optional key still fails
        {"id", "not-a-uuid"},
        {"createdAt", "yesterday"},
    };
    for (const auto& c : cases) {
        auto j = json::parse(validSwatch);
        if (c.value.is_null()) {
            j.erase(c.key);
        } else {
            j[c.key] = c.value;
        }
        EXPECT_THROW(json::decodeValue<Swatch>(j, "value"), DecodingError) << c.key;
    }
    EXPECT_THROW(json::parse("{\"a\":"), DecodingError);
    EXPECT_THROW(json::decodeText<Swatch>("[]"), DecodingError);
    EXPECT_THROW(json::encodeValue(std::nan("")), Error);
}

TEST(JsonCoding, IntegerRanges) {
    EXPECT_THROW(json::decodeValue<int>(Json(4294967296LL), "n"), DecodingError);
    EXPECT_THROW(json::decodeValue<unsigned>(Json(-1), "n"), DecodingError);
    EXPECT_EQ(json::decodeValue<std::int64_t>(Json(-5), "n"), -5);
}

namespace {
// `depth` containers, one inside the other, around a number.
std::string nested(int depth, std::string_view open, std::string_view close) {
    std::string text;
    text.reserve(static_cast<std::size_t>(depth) * (open.size() + close.size()) + 1);
    for (int i = 0; i < depth; ++i) text += open;
    text += "1";
    for (int i = 0; i < depth; ++i) text += close;
    return text;
}
} // namespace

TEST(JsonCoding, NestingIsBoundedWhileReading) {
    const std::string tooDeep = "The data could not be read: it is nested too deeply.";
    struct Shape {
        const char* open;
        const char* close;
    };
    for (const Shape shape : {Shape{"[", "]"}, Shape{R"({"a":)", "}"}, Shape{R"([{"a":)", "}]"}}) {
        SCOPED_TRACE(shape.open);
        const int levelsPerStep = shape.open[0] == '[' && shape.open[1] == '{' ? 2 : 1;
        const Json deepest = json::parse(nested(json::maximumNesting / levelsPerStep, shape.open, shape.close));
        EXPECT_EQ(json::dump(deepest), nested(json::maximumNesting / levelsPerStep, shape.open, shape.close));
        try {
            json::parse(nested(json::maximumNesting / levelsPerStep + 1, shape.open, shape.close));
            ADD_FAILURE() << "one level more was read";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.what(), tooDeep);
        }
    }

    // An AI reply of 200 KB: 100,000 arrays deep, refused without building it (copying or writing it would
    // recurse once per level).
    const std::string reply = R"({"data":)" + nested(100'000, "[", "]") + "}";
    EXPECT_THROW(json::parse(reply), DecodingError);
    EXPECT_THROW(json::decodeText<Swatch>(reply), DecodingError);
    EXPECT_EQ(json::tryParse(reply), std::nullopt);
    // Unclosed, deep text is refused as too deep before its end is reached.
    EXPECT_THROW(json::parse(std::string(100'000, '[')), DecodingError);
}

TEST(JsonCoding, TryParseGivesNothingForMalformedText) {
    EXPECT_EQ(json::tryParse(R"({"a":[1,2]})"), json::parse(R"({"a":[1,2]})"));
    EXPECT_EQ(json::tryParse("null"), Json(nullptr));
    for (const char* text : {"", "{", "[1,]", "{\"a\":1} x", "\"\xff\""}) {
        EXPECT_EQ(json::tryParse(text), std::nullopt) << text;
        EXPECT_THROW(json::parse(text), DecodingError) << text;
    }
}

TEST(JsonCoding, NothingButWhiteSpaceMayFollowTheDocument) {
    using namespace std::string_literals;
    for (const std::string& text : {"{\"a\":1}\0junk"s, "{\"a\":1}\0"s, "[1]\0 "s, "\0{\"a\":1}"s, "{\"a\":\"b\0\"}"s,
                                    "1 2"s, "{\"a\":1}\n\0"s}) {
        EXPECT_EQ(json::tryParse(text), std::nullopt) << text.size();
        EXPECT_THROW(json::parse(text), DecodingError) << text.size();
    }
    EXPECT_EQ(json::parse(" {\"a\":1} \r\n\t"), json::parse(R"({"a":1})"));
}
