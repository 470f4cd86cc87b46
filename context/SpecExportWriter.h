#pragma once

#include "base/Error.h"
#include "core/CodeLocation.h"
#include "core/SpecExporter.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bw {

enum class SpecExportErrorCase { couldNotWrite };

// A spec export that could not be written; the sentence says what the file system reported.
class SpecExportError : public Error {
public:
    static SpecExportError couldNotWrite(const std::string& text) {
        return SpecExportError(SpecExportErrorCase::couldNotWrite, text);
    }
    SpecExportErrorCase errorCase() const { return case_; }
    bool operator==(const SpecExportError& other) const {
        return case_ == other.case_ && sentence() == other.sentence();
    }

private:
    SpecExportError(SpecExportErrorCase errorCase, const std::string& text) : Error(text), case_(errorCase) {}
    SpecExportErrorCase case_;
};

// Puts the spec files of a brief into a folder on disk, usually inside one of the product's project folders,
// so that the destination ends up either fully updated or exactly as it was. Synchronous file-system work on
// the caller's thread; no state between calls.
namespace SpecExportWriter {

// Where running writes are recorded: $XDG_STATE_HOME/Brackenwright/spec-exports (XDG_STATE_HOME falls back
// to ~/.local/state).
std::filesystem::path pendingFolder();

// The code location whose surfaces the brief's platform texts name most often; the earliest among equals.
std::optional<CodeLocation> chooseLocation(const std::vector<CodeLocation>& locations,
                                           const std::vector<std::string>& platforms);
// How many of the location's surfaces (duplicates counted) some lower-cased platform text names.
std::int64_t matchingSurfaceCount(const CodeLocation& location, const std::vector<std::string>& lowercasedPlatforms);

// The folder and those of its ancestors that do not exist yet, deepest first (empty when it exists).
std::vector<std::filesystem::path> missingFolders(const std::filesystem::path& folder);
// Creates the folder with its missing ancestors and returns those it created, deepest first. Throws
// SpecExportError with the file system's description when it cannot.
std::vector<std::filesystem::path> prepareFolder(const std::filesystem::path& folder);
// Removes, deepest first, the folders that are still empty (a ".DS_Store" alone counts as empty); stops at
// the first one that is not. Never fails.
void removeCreatedFolders(const std::vector<std::filesystem::path>& folders) noexcept;

// The names of the files that something already occupies in the destination, in the order given.
std::vector<std::string> existingFileNames(const std::vector<SpecFile>& files,
                                           const std::filesystem::path& destination);
// The first sibling "<name>-2", "<name>-3", ... at whose path nothing exists.
std::filesystem::path nextFreeFolder(const std::filesystem::path& folder);

// Writes the files into the destination (created when missing) so that it ends up either fully updated or
// exactly as it was, also when the process dies on the way. The new files (with the mode the user's umask
// gives) are first written into a private staging folder of a fresh random name inside the destination. A
// record in the pending folder, in this user's own state folder, names the destination, the staging folder
// and the files while the write runs; once every file is staged the record is written again with each staged
// file's inode, the point from which the export counts as made. Each file already there is then set aside and
// the new one moved in by a rename that never replaces anything. finishInterruptedExports completes (once
// made) or clears (before) a write that was cut short, from its record alone. On any failure every step is
// undone and SpecExportError is thrown with the file system's description; if an earlier copy cannot be put
// back, the staging folder that holds it is kept and the error names it. Writes that earlier processes left
// unfinished are settled first; a staging folder in the destination that no record names (a project folder
// can hold anything) is left as it is and logged.
void writeSpecExport(const std::vector<SpecFile>& files, const std::filesystem::path& destination);

// A move of one file or folder that never replaces anything at `to`; across file systems a file is copied
// and the original removed. Returns 0 or the errno value of the failure.
using Move = std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;
int moveItem(const std::filesystem::path& from, const std::filesystem::path& to);

// Where a write and the settling of interrupted writes note what they found and left alone.
using Log = std::function<void(const std::string& line)>;
// A line on the standard error stream.
void logToStandardError(const std::string& line);

// How a write does its work; tests put failures and interruptions in between.
struct Steps {
    Move move = moveItem;
    // Where running writes are recorded.
    std::filesystem::path pending = pendingFolder();
    // Called after each change the write makes on disk.
    std::function<void()> changed;
    // Where what is left alone is noted (unset: the standard error stream).
    Log log;
};
void writeSpecExport(const std::vector<SpecFile>& files, const std::filesystem::path& destination,
                     const Steps& steps);
// The same write with the moves made through `move`.
void writeSpecExport(const std::vector<SpecFile>& files, const std::filesystem::path& destination, const Move& move);

// Completes every write recorded in the pending folder that counts as made and clears every one cut short
// before, then forgets them. Only what a record names is touched: its staging folder (of the exact name a
// write gives one, directly inside the recorded destination), the files the write staged there (a regular
// file of the recorded inode) and the earlier copies it set aside. Anything else found there, and a record
// that is not as a write wrote it, is left as it is and logged. Never fails; what cannot be done now stays
// recorded for the next time. Safe to call from any thread; it waits for a write in progress.
void finishInterruptedExports(const std::filesystem::path& pending = pendingFolder(),
                              const Log& log = logToStandardError) noexcept;

// A private folder (mode 0700, newly made) for one write, inside the destination, which must exist. Throws
// SpecExportError when it cannot be made.
std::filesystem::path makeStagingFolder(const std::filesystem::path& destination);
// Removes a file or a folder with everything in it, ignoring failure.
void removeQuietly(const std::filesystem::path& path) noexcept;

} // namespace SpecExportWriter

} // namespace bw
