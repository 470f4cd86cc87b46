/*
 * Infers from file and folder names which kinds of code a project folder holds and where.
 * detectCodeLayout starts the recursion in visit, which classifies a folder before its sub-folders
 * and appends each finding to one shared result vector; afterwards web findings at the top are
 * pruned if something was found below. matchingSurface is a separate later step that maps one
 * finding to a surface of the product. No state is kept between calls except the constant set of
 * ignored names.
 */
#include "context/CodeLayoutDetector.h"

#include "base/Text.h"
#include "context/ProjectFolder.h"
#include "context/SecretFilter.h"

#include <algorithm>

namespace bw {

namespace fs = std::filesystem;

std::string_view storedValue(DetectedCodeKind kind) {
    switch (kind) {
    case DetectedCodeKind::apple: return "apple";
    case DetectedCodeKind::android: return "android";
    case DetectedCodeKind::webApp: return "webApp";
    case DetectedCodeKind::website: return "website";
    }
    // Reached only for a value outside the enumerators.
    return "webApp";
}

std::optional<DetectedCodeKind> parseDetectedCodeKind(std::string_view text) {
    return parseStored<DetectedCodeKind>(text);
}

std::optional<SurfaceKind> DetectedCode::matchingSurface(const std::vector<SurfaceKind>& surfaceKinds) const {
    auto has = [&](SurfaceKind wanted) {
        return std::find(surfaceKinds.begin(), surfaceKinds.end(), wanted) != surfaceKinds.end();
    };
    switch (kind) {
    case DetectedCodeKind::apple:
        // The caller's order decides between the two Apple surfaces: {mac, iPhone} gives mac,
        // {iPhone, mac} gives iPhone.
        for (SurfaceKind surface : surfaceKinds) {
            if (surface == SurfaceKind::iPhone || surface == SurfaceKind::mac) return surface;
        }
        return std::nullopt;
    case DetectedCodeKind::android:
        if (has(SurfaceKind::android)) return SurfaceKind::android;
        return std::nullopt;
    case DetectedCodeKind::webApp:
        // The two web kinds stand in for each other, exact match first: a webApp finding in a
        // product that has only a website surface gives website.
        if (has(SurfaceKind::webApp)) return SurfaceKind::webApp;
        if (has(SurfaceKind::website)) return SurfaceKind::website;
        return std::nullopt;
    case DetectedCodeKind::website:
        if (has(SurfaceKind::website)) return SurfaceKind::website;
        if (has(SurfaceKind::webApp)) return SurfaceKind::webApp;
        return std::nullopt;
    }
    return std::nullopt;
}

namespace CodeLayoutDetector {

namespace {

// These lists are compared with lower-cased names, so an entry with a capital letter would never
// match.
constexpr std::string_view gradleFiles[] = {"build.gradle", "build.gradle.kts", "settings.gradle",
                                            "settings.gradle.kts"};
constexpr std::string_view webFiles[] = {"package.json", "index.html"};
// Compared with the folder's own name only, whereas siteWords may match any folder name along the
// relative path.
constexpr std::string_view mobileShellNames[] = {"ios", "iphone", "mobile"};
constexpr std::string_view siteWords[] = {"marketing", "website", "site", "landing", "homepage", "www"};

template <class List>
bool contains(const List& list, std::string_view value) {
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

void visit(const fs::path& folder, const std::string& relativePath, int depth, int depthLimit,
           std::vector<DetectedCode>& result) {
    // Hidden entries are neither markers nor searched; a listing that fails counts as an empty folder.
    std::vector<ProjectFolder::Entry> entries;
    if (auto listed = ProjectFolder::list(folder, depth == 0)) {
        for (auto& entry : *listed) {
            if (!entry.name.starts_with('.')) entries.push_back(std::move(entry));
        }
    }
    // Lower-cased copies serve the marker checks; entries keep the original spelling, which the
    // paths need.
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (const auto& entry : entries) names.push_back(ProjectFolder::lowercased(entry.name));
    auto hasName = [&](std::string_view wanted) { return contains(names, wanted); };

    // Whole folder names, not substrings: "Apps/Marketing" gives "apps" and "marketing". The top
    // folder has an empty path and so no words, which is why a package.json there gives webApp,
    // whatever the folder is called.
    const std::vector<std::string> pathWords = [&] {
        std::vector<std::string> words;
        for (auto& word : text::split(ProjectFolder::lowercased(relativePath), '/')) {
            if (!word.empty()) words.push_back(std::move(word));
        }
        return words;
    }();
    const std::string ownName = pathWords.empty() ? std::string() : pathWords.back();

    // A folder can be both apple and android. Web files count only when neither was found, so
    // App.xcodeproj beside package.json gives apple alone.
    std::vector<DetectedCodeKind> kinds;
    if (std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.ends_with(".xcodeproj"); })) {
        kinds.push_back(DetectedCodeKind::apple);
    }
    if (std::any_of(std::begin(gradleFiles), std::end(gradleFiles), hasName)) {
        kinds.push_back(DetectedCodeKind::android);
    }
    if (kinds.empty() && std::any_of(std::begin(webFiles), std::end(webFiles), hasName)) {
        // Checked before the site words, so "marketing/ios" with a package.json is apple, not
        // website.
        if (contains(mobileShellNames, ownName)) {
            kinds.push_back(DetectedCodeKind::apple);
        } else if (std::any_of(pathWords.begin(), pathWords.end(),
                               [](const std::string& word) { return contains(siteWords, word); })) {
            kinds.push_back(DetectedCodeKind::website);
        } else {
            kinds.push_back(DetectedCodeKind::webApp);
        }
    }
    // Added before the recursion below, which gives the result its parent-first order.
    for (DetectedCodeKind kind : kinds) result.push_back(DetectedCode{relativePath, kind});

    // Tested after the folder is classified, so folders exactly at the limit are still recognised;
    // a limit of 0 looks at the top folder alone.
    if (depth >= depthLimit) return;
    // The top folder is exempt, because a root with its own build files may still hold
    // sub-projects.
    if (!relativePath.empty() && !kinds.empty()) return; // a recognised sub-project is not searched further

    // Entries come sorted by name. Only real folders are entered: a link is never followed.
    for (const auto& entry : entries) {
        if (entry.kind != ProjectFolder::EntryKind::folder) continue;
        if (ignoredFolders().contains(ProjectFolder::lowercased(entry.name))) continue;
        // Leaves out bundle-like folders such as App.xcodeproj, which are markers and not places
        // to search.
        if (entry.name.find('.') != std::string::npos) continue;
        if (SecretFilter::isSkippedFolder(entry.name)) continue;
        // The path is built from the original spelling and has no leading slash: "apps", then
        // "apps/web".
        visit(folder / entry.name, relativePath.empty() ? entry.name : relativePath + "/" + entry.name, depth + 1,
              depthLimit, result);
    }
}

} // namespace

const std::unordered_set<std::string>& ignoredFolders() {
    // Built once on first use; the returned reference stays valid for the rest of the program.
    static const std::unordered_set<std::string> names = {
        "node_modules", "build", "dist", "deriveddata", "pods", "backups", "output", "tools", "scripts", "functions",
        "firebase", "docs", "packages", "services", "test", "tests", "artwork", "release", "work",
    };
    return names;
}

std::vector<DetectedCode> detectCodeLayout(const fs::path& folder, int depthLimit) {
    std::vector<DetectedCode> result;
    visit(folder, std::string(), 0, depthLimit, result);
    // With package.json both at the top and in "web", only "web" remains. An apple or android
    // finding at the top is kept, since only the web kinds are erased.
    const bool foundBelow =
        std::any_of(result.begin(), result.end(), [](const DetectedCode& code) { return !code.relativePath.empty(); });
    if (foundBelow) {
        std::erase_if(result, [](const DetectedCode& code) {
            return code.relativePath.empty() &&
                   (code.kind == DetectedCodeKind::webApp || code.kind == DetectedCodeKind::website);
        });
    }
    return result;
}

} // namespace CodeLayoutDetector

} // namespace bw
