/*
 * Reads project folders through POSIX calls that report a link as a link. list takes one folder's
 * entries, and walk stacks such listings to go through a tree, asking its visitor about each entry
 * it hands over. Root fixes the folder's real path once, at construction; regularFileDate and read
 * both go through resolve, which compares a path's real location with it. isInside and
 * standardized work on path text alone, so resolve gives them paths whose links are already
 * resolved.
 */
#include "context/ProjectFolder.h"

#include "base/Text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bw::ProjectFolder {

namespace fs = std::filesystem;

namespace {

// closedir also closes the descriptor that fdopendir took over, so list closes fd itself only when
// fdopendir fails.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// The mode must come from a call that does not follow links, or a link would pass for its target.
// FIFOs, sockets and devices become other; unknown is left for entries that could not be examined.
EntryKind kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return EntryKind::folder;
    if (S_ISREG(mode)) return EntryKind::file;
    if (S_ISLNK(mode)) return EntryKind::link;
    return EntryKind::other;
}

Date modificationDate(const struct stat& info) {
    return dateFromFileTime(static_cast<long long>(info.st_mtim.tv_sec), info.st_mtim.tv_nsec);
}

} // namespace

Date dateFromFileTime(long long seconds, long nanoseconds) {
    using namespace std::chrono;
    // Leaves a spare second for the nanoseconds added below. For a Date that counts nanoseconds in
    // 64 bits, 9223372036 whole seconds fit and the limit is 9223372035.
    constexpr long long limit = std::numeric_limits<Date::rep>::max() / (Date::period::den) - 1;
    if (seconds > limit) return Date::max();
    if (seconds < -limit) return Date::min();
    return Date(duration_cast<Date::duration>(std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds)));
}

std::optional<std::vector<Entry>> list(const fs::path& folder, bool followLink) {
    // O_NOFOLLOW refuses a link only as the last part of the path; links earlier in it are still
    // followed.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0) return std::nullopt;
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<Entry> entries;
    while (true) {
        // readdir returns null both at the end and on failure, and only a failure sets errno, so
        // it is cleared before each call.
        errno = 0;
        const dirent* item = ::readdir(dir.get());
        if (!item) {
            if (errno != 0) return std::nullopt;
            break;
        }
        const std::string_view name = item->d_name;
        if (name == "." || name == "..") continue;
        Entry entry{std::string(name), EntryKind::unknown, std::nullopt};
        struct stat info {};
        // Looked up relative to the open folder, so a rename of its path cannot lead elsewhere. An
        // entry that fails here stays listed as unknown, without a date.
        if (::fstatat(::dirfd(dir.get()), item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.kind = kindOf(info.st_mode);
            entry.modified = modificationDate(info);
        }
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}

void walk(const fs::path& folder, bool includeHidden,
          const std::function<Step(const fs::path& path, const Entry& entry, int depth)>& visit) {
    struct Frame {
        fs::path folder;
        std::vector<Entry> entries;
        std::size_t next = 0;
        int depth = 1;
    };
    // Only the starting folder may be a link. Those below are listed with followLink false, so a
    // folder replaced by a link after it was examined is not entered.
    auto top = list(folder);
    if (!top) return;
    // An explicit stack: a deep tree costs memory for one listing per level, never the call stack.
    std::vector<Frame> stack;
    stack.push_back(Frame{folder, std::move(*top), 0, 1});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.entries.size()) {
            stack.pop_back();
            continue;
        }
        // The entry, path and depth are taken out, and next is advanced, before anything is
        // pushed: push_back may move the stack's storage and leave frame dangling.
        const Entry entry = std::move(frame.entries[frame.next++]);
        if (!includeHidden && !entry.name.empty() && entry.name.front() == '.') continue;
        fs::path path = frame.folder / entry.name;
        const int depth = frame.depth;
        const Step step = visit(path, entry, depth);
        if (step == Step::stop) return;
        if (step == Step::descend && entry.kind == EntryKind::folder) {
            if (auto entries = list(path, false)) {
                stack.push_back(Frame{std::move(path), std::move(*entries), 0, depth + 1});
            }
        }
    }
}

std::string lowercased(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        // The first byte outside ASCII hands over the whole original text, not the half-changed
        // copy.
        if (static_cast<unsigned char>(c) >= 0x80) return text::lowercased(text);
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

std::string pathExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return std::string(name.substr(dot + 1));
}

fs::path standardized(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    const std::string& text = normal.native();
    // lexically_normal keeps a trailing slash: "/a/b/../c/" becomes "/a/c/" and here "/a/c". The
    // size test spares the root "/".
    if (text.size() > 1 && text.back() == '/') normal = fs::path(text.substr(0, text.size() - 1));
    return normal;
}

bool isInside(const fs::path& folder, const fs::path& path) {
    const std::string base = standardized(folder).native();
    const std::string candidate = standardized(path).native();
    if (candidate == base) return true;
    // The added slash keeps a sibling from counting as a child: "/work/app2" begins with
    // "/work/app" but not with "/work/app/".
    const std::string prefix = base.ends_with('/') ? base : base + "/";
    return candidate.starts_with(prefix);
}

Root::Root(const fs::path& folder) {
    // realpath allocates the result, which free releases. If the folder cannot be resolved, real_
    // stays empty and resolve, regularFileDate and read give nothing from then on.
    if (char* real = ::realpath(folder.c_str(), nullptr)) {
        real_ = fs::path(real);
        std::free(real);
    }
}

std::optional<fs::path> Root::resolve(const fs::path& path) const {
    if (!real_) return std::nullopt;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return std::nullopt;
    fs::path resolved(real);
    std::free(real);
    if (!isInside(*real_, resolved)) return std::nullopt;
    return resolved;
}

std::optional<Date> Root::regularFileDate(const fs::path& path) const {
    const auto real = resolve(path);
    if (!real) return std::nullopt;
    struct stat info {};
    if (::lstat(real->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return modificationDate(info);
}

std::optional<FileBytes> Root::read(const fs::path& file, std::size_t maxBytes) const {
    const auto real = resolve(file);
    if (!real) return std::nullopt;
    // Examined before it is opened: opening a FIFO or a device can block or act on the device.
    struct stat before {};
    if (::lstat(real->c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return std::nullopt;
    // O_NOFOLLOW refuses a link put here since the check, and O_NONBLOCK keeps the open from
    // waiting on a FIFO that took the file's place.
    const FdCloser fd{::open(real->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (fd.fd < 0) return std::nullopt;
    struct stat info {};
    // The same inode and device show that the open file is the one examined above, not another
    // given its name in between.
    if (::fstat(fd.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_ino != before.st_ino ||
        info.st_dev != before.st_dev) {
        return std::nullopt;
    }
    FileBytes result;
    result.modified = modificationDate(info);
    // One byte more than the limit reveals truncation: with maxBytes 100, a 100-byte file ends at
    // 100, while a longer one reaches 101 and is cut back. The largest size_t has no room for that
    // byte.
    const std::size_t wanted = maxBytes == std::numeric_limits<std::size_t>::max() ? maxBytes : maxBytes + 1;
    // The reported size only guides the reservation; the loop decides how much is read, even if
    // the file changes length meanwhile.
    std::size_t expected = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    result.bytes.reserve(std::min(expected, wanted));
    char buffer[65536];
    while (result.bytes.size() < wanted) {
        const std::size_t ask = std::min(sizeof buffer, wanted - result.bytes.size());
        const ssize_t got = ::read(fd.fd, buffer, ask);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        result.bytes.append(buffer, static_cast<std::size_t>(got));
    }
    if (result.bytes.size() > maxBytes) {
        result.bytes.resize(maxBytes);
        result.truncated = true;
    }
    return result;
}

} // namespace bw::ProjectFolder
