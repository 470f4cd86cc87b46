#pragma once

// Drawing one slide into an opaque sRGB bitmap of the canvas's size: background, picture, kicker, headline,
// body, footer, each in the rectangles of its layout. A QGuiApplication must exist (the offscreen platform
// will do).

#include "slide-render/RenderModel.h"

#include <optional>
#include <string>

class QPainter;

namespace bw::SlideRenderer {

// The finished slide: canvas-sized, RGB32 without alpha, tagged sRGB. Nothing when the bitmap cannot be
// created.
std::optional<QImage> render(const RenderSlide& slide, const RenderCanvas& canvas, const RenderTheme& theme);

// The darkening over a background picture that keeps text readable: a uniform veil behind centred text, a
// veil fading out from the text's edge otherwise.
void drawScrim(TextAnchor anchor, QPainter& painter, double width, double height);

// Where the emphasis (trimmed) first occurs in the headline, ignoring case, in UTF-16 code units of the
// headline as the layout sets it; nothing when it is blank or absent.
std::optional<TextRange> emphasisRange(const std::string& emphasis, const std::string& headline);

// A text's rectangle in layout coordinates, its font size and its line height.
struct TextFrame {
    RenderRect rect;
    double size = 0;
    double lineHeight = 0;

    bool operator==(const TextFrame&) const = default;
};

// The geometry of the decorations, from the layout's rectangles and m.
TextFrame kickerTextFrame(const RenderRect& kicker);
RenderRect kickerBar(const RenderRect& kicker);
TextFrame footerTextFrame(const RenderRect& footer, bool withIcon);
// The cue, right-aligned in the footer band; its width is measured at cueSize(footer).
double cueSize(const RenderRect& footer);
TextFrame cueFrame(const RenderRect& footer, double cueWidth);
RenderRect footerIconRect(const RenderRect& footer);
double cornerRadius(ImageRole role, const RenderRect& rect, double m);

struct Shadow {
    // Downwards, in pixels.
    double offset = 0;
    double blur = 0;
};

Shadow insetShadow(double m);
double outlineWidth(double m);

} // namespace bw::SlideRenderer
