#pragma once

#include "base/Date.h"
#include "base/Enum.h"
#include "base/Json.h"
#include "base/Uuid.h"
#include "core/Finding.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// How the case for a parked recommendation stands now.
enum class ReExplorationVerdict { stronger, unchanged, noLongerRelevant };

template <>
inline constexpr std::array allCases<ReExplorationVerdict> = {
    ReExplorationVerdict::stronger, ReExplorationVerdict::unchanged, ReExplorationVerdict::noLongerRelevant};

std::string_view storedValue(ReExplorationVerdict verdict);
std::optional<ReExplorationVerdict> parseReExplorationVerdict(std::string_view text);
std::string title(ReExplorationVerdict verdict);

// The result of re-exploring one parked recommendation.
struct ReExploration {
    Uuid id;
    Uuid recommendationID;
    ReExplorationVerdict verdict = ReExplorationVerdict::unchanged;
    std::string whatChanged;
    std::string assessment;
    std::vector<FindingSource> sources;
    Date createdAt;

    bool operator==(const ReExploration&) const = default;
};

Json encodeJson(const ReExploration& result);
ReExploration decodeJson(const Json& json, JsonTag<ReExploration>);

} // namespace bw
