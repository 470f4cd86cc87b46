/*
 * Builds small project trees on disk and checks three reads over them: the upward search for a
 * knowledge file, the description taken from a folder, and the count of source files newer than a
 * date. The helpers write the input text and reduce results to plain optional strings, so a miss
 * and a hit compare in one expectation. Tests share no state because each makes its own trees.
 * Within a test the order matters: a file is written first and its modification time set
 * afterwards, since the dates decide the outcome.
 */
#include "context/ProjectDocs.h"

#include "base/Text.h"

#include "ProjectTree.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

using testsupport::ProjectTree;
using namespace std::chrono_literals;

// The first line is the format marker that the upward search asks for. Paths are joined into one
// bullet, so {"apps/web", "apps/ios/"} gives "- iPhone: apps/web, apps/ios/". An empty list leaves
// the Platforms section out, and such a file covers no folder but its own.
std::string knowledgeFile(const std::string& name, const std::vector<std::string>& platformPaths) {
    std::string text = "<!-- brackenwright-format: 1 -->\n# Product: " + name + "\n## What this app does\nNotes.\n";
    if (!platformPaths.empty()) text += "## Platforms\n- iPhone: " + text::join(platformPaths, ", ") + "\n";
    return text;
}

// Levels count the steps up from the folder, so 0 looks in the folder itself and nowhere above it.
std::optional<std::string> foundName(const std::filesystem::path& folder, int levels = 3) {
    auto found = ProjectDocs::findProductFile(folder, levels);
    if (!found) return std::nullopt;
    return found->file.name;
}

// A file in the start folder wins without a check of its paths: "somewhere/else" does not cover
// apps/ios, and the parent's "." would, yet "Own" is the answer.
TEST(ProjectDocs, OwnKnowledgeFileIsTakenAsItIs) {
    ProjectTree tree;
    tree.file("PRODUCT.md", knowledgeFile("Parent", {"."}));
    tree.file("apps/ios/PRODUCT.md", knowledgeFile("Own", {"somewhere/else"}));
    // A fixed time lets the test compare the reported date exactly instead of against the clock.
    tree.touch("apps/ios/PRODUCT.md", dateFromSeconds(1'700'000'000));
    const auto found = ProjectDocs::findProductFile(tree / "apps/ios", 3);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->file.name, "Own");
    EXPECT_EQ(found->url, tree / "apps/ios/PRODUCT.md");
    EXPECT_EQ(found->modified, dateFromSeconds(1'700'000'000));
}

// The nearer file has a product heading but no format marker, so the search passes over it and
// goes on to the root, whose path "app" covers the start folder.
TEST(ProjectDocs, KnowledgeFileFoundFromASubFolder) {
    ProjectTree tree;
    tree.file("app/PRODUCT.md", "# Product: No marker\n");
    tree.file("PRODUCT.md", knowledgeFile("Root", {"app"}));
    const auto found = ProjectDocs::findProductFile(tree / "app", 3);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->file.name, "Root");
    EXPECT_EQ(found->url, tree.root() / "PRODUCT.md");
    // Also through "." and ".." in the folder given.
    EXPECT_EQ(foundName(tree / "app/../app/./"), "Root");
}

// A file found above the start folder counts only if one of its platform paths is related to that
// folder, in either direction.
TEST(ProjectDocs, PlatformPathsMustCoverTheFolder) {
    struct Row {
        std::vector<std::string> paths;
        std::string start;
        bool found;
    };
    // Paths are compared by whole components after "." and ".." are resolved. "apps/app" is a
    // prefix of the text "apps/application" but not a parent of it, so it fails.
    // "apps/../../x/../" resolves to the folder above the knowledge file and is dropped, while
    // "./apps/ios/../ios" resolves to apps/ios and matches.
    const Row rows[] = {
        {{"apps/web"}, "apps/ios", false},
        {{"apps"}, "apps/ios", true},          // the folder lies inside the platform's path
        {{"apps/ios/App"}, "apps/ios", true},  // the platform's path lies inside the folder
        {{"apps/web", "apps/ios/"}, "apps/ios", true},
        {{"apps/app"}, "apps/application", false},
        {{}, "apps/ios", false},
        // Paths that leave the knowledge file's folder are ignored.
        {{".."}, "apps/ios", false},
        {{"/"}, "apps/ios", false},
        {{"../" }, "apps/ios", false},
        {{"apps/../../x/../"}, "apps/ios", false},
        {{"./apps/ios/../ios"}, "apps/ios", true},
    };
    for (const Row& row : rows) {
        // A new tree for each row keeps one row's folders from affecting the next.
        ProjectTree tree;
        tree.folder(row.start);
        tree.file("PRODUCT.md", knowledgeFile("Root", row.paths));
        EXPECT_EQ(foundName(tree / row.start).has_value(), row.found) << text::join(row.paths, ",") << " " << row.start;
    }
    // An absolute path inside the file's folder counts.
    ProjectTree tree;
    tree.folder("apps/ios");
    // The tree's location is known only at run time, so this case cannot stand in the table.
    tree.file("PRODUCT.md", knowledgeFile("Root", {(tree / "apps").string()}));
    EXPECT_EQ(foundName(tree / "apps/ios"), "Root");
}

// From a/b/c/d the root is four steps up: c, b, a, root. A limit of 3 therefore stops at "a",
// while from a/b/c the same limit just reaches the root.
TEST(ProjectDocs, ParentLevelsBoundTheSearch) {
    ProjectTree tree;
    tree.folder("a/b/c/d");
    tree.file("PRODUCT.md", knowledgeFile("Four up", {"a"}));
    EXPECT_EQ(foundName(tree / "a/b/c/d", 3), std::nullopt);
    EXPECT_EQ(foundName(tree / "a/b/c/d", 4), "Four up");
    EXPECT_EQ(foundName(tree / "a/b/c", 3), "Four up");
    EXPECT_EQ(foundName(tree / "a/b/c", 0), std::nullopt);
}

TEST(ProjectDocs, KnowledgeFileIsRedactedBeforeParsing) {
    ProjectTree tree;
    tree.file("PRODUCT.md", "<!-- brackenwright-format: 1 -->\n# Product: Vault\n## What this app does\n"
                            "Setup: password = \"" + std::string("hunter") + "22\" in the config.\n");
    const auto found = ProjectDocs::findProductFile(tree.root(), 3);
    ASSERT_TRUE(found);
    // One marker replaces the whole assignment, key name and quotes included, and the words on
    // both sides stay.
    EXPECT_EQ(found->file.summary, "Setup: [REDACTED] in the config.");
}

TEST(ProjectDocs, KnowledgeFilesThatCannotBeReadAreNotFound) {
    ProjectTree outside;
    outside.file("PRODUCT.md", knowledgeFile("Outside", {"."}));
    ProjectTree tree;
    // A link that leads out of the folder is not read; one that stays inside is.
    tree.link("out/PRODUCT.md", outside / "PRODUCT.md");
    // Zero levels keep the search in this folder, so a file higher up cannot stand in for the one
    // that must be refused.
    EXPECT_EQ(foundName(tree / "out", 0), std::nullopt);
    tree.file("docs/knowledge.md", knowledgeFile("Linked", {}));
    // The relative target is resolved from the link's own folder, so it stays inside the tree.
    tree.link("PRODUCT.md", "docs/knowledge.md");
    EXPECT_EQ(foundName(tree.root(), 0), "Linked");
    // A FIFO is never opened (opening one for reading would wait for a writer).
    tree.fifo("pipe/PRODUCT.md");
    EXPECT_EQ(foundName(tree / "pipe", 0), std::nullopt);
    // Not UTF-8, a folder of that name, or larger than the limit.
    tree.file("latin/PRODUCT.md", "<!-- brackenwright-format: 1 -->\n# Product: Caf\xE9\n");
    // The byte E9 opens a three-byte sequence in UTF-8, but a line break follows it, so the text
    // is invalid.
    EXPECT_EQ(foundName(tree / "latin", 0), std::nullopt);
    tree.folder("folder/PRODUCT.md");
    EXPECT_EQ(foundName(tree / "folder", 0), std::nullopt);
    // The header is valid and the padding alone equals the limit, so the file is too large by the
    // length of its header.
    tree.file("huge/PRODUCT.md", knowledgeFile("Huge", {}) + std::string(ProjectDocs::documentByteLimit, '\n'));
    EXPECT_EQ(foundName(tree / "huge", 0), std::nullopt);
}

// The folder's description as read; it comes out of the reader only as outside text.
std::optional<std::string> description(const std::filesystem::path& folder) {
    // An absent description stays nullopt, distinct from an empty text.
    const std::optional<OutsideText> read = ProjectDocs::projectDescription(folder);
    if (!read) return std::nullopt;
    return read->uncleaned();
}

// PRODUCT.md goes before any README and needs no format marker here, unlike in the upward search.
// README names match whatever their case, and the result is capped at 8000 characters.
TEST(ProjectDocs, ProjectDescription) {
    ProjectTree tree;
    tree.file("readme-only/README.md", "# Notes\n" + std::string(9000, 'x'));
    tree.file("both/README.md", "readme");
    tree.file("both/PRODUCT.md", "no marker needed");
    // Neither an .rst file nor a README in a subfolder is taken, so this folder has no
    // description.
    tree.file("neither/README.rst", "rst");
    tree.file("neither/docs/README.md", "nested");
    tree.file("long/README.txt", std::string(20000, 'y'));
    // Three candidates compete in one folder: the .md name wins over .markdown and over the name
    // without an extension.
    tree.file("several/readme.markdown", "second");
    tree.file("several/README.MD", "first");
    tree.file("several/README", "no extension");
    tree.file("secret/Readme.md", "Key: " + std::string("s") + "k-" + std::string(30, 'Q') + "\n");

    const auto readmeOnly = description(tree / "readme-only");
    // The heading with its line break takes 8 characters, which leaves 7992 of the 9000 for the
    // body.
    EXPECT_EQ(readmeOnly, "# Notes\n" + std::string(7992, 'x'));
    EXPECT_EQ(description(tree / "both"), "no marker needed");
    EXPECT_EQ(description(tree / "neither"), std::nullopt);
    EXPECT_EQ(description(tree / "long"), std::string(8000, 'y'));
    EXPECT_EQ(description(tree / "several"), "first");
    EXPECT_EQ(description(tree / "secret"), "Key: [REDACTED]\n");
    EXPECT_EQ(description(tree / "missing"), std::nullopt);
}

// A README larger than the read limit is cut at its last whole line, so a secret cut in two cannot slip past
// the redaction, even when an earlier key block has shrunk everything before it to a few characters.
TEST(ProjectDocs, LongReadmeIsCutAtALineBreak) {
    const std::string begin = "-----BEGIN " + std::string("PRIVATE") + " KEY-----\n";
    const std::string end = "-----END " + std::string("PRIVATE") + " KEY-----\n";
    // The key block ends 20 bytes before the limit; the assignment after it runs past the limit.
    const std::size_t filler = ProjectDocs::documentByteLimit - 20 - begin.size() - 1 - end.size();
    // The sizes add up as begin + filler + 1 line break + end = limit - 20.
    std::string body = begin + std::string(filler, 'A') + "\n" + end;
    // If this sum were off, the next line might not straddle the limit and the test would prove
    // nothing.
    ASSERT_EQ(body.size(), ProjectDocs::documentByteLimit - 20);
    // The opening `token: "` takes 8 of the 20 bytes left, so the read would end after 12 of the
    // 100 letters, with no closing quote for a pattern to match.
    body += "token: \"" + std::string(100, 'S') + "\"\n";
    ProjectTree tree;
    tree.file("README.md", body);
    // The key block shrinks to one marker and the cut line is gone entirely, with none of its
    // letters left.
    EXPECT_EQ(description(tree.root()), "[REDACTED]\n");
}

// A file counts when it is more than 60 seconds newer than the reference, has a source extension
// in any case, and is not in a skipped folder or a test.
TEST(ProjectDocs, CountsNewerSourceFiles) {
    const Date reference = dateFromSeconds(1'700'000'000);
    ProjectTree tree;
    // The flag says whether the file must be counted. Hidden folders are not skipped as such:
    // .config is entered, .git is not.
    const std::vector<std::pair<std::string, bool>> files = {
        {"Sources/App.swift", true},
        {"Sources/Exactly.swift", false},
        {"web/main.TS", true},
        {"web/page.html", true},
        {"Sources/Old.swift", false},
        {"Sources/image.png", false},
        {"Sources/data.json", false},
        {"DerivedData/Gen.swift", false},
        {"Pods/Lib/Lib.swift", false},
        {"node_modules/x/index.js", false},
        {".git/hooks/hook.py", false},
        {"Assets.xcassets/Code.swift", false},
        {"Sources/LoginTests.kt", false},
        {"Tests/Feature.swift", false},
        {".config/tool.js", true},
        {"App.xcodeproj/script.rb", true},
    };
    for (const auto& [path, counted] : files) {
        tree.file(path);
        tree.touch(path, reference + 61s);
    }
    // These two come after the loop, which would otherwise overwrite their times. Exactly 60
    // seconds is still not newer, whereas the 61 seconds of the others is.
    tree.touch("Sources/Exactly.swift", reference + 60s);
    tree.touch("Sources/Old.swift", reference - 3600s);
    std::int64_t expected = 0;
    for (const auto& [path, counted] : files) expected += counted ? 1 : 0;
    EXPECT_EQ(ProjectDocs::countNewerSourceFiles(reference, {tree.root()}, 20000), expected);

    // Links are not followed out of the folder.
    ProjectTree outside;
    // Were the link followed, this file would raise the count by one.
    outside.file("More.swift");
    outside.touch("More.swift", reference + 61s);
    tree.link("linked", outside.root());
    EXPECT_EQ(ProjectDocs::countNewerSourceFiles(reference, {tree.root()}, 20000), expected);
}

// The first folder holds six files and the second one. With a limit of 6 the first uses it all up
// and the second adds nothing; with 7 one entry is left for it.
TEST(ProjectDocs, EntryLimitIsSharedByAllFolders) {
    const Date reference = dateFromSeconds(1'700'000'000);
    ProjectTree first;
    ProjectTree second;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "f" + std::to_string(i) + ".swift";
        first.file(name);
        first.touch(name, reference + 120s);
    }
    second.file("s.swift");
    second.touch("s.swift", reference + 120s);
    EXPECT_EQ(ProjectDocs::countNewerSourceFiles(reference, {first.root(), second.root()}, 4), 4);
    EXPECT_EQ(ProjectDocs::countNewerSourceFiles(reference, {first.root(), second.root()}, 6), 6);
    EXPECT_EQ(ProjectDocs::countNewerSourceFiles(reference, {first.root(), second.root()}, 7), 7);
    // A missing folder is passed over without an error, and the next one is still counted.
    EXPECT_EQ(ProjectDocs::countNewerSourceFiles(reference, {second.root() / "missing", second.root()}, 7), 1);
    // Nothing is later than the greatest date, and a margin added to it must not wrap round to an
    // early one.
    EXPECT_EQ(ProjectDocs::countNewerSourceFiles(Date::max(), {first.root()}, 7), 0);
}

} // namespace
} // namespace bw
