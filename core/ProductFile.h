#pragma once

#include "core/ProductCapability.h"
#include "core/SurfaceKind.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// The PRODUCT.md knowledge file a product's own coding agent keeps in its project folder. The reader is
// lenient: what it does not understand is ignored or counted in `skippedLines`.
//
// Paths and file names are kept exactly as written. They come from outside; whoever opens them must resolve
// them inside the project folder.
struct ProductFile {
    struct Platform {
        std::optional<SurfaceKind> kind; // absent when the name matches no kind
        std::vector<std::string> paths;  // relative to the project folder, as written

        bool operator==(const Platform&) const = default;
    };

    struct Capability {
        CapabilityStatus status = CapabilityStatus::built;
        std::string title;                 // at most 120 characters
        std::vector<SurfaceKind> surfaces; // as written, duplicates included
        std::string detail;                // at most 300 characters, without the "Files:" part
        std::vector<std::string> files;    // at most three

        bool operator==(const Capability&) const = default;
    };

    std::string name;
    std::string lastUpdated; // as written, not read as a date
    std::string summary;     // at most 600 characters
    std::vector<Platform> platforms;
    std::vector<Capability> capabilities;
    std::vector<std::string> knownGaps;    // each at most 300 characters
    std::vector<std::string> improvements; // each at most 300 characters
    std::int64_t skippedLines = 0;

    // The file's whole text; nothing when it lacks the format marker "brackenwright-format:".
    static std::optional<ProductFile> parse(std::string_view text);
    // One trimmed line of the capabilities section.
    static std::optional<Capability> parseCapabilityLine(std::string_view line);
    // The kind whose title equals the trimmed text without regard to case.
    static std::optional<SurfaceKind> kindNamed(std::string_view name);

    bool operator==(const ProductFile&) const = default;
};

} // namespace bw
