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
