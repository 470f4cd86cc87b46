#pragma once

#include "base/Date.h"
#include "base/Enum.h"
#include "base/Json.h"
#include "base/Uuid.h"

#include <optional>
#include <string>
#include <string_view>

namespace bw {

// Where the work of a design-brief lineage stands.
enum class WorkStage { planned, inProgress, shipped };
template <>
inline constexpr std::array allCases<WorkStage> = {WorkStage::planned, WorkStage::inProgress, WorkStage::shipped};
std::string_view storedValue(WorkStage stage);
std::optional<WorkStage> parseWorkStage(std::string_view text);
std::string title(WorkStage stage);

// The roadmap entry of one design-brief lineage.
struct RoadmapItem {
    // Seconds from shipping to measuring the work's effect (28 days).
    static constexpr std::int64_t measurementDelaySeconds = 28 * 86'400;

    Uuid lineageID;
    Uuid productID;
    WorkStage stage = WorkStage::planned;
    std::optional<Date> startedAt;
    std::optional<Date> shippedAt;
    std::optional<Uuid> releaseID;

    bool operator==(const RoadmapItem&) const = default;

    // A new item for a lineage that has none yet: planned, without dates or release.
    static RoadmapItem planned(const Uuid& lineageID, const Uuid& productID);

    // 28 days (2,419,200 s) after shipping; nothing while not shipped.
    std::optional<Date> measurementDate() const;

    // The item moved to `stage`. Leaving planned sets the start once; planned clears the start; only shipped
    // keeps a ship date (the chosen one, else `now`) and a release. The store also deletes the lineage's
    // measured outcome.
    RoadmapItem movedTo(WorkStage stage, Date now, std::optional<Date> shipDate = std::nullopt,
                        std::optional<Uuid> releaseID = std::nullopt) const;
};

Json encodeJson(const RoadmapItem& item);
RoadmapItem decodeJson(const Json& json, JsonTag<RoadmapItem>);

// One version of one of the product's surfaces that reached users.
struct Release {
    Uuid id;
    Uuid productID;
    Uuid surfaceID;
    std::string version;
    // An estimate when isApproximate: the earliest user-voice item naming the version.
    Date releasedAt;
    std::string notes;
    bool isApproximate = false;

    bool operator==(const Release&) const = default;
};

Json encodeJson(const Release& release);
Release decodeJson(const Json& json, JsonTag<Release>);

} // namespace bw
