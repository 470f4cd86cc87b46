#pragma once

// How project folders are read, for every reader in this component: links are never followed out of the
// project folder, only regular files are ever opened (never a FIFO, device or socket), and reads are bounded.

#include "base/Date.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw::ProjectFolder {

enum class EntryKind { folder, file, link, other, unknown };

// One entry of a folder as the file system has it: a link is an entry of its own, never its target.
struct Entry {
    std::string name;
    EntryKind kind = EntryKind::unknown;
    std::optional<Date> modified; // unknown when the entry could not be examined
};

// The folder's direct entries, sorted by name (byte order, which is code point order), hidden ones included.
// The folder itself may be reached through a link only when `followLink`. Nothing when it cannot be listed.
std::optional<std::vector<Entry>> list(const std::filesystem::path& folder, bool followLink = true);

enum class Step { descend, next, stop };

// A pre-order walk below `folder`: every entry with its depth (1 directly inside), entries of one folder in
// name order. The visitor says whether to descend into a folder it is given (anything else is never
// descended into), to go on, or to stop. Links are entries, never descended into. Entries whose name
// begins with "." are left out unless `includeHidden`. Folders that cannot be listed are passed over.
void walk(const std::filesystem::path& folder, bool includeHidden,
          const std::function<Step(const std::filesystem::path& path, const Entry& entry, int depth)>& visit);

// Unicode lower case of a name or path; ASCII, the usual case, without a detour through ICU.
std::string lowercased(std::string_view text);

// The part of the name after its last ".", or "" when it has none (a leading "." starts no extension).
std::string pathExtension(std::string_view name);

// "." and ".." resolved without touching the file system, and no trailing "/".
std::filesystem::path standardized(const std::filesystem::path& path);
// Whether `path` is `folder` or lies below it, comparing standardised paths.
bool isInside(const std::filesystem::path& folder, const std::filesystem::path& path);

// A regular file's bytes, at most the limit asked for.
struct FileBytes {
    std::string bytes;
    bool truncated = false; // the file holds more than was read
    Date modified;
};

// A folder whose files are read: a path inside it counts only when it resolves (links followed) to
// somewhere inside the folder's own real path.
class Root {
public:
    explicit Root(const std::filesystem::path& folder);

    // The real path of an existing `path` that resolves inside the folder.
    std::optional<std::filesystem::path> resolve(const std::filesystem::path& path) const;
    // The modification date of a regular file that resolves inside the folder.
    std::optional<Date> regularFileDate(const std::filesystem::path& path) const;
    // The first `maxBytes` bytes of a regular file that resolves inside the folder. Anything else (missing,
    // outside, not a regular file, unreadable) gives nothing; nothing but regular files is ever opened.
    std::optional<FileBytes> read(const std::filesystem::path& file, std::size_t maxBytes) const;

private:
    std::optional<std::filesystem::path> real_;
};

// A date from the file system's seconds and nanoseconds; saturates beyond what a date holds.
Date dateFromFileTime(long long seconds, long nanoseconds);

} // namespace bw::ProjectFolder
