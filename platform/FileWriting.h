#pragma once

#include <cerrno>
#include <cstdint>
#include <span>
#include <string_view>

#include <unistd.h>

namespace bw {

// An open file descriptor, closed when it goes (or at close(), which says whether closing worked).
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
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

// Writes every byte to the open descriptor, carrying on after interrupted and partial writes. Returns 0, or the
// errno value of the write that failed.
int writeAll(int fd, std::span<const std::uint8_t> bytes);
int writeAll(int fd, std::string_view bytes);

// Gives the finished file at `from` the name `to` unless something already has that name (never replacing it),
// in one step; on a file system without an exclusive rename, through a hard link, which fails the same way.
// Returns 0, or the errno value (EEXIST when the name is taken).
int moveWithoutReplacing(const char* from, const char* to);

} // namespace bw
