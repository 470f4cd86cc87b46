#include "store/PortfolioStore.h"

#include "store/ChangeTracking.h"

#include <cstdlib>
#include <system_error>

namespace bw {

namespace {

std::optional<std::string> nonEmpty(const EnvironmentReader& environment, const char* name) {
    auto value = environment(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

[[noreturn]] void failLocation(const std::string& what) {
    throw DatabaseError(DatabaseErrorKind::location, "The folder for the database could not be made: " + what + ".");
}

// Indexes for the reads every AI job makes (routing history, usage sums) and for the declined history: they
// keep those reads to the rows they need however long the history grows. They add no behaviour, so they sit
// outside the numbered migrations and are made, when missing, after them.
void ensureQueryIndexes(Database& database) {
    database.exclusive([](Connection& c) {
        c.execute("CREATE INDEX IF NOT EXISTS \"usageEntry_on_createdAt\" ON \"usageEntry\" (\"createdAt\")");
        c.execute("CREATE INDEX IF NOT EXISTS \"agentJob_on_status_finishedAt\" ON \"agentJob\" (\"status\", \"finishedAt\")");
        // The declined recommendations, read a page at a time by the Parked Log and counted per product.
        c.execute("CREATE INDEX IF NOT EXISTS \"recommendation_on_status_declinedAt\" ON \"recommendation\" "
                  "(\"status\", \"declinedAt\")");
        c.execute("CREATE INDEX IF NOT EXISTS \"recommendation_on_status_productID\" ON \"recommendation\" "
                  "(\"status\", \"productID\")");
    });
}

void migrate(Database& database, const PortfolioStore::Options& options) {
    PortfolioStore::makeMigrator().migrate(database, options.migration, options.migrateUpTo);
    if (options.migrateUpTo) return;
    ensureQueryIndexes(database);
    ensureChangeTracking(database);
}

} // namespace

EnvironmentReader processEnvironment() {
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        return std::string(value);
    };
}

std::filesystem::path PortfolioStore::defaultDatabasePath(const EnvironmentReader& environment) {
    if (auto path = nonEmpty(environment, databaseVariable)) return std::filesystem::path(*path);

    // The XDG data folder: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
    std::filesystem::path dataHome;
    if (auto xdg = nonEmpty(environment, "XDG_DATA_HOME"); xdg && std::filesystem::path(*xdg).is_absolute()) {
        dataHome = *xdg;
    } else if (auto home = nonEmpty(environment, "HOME")) {
        dataHome = std::filesystem::path(*home) / ".local" / "share";
    } else {
        failLocation("no home folder is set");
    }
    const std::filesystem::path folder = dataHome / "Brackenwright";
    std::error_code error;
    std::filesystem::create_directories(dataHome, error);
    if (!error && std::filesystem::create_directory(folder, error)) {
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                     error);
    }
    if (error || !std::filesystem::is_directory(folder)) {
        failLocation(folder.string() + (error ? " (" + error.message() + ")" : ""));
    }
    return folder / "portfolio.sqlite";
}

PortfolioStore::PortfolioStore(std::unique_ptr<Database> database, std::optional<std::filesystem::path> inboxFolder)
    : database_(std::move(database)), inboxFolder_(std::move(inboxFolder)) {}

std::shared_ptr<PortfolioStore> PortfolioStore::openDefault(const EnvironmentReader& environment) {
    return open(defaultDatabasePath(environment));
}

std::shared_ptr<PortfolioStore> PortfolioStore::open(const std::filesystem::path& path, const Options& options) {
    auto database = Database::open(path.string());
    std::filesystem::path inbox = std::filesystem::absolute(path).parent_path() / "Inbox";
    migrate(*database, options);
    return std::shared_ptr<PortfolioStore>(new PortfolioStore(std::move(database), std::move(inbox)));
}

std::shared_ptr<PortfolioStore> PortfolioStore::inMemory(const Options& options) {
    if (options.migrateUpTo) {
        auto database = Database::openInMemory();
        migrate(*database, options);
        return std::shared_ptr<PortfolioStore>(new PortfolioStore(std::move(database), std::nullopt));
    }
    // Migrating an empty database gives the same schema and rows every time (with no rows to carry over, its
    // steps read no clock and make no identifiers), so each store in memory starts as a copy of one migrated once
    // per process: a migration takes over a tenth of a second with the sanitizers, and a test makes a store or more.
    static const std::unique_ptr<Database> migratedEmpty = [] {
        auto database = Database::openInMemory();
        migrate(*database, {});
        return database;
    }();
    return std::shared_ptr<PortfolioStore>(
        new PortfolioStore(Database::openInMemoryCopy(*migratedEmpty), std::nullopt));
}

} // namespace bw
