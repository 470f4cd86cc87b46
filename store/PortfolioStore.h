#pragma once

// The one owner of the application's database. Every operation is a synchronous call that is safe from
// any thread: operations run one at a time on the store's single connection, each as a read or as one
// write transaction (rolled back whole when it fails).

#include "store/Database.h"
#include "store/Migrations.h"
#include "store/StoreError.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace bw {

// Reads one environment variable; nothing when it is unset.
using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;
EnvironmentReader processEnvironment();

class PortfolioStore {
public:
    struct Options {
        MigrationContext migration;
        // Test hook: stop after the migration of this identifier.
        std::optional<std::string> migrateUpTo;
    };

    // The database at BRACKENWRIGHT_DATABASE when it is set and not empty (used as given), else
    // $XDG_DATA_HOME/Brackenwright/portfolio.sqlite (the folder is created).
    static std::shared_ptr<PortfolioStore> openDefault(const EnvironmentReader& environment = processEnvironment());
    // Opens (creating when missing) the file at `path` and runs the pending migrations.
    static std::shared_ptr<PortfolioStore> open(const std::filesystem::path& path, const Options& options = {});
    // A private database in memory, migrated; it has no inbox folder.
    static std::shared_ptr<PortfolioStore> inMemory(const Options& options = {});

    static Migrator makeMigrator() { return makeSchemaMigrator(); }
    // Where the default database lives; creates its folder (private to the user) when it is missing.
    static std::filesystem::path defaultDatabasePath(const EnvironmentReader& environment);

    // The folder "Inbox" beside the database file, where the companion app drops launch-plan actions.
    const std::optional<std::filesystem::path>& inboxFolder() const { return inboxFolder_; }

    // The operation pattern: a read, or one write transaction.
    template <class F>
    auto read(F&& body) {
        return database_->read(std::forward<F>(body));
    }
    template <class F>
    auto write(F&& body) {
        return database_->write(std::forward<F>(body));
    }

    Database& database() { return *database_; }

    PortfolioStore(const PortfolioStore&) = delete;
    PortfolioStore& operator=(const PortfolioStore&) = delete;

private:
    PortfolioStore(std::unique_ptr<Database> database, std::optional<std::filesystem::path> inboxFolder);

    std::unique_ptr<Database> database_;
    std::optional<std::filesystem::path> inboxFolder_;
};

} // namespace bw
