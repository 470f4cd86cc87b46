#include "base/Saturating.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

using namespace bw;

namespace {
constexpr std::int64_t max64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t min64 = std::numeric_limits<std::int64_t>::min();
} // namespace

TEST(Saturating, SumsStopAtTheLimits) {
    struct Case {
        std::int64_t a, b, sum, product;
    };
    const Case cases[] = {
        {2, 3, 5, 6},
        {max64, 1, max64, max64},
        {min64, -1, min64, max64},
        {min64, 1, min64 + 1, min64},
        {max64, -max64, 0, min64},
        {0, min64, min64, 0},
        {-2, max64, max64 - 2, min64},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(saturatingAdd(c.a, c.b), c.sum) << c.a << " + " << c.b;
        EXPECT_EQ(saturatingMultiply(c.a, c.b), c.product) << c.a << " * " << c.b;
    }
    static_assert(saturatingAdd(std::uint8_t{200}, std::uint8_t{100}) == 255);
    static_assert(saturatingMultiply(std::int8_t{-100}, std::int8_t{2}) == -128);
    static_assert(saturatingMultiply(std::uint16_t{300}, std::uint16_t{300}) == 65535);
}

TEST(Saturating, CheckedResultsSayWhenTheyDoNotFit) {
    EXPECT_EQ(checkedAdd<std::int64_t>(40, 2), 42);
    EXPECT_FALSE(checkedAdd(max64, std::int64_t{1}));
    EXPECT_FALSE(checkedSubtract(min64, std::int64_t{1}));
    EXPECT_EQ(checkedSubtract(std::int64_t{-1}, max64), min64);
}

TEST(Saturating, EachStepOfASumIsHeld) {
    EXPECT_EQ(saturatingSum({}), 0);
    EXPECT_EQ(saturatingSum({1, 2, 3}), 6);
    // Held at the top, then lowered again by what follows.
    EXPECT_EQ(saturatingSum({max64, max64, -10}), max64 - 10);
    EXPECT_EQ(saturatingSum({min64, -1, 1}), min64 + 1);
}

TEST(Saturating, FloatingPointValuesBecomeWholeNumbersWithinRange) {
    EXPECT_EQ(saturatingCast<std::int64_t>(2.9), 2);
    EXPECT_EQ(saturatingCast<std::int64_t>(-2.9), -2);
    EXPECT_EQ(saturatingCast<std::int64_t>(9'223'372'036'854'775'808.0), max64); // 2^63
    EXPECT_EQ(saturatingCast<std::int64_t>(9'223'372'036'854'774'784.0), 9'223'372'036'854'774'784); // below 2^63
    EXPECT_EQ(saturatingCast<std::int64_t>(-9'223'372'036'854'775'808.0), min64);
    EXPECT_EQ(saturatingCast<std::int64_t>(-1e300), min64);
    EXPECT_EQ(saturatingCast<std::int64_t>(std::numeric_limits<double>::infinity()), max64);
    EXPECT_EQ(saturatingCast<std::int64_t>(std::nan("")), 0);
    EXPECT_EQ(saturatingCast<int>(1e10), std::numeric_limits<int>::max());
    EXPECT_EQ(saturatingCast<std::uint32_t>(-5.0), 0u);
    EXPECT_EQ(saturatingCast<std::uint64_t>(1e30), std::numeric_limits<std::uint64_t>::max());
}
