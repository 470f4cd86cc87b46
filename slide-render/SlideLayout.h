#pragma once

// Where everything of a slide goes: the content area, the kicker band, the headline and body blocks, the
// picture and the footer band, with the font sizes that make the text fit. All of it is proportional to the
// canvas's shorter side m, so one slide gives matching layouts on every store size. Text heights come from
// the slide fonts, so a QGuiApplication must exist.

#include "slide-render/RenderModel.h"

#include <string>

namespace bw {

// The result of fitting a headline and a body into a height.
struct TextFit {
    double headlineSize = 0;
    double bodySize = 0;
    double headlineHeight = 0;
    // 0 when there is no body block.
    double bodyHeight = 0;
    bool fits = true;

    bool operator==(const TextFit&) const = default;
};

namespace SlideRenderer {

// The proportions of a slide, as fractions of m.
namespace Proportion {
inline constexpr double margin = 0.065;
inline constexpr double gap = 0.035;
inline constexpr double footerHeight = 0.06;
inline constexpr double kickerHeight = 0.05;
inline constexpr double firstHeadlineSize = 0.102;
inline constexpr double lastHeadlineSize = 0.046;
inline constexpr double smallestBodySize = 0.034;
} // namespace Proportion

// The safe area shrunk by 0.065 m on every side.
RenderRect contentRect(const RenderCanvas& canvas);

SlideLayout layout(const RenderSlide& slide, const RenderCanvas& canvas);

// The largest headline size from 0.102 m down (by 0.94 per step, stopping at 0.046 m) at which the headline
// and the body fit the height; the smallest size cut to the height when none does.
TextFit fitText(const std::string& headline, const std::string& body, double width, double height, double m);

// The picture's rectangle in its area: an icon as a square at the left edge, a screenshot whole and centred,
// a photo the whole area (it is cropped when drawn). An empty area is returned as it is.
RenderRect placeImage(const QImage& picture, ImageRole role, const RenderRect& area, double m);

// The largest rectangle of the picture's aspect ratio inside the rectangle, centred.
RenderRect aspectFit(const QImage& picture, const RenderRect& rect);

} // namespace SlideRenderer
} // namespace bw
