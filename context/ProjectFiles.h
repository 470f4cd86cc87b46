#pragma once

// Files handed to coding agents inside a project folder: created once and never replaced, and read back while
// the agent works on them. Below the folder no link is ever followed on the way to a new file, a relative path
// can only name a place inside the folder, and reading opens nothing but capped regular files.

#include "base/Error.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace bw {

// A file or folder the file system would not create; the sentence carries the system's own description.
class ProjectFileError : public Error {
public:
    explicit ProjectFileError(const std::string& sentence) : Error(sentence) {}
};

namespace ProjectFiles {

enum class Creation { written, alreadyThere };

// Whether `relativeFile` is a plain "/"-separated path below a folder: not empty, not absolute, and no part
// empty, ".", ".." or holding a NUL character.
bool isInsidePath(std::string_view relativeFile);

// Whether anything (a file, a folder, a link, even one that points nowhere) is at `relativeFile` below the
// folder. The last part is never followed.
bool exists(const std::filesystem::path& folder, std::string_view relativeFile);

// Puts `content` at `relativeFile` below the folder unless something is already there, which then stays as it
// is. Missing folders are created on the way (the project folder itself too); a link on the way below the
// project folder, or at the file's own place, is never followed. The text goes to a new temporary file beside
// the target that then takes the target's name without replacing anything, so a reader never meets half a
// file and a file that appeared meanwhile is kept. Throws ProjectFileError for a path that would leave the
// folder and for every failure of the file system. Temporary files that writes into the same folder left when
// they were cut off are removed first (see removeLeftovers).
Creation createFile(const std::filesystem::path& folder, std::string_view relativeFile, std::string_view content);

// Removes, from the folder that holds `relativeFile` below `folder`, the temporary files of writes that were
// cut off: regular files of this user named "." + a name + "." + a UUID + ".partial", as createFile names
// them, that no write in progress holds. Nothing else is touched, and no link is followed below `folder`.
// Never fails.
void removeLeftovers(const std::filesystem::path& folder, std::string_view relativeFile) noexcept;

// What polling reads of a file that the agent may be editing.
inline constexpr std::size_t readLimit = 4 * 1024 * 1024;

// The UTF-8 text of a regular file at `file`, which must resolve inside the folder; nothing when it is
// missing, outside the folder, not a regular file (a FIFO or device is never opened), larger than
// `maxBytes`, unreadable or not UTF-8.
std::optional<std::string> readText(const std::filesystem::path& folder, const std::filesystem::path& file,
                                    std::size_t maxBytes = readLimit);

} // namespace ProjectFiles

} // namespace bw
