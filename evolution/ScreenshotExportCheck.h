#pragma once

// A dry run of the screenshot-set export: every output of every destination is prepared, drawn and encoded
// in memory, nothing is written, and what is found is sorted for the owner into store requirements, export
// changes and editorial suggestions, with the destinations that are ready.

#include "core/ScreenCapture.h"
#include "core/ScreenshotSet.h"
#include "evolution/ScreenshotStory.h"
#include "store/ScreenLibrary.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

struct ScreenshotExportCheck {
    std::vector<std::string> requirements;
    std::vector<std::string> changes;
    std::vector<std::string> suggestions;
    std::vector<std::string> readyDestinationIDs;

    bool operator==(const ScreenshotExportCheck&) const = default;

    static constexpr std::string_view generalAdvice =
        "Check claims against the current app and remove personal details from real screens.";

    // Never fails: every failure becomes a line. Slide words that break the wording rules are requirements
    // of every output that shows them.
    static ScreenshotExportCheck make(const ScreenshotSet& set, const std::vector<ScreenshotRule>& destinations,
                                      const std::vector<ScreenCapture>& screens, const ScreenLibrary& library,
                                      bool jpeg, const SlideWording& wording);
    // The problem of one encoded output, or none.
    static std::optional<std::string> validateImage(const std::vector<std::uint8_t>& bytes,
                                                    const ScreenshotRule& destination, std::int64_t width,
                                                    std::int64_t height);
    static std::string reportText(const ScreenshotExportCheck& check);
    static bool nothingReady(const ScreenshotExportCheck& check) { return check.readyDestinationIDs.empty(); }
    // Google Play's icon rule: a 512 × 512 PNG with an alpha channel of at most 1,048,576 bytes.
    static std::optional<std::string> checkPlayIcon(const std::optional<std::vector<std::uint8_t>>& bytes);
};

} // namespace bw
