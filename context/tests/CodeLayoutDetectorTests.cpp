/*
 * Checks how a folder tree is turned into a list of detected code folders, and how a detected kind
 * picks one of a product's surfaces. The detection tests build a throwaway tree on disk with
 * ProjectTree, run the detector on it and compare the whole vector, so the order of the results
 * counts as much as their content. Paths in the results are relative to the folder that was
 * scanned, with an empty path for that folder itself. The last tests need no disk.
 */
#include "context/CodeLayoutDetector.h"

#include "ProjectTree.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

using testsupport::ProjectTree;
using Kind = DetectedCodeKind;

// The tree is a local that lives until the return, so the files exist while the scan runs and each
// call starts from a fresh folder.
std::vector<DetectedCode> detect(const std::vector<std::string>& files, int depthLimit = 3) {
    ProjectTree tree;
    for (const auto& file : files) tree.file(file);
    return CodeLayoutDetector::detectCodeLayout(tree.root(), depthLimit);
}

TEST(CodeLayoutDetector, RecognisesSubProjects) {
    struct Row {
        std::vector<std::string> files;
        std::vector<DetectedCode> expected;
    };
    // The default limit of 3 applies to each row: a/b/c is three levels down and is found, a/b/c/d
    // is four and is not. Folder names matter besides the marker file: index.html gives a website
    // in web/marketing but a web app in B.
    const Row rows[] = {
        // An Xcode project hides a web project in the same folder.
        {{"App.xcodeproj/project.pbxproj", "package.json"}, {{"", Kind::apple}}},
        // A sub-project removes the web project at the top.
        {{"package.json", "ios/App.xcodeproj/project.pbxproj"}, {{"ios", Kind::apple}}},
        // The chosen folder is searched further even when recognised.
        {{"App.xcodeproj/project.pbxproj", "android/build.gradle.kts"},
         {{"", Kind::apple}, {"android", Kind::android}}},
        {{"Mobile/package.json"}, {{"Mobile", Kind::apple}}},
        {{"web/marketing/index.html"}, {{"web/marketing", Kind::website}}},
        {{"web/index.html", "web/marketing/index.html"}, {{"web", Kind::webApp}}},
        {{"build.gradle", "index.html"}, {{"", Kind::android}}},
        {{"x/build.gradle", "x/index.html"}, {{"x", Kind::android}}},
        {{"App.xcodeproj/a", "settings.gradle"}, {{"", Kind::apple}, {"", Kind::android}}},
        // Ignored names in any case, the secret filter's folders exactly.
        {{"Docs/package.json", "TESTS/package.json", "node_modules/a/package.json", "Carthage/package.json",
          "carthage/package.json"},
         {{"carthage", Kind::webApp}}},
        // Names with a dot are not entered; hidden entries are neither markers nor entered.
        {{"my.site/index.html", "Assets.xcassets/package.json", ".hidden/package.json", ".build.gradle"}, {}},
        {{"a/b/c/build.gradle"}, {{"a/b/c", Kind::android}}},
        {{"a/b/c/d/build.gradle"}, {}},
        {{"app/build.gradle", "app/ios/App.xcodeproj/a"}, {{"app", Kind::android}}},
        // Sub-folders in name order, capitals first.
        {{"b/package.json", "B/index.html", "a/build.gradle"},
         {{"B", Kind::webApp}, {"a", Kind::android}, {"b", Kind::webApp}}},
        {{}, {}},
    };
    // The joined names only label a failure, since the rows share one assertion.
    for (const Row& row : rows) {
        std::string files;
        for (const auto& file : row.files) files += file + " ";
        EXPECT_EQ(detect(row.files), row.expected) << files;
    }
}

// The same package.json in a sub-folder called Mobile counts as Apple code; here the scanned
// folder is itself called ios, and its name must not sway the result.
TEST(CodeLayoutDetector, ChosenFolderHasNoNameOfItsOwn) {
    ProjectTree tree;
    tree.file("ios/package.json");
    EXPECT_EQ(CodeLayoutDetector::detectCodeLayout(tree / "ios", 3), (std::vector<DetectedCode>{{"", Kind::webApp}}));
}

TEST(CodeLayoutDetector, LinksAreNeverFollowed) {
    ProjectTree outside;
    outside.file("shop/package.json");
    ProjectTree tree;
    tree.folder("real");
    // Following this link would reach a package.json and add an entry for real/shop.
    tree.link("real/shop", outside / "shop");
    tree.link("inside", tree / "real");
    tree.link("site/index.html", outside / "shop/package.json"); // a link is still a name in its folder
    EXPECT_EQ(CodeLayoutDetector::detectCodeLayout(tree.root(), 3),
              (std::vector<DetectedCode>{{"site", Kind::website}}));
}

TEST(CodeLayoutDetector, MissingFolderGivesNothing) {
    ProjectTree tree;
    EXPECT_TRUE(CodeLayoutDetector::detectCodeLayout(tree / "missing", 3).empty());
}

TEST(DetectedCode, MatchingSurface) {
    using S = SurfaceKind;
    EXPECT_EQ((DetectedCode{"", Kind::apple}.matchingSurface({S::android, S::mac, S::iPhone})), S::mac);
    EXPECT_EQ((DetectedCode{"", Kind::apple}.matchingSurface({S::android, S::website})), std::nullopt);
    EXPECT_EQ((DetectedCode{"", Kind::website}.matchingSurface({S::webApp})), S::webApp);
    // The exact kind wins even when it is listed second; web app and website stand in for each
    // other only when the exact one is absent, while Android accepts no substitute.
    EXPECT_EQ((DetectedCode{"", Kind::website}.matchingSurface({S::webApp, S::website})), S::website);
    EXPECT_EQ((DetectedCode{"", Kind::webApp}.matchingSurface({S::website, S::webApp})), S::webApp);
    EXPECT_EQ((DetectedCode{"", Kind::webApp}.matchingSurface({S::website})), S::website);
    EXPECT_EQ((DetectedCode{"", Kind::android}.matchingSurface({S::iPhone, S::webApp})), std::nullopt);
    EXPECT_EQ((DetectedCode{"", Kind::android}.matchingSurface({S::iPhone, S::android})), S::android);
}

TEST(DetectedCodeKind, StoredValues) {
    for (Kind kind : allCases<Kind>) EXPECT_EQ(parseDetectedCodeKind(storedValue(kind)), kind);
    // Parsing is case-sensitive, so a capitalised name is rejected rather than matched loosely.
    EXPECT_EQ(parseDetectedCodeKind("Apple"), std::nullopt);
    EXPECT_EQ(storedValue(Kind::webApp), "webApp");
}

} // namespace
} // namespace bw
