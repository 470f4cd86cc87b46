#pragma once

#include "base/Date.h"
#include "core/CodeLocation.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace bw {

// An app icon found in a product's project folders.
struct ProjectIcon {
    enum class Source { apple = 0, android = 1, web = 2 };

    std::filesystem::path url; // the image file (inside an icon set, the file, not the set)
    Source source = Source::apple;
    Date modified;             // the file's modification date; Date::min() when it cannot be read

    bool operator==(const ProjectIcon&) const = default;
};

std::optional<ProjectIcon::Source> projectIconSource(int rawValue);

// Finds a product's app icon in its project folders: an Xcode app icon set, an Android launcher image or a
// web app icon, ranked so that any Apple icon beats any Android one and any Android one any web one. Reads
// only the file system, never follows a link out of a project folder, and never fails.
namespace ProjectIconFinder {

// Lower-case folder names that are never entered.
const std::unordered_set<std::string>& skippedFolders();
// Android density names and their dots per inch.
const std::unordered_map<std::string, std::int64_t>& densities();
// Web icon file names, best first.
const std::vector<std::string>& webIconNames();
// Folder names where web icons are expected.
const std::vector<std::string>& webFolders();

// The best icon of all code locations (walked in the given order, each from its stored path), walking at most
// `depthLimit` levels and `itemLimit` entries per location.
std::optional<ProjectIcon> findProjectIcon(const std::vector<CodeLocation>& locations, int depthLimit,
                                           std::int64_t itemLimit);

// A candidate with its ranking key; a key that comes first in lexicographic order is better.
struct Candidate {
    ProjectIcon icon;
    std::vector<std::int64_t> key;
};
// One folder's candidates in walk order.
std::vector<Candidate> scanFolder(const std::filesystem::path& folder, int depthLimit, std::int64_t itemLimit);

// Dots per inch named by an Android resource folder ("mipmap-xxxhdpi" 640, "drawable-hdpi-v4" 240), else 0.
std::int64_t densityOfFolder(std::string_view lowercasedName);

} // namespace ProjectIconFinder

} // namespace bw
