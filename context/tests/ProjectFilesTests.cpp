/*
 * Creates, probes, reads and clears files in real folders, and checks both the returned value and
 * what is left on disk. Writes go through a temporary file beside the target, so tests list whole
 * folders to show that none remains. A lock on the temporary file tells a write in progress from
 * one that was cut off, which is why some tests hold a lock or kill a child process. The rest pin
 * down what is refused: existing targets, links, paths that leave the project, and unsuitable
 * files.
 */
#include "context/ProjectFiles.h"

#include "ProjectTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bw {
namespace project_files_tests {

using testsupport::ProjectTree;
namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, so
// a comparison with non-empty text also proves that the file exists.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Every entry of a folder, temporary leftovers included.
std::vector<std::string> entries(const fs::path& folder) {
    // The iterator gives names in no fixed order, so they are sorted for comparison. It throws if
    // the folder does not exist.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ProjectFiles, CreatesTheFileAndItsFoldersOnce) {
    ProjectTree tree;
    const fs::path project = tree / "app";
    // Not even the project folder exists yet; the write creates it along with docs and briefs.
    EXPECT_EQ(ProjectFiles::createFile(project, "docs/briefs/plan-v1.md", "first\n"),
              ProjectFiles::Creation::written);
    EXPECT_EQ(contents(project / "docs/briefs/plan-v1.md"), "first\n");
    // Comparing the whole listing also shows that the temporary file is gone.
    EXPECT_EQ(entries(project / "docs/briefs"), std::vector<std::string>{"plan-v1.md"});

    // A second write leaves the bytes as they are.
    EXPECT_EQ(ProjectFiles::createFile(project, "docs/briefs/plan-v1.md", "second\n"),
              ProjectFiles::Creation::alreadyThere);
    EXPECT_EQ(contents(project / "docs/briefs/plan-v1.md"), "first\n");
    EXPECT_EQ(entries(project / "docs/briefs"), std::vector<std::string>{"plan-v1.md"});
    EXPECT_TRUE(ProjectFiles::exists(project, "docs/briefs/plan-v1.md"));
    EXPECT_FALSE(ProjectFiles::exists(project, "docs/briefs/plan-v2.md"));
}

// Temporary files that writes cut off left in a handoff folder: only those of our exact form that no write
// holds are removed, by the next write into the folder or by the clearing at the start.
TEST(ProjectFiles, LeftoverTemporaryFilesOfOursAreRemoved) {
    const std::string uuid = "0F8E6A52-3C1B-4D7E-9A2F-5B6C7D8E9F01";
    // The flag `removed` is the expected outcome, the same for both ways of clearing.
    struct Entry {
        std::string name;
        enum { file, folder, link } kind;
        bool removed;
    };
    // A name qualifies as a dot, a non-empty name, a dot, a UUID in capitals and ".partial", with
    // nothing after it. The near misses each break one part: lower case, a hyphen for the dot, or
    // ZZ where hex digits belong. The last two have the right form but are a folder and a link,
    // and clearing takes regular files only.
    const std::vector<Entry> planted = {
        {".brief-v1.md." + uuid + ".partial", Entry::file, true},
        {".EU_COMPLIANCE.md.0F8E6A52-3C1B-4D7E-9A2F-5B6C7D8E9F02.partial", Entry::file, true},
        {".a." + uuid + ".partial", Entry::file, true},
        {".brief-v1.md.0f8e6a52-3c1b-4d7e-9a2f-5b6c7d8e9f01.partial", Entry::file, false}, // not as we write it
        {"brief-v1.md." + uuid + ".partial", Entry::file, false},                          // no leading dot
        {".brief-v1.md." + uuid + ".partial2", Entry::file, false},
        {".brief-v1.md." + uuid, Entry::file, false},
        {"." + uuid + ".partial", Entry::file, false},                                      // no name
        {".brief-v1.md-" + uuid + ".partial", Entry::file, false},
        {".brief-v1.md.0F8E6A52-3C1B-4D7E-9A2F-5B6C7D8E9FZZ.partial", Entry::file, false},
        {".brief-v1.md.partial", Entry::file, false},
        {"notes.md", Entry::file, false},
        {".dir.md." + uuid + ".partial", Entry::folder, false},
        {".link.md." + uuid + ".partial", Entry::link, false},
    };
    // Its form is exactly right, so nothing but the lock keeps it from being removed.
    const std::string held = ".held.md.0F8E6A52-3C1B-4D7E-9A2F-5B6C7D8E9F03.partial"; // a write in progress
    for (const bool atStart : {false, true}) {
        SCOPED_TRACE(atStart ? "at the start" : "at the next write");
        ProjectTree tree;
        tree.file("outside.md", "the link's target");
        for (const Entry& entry : planted) {
            const std::string path = "project/docs/briefs/" + entry.name;
            if (entry.kind == Entry::file) tree.file(path, "half");
            // A file inside makes the folder non-empty, so the test covers its content too.
            if (entry.kind == Entry::folder) tree.file(path + "/inside.md", "kept");
            if (entry.kind == Entry::link) tree.link(path, tree / "outside.md");
        }
        const fs::path heldPath = tree.file("project/docs/briefs/" + held, "being written");
        // A descriptor open for reading is enough for flock. The lock belongs to this open file,
        // so another open of the same file conflicts with it even within one process.
        const int writer = ::open(heldPath.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        ASSERT_EQ(::flock(writer, LOCK_EX), 0);
        // A linked folder on the way is never followed.
        tree.file("elsewhere/.x.md." + uuid + ".partial", "not below the project");
        tree.link("project/docs/linked", tree / "elsewhere");

        if (atStart) {
            // The path names a file that need not exist; its folder is what gets cleared.
            ProjectFiles::removeLeftovers(tree / "project", "docs/briefs/brief-v1.md");
            // The leftover behind this link has a matching name, so it would vanish if the link
            // were followed.
            ProjectFiles::removeLeftovers(tree / "project", "docs/linked/brief-v1.md");
        } else {
            // The new file has another name than the leftovers, so clearing covers the folder and
            // not just the target's own temporaries.
            EXPECT_EQ(ProjectFiles::createFile(tree / "project", "docs/briefs/brief-v2.md", "new"),
                      ProjectFiles::Creation::written);
        }
        ::close(writer);
        // What must remain is the planted entries not marked as removed, the locked file and,
        // after a write, the new file.
        std::vector<std::string> expected;
        for (const Entry& entry : planted) {
            if (!entry.removed) expected.push_back(entry.name);
        }
        expected.push_back(held);
        if (!atStart) expected.push_back("brief-v2.md");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(entries(tree / "project/docs/briefs"), expected);
        // The planted link points here, so this shows that clearing did not reach through it.
        EXPECT_EQ(contents(tree / "outside.md"), "the link's target");
        EXPECT_TRUE(fs::exists(tree / ("elsewhere/.x.md." + uuid + ".partial")));
    }
}

// Writes killed part way (100 times, at varying moments) leave temporary files; the next write into the
// folder removes them all: a killed writer holds its file no longer.
TEST(ProjectFiles, TheNextWriteRemovesWhatKilledWritesLeft) {
    ProjectTree tree;
    // One mebibyte makes each write long enough for a kill to land in the middle of it.
    const std::string content(1 << 20, 'x');
    const auto partials = [&] {
        const auto names = entries(tree / "project/docs/briefs");
        return std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.ends_with(".partial"); });
    };
    // The round number also sets the delay, 2000 + (kill * 7919) % 9000 microseconds: 2000 in
    // round 0, 9919 in round 1, 8838 in round 2. The kills are thus spread over different stages
    // of a write.
    for (int kill = 0; kill < 100; ++kill) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child must never leave this loop, or it would go on running the tests as a
            // second process. Both numbers go into the name so that each write has a new target
            // and does real work.
            for (int n = 0;; ++n) {
                ProjectFiles::createFile(tree / "project", "docs/briefs/" + std::to_string(kill) + "-" +
                                                               std::to_string(n) + ".md", content);
            }
        }
        ::usleep(static_cast<useconds_t>(2000 + (kill * 7919) % 9000));
        ::kill(child, SIGKILL);
        int status = 0;
        // Waiting makes sure that the child is dead, and its locks released, before the next round
        // or the final count.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    // This number is only reported on failure, as timing decides how many files are left.
    const auto left = partials();
    ProjectFiles::createFile(tree / "project", "docs/briefs/after.md", "after");
    EXPECT_EQ(partials(), 0) << left << " were left before";
}

TEST(ProjectFiles, NamesAsLongAsTheFileSystemTakesAreWritten) {
    // Each of these characters takes 3 bytes in UTF-8, so 82 make 246 bytes, and "-v12.md" brings
    // the name to 253.
    std::string cjk;
    for (int i = 0; i < 82; ++i) cjk += "\u6F22";
    // The temporary name beside each is 46 bytes longer than the name unless it is cut (at a character's end).
    for (const std::string& name : {std::string(255, 'n'), std::string(209, 'n'), std::string(210, 'n'),
                                    cjk.substr(0, 70 * 3) + "-v1.md", cjk + "-v12.md"}) {
        // File systems commonly limit a name to 255 bytes. The extra 46 are two dots, 36 for the
        // UUID and 8 for ".partial", so 209 + 46 = 255 just fits and 210 does not. Cutting the
        // 216-byte name at byte 209 would split its 70th character, which starts after byte 207.
        ASSERT_LE(name.size(), 255u);
        ProjectTree tree;
        EXPECT_EQ(ProjectFiles::createFile(tree.root(), "docs/" + name, "text\n"), ProjectFiles::Creation::written)
            << name.size();
        EXPECT_EQ(contents(tree / ("docs/" + name)), "text\n");
        EXPECT_EQ(entries(tree / "docs"), std::vector<std::string>{name}); // no temporary file left behind
    }
}

// A link occupies its name even when its target is missing, so creation reports the name as taken.
TEST(ProjectFiles, LinksAtTheTargetAreLeftAloneAndNeverWrittenThrough) {
    ProjectTree tree;
    const fs::path outside = tree.file("outside.txt", "owner's file\n");
    tree.folder("app/docs");
    tree.link("app/docs/dangling.md", tree / "nowhere.md");
    tree.link("app/docs/outside.md", outside);

    for (const std::string name : {"docs/dangling.md", "docs/outside.md"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(ProjectFiles::exists(tree / "app", name));
        EXPECT_EQ(ProjectFiles::createFile(tree / "app", name, "agent text\n"), ProjectFiles::Creation::alreadyThere);
    }
    // Writing through the dangling link would have created this file.
    EXPECT_FALSE(fs::exists(tree / "nowhere.md"));
    EXPECT_EQ(contents(outside), "owner's file\n");
    EXPECT_TRUE(fs::is_symlink(tree / "app/docs/dangling.md"));
    // The outer parentheses stop the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(entries(tree / "app/docs"), (std::vector<std::string>{"dangling.md", "outside.md"}));
}

TEST(ProjectFiles, ALinkedFolderBelowTheProjectIsRefused) {
    ProjectTree tree;
    tree.folder("elsewhere");
    tree.folder("app");
    tree.link("app/docs", tree / "elsewhere");
    // Only the last part of a path may be a link without an error; a linked folder on the way
    // throws.
    EXPECT_THROW(ProjectFiles::createFile(tree / "app", "docs/briefs/plan-v1.md", "text"), ProjectFileError);
    // Not even the briefs folder was made behind the link.
    EXPECT_TRUE(entries(tree / "elsewhere").empty());
}

TEST(ProjectFiles, AFileInTheWayOfAFolderFailsWithTheSystemsWords) {
    ProjectTree tree;
    tree.file("app/docs", "not a folder");
    try {
        ProjectFiles::createFile(tree / "app", "docs/briefs/plan-v1.md", "text");
        // Without this line the test would pass if nothing were thrown.
        FAIL() << "no error";
    } catch (const ProjectFileError& error) {
        // The message names docs, the part that is in the way, rather than the deeper briefs, and
        // ends with the system's text for ENOTDIR.
        EXPECT_EQ(error.sentence(),
                  "The folder " + (tree / "app/docs").string() + " could not be created: Not a directory.");
    }
    // The project folder itself below a file.
    tree.file("plain", "a file");
    EXPECT_THROW(ProjectFiles::createFile(tree / "plain/app", "docs/x.md", "text"), ProjectFileError);
}

TEST(ProjectFiles, PathsThatWouldLeaveTheFolderAreRefused) {
    ProjectTree tree;
    // "docs//x.md" and "./x.md" would stay inside but are refused as well, since a path must
    // consist of plain names. The last case passes its length because a string made from the bare
    // literal would stop at the NUL and become the valid path "a".
    const struct {
        std::string path;
        bool inside;
    } cases[] = {
        {"docs/briefs/a.md", true}, {"a.md", true},      {"", false},         {"/etc/x.md", false},
        {"../x.md", false},         {"docs/../../x", false}, {"docs//x.md", false}, {"./x.md", false},
        {"docs/", false},           {std::string("a\0b", 3), false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.path);
        EXPECT_EQ(ProjectFiles::isInsidePath(item.path), item.inside);
        // A refused path throws on creation but merely counts as absent when looked up.
        if (!item.inside) {
            EXPECT_THROW(ProjectFiles::createFile(tree / "app", item.path, "text"), ProjectFileError);
            EXPECT_FALSE(ProjectFiles::exists(tree / "app", item.path));
        }
    }
    // From app, "../x.md" would have landed here.
    EXPECT_FALSE(fs::exists(tree / "x.md"));
}

TEST(ProjectFiles, ReadingTakesOnlyCappedRegularUtf8FilesInsideTheFolder) {
    ProjectTree tree;
    tree.file("app/docs/a.md", "## Completion notes\nDone\n");
    tree.file("app/docs/big.md", std::string(200, 'x'));
    tree.file("app/docs/latin1.md", "caf\xe9");
    tree.fifo("app/docs/pipe.md");
    const fs::path outside = tree.file("outside.md", "outside");
    tree.link("app/docs/out.md", outside);
    tree.link("app/docs/inner.md", tree / "app/docs/a.md");

    EXPECT_EQ(ProjectFiles::readText(tree / "app", tree / "app/docs/a.md"), "## Completion notes\nDone\n");
    EXPECT_EQ(ProjectFiles::readText(tree / "app", tree / "app/docs/inner.md"), "## Completion notes\nDone\n");
    // The cap is inclusive: 200 bytes pass a limit of 200.
    EXPECT_EQ(ProjectFiles::readText(tree / "app", tree / "app/docs/big.md", 200), std::string(200, 'x'));
    for (const char* name : {"big.md", "latin1.md", "pipe.md", "out.md", "missing.md"}) {
        SCOPED_TRACE(name);
        // The same file under a limit of 100 gives nothing rather than its first part. The other
        // files are shorter than that, so each fails for its own reason: encoding, file type, a
        // link leading out, or absence.
        EXPECT_EQ(ProjectFiles::readText(tree / "app", tree / "app/docs" / name, 100), std::nullopt);
    }
}

} // namespace project_files_tests
} // namespace bw
