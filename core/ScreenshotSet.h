#pragma once

#include "base/Date.h"
#include "base/Json.h"
#include "base/Uuid.h"
#include "core/ScreenCapture.h"
#include "core/ScreenshotRules.h"

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace bw {

struct ScreenshotSet;

// One slide of a store screenshot story.
struct ScreenshotSlide {
    Uuid id;
    std::string headline;
    // Empty when the slide has none.
    std::string subline;
    // The screen the slide was written around; its default screen on every device.
    Uuid screenID;
    // "aiDrafted", "aiDraftedHumanEdited" or "human"; absent when not recorded.
    std::optional<std::string> textOrigin;
    // Why the slide sits where it does in the story.
    std::string reason;
    // The owner's screen per device: device stored value to screen capture id.
    std::map<std::string, Uuid> screens;
    // Changed by hand by the owner.
    bool edited = false;

    bool operator==(const ScreenshotSlide&) const = default;

    // A new slide without per-device choices, origin or edits.
    static ScreenshotSlide make(const Uuid& id, std::string headline, std::string subline, const Uuid& screenID,
                                std::string reason);

    // The screen this slide, at `position` in the set, shows for a store slot: the owner's choice for the
    // slot's device (final even when that screen is gone), else the drafted screen, else the candidates in
    // turn, owner-added images first. Only current store-listing and owner screens of the set's product whose
    // device is the slot's qualify.
    std::optional<ScreenCapture> capture(const ScreenshotSet& set, const ScreenshotRule& rule, std::size_t position,
                                         const std::vector<ScreenCapture>& screens) const;
};

Json encodeJson(const ScreenshotSlide& slide);
ScreenshotSlide decodeJson(const Json& json, JsonTag<ScreenshotSlide>);

// The colours of a set's slides, as "#RRGGBB".
struct ScreenshotStyle {
    std::string background;
    // When present, the background is a gradient from `background` to this colour.
    std::optional<std::string> gradientEnd;
    std::string foreground;

    bool operator==(const ScreenshotStyle&) const = default;
};

Json encodeJson(const ScreenshotStyle& style);
ScreenshotStyle decodeJson(const Json& json, JsonTag<ScreenshotStyle>);

// The owner's store screenshot story for one surface of a product. Stored as one JSON document whose
// createdAt is a number: seconds since 2001-01-01T00:00:00Z, kept to the microsecond.
struct ScreenshotSet {
    Uuid id;
    Uuid productID;
    // Google Play for an Android surface, the App Store otherwise.
    Uuid surfaceID;
    std::vector<ScreenshotSlide> slides;
    ScreenshotStyle style;
    // Ids of the slots exported beyond the required ones.
    std::set<std::string> chosenSets;
    // Extra devices the app supports; they make their slots required.
    std::set<ScreenshotDevice> enabledDevices;
    // The app is built with the SDK that supports the iPhone Duo.
    bool duoSDK = false;
    Date createdAt;
    bool edited = false;
    // The storefront review the drafted headlines drew on.
    std::optional<Uuid> reviewID;
    // Language code of the texts, such as "en-US".
    std::optional<std::string> locale;

    bool operator==(const ScreenshotSet&) const = default;

    // A new empty set in the default style, created at `now` (to the microsecond).
    static ScreenshotSet make(const Uuid& id, const Uuid& productID, const Uuid& surfaceID, Date now);
};

Json encodeJson(const ScreenshotSet& set);
ScreenshotSet decodeJson(const Json& json, JsonTag<ScreenshotSet>);

} // namespace bw
