#include "base/Url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using bw::Url;

TEST(Url, SplitsByTheGenericSyntax) {
    auto url = Url::parse("HTTPS://User@Example.COM:8443/a/b%20c/?q=1&tag=x&tag=y%20z&flag#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->user, "User");
    EXPECT_EQ(url->host, "example.com");
    EXPECT_EQ(url->port, 8443);
    EXPECT_EQ(url->path, "/a/b%20c/");
    EXPECT_EQ(url->pathSegments(), (std::vector<std::string>{"a", "b c"}));
    auto items = url->queryItems();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[1], (Url::QueryItem{"tag", "x"}));
    EXPECT_EQ(items[2], (Url::QueryItem{"tag", "y z"}));
    EXPECT_EQ(items[3], (Url::QueryItem{"flag", std::nullopt}));
    EXPECT_EQ(url->queryValue("tag"), "x");
    EXPECT_EQ(url->fragment, "frag");
    EXPECT_EQ(url->original, "HTTPS://User@Example.COM:8443/a/b%20c/?q=1&tag=x&tag=y%20z&flag#frag");
}

TEST(Url, WebAddressesNeedSchemeAndHost) {
    struct Case {
        const char* text;
        bool web;
        const char* host;
    };
    const Case cases[] = {
        {"https://apps.apple.com/us/app/id123", true, "apps.apple.com"},
        {"http://example.com", true, "example.com"},
        {"https://b\u00fccher.de/x", true, "b%C3%BCcher.de"},       // IDN host kept in encoded form
        {"https://xn--bcher-kva.de/", true, "xn--bcher-kva.de"},
        {"https://%65xample.com/", true, "%65xample.com"},          // host is not decoded
        {"https://[::1]:8080/p", true, "[::1]"},
        {"http:/example.com", false, ""},                            // no authority, so no host
        {"https:///example.com", false, ""},                         // empty authority
        {"ftp://example.com/file", false, "example.com"},
        {"mailto:someone@example.com", false, ""},
        {"example.com/path", false, nullptr},                        // no scheme
        {"https://exa mple.com", false, nullptr},                    // space
        {"https://example.com:99999/", false, nullptr},              // port out of range
        {"", false, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Url::parseWeb(c.text).has_value(), c.web) << c.text;
        auto parsed = Url::parse(c.text);
        if (c.host) {
            ASSERT_TRUE(parsed) << c.text;
            EXPECT_EQ(parsed->host, c.host) << c.text;
        } else {
            EXPECT_FALSE(parsed) << c.text;
        }
    }
}

TEST(Url, PercentCoding) {
    EXPECT_EQ(bw::percentEncodePathSegment("claude-3/opus v1"), "claude-3%2Fopus%20v1");
    EXPECT_EQ(bw::percentDecode("a%2Fb%zz%"), "a/b%zz%");
    EXPECT_EQ(bw::formEncode("a b&c=d"), "a+b%26c%3Dd");
}

TEST(Url, ReferencesResolveAgainstTheirBase) {
    struct Case {
        const char* base;
        const char* reference;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"https://example.com/app/index.html", "favicon.png", "https://example.com/app/favicon.png"},
        {"https://example.com/app/", "/apple-touch-icon.png", "https://example.com/apple-touch-icon.png"},
        {"https://example.com/app/", "//cdn.example.net/i.png", "https://cdn.example.net/i.png"},
        {"http://example.com/a/b", "../c?x=1#f", "http://example.com/c?x=1#f"},
        {"https://example.com/", "https://other.example/x", "https://other.example/x"},
        // Addresses without "//" after their scheme are beyond the resolver: nothing.
        {"https://example.com/", "mailto:hi@example.com", std::nullopt},
        {"not a base", "x.png", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bw::resolveReference(c.base, c.reference), c.expected) << c.base << " + " << c.reference;
    }
}
