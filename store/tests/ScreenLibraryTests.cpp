/*
 * These tests run ScreenLibrary against real folders on disk: where its root lies, how saved
 * images and icons are named, and what it refuses to read, write or delete. A save returns a name
 * relative to the root, made of the product's id and a file name, and that name is what imageData
 * and remove take later. Several tests therefore place files or links outside the library, or
 * foreign entries inside it, and check what is left afterwards.
 */
#include "store/ScreenLibrary.h"
#include "store/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include <sys/stat.h>

namespace bw::screen_library_tests {
namespace {

namespace fs = std::filesystem;
using testsupport::TemporaryFolder;

// Stands in for the process environment. The map is captured by value, so the reader stays valid
// after the argument is gone. An unlisted name gives no value, which differs from one listed with
// an empty text.
EnvironmentReader environmentOf(std::map<std::string, std::string> values) {
    return [values](const char* name) -> std::optional<std::string> {
        auto found = values.find(name);
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
}

void writeFile(const fs::path& path, const std::string& text) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement
    // and complete for the next one.
    std::ofstream(path, std::ios::binary) << text;
}

// Just the first four bytes of a PNG file. Saving them succeeds, so the library does not need a
// complete image.
const std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G'};

TEST(ScreenLibrary, TheDefaultRootLiesBesideTheDatabase) {
    TemporaryFolder home;
    // The database's file name is replaced by "Screens": /data/x/portfolio.sqlite leads to
    // /data/x/Screens.
    EXPECT_EQ(ScreenLibrary::defaultLibrary(environmentOf({{"BRACKENWRIGHT_DATABASE", "/data/x/portfolio.sqlite"}}))
                  .root(),
              fs::path("/data/x/Screens"));
    const auto fallback = ScreenLibrary::defaultLibrary(
        environmentOf({{"BRACKENWRIGHT_DATABASE", ""}, {"XDG_DATA_HOME", home.path().string()}}));
    EXPECT_EQ(fallback.root(), home.path() / "Brackenwright" / "Screens");
    // Working out the root must not create it.
    EXPECT_FALSE(fs::exists(fallback.root()));
}

TEST(ScreenLibrary, TheFallbackFolderIsNewAndPrivate) {
    const auto first = ScreenLibrary::fallbackLibrary();
    const auto second = ScreenLibrary::fallbackLibrary();
    EXPECT_NE(first.root(), second.root());
    EXPECT_EQ(first.root().filename().string().rfind("BrackenwrightScreens", 0), 0u);
    struct stat info {};
    ASSERT_EQ(::stat(first.root().c_str(), &info), 0);
    // The mask drops the file-type bits, and 0700 leaves access to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The library made these folders itself, so the test has to delete them.
    fs::remove_all(first.root());
    fs::remove_all(second.root());
}

TEST(ScreenLibrary, SavesMakeNewNamesWithTheirExtension) {
    TemporaryFolder folder;
    const ScreenLibrary library(folder.path() / "Screens");
    const Uuid product = Uuid::random();
    struct Case {
        std::string given;
        std::string stored;
    };
    // "jpeg" is shortened to "jpg". The comparison is case-sensitive: "PNG" is not taken for "png"
    // and is stored as "jpg".
    for (const Case& c : std::vector<Case>{{"png", "png"}, {"jpg", "jpg"}, {"jpeg", "jpg"}, {"PNG", "jpg"}}) {
        const std::string name = library.save(bytes, product, c.given);
        // A UUID's text has 36 characters, and the slash makes 37.
        EXPECT_EQ(name.substr(0, 37), product.text() + "/") << c.given;
        EXPECT_TRUE(Uuid::parse(fs::path(name).stem().string())) << name;
        EXPECT_EQ(fs::path(name).extension(), "." + c.stored) << c.given;
        EXPECT_EQ(library.imageData(name), bytes);
    }
    // Two saves of the same bytes leave two files, and no temporary file stays behind.
    EXPECT_NE(library.save(bytes, product, "png"), library.save(bytes, product, "png"));
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(library.root() / product.text())) {
        // A leading dot would mark a temporary file left over from a save.
        EXPECT_NE(entry.path().filename().string().front(), '.');
        ++files;
    }
    // Four files from the cases and two from the repeated save.
    EXPECT_EQ(files, 6u);
}

TEST(ScreenLibrary, IconsReplaceEachOtherUnderAFixedName) {
    TemporaryFolder folder;
    const ScreenLibrary library(folder.path());
    const Uuid product = Uuid::random();
    // The icon has no extension and one fixed name per product, so its path is known without
    // storing it.
    EXPECT_EQ(library.iconURL(product), folder.path() / product.text() / "icon");
    library.saveIcon({1}, product);
    library.saveIcon({2, 3}, product);
    // The second icon is one byte longer than the first and must come back whole, with nothing of
    // the first.
    EXPECT_EQ(library.imageData(product.text() + "/icon"), (std::vector<std::uint8_t>{2, 3}));
}

TEST(ScreenLibrary, NamesThatWouldLeaveTheLibraryAreRefused) {
    TemporaryFolder folder;
    const ScreenLibrary library(folder.path() / "Screens");
    // The folder has to exist for "A/../../outside.png" to lead to the real file, so a refusal
    // comes from the name and not from a missing path.
    fs::create_directories(library.root() / "A");
    writeFile(folder.path() / "outside.png", "secret");
    // Two ways of climbing out, an absolute path, and the empty name, which would stand for the
    // root itself.
    for (const std::string& name : {std::string("../outside.png"), std::string("A/../../outside.png"),
                                   (folder.path() / "outside.png").string(), std::string("")}) {
        EXPECT_FALSE(ScreenLibrary::isSafeRelativeName(name)) << name;
        EXPECT_FALSE(library.fileURL(name)) << name;
        EXPECT_FALSE(library.imageData(name)) << name;
        // Deletion skips a refused name without an error; the check after the loop shows that the
        // outside file survived.
        library.remove({name});
    }
    EXPECT_TRUE(fs::exists(folder.path() / "outside.png"));
    // Two dots are refused as a whole path component, not as the start of a longer file name.
    EXPECT_TRUE(ScreenLibrary::isSafeRelativeName("A/..b.png"));
}

TEST(ScreenLibrary, ADeletionGoesOnPastMissingFiles) {
    TemporaryFolder folder;
    const ScreenLibrary library(folder.path());
    const Uuid product = Uuid::random();
    const auto first = library.save(bytes, product, "png");
    const auto second = library.save(bytes, product, "jpg");
    library.remove({first});
    EXPECT_FALSE(library.imageData(first));
    // The first file is already gone, and this must not keep the second from being deleted.
    library.remove({first, second});
    EXPECT_FALSE(library.imageData(second));
    library.remove({});
}

TEST(ScreenLibrary, RemovingFoldersKeepsTheKeptProductsAndForeignEntries) {
    TemporaryFolder folder;
    const ScreenLibrary library(folder.path());
    const Uuid kept = Uuid::random();
    const Uuid gone = Uuid::random();
    library.save(bytes, kept, "png");
    library.saveIcon(bytes, gone);
    fs::create_directories(folder.path() / "notes");
    writeFile(folder.path() / ".DS_Store", "x");
    // A plain file, not a folder, whose name is nevertheless a UUID outside the kept ones.
    writeFile(folder.path() / Uuid::random().text(), "loose");

    library.removeFolders({kept});
    EXPECT_TRUE(fs::exists(folder.path() / kept.text()));
    EXPECT_FALSE(fs::exists(folder.path() / gone.text()));
    EXPECT_TRUE(fs::exists(folder.path() / "notes"));
    EXPECT_TRUE(fs::exists(folder.path() / ".DS_Store"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.path())) ++entries;
    // The kept folder, notes and .DS_Store. The loose file is gone too, so the name decides what
    // is removed, whether the entry is a folder or not.
    EXPECT_EQ(entries, 3u);

    // A root that does not exist is not an error.
    ScreenLibrary(folder.path() / "missing").removeFolders({});
}

TEST(ScreenLibrary, AProductFolderThatIsALinkIsNotWrittenThrough) {
    TemporaryFolder folder;
    TemporaryFolder elsewhere;
    const ScreenLibrary library(folder.path());
    const Uuid product = Uuid::random();
    // The product's folder is a link to a place outside the library. A save that followed it would
    // write there, so both kinds of save must throw and leave the target empty.
    fs::create_directory_symlink(elsewhere.path(), folder.path() / product.text());
    EXPECT_THROW(library.save(bytes, product, "png"), ScreenLibraryError);
    EXPECT_THROW(library.saveIcon(bytes, product), ScreenLibraryError);
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

} // namespace
} // namespace bw::screen_library_tests
