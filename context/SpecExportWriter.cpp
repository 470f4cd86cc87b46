#include "context/SpecExportWriter.h"

#include "base/Text.h"
#include "base/Uuid.h"
#include "context/ProjectFolder.h"
#include "platform/FileWriting.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bw::SpecExportWriter {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view setAsidePrefix = "previous-";
constexpr std::string_view desktopLeftover = ".DS_Store";

std::string describe(int error) {
    return std::error_code(error, std::generic_category()).message();
}

[[noreturn]] void fail(const std::string& text) {
    throw SpecExportError::couldNotWrite(text);
}

bool occupied(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

fs::path absoluteStandardized(const fs::path& path) {
    std::error_code error;
    fs::path absolute = path.is_absolute() ? path : fs::absolute(path, error);
    if (error) absolute = path;
    return ProjectFolder::standardized(absolute);
}

// A spec file's name must name one file directly inside the destination.
bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Writes the file in the staging folder: a new temporary file renamed to its name once complete.
int stage(const fs::path& staging, const SpecFile& file) {
    std::string temporary = (staging / ".staged-XXXXXX").string();
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) return errno;
    UniqueFd fd(descriptor);
    int error = writeAll(fd.get(), file.text);
    if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
    const int closed = fd.close();
    if (error == 0) error = closed;
    if (error == 0 && ::rename(temporary.c_str(), (staging / file.name).c_str()) != 0) error = errno;
    if (error != 0) ::unlink(temporary.c_str());
    return error;
}

// Copies a regular file to a new file at `to` (never replacing one), keeping its mode and times, then removes
// the original: a move between two file systems.
int copyAcross(const fs::path& from, const fs::path& to) {
    struct stat info {};
    if (::lstat(from.c_str(), &info) != 0) return errno;
    if (!S_ISREG(info.st_mode)) return EXDEV; // only files are copied
    UniqueFd source(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (source.get() < 0) return errno;
    UniqueFd target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, info.st_mode & 07777));
    if (target.get() < 0) return errno;
    int error = 0;
    char buffer[65536];
    while (error == 0) {
        const ssize_t got = ::read(source.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        if (got == 0) break;
        error = writeAll(target.get(), std::string_view(buffer, static_cast<std::size_t>(got)));
    }
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (error == 0 && ::futimens(target.get(), times) != 0) error = errno;
    if (error == 0 && ::fsync(target.get()) != 0) error = errno;
    const int closed = target.close();
    if (error == 0) error = closed;
    if (error == 0 && ::unlink(from.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(to.c_str());
    return error;
}

constexpr std::string_view stagingPrefix = ".brackenwright-export-";
constexpr std::string_view journalName = "journal";
constexpr std::string_view recordSuffix = ".export";

// One write or settling at a time in this process: settling must never take a running write's staging folder
// for a leftover.
std::mutex& exportsLock() {
    static std::mutex lock;
    return lock;
}

// Writes the bytes to a new file at `path` by way of a temporary file beside it, flushed to disk with the
// folder that holds it. Returns 0 or the errno value.
int writeDurably(const fs::path& path, std::string_view bytes) {
    std::string temporary = (path.parent_path() / ".writing-XXXXXX").string();
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) return errno;
    UniqueFd fd(descriptor);
    int error = writeAll(fd.get(), bytes);
    if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
    const int closed = fd.close();
    if (error == 0) error = closed;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    UniqueFd folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
    return 0;
}

std::optional<std::string> readSmallFile(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
        if (bytes.size() > 1024 * 1024) return std::nullopt;
    }
}

// What the pending folder holds for a running write: its staging folder and the folders it creates.
struct Record {
    fs::path staging;
    std::vector<fs::path> created;
};

int writeRecord(const fs::path& path, const Record& record) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error) return error.value();
    ::chmod(path.parent_path().c_str(), 0700);
    nlohmann::json json;
    json["staging"] = record.staging.string();
    json["created"] = nlohmann::json::array();
    for (const fs::path& folder : record.created) json["created"].push_back(folder.string());
    return writeDurably(path, json.dump());
}

std::optional<Record> readRecord(const fs::path& path) {
    const auto bytes = readSmallFile(path);
    if (!bytes) return std::nullopt;
    try {
        const auto json = nlohmann::json::parse(*bytes);
        Record record{json.at("staging").get<std::string>(), {}};
        for (const auto& folder : json.at("created")) record.created.emplace_back(folder.get<std::string>());
        if (!record.staging.is_absolute() || !record.staging.filename().string().starts_with(stagingPrefix)) {
            return std::nullopt;
        }
        return record;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The journal lists the names of the files the write puts in place; it exists once every one is staged.
int writeJournal(const fs::path& staging, const std::vector<std::string>& names) {
    return writeDurably(staging / journalName, nlohmann::json(names).dump());
}

std::optional<std::vector<std::string>> readJournal(const fs::path& staging) {
    const auto bytes = readSmallFile(staging / journalName);
    if (!bytes) return std::nullopt;
    try {
        auto names = nlohmann::json::parse(*bytes).get<std::vector<std::string>>();
        for (const std::string& name : names) {
            if (!isPlainFileName(name)) return std::nullopt;
        }
        return names;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Settles a staging folder that a write left behind. With a journal the write counts as made: each staged
// file not yet in place is moved in, its earlier copy set aside first (a file that appeared in its place
// meanwhile stays and wins). Without one nothing was moved in under this write's name. Either way an
// earlier copy whose place is empty goes back to it, the other earlier copies go, and the folder is
// removed. Returns false when the folder must stay (an earlier copy could not be put back).
bool finishStaging(const fs::path& staging, const Move& move) {
    struct stat info {};
    if (::lstat(staging.c_str(), &info) != 0) return true; // already gone
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return true; // not ours to touch
    const fs::path destination = staging.parent_path();
    if (const auto names = readJournal(staging)) {
        for (const std::string& name : *names) {
            const fs::path staged = staging / name;
            if (!occupied(staged)) continue; // already in place
            const fs::path original = destination / name;
            const fs::path aside = staging / (std::string(setAsidePrefix) + name);
            if (occupied(original) && !occupied(aside)) move(original, aside);
            move(staged, original);
        }
    }
    bool kept = false;
    if (const auto entries = ProjectFolder::list(staging, false)) {
        for (const auto& entry : *entries) {
            if (!entry.name.starts_with(setAsidePrefix)) continue;
            const fs::path original = destination / entry.name.substr(setAsidePrefix.size());
            if (!occupied(original) && move(staging / entry.name, original) != 0) kept = true;
        }
    }
    if (kept) return false;
    removeQuietly(staging);
    return true;
}

std::string listNames(const std::vector<std::string>& names) {
    return text::join(names, ", ");
}

} // namespace

std::optional<CodeLocation> chooseLocation(const std::vector<CodeLocation>& locations,
                                           const std::vector<std::string>& platforms) {
    std::vector<std::string> lowered;
    lowered.reserve(platforms.size());
    for (const std::string& platform : platforms) lowered.push_back(text::lowercased(platform));
    std::optional<CodeLocation> best;
    std::int64_t bestCount = 0;
    for (const CodeLocation& location : locations) {
        const std::int64_t count = matchingSurfaceCount(location, lowered);
        if (!best || count > bestCount) {
            best = location;
            bestCount = count;
        }
    }
    return best;
}

std::int64_t matchingSurfaceCount(const CodeLocation& location, const std::vector<std::string>& lowercasedPlatforms) {
    std::int64_t count = 0;
    for (SurfaceKind surface : location.surfaces) {
        const std::string name = text::lowercased(title(surface));
        for (const std::string& platform : lowercasedPlatforms) {
            if (platform.find(name) != std::string::npos) {
                ++count;
                break;
            }
        }
    }
    return count;
}

std::vector<fs::path> missingFolders(const fs::path& folder) {
    std::vector<fs::path> missing;
    fs::path current = absoluteStandardized(folder);
    while (!occupied(current) && current != current.root_path() && !current.empty()) {
        missing.push_back(current);
        const fs::path parent = current.parent_path();
        if (parent == current) break;
        current = parent;
    }
    return missing;
}

std::vector<fs::path> prepareFolder(const fs::path& folder) {
    auto missing = missingFolders(folder);
    std::error_code error;
    fs::create_directories(absoluteStandardized(folder), error);
    if (error) fail("The folder " + folder.string() + " could not be created: " + error.message() + ".");
    return missing;
}

void removeCreatedFolders(const std::vector<fs::path>& folders) noexcept {
    try {
        for (const fs::path& folder : folders) {
            struct stat info {};
            if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
            const auto entries = ProjectFolder::list(folder, false);
            if (!entries) return;
            for (const auto& entry : *entries) {
                if (entry.name != desktopLeftover) return; // this folder, and every one above it, stays
            }
            if (!entries->empty()) ::unlink((folder / desktopLeftover).c_str());
            ::rmdir(folder.c_str());
        }
    } catch (...) {
        // Whatever could not be examined stays.
    }
}

std::vector<std::string> existingFileNames(const std::vector<SpecFile>& files, const fs::path& destination) {
    std::vector<std::string> names;
    for (const SpecFile& file : files) {
        if (occupied(destination / file.name)) names.push_back(file.name);
    }
    return names;
}

fs::path nextFreeFolder(const fs::path& folder) {
    const fs::path standard = absoluteStandardized(folder);
    const fs::path parent = standard.parent_path();
    const std::string name = standard.filename().string();
    for (std::uint64_t n = 2;; ++n) {
        fs::path candidate = parent / (name + "-" + std::to_string(n));
        if (!occupied(candidate)) return candidate;
    }
}

fs::path pendingFolder() {
    fs::path state;
    if (const char* configured = std::getenv("XDG_STATE_HOME"); configured && *configured == '/') {
        state = configured;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        state = fs::path(home) / ".local" / "state";
    } else {
        std::error_code error;
        state = fs::temp_directory_path(error);
        if (error) state = "/tmp";
    }
    return state / "Brackenwright" / "spec-exports";
}

fs::path makeStagingFolder(const fs::path& destination) {
    const fs::path staging =
        absoluteStandardized(destination) / (std::string(stagingPrefix) + Uuid::random().text());
    if (::mkdir(staging.c_str(), 0700) != 0) {
        fail("No folder could be made to prepare the export in: " + describe(errno) + ".");
    }
    return staging;
}

void removeQuietly(const fs::path& path) noexcept {
    std::error_code error;
    fs::remove_all(path, error);
}

int moveItem(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // A file system without the no-replace rename: look first, then rename.
        if (occupied(to)) return EEXIST;
        error = ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }
    if (error == EXDEV) return copyAcross(from, to);
    return error;
}

namespace {

// Settles the staging folders an earlier write left directly inside the folder.
void clearStagingFolders(const fs::path& folder) {
    const auto entries = ProjectFolder::list(folder, false);
    if (!entries) return;
    for (const auto& entry : *entries) {
        if (entry.kind == ProjectFolder::EntryKind::folder && entry.name.starts_with(stagingPrefix)) {
            finishStaging(folder / entry.name, moveItem);
        }
    }
}

// Settles every write recorded in the pending folder and forgets it, unless its staging folder must stay.
void finishRecorded(const fs::path& pending) {
    const auto entries = ProjectFolder::list(pending, false);
    if (!entries) return;
    for (const auto& entry : *entries) {
        if (entry.kind != ProjectFolder::EntryKind::file || !entry.name.ends_with(recordSuffix)) continue;
        const fs::path record = pending / entry.name;
        const std::optional<Record> read = readRecord(record);
        if (read && !finishStaging(read->staging, moveItem)) continue; // tried again next time
        if (read) removeCreatedFolders(read->created);
        ::unlink(record.c_str());
    }
}

} // namespace

void finishInterruptedExports(const fs::path& pending) noexcept {
    try {
        const std::lock_guard guard(exportsLock());
        finishRecorded(pending);
    } catch (...) {
        // What could not be examined stays for the next time.
    }
}

void writeSpecExport(const std::vector<SpecFile>& files, const fs::path& destination) {
    writeSpecExport(files, destination, Steps{});
}

void writeSpecExport(const std::vector<SpecFile>& files, const fs::path& destination, const Move& move) {
    Steps steps;
    steps.move = move;
    writeSpecExport(files, destination, steps);
}

void writeSpecExport(const std::vector<SpecFile>& files, const fs::path& destination, const Steps& steps) {
    for (const SpecFile& file : files) {
        if (!isPlainFileName(file.name)) fail("\"" + file.name + "\" is not a file name.");
    }
    const auto changed = [&steps] {
        if (steps.changed) steps.changed();
    };
    const fs::path target = absoluteStandardized(destination);
    const std::lock_guard guard(exportsLock());
    // What earlier writes left unfinished is settled before this one starts.
    finishRecorded(steps.pending);
    const auto created = missingFolders(target);
    try {
        clearStagingFolders(created.empty() ? target : created.back().parent_path());
    } catch (...) {
        // What could not be examined stays; it does not stand in this write's way.
    }

    const Record record{target / (std::string(stagingPrefix) + Uuid::random().text()), created};
    const fs::path recordPath = steps.pending / (Uuid::random().text() + std::string(recordSuffix));
    if (const int error = writeRecord(recordPath, record); error != 0) {
        fail("The export could not be recorded in " + steps.pending.string() + ": " + describe(error) + ".");
    }
    changed();
    const fs::path& staging = record.staging;

    struct SetAside {
        fs::path original;
        fs::path aside;
        std::string name;
    };
    std::vector<std::pair<fs::path, std::string>> placed;
    std::vector<SetAside> setAside;
    bool journalWritten = false;

    // Undoes every step, then throws. Files already moved in go back to the staging folder and earlier copies
    // back to their places while the journal still stands, so a process that dies meanwhile leaves a write
    // that is completed later. An earlier copy that cannot be put back stays in the staging folder, which is
    // then kept (and stays recorded) and named: removing it would delete the owner's file.
    auto undoAndFail = [&](const std::string& text) {
        for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
            if (steps.move(it->first, staging / it->second) != 0) ::unlink(it->first.c_str());
            changed();
        }
        std::vector<std::string> stranded;
        std::vector<std::string> strandedAs;
        for (const SetAside& item : setAside) {
            if (steps.move(item.aside, item.original) != 0) {
                stranded.push_back(item.name);
                strandedAs.push_back(item.aside.filename().string());
            }
            changed();
        }
        if (journalWritten) {
            ::unlink((staging / journalName).c_str());
            changed();
        }
        if (stranded.empty()) {
            removeQuietly(staging);
            changed();
            removeCreatedFolders(created);
            changed();
            ::unlink(recordPath.c_str());
            fail(text);
        }
        const std::string kept = stranded.size() == 1 ? "it is kept in " : "they are kept in ";
        fail(text + " The earlier " + listNames(stranded) + " could not be put back: " + kept + staging.string() +
             " as " + listNames(strandedAs) + ".");
    };

    std::error_code folderError;
    fs::create_directories(target, folderError);
    if (folderError) {
        undoAndFail("The folder " + target.string() + " could not be created: " + folderError.message() + ".");
    }
    changed();
    if (::mkdir(staging.c_str(), 0700) != 0) {
        undoAndFail("No folder could be made to prepare the export in: " + describe(errno) + ".");
    }
    changed();
    for (const SpecFile& file : files) {
        if (const int error = stage(staging, file); error != 0) {
            undoAndFail(file.name + " could not be written: " + describe(error) + ".");
        }
        changed();
    }
    std::vector<std::string> names;
    for (const SpecFile& file : files) names.push_back(file.name);
    if (const int error = writeJournal(staging, names); error != 0) {
        undoAndFail("The export could not be prepared: " + describe(error) + ".");
    }
    journalWritten = true;
    changed();

    for (const SpecFile& file : files) {
        const fs::path original = target / file.name;
        if (occupied(original)) {
            SetAside item{original, staging / (std::string(setAsidePrefix) + file.name), file.name};
            if (const int error = steps.move(item.original, item.aside); error != 0) {
                undoAndFail("The existing " + file.name + " in " + target.string() +
                            " could not be set aside: " + describe(error) + ".");
            }
            setAside.push_back(std::move(item));
            changed();
        }
        if (const int error = steps.move(staging / file.name, original); error != 0) {
            undoAndFail(file.name + " could not be moved into " + target.string() + ": " + describe(error) + ".");
        }
        placed.emplace_back(original, file.name);
        changed();
    }
    removeQuietly(staging);
    changed();
    ::unlink(recordPath.c_str());
}

} // namespace bw::SpecExportWriter
