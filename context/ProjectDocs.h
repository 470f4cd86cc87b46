#pragma once

#include "base/Date.h"
#include "core/ProductFile.h"
#include "core/PromptSource.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace bw {

// Finds and reads the documents that describe a product in its project folders (the knowledge file
// PRODUCT.md, else a README), and counts source files changed since a date. Every text read is cleaned by
// SecretFilter before anything else sees it. It reads, never writes; nothing fails: what cannot be read is
// passed over. Safe from any thread.
namespace ProjectDocs {

inline constexpr std::string_view fileName = "PRODUCT.md";
inline constexpr std::string_view setupFileName = "BRACKENWRIGHT_SETUP.md";
// Characters (grapheme clusters) of a folder's description.
inline constexpr std::size_t descriptionLimit = 8000;
// Bytes read of any one document. A knowledge file that is larger is passed over; a README is read up to
// this point (without its last, partial line).
inline constexpr std::size_t documentByteLimit = 1024 * 1024;

// Lower-case path extensions that count as source code.
const std::unordered_set<std::string>& sourceExtensions();

// A knowledge file that was found.
struct Found {
    std::filesystem::path url; // the PRODUCT.md that was read
    ProductFile file;          // parsed from the redacted text
    Date modified;             // Date::min() when the file system gives none

    bool operator==(const Found&) const = default;
};

// The knowledge file for `folder`: its own PRODUCT.md, else the nearest one in up to `parentLevels` parent
// folders whose platform paths cover the folder. Platform paths that leave the PRODUCT.md's folder are
// ignored.
std::optional<Found> findProductFile(const std::filesystem::path& folder, int parentLevels);

// The folder's own description document (PRODUCT.md, else the first README*.md, .markdown or .txt by name),
// redacted and cut to 8,000 characters. It is outside text, whoever wrote the folder's files.
std::optional<OutsideText> projectDescription(const std::filesystem::path& folder);

// How many source files in the folders were modified more than 60 seconds after `reference`, visiting at most
// `entryLimit` entries in all. Skipped folders and asset catalogs are not entered; links are not followed.
std::int64_t countNewerSourceFiles(Date reference, const std::vector<std::filesystem::path>& folders,
                                   std::int64_t entryLimit);

} // namespace ProjectDocs

} // namespace bw
