#include "core/Roadmap.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"

namespace bw {

std::string_view storedValue(WorkStage stage) {
    switch (stage) {
    case WorkStage::planned: return "planned";
    case WorkStage::inProgress: return "inProgress";
    case WorkStage::shipped: return "shipped";
    }
    return {};
}

std::optional<WorkStage> parseWorkStage(std::string_view text) { return parseStored<WorkStage>(text); }

std::string title(WorkStage stage) {
    switch (stage) {
    case WorkStage::planned: return "Planned";
    case WorkStage::inProgress: return "In progress";
    case WorkStage::shipped: return "Shipped";
    }
    return {};
}

RoadmapItem RoadmapItem::planned(const Uuid& lineageID, const Uuid& productID) {
    return RoadmapItem{.lineageID = lineageID,
                       .productID = productID,
                       .stage = WorkStage::planned,
                       .startedAt = std::nullopt,
                       .shippedAt = std::nullopt,
                       .releaseID = std::nullopt};
}

std::optional<Date> RoadmapItem::measurementDate() const {
    if (!shippedAt) return std::nullopt;
    return *shippedAt + std::chrono::seconds(measurementDelaySeconds);
}

RoadmapItem RoadmapItem::movedTo(WorkStage newStage, Date now, std::optional<Date> shipDate,
                                 std::optional<Uuid> release) const {
    RoadmapItem item = *this;
    item.stage = newStage;
    switch (newStage) {
    case WorkStage::planned:
        item.startedAt.reset();
        item.shippedAt.reset();
        item.releaseID.reset();
        break;
    case WorkStage::inProgress:
        if (!item.startedAt) item.startedAt = now;
        item.shippedAt.reset();
        item.releaseID.reset();
        break;
    case WorkStage::shipped:
        if (!item.startedAt) item.startedAt = now;
        item.shippedAt = shipDate.value_or(now);
        item.releaseID = release;
        break;
    }
    return item;
}

constexpr std::tuple roadmapItemFields{
    json::field("lineageID", &RoadmapItem::lineageID),
    json::field("productID", &RoadmapItem::productID),
    json::field("stage", &RoadmapItem::stage),
    json::field("startedAt", &RoadmapItem::startedAt),
    json::field("shippedAt", &RoadmapItem::shippedAt),
    json::field("releaseID", &RoadmapItem::releaseID),
};

Json encodeJson(const RoadmapItem& item) { return json::encodeFields(item, roadmapItemFields); }

RoadmapItem decodeJson(const Json& json, JsonTag<RoadmapItem>) { return json::decodeFields(json, roadmapItemFields); }

constexpr std::tuple releaseFields{
    json::field("id", &Release::id),
    json::field("productID", &Release::productID),
    json::field("surfaceID", &Release::surfaceID),
    json::field("version", &Release::version),
    json::field("releasedAt", &Release::releasedAt),
    json::field("notes", &Release::notes),
    json::field("isApproximate", &Release::isApproximate),
};

Json encodeJson(const Release& release) { return json::encodeFields(release, releaseFields); }

Release decodeJson(const Json& json, JsonTag<Release>) { return json::decodeFields(json, releaseFields); }

} // namespace bw
