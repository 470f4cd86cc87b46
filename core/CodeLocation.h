#pragma once

#include "base/Date.h"
#include "base/Json.h"
#include "base/Uuid.h"
#include "core/SurfaceKind.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bw {

// One project folder of a product.
struct CodeLocation {
    Uuid id;
    Uuid productID;
    std::string path;                    // the folder's absolute path as chosen, with or without a final "/"
    std::vector<std::uint8_t> bookmark;  // opaque access token of the folder; empty here, the path resolves it
    std::vector<SurfaceKind> surfaces;   // the platforms whose code lives there
    std::string note;
    Date createdAt;

    // `path` with exactly one final "/" added when it has none: the form files are joined to.
    std::string directoryPath() const;
    // The surfaces' titles in stored order, joined by ", "; "No platforms chosen" when there are none.
    std::string platformsText() const;
    // True when either folder lies inside the other or both are the same (case-sensitive prefix test of
    // the directory paths).
    bool overlaps(const CodeLocation& other) const;

    bool operator==(const CodeLocation&) const = default;
};

Json encodeJson(const CodeLocation& location);
CodeLocation decodeJson(const Json& json, JsonTag<CodeLocation>);

} // namespace bw
