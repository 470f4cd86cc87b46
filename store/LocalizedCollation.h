#pragma once

// The collation that orders names as people read them: by the rules of the user's locale, without regard
// to case. Registered on every connection of the store under `localizedCollationName`.

#include <string_view>

struct sqlite3;

namespace bw {

inline constexpr std::string_view localizedCollationName = "localizedCaseInsensitiveCompare";

// Registers the collation on the connection; throws DatabaseError when SQLite refuses it.
void registerLocalizedCollation(sqlite3* connection);

// The comparison behind the collation: negative, zero or positive as `a` sorts before, with or after `b`.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);

} // namespace bw
