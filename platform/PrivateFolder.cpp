#include "platform/PrivateFolder.h"

#include "base/Uuid.h"
#include "platform/ChildProcess.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {

std::filesystem::path temporaryBase()
{
    auto isFolder = [](const char* value) {
        struct stat st{};
        return value && *value && ::lstat(value, &st) == 0 && S_ISDIR(st.st_mode);
    };
    // The runtime folder is private to the user by design; otherwise the temporary folder, where what we
    // make is itself private.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); isFolder(runtime)) {
        struct stat st{};
        if (::lstat(runtime, &st) == 0 && st.st_uid == ::getuid() && (st.st_mode & 077) == 0) return runtime;
    }
    if (const char* tmp = std::getenv("TMPDIR"); isFolder(tmp)) return tmp;
    return "/tmp";
}

std::filesystem::path makePrivateTemporaryFolder(const std::string& prefix)
{
    const std::filesystem::path base = temporaryBase();
    std::filesystem::path folder = base / (prefix + Uuid::random().text());
    // mkdir fails when anything already has that name, so a folder someone else made is never reused.
    if (::mkdir(folder.c_str(), 0700) != 0) {
        throw ProcessError(ProcessError::Kind::folderFailed,
                           "A temporary folder could not be made: " + std::string(std::strerror(errno)) + ".", errno);
    }
    struct stat st{};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0) {
        throw ProcessError(ProcessError::Kind::folderFailed, "A temporary folder could not be made private.");
    }
    return folder;
}

void removeFolderQuietly(const std::filesystem::path& folder)
{
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace bw
