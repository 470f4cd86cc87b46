#pragma once

#include "base/Date.h"
#include "base/Enum.h"
#include "base/Json.h"
#include "base/Uuid.h"
#include "core/PromptSource.h"
#include "core/SurfaceKind.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// How far a capability is built.
enum class CapabilityStatus { built, partial };

template <>
inline constexpr std::array allCases<CapabilityStatus> = {CapabilityStatus::built, CapabilityStatus::partial};

std::string_view storedValue(CapabilityStatus status);
std::optional<CapabilityStatus> parseCapabilityStatus(std::string_view text);
// The inventory panel's mark: "Partly built" for partial, none for built.
std::optional<std::string> mark(CapabilityStatus status);

// Where a capability came from. `project` is stored as "ai".
enum class CapabilitySource { project, owner };

template <>
inline constexpr std::array allCases<CapabilitySource> = {CapabilitySource::project, CapabilitySource::owner};

std::string_view storedValue(CapabilitySource source);
std::optional<CapabilitySource> parseCapabilitySource(std::string_view text);
// The inventory panel's mark: "Added by you" for owner, none for project.
std::optional<std::string> mark(CapabilitySource source);

// One thing a product already does.
struct ProductCapability {
    Uuid id;
    Uuid productID;
    std::string title;
    std::string detail;
    std::vector<SurfaceKind> surfaces;
    CapabilityStatus status = CapabilityStatus::built;
    std::vector<std::string> evidence; // source file paths as the project file lists them
    CapabilitySource source = CapabilitySource::owner;
    bool isDismissed = false;
    std::optional<Uuid> recommendationID; // the recommendation declined as already built
    Date createdAt;

    // The key under which titles and names are compared: lower-cased, only Unicode letters and numbers kept.
    static std::string matchKey(std::string_view text);

    bool operator==(const ProductCapability&) const = default;

    // The title and detail as prompts take them: outside text. Most capabilities are read from the project's
    // PRODUCT.md, which a coding agent writes or a cloned repository brings; the owner's own stand in the
    // same list and are taken the same way.
    OutsideText titleText() const { return OutsideText::of(title); }
    OutsideText detailText() const { return OutsideText::of(detail); }
    std::vector<OutsideText> evidenceTexts() const;
};

// What the application knows from a product's project files.
struct InventoryState {
    Uuid productID;
    std::vector<std::string> filePaths;
    std::string fileUpdated;
    std::string summary;
    std::vector<std::string> knownGaps;
    std::vector<std::string> improvements;
    std::int64_t skippedLines = 0;
    std::int64_t newerSourceFiles = 0;
    Date syncedAt;

    bool hasFiles() const { return !filePaths.empty(); }

    bool operator==(const InventoryState&) const = default;

    // The texts as prompts take them: read from the project's files, so outside text.
    OutsideText summaryText() const { return OutsideText::of(summary); }
    std::vector<OutsideText> knownGapTexts() const;
    std::vector<OutsideText> improvementTexts() const;
};

// What a fresh read of a product's project files changes in its stored capabilities: the project
// capabilities that are not dismissed go; owner and dismissed ones stay, and a read capability is added
// unless its title's match key equals that of a kept one.
struct CapabilityReplacement {
    std::vector<Uuid> deleteIDs;
    std::vector<ProductCapability> insert;

    bool operator==(const CapabilityReplacement&) const = default;
};

CapabilityReplacement replaceProjectCapabilities(const std::vector<ProductCapability>& stored,
                                                 const std::vector<ProductCapability>& read);

Json encodeJson(const ProductCapability& capability);
ProductCapability decodeJson(const Json& json, JsonTag<ProductCapability>);
Json encodeJson(const InventoryState& state);
InventoryState decodeJson(const Json& json, JsonTag<InventoryState>);

} // namespace bw
