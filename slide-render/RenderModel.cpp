#include "slide-render/RenderModel.h"

#include "base/JsonCoding.h"
#include "base/Text.h"

#include <algorithm>
#include <cmath>

namespace bw {

RenderRect RenderRect::intersected(const RenderRect& other) const {
    const double left = std::max(minX(), other.minX());
    const double top = std::max(minY(), other.minY());
    const double right = std::min(maxX(), other.maxX());
    const double bottom = std::min(maxY(), other.maxY());
    if (!(right > left) || !(bottom > top)) return {};
    return {left, top, right - left, bottom - top};
}

Json encodeJson(const EdgeFractions& edges) {
    Json json = Json::object();
    json::put(json, "top", edges.top);
    json::put(json, "left", edges.left);
    json::put(json, "bottom", edges.bottom);
    json::put(json, "right", edges.right);
    return json;
}

EdgeFractions decodeJson(const Json& json, JsonTag<EdgeFractions>) {
    return {json::required<double>(json, "top"), json::required<double>(json, "left"),
            json::required<double>(json, "bottom"), json::required<double>(json, "right")};
}

RenderRect RenderCanvas::safeRect() const {
    const double w = static_cast<double>(width);
    const double h = static_cast<double>(height);
    return {safe.left * w, safe.top * h, (1 - safe.left - safe.right) * w, (1 - safe.top - safe.bottom) * h};
}

RenderCanvas RenderCanvas::scaled(double factor) const {
    const auto side = [factor](std::int64_t value) {
        return std::max<std::int64_t>(1, std::llround(static_cast<double>(value) * factor));
    };
    return {side(width), side(height), safe};
}

std::optional<RenderColor> RenderColor::fromHex(std::string_view text) {
    std::string digits = text::trimWhitespace(text);
    if (!digits.empty() && digits.front() == '#') digits.erase(0, 1);
    // Six characters; anything beyond ASCII is either not six characters or no hexadecimal digit.
    if (digits.size() != 6) return std::nullopt;
    const auto isHexDigit = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    std::string_view number = digits;
    bool negative = false;
    if (number.front() == '+' || number.front() == '-') {
        negative = number.front() == '-';
        number.remove_prefix(1);
    }
    if (!std::all_of(number.begin(), number.end(), isHexDigit)) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : number) {
        const std::uint32_t digit = c <= '9' ? static_cast<std::uint32_t>(c - '0')
                                             : static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
        value = value * 16 + digit;
    }
    // An unsigned number admits a minus sign only in front of zero.
    if (negative && value != 0) return std::nullopt;
    return RenderColor{static_cast<double>((value >> 16) & 255) / 255, static_cast<double>((value >> 8) & 255) / 255,
                       static_cast<double>(value & 255) / 255, 1};
}

Json encodeJson(const RenderColor& color) {
    Json json = Json::object();
    json::put(json, "red", color.red);
    json::put(json, "green", color.green);
    json::put(json, "blue", color.blue);
    json::put(json, "alpha", color.alpha);
    return json;
}

RenderColor decodeJson(const Json& json, JsonTag<RenderColor>) {
    return {json::required<double>(json, "red"), json::required<double>(json, "green"),
            json::required<double>(json, "blue"), json::required<double>(json, "alpha")};
}

std::string_view storedValue(ImagePlacement placement) {
    switch (placement) {
    case ImagePlacement::background: return "background";
    case ImagePlacement::inset: return "inset";
    }
    return {};
}

std::string_view storedValue(ImageRole role) {
    switch (role) {
    case ImageRole::photo: return "photo";
    case ImageRole::screenshot: return "screenshot";
    case ImageRole::icon: return "icon";
    }
    return {};
}

std::string_view storedValue(TextAnchor anchor) {
    switch (anchor) {
    case TextAnchor::top: return "top";
    case TextAnchor::center: return "center";
    case TextAnchor::bottom: return "bottom";
    }
    return {};
}

std::vector<RenderRect> SlideLayout::regions() const {
    std::vector<RenderRect> list;
    if (kicker) list.push_back(*kicker);
    list.push_back(headline);
    if (body) list.push_back(*body);
    if (footer) list.push_back(*footer);
    if (image) list.push_back(*image);
    return list;
}

} // namespace bw
