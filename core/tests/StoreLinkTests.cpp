/*
 * Checks how text typed for a product's platforms is read as store links, web addresses or plain
 * identifiers. The StoreLink cases cover the parsing functions alone; the ProductDraft cases cover
 * validation and the cleaned values for a form, and building a draft from a saved entry. The link
 * and validation cases are tables whose rows print their text or name on failure, so a new rule
 * usually needs just a new row.
 */
#include "core/ProductDraft.h"
#include "core/StoreLink.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

using StoreLink::AppStore;

TEST(StoreLink, AppStoreLinks) {
    struct Row {
        const char* text;
        std::optional<AppStore> expected;
    };
    const Row rows[] = {
        {"apps.apple.com/us/app/notes/id42", AppStore{"42", "us"}},
        {"  apps.apple.com/us/app/notes/id42\n", AppStore{"42", "us"}},
        {"https://apps.apple.com/GB/app/notes/id42?mt=8", AppStore{"42", "gb"}},
        {"https://itunes.apple.com/us/app/notes/id7", AppStore{"7", "us"}},
        {"https://APPS.APPLE.COM/app/id123", AppStore{"123", std::nullopt}},
        {"https://apps.apple.com/id1/app/id2", AppStore{"2", std::nullopt}},
        {"https://apps.apple.com/us/app/x/id12a", std::nullopt},
        {"https://apps.apple.com/us/app/x/id", std::nullopt},
        {"https://apps.apple.com/us/app/notes", std::nullopt},
        {"https://www.apps.apple.com/us/app/notes/id42", std::nullopt},
        {"https://example.com/us/app/notes/id42", std::nullopt},
        {"com.example.notes", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(StoreLink::appStoreLink(row.text), row.expected) << row.text;
}

TEST(StoreLink, GooglePlayLinks) {
    struct Row {
        const char* text;
        std::optional<std::string> expected;
    };
    // The id may stand anywhere in the query and is percent-decoded, so "%2E" becomes a dot. The
    // first "id" decides even when it is empty: "id=&id=com.example.notes" gives nothing. The
    // parameter name is case-sensitive although the host is not.
    const Row rows[] = {
        {"https://play.google.com/store/apps/details?id=com.example.notes&hl=en", "com.example.notes"},
        {"play.google.com/store/apps/details?hl=en&id=com.example.notes", "com.example.notes"},
        {"https://PLAY.GOOGLE.COM/store/apps/details?id=com.example%2Enotes", "com.example.notes"},
        {"https://play.google.com/store/apps/details?id=&id=com.example.notes", std::nullopt},
        {"https://play.google.com/store/apps/details?ID=com.example.notes", std::nullopt},
        {"https://play.google.com/store/apps/details", std::nullopt},
        {"https://www.play.google.com/store/apps/details?id=com.x", std::nullopt},
        {"https://google.com/store/apps/details?id=com.x", std::nullopt},
        {"com.example.notes", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(StoreLink::googlePlayID(row.text), row.expected) << row.text;
}

TEST(StoreLink, NormalizedURL) {
    // A bare dotted identifier looks like a host name but must not be turned into a web address.
    EXPECT_EQ(StoreLink::normalizedURL("com.example.notes"), std::nullopt);
    // Whitespace is trimmed and https is assumed when no scheme is given; an explicit http is kept
    // as it is.
    auto url = StoreLink::normalizedURL(" example.com/a ");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->host, "example.com");
    auto kept = StoreLink::normalizedURL("http://example.com/a");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->scheme, "http");
}

TEST(StoreLink, LookupAddress) {
    EXPECT_EQ(StoreLink::lookupAddress("com.example.notes"),
              "https://itunes.apple.com/lookup?bundleId=com.example.notes");
    // Reserved characters are escaped, so "&" and "=" in the input stay part of the bundle id and
    // can't start another query parameter.
    EXPECT_EQ(StoreLink::lookupAddress("a&b=c d"), "https://itunes.apple.com/lookup?bundleId=a%26b%3Dc%20d");
}

TEST(ProductDraft, Validation) {
    using Map = std::map<SurfaceKind, std::string>;
    const std::string webAppMessage = "Enter a valid web app address, like app.example.com.";
    const std::string websiteMessage = "Enter a valid website address, like www.example.com.";
    struct Row {
        const char* name;
        ProductDraft draft;
        std::optional<std::string> message;
    };
    // Checks run in order and the first failure is the one reported: name, then platforms, then
    // addresses, with the web app ahead of the website when both are wrong. Blank addresses pass,
    // so a platform can be chosen before its address is known. "localhost:3000" is accepted
    // without a dot, while a single word such as "notes" is not.
    const Row rows[] = {
        {"blank name", {" \n", "", Map{{SurfaceKind::iPhone, ""}}}, "Enter a product name."},
        {"no platform", {"Notes", "", Map{}}, "Choose at least one platform."},
        {"empty iPhone id", {"Notes", "", Map{{SurfaceKind::iPhone, ""}}}, std::nullopt},
        {"host with a dot", {"Notes", "", Map{{SurfaceKind::webApp, "app.notes.com"}}}, std::nullopt},
        {"localhost with port", {"Notes", "", Map{{SurfaceKind::webApp, "localhost:3000"}}}, std::nullopt},
        {"single word", {"Notes", "", Map{{SurfaceKind::webApp, "notes"}}}, webAppMessage},
        {"ftp website", {"Notes", "", Map{{SurfaceKind::website, "ftp://notes.com"}}}, websiteMessage},
        {"capital scheme", {"Notes", "", Map{{SurfaceKind::website, "HTTPS://notes.com"}}}, std::nullopt},
        {"spaces only", {"Notes", "", Map{{SurfaceKind::website, "   "}}}, std::nullopt},
        {"both wrong", {"Notes", "", Map{{SurfaceKind::website, "x"}, {SurfaceKind::webApp, "y"}}}, webAppMessage},
        {"other kinds unchecked", {"Notes", "", Map{{SurfaceKind::android, "not a link at all"}}}, std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(row.draft.validationMessage(), row.message) << row.name;
}

TEST(ProductDraft, Identifiers) {
    ProductDraft draft{" Notes ", " Sum\n",
                       {{SurfaceKind::android, " https://play.google.com/store/apps/details?id=com.example.notes "},
                        {SurfaceKind::webApp, " app.notes.com "},
                        {SurfaceKind::website, "  "},
                        {SurfaceKind::mac, " com.example.mac "}}};
    EXPECT_EQ(draft.trimmedName(), "Notes");
    EXPECT_EQ(draft.trimmedSummary(), "Sum");
    // A Play link is reduced to its package id, while text that isn't a link is only trimmed, as
    // the later android case shows.
    EXPECT_EQ(draft.identifier(SurfaceKind::android), "com.example.notes");
    EXPECT_EQ(draft.identifier(SurfaceKind::webApp), "https://app.notes.com");
    // A platform that was chosen but left blank gives an empty string; one that wasn't chosen,
    // like iPhone below, gives no value. Callers can tell the two apart.
    EXPECT_EQ(draft.identifier(SurfaceKind::website), "");
    EXPECT_EQ(draft.identifier(SurfaceKind::mac), "com.example.mac");
    EXPECT_EQ(draft.identifier(SurfaceKind::iPhone), std::nullopt);

    // The cleaned value follows edits to the map, so it must not be remembered from an earlier
    // call.
    draft.identifiers[SurfaceKind::android] = " com.example.plain ";
    EXPECT_EQ(draft.identifier(SurfaceKind::android), "com.example.plain");
    draft.identifiers[SurfaceKind::website] = "http://notes.com";
    EXPECT_EQ(draft.identifier(SurfaceKind::website), "http://notes.com");
}

TEST(ProductDraft, FromEntry) {
    const Uuid productID = Uuid::random();
    const Date now = *parseIso("2026-03-01T09:30:00Z");
    // The surfaces are listed website first, but the draft keys them by kind, so their order
    // doesn't matter. Ids and dates from the entry have no place in the draft.
    PortfolioEntry entry(Product{productID, "Notes", "Sum", false, now, std::nullopt},
                         {Surface{Uuid::random(), productID, SurfaceKind::website, "https://notes.com", now},
                          Surface{Uuid::random(), productID, SurfaceKind::iPhone, "com.example", now}},
                         std::nullopt, std::nullopt, {}, {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0,
                         0);
    ProductDraft expected{"Notes", "Sum",
                          {{SurfaceKind::iPhone, "com.example"}, {SurfaceKind::website, "https://notes.com"}}};
    EXPECT_EQ(ProductDraft::fromEntry(entry), expected);
}

} // namespace
} // namespace bw
