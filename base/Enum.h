#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace bw {

// The cases of an enumeration in declaration order. Every enumeration specialises it beside its
// declaration and provides an ADL-visible `std::string_view storedValue(E)`:
//
//   enum class SurfaceKind { iPhone, android, ... };
//   template <> inline constexpr std::array allCases<SurfaceKind> = {SurfaceKind::iPhone, ...};
//   std::string_view storedValue(SurfaceKind kind);
template <class E>
inline constexpr std::array<E, 0> allCases{};

// The case whose stored value is exactly `text` (case-sensitive), else nothing.
template <class E>
std::optional<E> parseStored(std::string_view text) {
    for (E value : allCases<E>) {
        if (storedValue(value) == text) return value;
    }
    return std::nullopt;
}

} // namespace bw
