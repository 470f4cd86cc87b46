#pragma once

#include "base/Enum.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// A channel through which people reach a product. The stored value is the title.
enum class AcquisitionChannel { directDownload, appStore, googlePlay };

template <>
inline constexpr std::array allCases<AcquisitionChannel> = {
    AcquisitionChannel::directDownload, AcquisitionChannel::appStore, AcquisitionChannel::googlePlay};

std::string_view storedValue(AcquisitionChannel channel);
std::optional<AcquisitionChannel> parseAcquisitionChannel(std::string_view text);
std::string title(AcquisitionChannel channel);

// Fixed advice on app store optimisation and page conversion, per channel.
namespace AcquisitionGuide {

// The three common lines, then the channel's three.
std::vector<std::string> checklist(AcquisitionChannel channel);
// Title line, the numbered checklist and the experiment worksheet, without a trailing line feed.
std::string channelGuide(AcquisitionChannel channel);

inline constexpr std::string_view promptRules =
    "Apply ASO and conversion guidance to the destination actually supplied. For websites or direct downloads, "
    "use the website path even when the product is a Mac app. Never assume a store listing exists. Separate "
    "discovery, page conversion and first useful action. Prioritize one evidenced change over a generic "
    "checklist. Suggest a measurable hypothesis with a numerator, denominator and first-use guardrail in the "
    "finding's why; do not invent baseline data or uplift. State unknown when metadata, analytics or onboarding "
    "is unavailable. Do not infer keyword demand or rank from competitor wording or ratings. These reference "
    "limits are checked 2026-12-01; verify changing platform rules before publication.";

} // namespace AcquisitionGuide

} // namespace bw
