#pragma once

#include "base/Date.h"
#include "base/Enum.h"
#include "base/Json.h"
#include "core/SurfaceKind.h"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// The devices a store screenshot can be made for. The stored value is the case name; it is also the key
// under which a slide keeps a per-device screen choice.
enum class ScreenshotDevice {
    iPhone,
    iPad,
    mac,
    watch,
    appleTV,
    visionPro,
    duoOuter,
    duoInner,
    phone,
    tablet,
    chromebook,
    foldable,
    androidXR,
    androidTV,
};

template <>
inline constexpr std::array allCases<ScreenshotDevice> = {
    ScreenshotDevice::iPhone,   ScreenshotDevice::iPad,       ScreenshotDevice::mac,
    ScreenshotDevice::watch,    ScreenshotDevice::appleTV,    ScreenshotDevice::visionPro,
    ScreenshotDevice::duoOuter, ScreenshotDevice::duoInner,   ScreenshotDevice::phone,
    ScreenshotDevice::tablet,   ScreenshotDevice::chromebook, ScreenshotDevice::foldable,
    ScreenshotDevice::androidXR, ScreenshotDevice::androidTV,
};

std::string_view storedValue(ScreenshotDevice device);
std::optional<ScreenshotDevice> parseScreenshotDevice(std::string_view text);
std::string title(ScreenshotDevice device);

// A pixel size.
struct ScreenshotSize {
    std::int64_t width = 0;
    std::int64_t height = 0;

    bool operator==(const ScreenshotSize&) const = default;

    // The longer side over the shorter side; the same for a size and its rotation.
    double aspectRatio() const;
    ScreenshotSize rotated() const { return {height, width}; }
};

Json encodeJson(const ScreenshotSize& size);
ScreenshotSize decodeJson(const Json& json, JsonTag<ScreenshotSize>);

// How strongly a product needs a store slot. The stored value is the word shown after a slot's name.
enum class ScreenshotRequirement { required, recommended, optional };

template <>
inline constexpr std::array allCases<ScreenshotRequirement> = {
    ScreenshotRequirement::required, ScreenshotRequirement::recommended, ScreenshotRequirement::optional};

std::string_view storedValue(ScreenshotRequirement requirement);
std::optional<ScreenshotRequirement> parseScreenshotRequirement(std::string_view text);

// One store slot for screenshots.
struct ScreenshotRule {
    static constexpr std::int64_t playMaxFileBytes = 8'388'608;

    std::string id;
    std::string store; // "App Store" or "Google Play"
    std::string name;
    ScreenshotDevice device = ScreenshotDevice::iPhone;
    // Never empty; the first is the size the export makes.
    std::vector<ScreenshotSize> sizes;
    std::int64_t minimum = 1;
    std::int64_t maximum = 1;
    // The image is the plain screen, without headline and subline.
    bool plainScreen = false;
    // One promotional image (banner, feature graphic) rather than a series of screenshots.
    bool singleAsset = false;

    bool operator==(const ScreenshotRule&) const = default;

    const ScreenshotSize& primarySize() const { return sizes.front(); }
    // 8 MiB for Google Play; no limit for the App Store.
    std::optional<std::int64_t> maxFileBytes() const;
};

Json encodeJson(const ScreenshotRule& rule);
ScreenshotRule decodeJson(const Json& json, JsonTag<ScreenshotRule>);

// The result of checking an image against a device's slots.
struct ScreenshotImageCheck {
    bool usable = false;
    std::optional<std::string> note;

    bool operator==(const ScreenshotImageCheck&) const = default;
};

// The stores' screenshot slots and the rules for fitting images into them.
namespace ScreenshotRules {

inline constexpr std::string_view appStore = "App Store";
inline constexpr std::string_view googlePlay = "Google Play";
inline constexpr ScreenshotSize playIconSize{512, 512};
inline constexpr std::int64_t playIconMaxBytes = 1'048'576;
// 1 April 2027 00:00:00 UTC: from then on the iPhone Duo slots are required for apps built with the SDK
// that supports them.
inline constexpr std::int64_t duoRequiredFromSeconds = 1'806'537'600;

// The 19 slots in their fixed order.
const std::vector<ScreenshotRule>& all();

// How strongly a product with these surface kinds needs the slot; nothing when it does not apply.
std::optional<ScreenshotRequirement> requirement(const ScreenshotRule& rule, const std::vector<SurfaceKind>& surfaceKinds,
                                                 const std::set<ScreenshotDevice>& enabledDevices, Date now,
                                                 bool duoSDK);

// Whether an image of width x height pixels can fill the device's slots, with a note for the owner.
ScreenshotImageCheck checkImage(std::int64_t width, std::int64_t height, ScreenshotDevice device);

// The candidate the image most likely comes from: an exact store size first, else the nearest shape when
// that device accepts the image.
std::optional<ScreenshotDevice> matchingDevice(std::int64_t width, std::int64_t height,
                                               const std::vector<ScreenshotDevice>& candidates);

// The smallest difference between the image's aspect ratio and that of a slot's primary size; 100 when the
// device has no screenshot slot.
double ratioDistance(ScreenshotDevice device, std::int64_t width, std::int64_t height);

} // namespace ScreenshotRules

} // namespace bw
