#include "context/SpecExportWriter.h"

#include "base/Text.h"
#include "base/Uuid.h"
#include "context/ProjectFolder.h"
#include "platform/FileWriting.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now; returns 0 or the errno value.
    int close() {
        const int result = ::close(fd_) == 0 ? 0 : errno;
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

// Writes the file in the staging folder: a new temporary file renamed to its name once complete.
int stage(const fs::path& staging, const SpecFile& file) {
    std::string temporary = (staging / ".staged-XXXXXX").string();
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) return errno;
    Fd fd(descriptor);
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
    Fd source(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (source.get() < 0) return errno;
    Fd target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, info.st_mode & 07777));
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

fs::path makeStagingFolder(const fs::path& destination) {
    const auto missing = missingFolders(destination);
    const fs::path anchor = missing.empty() ? absoluteStandardized(destination) : missing.back().parent_path();
    // Inside the anchor every later move stays on one file system, so it is a rename.
    std::string pattern = (anchor / ".brackenwright-export-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) return fs::path(pattern);

    std::error_code error;
    fs::path temporary = fs::temp_directory_path(error);
    if (error) temporary = "/tmp";
    fs::create_directories(temporary, error);
    const fs::path staging = temporary / ("brackenwright-export-" + Uuid::random().text());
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

void writeSpecExport(const std::vector<SpecFile>& files, const fs::path& destination) {
    writeSpecExport(files, destination, moveItem);
}

void writeSpecExport(const std::vector<SpecFile>& files, const fs::path& destination, const Move& move) {
    for (const SpecFile& file : files) {
        if (!isPlainFileName(file.name)) fail("\"" + file.name + "\" is not a file name.");
    }
    const fs::path target = absoluteStandardized(destination);
    const auto created = missingFolders(target);
    const fs::path staging = makeStagingFolder(target);

    struct SetAside {
        fs::path original;
        fs::path aside;
        std::string name;
    };
    std::vector<fs::path> placed;
    std::vector<SetAside> setAside;

    // Undoes every step, then throws. An earlier copy that cannot be put back stays in the staging folder,
    // which is then kept and named: removing it would delete the owner's file.
    auto undoAndFail = [&](const std::string& text) {
        for (const fs::path& path : placed) ::unlink(path.c_str());
        std::vector<std::string> stranded;
        std::vector<std::string> strandedAs;
        for (const SetAside& item : setAside) {
            if (move(item.aside, item.original) != 0) {
                stranded.push_back(item.name);
                strandedAs.push_back(item.aside.filename().string());
            }
        }
        removeCreatedFolders(created);
        if (stranded.empty()) {
            removeQuietly(staging);
            fail(text);
        }
        const std::string kept = stranded.size() == 1 ? "it is kept in " : "they are kept in ";
        fail(text + " The earlier " + listNames(stranded) + " could not be put back: " + kept + staging.string() +
             " as " + listNames(strandedAs) + ".");
    };

    for (const SpecFile& file : files) {
        if (const int error = stage(staging, file); error != 0) {
            undoAndFail(file.name + " could not be written: " + describe(error) + ".");
        }
    }
    std::error_code folderError;
    fs::create_directories(target, folderError);
    if (folderError) {
        undoAndFail("The folder " + target.string() + " could not be created: " + folderError.message() + ".");
    }
    for (const SpecFile& file : files) {
        const fs::path original = target / file.name;
        if (occupied(original)) {
            SetAside item{original, staging / (std::string(setAsidePrefix) + file.name), file.name};
            if (const int error = move(item.original, item.aside); error != 0) {
                undoAndFail("The existing " + file.name + " in " + target.string() +
                            " could not be set aside: " + describe(error) + ".");
            }
            setAside.push_back(std::move(item));
        }
        if (const int error = move(staging / file.name, original); error != 0) {
            undoAndFail(file.name + " could not be moved into " + target.string() + ": " + describe(error) + ".");
        }
        placed.push_back(original);
    }
    removeQuietly(staging);
}

} // namespace bw::SpecExportWriter
