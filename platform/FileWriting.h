#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace bw {

// Writes every byte to the open descriptor, carrying on after interrupted and partial writes. Returns 0, or the
// errno value of the write that failed.
int writeAll(int fd, std::span<const std::uint8_t> bytes);
int writeAll(int fd, std::string_view bytes);

// Gives the finished file at `from` the name `to` unless something already has that name (never replacing it),
// in one step; on a file system without an exclusive rename, through a hard link, which fails the same way.
// Returns 0, or the errno value (EEXIST when the name is taken).
int moveWithoutReplacing(const char* from, const char* to);

} // namespace bw
