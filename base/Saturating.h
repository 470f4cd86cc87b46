#pragma once

// Integer arithmetic for numbers that come from outside (token counts, ratings, time points): results
// that do not fit either say so (`checked...`) or stop at the type's limit (`saturating...`), so nothing
// overflows.

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <type_traits>

namespace bw {

template <class T>
concept ArithmeticInteger = std::integral<T> && !std::same_as<std::remove_cv_t<T>, bool>;

// a + b, or nothing when the sum does not fit in T.
template <ArithmeticInteger T>
constexpr std::optional<T> checkedAdd(T a, T b) noexcept {
    T sum{};
    if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
    return sum;
}

// a - b, or nothing when the difference does not fit in T.
template <ArithmeticInteger T>
constexpr std::optional<T> checkedSubtract(T a, T b) noexcept {
    T difference{};
    if (__builtin_sub_overflow(a, b, &difference)) return std::nullopt;
    return difference;
}

// a + b held at T's limits: the largest value when the exact sum lies above it, the smallest when below.
template <ArithmeticInteger T>
constexpr T saturatingAdd(T a, T b) noexcept {
    const T limit = b > 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
    return checkedAdd(a, b).value_or(limit);
}

// a * b held at T's limits in the same way.
template <ArithmeticInteger T>
constexpr T saturatingMultiply(T a, T b) noexcept {
    T product{};
    if (!__builtin_mul_overflow(a, b, &product)) return product;
    if constexpr (std::is_unsigned_v<T>) {
        return std::numeric_limits<T>::max();
    } else {
        return (a < 0) == (b < 0) ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
    }
}

// The values added from the first to the last, each step held at the limits.
constexpr std::int64_t saturatingSum(std::initializer_list<std::int64_t> values) noexcept {
    std::int64_t sum = 0;
    for (std::int64_t value : values) sum = saturatingAdd(sum, value);
    return sum;
}

// The whole part of a floating-point value (toward zero) as a T, held at T's limits; NaN gives 0.
template <ArithmeticInteger T, std::floating_point F>
constexpr T saturatingCast(F value) noexcept {
    // 2^digits is exact in F; the largest T is one below it, the smallest T (signed) its negative.
    constexpr F above = static_cast<F>(std::numeric_limits<T>::max() / 2 + 1) * F(2);
    constexpr F lowest = static_cast<F>(std::numeric_limits<T>::min());
    if (value != value) return 0;
    if (value >= above) return std::numeric_limits<T>::max();
    if (value <= lowest) return std::numeric_limits<T>::min();
    return static_cast<T>(value);
}

} // namespace bw
