#include "core/ScreenshotSet.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"

#include <chrono>
#include <cmath>

namespace bw {

ScreenshotSlide ScreenshotSlide::make(const Uuid& id, std::string headline, std::string subline, const Uuid& screenID,
                                      std::string reason) {
    return ScreenshotSlide{
        .id = id,
        .headline = std::move(headline),
        .subline = std::move(subline),
        .screenID = screenID,
        .textOrigin = std::nullopt,
        .reason = std::move(reason),
        .screens = {},
        .edited = false,
    };
}

std::optional<ScreenCapture> ScreenshotSlide::capture(const ScreenshotSet& set, const ScreenshotRule& rule,
                                                      std::size_t position,
                                                      const std::vector<ScreenCapture>& screens) const {
    std::vector<const ScreenCapture*> candidates;
    for (const auto& screen : screens) {
        if (screen.productID != set.productID || !screen.isCurrent) continue;
        if (screen.source != ScreenSource::storeListing && screen.source != ScreenSource::owner) continue;
        if (screen.device() != rule.device) continue;
        candidates.push_back(&screen);
    }

    if (auto choice = this->screens.find(std::string(storedValue(rule.device))); choice != this->screens.end()) {
        for (const auto* candidate : candidates) {
            if (candidate->id == choice->second) return *candidate;
        }
        return std::nullopt;
    }
    for (const auto* candidate : candidates) {
        if (candidate->id == screenID) return *candidate;
    }
    if (candidates.empty()) return std::nullopt;
    std::vector<const ScreenCapture*> ordered;
    for (const auto* candidate : candidates) {
        if (candidate->source == ScreenSource::owner) ordered.push_back(candidate);
    }
    for (const auto* candidate : candidates) {
        if (candidate->source != ScreenSource::owner) ordered.push_back(candidate);
    }
    return *ordered[position % ordered.size()];
}

Json encodeJson(const ScreenshotSlide& s) {
    Json screens = Json::object();
    for (const auto& [device, screenID] : s.screens) screens[device] = screenID.text();
    Json object = Json::object();
    json::put(object, "id", s.id);
    json::put(object, "headline", s.headline);
    json::put(object, "subline", s.subline);
    json::put(object, "screenID", s.screenID);
    json::put(object, "textOrigin", s.textOrigin);
    json::put(object, "reason", s.reason);
    object["screens"] = std::move(screens);
    json::put(object, "edited", s.edited);
    return object;
}

namespace {

std::map<std::string, Uuid> decodeScreens(const Json& object) {
    auto it = object.find("screens");
    if (it == object.end() || it->is_null()) json::fail("screens", "is missing");
    if (!it->is_object()) json::fail("screens", "is not an object");
    std::map<std::string, Uuid> screens;
    for (const auto& [device, value] : it->items()) screens[device] = json::decodeValue<Uuid>(value, "screens");
    return screens;
}

// Seconds between 1970-01-01 and 2001-01-01, both UTC.
constexpr double referenceOffsetSeconds = 978'307'200.0;

Json encodeReferenceDate(Date date) {
    const auto micros = std::chrono::floor<std::chrono::microseconds>(date.time_since_epoch()).count();
    return static_cast<double>(micros) / 1e6 - referenceOffsetSeconds;
}

Date decodeReferenceDate(const Json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) json::fail(key, "is missing");
    if (!it->is_number()) json::fail(key, "is not a number of seconds");
    const double micros = std::round((it->get<double>() + referenceOffsetSeconds) * 1e6);
    // Beyond what a time point holds (about 285 years either side of 1970): refused rather than converted.
    constexpr double limit = 9e15;
    if (!std::isfinite(micros) || std::fabs(micros) > limit) json::fail(key, "is out of range");
    return Date{std::chrono::duration_cast<Date::duration>(std::chrono::microseconds(static_cast<std::int64_t>(micros)))};
}

Date flooredToMicroseconds(Date date) {
    return Date{std::chrono::duration_cast<Date::duration>(
        std::chrono::floor<std::chrono::microseconds>(date.time_since_epoch()))};
}

} // namespace

ScreenshotSlide decodeJson(const Json& json, JsonTag<ScreenshotSlide>) {
    return ScreenshotSlide{
        .id = json::required<Uuid>(json, "id"),
        .headline = json::required<std::string>(json, "headline"),
        .subline = json::required<std::string>(json, "subline"),
        .screenID = json::required<Uuid>(json, "screenID"),
        .textOrigin = json::optional<std::string>(json, "textOrigin"),
        .reason = json::required<std::string>(json, "reason"),
        .screens = decodeScreens(json),
        .edited = json::required<bool>(json, "edited"),
    };
}

constexpr std::tuple screenshotStyleFields{
    json::field("background", &ScreenshotStyle::background),
    json::field("gradientEnd", &ScreenshotStyle::gradientEnd),
    json::field("foreground", &ScreenshotStyle::foreground),
};

Json encodeJson(const ScreenshotStyle& s) { return json::encodeFields(s, screenshotStyleFields); }

ScreenshotStyle decodeJson(const Json& json, JsonTag<ScreenshotStyle>) {
    return json::decodeFields(json, screenshotStyleFields);
}

ScreenshotSet ScreenshotSet::make(const Uuid& id, const Uuid& productID, const Uuid& surfaceID, Date now) {
    return ScreenshotSet{
        .id = id,
        .productID = productID,
        .surfaceID = surfaceID,
        .slides = {},
        .style = ScreenshotStyle{.background = "#182B46", .gradientEnd = std::nullopt, .foreground = "#FFFFFF"},
        .chosenSets = {},
        .enabledDevices = {},
        .duoSDK = false,
        .createdAt = flooredToMicroseconds(now),
        .edited = false,
        .reviewID = std::nullopt,
        .locale = std::nullopt,
    };
}

Json encodeJson(const ScreenshotSet& s) {
    Json object = Json::object();
    json::put(object, "id", s.id);
    json::put(object, "productID", s.productID);
    json::put(object, "surfaceID", s.surfaceID);
    json::put(object, "slides", s.slides);
    json::put(object, "style", s.style);
    json::put(object, "chosenSets", std::vector<std::string>(s.chosenSets.begin(), s.chosenSets.end()));
    json::put(object, "enabledDevices", std::vector<ScreenshotDevice>(s.enabledDevices.begin(), s.enabledDevices.end()));
    json::put(object, "duoSDK", s.duoSDK);
    object["createdAt"] = encodeReferenceDate(s.createdAt);
    json::put(object, "edited", s.edited);
    json::put(object, "reviewID", s.reviewID);
    json::put(object, "locale", s.locale);
    return object;
}

ScreenshotSet decodeJson(const Json& json, JsonTag<ScreenshotSet>) {
    const auto chosen = json::required<std::vector<std::string>>(json, "chosenSets");
    const auto devices = json::required<std::vector<ScreenshotDevice>>(json, "enabledDevices");
    return ScreenshotSet{
        .id = json::required<Uuid>(json, "id"),
        .productID = json::required<Uuid>(json, "productID"),
        .surfaceID = json::required<Uuid>(json, "surfaceID"),
        .slides = json::required<std::vector<ScreenshotSlide>>(json, "slides"),
        .style = json::required<ScreenshotStyle>(json, "style"),
        .chosenSets = std::set<std::string>(chosen.begin(), chosen.end()),
        .enabledDevices = std::set<ScreenshotDevice>(devices.begin(), devices.end()),
        .duoSDK = json::required<bool>(json, "duoSDK"),
        .createdAt = decodeReferenceDate(json, "createdAt"),
        .edited = json::required<bool>(json, "edited"),
        .reviewID = json::optional<Uuid>(json, "reviewID"),
        .locale = json::optional<std::string>(json, "locale"),
    };
}

} // namespace bw
