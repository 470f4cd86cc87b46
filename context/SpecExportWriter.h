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

// Writes the files into the destination (created when missing) through a private staging folder on the same
// file system, so each file is moved into place by a rename. A file already there is set aside and replaced.
// On any failure every step is undone and SpecExportError is thrown with the file system's description; if
// an earlier copy cannot be put back, the staging folder that holds it is kept and the error names it.
void writeSpecExport(const std::vector<SpecFile>& files, const std::filesystem::path& destination);

// A move of one file or folder that never replaces anything at `to`; across file systems a file is copied
// and the original removed. Returns 0 or the errno value of the failure.
using Move = std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;
int moveItem(const std::filesystem::path& from, const std::filesystem::path& to);
// The same write with the moves made through `move` (tests put failures in between).
void writeSpecExport(const std::vector<SpecFile>& files, const std::filesystem::path& destination, const Move& move);

// A private folder (mode 0700, newly made) for one write: inside the nearest existing folder at or above the
// destination, else in the user's temporary folder. Throws SpecExportError when none can be made.
std::filesystem::path makeStagingFolder(const std::filesystem::path& destination);
// Removes a file or a folder with everything in it, ignoring failure.
void removeQuietly(const std::filesystem::path& path) noexcept;

} // namespace SpecExportWriter

} // namespace bw
