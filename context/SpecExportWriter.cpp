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
#include <set>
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

constexpr std::string_view temporaryPrefix = ".staged-";

// Writes the file in the staging folder: a new temporary file, given the mode the user's umask gives, renamed to
// its name once complete. `inode` is the staged file's.
int stage(const fs::path& staging, const SpecFile& file, ino_t& inode) {
    const fs::path temporary = staging / (std::string(temporaryPrefix) + Uuid::random().text());
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.get() < 0) return errno;
    int error = writeAll(fd.get(), file.text);
    if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
    struct stat info {};
    if (error == 0 && ::fstat(fd.get(), &info) != 0) error = errno;
    inode = info.st_ino;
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

// Whether the text is a UUID as Uuid writes one, and nothing else.
bool isUuidText(std::string_view text) {
    const auto parsed = Uuid::parse(text);
    return parsed && parsed->text() == text;
}

// Whether the name is that of a staging folder as a write makes one: the prefix and a fresh UUID.
bool isStagingName(std::string_view name) {
    return name.starts_with(stagingPrefix) && isUuidText(name.substr(stagingPrefix.size()));
}

bool hasNul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

// What the pending folder (in this user's own state folder) holds for a running write: the destination, the
// name of its staging folder directly inside it, the folders the write creates (deepest first), the names of
// the files it writes and, once every one of them is staged (from then on the export counts as made), the
// inode of each staged file. Only what a record names is ever completed or removed.
struct Record {
    fs::path destination;
    std::string stagingName;
    std::vector<fs::path> created;
    std::vector<std::string> names;
    std::optional<std::vector<ino_t>> staged;

    fs::path staging() const { return destination / stagingName; }
};

int writeRecord(const fs::path& path, const Record& record) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error) return error.value();
    ::chmod(path.parent_path().c_str(), 0700);
    nlohmann::json json;
    json["destination"] = record.destination.string();
    json["stagingName"] = record.stagingName;
    json["created"] = nlohmann::json::array();
    for (const fs::path& folder : record.created) json["created"].push_back(folder.string());
    json["names"] = record.names;
    if (record.staged) {
        json["staged"] = nlohmann::json::array();
        for (const ino_t inode : *record.staged) json["staged"].push_back(static_cast<std::uint64_t>(inode));
    }
    return writeDurably(path, json.dump());
}

// A record as a write wrote it, or nothing: the destination absolute and standard, the staging folder's name of
// the exact form a write gives it, the created folders the destination and its ancestors in order, the names
// plain file names inside the destination, one inode per name; no NUL anywhere.
std::optional<Record> readRecord(const fs::path& path) {
    const auto bytes = readSmallFile(path);
    if (!bytes) return std::nullopt;
    try {
        const auto json = nlohmann::json::parse(*bytes);
        Record record;
        const auto destination = json.at("destination").get<std::string>();
        record.stagingName = json.at("stagingName").get<std::string>();
        if (hasNul(destination) || destination.empty() || destination.front() != '/') return std::nullopt;
        record.destination = destination;
        if (ProjectFolder::standardized(record.destination) != record.destination) return std::nullopt;
        if (!isStagingName(record.stagingName)) return std::nullopt;
        fs::path expected = record.destination;
        for (const auto& folder : json.at("created")) {
            const auto text = folder.get<std::string>();
            if (hasNul(text) || fs::path(text) != expected || expected == expected.root_path()) return std::nullopt;
            record.created.emplace_back(text);
            expected = expected.parent_path();
        }
        record.names = json.at("names").get<std::vector<std::string>>();
        for (const std::string& name : record.names) {
            if (!isPlainFileName(name)) return std::nullopt;
        }
        if (json.contains("staged")) {
            std::vector<ino_t> staged;
            for (const auto& inode : json.at("staged")) staged.push_back(static_cast<ino_t>(inode.get<std::uint64_t>()));
            if (staged.size() != record.names.size()) return std::nullopt;
            record.staged = std::move(staged);
        }
        return record;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

struct Entry {
    bool exists = false;
    struct stat info {};
};

Entry look(const fs::path& path) {
    Entry entry;
    entry.exists = ::lstat(path.c_str(), &entry.info) == 0;
    return entry;
}

// Settles the staging folder a recorded write left behind. Once every file was staged the write counts as
// made: each staged file (the very file the write staged: a regular file with the recorded inode) not yet in
// place is moved in, the file in its place set aside first. Before that nothing was moved in under this write's
// name. Either way an earlier copy set aside goes back to a place that is empty; once the write counts as
// made, an earlier copy whose place the new file took goes. Then the files the write staged go, and the staging
// folder with them when nothing else is in it. Anything else found is left as it is and logged. Returns false
// when the record must stay: an earlier copy could not be put back.
bool finishStaging(const Record& record, const Move& move, const Log& log) {
    const fs::path staging = record.staging();
    const Entry folder = look(staging);
    if (!folder.exists) return true; // already gone
    if (!S_ISDIR(folder.info.st_mode) || folder.info.st_uid != ::getuid()) {
        log(staging.string() + " is not the folder an export made; it is left as it is.");
        return true;
    }
    const auto isStaged = [&](const fs::path& path, std::size_t index) {
        const Entry entry = look(path);
        if (!entry.exists || !S_ISREG(entry.info.st_mode) || entry.info.st_dev != folder.info.st_dev ||
            entry.info.st_uid != ::getuid()) {
            return false;
        }
        return !record.staged || entry.info.st_ino == (*record.staged)[index];
    };
    const auto asideName = [](const std::string& name) { return std::string(setAsidePrefix) + name; };
    if (record.staged) {
        for (std::size_t i = 0; i < record.names.size(); ++i) {
            const std::string& name = record.names[i];
            const fs::path staged = staging / name;
            if (!occupied(staged)) continue; // already in place
            if (!isStaged(staged, i)) continue; // not what the write staged: left, and named below
            const fs::path original = record.destination / name;
            const fs::path aside = staging / asideName(name);
            if (occupied(original) && !occupied(aside)) move(original, aside);
            move(staged, original);
        }
    }
    bool kept = false;
    for (std::size_t i = 0; i < record.names.size(); ++i) {
        const std::string& name = record.names[i];
        const fs::path aside = staging / asideName(name);
        if (!occupied(aside)) continue;
        const fs::path original = record.destination / name;
        if (!occupied(original)) {
            if (move(aside, original) != 0) kept = true;
        } else if (record.staged && isStaged(original, i)) {
            removeQuietly(aside); // the new file took its place
        } else {
            log("The earlier " + name + " is kept in " + aside.string() + ": another " + name + " is in its place.");
            kept = true;
        }
    }
    for (std::size_t i = 0; i < record.names.size(); ++i) {
        const fs::path staged = staging / record.names[i];
        if (isStaged(staged, i)) ::unlink(staged.c_str());
    }
    std::vector<std::string> foreign;
    if (const auto entries = ProjectFolder::list(staging, false)) {
        for (const auto& entry : *entries) {
            const bool temporary = entry.name.starts_with(temporaryPrefix) &&
                                   isUuidText(std::string_view(entry.name).substr(temporaryPrefix.size())) &&
                                   entry.kind == ProjectFolder::EntryKind::file;
            if (temporary) {
                ::unlink((staging / entry.name).c_str());
            } else {
                foreign.push_back(entry.name);
            }
        }
    }
    if (kept) return false;
    if (::rmdir(staging.c_str()) != 0 && errno != ENOENT) {
        log("The export's folder " + staging.string() + " holds what the export did not put there (" +
            text::join(foreign, ", ") + "); it is left as it is.");
    }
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

// Names the staging-like folders in the folder that no record of this user's names: they are left as they are.
void noteUnrecordedStagingFolders(const fs::path& folder, const std::set<fs::path>& recorded, const Log& log) {
    const auto entries = ProjectFolder::list(folder, false);
    if (!entries) return;
    for (const auto& entry : *entries) {
        if (!entry.name.starts_with(stagingPrefix) || recorded.contains(folder / entry.name)) continue;
        log((folder / entry.name).string() + " was not made by an export recorded here; it is left as it is.");
    }
}

// Settles every write recorded in the pending folder and forgets it, unless its staging folder must stay.
// Returns the staging folders still recorded. A record that is not as a write wrote it is left as it is.
std::set<fs::path> finishRecorded(const fs::path& pending, const Log& log) {
    std::set<fs::path> stillRecorded;
    const auto entries = ProjectFolder::list(pending, false);
    if (!entries) return stillRecorded;
    for (const auto& entry : *entries) {
        if (entry.kind != ProjectFolder::EntryKind::file || !entry.name.ends_with(recordSuffix)) continue;
        const fs::path path = pending / entry.name;
        const std::optional<Record> record = readRecord(path);
        if (!record) {
            log("The export record " + path.string() + " cannot be read; it is left as it is.");
            continue;
        }
        if (!finishStaging(*record, moveItem, log)) {
            stillRecorded.insert(record->staging()); // tried again next time
            continue;
        }
        removeCreatedFolders(record->created);
        ::unlink(path.c_str());
    }
    return stillRecorded;
}

} // namespace

void logToStandardError(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

void finishInterruptedExports(const fs::path& pending, const Log& log) noexcept {
    try {
        const std::lock_guard guard(exportsLock());
        finishRecorded(pending, log);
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
    const Log log = steps.log ? steps.log : Log(logToStandardError);
    // What earlier writes left unfinished is settled before this one starts.
    const std::set<fs::path> stillRecorded = finishRecorded(steps.pending, log);
    const auto created = missingFolders(target);
    if (created.empty()) {
        try {
            noteUnrecordedStagingFolders(target, stillRecorded, log);
        } catch (...) {
            // What could not be examined stays; it does not stand in this write's way.
        }
    }

    Record record{target, std::string(stagingPrefix) + Uuid::random().text(), created, {}, std::nullopt};
    for (const SpecFile& file : files) record.names.push_back(file.name);
    const fs::path recordPath = steps.pending / (Uuid::random().text() + std::string(recordSuffix));
    if (const int error = writeRecord(recordPath, record); error != 0) {
        fail("The export could not be recorded in " + steps.pending.string() + ": " + describe(error) + ".");
    }
    changed();
    const fs::path staging = record.staging();

    struct SetAside {
        fs::path original;
        fs::path aside;
        std::string name;
    };
    std::vector<std::pair<fs::path, std::string>> placed;
    std::vector<SetAside> setAside;
    bool committed = false;

    // Undoes every step, then throws. Files already moved in go back to the staging folder and earlier copies
    // back to their places while the record still counts the export as made, so a process that dies meanwhile leaves a write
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
        if (committed) {
            Record undone = record;
            undone.staged.reset();
            writeRecord(recordPath, undone);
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
    std::vector<ino_t> staged;
    for (const SpecFile& file : files) {
        ino_t inode = 0;
        if (const int error = stage(staging, file, inode); error != 0) {
            undoAndFail(file.name + " could not be written: " + describe(error) + ".");
        }
        staged.push_back(inode);
        changed();
    }
    UniqueFd stagingFolder(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (stagingFolder.get() >= 0) ::fsync(stagingFolder.get());
    record.staged = staged;
    if (const int error = writeRecord(recordPath, record); error != 0) {
        undoAndFail("The export could not be prepared: " + describe(error) + ".");
    }
    committed = true;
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
