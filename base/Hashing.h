#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

std::array<std::uint8_t, 20> sha1(std::span<const std::uint8_t> data);
std::array<std::uint8_t, 20> sha1(std::string_view data);
std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data);
std::array<std::uint8_t, 32> sha256(std::string_view data);
std::string hexLower(std::span<const std::uint8_t> data);

std::string base64Encode(std::span<const std::uint8_t> data);
std::string base64Encode(std::string_view data);
// Standard alphabet with padding; whitespace is not accepted. Wrong text gives nothing.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);
// URL-safe alphabet without padding.
std::string base64UrlEncode(std::span<const std::uint8_t> data);
std::string base64UrlEncode(std::string_view data);
std::optional<std::vector<std::uint8_t>> base64UrlDecode(std::string_view text);

// Combines hash values (boost's formula).
inline void hashCombine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

} // namespace bw
