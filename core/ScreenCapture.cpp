#include "core/ScreenCapture.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"
#include "base/Text.h"

#include <vector>

namespace bw {

std::string_view storedValue(CaptureViewport viewport) {
    switch (viewport) {
    case CaptureViewport::phone: return "phone";
    case CaptureViewport::desktop: return "desktop";
    }
    return {};
}

std::optional<CaptureViewport> parseCaptureViewport(std::string_view text) {
    return parseStored<CaptureViewport>(text);
}

std::string title(CaptureViewport viewport) {
    switch (viewport) {
    case CaptureViewport::phone: return "Phone";
    case CaptureViewport::desktop: return "Desktop";
    }
    return {};
}

std::int64_t width(CaptureViewport viewport) { return viewport == CaptureViewport::phone ? 390 : 1440; }

std::int64_t height(CaptureViewport viewport) { return viewport == CaptureViewport::phone ? 844 : 900; }

std::string_view storedValue(ScreenSource source) {
    switch (source) {
    case ScreenSource::crawl: return "crawl";
    case ScreenSource::storeListing: return "storeListing";
    case ScreenSource::owner: return "owner";
    }
    return {};
}

std::optional<ScreenSource> parseScreenSource(std::string_view text) { return parseStored<ScreenSource>(text); }

std::string title(ScreenSource source) {
    switch (source) {
    case ScreenSource::crawl: return "Captured page";
    case ScreenSource::storeListing: return "Store listing";
    case ScreenSource::owner: return "Added by you";
    }
    return {};
}

std::string ScreenCapture::caption() const {
    std::vector<std::string> parts;
    const std::string& first = pageTitle.empty() ? pageURL : pageTitle;
    if (!first.empty()) parts.push_back(first);
    if (viewport) {
        parts.push_back(title(*viewport));
    } else if (parts.empty()) {
        parts.push_back(title(source));
    }
    return text::join(parts, " \u00B7 ");
}

std::optional<ScreenshotDevice> ScreenCapture::device() const {
    if (deviceClass) return deviceClass;
    using D = ScreenshotDevice;
    if (viewport == CaptureViewport::desktop) {
        return ScreenshotRules::matchingDevice(pixelWidth, pixelHeight, {D::mac, D::chromebook});
    }
    return ScreenshotRules::matchingDevice(pixelWidth, pixelHeight, {D::iPhone, D::iPad, D::phone});
}

constexpr std::tuple screenCaptureFields{
    json::field("id", &ScreenCapture::id),
    json::field("productID", &ScreenCapture::productID),
    json::field("surfaceID", &ScreenCapture::surfaceID),
    json::field("source", &ScreenCapture::source),
    json::field("deviceClass", &ScreenCapture::deviceClass),
    json::field("viewport", &ScreenCapture::viewport),
    json::field("pageURL", &ScreenCapture::pageURL),
    json::field("pageTitle", &ScreenCapture::pageTitle),
    json::field("pageText", &ScreenCapture::pageText),
    json::field("fileName", &ScreenCapture::fileName),
    json::field("pixelWidth", &ScreenCapture::pixelWidth),
    json::field("pixelHeight", &ScreenCapture::pixelHeight),
    json::field("isCurrent", &ScreenCapture::isCurrent),
    json::field("capturedAt", &ScreenCapture::capturedAt),
};

Json encodeJson(const ScreenCapture& c) { return json::encodeFields(c, screenCaptureFields); }

ScreenCapture decodeJson(const Json& json, JsonTag<ScreenCapture>) {
    return json::decodeFields(json, screenCaptureFields);
}

constexpr std::tuple surfaceCaptureStateFields{
    json::field("surfaceID", &SurfaceCaptureState::surfaceID),
    json::field("productID", &SurfaceCaptureState::productID),
    json::field("lastAttemptAt", &SurfaceCaptureState::lastAttemptAt),
    json::field("lastError", &SurfaceCaptureState::lastError),
};

Json encodeJson(const SurfaceCaptureState& s) { return json::encodeFields(s, surfaceCaptureStateFields); }

SurfaceCaptureState decodeJson(const Json& json, JsonTag<SurfaceCaptureState>) {
    return json::decodeFields(json, surfaceCaptureStateFields);
}

} // namespace bw
