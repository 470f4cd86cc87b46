/*
 * Searches project folders for app icon images and picks the best by a key of numbers compared
 * from left to right, the smallest winning. scanFolder walks one folder and builds a Candidate for
 * each hit, its key beginning with 0 for an icon set, 1 for an Android launcher image and 2 for a
 * web icon. iconFromIconSet judges an icon set as a whole from its "Contents.json", and the walk
 * does not enter the set. Sizes and densities go into the key negated, so that larger ones come
 * first. findProjectIcon then keeps the smallest key over all locations.
 */
#include "context/ProjectIconFinder.h"

#include "base/JsonCoding.h"
#include "base/Text.h"
#include "context/ProjectFolder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

namespace bw {

namespace fs = std::filesystem;

// The cases repeat the values fixed in ProjectIcon::Source and must change with them; any other
// number gives nothing.
std::optional<ProjectIcon::Source> projectIconSource(int rawValue) {
    switch (rawValue) {
    case 0: return ProjectIcon::Source::apple;
    case 1: return ProjectIcon::Source::android;
    case 2: return ProjectIcon::Source::web;
    default: return std::nullopt;
    }
}

namespace ProjectIconFinder {

namespace {

// An icon set's "Contents.json" is a few kilobytes; anything far larger is no icon set.
constexpr std::size_t contentsByteLimit = 1024 * 1024;
// Compared with the name as it is on disk, capitals included. Other names ending in ".appiconset"
// still count, but rank behind this one.
constexpr std::string_view appIconSetName = "AppIcon.appiconset";
// Folders that the platform's file managers show as one item (bundles); their contents are not walked.
constexpr std::string_view packageExtensions[] = {"app", "appex", "bundle", "framework", "xcframework",
                                                  "xcarchive", "playground", "xcodeproj", "xcworkspace"};

// One entry of "images"; a field stays empty when its key is absent or null.
struct IconSetImage {
    std::optional<std::string> filename;
    std::optional<std::string> size;
    std::optional<std::string> scale;
    std::optional<std::vector<std::map<std::string, std::string>>> appearances;
};

// Absent and null are the same to the caller, but a value of another type throws and so ends the
// decoding of the whole set.
std::optional<std::string> optionalText(const Json& object, const char* key) {
    const auto member = object.find(key);
    if (member == object.end() || member->is_null()) return std::nullopt;
    if (!member->is_string()) throw DecodingError(key);
    return member->get<std::string>();
}

// The images of an icon set; nothing when "Contents.json" is missing, unreadable or of another shape (a
// known key with a value of another type spoils the whole set).
std::optional<std::vector<IconSetImage>> iconSetImages(const ProjectFolder::Root& root, const fs::path& set) {
    const auto bytes = root.read(set / "Contents.json", contentsByteLimit);
    // A file over the limit comes back cut short, and a part is not parsed as if it were the
    // whole.
    if (!bytes || bytes->truncated) return std::nullopt;
    try {
        const Json contents = json::parse(bytes->bytes);
        if (!contents.is_object()) return std::nullopt;
        const auto images = contents.find("images");
        if (images == contents.end() || !images->is_array()) return std::nullopt;
        std::vector<IconSetImage> result;
        for (const Json& image : *images) {
            if (!image.is_object()) return std::nullopt;
            IconSetImage decoded{optionalText(image, "filename"), optionalText(image, "size"),
                                 optionalText(image, "scale"), std::nullopt};
            const auto appearances = image.find("appearances");
            if (appearances != image.end() && !appearances->is_null()) {
                if (!appearances->is_array()) return std::nullopt;
                std::vector<std::map<std::string, std::string>> list;
                for (const Json& appearance : *appearances) {
                    if (!appearance.is_object()) return std::nullopt;
                    std::map<std::string, std::string> entry;
                    for (auto it = appearance.begin(); it != appearance.end(); ++it) {
                        if (!it.value().is_string()) return std::nullopt;
                        entry[it.key()] = it.value().get<std::string>();
                    }
                    list.push_back(std::move(entry));
                }
                decoded.appearances = std::move(list);
            }
            result.push_back(std::move(decoded));
        }
        return result;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The whole text must be a number: "83.5" gives 83.5, "60pt" nothing. from_chars takes no leading
// plus, so one is removed first; "+2" gives 2 and "++2" nothing. It does accept "inf" and "nan",
// which pixelSize has to turn away.
std::optional<double> decimal(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.starts_with('+')) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Width in points times scale, truncated toward zero. Nothing for a size no integer ranking can hold (only
// absurd texts in "Contents.json" give one); such an image is passed over.
std::optional<std::int64_t> pixelSize(const IconSetImage& image) {
    double width = 0;
    if (image.size) {
        // The first piece that is not empty is the width, so "83.5x83.5" gives 83.5. If it is no
        // number the width is 0, and the image stays in the running with the lowest ordinary size.
        for (const std::string& piece : text::split(*image.size, 'x')) {
            if (piece.empty()) continue;
            width = decimal(piece).value_or(0);
            break;
        }
    }
    double scale = 1;
    if (image.scale) {
        // The last character is dropped whatever it is, so "2x" leaves "2". An empty text or a
        // lone "x" leaves no number, and the scale is 1.
        const std::size_t characters = text::graphemeCount(*image.scale);
        const std::string number = text::truncateGraphemes(*image.scale, characters > 0 ? characters - 1 : 0);
        scale = decimal(number).value_or(1);
    }
    // A width of 83.5 at scale 2 gives 167; at scale 1 it gives 83.
    const double pixels = std::trunc(width * scale);
    // Converting a double outside the 64-bit range is undefined, so the bounds stay just within
    // it, at about 9.22e18 either way. They also leave room to negate the result for the key.
    if (!std::isfinite(pixels) || pixels <= -9.2e18 || pixels >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(pixels);
}

struct IconSetChoice {
    ProjectIcon icon;
    std::int64_t pixelSize = 0;
};

// Works in two passes: the first picks the largest usable image, the second settles the size by
// which the set is ranked against other sets.
std::optional<IconSetChoice> iconFromIconSet(const ProjectFolder::Root& root, const fs::path& set) {
    const auto images = iconSetImages(root, set);
    if (!images) return std::nullopt;
    std::optional<IconSetChoice> best;
    for (const IconSetImage& image : *images) {
        if (!image.filename) continue;
        // An empty list of appearances counts as none, so such an image stays eligible.
        if (image.appearances && !image.appearances->empty()) continue; // dark and tinted variants
        const fs::path file = set / *image.filename;
        // The name comes from the JSON text and may be missing on disk or lead out of the folder
        // through ".."; both give no date here and the image is passed over.
        const auto modified = root.regularFileDate(file);
        if (!modified) continue;
        const auto pixels = pixelSize(image);
        if (!pixels) continue;
        // Strictly larger, so the first of several equally large images is kept.
        if (!best || *pixels > best->pixelSize) {
            best = IconSetChoice{ProjectIcon{file, ProjectIcon::Source::apple, *modified}, *pixels};
        }
    }
    if (!best) return std::nullopt;
    // The ranking takes the size of the first entry naming the chosen file, whatever its appearances.
    best->pixelSize = 0;
    const std::string chosenName = best->icon.url.filename().string();
    // With one file listed first at "20x20" and "1x", then at "1024x1024" and "1x", the second
    // entry wins above, yet the set is ranked with 20.
    for (const IconSetImage& image : *images) {
        if (image.filename == chosenName) {
            best->pixelSize = pixelSize(image).value_or(0);
            break;
        }
    }
    return best;
}

// The name must already be in lower case, because the comparison with the table is exact:
// "demo.app" is found, "Demo.APP" is not.
bool isPackage(const std::string& lowercasedName) {
    const std::string extension = ProjectFolder::pathExtension(lowercasedName);
    return std::find(std::begin(packageExtensions), std::end(packageExtensions), extension) !=
           std::end(packageExtensions);
}

// The distance from the front of the list, which scanFolder uses as a rank for web icon names, 0
// being best.
template <class List>
std::optional<std::int64_t> position(const List& list, std::string_view value) {
    const auto it = std::find(list.begin(), list.end(), value);
    if (it == list.end()) return std::nullopt;
    return static_cast<std::int64_t>(it - list.begin());
}

} // namespace

// scanFolder looks up the lowered name as a whole: an entry with a capital letter would never
// match, and "build" does not cover "build-tools".
const std::unordered_set<std::string>& skippedFolders() {
    static const std::unordered_set<std::string> names = {
        "node_modules", "build",     "builds",    "deriveddata", "pods",     "carthage", "dist",
        "out",          "output",    "coverage",  "tmp",         "temp",     "vendor",   "intermediates",
        "generated",    "archive",   "archives",  "screenshots", "fastlane",
    };
    return names;
}

const std::unordered_map<std::string, std::int64_t>& densities() {
    static const std::unordered_map<std::string, std::int64_t> table = {
        {"xxxhdpi", 640}, {"xxhdpi", 480}, {"xhdpi", 320}, {"hdpi", 240}, {"mdpi", 160},
    };
    return table;
}

// The index is the rank, so moving a name changes which icon wins: "apple-touch-icon.png" has 0,
// "favicon.svg" 10.
const std::vector<std::string>& webIconNames() {
    static const std::vector<std::string> names = {
        "apple-touch-icon.png", "icon-512.png", "android-chrome-512x512.png", "icon-512x512.png",
        "logo512.png",          "icon-192.png", "android-chrome-192x192.png", "icon-192x192.png",
        "logo192.png",          "icon.png",     "favicon.svg",                "icon.svg",
    };
    return names;
}

// Only membership counts here, not order. The names are compared with a lowered folder name, so
// they must be in lower case.
const std::vector<std::string>& webFolders() {
    static const std::vector<std::string> names = {"public", "static", "web", "app", "assets", "src"};
    return names;
}

// Pieces are compared whole, so "xhdpi" is not found inside "xxhdpi". The first known piece
// decides; "mipmap-anydpi-v26" has none and gives 0, which ranks behind every named density.
std::int64_t densityOfFolder(std::string_view lowercasedName) {
    for (const std::string& piece : text::split(lowercasedName, '-')) {
        if (piece.empty()) continue;
        if (auto found = densities().find(piece); found != densities().end()) return found->second;
    }
    return 0;
}

std::vector<Candidate> scanFolder(const fs::path& folder, int depthLimit, std::int64_t itemLimit) {
    std::vector<Candidate> candidates;
    const ProjectFolder::Root root(folder);
    // Keeps the spelling of the folder as it was given, not its real path: walk builds its paths
    // from that spelling, and the test for files directly in the folder compares the two.
    const fs::path scanned = ProjectFolder::standardized(folder);
    std::int64_t seen = 0;
    ProjectFolder::walk(folder, false, [&](const fs::path& path, const ProjectFolder::Entry& entry, int depth) {
        // With an itemLimit of 3, three entries are examined and the fourth call stops the walk.
        // Hidden entries never arrive here and are not counted; a folder that is not entered
        // counts as one.
        if (seen >= itemLimit) return ProjectFolder::Step::stop;
        ++seen;
        const std::string name = ProjectFolder::lowercased(entry.name);
        if (entry.kind == ProjectFolder::EntryKind::folder) {
            // Tested before the depth limit, so an icon set found at the deepest level is still
            // read.
            if (name.ends_with(".appiconset")) {
                if (auto set = iconFromIconSet(root, path)) {
                    // Ordered by exact name, then larger size, then smaller depth.
                    // "AppIcon.appiconset" with 1024 pixels at depth 3 gives {0, 0, -1024, 3},
                    // ahead of {0, 0, -180, 1}.
                    candidates.push_back(Candidate{
                        set->icon, {0, entry.name == appIconSetName ? 0 : 1, -set->pixelSize, depth}});
                }
                return ProjectFolder::Step::next;
            }
            // A folder at the depth limit is seen but not entered, so a limit of 1 covers only the
            // direct entries. "backup" counts anywhere in the name, the other skipped names only
            // as a whole.
            if (name.starts_with('.') || skippedFolders().contains(name) ||
                name.find("backup") != std::string::npos || isPackage(name) || depth >= depthLimit) {
                return ProjectFolder::Step::next;
            }
            return ProjectFolder::Step::descend;
        }
        // A file, or an entry of unknown kind taken as one. Only regular files inside the folder count: a
        // link that leads out of it, or to anything but a file, is no icon.
        std::optional<Date> modified;
        if (entry.kind == ProjectFolder::EntryKind::file) {
            modified = entry.modified.value_or(Date::min());
        } else if (entry.kind == ProjectFolder::EntryKind::link || entry.kind == ProjectFolder::EntryKind::unknown) {
            modified = root.regularFileDate(path);
        }
        if (!modified) return ProjectFolder::Step::next;
        const std::string parent = ProjectFolder::lowercased(path.parent_path().filename().string());
        const std::string extension = ProjectFolder::pathExtension(name);
        const bool mipmap = parent.starts_with("mipmap-");
        // The foreground, background and monochrome layers of an adaptive icon are only parts of a
        // picture, so they are left out. The hyphen in the folder test means that a plain "mipmap"
        // or "drawable" folder does not count.
        if (name.starts_with("ic_launcher") && name.find("foreground") == std::string::npos &&
            name.find("background") == std::string::npos && name.find("monochrome") == std::string::npos &&
            (extension == "png" || extension == "webp") && (mipmap || parent.starts_with("drawable-"))) {
            // Mipmap folders come before drawable ones, then higher density, then square before
            // round, then smaller depth. "mipmap-xxhdpi/ic_launcher.png" at depth 6 gives {1, 0,
            // -480, 0, 6}.
            candidates.push_back(Candidate{ProjectIcon{path, ProjectIcon::Source::android, *modified},
                                           {1, mipmap ? 0 : 1, -densityOfFolder(parent),
                                            name.find("round") != std::string::npos ? 1 : 0, depth}});
            return ProjectFolder::Step::next;
        }
        if (const auto rank = position(webIconNames(), name)) {
            const bool usualFolder = position(webFolders(), parent).has_value() ||
                                     ProjectFolder::standardized(path.parent_path()) == scanned;
            // The file name weighs more than its place: "icon-512.png" in an unusual folder at
            // depth 4 gives {2, 1, 1, 4}, ahead of "icon.png" in "public" at depth 2 with {2, 9,
            // 0, 2}.
            candidates.push_back(Candidate{ProjectIcon{path, ProjectIcon::Source::web, *modified},
                                           {2, *rank, usualFolder ? 0 : 1, depth}});
        }
        return ProjectFolder::Step::next;
    });
    return candidates;
}

std::optional<ProjectIcon> findProjectIcon(const std::vector<CodeLocation>& locations, int depthLimit,
                                           std::int64_t itemLimit) {
    std::optional<Candidate> best;
    for (const CodeLocation& location : locations) {
        for (Candidate& candidate : scanFolder(fs::path(location.path), depthLimit, itemLimit)) {
            // Strictly smaller, so with equal keys the earlier location wins, and within one
            // location the entry walked first. Keys of different lengths belong to different kinds
            // and already differ in their first number.
            if (!best || candidate.key < best->key) best = std::move(candidate);
        }
    }
    if (!best) return std::nullopt;
    return best->icon;
}

} // namespace ProjectIconFinder

} // namespace bw
