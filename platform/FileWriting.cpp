/*
 * Wraps the write and rename system calls, handing failures back as errno values instead of
 * throwing.
 */
#include "platform/FileWriting.h"

#include <cerrno>
#include <cstddef>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace bw {

int writeAll(int fd, std::span<const std::uint8_t> bytes) {
    return writeAll(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // After 4096 of 10000 bytes are taken, the next round offers the remaining 5904.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

int moveWithoutReplacing(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    // These two can mean the exclusive rename is unsupported; any other error, such as EEXIST, is
    // final.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::link(from, to) != 0) return errno;
    ::unlink(from);
    return 0;
}

} // namespace bw
