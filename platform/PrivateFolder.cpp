#include "platform/PrivateFolder.h"

#include "base/Uuid.h"
#include "platform/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {

std::vector<std::filesystem::path> temporaryBases()
{
    auto isFolder = [](const char* value) {
        struct stat st{};
        return value && *value && ::lstat(value, &st) == 0 && S_ISDIR(st.st_mode);
    };
    std::vector<std::filesystem::path> bases;
    auto add = [&](const std::filesystem::path& base) {
        if (std::find(bases.begin(), bases.end(), base) == bases.end()) bases.push_back(base);
    };
    // The runtime folder is private to the user by design; otherwise the temporary folder, where what we
    // make is itself private.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); isFolder(runtime)) {
        struct stat st{};
        if (::lstat(runtime, &st) == 0 && st.st_uid == ::getuid() && (st.st_mode & 077) == 0) add(runtime);
    }
    if (const char* tmp = std::getenv("TMPDIR"); isFolder(tmp)) add(tmp);
    add("/tmp");
    return bases;
}

std::filesystem::path temporaryBase()
{
    return temporaryBases().front();
}

std::filesystem::path makePrivateTemporaryFolder(const std::string& prefix)
{
    return makePrivateFolder(temporaryBase(), prefix + Uuid::random().text());
}

std::filesystem::path makePrivateFolder(const std::filesystem::path& base, const std::string& name)
{
    std::filesystem::path folder = base / name;
    // mkdir fails when anything already has that name, so a folder someone else made is never reused.
    if (::mkdir(folder.c_str(), 0700) != 0) {
        const int error = errno;
        throw ProcessError(ProcessError::Kind::folderFailed,
                           "A temporary folder could not be made: " + std::string(std::strerror(error)) + ".", error);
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
