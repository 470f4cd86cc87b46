#pragma once

#include "base/Enum.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace bw {

// The channel of a growth idea.
enum class GrowthChannel : std::uint8_t {
    appStoreOptimization,
    searchAndContent,
    communities,
    launches,
    referrals,
    crossPromotion,
    partnerships,
    paidAds,
};

template <>
inline constexpr std::array allCases<GrowthChannel> = {
    GrowthChannel::appStoreOptimization, GrowthChannel::searchAndContent, GrowthChannel::communities,
    GrowthChannel::launches,             GrowthChannel::referrals,        GrowthChannel::crossPromotion,
    GrowthChannel::partnerships,         GrowthChannel::paidAds,
};

std::string_view storedValue(GrowthChannel channel);
std::optional<GrowthChannel> parseGrowthChannel(std::string_view text);

} // namespace bw
