#include "base/BoxedOptional.h"
#include "base/JsonCoding.h"
#include "base/JsonFields.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace bw;

namespace {

struct Note {
    std::string title;
    BoxedOptional<std::string> note;
    BoxedOptional<std::vector<std::string>> risks;
    bool operator==(const Note&) const = default;
};

constexpr std::tuple noteFields{
    json::field("title", &Note::title),
    json::field("note", &Note::note),
    json::field("risks", &Note::risks),
};

} // namespace

TEST(BoxedOptional, HoldsWhatAStdOptionalHolds) {
    // Each way of setting a value, against the std::optional set the same way.
    struct Case {
        const char* name;
        BoxedOptional<std::string> boxed;
        std::optional<std::string> plain;
    };
    const std::optional<std::string> some = std::string("kept");
    Case cases[] = {
        {"nothing", {}, {}},
        {"nullopt", std::nullopt, std::nullopt},
        {"text", std::string("text"), std::string("text")},
        {"literal", "literal", "literal"},
        {"empty text", std::string(), std::string()},
        {"from an optional", some, some},
        {"from an empty optional", std::optional<std::string>(), std::optional<std::string>()},
    };
    for (Case& c : cases) {
        EXPECT_EQ(c.boxed.has_value(), c.plain.has_value()) << c.name;
        EXPECT_EQ(static_cast<bool>(c.boxed), static_cast<bool>(c.plain)) << c.name;
        EXPECT_EQ(c.boxed.value_or("fallback"), c.plain.value_or("fallback")) << c.name;
        EXPECT_TRUE(c.boxed == c.plain) << c.name;
        EXPECT_EQ(std::optional<std::string>(c.boxed), c.plain) << c.name;
        EXPECT_EQ(c.boxed == std::nullopt, !c.plain) << c.name;
        if (c.plain) {
            EXPECT_EQ(*c.boxed, *c.plain) << c.name;
            EXPECT_EQ(c.boxed->size(), c.plain->size()) << c.name;
            EXPECT_TRUE(c.boxed == *c.plain) << c.name;
        } else {
            EXPECT_THROW((void)c.boxed.value(), std::bad_optional_access) << c.name;
        }
    }
}

TEST(BoxedOptional, CopiesItsValueAndComparesByIt) {
    BoxedOptional<std::string> first = std::string("draft");
    BoxedOptional<std::string> copy = first;
    *copy += " two";
    EXPECT_EQ(*first, "draft");
    EXPECT_EQ(*copy, "draft two");
    EXPECT_FALSE(first == copy);

    copy = first;
    EXPECT_TRUE(first == copy);
    copy = std::nullopt;
    EXPECT_FALSE(copy.has_value());
    EXPECT_FALSE(first == copy);
    EXPECT_TRUE(BoxedOptional<std::string>() == copy);

    BoxedOptional<std::string> moved = std::move(first);
    EXPECT_EQ(*moved, "draft");
    moved.emplace(3, 'x');
    EXPECT_EQ(*moved, "xxx");
    moved.reset();
    EXPECT_FALSE(moved.has_value());
    EXPECT_FALSE(moved == std::string());
}

TEST(BoxedOptional, CodesAsAnOptionalField) {
    // An absent field is left out of the JSON and read back absent; a present one, empty or not, round-trips.
    const Note cases[] = {
        {"bare", {}, {}},
        {"noted", std::string("a note"), std::vector<std::string>{"slow", "costly"}},
        {"empty", std::string(), std::vector<std::string>{}},
    };
    for (const Note& note : cases) {
        const Json encoded = json::encodeFields(note, noteFields);
        EXPECT_EQ(encoded.contains("note"), note.note.has_value()) << note.title;
        EXPECT_EQ(encoded.contains("risks"), note.risks.has_value()) << note.title;
        EXPECT_EQ(json::decodeFields(encoded, noteFields), note) << note.title;
    }
    EXPECT_FALSE(json::decodeFields(json::parse(R"({"title":"x","note":null})"), noteFields).note.has_value());
    EXPECT_THROW(json::decodeFields(json::parse(R"({"title":"x","note":3})"), noteFields), DecodingError);
}
