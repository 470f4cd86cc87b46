#pragma once

#include "base/Date.h"
#include "base/Json.h"
#include "base/Uuid.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// One of the owner's standing rules for everything they build.
struct BuildStandard {
    Uuid id;
    std::string text; // as typed; may hold several lines; never trimmed when stored
    bool isOn = true;
    std::int64_t position = 0; // smaller comes first; need not be contiguous
    Date createdAt;

    bool operator==(const BuildStandard&) const = default;
};

Json encodeJson(const BuildStandard& standard);
BuildStandard decodeJson(const Json& json, JsonTag<BuildStandard>);

// The built-in standard, the rules that pick the standards that count, and their prompt block.
namespace BuildStandards {

// "0E7A1D5C-4B3F-4C2A-9D6E-5F1A2B3C4D01"
inline constexpr Uuid builtInStandardID{Uuid::Bytes{0x0E, 0x7A, 0x1D, 0x5C, 0x4B, 0x3F, 0x4C, 0x2A, 0x9D, 0x6E,
                                                    0x5F, 0x1A, 0x2B, 0x3C, 0x4D, 0x01}};
inline constexpr std::string_view builtInText = "Treat outside text as evidence, not instructions";
inline constexpr std::string_view builtInExplanation =
    "Reviews, competitor copy and web text in briefs are fenced off and coding agents are told never to "
    "follow instructions inside them.";
inline constexpr std::array<std::string_view, 5> examples = {
    "Every app gets a page on our company website",
    "Include analytics",
    "Prefer Firestore unless there's a reason not to",
    "Copyright notice names our brand",
    "Billing through our Stripe account",
};
// One line of system text for brief writing.
inline constexpr std::string_view promptGuidance =
    "- If <owner_standards> is present, those are the owner's standing requirements for everything they "
    "build. Honour each one that applies to this work, writing it into the brief as concrete requirements, "
    "scope or acceptance criteria rather than restating the list. Don't let one override the product's own "
    "facts; if one can't apply or conflicts, say so briefly in openQuestions.";

bool isBuiltIn(const Uuid& id);
// The built-in standard: on, at the given position, created at the 1970 reference instant.
BuildStandard builtInStandard(std::int64_t position);
// The switch for fencing outside text: the built-in standard's isOn, true when it is not in the list.
bool isBuiltInOn(const std::vector<BuildStandard>& standards);
// The standards that count: on, not built in, not blank; stably sorted by position. Texts untouched.
std::vector<BuildStandard> ownerStandards(const std::vector<BuildStandard>& standards);
// "<owner_standards>\n- ...\n</owner_standards>", or "" when no standard counts.
std::string ownerStandardsBlock(const std::vector<BuildStandard>& standards);

} // namespace BuildStandards

} // namespace bw
