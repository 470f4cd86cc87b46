#pragma once

#include "base/Date.h"
#include "base/Enum.h"
#include "base/Json.h"
#include "base/Uuid.h"
#include "core/ExperienceReview.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// The part of a store listing or landing page a finding concerns.
enum class StorefrontArea { headline, description, visuals, callToAction, pricing, trust, other };

template <>
inline constexpr std::array allCases<StorefrontArea> = {
    StorefrontArea::headline, StorefrontArea::description, StorefrontArea::visuals, StorefrontArea::callToAction,
    StorefrontArea::pricing,  StorefrontArea::trust,       StorefrontArea::other};

std::string_view storedValue(StorefrontArea area);
std::optional<StorefrontArea> parseStorefrontArea(std::string_view text);
std::string title(StorefrontArea area);

// One problem found in a listing.
struct StorefrontFinding {
    Uuid id;
    StorefrontArea area = StorefrontArea::other;
    // minor: polish; moderate: losing some visitors; severe: likely losing most.
    ExperienceSeverity severity = ExperienceSeverity::minor;
    std::string issue;
    std::string why;
    // The listing's exact words the finding would change; empty when something is missing or the problem is
    // in an image.
    std::string current;
    std::string suggested;

    bool operator==(const StorefrontFinding&) const = default;

    // The finding as one line: "<area>: <issue>" and then the change to make or the thing to add.
    std::string line() const;
};

Json encodeJson(const StorefrontFinding& finding);
StorefrontFinding decodeJson(const Json& json, JsonTag<StorefrontFinding>);

// One AI review of one surface's listing or page.
struct StorefrontReview {
    Uuid id;
    Uuid productID;
    Uuid surfaceID;
    std::string summary;
    std::vector<std::string> strengths;
    // Most valuable first.
    std::vector<StorefrontFinding> findings;
    std::vector<std::string> competitorsCompared;
    Date createdAt;

    bool operator==(const StorefrontReview&) const = default;
};

Json encodeJson(const StorefrontReview& review);
StorefrontReview decodeJson(const Json& json, JsonTag<StorefrontReview>);

} // namespace bw
