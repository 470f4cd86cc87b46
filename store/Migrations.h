#pragma once

// The ordered, named migrations that build and change the schema, and the runner that applies the ones a
// database has not recorded yet.

#include "base/Date.h"
#include "base/Uuid.h"
#include "store/Database.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// What migrations that create rows need: the time and new identifiers.
struct MigrationContext {
    Clock now = systemClock();
    std::function<Uuid()> newID = [] { return Uuid::random(); };
};

struct Migration {
    std::string identifier;
    std::function<void(Connection&, const MigrationContext&)> body;
};

// The table in which the runner records applied migrations (one TEXT column `identifier`).
inline constexpr std::string_view appliedMigrationTable = "appliedMigration";

class Migrator {
public:
    using Body = std::function<void(Connection&, const MigrationContext&)>;

    // Registering an identifier twice is a programming error (std::logic_error).
    void registerMigration(std::string identifier, Body body);
    const std::vector<Migration>& migrations() const { return migrations_; }

    // Applies, in registration order, every migration the database has not recorded, each in its own
    // transaction with foreign keys switched off and checked before the commit. With `upTo`, stops after
    // the migration of that identifier. The first failure rolls its migration back and is thrown.
    void migrate(Database& database, const MigrationContext& context = {},
                 std::optional<std::string_view> upTo = std::nullopt) const;

    // The identifiers recorded in the database, in no particular order.
    static std::vector<std::string> appliedIdentifiers(Database& database);

private:
    std::vector<Migration> migrations_;
};

// The migrations of the schema, in order.
Migrator makeSchemaMigrator();

} // namespace bw
