#pragma once

// The texts every AI job about a product is built from: the product's summary block, a capability's line,
// a competitor's line and a user theme's evidence, each a piece of a prompt. Pure; safe from any thread.

#include "core/Competitor.h"
#include "core/PortfolioEntry.h"
#include "core/Prompt.h"
#include "core/Theme.h"
#include "core/UserVoice.h"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// What the product is, where it ships, its goal and profile, and what exists in it today: lines joined by
// "\n", with no line break at either end. What the project's files gave (the capabilities, the summary of
// today, the gaps and improvements) is outside text, each on its line.
Prompt promptSummary(const PortfolioEntry& entry);
// "- ", "PARTLY BUILT: " when partial, the title, " [platforms]" when it has any, ": " and the first 160
// characters of the detail; the title and detail as outside text on the line.
Prompt promptLine(const ProductCapability& capability);

// One competitor as a prompt line under an evidence key such as "C3". Its texts come from outside and are
// cleaned as outside text.
Prompt promptDescription(std::string_view key, const Competitor& competitor);

// A product's reviews by theme id, each list in the order given; reviews without a theme are left out.
using VoiceItemsByTheme = std::map<Uuid, std::vector<UserVoiceItem>>;
VoiceItemsByTheme groupByTheme(const std::vector<UserVoiceItem>& items);

// A theme as evidence: its key ("U" and its position counted from 1) and up to two quotes (the first 200
// characters of its first two reviews, cleaned as outside text).
struct ThemeEvidence {
    std::string key;
    UserTheme theme;
    std::vector<Prompt> quotes;

    bool operator==(const ThemeEvidence&) const = default;
};
ThemeEvidence themeEvidence(std::size_t position, const UserTheme& theme, const VoiceItemsByTheme& grouped);

} // namespace bw
