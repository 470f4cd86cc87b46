#include "context/SpecExportWriter.h"

#include "ProjectTree.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>

namespace bw {
namespace spec_export_writer_tests {

using testsupport::ProjectTree;
namespace fs = std::filesystem;

CodeLocation location(const std::string& path, std::vector<SurfaceKind> surfaces) {
    CodeLocation l;
    l.path = path;
    l.surfaces = std::move(surfaces);
    return l;
}

std::vector<SpecFile> kiroFiles() {
    return {{"requirements.md", "# Requirements\n"}, {"design.md", "# Design\nNew.\n"}, {"tasks.md", "# Tasks\n"}};
}

// Names of entries left by a write beside the destination: staging folders and set-aside copies.
std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(".brackenwright-export-") || name.starts_with("previous-") ||
            name.starts_with(".staged-")) {
            found.push_back(it->path().string());
        }
    }
    return found;
}

TEST(SpecExportWriter, ChoosesTheLocationWhosePlatformsTheBriefNames) {
    using S = SurfaceKind;
    const auto onlyPhone = location("/p/phone", {S::iPhone});
    const auto phoneAndMac = location("/p/both", {S::iPhone, S::mac});
    const auto web = location("/p/web", {S::webApp});
    EXPECT_EQ(SpecExportWriter::chooseLocation({onlyPhone, phoneAndMac}, {"iPhone and iPad", "Mac"}), phoneAndMac);
    EXPECT_EQ(SpecExportWriter::chooseLocation({web, onlyPhone, phoneAndMac}, {"IPHONE"}), onlyPhone);
    EXPECT_EQ(SpecExportWriter::chooseLocation({web, onlyPhone}, {"Android"}), web);
    EXPECT_EQ(SpecExportWriter::chooseLocation({}, {"iPhone"}), std::nullopt);
    EXPECT_EQ(SpecExportWriter::matchingSurfaceCount(location("/p", {S::iPhone, S::iPhone, S::website}),
                                                     {"iphone", "the website"}),
              3);
}

TEST(SpecExportWriter, SuggestedFolderIsRemovedWhenUnused) {
    ProjectTree tree;
    const fs::path suggested = tree / ".kiro/specs/my-feature";
    const auto created = SpecExportWriter::prepareFolder(suggested);
    EXPECT_EQ(created, (std::vector<fs::path>{suggested, tree / ".kiro/specs", tree / ".kiro"}));
    EXPECT_TRUE(fs::is_directory(suggested));
    EXPECT_TRUE(SpecExportWriter::prepareFolder(suggested).empty());

    // A ".DS_Store" alone does not keep a folder; anything else keeps it and every folder above it.
    tree.file(".kiro/specs/my-feature/.DS_Store", "x");
    tree.file(".kiro/notes.md");
    SpecExportWriter::removeCreatedFolders(created);
    EXPECT_FALSE(fs::exists(tree / ".kiro/specs"));
    EXPECT_TRUE(fs::exists(tree / ".kiro/notes.md"));

    ProjectTree second;
    const auto all = SpecExportWriter::prepareFolder(second / "a/b/c");
    second.file("a/b/keep.md");
    SpecExportWriter::removeCreatedFolders(all);
    EXPECT_FALSE(fs::exists(second / "a/b/c"));
    EXPECT_TRUE(fs::exists(second / "a/b/keep.md"));

    tree.file("plain");
    EXPECT_THROW(SpecExportWriter::prepareFolder(tree / "plain/sub"), SpecExportError);
}

TEST(SpecExportWriter, ExistingNamesAndFreeFolders) {
    ProjectTree tree;
    tree.file("specs/002-widgets/design.md");
    tree.folder("specs/002-widgets/tasks.md");
    EXPECT_EQ(SpecExportWriter::existingFileNames(kiroFiles(), tree / "specs/002-widgets"),
              (std::vector<std::string>{"design.md", "tasks.md"}));
    EXPECT_TRUE(SpecExportWriter::existingFileNames(kiroFiles(), tree / "missing").empty());
    EXPECT_EQ(SpecExportWriter::nextFreeFolder(tree / "specs/002-widgets"), tree / "specs/002-widgets-2");
    tree.folder("specs/002-widgets-2");
    EXPECT_EQ(SpecExportWriter::nextFreeFolder(tree / "specs/002-widgets/"), tree / "specs/002-widgets-3");
}

TEST(SpecExportWriter, ReplacesOnlyTheFilesItWrites) {
    ProjectTree tree;
    tree.file("project/.kiro/specs/f/design.md", "# Design\nOld.\n");
    tree.file("project/.kiro/specs/f/notes.md", "mine");
    const fs::path destination = tree / "project/.kiro/specs/f";
    SpecExportWriter::writeSpecExport(kiroFiles(), destination);
    EXPECT_EQ(ProjectTree::snapshot(destination),
              (std::map<std::string, std::string>{{"requirements.md", "# Requirements\n"},
                                                  {"design.md", "# Design\nNew.\n"},
                                                  {"tasks.md", "# Tasks\n"},
                                                  {"notes.md", "mine"}}));
    EXPECT_TRUE(leftovers(tree.root()).empty());
}

TEST(SpecExportWriter, CreatesAMissingDestination) {
    ProjectTree tree;
    SpecExportWriter::writeSpecExport({{"spec.md", "# Spec\n"}}, tree / "specs/001-dark-mode");
    EXPECT_EQ(ProjectTree::snapshot(tree.root()),
              (std::map<std::string, std::string>{
                  {"specs/", ""}, {"specs/001-dark-mode/", ""}, {"specs/001-dark-mode/spec.md", "# Spec\n"}}));

    SpecExportWriter::writeSpecExport({}, tree / "empty/list");
    EXPECT_TRUE(fs::is_directory(tree / "empty/list"));
    EXPECT_TRUE(leftovers(tree.root()).empty());
}

// The third file's former copy cannot be set aside (its set-aside name is longer than a file name may be):
// the two files already moved in are removed and the former copies put back, byte for byte.
TEST(SpecExportWriter, FailedThirdMoveLeavesTheDestinationAsItWas) {
    const std::string longName = std::string(247, 'n') + ".md"; // 250 bytes; with "previous-" 259
    ProjectTree tree;
    tree.file("dest/requirements.md", "old requirements");
    tree.file("dest/notes.md", "mine");
    tree.file("dest/" + longName, "old long");
    tree.link("dest/design.md", "notes.md");
    const auto before = ProjectTree::snapshot(tree / "dest");

    std::vector<SpecFile> files = kiroFiles();
    files[2].name = longName;
    try {
        SpecExportWriter::writeSpecExport(files, tree / "dest");
        FAIL() << "the write succeeded";
    } catch (const SpecExportError& error) {
        EXPECT_EQ(error.errorCase(), SpecExportErrorCase::couldNotWrite);
        EXPECT_NE(error.sentence().find(std::error_code(ENAMETOOLONG, std::generic_category()).message()),
                  std::string::npos)
            << error.sentence();
    }
    EXPECT_EQ(ProjectTree::snapshot(tree / "dest"), before);
    EXPECT_TRUE(leftovers(tree.root()).empty());
}

TEST(SpecExportWriter, FailedMoveIntoANewDestinationRemovesIt) {
    ProjectTree tree;
    tree.file("project/README.md", "readme");
    int moves = 0;
    const SpecExportWriter::Move failThird = [&](const fs::path& from, const fs::path& to) {
        return ++moves == 3 ? EIO : SpecExportWriter::moveItem(from, to);
    };
    EXPECT_THROW(SpecExportWriter::writeSpecExport(kiroFiles(), tree / "project/.kiro/specs/f", failThird),
                 SpecExportError);
    EXPECT_EQ(moves, 3);
    EXPECT_EQ(ProjectTree::snapshot(tree.root()),
              (std::map<std::string, std::string>{{"project/", ""}, {"project/README.md", "readme"}}));
}

// An earlier copy that cannot be put back is kept, with its staging folder, and the error says where.
TEST(SpecExportWriter, EarlierCopyThatCannotBePutBackIsKept) {
    ProjectTree tree;
    tree.file("dest/design.md", "the owner's design");
    int moves = 0;
    const SpecExportWriter::Move move = [&](const fs::path& from, const fs::path& to) {
        ++moves;
        // Moves: requirements in (1), design aside (2), design in (3), tasks in (4) fails, design back (5) fails.
        if (moves == 4 || moves == 5) return EIO;
        return SpecExportWriter::moveItem(from, to);
    };
    std::string sentence;
    try {
        SpecExportWriter::writeSpecExport(kiroFiles(), tree / "dest", move);
    } catch (const SpecExportError& error) {
        sentence = error.sentence();
    }
    const auto kept = leftovers(tree / "dest");
    ASSERT_EQ(kept.size(), 2u) << sentence; // the staging folder and the copy inside it
    const fs::path staging = fs::path(kept[0]).filename().string().starts_with(".brackenwright-export-")
                                 ? fs::path(kept[0])
                                 : fs::path(kept[1]);
    EXPECT_NE(sentence.find(staging.string()), std::string::npos) << sentence;
    EXPECT_NE(sentence.find("previous-design.md"), std::string::npos) << sentence;
    std::ifstream copy(staging / "previous-design.md");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "the owner's design");
    EXPECT_FALSE(fs::exists(tree / "dest/requirements.md"));
    EXPECT_FALSE(fs::exists(tree / "dest/design.md"));
}

TEST(SpecExportWriter, StagingFolderIsPrivateAndOnTheDestinationsFileSystem) {
    ProjectTree tree;
    tree.folder("project");
    const fs::path staging = SpecExportWriter::makeStagingFolder(tree / "project/specs/001-x");
    EXPECT_EQ(staging.parent_path(), tree / "project");
    struct stat info {};
    ASSERT_EQ(::stat(staging.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_NE(SpecExportWriter::makeStagingFolder(tree / "project/specs/001-x"), staging);
    SpecExportWriter::removeQuietly(staging);
    EXPECT_FALSE(fs::exists(staging));
}

TEST(SpecExportWriter, FileNamesMustStayInTheDestination) {
    ProjectTree tree;
    for (const char* name : {"../escape.md", "sub/x.md", "", "..", "."}) {
        EXPECT_THROW(SpecExportWriter::writeSpecExport({{name, "x"}}, tree / "dest"), SpecExportError) << name;
    }
    EXPECT_TRUE(ProjectTree::snapshot(tree.root()).empty());
}

// A move between two file systems copies the file and removes the original; it never replaces anything.
TEST(SpecExportWriter, MovesAcrossFileSystems) {
    ProjectTree tree;
    const fs::path other = "/dev/shm";
    struct stat here {};
    struct stat there {};
    if (::stat(other.c_str(), &there) != 0 || ::stat(tree.root().c_str(), &here) != 0 || here.st_dev == there.st_dev) {
        GTEST_SKIP() << "no second file system to move across";
    }
    std::string pattern = (other / "bw-move-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "bytes", 5), 5);
    ::close(fd);
    tree.file("taken", "kept");
    EXPECT_EQ(SpecExportWriter::moveItem(pattern, tree / "taken"), EEXIST);
    EXPECT_EQ(SpecExportWriter::moveItem(pattern, tree / "moved"), 0);
    EXPECT_FALSE(fs::exists(pattern));
    EXPECT_EQ(ProjectTree::snapshot(tree.root()),
              (std::map<std::string, std::string>{{"taken", "kept"}, {"moved", "bytes"}}));
}

} // namespace spec_export_writer_tests
} // namespace bw
