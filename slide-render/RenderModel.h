#pragma once

// The values that describe one store-listing slide: its canvas, colours, text, picture, the layout computed
// for it and the component's errors. Rectangles are in canvas pixels with the origin at the top-left corner
// and y growing downwards; every proportion derives from the canvas's shorter side.

#include "base/Enum.h"
#include "base/Error.h"
#include "base/Json.h"

#include <QImage>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// A rectangle in canvas pixels: origin x, origin y (top-left), width and height. Compared exactly.
struct RenderRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const RenderRect&) const = default;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    // The overlap of two rectangles; the zero rectangle when they do not overlap.
    RenderRect intersected(const RenderRect& other) const;
};

// The margins of the canvas outside its safe area, as fractions of the canvas size.
struct EdgeFractions {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;

    bool operator==(const EdgeFractions&) const = default;

    // The whole canvas is safe.
    static constexpr EdgeFractions zero() { return {}; }
};

Json encodeJson(const EdgeFractions& edges);
EdgeFractions decodeJson(const Json& json, JsonTag<EdgeFractions>);

// The output bitmap.
struct RenderCanvas {
    std::int64_t width = 0;
    std::int64_t height = 0;
    // Margins that text and pictures keep clear of.
    EdgeFractions safe;

    bool operator==(const RenderCanvas&) const = default;

    // The safe area in pixels.
    RenderRect safeRect() const;
    // Both sides times the factor, rounded half away from zero and at least 1; the same safe margins. The
    // factor is finite and the products fit the integer.
    RenderCanvas scaled(double factor) const;
};

// One sRGB colour. Not clamped: the drawing takes the values as they are.
struct RenderColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    bool operator==(const RenderColor&) const = default;

    static constexpr RenderColor white() { return {1, 1, 1, 1}; }
    static constexpr RenderColor black() { return {0, 0, 0, 1}; }

    // An opaque colour from "RRGGBB" or "#RRGGBB" (tabs and Unicode spaces around it are ignored, line breaks
    // are not); nothing when the text is not such a colour.
    static std::optional<RenderColor> fromHex(std::string_view text);
};

Json encodeJson(const RenderColor& color);
RenderColor decodeJson(const Json& json, JsonTag<RenderColor>);

// The colours of one slide.
struct RenderTheme {
    // The canvas fill, and the start of the background gradient.
    RenderColor background;
    // The headline.
    RenderColor text;
    // The body and the footer text.
    RenderColor secondaryText;
    // The kicker and its bar, the emphasised part of the headline, the cue.
    RenderColor accent;
    // When present, the canvas runs diagonally from `background` to this colour.
    std::optional<RenderColor> backgroundEnd;

    bool operator==(const RenderTheme&) const = default;
};

enum class ImagePlacement {
    // The picture covers the whole canvas behind the text.
    background,
    // The picture gets a rectangle of its own beside or below the text.
    inset,
};

template <>
inline constexpr std::array allCases<ImagePlacement> = {ImagePlacement::background, ImagePlacement::inset};
std::string_view storedValue(ImagePlacement placement);

enum class ImageRole {
    // Cropped to fill its rectangle, with rounded corners.
    photo,
    // Shown whole at its own aspect ratio, with rounded corners and a thin light outline.
    screenshot,
    // Shown in a square with strongly rounded corners.
    icon,
};

template <>
inline constexpr std::array allCases<ImageRole> = {ImageRole::photo, ImageRole::screenshot, ImageRole::icon};
std::string_view storedValue(ImageRole role);

// Where the text block sits in its area.
enum class TextAnchor { top, center, bottom };

template <>
inline constexpr std::array allCases<TextAnchor> = {TextAnchor::top, TextAnchor::center, TextAnchor::bottom};
std::string_view storedValue(TextAnchor anchor);

// A picture placed on a slide. Neither coded nor compared.
struct RenderImage {
    QImage image;
    ImageRole role = ImageRole::photo;
    ImagePlacement placement = ImagePlacement::inset;
    // The point kept in view when the picture is cropped: 0 keeps the left (top) edge, 1 the right (bottom)
    // edge. Values outside 0...1 count as the nearer end.
    double focusX = 0.5;
    double focusY = 0.5;
    // Magnification of a cropped picture; 1 fills the area exactly, smaller values count as 1.
    double zoom = 1;
};

// One slide to draw. An optional text counts as present only when it is not empty.
struct RenderSlide {
    std::string headline;
    std::string body;
    std::optional<RenderImage> image;
    TextAnchor anchor = TextAnchor::top;
    // A short line above the headline, with an accent bar under it.
    std::optional<std::string> kicker;
    // Small text in a band at the bottom.
    std::optional<std::string> footerText;
    // A small icon at the left end of the footer band.
    std::optional<QImage> footerImage;
    // A part of the headline coloured with the accent.
    std::optional<std::string> emphasis;
    // A short text at the right end of the footer band, in the accent colour.
    std::optional<std::string> cue;
    // Only the background and the picture, no text at all.
    bool imageOnly = false;

    bool hasKicker() const { return kicker && !kicker->empty(); }
    bool hasFooterText() const { return footerText && !footerText->empty(); }
    bool hasCue() const { return cue && !cue->empty(); }
    bool hasEmphasis() const { return emphasis && !emphasis->empty(); }
};

// The rectangles computed for a slide.
struct SlideLayout {
    // The safe area shrunk by the canvas margin (the whole canvas for an image-only slide).
    RenderRect content;
    std::optional<RenderRect> kicker;
    // The zero rectangle for an image-only slide.
    RenderRect headline;
    // Present only when the body has height.
    std::optional<RenderRect> body;
    // Where the picture is drawn (inset pictures and image-only slides).
    std::optional<RenderRect> image;
    std::optional<RenderRect> footer;
    double headlineSize = 0;
    double bodySize = 0;
    // False when even the smallest headline size leaves the text taller than its area.
    bool textFits = true;

    bool operator==(const SlideLayout&) const = default;

    // The present rectangles: kicker, headline (always), body, footer, image.
    std::vector<RenderRect> regions() const;
};

// A stretch of a text in UTF-16 code units, as the text layout counts.
struct TextRange {
    qsizetype start = 0;
    qsizetype length = 0;

    bool operator==(const TextRange&) const = default;
};

enum class RenderErrorCase { couldNotWrite, verificationFailed };

// A slide image that could not be written, or whose written file is not what the stores accept.
class RenderError : public Error {
public:
    // `systemError`: the error number of the file-system call that failed, 0 when none did.
    static RenderError couldNotWrite(int systemError = 0) {
        RenderError error(RenderErrorCase::couldNotWrite, "The image couldn't be written.");
        error.systemError_ = systemError;
        return error;
    }
    static RenderError verificationFailed() {
        return RenderError(RenderErrorCase::verificationFailed,
                           "The written image failed its size, colour or transparency check.");
    }
    RenderErrorCase errorCase() const { return case_; }
    int systemError() const { return systemError_; }
    bool operator==(const RenderError& other) const { return case_ == other.case_; }

private:
    RenderError(RenderErrorCase errorCase, const std::string& sentence) : Error(sentence), case_(errorCase) {}
    RenderErrorCase case_;
    int systemError_ = 0;
};

namespace RenderOutput {

// The file format of a written slide.
struct Format {
    enum class Kind { png, jpeg };

    static Format png() { return {Kind::png, 0}; }
    // JPEG with a lossy compression quality from 0 to 1.
    static Format jpeg(double quality) { return {Kind::jpeg, quality}; }

    Kind kind = Kind::png;
    double quality = 0;

    bool operator==(const Format& other) const {
        return kind == other.kind && (kind == Kind::png || quality == other.quality);
    }
};

} // namespace RenderOutput

} // namespace bw
