#pragma once

#include "base/Enum.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace bw {

// Whether a product, or a change to it, is offered to people in the EU.
enum class EUMarket : std::uint8_t { yes, undecided, no };

template <>
inline constexpr std::array allCases<EUMarket> = {EUMarket::yes, EUMarket::undecided, EUMarket::no};

std::string_view storedValue(EUMarket market);
std::optional<EUMarket> parseEUMarket(std::string_view text);

} // namespace bw
