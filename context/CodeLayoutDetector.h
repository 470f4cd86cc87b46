#pragma once

#include "base/Enum.h"
#include "core/Product.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace bw {

// What kind of sub-project a folder holds, told by its build files.
enum class DetectedCodeKind { apple, android, webApp, website };

template <>
inline constexpr std::array allCases<DetectedCodeKind> = {DetectedCodeKind::apple, DetectedCodeKind::android,
                                                          DetectedCodeKind::webApp, DetectedCodeKind::website};

std::string_view storedValue(DetectedCodeKind kind);
std::optional<DetectedCodeKind> parseDetectedCodeKind(std::string_view text);

// One recognised sub-project of a chosen folder.
struct DetectedCode {
    std::string relativePath; // folder names joined by "/", as the file system spells them; "" is the folder itself
    DetectedCodeKind kind = DetectedCodeKind::webApp;

    // Which of the product's surfaces (their kinds, in the product's order) this sub-project belongs to.
    std::optional<SurfaceKind> matchingSurface(const std::vector<SurfaceKind>& surfaceKinds) const;

    bool operator==(const DetectedCode&) const = default;
};

// Tells which platforms the code in a project folder builds and where each lives. It lists folders and reads
// nothing else: no file is opened and no link is followed.
namespace CodeLayoutDetector {

// Folder names, lower-case, that are never searched (compared with the lower-cased name).
const std::unordered_set<std::string>& ignoredFolders();

// The sub-projects of `folder` down to `depthLimit` levels below it, in walk order: the folder's own kinds,
// then each sub-folder in name order. A recognised sub-folder is not searched further. When a sub-folder is
// recognised, web projects at the folder itself are dropped. Never fails: what cannot be listed is passed over.
std::vector<DetectedCode> detectCodeLayout(const std::filesystem::path& folder, int depthLimit);

} // namespace CodeLayoutDetector

} // namespace bw

template <>
struct std::hash<bw::DetectedCode> {
    std::size_t operator()(const bw::DetectedCode& code) const noexcept {
        return std::hash<std::string>{}(code.relativePath) ^
               (static_cast<std::size_t>(code.kind) * 0x9E3779B97F4A7C15u);
    }
};
