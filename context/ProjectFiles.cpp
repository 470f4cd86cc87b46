#include "context/ProjectFiles.h"

#include "base/Text.h"
#include "base/Uuid.h"
#include "context/ProjectFolder.h"
#include "platform/FileWriting.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bw::ProjectFiles {

namespace fs = std::filesystem;

namespace {

std::string describe(int error) {
    return std::error_code(error, std::generic_category()).message();
}

[[noreturn]] void failFolder(const fs::path& folder, int error) {
    throw ProjectFileError("The folder " + folder.string() + " could not be created: " + describe(error) + ".");
}

[[noreturn]] void failFile(const fs::path& file, int error) {
    throw ProjectFileError("The file " + file.string() + " could not be written: " + describe(error) + ".");
}

std::vector<std::string> parts(std::string_view relativeFile) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = relativeFile.find('/', start);
        result.emplace_back(relativeFile.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return result;
}

// The project folder itself, created with its missing ancestors when absent. The owner chose this path, so
// links in it are the owner's own and are followed.
UniqueFd openProjectFolder(const fs::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) return fd;
    if (errno != ENOENT) failFolder(folder, errno);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) failFolder(folder, error.value());
    fd = UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) failFolder(folder, errno);
    return fd;
}

// The folder `name` inside `parent`, created when missing; a link there is refused, never followed.
UniqueFd openOrMakeFolder(int parent, const std::string& name, const fs::path& shownPath) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() >= 0) return fd;
        if (errno != ENOENT) failFolder(shownPath, errno);
        // Another writer may make it in between: that folder is as good as ours.
        if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) failFolder(shownPath, errno);
    }
    failFolder(shownPath, ENOENT);
}

// Gives the finished temporary file the target's name unless something has it. Returns 0, EEXIST when the
// name was taken, or the errno value of a failure.
int placeWithoutReplacing(int folder, const std::string& temporary, const std::string& name) {
    if (::renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int error = errno;
    if (error != EINVAL && error != ENOSYS) return error;
    // A file system without the no-replace rename: a hard link never replaces (nor follows) what is there.
    if (::linkat(folder, temporary.c_str(), folder, name.c_str(), 0) != 0) return errno;
    ::unlinkat(folder, temporary.c_str(), 0);
    return 0;
}

// A fresh name for the temporary file beside `name`: "." + the name + "." + a UUID + ".partial", with the name
// cut short at a character's end where the whole would pass the longest name a file system takes.
std::string temporaryName(std::string_view name) {
    constexpr std::size_t longestName = 255;
    constexpr std::string_view ending = ".partial";
    const std::string unique = Uuid::random().text();
    const std::size_t room = longestName - 2 - unique.size() - ending.size();
    std::size_t kept = std::min(name.size(), room);
    // Back to the start of a UTF-8 sequence, so no character is cut in half.
    if (kept < name.size()) {
        while (kept > 0 && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) --kept;
    }
    return "." + std::string(name.substr(0, kept)) + "." + unique + std::string(ending);
}

// Whether the name has exactly the form temporaryName gives: ".", a name, ".", a UUID as we write it, ".partial".
bool isTemporaryName(std::string_view name) {
    constexpr std::string_view ending = ".partial";
    constexpr std::size_t uuidSize = 36;
    if (name.size() < 1 + 1 + 1 + uuidSize + ending.size() || name.front() != '.' || !name.ends_with(ending)) {
        return false;
    }
    const std::string_view unique = name.substr(name.size() - ending.size() - uuidSize, uuidSize);
    const auto parsed = Uuid::parse(unique);
    return parsed && parsed->text() == unique && name[name.size() - ending.size() - uuidSize - 1] == '.';
}

// Removes from the folder the temporary files of writes that were cut off (a kill, a power cut): regular
// files of ours, named as temporaryName names them, that no write holds locked any more. Anything else, a
// link or a folder of that name included, stays.
void removeTemporaryLeftovers(int folder) noexcept {
    const int listing = ::dup(folder);
    if (listing < 0) return;
    DIR* entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return;
    }
    ::rewinddir(entries);
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(entries)) {
        if (isTemporaryName(entry->d_name)) found.emplace_back(entry->d_name);
    }
    ::closedir(entries);
    for (const std::string& name : found) {
        UniqueFd file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info {};
        if (file.get() < 0 || ::fstat(file.get(), &info) != 0) continue;
        if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
        // A write in progress holds its file locked until the file has its name.
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
        ::unlinkat(folder, name.c_str(), 0);
    }
}

} // namespace

bool isInsidePath(std::string_view relativeFile) {
    if (relativeFile.empty() || relativeFile.front() == '/') return false;
    for (const std::string& part : parts(relativeFile)) {
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos) return false;
    }
    return true;
}

bool exists(const fs::path& folder, std::string_view relativeFile) {
    if (!isInsidePath(relativeFile)) return false;
    struct stat info {};
    return ::lstat((folder / fs::path(std::string(relativeFile))).c_str(), &info) == 0;
}

Creation createFile(const fs::path& folder, std::string_view relativeFile, std::string_view content) {
    if (!isInsidePath(relativeFile)) {
        throw ProjectFileError("The file name " + std::string(relativeFile) + " does not stay inside the folder " +
                               folder.string() + ".");
    }
    const std::vector<std::string> names = parts(relativeFile);
    UniqueFd current = openProjectFolder(folder);
    fs::path shown = folder;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        shown /= names[i];
        current = openOrMakeFolder(current.get(), names[i], shown);
    }
    const std::string& name = names.back();
    const fs::path target = shown / name;

    struct stat info {};
    if (::fstatat(current.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return Creation::alreadyThere;
    if (errno != ENOENT) failFile(target, errno);

    // What earlier writes here left when they were cut off goes first.
    removeTemporaryLeftovers(current.get());

    std::string temporary;
    UniqueFd file;
    for (int attempt = 0; attempt < 8 && file.get() < 0; ++attempt) {
        temporary = temporaryName(name);
        file = UniqueFd(::openat(current.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           0666));
        if (file.get() < 0 && errno != EEXIST) failFile(target, errno);
        if (file.get() < 0) continue;
        // Locked until it has its name, so that no one takes it for a leftover; one who took it for one
        // before the lock was set removed it, and another name is tried.
        struct stat info {};
        if (::flock(file.get(), LOCK_EX) != 0 || ::fstat(file.get(), &info) != 0) {
            const int error = errno;
            ::unlinkat(current.get(), temporary.c_str(), 0);
            failFile(target, error);
        }
        if (info.st_nlink == 0) file = UniqueFd();
    }
    if (file.get() < 0) failFile(target, EEXIST);

    int error = writeAll(file.get(), content);
    if (error == 0 && ::fsync(file.get()) != 0) error = errno;
    if (error == 0) error = placeWithoutReplacing(current.get(), temporary, name);
    if (error != 0) ::unlinkat(current.get(), temporary.c_str(), 0);
    file.close(); // the text is on the disk already; closing releases the lock
    if (error == EEXIST) return Creation::alreadyThere;
    if (error != 0) failFile(target, error);
    return Creation::written;
}

void removeLeftovers(const fs::path& folder, std::string_view relativeFile) noexcept {
    try {
        if (!isInsidePath(relativeFile)) return;
        const std::vector<std::string> names = parts(relativeFile);
        UniqueFd current(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (std::size_t i = 0; current.get() >= 0 && i + 1 < names.size(); ++i) {
            current = UniqueFd(::openat(current.get(), names[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        if (current.get() >= 0) removeTemporaryLeftovers(current.get());
    } catch (...) {
        // What cannot be looked at now is looked at the next time.
    }
}

std::optional<std::string> readText(const fs::path& folder, const fs::path& file, std::size_t maxBytes) {
    const ProjectFolder::Root root(folder);
    auto bytes = root.read(file, maxBytes);
    if (!bytes || bytes->truncated || !text::isValidUtf8(bytes->bytes)) return std::nullopt;
    return std::move(bytes->bytes);
}

} // namespace bw::ProjectFiles
