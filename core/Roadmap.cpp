#include "core/Roadmap.h"

#include "base/JsonCoding.h"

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

Json encodeJson(const RoadmapItem& item) {
    Json object = Json::object();
    json::put(object, "lineageID", item.lineageID);
    json::put(object, "productID", item.productID);
    json::put(object, "stage", item.stage);
    json::put(object, "startedAt", item.startedAt);
    json::put(object, "shippedAt", item.shippedAt);
    json::put(object, "releaseID", item.releaseID);
    return object;
}

RoadmapItem decodeJson(const Json& json, JsonTag<RoadmapItem>) {
    return RoadmapItem{
        .lineageID = json::required<Uuid>(json, "lineageID"),
        .productID = json::required<Uuid>(json, "productID"),
        .stage = json::required<WorkStage>(json, "stage"),
        .startedAt = json::optional<Date>(json, "startedAt"),
        .shippedAt = json::optional<Date>(json, "shippedAt"),
        .releaseID = json::optional<Uuid>(json, "releaseID"),
    };
}

Json encodeJson(const Release& release) {
    Json object = Json::object();
    json::put(object, "id", release.id);
    json::put(object, "productID", release.productID);
    json::put(object, "surfaceID", release.surfaceID);
    json::put(object, "version", release.version);
    json::put(object, "releasedAt", release.releasedAt);
    json::put(object, "notes", release.notes);
    json::put(object, "isApproximate", release.isApproximate);
    return object;
}

Release decodeJson(const Json& json, JsonTag<Release>) {
    return Release{
        .id = json::required<Uuid>(json, "id"),
        .productID = json::required<Uuid>(json, "productID"),
        .surfaceID = json::required<Uuid>(json, "surfaceID"),
        .version = json::required<std::string>(json, "version"),
        .releasedAt = json::required<Date>(json, "releasedAt"),
        .notes = json::required<std::string>(json, "notes"),
        .isApproximate = json::required<bool>(json, "isApproximate"),
    };
}

} // namespace bw
