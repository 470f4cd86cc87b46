#include "base/Uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

using bw::Uuid;

TEST(Uuid, NameBasedMatchesSha1ComputedByHand) {
    // sha1(DNS namespace bytes + "www.example.com") = 2ed6657de927468b55e12665a8aea6a2..., with the
    // version nibble set to 5 and the variant bits to 10.
    auto dns = Uuid::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    ASSERT_TRUE(dns);
    EXPECT_EQ(Uuid::nameBased(*dns, "www.example.com").text(), "2ED6657D-E927-568B-95E1-2665A8AEA6A2");
}

TEST(Uuid, RandomIsVersion4AndDistinct) {
    std::set<Uuid> seen;
    for (int i = 0; i < 100; ++i) {
        auto id = Uuid::random();
        EXPECT_EQ(id.bytes()[6] >> 4, 4);
        EXPECT_EQ(id.bytes()[8] & 0xC0, 0x80);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(Uuid, TextParsingAndBytes) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", true},
        {"6BA7B810-9DAD-11D1-80B4-00C04FD430C8", true},
        {"6ba7b810-9dad-11d1-80b4-00c04fd430c", false},
        {"6ba7b8109dad-11d1-80b4-00c04fd430c8x", false},
        {"6ba7b810-9dad-11d1-80b4-00c04fd430cg", false},
        {"", false},
    };
    for (const auto& c : cases) {
        auto id = Uuid::parse(c.text);
        EXPECT_EQ(id.has_value(), c.valid) << c.text;
        if (id) {
            EXPECT_EQ(id->text(), "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
            EXPECT_EQ(id->text().size(), 36u);
            auto again = Uuid::fromBytes(id->byteVector());
            ASSERT_TRUE(again);
            EXPECT_EQ(*again, *id);
        }
    }
    std::vector<std::uint8_t> fifteen(15, 0);
    EXPECT_FALSE(Uuid::fromBytes(fifteen));
}

TEST(Uuid, OrderingFollowsBytesAndHashingSeparates) {
    auto a = *Uuid::parse("00000000-0000-0000-0000-000000000001");
    auto b = *Uuid::parse("00000000-0000-0000-0000-000000000002");
    auto c = *Uuid::parse("10000000-0000-0000-0000-000000000000");
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    std::unordered_set<Uuid> set{a, b, c, a};
    EXPECT_EQ(set.size(), 3u);
    EXPECT_TRUE(Uuid().isNil());
}
