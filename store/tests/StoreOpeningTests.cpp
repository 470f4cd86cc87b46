/*
 * Exercises how a store is opened: where its database file lies, which folders get created, where
 * the inbox is and how many migrations are applied. The environment is passed in as a function, so
 * the tests set variables without touching those of the process. Files go into temporary folders,
 * and results are checked through the file system and the count of applied migrations. A last test
 * covers the text, equality and hash of StoreError.
 */
#include "store/PortfolioStore.h"
#include "store/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace bw {
namespace {

using testsupport::count;
using testsupport::TemporaryFolder;

// The lambda holds its own copy of the map, so the reader stays valid after the argument is gone.
// A variable missing from the map reads as unset, while one mapped to an empty string is returned
// as such; the path rules have to treat the two alike.
EnvironmentReader environment(std::map<std::string, std::string> values) {
    return [values](const char* name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

TEST(StoreOpening, DefaultPathFollowsTheEnvironment) {
    TemporaryFolder folder;
    const std::string data = (folder.path() / "data").string();
    const std::string home = (folder.path() / "home").string();
    struct Case {
        const char* name;
        std::map<std::string, std::string> variables;
        std::filesystem::path expected;
    };
    const std::vector<Case> cases = {
        {"the override is used as given", {{"BRACKENWRIGHT_DATABASE", "~/db/$X.sqlite"}, {"XDG_DATA_HOME", data}},
         "~/db/$X.sqlite"},
        {"an empty override counts as unset", {{"BRACKENWRIGHT_DATABASE", ""}, {"XDG_DATA_HOME", data}},
         std::filesystem::path(data) / "Brackenwright" / "portfolio.sqlite"},
        {"no data folder set: the home's", {{"HOME", home}},
         std::filesystem::path(home) / ".local" / "share" / "Brackenwright" / "portfolio.sqlite"},
        {"a relative data folder is ignored", {{"HOME", home}, {"XDG_DATA_HOME", "relative"}},
         std::filesystem::path(home) / ".local" / "share" / "Brackenwright" / "portfolio.sqlite"},
    };
    // Asking for the path also creates the application folder, and the checks after the loop rely
    // on that side effect.
    for (const auto& test : cases) {
        EXPECT_EQ(PortfolioStore::defaultDatabasePath(environment(test.variables)), test.expected) << test.name;
    }
    // The application folder is made, private to the owner; no folder is made for the override.
    const auto made = std::filesystem::path(data) / "Brackenwright";
    ASSERT_TRUE(std::filesystem::is_directory(made));
    // The mask drops special bits such as set-group-ID, which a new folder can inherit from its
    // parent, and leaves the nine permission bits. They must equal 0700.
    EXPECT_EQ(std::filesystem::status(made).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // The standard library does not expand the tilde, so this looks for a folder literally named
    // "~" in the working directory, where an override taken as given would have put it.
    EXPECT_FALSE(std::filesystem::exists("~/db"));
}

TEST(StoreOpening, OpenDefaultCreatesAMigratedDatabaseInTheDataFolder) {
    TemporaryFolder folder;
    auto store = PortfolioStore::openDefault(environment({{"XDG_DATA_HOME", folder.path().string()}}));
    const auto file = folder.path() / "Brackenwright" / "portfolio.sqlite";
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(store->inboxFolder(), folder.path() / "Brackenwright" / "Inbox");
    // The table has one row per applied migration, so adding a migration means raising this number
    // here and in the test that stops early.
    EXPECT_EQ(count(store->database(), "SELECT COUNT(*) FROM appliedMigration"), 29);
}

TEST(StoreOpening, OverrideInAMissingFolderFailsAndMakesNoFolder) {
    TemporaryFolder folder;
    const auto missing = folder.path() / "missing";
    try {
        PortfolioStore::openDefault(
            environment({{"BRACKENWRIGHT_DATABASE", (missing / "portfolio.sqlite").string()}}));
        // This records the failure without leaving the test, so the check that no folder was made
        // still runs.
        ADD_FAILURE() << "opened";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.kind(), DatabaseErrorKind::sqlite);
        EXPECT_FALSE(error.sentence().empty());
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(StoreOpening, InboxLiesBesideTheFileWhetherOrNotItExists) {
    TemporaryFolder folder;
    // The inbox follows from the folder of the database file and not from its name, and opening
    // the store does not create it.
    auto store = PortfolioStore::open(folder.path() / "elsewhere.db");
    EXPECT_EQ(store->inboxFolder(), folder.path() / "Inbox");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "Inbox"));
}

TEST(StoreOpening, InMemoryStoresAreSeparateAndHaveNoInbox) {
    auto first = PortfolioStore::inMemory();
    auto second = PortfolioStore::inMemory();
    EXPECT_FALSE(first->inboxFolder());
    // The row is written through the first store only. A count of zero in the second shows that
    // the two do not share one memory database.
    first->write([](Connection& c) {
        c.execute("INSERT INTO product (id, name, summary, createdAt) VALUES (X'01', 'A', '', '2024-01-01')");
    });
    EXPECT_EQ(count(first->database(), "SELECT COUNT(*) FROM product"), 1);
    EXPECT_EQ(count(second->database(), "SELECT COUNT(*) FROM product"), 0);
}

TEST(StoreOpening, MigrateUpToStopsEarlyAndALaterOpenFinishes) {
    TemporaryFolder folder;
    const auto path = folder.path() / "portfolio.sqlite";
    PortfolioStore::Options options;
    options.migrateUpTo = "v7-roadmap";
    // The temporary store lives until the end of the statement, long enough for the query on its
    // database. The early stop includes the named migration, giving 7, and the next open adds the
    // remaining 22.
    EXPECT_EQ(count(PortfolioStore::open(path, options)->database(), "SELECT COUNT(*) FROM appliedMigration"), 7);
    EXPECT_EQ(count(PortfolioStore::open(path)->database(), "SELECT COUNT(*) FROM appliedMigration"), 29);
}

TEST(StoreError, ProductNotFoundCarriesItsSentence) {
    StoreError error = StoreError::productNotFound();
    EXPECT_EQ(error.sentence(), "That product no longer exists.");
    EXPECT_EQ(error, StoreError(StoreErrorCase::productNotFound));
    // Equal errors must have equal hashes, or they could not serve as keys in unordered
    // containers.
    EXPECT_EQ(std::hash<StoreError>{}(error), std::hash<StoreError>{}(StoreError::productNotFound()));
}

} // namespace
} // namespace bw
