/*
 * Checks how capabilities of a product are keyed, stored as JSON and replaced after a new reading
 * of the project. The key and JSON tests fix the text forms, and the last test runs a whole
 * replacement: stored records and newly read ones go in, and ids to delete and records to insert
 * come out. The file-level product id and date are shared, while records from the helper get
 * random ids, so two with the same title can still be told apart.
 */
#include "core/ProductCapability.h"

#include "base/JsonCoding.h"

#include <gtest/gtest.h>

namespace bw::product_capability_tests {
namespace {

const Uuid productID = *Uuid::parse("11111111-1111-4111-8111-111111111111");
const Date now = *parseIso("2026-03-01T09:30:00Z");

// Everything but title, source and dismissal is fixed. Each call draws a new id, which lets the
// replacement test tell a stored "Search" from a newly read one.
ProductCapability capability(std::string title, CapabilitySource source, bool dismissed = false) {
    return ProductCapability{Uuid::random(), productID, std::move(title), "", {}, CapabilityStatus::built, {},
                             source,         dismissed, std::nullopt,     now};
}

TEST(ProductCapability, MatchKey) {
    struct Row {
        const char* text;
        const char* key;
    };
    // Letters and digits stay and are lowercased; blanks, punctuation and emoji go, so " OFFLINE
    // sync! " becomes "offlinesync". Accents are not normalized: the composed and the decomposed
    // form of the same word give different keys. A title of punctuation alone has the same empty
    // key as an empty title.
    const Row rows[] = {
        {"Offline Sync", "offlinesync"}, {"offline-sync", "offlinesync"}, {" OFFLINE  sync! ", "offlinesync"},
        {"2FA Login", "2falogin"},       {"Wi-Fi", "wifi"},               {"Caf\u00E9", "caf\u00E9"},
        {"Cafe\u0301", "cafe\u0301"},    {"-", ""},                       {"", ""},
        {"Dark \U0001F319 Mode", "darkmode"},
    };
    for (const Row& row : rows) EXPECT_EQ(ProductCapability::matchKey(row.text), row.key) << row.text;
}

TEST(ProductCapability, JsonCoding) {
    ProductCapability item{Uuid::random(), productID,         "Sync", "Works", {SurfaceKind::iPhone},
                           CapabilityStatus::partial, {"Sync.swift"}, CapabilitySource::project, false,
                           std::nullopt,   now};
    Json encoded = json::encodeValue(item);
    // The stored word differs from the enumerator: project is written as "ai". That is why
    // "project" is rejected further down.
    EXPECT_EQ(encoded["source"], "ai");
    EXPECT_EQ(encoded["status"], "partial");
    // An unset optional is left out of the object instead of being written as null.
    EXPECT_FALSE(encoded.contains("recommendationID"));
    EXPECT_EQ(json::decodeValue<ProductCapability>(encoded, "value"), item);

    Json wrong = encoded;
    wrong["source"] = "project";
    EXPECT_THROW(json::decodeValue<ProductCapability>(wrong, "value"), DecodingError);
    // Starting again from the good object makes the missing key the only cause of the second
    // throw.
    wrong = encoded;
    wrong.erase("evidence");
    EXPECT_THROW(json::decodeValue<ProductCapability>(wrong, "value"), DecodingError);

    item.recommendationID = Uuid::random();
    EXPECT_EQ(json::decodeValue<ProductCapability>(json::encodeValue(item), "value"), item);

    ProductCapability dismissed = item;
    dismissed.isDismissed = true;
    EXPECT_NE(dismissed, item);
    EXPECT_EQ(mark(CapabilityStatus::partial), "Partly built");
    EXPECT_EQ(mark(CapabilitySource::owner), "Added by you");
    // Project capabilities carry no mark, which is nullopt and not an empty text.
    EXPECT_EQ(mark(CapabilitySource::project), std::nullopt);
}

TEST(InventoryState, HasFilesAndJson) {
    // This state has a summary and a gap but no file, and the next has a file and neither of
    // those, so the file list alone decides the result.
    InventoryState state{productID, {}, "", "Summary", {"Gap"}, {}, 0, 0, now};
    EXPECT_FALSE(state.hasFiles());
    InventoryState withFile{productID, {"PRODUCT.md"}, "", "", {}, {}, 0, 0, now};
    EXPECT_TRUE(withFile.hasFiles());

    Json encoded = json::encodeValue(state);
    EXPECT_EQ(json::decodeValue<InventoryState>(encoded, "value"), state);
    // A missing key is an error and is not filled with a default.
    encoded.erase("newerSourceFiles");
    EXPECT_THROW(json::decodeValue<InventoryState>(encoded, "value"), DecodingError);
}

TEST(CapabilityReplacement, ProjectCapabilitiesAreReplacedAndKeptOnesBlockRepeats) {
    ProductCapability oldProject = capability("Search", CapabilitySource::project);
    ProductCapability dismissed = capability("Offline sync", CapabilitySource::project, true);
    ProductCapability owners = capability("Widgets", CapabilitySource::owner);
    std::vector<ProductCapability> read = {capability("Offline Sync", CapabilitySource::project),
                                           capability("widgets", CapabilitySource::project),
                                           capability("Search", CapabilitySource::project),
                                           capability("Export", CapabilitySource::project)};

    // Only "Search" is deleted, being from the project and not dismissed. The dismissed "Offline
    // sync" and the owner's "Widgets" stay and block the read "Offline Sync" and "widgets" despite
    // the different case. A record due for deletion blocks nothing, so the new "Search" goes in
    // beside "Export", in the order read.
    CapabilityReplacement change = replaceProjectCapabilities({oldProject, dismissed, owners}, read);
    EXPECT_EQ(change.deleteIDs, std::vector<Uuid>{oldProject.id});
    ASSERT_EQ(change.insert.size(), 2u);
    EXPECT_EQ(change.insert[0], read[2]);
    EXPECT_EQ(change.insert[1], read[3]);
}

} // namespace
} // namespace bw::product_capability_tests
