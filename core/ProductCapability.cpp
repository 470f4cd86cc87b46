/*
 * Converts capability statuses, sources, records and inventory state to and from their stored text
 * and JSON, and works out how a fresh read of the project's files changes the stored capabilities.
 * That replacement keeps what the owner added or dismissed, and it uses the match key to recognise
 * the same title under different case or punctuation. One field table per struct drives both
 * encoding and decoding, so the two directions share their key names. Functions at the end wrap
 * lists of file-derived strings as outside text for prompts.
 */
#include "core/ProductCapability.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"
#include "base/Text.h"

#include <set>

namespace bw {

std::string_view storedValue(CapabilityStatus status) {
    switch (status) {
    case CapabilityStatus::built: return "built";
    case CapabilityStatus::partial: return "partial";
    }
    // Reached only when the enum holds a value outside its enumerators, since both named cases
    // return above.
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

// Lower-cases the text, then keeps or drops each grapheme by its first scalar. "Sign-in (v2)" and
// "sign in V2" both become "signinv2". A title made only of punctuation gives an empty key, so all
// such titles match one another.
std::string ProductCapability::matchKey(std::string_view text) {
    // Whole user-perceived characters are kept or dropped, so a letter keeps its combining accents.
    std::string key;
    for (const auto& character : text::graphemes(text::lowercased(text))) {
        std::u32string scalars = text::toUtf32(character);
        if (scalars.empty()) continue;
        std::string first;
        text::appendUtf8(first, scalars.front());
        // Only the first scalar is tested, but the whole character is appended: "e" followed by a
        // combining acute passes on the "e" and keeps its accent.
        if (!text::lettersAndNumbersLowercased(first).empty()) key += character;
    }
    return key;
}

// With stored project "Export", dismissed project "Sync" and owner "Sign in", a read of "Export",
// "sync" and "Search" deletes the stored "Export" and inserts "Export" and "Search"; the dismissed
// "Sync" blocks "sync".
CapabilityReplacement replaceProjectCapabilities(const std::vector<ProductCapability>& stored,
                                                 const std::vector<ProductCapability>& read) {
    CapabilityReplacement result;
    std::set<std::string> keptKeys;
    for (const auto& capability : stored) {
        if (capability.source == CapabilitySource::project && !capability.isDismissed) {
            // A deleted title stays out of keptKeys, otherwise the same capability in the new read
            // would be blocked and vanish from the inventory.
            result.deleteIDs.push_back(capability.id);
        } else {
            keptKeys.insert(ProductCapability::matchKey(capability.title));
        }
    }
    for (const auto& capability : read) {
        // The keys come from kept stored entries alone, so two read capabilities with the same key
        // are both inserted.
        if (!keptKeys.contains(ProductCapability::matchKey(capability.title))) result.insert.push_back(capability);
    }
    return result;
}

// These strings are the JSON keys for writing and reading alike; renaming one changes the format
// of data already encoded.
constexpr std::tuple productCapabilityFields{
    json::field("id", &ProductCapability::id),
    json::field("productID", &ProductCapability::productID),
    json::field("title", &ProductCapability::title),
    json::field("detail", &ProductCapability::detail),
    json::field("surfaces", &ProductCapability::surfaces),
    json::field("status", &ProductCapability::status),
    json::field("evidence", &ProductCapability::evidence),
    json::field("source", &ProductCapability::source),
    json::field("isDismissed", &ProductCapability::isDismissed),
    json::field("recommendationID", &ProductCapability::recommendationID),
    json::field("createdAt", &ProductCapability::createdAt),
};

Json encodeJson(const ProductCapability& capability) { return json::encodeFields(capability, productCapabilityFields); }

ProductCapability decodeJson(const Json& json, JsonTag<ProductCapability>) {
    return json::decodeFields(json, productCapabilityFields);
}

constexpr std::tuple inventoryStateFields{
    json::field("productID", &InventoryState::productID),
    json::field("filePaths", &InventoryState::filePaths),
    json::field("fileUpdated", &InventoryState::fileUpdated),
    json::field("summary", &InventoryState::summary),
    json::field("knownGaps", &InventoryState::knownGaps),
    json::field("improvements", &InventoryState::improvements),
    json::field("skippedLines", &InventoryState::skippedLines),
    json::field("newerSourceFiles", &InventoryState::newerSourceFiles),
    json::field("syncedAt", &InventoryState::syncedAt),
};

Json encodeJson(const InventoryState& state) { return json::encodeFields(state, inventoryStateFields); }

InventoryState decodeJson(const Json& json, JsonTag<InventoryState>) {
    return json::decodeFields(json, inventoryStateFields);
}

namespace {

// Keeps order and count, so each result stands at the index of its source string, empty strings
// included.
std::vector<OutsideText> outsideTexts(const std::vector<std::string>& texts) {
    std::vector<OutsideText> out;
    out.reserve(texts.size());
    for (const std::string& text : texts) out.push_back(OutsideText::of(text));
    return out;
}

} // namespace

std::vector<OutsideText> ProductCapability::evidenceTexts() const { return outsideTexts(evidence); }

std::vector<OutsideText> InventoryState::knownGapTexts() const { return outsideTexts(knownGaps); }

std::vector<OutsideText> InventoryState::improvementTexts() const { return outsideTexts(improvements); }

} // namespace bw
