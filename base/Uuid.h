#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// A 128-bit universally unique identifier. Text is canonical upper case, 36 characters.
class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    constexpr Uuid() = default; // the nil UUID
    explicit constexpr Uuid(const Bytes& bytes) : bytes_(bytes) {}

    // Random, version 4.
    static Uuid random();
    // Name-based, version 5 (SHA-1 over the namespace's 16 bytes followed by the name's UTF-8 bytes).
    static Uuid nameBased(const Uuid& nameSpace, std::string_view name);
    // Parses 8-4-4-4-12 hexadecimal text in any letter case.
    static std::optional<Uuid> parse(std::string_view text);
    // The 16-byte form; anything but 16 bytes gives nothing.
    static std::optional<Uuid> fromBytes(std::span<const std::uint8_t> bytes);

    std::string text() const;
    const Bytes& bytes() const { return bytes_; }
    std::vector<std::uint8_t> byteVector() const { return {bytes_.begin(), bytes_.end()}; }
    bool isNil() const;

    auto operator<=>(const Uuid&) const = default;
    bool operator==(const Uuid&) const = default;

private:
    Bytes bytes_{};
};

} // namespace bw

template <>
struct std::hash<bw::Uuid> {
    std::size_t operator()(const bw::Uuid& id) const noexcept;
};
