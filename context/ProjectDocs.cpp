/*
 * Looks up a project folder's describing documents and counts recently changed source files.
 * findProductFile and projectDescription both make the folder absolute, read through
 * ProjectFolder::Root under the same byte limit and redact the text before using it; the first
 * parses it and may climb to parent folders, the second returns capped text from the folder
 * itself. countNewerSourceFiles is independent of them and works from the names and dates that the
 * walk reports.
 */
#include "context/ProjectDocs.h"

#include "base/Text.h"
#include "context/ProjectFolder.h"
#include "context/SecretFilter.h"

#include <chrono>

namespace bw::ProjectDocs {

namespace fs = std::filesystem;

namespace {

// An empty extension is not in the list, so a name needs one of these endings to count.
constexpr std::string_view readmeExtensions[] = {"md", "markdown", "txt"};
constexpr auto newerMargin = std::chrono::seconds(60);

// findProductFile climbs with parent_path(), which for a relative "app" would be empty at once. If
// no absolute path can be made, the folder is used as given.
fs::path absoluteStandardized(const fs::path& folder) {
    std::error_code error;
    fs::path absolute = folder.is_absolute() ? folder : fs::absolute(folder, error);
    if (error) absolute = folder;
    return ProjectFolder::standardized(absolute);
}

// The knowledge file at `file`, read only when it resolves inside `folder`.
std::optional<Found> readKnowledgeFile(const fs::path& folder, const fs::path& file) {
    const auto bytes = ProjectFolder::Root(folder).read(file, documentByteLimit);
    // A cut document is refused rather than parsed, since platforms or paths past the cut would be
    // silently absent.
    if (!bytes || bytes->truncated || !text::isValidUtf8(bytes->bytes)) return std::nullopt;
    // Redaction comes before parsing, so every field of the result is built from redacted text.
    auto parsed = ProductFile::parse(SecretFilter::redact(bytes->bytes));
    if (!parsed) return std::nullopt;
    return Found{file, std::move(*parsed), bytes->modified};
}

// The closing slash makes prefix tests respect whole folder names: "/p/app/" is no prefix of
// "/p/application/", while "/p/app" would be one of "/p/application".
std::string withSlash(std::string path) {
    if (!path.ends_with('/')) path += '/';
    return path;
}

// Whether a knowledge file in `holder` names a platform path that holds `start` or lies inside it. Paths that
// leave `holder` are ignored: a file cannot claim folders outside its own.
bool covers(const ProductFile& file, const fs::path& holder, const fs::path& start) {
    const std::string startPath = withSlash(start.native());
    for (const auto& platform : file.platforms) {
        for (const std::string& written : platform.paths) {
            const fs::path path(written);
            const fs::path resolved = ProjectFolder::standardized(path.is_absolute() ? path : holder / path);
            if (!ProjectFolder::isInside(holder, resolved)) continue;
            const std::string platformPath = withSlash(resolved.native());
            // Either may contain the other. With the holder /p and the written path "ios/App",
            // both /p/ios and /p/ios/App/Views are covered; /p/android is not.
            if (startPath.starts_with(platformPath) || platformPath.starts_with(startPath)) return true;
        }
    }
    return false;
}

bool isReadme(const std::string& name) {
    const std::string lower = ProjectFolder::lowercased(name);
    if (!lower.starts_with("readme")) return false;
    const std::string extension = ProjectFolder::pathExtension(lower);
    for (std::string_view wanted : readmeExtensions) {
        if (extension == wanted) return true;
    }
    return false;
}

bool isNewer(Date modified, Date reference) {
    // Adding the margin to a reference this close to the maximum would overflow, and no date could
    // be that much later anyway.
    if (reference > Date::max() - newerMargin) return false;
    // Strictly more than the margin: for a reference of 12:00:00, a file from 12:01:00 does not
    // count and one from 12:01:01 does.
    return modified > reference + newerMargin;
}

} // namespace

const std::unordered_set<std::string>& sourceExtensions() {
    static const std::unordered_set<std::string> extensions = {
        "swift", "kt", "java", "ts", "tsx", "js", "jsx", "dart", "py", "rb", "go", "php", "vue", "svelte", "html",
    };
    return extensions;
}

std::optional<Found> findProductFile(const fs::path& folder, int parentLevels) {
    const fs::path start = absoluteStandardized(folder);
    // The folder's own file is taken without the covers test, which only parents have to pass.
    if (auto own = readKnowledgeFile(start, start / fileName)) return own;
    fs::path current = start;
    // From /a/b/c with two levels this looks in /a/b, then /a; with 0 no parent is tried.
    for (int level = 0; level < parentLevels; ++level) {
        const fs::path parent = current.parent_path();
        // The file system root is its own parent, so the climb ends there.
        if (parent == current) break;
        current = parent;
        auto found = readKnowledgeFile(current, current / fileName);
        // A parent file that does not cover the folder is passed over, and the climb goes on.
        if (found && covers(found->file, current, start)) return found;
    }
    return std::nullopt;
}

std::optional<OutsideText> projectDescription(const fs::path& folder) {
    const fs::path directory = absoluteStandardized(folder);
    const auto entries = ProjectFolder::list(directory);
    if (!entries) return std::nullopt;
    const ProjectFolder::Entry* chosen = nullptr;
    for (const auto& entry : *entries) {
        // The spelling must match exactly. This search finishes before READMEs are considered, so
        // the knowledge file wins wherever it stands in the listing.
        if (entry.name == fileName) {
            chosen = &entry;
            break;
        }
    }
    if (!chosen) {
        // Entries come in name order, so the choice among several READMEs is always the same.
        for (const auto& entry : *entries) {
            if (isReadme(entry.name)) {
                chosen = &entry;
                break;
            }
        }
    }
    if (!chosen) return std::nullopt;
    auto bytes = ProjectFolder::Root(directory).read(directory / chosen->name, documentByteLimit);
    // The choice is final: when the chosen document cannot be read, no other one is tried.
    if (!bytes) return std::nullopt;
    std::string content = std::move(bytes->bytes);
    if (bytes->truncated) {
        // The cut may split a secret the redaction would have recognised whole; no pattern but the key block
        // spans a line break, and that one reaches to the end of the text when its end is missing.
        const std::size_t lastBreak = content.rfind('\n');
        // This also removes a UTF-8 character split by the byte limit, which would fail the check
        // below. Without any line break nothing is kept.
        content.resize(lastBreak == std::string::npos ? 0 : lastBreak + 1);
    }
    if (!text::isValidUtf8(content)) return std::nullopt;
    // Redacting before shortening matters: a secret cut in half by the limit might no longer match
    // its pattern.
    return OutsideText::of(text::truncateGraphemes(SecretFilter::redact(content), descriptionLimit));
}

std::int64_t countNewerSourceFiles(Date reference, const std::vector<fs::path>& folders, std::int64_t entryLimit) {
    std::int64_t count = 0;
    // Shared by all the folders: with a limit of 100, a first folder of 70 entries leaves 30 for
    // the rest.
    std::int64_t visited = 0;
    for (const fs::path& folder : folders) {
        if (visited >= entryLimit) break;
        ProjectFolder::walk(folder, true, [&](const fs::path& path, const ProjectFolder::Entry& entry, int) {
            // Ends only the current walk; the test at the top of the loop keeps the next folder
            // from starting.
            if (visited >= entryLimit) return ProjectFolder::Step::stop;
            // Folders and files that are not source code use up the limit too.
            ++visited;
            if (entry.kind == ProjectFolder::EntryKind::folder) {
                if (SecretFilter::isSkippedFolder(entry.name) || entry.name.ends_with(".xcassets")) {
                    return ProjectFolder::Step::next;
                }
                return ProjectFolder::Step::descend;
            }
            if (!sourceExtensions().contains(ProjectFolder::lowercased(ProjectFolder::pathExtension(entry.name)))) {
                return ProjectFolder::Step::next;
            }
            // The whole path is tested, so a folder named Tests excludes its files just as the
            // name LoginTests.swift does.
            if (ProjectFolder::lowercased(path.native()).find("test") != std::string::npos) {
                return ProjectFolder::Step::next;
            }
            // An entry without a modification date is not counted.
            if (entry.modified && isNewer(*entry.modified, reference)) ++count;
            return ProjectFolder::Step::next;
        });
    }
    return count;
}

} // namespace bw::ProjectDocs
