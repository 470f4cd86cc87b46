#pragma once

// Adds a picture the owner chose as a real screen of one surface for one store device: checked for size and
// shape, stored upright as an opaque sRGB PNG of its own size (transparent parts white) in the screen
// library, and recorded as a current owner capture.

#include "core/Product.h"
#include "core/ScreenshotRules.h"
#include "evolution/JobPerformer.h"
#include "store/ScreenLibrary.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bw {

class PortfolioStore;

class ScreenshotScreenImporter {
public:
    // Throws std::invalid_argument without a store.
    ScreenshotScreenImporter(std::shared_ptr<PortfolioStore> store, ScreenLibrary library,
                             EngineEnvironment environment = {});

    // The note for the owner when the picture will be scaled to the store size; none when it fits exactly.
    // Throws ScreenshotSetError for a picture that is too large, unreadable or of the wrong shape,
    // ScreenshotRenderError when it cannot be drawn or written, and the library's and store's errors; no file
    // stays behind then.
    std::optional<std::string> importScreen(const std::vector<std::uint8_t>& bytes, const Surface& surface,
                                            ScreenshotDevice device) const;

    static constexpr std::size_t maximumBytes = 67'108'864;
    static constexpr std::int64_t maximumSide = 16384;
    static constexpr std::int64_t maximumPixels = 60'000'000;

private:
    std::shared_ptr<PortfolioStore> store_;
    ScreenLibrary library_;
    EngineEnvironment environment_;
};

} // namespace bw
