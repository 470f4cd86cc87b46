#pragma once

#include "base/Regex.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// Removes e-mail addresses and telephone numbers from outside text (review titles and texts) before it is
// stored or handed to an AI. Safe to use from any thread.
namespace PersonalDataScrubber {

// In the order they apply: e-mail addresses, then telephone numbers (a run of at least ten digits, spaces,
// parentheses, dots and dashes that begins, after an optional plus sign, and ends with a digit).
inline constexpr std::array<std::string_view, 2> patterns = {
    R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})",
    R"(\+?\d[\d\s().\-]{8,}\d)",
};
inline constexpr std::string_view replacement = "[removed]";

// The patterns, compiled once on first use and kept for the life of the process; a pattern that doesn't
// compile is left out.
const std::vector<Regex>& compiledPatterns();

// Every match of each pattern in turn replaced by "[removed]".
std::string scrubPersonalData(std::string_view text);

} // namespace PersonalDataScrubber

} // namespace bw
