#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace bw {

// Writes every byte to the open descriptor, carrying on after interrupted and partial writes. Returns 0, or the
// errno value of the write that failed.
int writeAll(int fd, std::span<const std::uint8_t> bytes);
int writeAll(int fd, std::string_view bytes);

} // namespace bw
