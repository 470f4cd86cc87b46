#include "context/SpecExportWriter.h"

#include "ProjectTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <set>
#include <stdexcept>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Running writes are recorded in a state folder of this test program's own.
class PrivateStateFolder : public ::testing::Environment {
public:
    void SetUp() override { ::setenv("XDG_STATE_HOME", state_.root().c_str(), 1); }

private:
    ProjectTree state_;
};
[[maybe_unused]] const auto* const stateFolder = ::testing::AddGlobalTestEnvironment(new PrivateStateFolder);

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
    EXPECT_EQ(moves, 5); // three in, the third failing, and the two placed files back out
    EXPECT_EQ(ProjectTree::snapshot(tree.root()),
              (std::map<std::string, std::string>{{"project/", ""}, {"project/README.md", "readme"}}));
}

// An earlier copy that cannot be put back is kept, with its staging folder, and the error says where; the
// next export puts it back.
TEST(SpecExportWriter, EarlierCopyThatCannotBePutBackIsKept) {
    ProjectTree tree;
    ProjectTree pending;
    tree.file("dest/design.md", "the owner's design");
    int moves = 0;
    SpecExportWriter::Steps steps;
    steps.pending = pending.root();
    steps.move = [&](const fs::path& from, const fs::path& to) {
        ++moves;
        // Moves: requirements in (1), design aside (2), design in (3), tasks in (4) fails; putting the
        // earlier design back fails too.
        if (moves == 4 || from.filename() == "previous-design.md") return EIO;
        return SpecExportWriter::moveItem(from, to);
    };
    std::string sentence;
    try {
        SpecExportWriter::writeSpecExport(kiroFiles(), tree / "dest", steps);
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

    SpecExportWriter::finishInterruptedExports(pending.root());
    EXPECT_EQ(ProjectTree::snapshot(tree / "dest"),
              (std::map<std::string, std::string>{{"design.md", "the owner's design"}}));
    EXPECT_TRUE(ProjectTree::snapshot(pending.root()).empty());
}

TEST(SpecExportWriter, StagingFolderIsPrivateAndInsideTheDestination) {
    ProjectTree tree;
    tree.folder("project/specs/001-x");
    const fs::path staging = SpecExportWriter::makeStagingFolder(tree / "project/specs/001-x");
    EXPECT_EQ(staging.parent_path(), tree / "project/specs/001-x");
    EXPECT_TRUE(staging.filename().string().starts_with(".brackenwright-export-"));
    struct stat info {};
    ASSERT_EQ(::stat(staging.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_NE(SpecExportWriter::makeStagingFolder(tree / "project/specs/001-x"), staging);
    SpecExportWriter::removeQuietly(staging);
    EXPECT_FALSE(fs::exists(staging));
}

// The write is cut short by SIGKILL after each change it makes on disk, in a child process. Before the
// next start finishes it, the owner's other files are untouched; after it, the destination is exactly as
// it was or fully updated, and neither staging folders, set-aside copies nor records are left.
TEST(SpecExportWriter, InterruptedWriteEndsAsItWasOrFullyUpdated) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> before; // below the project folder
    };
    const std::vector<Case> cases = {
        {"replacing", {{"f/design.md", "# Design\nOld.\n"}, {"f/tasks.md", "old tasks"}, {"f/notes.md", "mine"}}},
        {"new folder", {{"README.md", "readme"}}},
    };
    for (const Case& c : cases) {
        const auto prepare = [&c](ProjectTree& tree) {
            for (const auto& [path, text] : c.before) tree.file("project/" + path, text);
        };
        ProjectTree reference;
        prepare(reference);
        const auto before = ProjectTree::snapshot(reference.root());
        SpecExportWriter::Steps counting;
        int changes = 0;
        counting.changed = [&changes] { ++changes; };
        SpecExportWriter::writeSpecExport(kiroFiles(), reference / "project/.kiro/specs/f", counting);
        const auto after = ProjectTree::snapshot(reference.root());
        ASSERT_GT(changes, 5) << c.name;

        std::set<std::string> outcomes;
        for (int stop = 1; stop <= changes; ++stop) {
            ProjectTree tree;
            ProjectTree pending;
            prepare(tree);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                SpecExportWriter::Steps steps;
                steps.pending = pending.root();
                int seen = 0;
                steps.changed = [&seen, stop] {
                    if (++seen == stop) ::kill(::getpid(), SIGKILL);
                };
                try {
                    SpecExportWriter::writeSpecExport(kiroFiles(), tree / "project/.kiro/specs/f", steps);
                } catch (...) {
                }
                ::_exit(3);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.name << " at " << stop;
            if (c.before.contains("f/notes.md")) {
                std::ifstream notes(tree / "project/f/notes.md");
                EXPECT_EQ(std::string(std::istreambuf_iterator<char>(notes), {}), "mine");
            }

            SpecExportWriter::finishInterruptedExports(pending.root());
            const auto settled = ProjectTree::snapshot(tree.root());
            EXPECT_TRUE(settled == before || settled == after) << c.name << " killed after change " << stop;
            outcomes.insert(settled == before ? "as it was" : "updated");
            EXPECT_TRUE(leftovers(tree.root()).empty()) << c.name << " at " << stop;
            EXPECT_TRUE(ProjectTree::snapshot(pending.root()).empty()) << c.name << " at " << stop;
        }
        EXPECT_EQ(outcomes, (std::set<std::string>{"as it was", "updated"})) << c.name;
    }
}

// The lines a write or a settling logged.
struct Notes {
    std::vector<std::string> lines;
    SpecExportWriter::Log log() {
        return [this](const std::string& line) { lines.push_back(line); };
    }
    bool mention(const std::string& text) const {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
    }
};

// A project folder can hold anything: a staging folder planted in it, with a journal naming the owner's
// notes.md and a notes.md of its own, is not this user's export and is left alone, and so are the owner's files.
TEST(SpecExportWriter, UnrecordedStagingFoldersAreLeftAlone) {
    ProjectTree tree;
    ProjectTree pending;
    const std::string planted = "project/.kiro/specs/f/.brackenwright-export-0F8E6A52-3C1B-4D7E-9A2F-5B6C7D8E9F01";
    tree.file("project/.kiro/specs/f/notes.md", "the owner's notes");
    tree.file("project/.kiro/specs/f/design.md", "# Design\nOld.\n");
    tree.file(planted + "/journal", "[\"notes.md\"]");
    tree.file(planted + "/notes.md", "planted");
    tree.file(planted + "/previous-design.md", "planted design");
    tree.folder("project/.kiro/specs/f/.brackenwright-export-B2");
    tree.file("project/.kiro/specs/f/.brackenwright-export-C3", "not a folder");
    const auto before = ProjectTree::snapshot(tree / "project/.kiro/specs/f");

    Notes notes;
    SpecExportWriter::Steps steps;
    steps.pending = pending.root();
    steps.log = notes.log();
    SpecExportWriter::writeSpecExport(kiroFiles(), tree / "project/.kiro/specs/f", steps);
    SpecExportWriter::finishInterruptedExports(pending.root(), notes.log());

    auto expected = before;
    expected["requirements.md"] = "# Requirements\n";
    expected["design.md"] = "# Design\nNew.\n";
    expected["tasks.md"] = "# Tasks\n";
    EXPECT_EQ(ProjectTree::snapshot(tree / "project/.kiro/specs/f"), expected);
    EXPECT_TRUE(notes.mention(".brackenwright-export-0F8E6A52-3C1B-4D7E-9A2F-5B6C7D8E9F01")) << notes.lines.size();
    EXPECT_TRUE(notes.mention(".brackenwright-export-B2"));
    EXPECT_TRUE(ProjectTree::snapshot(pending.root()).empty());
}

// Records not as a write writes them touch nothing: a NUL that would cut a path short, a staging name with a
// separator or not of the exact random form, a destination not absolute or not standard, created folders that
// are not the destination and its ancestors, file names that leave the folder. They are left and logged.
TEST(SpecExportWriter, RecordsNotAsAWriteWritesThemTouchNothing) {
    const std::string uuid = "0F8E6A52-3C1B-4D7E-9A2F-5B6C7D8E9F01";
    const std::string staging = ".brackenwright-export-" + uuid;
    struct Case {
        const char* name;
        std::string json; // "VICTIM" stands for the victim folder's path
    };
    const auto record = [&](const std::string& destination, const std::string& name, const std::string& created,
                            const std::string& names) {
        return "{\"destination\":\"" + destination + "\",\"stagingName\":\"" + name + "\",\"created\":[" + created +
               "],\"names\":[" + names + "]}";
    };
    const std::vector<Case> cases = {
        {"an older record with a NUL", "{\"staging\":\"VICTIM\\u0000/" + staging + "\",\"created\":[]}"},
        {"a NUL in the destination", record("VICTIM\\u0000/x", staging, "", "\"notes.md\"")},
        {"a NUL in the staging name", record("VICTIM", staging + "\\u0000", "", "\"notes.md\"")},
        {"a separator in the staging name", record("VICTIM/sub", "../" + staging, "", "\"notes.md\"")},
        {"a staging name of another form", record("VICTIM", ".brackenwright-export-", "", "\"notes.md\"")},
        {"a lower-case UUID", record("VICTIM", ".brackenwright-export-0f8e6a52-3c1b-4d7e-9a2f-5b6c7d8e9f01", "",
                                     "\"notes.md\"")},
        {"a relative destination", record("victim", staging, "", "\"notes.md\"")},
        {"a destination not standard", record("VICTIM/sub/..", staging, "", "\"notes.md\"")},
        {"created folders elsewhere", record("VICTIM/sub", staging, "\"VICTIM/empty\"", "")},
        {"a NUL in a created folder", record("VICTIM", staging, "\"VICTIM\\u0000/x\"", "")},
        {"a name that leaves the folder", record("VICTIM/sub", staging, "", "\"../notes.md\"")},
        {"staged inodes that do not fit",
         "{\"staged\":[1,2]," + record("VICTIM", staging, "", "\"notes.md\"").substr(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectTree tree;
        ProjectTree pending;
        tree.file("victim/notes.md", "the owner's notes");
        tree.folder("victim/empty");
        tree.file("victim/sub/keep.md", "kept");
        tree.file("victim/" + staging + "/notes.md", "the owner's too");
        tree.folder("victim/" + staging + "/in");
        const auto before = ProjectTree::snapshot(tree.root());
        std::string json = c.json;
        for (std::size_t at; (at = json.find("VICTIM")) != std::string::npos;) {
            json.replace(at, 6, (tree / "victim").string());
        }
        pending.file("0F8E6A52-3C1B-4D7E-9A2F-5B6C7D8E9F09.export", json);
        Notes notes;
        SpecExportWriter::finishInterruptedExports(pending.root(), notes.log());
        EXPECT_EQ(ProjectTree::snapshot(tree.root()), before);
        EXPECT_TRUE(notes.mention("0F8E6A52-3C1B-4D7E-9A2F-5B6C7D8E9F09.export"));
        EXPECT_EQ(ProjectTree::snapshot(pending.root()).size(), 1u);
    }
}

// A write cut off once every file was staged is completed from its record, but only with the files it staged:
// a file put in the staging folder in the place of one (another inode), and whatever else is in it, stay there,
// and the owner's file the planted one would have replaced stays in place.
TEST(SpecExportWriter, CompletingMovesOnlyTheFilesTheWriteStaged) {
    ProjectTree tree;
    ProjectTree pending;
    tree.file("dest/design.md", "the owner's design");
    tree.file("dest/notes.md", "the owner's notes");
    SpecExportWriter::Steps steps;
    steps.pending = pending.root();
    int changes = 0;
    // Changes: the record, the folder, the staging folder, three staged files, the record once all are staged.
    steps.changed = [&changes] {
        if (++changes == 7) throw std::runtime_error("cut off");
    };
    EXPECT_THROW(SpecExportWriter::writeSpecExport(kiroFiles(), tree / "dest", steps), std::runtime_error);
    const auto kept = leftovers(tree / "dest");
    ASSERT_EQ(kept.size(), 1u);
    const fs::path staging = kept.front();
    // The staged file is kept elsewhere, so the planted one cannot be given its inode again.
    fs::rename(staging / "design.md", tree / "staged design");
    tree.file("dest/" + staging.filename().string() + "/design.md", "planted design");
    tree.file("dest/" + staging.filename().string() + "/previous-notes.md", "planted notes");
    tree.file("dest/" + staging.filename().string() + "/extra.md", "extra");

    Notes notes;
    SpecExportWriter::finishInterruptedExports(pending.root(), notes.log());
    const std::string folder = staging.filename().string() + "/";
    EXPECT_EQ(ProjectTree::snapshot(tree / "dest"),
              (std::map<std::string, std::string>{{"requirements.md", "# Requirements\n"},
                                                  {"tasks.md", "# Tasks\n"},
                                                  {"design.md", "the owner's design"},
                                                  {"notes.md", "the owner's notes"},
                                                  {folder, ""},
                                                  {folder + "design.md", "planted design"},
                                                  {folder + "previous-notes.md", "planted notes"},
                                                  {folder + "extra.md", "extra"}}));
    EXPECT_TRUE(notes.mention(staging.string()));
    EXPECT_TRUE(ProjectTree::snapshot(pending.root()).empty());
}

// An earlier copy set aside goes only when the file the write staged took its place: when another file is there
// instead, the earlier copy is kept (and stays recorded) however far the write had come.
TEST(SpecExportWriter, AnEarlierCopyGoesOnlyWhenTheNewFileTookItsPlace) {
    ProjectTree tree;
    ProjectTree pending;
    tree.file("dest/design.md", "the owner's design");
    SpecExportWriter::Steps steps;
    steps.pending = pending.root();
    int changes = 0;
    // Changes: the record, the folder, the staging folder, three staged files, the record again, requirements
    // in, design set aside.
    steps.changed = [&changes] {
        if (++changes == 9) throw std::runtime_error("cut off");
    };
    EXPECT_THROW(SpecExportWriter::writeSpecExport(kiroFiles(), tree / "dest", steps), std::runtime_error);
    const auto kept = leftovers(tree / "dest");
    const auto staging = std::find_if(kept.begin(), kept.end(), [](const std::string& path) {
        return fs::path(path).filename().string().starts_with(".brackenwright-export-");
    });
    ASSERT_NE(staging, kept.end());
    ASSERT_TRUE(fs::exists(fs::path(*staging) / "previous-design.md"));
    // The staged file is kept elsewhere, so the planted one cannot be given its inode again.
    fs::rename(fs::path(*staging) / "design.md", tree / "staged design");
    tree.file("dest/" + fs::path(*staging).filename().string() + "/design.md", "planted design");
    tree.file("dest/design.md", "someone else's design");

    Notes notes;
    SpecExportWriter::finishInterruptedExports(pending.root(), notes.log());
    std::ifstream copy(fs::path(*staging) / "previous-design.md");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "the owner's design");
    std::ifstream other(tree / "dest/design.md");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(other), {}), "someone else's design");
    EXPECT_TRUE(notes.mention("previous-design.md"));
    EXPECT_EQ(ProjectTree::snapshot(pending.root()).size(), 1u);
}

// The files get the mode the user's umask gives, as every other file written into a project folder.
TEST(SpecExportWriter, FilesHaveTheModeTheUmaskGives) {
    for (const mode_t mask : {mode_t{022}, mode_t{027}}) {
        ProjectTree tree;
        const mode_t previous = ::umask(mask);
        SpecExportWriter::writeSpecExport(kiroFiles(), tree / "dest");
        ::umask(previous);
        for (const SpecFile& file : kiroFiles()) {
            struct stat info {};
            ASSERT_EQ(::stat((tree / "dest" / file.name).c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << file.name;
        }
    }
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
