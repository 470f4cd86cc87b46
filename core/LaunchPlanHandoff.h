#pragma once

#include "base/Date.h"
#include "base/Json.h"
#include "base/Uuid.h"
#include "core/Recommendation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// One launch-plan action handed over by the companion app through the inbox folder, one JSON object per
// file. Dates are internet date-times with whole seconds and a zone ("2025-05-01T09:00:00Z").
struct LaunchPlanHandoff {
    struct Link {
        std::string label;
        std::string url;

        bool operator==(const Link&) const = default;
    };

    // The inbox import takes only actions whose version is below this.
    static constexpr std::int64_t unsupportedVersion = 2;

    std::int64_t version = 1;
    Uuid actionID;
    Uuid productID;
    std::string productName; // informational only
    std::string title;
    std::string channel;
    std::string notes;
    std::string draft;
    std::string goal;
    std::optional<std::int64_t> week;
    std::optional<std::int64_t> priority; // 1 highest ... 3 lowest
    std::vector<Link> links;
    Date sentAt;

    // One action from a file's bytes; throws DecodingError when they are not one action in this form. A
    // date with a fractional second or without a zone is refused.
    static LaunchPlanHandoff decode(std::string_view bytes);
    // Indented JSON with sorted keys, dates in UTC with whole seconds.
    std::string encoded() const;

    // "larkspindle:" followed by the action id, the key that keeps an action from being imported twice.
    std::string externalID() const;
    // The proposed growth recommendation the action becomes on the board.
    Recommendation makeRecommendation(const Uuid& id, Date createdAt) const;

    bool operator==(const LaunchPlanHandoff&) const = default;
};

// Internet date-time with whole seconds: "YYYY-MM-DDTHH:MM:SS" then "Z" or "+HH:MM" / "-HH:MM".
std::optional<Date> parseInternetDateTime(std::string_view text);

Json encodeJson(const LaunchPlanHandoff::Link& link);
LaunchPlanHandoff::Link decodeJson(const Json& json, JsonTag<LaunchPlanHandoff::Link>);
Json encodeJson(const LaunchPlanHandoff& handoff);
LaunchPlanHandoff decodeJson(const Json& json, JsonTag<LaunchPlanHandoff>);

} // namespace bw
