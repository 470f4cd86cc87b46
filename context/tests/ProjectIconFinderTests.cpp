/*
 * Lays out icon files as Apple, Android and web projects keep them and checks which one the finder
 * picks. Kinds rank first, Apple before Android before web, and within a kind the name, folder,
 * size or depth decides. Most checks go through iconIn, which scans one tree and returns the path
 * relative to it, so the tables can state short paths. The remaining tests cover what the walk
 * leaves out: skipped folders, depth and entry limits, and links that lead out of the tree.
 */
#include "context/ProjectIconFinder.h"

#include "ProjectTree.h"

#include <gtest/gtest.h>

namespace bw {
namespace project_icon_finder_tests {

using testsupport::ProjectTree;
using Source = ProjectIcon::Source;

// The path is given with a trailing slash, while expected results are built without one.
CodeLocation location(const std::filesystem::path& folder) {
    CodeLocation l;
    l.path = folder.string() + "/";
    return l;
}

std::optional<std::filesystem::path> iconIn(const ProjectTree& tree, int depthLimit = 8,
                                            std::int64_t itemLimit = 40000) {
    auto icon = ProjectIconFinder::findProjectIcon({location(tree.root())}, depthLimit, itemLimit);
    if (!icon) return std::nullopt;
    // The path is worked out from the text alone, so a link that was chosen appears under its own
    // name and not its target's.
    return icon->url.lexically_relative(tree.root());
}

// Wraps image entries in the form of an asset catalog's Contents.json. The caller supplies the
// commas between entries, and may pass malformed entries on purpose.
std::string contents(const std::string& images) {
    return R"({"images":[)" + images + R"(],"info":{"version":1,"author":"xcode"}})";
}

// The Apple icon measures only 20 pixels and lies deepest, yet it wins over the densest Android
// image and a touch icon at the root.
TEST(ProjectIconFinder, AppleIconSetBeatsEverything) {
    ProjectTree tree;
    tree.file("ios/Assets.xcassets/Deep/Er/AppIcon.appiconset/Contents.json",
              contents(R"({"filename":"small.png","size":"20x20","scale":"1x"})"));
    tree.file("ios/Assets.xcassets/Deep/Er/AppIcon.appiconset/small.png");
    tree.file("android/res/mipmap-xxxhdpi/ic_launcher.png");
    tree.file("apple-touch-icon.png");
    tree.touch("ios/Assets.xcassets/Deep/Er/AppIcon.appiconset/small.png", dateFromSeconds(1'650'000'000));
    const auto icon = ProjectIconFinder::findProjectIcon({location(tree.root())}, 8, 40000);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->url, tree / "ios/Assets.xcassets/Deep/Er/AppIcon.appiconset/small.png");
    EXPECT_EQ(icon->source, Source::apple);
    EXPECT_EQ(icon->modified, dateFromSeconds(1'650'000'000));
}

TEST(ProjectIconFinder, IconSetRanking) {
    ProjectTree tree;
    // At 2048 pixels this set is larger than the usable images in the other one, but its name is
    // not plain AppIcon.
    tree.file("A/AppIcon-Beta.appiconset/Contents.json", contents(R"({"filename":"big.png","size":"2048x2048"})"));
    tree.file("A/AppIcon-Beta.appiconset/big.png");
    // Pixels are size times scale, so one.png (1024 x 1) and two.png (512 x 2) tie at 1024. The
    // entries with greater sizes are a dark variant, a file that is not created below, and one
    // without a file name.
    tree.file("B/AppIcon.appiconset/Contents.json",
              contents(R"({"filename":"one.png","size":"1024x1024","scale":"1x"},)"
                       R"({"filename":"two.png","size":"512x512","scale":"2x"},)"
                       R"({"filename":"dark.png","size":"4096x4096",)"
                       R"("appearances":[{"appearance":"luminosity","value":"dark"}]},)"
                       R"({"filename":"missing.png","size":"8192x8192"},)"
                       R"({"size":"9999x9999"})"));
    tree.file("B/AppIcon.appiconset/one.png");
    tree.file("B/AppIcon.appiconset/two.png");
    tree.file("B/AppIcon.appiconset/dark.png");
    // The name comes before the size; equal sizes keep the earlier entry; dark variants and missing files lose.
    EXPECT_EQ(iconIn(tree), "B/AppIcon.appiconset/one.png");
}

// A set that cannot be decoded is dropped whole, while a number that cannot be read only weakens
// its own entry.
TEST(ProjectIconFinder, IconSetDecoding) {
    struct Row {
        std::string json;
        std::optional<std::string> chosen;
    };
    // In the first row 83.5 x 2 = 167 beats 166, so fractions must not be cut off before
    // multiplying. A null size counts as absent, but the number 7 is of the wrong type. 1e400 is
    // beyond the range of a double and must not win as an endless size, so the 2-pixel image is
    // chosen.
    const Row rows[] = {
        {contents(R"({"filename":"a.png","size":"83.5x83.5","scale":"2x"},{"filename":"b.png","size":"166x166"})"),
         "a.png"}, // 167 pixels against 166
        {contents(R"({"filename":"a.png","size":"x10","scale":"3x"},{"filename":"b.png","scale":"x"})"), "a.png"},
        {contents(R"({"filename":"a.png","size":7})"), std::nullopt}, // a value of another type spoils the set
        {contents(R"({"filename":"a.png","appearances":[{"value":1}]})"), std::nullopt},
        {contents(R"({"filename":"a.png","size":null,"unknown":[1]})"), "a.png"},
        {R"({"info":{}})", std::nullopt},
        {"not json", std::nullopt},
        {contents(R"({"filename":"a.png","size":"1e400x1"},{"filename":"b.png","size":"2x2"})"), "b.png"},
        // Nesting deeper than any document the reader takes spoils the set however well formed it is.
        {contents(R"({"filename":"a.png","extra":)" + std::string(300, '[') + std::string(300, ']') + "}"),
         std::nullopt},
    };
    for (const Row& row : rows) {
        ProjectTree tree;
        tree.file("AppIcon.appiconset/Contents.json", row.json);
        // Both images exist in each row, so the JSON alone decides the choice.
        tree.file("AppIcon.appiconset/a.png");
        tree.file("AppIcon.appiconset/b.png");
        const auto expected =
            row.chosen ? std::optional<std::filesystem::path>("AppIcon.appiconset/" + *row.chosen) : std::nullopt;
        EXPECT_EQ(iconIn(tree), expected) << row.json;
    }
}

TEST(ProjectIconFinder, AndroidRanking) {
    struct Row {
        std::vector<std::string> files;
        std::optional<std::string> chosen;
    };
    // The folder type comes before density: a mipmap at mdpi beats a drawable at xxxhdpi, and a
    // mipmap of density 0 beats a drawable of 240. At equal density the plain icon goes before the
    // round one. Foreground layers, XML files and images in a values folder are not taken at all.
    const Row rows[] = {
        {{"res/mipmap-xxhdpi/ic_launcher.png", "res/mipmap-xxxhdpi/ic_launcher.png"},
         "res/mipmap-xxxhdpi/ic_launcher.png"},
        {{"res/drawable-xxxhdpi/ic_launcher.png", "res/mipmap-mdpi/ic_launcher.webp"},
         "res/mipmap-mdpi/ic_launcher.webp"},
        {{"res/mipmap-hdpi/ic_launcher_round.png", "res/mipmap-hdpi/ic_launcher.png"},
         "res/mipmap-hdpi/ic_launcher.png"},
        {{"res/mipmap-hdpi/ic_launcher_foreground.png", "res/mipmap-hdpi/ic_launcher.xml",
          "res/values/ic_launcher.png"},
         std::nullopt},
        {{"res/mipmap-anydpi-v26/ic_launcher.png", "res/drawable-hdpi-v4/ic_launcher.png"},
         "res/mipmap-anydpi-v26/ic_launcher.png"},
        // Any Android image beats any web icon.
        {{"public/apple-touch-icon.png", "deep/er/still/res/drawable-mdpi/ic_launcher_round.webp"},
         "deep/er/still/res/drawable-mdpi/ic_launcher_round.webp"},
    };
    for (const Row& row : rows) {
        ProjectTree tree;
        for (const auto& file : row.files) tree.file(file);
        const auto expected = row.chosen ? std::optional<std::filesystem::path>(*row.chosen) : std::nullopt;
        EXPECT_EQ(iconIn(tree), expected) << row.files.front();
    }
    // Densities are Android's dpi values. A version suffix such as -v4 does not change the number,
    // and anydpi has none, so it gives 0.
    EXPECT_EQ(ProjectIconFinder::densityOfFolder("mipmap-xxxhdpi"), 640);
    EXPECT_EQ(ProjectIconFinder::densityOfFolder("drawable-hdpi-v4"), 240);
    EXPECT_EQ(ProjectIconFinder::densityOfFolder("mipmap-anydpi"), 0);
}

TEST(ProjectIconFinder, WebRanking) {
    struct Row {
        std::vector<std::string> files;
        std::optional<std::string> chosen;
    };
    // The file name outranks depth, so a touch icon two folders down beats icon.png at the root.
    // For equal names, public goes before images, and the root ranks level with public until depth
    // decides. The .ico format is not accepted, and the last row shows that case does not matter.
    const Row rows[] = {
        {{"icon.png", "x/y/apple-touch-icon.png"}, "x/y/apple-touch-icon.png"},
        {{"images/icon.png", "public/icon.png"}, "public/icon.png"},
        {{"images/icon.png", "icon.png"}, "icon.png"},
        {{"public/icon.png", "icon.png"}, "icon.png"}, // equal keys but depth
        {{"favicon.ico"}, std::nullopt},
        {{"Static/Logo512.PNG", "static/icon-192.png"}, "Static/Logo512.PNG"},
    };
    for (const Row& row : rows) {
        ProjectTree tree;
        for (const auto& file : row.files) tree.file(file);
        const auto expected = row.chosen ? std::optional<std::filesystem::path>(*row.chosen) : std::nullopt;
        EXPECT_EQ(iconIn(tree), expected) << row.files.front();
    }
}

// Each folder holds both a complete Apple set and a web icon, so entering it would produce a
// result of one kind or the other.
TEST(ProjectIconFinder, FoldersThatAreNeverEntered) {
    for (const char* folder : {"Pods", "DerivedData", "node_modules", "old-backup", ".hidden", "App.xcodeproj",
                               "Build", "Runner.app", "fastlane"}) {
        ProjectTree tree;
        tree.file(std::string(folder) + "/AppIcon.appiconset/Contents.json",
                  contents(R"({"filename":"a.png","size":"10x10"})"));
        tree.file(std::string(folder) + "/AppIcon.appiconset/a.png");
        tree.file(std::string(folder) + "/icon.png");
        EXPECT_EQ(iconIn(tree), std::nullopt) << folder;
    }
}

TEST(ProjectIconFinder, Limits) {
    ProjectTree tree;
    tree.file("a/b/c/icon.png");
    // The file itself counts as depth 4: a is 1, b is 2 and c is 3.
    EXPECT_EQ(iconIn(tree, 4), "a/b/c/icon.png");
    EXPECT_EQ(iconIn(tree, 3), std::nullopt); // "c" is seen at depth 3 but not entered

    // Entries in walk order: "a" (1), "a/apple-touch-icon.png" (2), "b" (3), "b/icon.png" (4).
    ProjectTree counted;
    counted.file("a/apple-touch-icon.png");
    counted.file("b/icon.png");
    // Two entries are enough to reach the touch icon, and what was found before the limit is kept.
    EXPECT_EQ(iconIn(counted, 8, 2), "a/apple-touch-icon.png");
    // The single entry is spent on the folder "a", before anything inside it is seen.
    EXPECT_EQ(iconIn(counted, 8, 1), std::nullopt);

    // The limit is per location: the second location is still scanned.
    ProjectTree second;
    second.file("icon.png");
    // The first location uses its one entry on a folder and yields nothing; the second has an
    // entry of its own for icon.png.
    const auto icon =
        ProjectIconFinder::findProjectIcon({location(counted.root()), location(second.root())}, 8, 1);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->url, second / "icon.png");
    // With no locations there is nothing to scan, and the result is empty rather than an error.
    EXPECT_EQ(ProjectIconFinder::findProjectIcon({}, 8, 40000), std::nullopt);
}

TEST(ProjectIconFinder, LinksOutOfTheFolderAreNoIcons) {
    ProjectTree outside;
    outside.file("apple-touch-icon.png");
    // The set is complete and valid, so only its position outside the tree keeps it from being
    // chosen.
    outside.file("set/Contents.json", contents(R"({"filename":"a.png","size":"10x10"})"));
    outside.file("set/a.png");
    ProjectTree tree;
    tree.link("apple-touch-icon.png", outside / "apple-touch-icon.png");
    tree.link("AppIcon.appiconset", outside / "set");
    tree.link("public", outside.root());
    // A pipe with an icon's name is not a regular file and is passed over.
    tree.fifo("icon.png");
    // An icon set's file name that climbs out of the folder.
    outside.file("big.png");
    // The three steps up lead from the set to Icons, to the tree's root and to the folder above
    // it. From there the name of the other tree leads to big.png, provided both trees lie side by
    // side.
    tree.file("Icons/AppIcon.appiconset/Contents.json",
              contents(R"({"filename":"../../../)" + outside.root().filename().string() +
                       R"(/big.png","size":"2048x2048"})"));
    EXPECT_EQ(iconIn(tree), std::nullopt);
    tree.file("assets/real.png");
    tree.link("assets/icon.svg", "real.png");
    // A link whose target stays inside the tree is accepted and reported under its own path.
    EXPECT_EQ(iconIn(tree), "assets/icon.svg");
}

// The numbers follow the order of preference from 0, and 3 is already out of range, which gives
// nullopt instead of an invalid value.
TEST(ProjectIcon, Sources) {
    EXPECT_EQ(projectIconSource(0), Source::apple);
    EXPECT_EQ(projectIconSource(2), Source::web);
    EXPECT_EQ(projectIconSource(3), std::nullopt);
}

} // namespace project_icon_finder_tests
} // namespace bw
