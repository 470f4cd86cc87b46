#pragma once

// What a screenshot-set workspace derives from its set, its surface and the model's screens: the store
// destinations it offers and the ones the set is made for, the devices they need, the slide and rule the
// preview shows, and the set's colours read from and written to their "#RRGGBB" texts. Pure.

#include "base/Date.h"
#include "base/Uuid.h"
#include "core/Product.h"
#include "core/ScreenCapture.h"
#include "core/ScreenshotRules.h"
#include "core/ScreenshotSet.h"
#include "core/StorefrontReview.h"

#include <QColor>
#include <QImage>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bw::screenshot_workspace {

// What the preview shows; any change restarts its refresh.
struct PreviewKey {
    ScreenshotSet set;
    std::optional<Uuid> selectedSlide;
    std::string ruleID;
    std::vector<ScreenCapture> screens;

    bool operator==(const PreviewKey&) const = default;
};

// Warning texts per slide id.
using SlideWarnings = std::map<Uuid, std::vector<std::string>>;

// "Google Play" for Android, "App Store" otherwise.
std::string storeName(SurfaceKind kind);
// The product's current screens that can go into a store set: store-listing and owner captures.
std::vector<ScreenCapture> usableScreens(const std::vector<ScreenCapture>& productScreens);
std::optional<ScreenshotRequirement> requirementFor(const ScreenshotRule& rule, SurfaceKind kind,
                                                    const ScreenshotSet& set, Date now);
// The destinations offered: the store's rules that apply, in table order.
std::vector<ScreenshotRule> storeRules(SurfaceKind kind, const ScreenshotSet& set, Date now);
// The offered destinations that are chosen or required, in table order.
std::vector<ScreenshotRule> chosenRules(SurfaceKind kind, const ScreenshotSet& set, Date now);
// The distinct devices of the rules, by title in plain character order.
std::vector<ScreenshotDevice> devicesOf(const std::vector<ScreenshotRule>& rules);
// The ids of the offered destinations that are required or recommended.
std::set<std::string> recommendedRuleIDs(SurfaceKind kind, const ScreenshotSet& set, Date now);
std::optional<std::size_t> selectedIndex(const ScreenshotSet& set, const std::optional<Uuid>& selectedSlide);
// The chosen rule with this id, else the first chosen rule.
std::optional<ScreenshotRule> previewRule(const std::vector<ScreenshotRule>& chosen, const std::string& ruleID);
// The surface's storefront review with the latest date (the first of equals).
std::optional<StorefrontReview> latestReview(const std::vector<StorefrontReview>& reviews, const Uuid& surfaceID);
// The extra devices an "Other devices" toggle can enable for the surface's kind.
std::vector<ScreenshotDevice> otherDevices(SurfaceKind kind);

// The colour a style text names: every "#" dropped, the rest read as an unsigned 64-bit hexadecimal number
// (an optional leading "+"), its last three bytes red, green and blue; anything unreadable is black.
QColor colourFromText(const std::string& text);
// "#RRGGBB" in upper case, each channel rounded half away from zero; none for an invalid colour.
std::optional<std::string> textFromColour(const QColor& colour);
// A fresh set's background from the icon: the centre pixel's channels times 90, truncated.
std::optional<std::string> iconBackground(const QImage& icon);

// "aiDraftedHumanEdited" for text the AI wrote, "human" for any other.
std::string editedOrigin(const std::optional<std::string>& origin);

} // namespace bw::screenshot_workspace
