#include "core/ScreenshotRules.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace bw {

std::string_view storedValue(ScreenshotDevice device) {
    switch (device) {
    case ScreenshotDevice::iPhone: return "iPhone";
    case ScreenshotDevice::iPad: return "iPad";
    case ScreenshotDevice::mac: return "mac";
    case ScreenshotDevice::watch: return "watch";
    case ScreenshotDevice::appleTV: return "appleTV";
    case ScreenshotDevice::visionPro: return "visionPro";
    case ScreenshotDevice::duoOuter: return "duoOuter";
    case ScreenshotDevice::duoInner: return "duoInner";
    case ScreenshotDevice::phone: return "phone";
    case ScreenshotDevice::tablet: return "tablet";
    case ScreenshotDevice::chromebook: return "chromebook";
    case ScreenshotDevice::foldable: return "foldable";
    case ScreenshotDevice::androidXR: return "androidXR";
    case ScreenshotDevice::androidTV: return "androidTV";
    }
    return {};
}

std::optional<ScreenshotDevice> parseScreenshotDevice(std::string_view text) {
    return parseStored<ScreenshotDevice>(text);
}

std::string title(ScreenshotDevice device) {
    switch (device) {
    case ScreenshotDevice::iPhone: return "iPhone";
    case ScreenshotDevice::iPad: return "iPad";
    case ScreenshotDevice::mac: return "Mac";
    case ScreenshotDevice::watch: return "Apple Watch";
    case ScreenshotDevice::appleTV: return "Apple TV";
    case ScreenshotDevice::visionPro: return "Vision Pro";
    case ScreenshotDevice::duoOuter: return "iPhone Duo outer";
    case ScreenshotDevice::duoInner: return "iPhone Duo inner";
    case ScreenshotDevice::phone: return "Android phone";
    case ScreenshotDevice::tablet: return "Android tablet";
    case ScreenshotDevice::chromebook: return "Chromebook";
    case ScreenshotDevice::foldable: return "Android foldable";
    case ScreenshotDevice::androidXR: return "Android XR";
    case ScreenshotDevice::androidTV: return "Android TV";
    }
    return {};
}

double ScreenshotSize::aspectRatio() const {
    const double w = static_cast<double>(width);
    const double h = static_cast<double>(height);
    const double shorter = std::min(w, h);
    if (!(shorter > 0)) return std::numeric_limits<double>::infinity();
    return std::max(w, h) / shorter;
}

constexpr std::tuple screenshotSizeFields{
    json::field("width", &ScreenshotSize::width),
    json::field("height", &ScreenshotSize::height),
};

Json encodeJson(const ScreenshotSize& size) { return json::encodeFields(size, screenshotSizeFields); }

ScreenshotSize decodeJson(const Json& json, JsonTag<ScreenshotSize>) {
    return json::decodeFields(json, screenshotSizeFields);
}

std::string_view storedValue(ScreenshotRequirement requirement) {
    switch (requirement) {
    case ScreenshotRequirement::required: return "Required";
    case ScreenshotRequirement::recommended: return "Recommended";
    case ScreenshotRequirement::optional: return "Optional";
    }
    return {};
}

std::optional<ScreenshotRequirement> parseScreenshotRequirement(std::string_view text) {
    return parseStored<ScreenshotRequirement>(text);
}

std::optional<std::int64_t> ScreenshotRule::maxFileBytes() const {
    if (store == ScreenshotRules::googlePlay) return playMaxFileBytes;
    return std::nullopt;
}

constexpr std::tuple screenshotRuleFields{
    json::field("id", &ScreenshotRule::id),
    json::field("store", &ScreenshotRule::store),
    json::field("name", &ScreenshotRule::name),
    json::field("device", &ScreenshotRule::device),
    json::field("sizes", &ScreenshotRule::sizes),
    json::field("minimum", &ScreenshotRule::minimum),
    json::field("maximum", &ScreenshotRule::maximum),
    json::field("plainScreen", &ScreenshotRule::plainScreen),
    json::field("singleAsset", &ScreenshotRule::singleAsset),
};

Json encodeJson(const ScreenshotRule& rule) { return json::encodeFields(rule, screenshotRuleFields); }

ScreenshotRule decodeJson(const Json& json, JsonTag<ScreenshotRule>) {
    return json::decodeFields(json, screenshotRuleFields);
}

namespace ScreenshotRules {

namespace {

ScreenshotRule rule(std::string id, std::string_view store, std::string name, ScreenshotDevice device,
                    std::vector<ScreenshotSize> sizes, std::int64_t minimum, std::int64_t maximum, bool plainScreen,
                    bool singleAsset) {
    return ScreenshotRule{std::move(id), std::string(store), std::move(name), device, std::move(sizes),
                          minimum,       maximum,            plainScreen,     singleAsset};
}

std::vector<ScreenshotRule> makeTable() {
    using D = ScreenshotDevice;
    return {
        rule("iphone63", appStore, "iPhone 6.3-inch", D::iPhone, {{1206, 2622}, {1179, 2556}}, 1, 10, false, false),
        rule("iphone69", appStore, "iPhone 6.9-inch", D::iPhone, {{1320, 2868}, {1260, 2736}, {1290, 2796}}, 1, 10,
             false, false),
        rule("iphone65", appStore, "iPhone 6.5-inch", D::iPhone, {{1284, 2778}, {1242, 2688}}, 1, 10, false, false),
        rule("duoOuter", appStore, "iPhone Duo outer", D::duoOuter, {{1398, 2034}}, 1, 10, false, false),
        rule("duoInner", appStore, "iPhone Duo inner", D::duoInner, {{2007, 2853}}, 1, 10, false, false),
        rule("ipad13", appStore, "iPad 13-inch", D::iPad, {{2064, 2752}, {2048, 2732}}, 1, 10, false, false),
        rule("mac", appStore, "Mac", D::mac, {{2880, 1800}, {1280, 800}, {1440, 900}, {2560, 1600}}, 1, 10, false,
             false),
        rule("watch", appStore, "Apple Watch", D::watch,
             {{422, 514}, {410, 502}, {416, 496}, {396, 484}, {368, 448}, {312, 390}}, 1, 10, false, false),
        rule("appletv", appStore, "Apple TV", D::appleTV, {{3840, 2160}, {1920, 1080}}, 1, 10, false, false),
        rule("vision", appStore, "Vision Pro", D::visionPro, {{3840, 2160}}, 1, 10, false, false),
        rule("phone", googlePlay, "Phone", D::phone, {{1080, 1920}}, 2, 8, false, false),
        rule("tablet7", googlePlay, "Tablet 7-inch", D::tablet, {{1080, 1920}}, 4, 8, true, false),
        rule("tablet10", googlePlay, "Tablet 10-inch", D::tablet, {{1920, 1080}}, 4, 8, true, false),
        rule("chromebook", googlePlay, "Chromebook", D::chromebook, {{1920, 1080}}, 4, 8, true, false),
        rule("foldable", googlePlay, "Foldable", D::foldable, {{1080, 1080}}, 3, 8, true, false),
        rule("xr", googlePlay, "Android XR", D::androidXR, {{3840, 2400}}, 4, 8, true, false),
        rule("androidtv", googlePlay, "Android TV", D::androidTV, {{1920, 1080}}, 1, 8, true, false),
        rule("banner", googlePlay, "Android TV banner", D::androidTV, {{1280, 720}}, 1, 1, false, true),
        rule("feature", googlePlay, "Feature graphic", D::phone, {{1024, 500}}, 1, 1, false, true),
    };
}

bool contains(const std::vector<SurfaceKind>& kinds, SurfaceKind kind) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// The sizes of the device's screenshot slots, slot by slot in table order.
std::vector<ScreenshotSize> screenshotSizes(ScreenshotDevice device) {
    std::vector<ScreenshotSize> sizes;
    for (const auto& r : all()) {
        if (r.device != device || r.singleAsset) continue;
        sizes.insert(sizes.end(), r.sizes.begin(), r.sizes.end());
    }
    return sizes;
}

bool hasExactSize(const std::vector<ScreenshotSize>& sizes, std::int64_t width, std::int64_t height) {
    const ScreenshotSize size{width, height};
    return std::any_of(sizes.begin(), sizes.end(),
                       [&](const ScreenshotSize& s) { return s == size || s == size.rotated(); });
}

bool within(double value, double low, double high) { return value >= low && value <= high; }

bool shapeAccepted(ScreenshotDevice device, double ratio, const std::vector<ScreenshotSize>& sizes) {
    using D = ScreenshotDevice;
    switch (device) {
    case D::iPhone:
    case D::phone: return within(ratio, 1.7, 2.4);
    case D::iPad: return within(ratio, 1.25, 1.52);
    case D::mac:
    case D::chromebook: return within(ratio, 1.5, 1.9);
    case D::tablet: return within(ratio, 1.3, 1.9);
    case D::foldable: {
        for (double shape : {1.0, 4.0 / 3.0, 1.6, 16.0 / 9.0}) {
            if (std::fabs(ratio - shape) < 0.05) return true;
        }
        return false;
    }
    case D::watch:
    case D::appleTV:
    case D::visionPro:
    case D::duoOuter:
    case D::duoInner:
    case D::androidXR:
    case D::androidTV:
        return std::any_of(sizes.begin(), sizes.end(),
                           [&](const ScreenshotSize& s) { return std::fabs(s.aspectRatio() - ratio) < 0.12; });
    }
    return false;
}

ScreenshotRequirement enabledOrOptional(const ScreenshotRule& rule, const std::set<ScreenshotDevice>& enabled) {
    return enabled.contains(rule.device) ? ScreenshotRequirement::required : ScreenshotRequirement::optional;
}

} // namespace

const std::vector<ScreenshotRule>& all() {
    static const std::vector<ScreenshotRule> table = makeTable();
    return table;
}

std::optional<ScreenshotRequirement> requirement(const ScreenshotRule& rule, const std::vector<SurfaceKind>& surfaceKinds,
                                                 const std::set<ScreenshotDevice>& enabledDevices, Date now,
                                                 bool duoSDK) {
    using D = ScreenshotDevice;
    if (rule.id == "iphone65") return std::nullopt;
    const bool withIPhone = contains(surfaceKinds, SurfaceKind::iPhone);
    const bool withAndroid = contains(surfaceKinds, SurfaceKind::android);
    const bool withMac = contains(surfaceKinds, SurfaceKind::mac);
    switch (rule.device) {
    case D::iPhone:
        if (!withIPhone) return std::nullopt;
        return rule.id == "iphone63" ? ScreenshotRequirement::required : ScreenshotRequirement::recommended;
    case D::iPad:
        if (!withIPhone) return std::nullopt;
        return enabledOrOptional(rule, enabledDevices);
    case D::mac:
        if (!withMac) return std::nullopt;
        return ScreenshotRequirement::required;
    case D::duoOuter:
    case D::duoInner: {
        if (!withIPhone) return std::nullopt;
        const Date cutoff{std::chrono::seconds(duoRequiredFromSeconds)};
        return now >= cutoff && duoSDK ? ScreenshotRequirement::required : ScreenshotRequirement::optional;
    }
    case D::phone:
        if (!withAndroid) return std::nullopt;
        return ScreenshotRequirement::required;
    case D::tablet:
    case D::chromebook:
    case D::foldable:
    case D::androidXR:
    case D::androidTV:
        if (!withAndroid) return std::nullopt;
        return enabledOrOptional(rule, enabledDevices);
    case D::watch:
    case D::appleTV:
    case D::visionPro: return enabledOrOptional(rule, enabledDevices);
    }
    return std::nullopt;
}

ScreenshotImageCheck checkImage(std::int64_t width, std::int64_t height, ScreenshotDevice device) {
    if (width < 1 || height < 1) return {false, "The image has no pixels."};
    const auto sizes = screenshotSizes(device);
    if (hasExactSize(sizes, width, height)) return {true, std::nullopt};
    const double ratio = ScreenshotSize{width, height}.aspectRatio();
    if (shapeAccepted(device, ratio, sizes)) return {true, "This image will be scaled to the store size."};
    const std::string name = title(device);
    return {false, "This image's shape doesn't match " + name + ". Add a real " + name + " screen."};
}

double ratioDistance(ScreenshotDevice device, std::int64_t width, std::int64_t height) {
    const double ratio = ScreenshotSize{width, height}.aspectRatio();
    std::optional<double> best;
    for (const auto& r : all()) {
        if (r.device != device || r.singleAsset) continue;
        const double distance = std::fabs(r.primarySize().aspectRatio() - ratio);
        if (!best || distance < *best) best = distance;
    }
    return best.value_or(100.0);
}

std::optional<ScreenshotDevice> matchingDevice(std::int64_t width, std::int64_t height,
                                               const std::vector<ScreenshotDevice>& candidates) {
    if (candidates.empty()) return std::nullopt;
    for (ScreenshotDevice candidate : candidates) {
        if (hasExactSize(screenshotSizes(candidate), width, height)) return candidate;
    }
    ScreenshotDevice best = candidates.front();
    double bestDistance = ratioDistance(best, width, height);
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        const double distance = ratioDistance(candidates[i], width, height);
        if (distance < bestDistance) {
            best = candidates[i];
            bestDistance = distance;
        }
    }
    if (checkImage(width, height, best).usable) return best;
    return std::nullopt;
}

} // namespace ScreenshotRules

} // namespace bw
