#include "base/Hashing.h"

#include <gtest/gtest.h>

using namespace bw;

TEST(Hashing, KnownDigests) {
    EXPECT_EQ(hexLower(sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(hexLower(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hexLower(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Hashing, Base64Forms) {
    struct Case {
        std::string raw;
        std::string standard;
        std::string url;
    };
    const Case cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"\xfb\xff\xbf", "+/+/", "-_-_"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64Encode(c.raw), c.standard);
        EXPECT_EQ(base64UrlEncode(c.raw), c.url);
        auto back = base64Decode(c.standard);
        ASSERT_TRUE(back);
        EXPECT_EQ(std::string(back->begin(), back->end()), c.raw);
        auto urlBack = base64UrlDecode(c.url);
        ASSERT_TRUE(urlBack);
        EXPECT_EQ(std::string(urlBack->begin(), urlBack->end()), c.raw);
    }
    EXPECT_FALSE(base64Decode("Zg="));
    EXPECT_FALSE(base64Decode("Z!=="));
    EXPECT_FALSE(base64Decode("Zh=="));  // non-zero leftover bits
    EXPECT_FALSE(base64UrlDecode("Zm9v="));
}
