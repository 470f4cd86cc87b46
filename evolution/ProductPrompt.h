#pragma once

// The texts every AI job about a product is built from: the product's summary block, a capability's line,
// a competitor's line, a user theme's evidence, and outside text made safe for a tagged prompt. Pure; safe
// from any thread.

#include "core/Competitor.h"
#include "core/PortfolioEntry.h"
#include "core/Theme.h"
#include "core/UserVoice.h"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// What the product is, where it ships, its goal and profile, and what exists in it today: lines joined by
// "\n", with no line break at either end.
std::string promptSummary(const PortfolioEntry& entry);
// "- ", "PARTLY BUILT: " when partial, the title, " [platforms]" when it has any, ": " and the first 160
// characters of the detail.
std::string promptLine(const ProductCapability& capability);

// One competitor as a prompt line under an evidence key such as "C3". Its texts come from outside and are
// cleaned as outside text.
std::string promptDescription(std::string_view key, const Competitor& competitor);

// A product's reviews by theme id, each list in the order given; reviews without a theme are left out.
using VoiceItemsByTheme = std::map<Uuid, std::vector<UserVoiceItem>>;
VoiceItemsByTheme groupByTheme(const std::vector<UserVoiceItem>& items);

// A theme as evidence: its key ("U" and its position counted from 1) and up to two quotes (the first 200
// characters of its first two reviews, cleaned as outside text).
struct ThemeEvidence {
    std::string key;
    UserTheme theme;
    std::vector<std::string> quotes;

    bool operator==(const ThemeEvidence&) const = default;
};
ThemeEvidence themeEvidence(std::size_t position, const UserTheme& theme, const VoiceItemsByTheme& grouped);

namespace PromptText {

// The named tags that fence material inside prompts.
inline constexpr std::string_view tagNames[] = {
    "findings",
    "user_themes",
    "experience_findings",
    "competitors",
    "declined_ideas",
    "past_outcomes",
    "existing_recommendations",
    "parked_ideas",
    "reviews",
    "existing_themes",
    "capabilities",
    "proposals",
    "product_material",
};

// Text placed inside a prompt's tags: any "<" that would open or close one of the tags above becomes
// "&lt;", so the text cannot end the section it stands in.
std::string tagged(std::string_view text);
// Text from outside (web pages, reviews, competitors, screens): cleaned by the untrusted-evidence rules and
// kept inside its section as tagged() does.
std::string outside(std::string_view text);

} // namespace PromptText

} // namespace bw
