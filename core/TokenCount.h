#pragma once

// How many tokens one AI job may count.

#include <cstdint>

namespace bw {

// A reply's token counts come from the service (or a tool's output) and are held to 0..this where they
// enter, so that neither a negative nor an absurd count reaches the usage ledger; the ledger's totals hold
// each stored count to it again as they read, so that no stored value can overflow a sum.
inline constexpr std::int64_t tokensPerJobLimit = 1'000'000'000;

constexpr std::int64_t clampedTokenCount(std::int64_t count) {
    return count < 0 ? 0 : count > tokensPerJobLimit ? tokensPerJobLimit : count;
}

} // namespace bw
