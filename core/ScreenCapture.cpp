#include "core/ScreenCapture.h"

#include "base/JsonCoding.h"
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

Json encodeJson(const ScreenCapture& c) {
    Json object = Json::object();
    json::put(object, "id", c.id);
    json::put(object, "productID", c.productID);
    json::put(object, "surfaceID", c.surfaceID);
    json::put(object, "source", c.source);
    json::put(object, "deviceClass", c.deviceClass);
    json::put(object, "viewport", c.viewport);
    json::put(object, "pageURL", c.pageURL);
    json::put(object, "pageTitle", c.pageTitle);
    json::put(object, "pageText", c.pageText);
    json::put(object, "fileName", c.fileName);
    json::put(object, "pixelWidth", c.pixelWidth);
    json::put(object, "pixelHeight", c.pixelHeight);
    json::put(object, "isCurrent", c.isCurrent);
    json::put(object, "capturedAt", c.capturedAt);
    return object;
}

ScreenCapture decodeJson(const Json& json, JsonTag<ScreenCapture>) {
    return ScreenCapture{
        .id = json::required<Uuid>(json, "id"),
        .productID = json::required<Uuid>(json, "productID"),
        .surfaceID = json::required<Uuid>(json, "surfaceID"),
        .source = json::required<ScreenSource>(json, "source"),
        .deviceClass = json::optional<ScreenshotDevice>(json, "deviceClass"),
        .viewport = json::optional<CaptureViewport>(json, "viewport"),
        .pageURL = json::required<std::string>(json, "pageURL"),
        .pageTitle = json::required<std::string>(json, "pageTitle"),
        .pageText = json::required<std::string>(json, "pageText"),
        .fileName = json::required<std::string>(json, "fileName"),
        .pixelWidth = json::required<std::int64_t>(json, "pixelWidth"),
        .pixelHeight = json::required<std::int64_t>(json, "pixelHeight"),
        .isCurrent = json::required<bool>(json, "isCurrent"),
        .capturedAt = json::required<Date>(json, "capturedAt"),
    };
}

Json encodeJson(const SurfaceCaptureState& s) {
    Json object = Json::object();
    json::put(object, "surfaceID", s.surfaceID);
    json::put(object, "productID", s.productID);
    json::put(object, "lastAttemptAt", s.lastAttemptAt);
    json::put(object, "lastError", s.lastError);
    return object;
}

SurfaceCaptureState decodeJson(const Json& json, JsonTag<SurfaceCaptureState>) {
    return SurfaceCaptureState{
        .surfaceID = json::required<Uuid>(json, "surfaceID"),
        .productID = json::required<Uuid>(json, "productID"),
        .lastAttemptAt = json::required<Date>(json, "lastAttemptAt"),
        .lastError = json::optional<std::string>(json, "lastError"),
    };
}

} // namespace bw
