#pragma once

#include "base/Date.h"
#include "base/Enum.h"
#include "base/Json.h"
#include "base/Uuid.h"
#include "core/ScreenshotRules.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bw {

// The viewport a page is laid out for when it is captured.
enum class CaptureViewport { phone, desktop };

template <>
inline constexpr std::array allCases<CaptureViewport> = {CaptureViewport::phone, CaptureViewport::desktop};

std::string_view storedValue(CaptureViewport viewport);
std::optional<CaptureViewport> parseCaptureViewport(std::string_view text);
std::string title(CaptureViewport viewport);
// Layout width in points (one pixel per point in the captured image).
std::int64_t width(CaptureViewport viewport);
// The least height of a captured page.
std::int64_t height(CaptureViewport viewport);

namespace CaptureViewportLimits {
// The greatest height of a captured page, for both viewports.
inline constexpr std::int64_t maxHeight = 1560;
} // namespace CaptureViewportLimits

// How a screen image was obtained.
enum class ScreenSource { crawl, storeListing, owner };

template <>
inline constexpr std::array allCases<ScreenSource> = {ScreenSource::crawl, ScreenSource::storeListing,
                                                      ScreenSource::owner};

std::string_view storedValue(ScreenSource source);
std::optional<ScreenSource> parseScreenSource(std::string_view text);
std::string title(ScreenSource source);

// One stored screen image of a surface; the image file lives in the screen library.
struct ScreenCapture {
    // Page text kept with a capture, in user-perceived characters.
    static constexpr std::size_t pageTextLimit = 3000;

    Uuid id;
    Uuid productID;
    Uuid surfaceID;
    ScreenSource source = ScreenSource::crawl;
    // The device the owner assigned to an added image; absent means inferred from the pixel size.
    std::optional<ScreenshotDevice> deviceClass;
    // The layout viewport of a page capture; desktop or phone for listing screenshots; absent for added images.
    std::optional<CaptureViewport> viewport;
    std::string pageURL;
    std::string pageTitle;
    std::string pageText;
    std::string fileName;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    // Belongs to the latest collection pass of its surface and source.
    bool isCurrent = true;
    Date capturedAt;

    bool operator==(const ScreenCapture&) const = default;

    // The short label: the title (else the address), then the viewport title; the source title when both
    // are missing. Parts are joined by " · ".
    std::string caption() const;
    // The store device the screen shows: the assigned device, else one inferred from the pixel size.
    std::optional<ScreenshotDevice> device() const;
};

Json encodeJson(const ScreenCapture& capture);
ScreenCapture decodeJson(const Json& json, JsonTag<ScreenCapture>);

// When a surface's screens were last collected, and whether that failed.
struct SurfaceCaptureState {
    Uuid surfaceID;
    Uuid productID;
    Date lastAttemptAt;
    // The failure's sentence; absent when the attempt succeeded.
    std::optional<std::string> lastError;

    bool operator==(const SurfaceCaptureState&) const = default;
};

Json encodeJson(const SurfaceCaptureState& state);
SurfaceCaptureState decodeJson(const Json& json, JsonTag<SurfaceCaptureState>);

} // namespace bw
