#include "core/ProductFile.h"

#include "base/Text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace bw {
namespace {

std::string fixture(const std::string& name) {
    const char* root = std::getenv("BW_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : ".") + "/core/tests/fixtures/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

using Capability = ProductFile::Capability;
using Platform = ProductFile::Platform;

TEST(ProductFile, FixtureWithEverySection) {
    std::string text = fixture("PRODUCT.md");
    ASSERT_FALSE(text.empty());
    ProductFile expected;
    expected.name = "Notes Pro";
    expected.lastUpdated = "2025-06-01";
    expected.summary = "A notes app for teams. - Works offline ### Details are summary text too";
    expected.platforms = {
        Platform{SurfaceKind::iPhone, {"ios/App", "ios/Shared"}},
        Platform{SurfaceKind::website, {"web"}},
        Platform{std::nullopt, {"watch/App"}},
    };
    expected.capabilities = {
        Capability{CapabilityStatus::built, "Sign in", {SurfaceKind::iPhone, SurfaceKind::mac}, "Lets people sign in.",
                   {"AuthService", "Keychain", "Login"}},
        Capability{CapabilityStatus::partial, "Export", {}, "PDF export of a note", {}},
    };
    expected.knownGaps = {"No offline mode", "None"};
    expected.improvements = {};
    // "android without paths", "ios: not an item", "[Built] Sign out", "### Not a capability", "not an item"
    expected.skippedLines = 5;

    auto parsed = ProductFile::parse(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, expected);

    auto crlf = ProductFile::parse(text::replaceAll(text, "\n", "\r\n"));
    ASSERT_TRUE(crlf);
    EXPECT_EQ(*crlf, expected);

    EXPECT_EQ(ProductFile::parse(text::replaceAll(text, "brackenwright-format:", "format:")), std::nullopt);
}

TEST(ProductFile, MarkerAloneGivesAnEmptyRecord) {
    EXPECT_EQ(ProductFile::parse("brackenwright-format:"), ProductFile{});
    EXPECT_EQ(ProductFile::parse("Brackenwright-Format:"), std::nullopt);
}

TEST(ProductFile, HeaderLines) {
    auto file = ProductFile::parse("<!-- brackenwright-format: 1 -->\n# Product: First\n## What this app does\n"
                                   "Line one\n# Product:  Second \nLast Updated: June 2025\n##  What this app does\n"
                                   "hidden\n");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->name, "Second");
    EXPECT_EQ(file->lastUpdated, "June 2025");
    EXPECT_EQ(file->summary, "Line one");
}

TEST(ProductFile, RepeatedSectionsAndLimits) {
    std::string longSummary(700, 'a');
    std::string longGap(400, 'g');
    std::string text = "brackenwright-format:\n## Known gaps\n- " + longGap +
                       "\n## what this app does\n" + longSummary +
                       "\n## KNOWN GAPS\n- Second\n## Capabilities\n- [built] Sync: works offline: partly\n"
                       "- [built] Sync: uses files: see notes\n";
    auto file = ProductFile::parse(text);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->summary, std::string(600, 'a'));
    ASSERT_EQ(file->knownGaps.size(), 2u);
    EXPECT_EQ(file->knownGaps[0], std::string(300, 'g'));
    EXPECT_EQ(file->knownGaps[1], "Second");
    EXPECT_EQ(file->capabilities.size(), 2u);
    EXPECT_EQ(file->skippedLines, 0);
}

TEST(ProductFile, CapabilityLines) {
    struct Row {
        const char* line;
        std::optional<Capability> expected;
    };
    const std::string longTitle(150, 't');
    const Row rows[] = {
        {"- [built] Sign in (iPhone, Mac): Lets people sign in. Files: A, B, C, D",
         Capability{CapabilityStatus::built, "Sign in", {SurfaceKind::iPhone, SurfaceKind::mac},
                    "Lets people sign in.", {"A", "B", "C"}}},
        {"- [partial] Export: CSV (Watch): Exports a note",
         Capability{CapabilityStatus::partial, "Export: CSV", {}, "Exports a note", {}}},
        {"- [partial] Sync: works offline: partly",
         Capability{CapabilityStatus::partial, "Sync", {}, "works offline: partly", {}}},
        {"- [built] Share (mac, ,iphone, Mac): Shares", Capability{CapabilityStatus::built, "Share",
                                                                   {SurfaceKind::mac, SurfaceKind::iPhone,
                                                                    SurfaceKind::mac},
                                                                   "Shares", {}}},
        {"- [built] Tags : lower files: x", Capability{CapabilityStatus::built, "Tags ", {}, "lower files: x", {}}},
        {"- [built] Tags: Uses Files: old. Files: A ,, B",
         Capability{CapabilityStatus::built, "Tags", {}, "Uses Files: old.", {"A", "B"}}},
        {"- [Built] Sign in: works", std::nullopt},
        {"- [done] Export: PDF", std::nullopt},
        {"- [built] NoDetail:", std::nullopt},
        {"[built] Sign in: works", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(ProductFile::parseCapabilityLine(row.line), row.expected) << row.line;

    auto longOne = ProductFile::parseCapabilityLine("- [built] " + longTitle + ": " + std::string(400, 'd'));
    ASSERT_TRUE(longOne);
    EXPECT_EQ(longOne->title, std::string(120, 't'));
    EXPECT_EQ(longOne->detail, std::string(300, 'd'));
}

TEST(ProductFile, KindNamed) {
    struct Row {
        const char* name;
        std::optional<SurfaceKind> kind;
    };
    const Row rows[] = {{"iphone ", SurfaceKind::iPhone}, {"\tANDROID", SurfaceKind::android},
                        {"Mac", SurfaceKind::mac},        {"web APP", SurfaceKind::webApp},
                        {"Website", SurfaceKind::website}, {"Watch", std::nullopt},
                        {"webapp", std::nullopt},          {"", std::nullopt}};
    for (const Row& row : rows) EXPECT_EQ(ProductFile::kindNamed(row.name), row.kind) << row.name;
}

} // namespace
} // namespace bw
