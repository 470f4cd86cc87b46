/*
 * Narrows the store rule table step by step for one set and converts the set's colours to and from
 * text. storeRules filters the table by store name and requirementFor, and chosenRules and
 * recommendedRuleIDs each filter its result again, so neither can return a rule that is not
 * offered. devicesOf and previewRule then work on such a list. No state is kept here and the time
 * comes in as an argument, so results that have to agree need the same set and the same date.
 */
#include "app/views/screenshots/WorkspaceValues.h"

#include <QColorSpace>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bw::screenshot_workspace {

std::string storeName(SurfaceKind kind) {
    return std::string(kind == SurfaceKind::android ? ScreenshotRules::googlePlay : ScreenshotRules::appStore);
}

std::vector<ScreenCapture> usableScreens(const std::vector<ScreenCapture>& productScreens) {
    std::vector<ScreenCapture> usable;
    for (const ScreenCapture& screen : productScreens) {
        if (screen.source == ScreenSource::storeListing || screen.source == ScreenSource::owner) usable.push_back(screen);
    }
    return usable;
}

// An empty result means the rule does not apply to this set, and storeRules drops such a rule.
std::optional<ScreenshotRequirement> requirementFor(const ScreenshotRule& rule, SurfaceKind kind,
                                                    const ScreenshotSet& set, Date now) {
    return ScreenshotRules::requirement(rule, {kind}, set.enabledDevices, now, set.duoSDK);
}

std::vector<ScreenshotRule> storeRules(SurfaceKind kind, const ScreenshotSet& set, Date now) {
    const std::string store = storeName(kind);
    std::vector<ScreenshotRule> rules;
    for (const ScreenshotRule& rule : ScreenshotRules::all()) {
        if (rule.store == store && requirementFor(rule, kind, set, now)) rules.push_back(rule);
    }
    return rules;
}

std::vector<ScreenshotRule> chosenRules(SurfaceKind kind, const ScreenshotSet& set, Date now) {
    std::vector<ScreenshotRule> chosen;
    for (const ScreenshotRule& rule : storeRules(kind, set, now)) {
        // An id left in chosenSets counts only while its rule is still offered, and a required
        // rule is included even when it was not chosen.
        if (set.chosenSets.contains(rule.id) || requirementFor(rule, kind, set, now) == ScreenshotRequirement::required) {
            chosen.push_back(rule);
        }
    }
    return chosen;
}

std::vector<ScreenshotDevice> devicesOf(const std::vector<ScreenshotRule>& rules) {
    std::vector<ScreenshotDevice> devices;
    for (const ScreenshotRule& rule : rules) {
        if (std::find(devices.begin(), devices.end(), rule.device) == devices.end()) devices.push_back(rule.device);
    }
    // Devices with equal titles stay in the order in which the rules first named them.
    std::stable_sort(devices.begin(), devices.end(),
                     [](ScreenshotDevice a, ScreenshotDevice b) { return title(a) < title(b); });
    return devices;
}

// The result is ordered by id, not by table position.
std::set<std::string> recommendedRuleIDs(SurfaceKind kind, const ScreenshotSet& set, Date now) {
    std::set<std::string> ids;
    for (const ScreenshotRule& rule : storeRules(kind, set, now)) {
        const auto requirement = requirementFor(rule, kind, set, now);
        if (requirement == ScreenshotRequirement::required || requirement == ScreenshotRequirement::recommended) {
            ids.insert(rule.id);
        }
    }
    return ids;
}

// Empty both for no selection and for an id that matches no slide, so check the result before
// indexing.
std::optional<std::size_t> selectedIndex(const ScreenshotSet& set, const std::optional<Uuid>& selectedSlide) {
    if (!selectedSlide) return std::nullopt;
    for (std::size_t index = 0; index < set.slides.size(); ++index) {
        if (set.slides[index].id == *selectedSlide) return index;
    }
    return std::nullopt;
}

std::optional<ScreenshotRule> previewRule(const std::vector<ScreenshotRule>& chosen, const std::string& ruleID) {
    for (const ScreenshotRule& rule : chosen) {
        if (rule.id == ruleID) return rule;
    }
    // An unknown or outdated id still gives a preview; only an empty list gives none.
    if (chosen.empty()) return std::nullopt;
    return chosen.front();
}

std::optional<StorefrontReview> latestReview(const std::vector<StorefrontReview>& reviews, const Uuid& surfaceID) {
    std::optional<StorefrontReview> latest;
    for (const StorefrontReview& review : reviews) {
        if (review.surfaceID != surfaceID) continue;
        if (!latest || review.createdAt > latest->createdAt) latest = review;
    }
    return latest;
}

// Every kind but android gets the second list, the same split storeName makes.
std::vector<ScreenshotDevice> otherDevices(SurfaceKind kind) {
    if (kind == SurfaceKind::android) {
        return {ScreenshotDevice::tablet, ScreenshotDevice::chromebook, ScreenshotDevice::foldable,
                ScreenshotDevice::androidXR, ScreenshotDevice::androidTV};
    }
    return {ScreenshotDevice::watch, ScreenshotDevice::appleTV, ScreenshotDevice::visionPro};
}

QColor colourFromText(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (c != '#') digits.push_back(c);
    }
    std::size_t start = 0;
    if (!digits.empty() && digits.front() == '+') start = 1;
    std::uint64_t value = 0;
    // Empty text and a lone "+" leave no digits and so count as unreadable.
    bool readable = start < digits.size();
    for (std::size_t i = start; readable && i < digits.size(); ++i) {
        const char c = digits[i];
        std::uint64_t digit = 0;
        if (c >= '0' && c <= '9') digit = static_cast<std::uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<std::uint64_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<std::uint64_t>(c - 'A' + 10);
        else {
            readable = false;
            break;
        }
        // The shift would lose the top four bits, so they must be clear first. Sixteen F digits
        // still fit, a seventeenth fails, and leading zeros cost nothing.
        if (value > (UINT64_MAX >> 4)) {
            readable = false;
            break;
        }
        value = (value << 4) | digit;
    }
    // Drops the part read before a bad character. For readable text, "#FF8000" gives 255, 128, 0,
    // and "11223344" loses its first byte and gives 0x22, 0x33, 0x44.
    if (!readable) value = 0;
    return QColor::fromRgb(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                           static_cast<int>(value & 0xFF));
}

std::optional<std::string> textFromColour(const QColor& colour) {
    if (!colour.isValid()) return std::nullopt;
    const QColor rgb = colour.toRgb();
    if (!rgb.isValid()) return std::nullopt;
    // Clamping keeps each channel at two hex digits, so the text fits its eight bytes with the
    // terminator. A channel of 0.5 becomes 127.5, then 128, written 80.
    const auto channel = [](float value) { return static_cast<int>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0)); };
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", channel(rgb.redF()), channel(rgb.greenF()), channel(rgb.blueF()));
    return std::string(text);
}

std::optional<std::string> iconBackground(const QImage& icon) {
    if (icon.isNull() || icon.width() < 1 || icon.height() < 1) return std::nullopt;
    QImage srgb = icon;
    // Converts a copy, leaving the caller's icon as it was; an icon without a valid colour space
    // is read as it stands.
    if (srgb.colorSpace().isValid() && srgb.colorSpace() != QColorSpace::SRgb) srgb.convertToColorSpace(QColorSpace::SRgb);
    const QColor centre = srgb.pixelColor(icon.width() / 2, icon.height() / 2).toRgb();
    if (!centre.isValid()) return std::nullopt;
    // The factor 90 keeps the background dark: a white centre gives 90 per channel, "#5A5A5A", and
    // 0.5 gives 45, "2D". Alpha is ignored.
    const auto shade = [](float value) { return static_cast<int>(std::clamp(value, 0.0f, 1.0f) * 90.0f); };
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", shade(centre.redF()), shade(centre.greenF()), shade(centre.blueF()));
    return std::string(text);
}

std::string editedOrigin(const std::optional<std::string>& origin) {
    // Text already marked as edited keeps its mark on further edits, and a missing origin matches
    // neither value and becomes "human".
    if (origin == "aiDrafted" || origin == "aiDraftedHumanEdited") return "aiDraftedHumanEdited";
    return "human";
}

} // namespace bw::screenshot_workspace
