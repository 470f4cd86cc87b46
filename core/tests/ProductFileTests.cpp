/*
 * Checks how a marked Markdown product file is read into a record, and how one capability line is
 * split into status, title, surfaces, detail and files. Whole-file tests cover the marker,
 * headings, limits and the count of skipped lines. For single lines, a table gives expected
 * results, and a second reader built on two regular expressions serves as the reference for tricky
 * and random lines. A change to the line format therefore has to be made in the reader and in
 * those patterns alike.
 */
#include "core/ProductFile.h"

#include "base/Regex.h"
#include "base/Text.h"

#include "core/tests/Fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace bw {
namespace {

using Capability = ProductFile::Capability;
using Platform = ProductFile::Platform;

TEST(ProductFile, FixtureWithEverySection) {
    std::string text = testsupport::coreFixture("PRODUCT.md");
    ASSERT_FALSE(text.empty());
    ProductFile expected;
    expected.name = "Notes Pro";
    expected.lastUpdated = "2025-06-01";
    // List items and deeper headings inside the summary section are joined into one text, with
    // their markers kept.
    expected.summary = "A notes app for teams. - Works offline ### Details are summary text too";
    // A platform whose name is not a known kind keeps its paths and has no kind. In a capability
    // line, an unknown surface name is dropped instead.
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

    // Windows line endings must give an equal record, including the count of skipped lines.
    auto crlf = ProductFile::parse(text::replaceAll(text, "\n", "\r\n"));
    ASSERT_TRUE(crlf);
    EXPECT_EQ(*crlf, expected);

    // Without the marker the result is nullopt, not an empty record, even though the rest of the
    // text is unchanged.
    EXPECT_EQ(ProductFile::parse(text::replaceAll(text, "brackenwright-format:", "format:")), std::nullopt);
}

TEST(ProductFile, MarkerAloneGivesAnEmptyRecord) {
    EXPECT_EQ(ProductFile::parse("brackenwright-format:"), ProductFile{});
    // The marker is matched with exact case, unlike section headings.
    EXPECT_EQ(ProductFile::parse("Brackenwright-Format:"), std::nullopt);
}

TEST(ProductFile, HeaderLines) {
    // A later product line replaces the earlier name, and the blanks around "Second" are trimmed.
    // The date line is recognized even after a section has begun and may hold free text. The text
    // under the second summary heading does not reach the summary.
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
    // Section names match in any case, and both gap sections add to one list.
    std::string text = "brackenwright-format:\n## Known gaps\n- " + longGap +
                       "\n## what this app does\n" + longSummary +
                       "\n## KNOWN GAPS\n- Second\n## Capabilities\n- [built] Sync: works offline: partly\n"
                       "- [built] Sync: uses files: see notes\n";
    auto file = ProductFile::parse(text);
    ASSERT_TRUE(file);
    // Overlong text is cut, to 600 for the summary and 300 for a gap, and a cut line does not
    // count as skipped.
    EXPECT_EQ(file->summary, std::string(600, 'a'));
    ASSERT_EQ(file->knownGaps.size(), 2u);
    EXPECT_EQ(file->knownGaps[0], std::string(300, 'g'));
    EXPECT_EQ(file->knownGaps[1], "Second");
    // Two capabilities with the same title both stay; the reader does not merge duplicates.
    EXPECT_EQ(file->capabilities.size(), 2u);
    EXPECT_EQ(file->skippedLines, 0);
}

TEST(ProductFile, CapabilityLines) {
    struct Row {
        const char* line;
        std::optional<Capability> expected;
    };
    const std::string longTitle(150, 't');
    // With surfaces present, a title may contain a colon ("Export: CSV"); without them, the first
    // colon followed by a blank ends it. Unknown surfaces such as Watch vanish, repeated ones
    // stay. The last "Files:" in exact case starts the file list, of which at most three are kept.
    // Statuses are case-sensitive, and a line with no detail or no leading dash is refused.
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

    // The line is split first and each part cut afterwards, so a long title takes nothing from the
    // detail.
    auto longOne = ProductFile::parseCapabilityLine("- [built] " + longTitle + ": " + std::string(400, 'd'));
    ASSERT_TRUE(longOne);
    EXPECT_EQ(longOne->title, std::string(120, 't'));
    EXPECT_EQ(longOne->detail, std::string(300, 'd'));
}

// A capability line read by the two patterns that define its forms, as a backtracking matcher does; the
// reader must take every line apart the same way.
std::optional<Capability> capabilityByPatterns(std::string_view line) {
    // The title is lazy and grows until the rest fits. In "a (b) (Mac): c" the first bracket is
    // not followed by a colon, so the title becomes "a (b)" and only Mac is a surface. Both
    // patterns are static, so they are built once for the thousands of lines compared below.
    static const Regex withSurfaces(R"(^- \[(built|partial)\]\s+(.+?)\s*\(([^()]*)\):\s+(.+)$)", false);
    static const Regex withoutSurfaces(R"(^- \[(built|partial)\]\s+(.+?):\s+(.+)$)", false);
    std::string status, title, surfaces, detail;
    // The form with surfaces must be tried first. The plain pattern would accept "Share (mac): x"
    // too, with "Share (mac)" as the title.
    if (auto match = withSurfaces.wholeMatch(line)) {
        status = match->group(1);
        title = match->group(2);
        surfaces = match->group(3);
        detail = match->group(4);
    } else if (auto plain = withoutSurfaces.wholeMatch(line)) {
        status = plain->group(1);
        title = plain->group(2);
        detail = plain->group(3);
    } else {
        return std::nullopt;
    }
    Capability capability;
    capability.status = status == "built" ? CapabilityStatus::built : CapabilityStatus::partial;
    capability.title = text::truncateGraphemes(title, 120);
    // A plain line leaves the surfaces empty and adds nothing here. Unknown names are passed over
    // without rejecting the line, and order and repeats are kept.
    for (const auto& piece : text::split(surfaces, ',')) {
        if (piece.empty()) continue;
        if (auto kind = ProductFile::kindNamed(piece)) capability.surfaces.push_back(*kind);
    }
    // Searching from the end leaves an earlier "Files:" in the detail: "Uses Files: old. Files: A
    // ,, B" gives A and B, and the detail "Uses Files: old.". The 6 is the length of the marker.
    // The list has to be read before the detail is shortened, since it is a view into that string.
    // A detail without the marker is not trimmed.
    if (auto at = detail.rfind("Files:"); at != std::string::npos) {
        for (const auto& piece : text::split(std::string_view(detail).substr(at + 6), ',')) {
            if (auto file = text::trimWhitespace(piece); !file.empty()) capability.files.push_back(std::move(file));
        }
        detail = text::trimWhitespace(std::string_view(detail).substr(0, at));
    }
    // Blank entries were dropped before this cut, so they do not use up one of the three places.
    if (capability.files.size() > 3) capability.files.resize(3);
    capability.detail = text::truncateGraphemes(detail, 300);
    return capability;
}

TEST(ProductFile, CapabilityLinesSplitAsTheirPatternsDo) {
    // Lines where the title backs into the blanks after the status, or a blank that is a line break or no
    // blank at all for the patterns, decides the split.
    const char* lines[] = {
        "- [built]  (iPhone): x",   "- [built] (iPhone): x",       "- [built]  : x",
        "- [built] : x",            "- [built]\t \t(Mac): a: b",   "- [partial] a (b) (Mac): c",
        "- [built] a\n(Mac): x",    "- [built] a (Mac):\n x",      "- [built] a (Mac): x\n",
        "- [built] a:\u2028x",      "- [built]\n (Mac): x",         "- [built] \n(Mac): x",
        "- [built] a:  ",           "- [built] a: ",               "- [built] a (Mac):  ",
        "- [built]\xc2\xa0\xc2\xa0: x", "- [built] \xff(Mac): \xfe", "- [built] ((Mac): x",
        "- [built] a (M)x: y",      "- [built] a (M):x",           "- [built] a\v: x",
    };
    for (const char* line : lines) {
        EXPECT_EQ(ProductFile::parseCapabilityLine(line), capabilityByPatterns(line)) << line;
    }

    // Random lines from the pieces the patterns care about; a fixed seed keeps the run repeatable.
    const std::vector<std::string> heads = {"- [built]", "- [partial]", "- [built] ", "- [Built] ", "- [built]x"};
    const std::vector<std::string> pieces = {" ",  "  ", "\t", "\xc2\xa0", "(",  ")", ":",  ": ", "a", "Mac",
                                             ", ", "iPhone", "Files:", "\n", "\r", "\v", "\xc2\x85", "\xff", "b c"};
    std::mt19937 random(45);
    // Both bounds are inclusive, hence the minus one. A length of 0 leaves the bare head.
    std::uniform_int_distribution<std::size_t> head(0, heads.size() - 1), piece(0, pieces.size() - 1), length(0, 12);
    for (int round = 0; round < 20'000; ++round) {
        std::string line = heads[head(random)];
        for (std::size_t n = length(random); n > 0; --n) line += pieces[piece(random)];
        // ASSERT ends the run at the first difference and prints that line.
        ASSERT_EQ(ProductFile::parseCapabilityLine(line), capabilityByPatterns(line)) << line;
    }
}

TEST(ProductFile, LongRunsOfBlanksDoNotSlowTheReader) {
    // Each of these took a backtracking pattern minutes; read by hand they take a pass over the line.
    const std::string blanks(100'000, ' ');
    // There is no colon, so both forms must be ruled out across the whole run of blanks.
    EXPECT_EQ(ProductFile::parseCapabilityLine("- [built] x" + blanks + "y"), std::nullopt);
    // Blanks before the surface bracket do not belong to the title.
    EXPECT_EQ(ProductFile::parseCapabilityLine("- [built] x" + blanks + "(Mac): y"),
              (Capability{CapabilityStatus::built, "x", {SurfaceKind::mac}, "y", {}}));
    const auto plain = ProductFile::parseCapabilityLine("- [partial] x" + blanks + ": y" + blanks + "z");
    ASSERT_TRUE(plain);
    // Before a plain colon the blanks do belong to the title. It is cut to 120, which is the x and
    // 119 blanks, and the detail likewise to 300.
    EXPECT_EQ(plain->title, "x" + std::string(119, ' '));
    EXPECT_EQ(plain->detail, "y" + std::string(299, ' '));

    const auto file = ProductFile::parse("<!-- brackenwright-format: 1 -->\n## Capabilities\n- [built] x" + blanks +
                                         "y\n- [built] Sign in: works\n");
    ASSERT_TRUE(file);
    // The refused line is counted and the reader goes on with the next one.
    EXPECT_EQ(file->skippedLines, 1);
    ASSERT_EQ(file->capabilities.size(), 1u);
    EXPECT_EQ(file->capabilities[0].title, "Sign in");
}

TEST(ProductFile, KindNamed) {
    struct Row {
        const char* name;
        std::optional<SurfaceKind> kind;
    };
    // Names compare with the displayed titles, ignoring case and outer blanks. The inner blank
    // matters: "web APP" is found, but "webapp" is not.
    const Row rows[] = {{"iphone ", SurfaceKind::iPhone}, {"\tANDROID", SurfaceKind::android},
                        {"Mac", SurfaceKind::mac},        {"web APP", SurfaceKind::webApp},
                        {"Website", SurfaceKind::website}, {"Watch", std::nullopt},
                        {"webapp", std::nullopt},          {"", std::nullopt}};
    for (const Row& row : rows) EXPECT_EQ(ProductFile::kindNamed(row.name), row.kind) << row.name;
}

} // namespace
} // namespace bw
