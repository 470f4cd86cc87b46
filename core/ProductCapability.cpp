#include "core/ProductCapability.h"

#include "base/JsonCoding.h"
#include "base/Text.h"

#include <set>

namespace bw {

std::string_view storedValue(CapabilityStatus status) {
    switch (status) {
    case CapabilityStatus::built: return "built";
    case CapabilityStatus::partial: return "partial";
    }
    return "built";
}

std::optional<CapabilityStatus> parseCapabilityStatus(std::string_view text) {
    return parseStored<CapabilityStatus>(text);
}

std::optional<std::string> mark(CapabilityStatus status) {
    if (status == CapabilityStatus::partial) return "Partly built";
    return std::nullopt;
}

std::string_view storedValue(CapabilitySource source) {
    switch (source) {
    case CapabilitySource::project: return "ai";
    case CapabilitySource::owner: return "owner";
    }
    return "owner";
}

std::optional<CapabilitySource> parseCapabilitySource(std::string_view text) {
    return parseStored<CapabilitySource>(text);
}

std::optional<std::string> mark(CapabilitySource source) {
    if (source == CapabilitySource::owner) return "Added by you";
    return std::nullopt;
}

std::string ProductCapability::matchKey(std::string_view text) {
    // Whole user-perceived characters are kept or dropped, so a letter keeps its combining accents.
    std::string key;
    for (const auto& character : text::graphemes(text::lowercased(text))) {
        std::u32string scalars = text::toUtf32(character);
        if (scalars.empty()) continue;
        std::string first;
        text::appendUtf8(first, scalars.front());
        if (!text::lettersAndNumbersLowercased(first).empty()) key += character;
    }
    return key;
}

CapabilityReplacement replaceProjectCapabilities(const std::vector<ProductCapability>& stored,
                                                 const std::vector<ProductCapability>& read) {
    CapabilityReplacement result;
    std::set<std::string> keptKeys;
    for (const auto& capability : stored) {
        if (capability.source == CapabilitySource::project && !capability.isDismissed) {
            result.deleteIDs.push_back(capability.id);
        } else {
            keptKeys.insert(ProductCapability::matchKey(capability.title));
        }
    }
    for (const auto& capability : read) {
        if (!keptKeys.contains(ProductCapability::matchKey(capability.title))) result.insert.push_back(capability);
    }
    return result;
}

Json encodeJson(const ProductCapability& capability) {
    Json json = Json::object();
    json::put(json, "id", capability.id);
    json::put(json, "productID", capability.productID);
    json::put(json, "title", capability.title);
    json::put(json, "detail", capability.detail);
    json::put(json, "surfaces", capability.surfaces);
    json::put(json, "status", capability.status);
    json::put(json, "evidence", capability.evidence);
    json::put(json, "source", capability.source);
    json::put(json, "isDismissed", capability.isDismissed);
    json::put(json, "recommendationID", capability.recommendationID);
    json::put(json, "createdAt", capability.createdAt);
    return json;
}

ProductCapability decodeJson(const Json& json, JsonTag<ProductCapability>) {
    return ProductCapability{
        json::required<Uuid>(json, "id"),
        json::required<Uuid>(json, "productID"),
        json::required<std::string>(json, "title"),
        json::required<std::string>(json, "detail"),
        json::required<std::vector<SurfaceKind>>(json, "surfaces"),
        json::required<CapabilityStatus>(json, "status"),
        json::required<std::vector<std::string>>(json, "evidence"),
        json::required<CapabilitySource>(json, "source"),
        json::required<bool>(json, "isDismissed"),
        json::optional<Uuid>(json, "recommendationID"),
        json::required<Date>(json, "createdAt"),
    };
}

Json encodeJson(const InventoryState& state) {
    Json json = Json::object();
    json::put(json, "productID", state.productID);
    json::put(json, "filePaths", state.filePaths);
    json::put(json, "fileUpdated", state.fileUpdated);
    json::put(json, "summary", state.summary);
    json::put(json, "knownGaps", state.knownGaps);
    json::put(json, "improvements", state.improvements);
    json::put(json, "skippedLines", state.skippedLines);
    json::put(json, "newerSourceFiles", state.newerSourceFiles);
    json::put(json, "syncedAt", state.syncedAt);
    return json;
}

InventoryState decodeJson(const Json& json, JsonTag<InventoryState>) {
    return InventoryState{
        json::required<Uuid>(json, "productID"),
        json::required<std::vector<std::string>>(json, "filePaths"),
        json::required<std::string>(json, "fileUpdated"),
        json::required<std::string>(json, "summary"),
        json::required<std::vector<std::string>>(json, "knownGaps"),
        json::required<std::vector<std::string>>(json, "improvements"),
        json::required<std::int64_t>(json, "skippedLines"),
        json::required<std::int64_t>(json, "newerSourceFiles"),
        json::required<Date>(json, "syncedAt"),
    };
}

} // namespace bw
