/*
 * Paints one slide from back to front into a bitmap: fill, optional gradient, picture with its
 * shadow or veil, then kicker, headline, body and footer. render() asks the layout for the
 * rectangles, draws pictures through cropSource() and drawScaled(), and hands texts to
 * drawElement() with a frame of rectangle, font size and line height. The geometry functions turn
 * a layout rectangle or the canvas's shorter side into those frames, bars, radii and shadow sizes,
 * and keep no state. The order of drawing matters, since later elements cover earlier ones, and
 * the painter has to end before the bitmap is returned.
 */
#include "slide-render/SlideDrawing.h"

#include "base/Text.h"
#include "slide-render/SlideLayout.h"
#include "slide-render/SlideText.h"

#include <QColorSpace>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace bw::SlideRenderer {
namespace {

// Qt takes colour components within 0...1; the drawing clamps what the model leaves as it is.
QColor qColor(const RenderColor& color) {
    // Written as `value > 0` so that a NaN fails the comparison and becomes 0 instead of passing
    // through std::min.
    const auto unit = [](double value) { return static_cast<float>(value > 0 ? std::min(value, 1.0) : 0.0); };
    return QColor::fromRgbF(unit(color.red), unit(color.green), unit(color.blue), unit(color.alpha));
}

QColor whiteAt(double alpha) { return qColor({1, 1, 1, alpha}); }

QRectF qRect(const RenderRect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

// The picture in the canvas's colour space.
QImage inSRGB(const QImage& picture) {
    const QColorSpace space = picture.colorSpace();
    // A picture without a valid colour space is not converted, so its numbers are taken as sRGB.
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) return picture.convertedToColorSpace(QColorSpace::SRgb);
    return picture;
}

// The picture at half its width, its height or both, each new pixel the mean of the two or four it covers.
// A 32-bit picture without alpha, or with premultiplied alpha, is averaged channel by channel.
QImage halved(const QImage& picture, bool across, bool down) {
    // Integer division drops the last column or row of an odd side: 5 pixels become 2, made from
    // the first 4. A side of 1 stays 1.
    const int width = across ? std::max(1, picture.width() / 2) : picture.width();
    const int height = down ? std::max(1, picture.height() / 2) : picture.height();
    QImage result(width, height, picture.format());
    if (result.isNull()) return picture;
    result.setColorSpace(picture.colorSpace());
    const int stepX = across ? 2 : 1;
    const int stepY = down ? 2 : 1;
    // Every output pixel sums the two rows it covers (one row twice when only halving across), and two columns
    // when halving across: four values to divide, or two.
    const int shift = across ? 2 : 1;
    // Half the divisor in both 16-bit lanes, so the shift rounds to nearest: 10, 10, 11 and 11 sum
    // to 42, and (42 + 2) >> 2 gives 11 instead of 10.
    const std::uint32_t rounding = across ? 0x00020002u : 0x00010001u;
    for (int y = 0; y < height; ++y) {
        const auto* top = reinterpret_cast<const QRgb*>(picture.constScanLine(y * stepY));
        // Without halving down, stepY is 1 and this is the top row again; the minimum also keeps a
        // picture one row high within its pixels.
        const auto* bottom =
            reinterpret_cast<const QRgb*>(picture.constScanLine(std::min(y * stepY + stepY - 1, picture.height() - 1)));
        auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int left = x * stepX;
            const int right = std::min(left + stepX - 1, picture.width() - 1);
            // Two channels at a time: red and blue, then alpha and green, each in 16 bits.
            std::uint32_t redBlue = (top[left] & 0x00ff00ffu) + (bottom[left] & 0x00ff00ffu);
            std::uint32_t alphaGreen = ((top[left] >> 8) & 0x00ff00ffu) + ((bottom[left] >> 8) & 0x00ff00ffu);
            if (across) {
                redBlue += (top[right] & 0x00ff00ffu) + (bottom[right] & 0x00ff00ffu);
                alphaGreen += ((top[right] >> 8) & 0x00ff00ffu) + ((bottom[right] >> 8) & 0x00ff00ffu);
            }
            // A lane holds at most 4 * 255 + 2 = 1022, so nothing carries into its neighbour. The
            // shift does push the upper lane's low bits into the top of the lower lane, and the
            // mask removes them.
            out[x] = (((redBlue + rounding) >> shift) & 0x00ff00ffu) |
                     ((((alphaGreen + rounding) >> shift) & 0x00ff00ffu) << 8);
        }
    }
    return result;
}

// Draws the part `source` (in the picture's pixels) of the picture into `target`, smoothly. A reduction to
// less than half is first made by halving the picture, so fine detail does not alias as plain bilinear
// sampling would let it.
void drawScaled(QPainter& painter, const QRectF& target, const QImage& picture, QRectF source) {
    // Past this point both source sides are above zero, so the ratios below divide by a positive
    // number.
    if (picture.isNull() || source.isEmpty() || target.isEmpty()) return;
    QImage level = picture;
    bool across = target.width() / source.width() < 0.5;
    bool down = target.height() / source.height() < 0.5;
    if (across || down) {
        // halved() reads pixels as 32-bit QRgb values, so other formats have to be converted
        // first. Premultiplied alpha keeps the colour of fully transparent pixels from bleeding
        // into the averages.
        level = picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                  : QImage::Format_RGB32);
    }
    // Each round halves only the directions that still shrink to less than half: a source 1000
    // wide for a target 200 wide goes 0.2, 0.4, 0.8 and stops at 250. The size checks end the loop
    // when a side has reached one pixel.
    while ((across && level.width() > 1) || (down && level.height() > 1)) {
        const QImage smaller = halved(level, across, down);
        const double fx = static_cast<double>(smaller.width()) / level.width();
        const double fy = static_cast<double>(smaller.height()) / level.height();
        // The source follows the real ratio of the sizes, not a flat 0.5, because odd sides round
        // down: 1001 pixels become 500, and the part shown has to stay the same share of the
        // picture.
        source = QRectF(source.x() * fx, source.y() * fy, source.width() * fx, source.height() * fy);
        level = smaller;
        across = target.width() / source.width() < 0.5;
        down = target.height() / source.height() < 0.5;
    }
    painter.drawImage(target, level, source);
}

// The part of the picture that shows when it covers the rectangle, cropped around its focus point and zoomed.
QRectF cropSource(const RenderImage& placed, const RenderRect& rect) {
    const double pw = placed.image.width();
    const double ph = placed.image.height();
    const double aspect = pw / std::max(ph, 1.0);
    // A NaN, an infinite zoom and one below 1 count as 1, so the picture cannot become too small
    // to cover the rectangle.
    const double zoom = placed.zoom >= 1 && std::isfinite(placed.zoom) ? placed.zoom : 1;
    const auto unit = [](double value) { return value > 0 ? std::min(value, 1.0) : 0.0; };
    const double fx = unit(placed.focusX);
    const double fy = unit(placed.focusY);
    // First fit the picture to the rectangle's width; if that leaves it too low, fit it to the
    // height instead. Either way it covers both sides and keeps its aspect ratio.
    double dw = rect.width * zoom;
    double dh = dw / aspect;
    if (rect.height * zoom > dh) {
        dh = rect.height * zoom;
        dw = aspect * dh;
    }
    // An empty source makes drawScaled() draw nothing, and this return also avoids dividing by
    // zero below.
    if (!(dw > 0) || !(dh > 0)) return {};
    // The covering picture's top-left corner, relative to the rectangle.
    const double left = -fx * (dw - rect.width);
    const double top = -fy * (dh - rect.height);
    // Maps the rectangle back into picture pixels. A 400 x 200 picture in a 100 x 100 rectangle at
    // zoom 1 is drawn 200 x 100; focus 0.5 puts its left edge at -50, so the source is x 100, y 0,
    // 200 x 200. Focus 1 would move x to 200, the right half.
    return {(0 - left) / dw * pw, (0 - top) / dh * ph, rect.width / dw * pw, rect.height / dh * ph};
}

// The picture's part drawn into the rectangle, clipped to its rounded corners with smooth edges.
void drawRounded(QPainter& painter, const RenderRect& rect, double radius, const QImage& picture,
                 const QRectF& source) {
    QPainterPath path;
    path.addRoundedRect(qRect(rect), radius, radius);
    // The clip lasts only until restore(); without the pair it would cut off whatever is drawn
    // next.
    painter.save();
    painter.setClipPath(path, Qt::IntersectClip);
    drawScaled(painter, qRect(rect), picture, source);
    painter.restore();
}

// Three box blurs in a row, close to a Gaussian of the given deviation, over an 8-bit coverage image.
void blur(std::vector<std::uint8_t>& pixels, int width, int height, double sigma) {
    // A box of width w has variance (w * w - 1) / 12, and three in a row add up to (w * w - 1) /
    // 4, which gives this width for the wanted deviation. The window really used is 2 * reach + 1,
    // so it is odd: a deviation of 4 gives box 8, reach 4 and a window of 9.
    const int box = std::max(1, static_cast<int>(std::lround(std::sqrt(4 * sigma * sigma + 1))));
    const int reach = box / 2;
    std::vector<std::uint8_t> line(static_cast<std::size_t>(std::max(width, height)));
    const auto pass = [&](int count, int length, auto at) {
        for (int index = 0; index < count; ++index) {
            // The results go back into the same pixels, so the window has to read the old values
            // from a copy.
            for (int i = 0; i < length; ++i) line[static_cast<std::size_t>(i)] = at(index, i);
            int sum = 0;
            // The sum starts as the window centred one place before the first pixel. Each step
            // then adds one value and drops one, so the cost does not grow with the blur's width.
            // Places outside the image count as 0.
            for (int i = -reach - 1; i < reach; ++i) sum += (i >= 0 && i < length) ? line[static_cast<std::size_t>(i)] : 0;
            for (int i = 0; i < length; ++i) {
                const int incoming = i + reach;
                const int outgoing = i - reach - 1;
                if (incoming < length) sum += line[static_cast<std::size_t>(incoming)];
                if (outgoing >= 0) sum -= line[static_cast<std::size_t>(outgoing)];
                at(index, i) = static_cast<std::uint8_t>(sum / (2 * reach + 1));
            }
        }
    };
    for (int round = 0; round < 3; ++round) {
        pass(height, width, [&](int y, int x) -> std::uint8_t& {
            return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
        });
        pass(width, height, [&](int x, int y) -> std::uint8_t& {
            return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
        });
    }
}

// The soft shadow an inset picture casts: the shape moved down, blurred, black at alpha 0.35. The blur runs
// on a reduced copy, which a blur of this size cannot tell from the full one.
void drawShadow(QPainter& painter, const QPainterPath& shape, double m) {
    const Shadow shadow = insetShadow(m);
    // The shadow's blur value is twice the Gaussian deviation; the lower limit keeps the deviation
    // above zero on tiny canvases.
    const double sigma = std::max(shadow.blur / 2, 0.5);
    const QRectF canvas(0, 0, painter.device()->width(), painter.device()->height());
    // Three deviations on each side take in nearly all of the blurred edge; the part off the
    // canvas is not computed.
    const QRectF area =
        shape.boundingRect().translated(0, shadow.offset).adjusted(-3 * sigma, -3 * sigma, 3 * sigma, 3 * sigma)
            .intersected(canvas);
    if (area.isEmpty()) return;
    // Keeps the deviation on the reduced copy at 4 pixels or less. For m = 1080 the blur is 43.2,
    // sigma 21.6 and step 5.4, so the copy is blurred at 21.6 / 5.4 = 4. Below a sigma of 4 the
    // step is 1 and nothing is reduced.
    const double step = std::max(1.0, sigma / 4);
    const int width = std::max(1, static_cast<int>(std::ceil(area.width() / step)));
    const int height = std::max(1, static_cast<int>(std::ceil(area.height() / step)));
    QImage coverage(width, height, QImage::Format_Alpha8);
    if (coverage.isNull()) return;
    coverage.fill(0);
    {
        // The braces end this painter before the coverage pixels are read.
        QPainter coveragePainter(&coverage);
        coveragePainter.setRenderHint(QPainter::Antialiasing);
        coveragePainter.scale(1 / step, 1 / step);
        // Applied to points before the scaling above, so these distances are in canvas pixels: the
        // area's corner lands at the origin and the shape moves down by the shadow's offset.
        coveragePainter.translate(-area.x(), -area.y() + shadow.offset);
        coveragePainter.fillPath(shape, Qt::black);
    }
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Rows are copied one at a time because QImage pads each to a multiple of four bytes, while
    // blur() expects them packed.
    for (int y = 0; y < height; ++y) {
        std::copy_n(coverage.constScanLine(y), width, pixels.begin() + static_cast<std::ptrdiff_t>(y) * width);
    }
    blur(pixels, width, height, sigma / step);
    QImage tint(width, height, QImage::Format_ARGB32_Premultiplied);
    if (tint.isNull()) return;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(tint.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const std::uint8_t alpha = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                              static_cast<std::size_t>(x)];
            // Black in premultiplied form has zero colour channels at any alpha, so only the alpha
            // byte is set.
            row[x] = static_cast<QRgb>(alpha) << 24;
        }
    }
    painter.save();
    painter.setOpacity(0.35);
    // Uses the copy's size times the step, not the area's own size: the sides were rounded up, and
    // this keeps one small pixel exactly `step` wide, so the shadow stays aligned with its shape.
    painter.drawImage(QRectF(area.x(), area.y(), width * step, height * step), tint);
    painter.restore();
}

// Draws an inset picture in layers: shadow, black shape, picture, then the outline for a
// screenshot. A rectangle one pixel or less on a side, or with a NaN side, draws nothing. The
// unconverted `placed` supplies role, focus and zoom, while the pixels come from `picture`, its
// sRGB copy.
void drawInset(QPainter& painter, const RenderImage& placed, const QImage& picture, const RenderRect& rect, double m) {
    if (!(rect.width > 1) || !(rect.height > 1)) return;
    const double radius = cornerRadius(placed.role, rect, m);
    QPainterPath path;
    path.addRoundedRect(qRect(rect), radius, radius);
    drawShadow(painter, path, m);
    // The black shape under the picture: translucent pictures show it, as they would their shadow.
    painter.fillPath(path, Qt::black);
    if (placed.role == ImageRole::photo) {
        drawRounded(painter, rect, radius, picture, cropSource(placed, rect));
        return;
    }
    // Screenshots and icons are stretched whole to the rectangle, without focus or zoom, so their
    // proportions are those the rectangle has.
    drawRounded(painter, rect, radius, picture, QRectF(0, 0, picture.width(), picture.height()));
    if (placed.role == ImageRole::screenshot) {
        painter.save();
        // The line is centred on the path, so half of its width lies outside the picture. It is
        // drawn after the picture, which would otherwise cover the inner half.
        painter.setPen(QPen(whiteAt(0.18), outlineWidth(m)));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
        painter.restore();
    }
}

// A vertical gradient of black at the given alphas, filling `band`, from `startY` to `endY`.
void fillBlackGradient(QPainter& painter, const QRectF& band, double startY, double endY,
                       std::initializer_list<std::pair<double, double>> stops) {
    // Stops run from `startY` to `endY` even when `endY` is higher up, which lets one list of
    // stops serve both the top and the bottom veil.
    QLinearGradient gradient(0, startY, 0, endY);
    for (const auto& [location, alpha] : stops) gradient.setColorAt(location, qColor({0, 0, 0, alpha}));
    painter.fillRect(band, gradient);
}

// The text colours in use for one slide. They start as the theme's and are replaced as a set by
// white tones over a background picture; the kicker's bar and the emphasis keep the theme's accent
// there.
struct TextColors {
    QColor headline;
    QColor body;
    QColor kicker;
    QColor footer;
    QColor cue;
};

// Draws one text element in its rectangle, the frame grown by 0.04 of the size above and below.
void drawElement(QPainter& painter, QImage& canvas, const QString& text, FontWeight weight, const TextFrame& frame,
                 const QColor& color, const std::optional<TextRange>& highlight = std::nullopt,
                 const QColor& highlightColor = {}) {
    // Negated comparisons also reject NaN sides. The zero or negative width that a narrow footer
    // band can give ends here too.
    if (text.isEmpty() || !(frame.rect.width > 0) || !(frame.rect.height > 0)) return;
    const double grow = 0.04 * frame.size;
    const RenderRect grown{frame.rect.x, frame.rect.y - grow, frame.rect.width, frame.rect.height + 2 * grow};
    drawText(painter, canvas, text, font(weight, frame.size), paragraphStyle(frame.lineHeight, Qt::AlignLeft), grown,
             color, highlight, highlightColor);
}

} // namespace

// For a kicker 100 high the font size is 62, the line height 68.2 and the text gets the upper 85
// pixels, which leaves a gap of 3 before the bar.
TextFrame kickerTextFrame(const RenderRect& k) {
    const double size = 0.62 * k.height;
    return {{k.minX(), k.minY(), k.width, 0.85 * k.height}, size, 1.1 * size};
}

// For a kicker 100 high the bar is 110 wide and 12 high, from 88 down to the bottom edge. Its
// width depends on the height, not on the text.
RenderRect kickerBar(const RenderRect& k) { return {k.minX(), k.maxY() - 0.12 * k.height, 1.1 * k.height, 0.12 * k.height}; }

TextFrame footerTextFrame(const RenderRect& f, bool withIcon) {
    const double size = 0.46 * f.height;
    const double x0 = withIcon ? f.minX() + f.height + 0.35 * f.height : f.minX();
    return {{x0, f.midY() - 0.62 * size, f.maxX() - x0, 1.3 * size}, size, 1.1 * size};
}

// Shared by the measuring in render() and by cueFrame(); if the two used different sizes, the
// frame would not match the text.
double cueSize(const RenderRect& f) { return 0.5 * f.height; }

// drawElement() sets text left-aligned, so the right alignment comes from the frame's position
// alone. For a band 100 high and a measured width of 200 the frame is 205 wide and ends at the
// band's right edge, the last 5 being slack after the text.
TextFrame cueFrame(const RenderRect& f, double cueWidth) {
    const double size = cueSize(f);
    const double width = cueWidth + 0.1 * size;
    return {{f.maxX() - width, f.midY() - 0.62 * size, width, 1.3 * size}, size, 1.1 * size};
}

// A square as high as the band, at its left end; a picture of another shape is stretched to it.
RenderRect footerIconRect(const RenderRect& f) { return {f.minX(), f.minY(), f.height, f.height}; }

// Only a photo's radius follows the canvas; the others follow their rectangle. With m = 1080 a
// photo gets 32.4, a 400 x 800 screenshot 18 and an icon 200 wide 44.
double cornerRadius(ImageRole role, const RenderRect& rect, double m) {
    switch (role) {
    case ImageRole::photo: return 0.03 * m;
    case ImageRole::screenshot: return 0.045 * std::min(rect.width, rect.height);
    case ImageRole::icon: return 0.22 * rect.width;
    }
    return 0;
}

// For m = 1080 the offset is 12.96 and the blur 43.2.
Shadow insetShadow(double m) { return {0.012 * m, 0.04 * m}; }

// The one-pixel minimum holds up to m = 500; at 1080 the line is 2.16 wide.
double outlineWidth(double m) { return std::max(1.0, 0.002 * m); }

std::optional<TextRange> emphasisRange(const std::string& emphasis, const std::string& headline) {
    const std::string trimmed = text::trimWhitespaceAndNewlines(emphasis);
    if (trimmed.empty()) return std::nullopt;
    // Both texts go through layoutText(), as the headline does when it is drawn, so the range
    // counts the same code units that drawElement() receives.
    const QString needle = layoutText(trimmed);
    const qsizetype start = layoutText(headline).indexOf(needle, 0, Qt::CaseInsensitive);
    if (start < 0) return std::nullopt;
    return TextRange{start, needle.size()};
}

// For top and bottom the veil covers 0.7 of the height and is darkest at the text's edge. On a
// canvas 1000 high, top text gets alpha 0.88 at y 0, 0.72 at 315 and 0 at 700; bottom text gets
// the mirror image, from 1000 up to 300.
void drawScrim(TextAnchor anchor, QPainter& painter, double width, double height) {
    switch (anchor) {
    case TextAnchor::center: painter.fillRect(QRectF(0, 0, width, height), qColor({0, 0, 0, 0.48})); return;
    case TextAnchor::top:
        fillBlackGradient(painter, QRectF(0, 0, width, 0.7 * height), 0, 0.7 * height,
                          {{0, 0.88}, {0.45, 0.72}, {1, 0}});
        return;
    case TextAnchor::bottom:
        fillBlackGradient(painter, QRectF(0, 0.3 * height, width, 0.7 * height), height, 0.3 * height,
                          {{0, 0.88}, {0.45, 0.72}, {1, 0}});
        return;
    }
}

std::optional<QImage> render(const RenderSlide& slide, const RenderCanvas& canvas, const RenderTheme& theme) {
    // QImage takes int sides, so the 64-bit sizes are checked before the casts below.
    if (canvas.width < 1 || canvas.height < 1 || canvas.width > INT_MAX || canvas.height > INT_MAX) return std::nullopt;
    const int width = static_cast<int>(canvas.width);
    const int height = static_cast<int>(canvas.height);
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) return std::nullopt;
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    // 72 dots per inch: a point of the slide fonts is a pixel.
    image.setDotsPerMeterX(2835);
    // 72 dots per 0.0254 metres is about 2834.6, rounded to a whole number.
    image.setDotsPerMeterY(2835);
    // The bitmap starts black; a translucent background blends over that, an opaque one simply replaces it.
    const QColor background = qColor(theme.background);
    image.fill(background.alpha() == 255 ? background : QColor(Qt::black));

    const SlideLayout layout = SlideRenderer::layout(slide, canvas);
    // The shorter side, from which the shadow, the outline and a photo's corners are sized.
    const double m = std::min<double>(width, height);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);

    const QRectF whole(0, 0, width, height);
    if (background.alpha() != 255) painter.fillRect(whole, background);
    // Painted over the plain fill, so translucent gradient colours blend with what is already
    // there.
    if (theme.backgroundEnd) {
        QLinearGradient gradient(0, 0, width, height);
        gradient.setColorAt(0, qColor(theme.background));
        gradient.setColorAt(1, qColor(*theme.backgroundEnd));
        painter.fillRect(whole, gradient);
    }

    const QImage picture = slide.image ? inSRGB(slide.image->image) : QImage();
    // An image-only slide ends here: its picture fills the layout's rectangle without crop, veil,
    // shadow or text.
    if (slide.imageOnly) {
        if (slide.image && layout.image) {
            drawScaled(painter, qRect(*layout.image), picture, QRectF(0, 0, picture.width(), picture.height()));
        }
        // The return value is made before the local painter is destroyed, so the painter has to
        // let go of the bitmap explicitly.
        painter.end();
        return image;
    }

    TextColors colors{qColor(theme.text), qColor(theme.secondaryText), qColor(theme.accent),
                      qColor(theme.secondaryText), qColor(theme.accent)};
    if (slide.image) {
        if (slide.image->placement == ImagePlacement::inset) {
            if (layout.image) drawInset(painter, *slide.image, picture, *layout.image, m);
        } else {
            const RenderRect all{0, 0, static_cast<double>(width), static_cast<double>(height)};
            // The veil goes on after the picture and before any text; drawn in another order it
            // would be hidden or would darken the text.
            drawScaled(painter, whole, picture, cropSource(*slide.image, all));
            drawScrim(slide.anchor, painter, width, height);
            // The bottom veil stops at 0.3 of the height and leaves the top clear, so a kicker
            // brings a second, lighter veil over the top fifth.
            if (slide.hasKicker() && slide.anchor == TextAnchor::bottom) {
                fillBlackGradient(painter, QRectF(0, 0, width, 0.2 * height), 0, 0.2 * height, {{0, 0.55}, {1, 0}});
            }
            colors = {whiteAt(1), whiteAt(0.88), whiteAt(1), whiteAt(0.88), whiteAt(1)};
        }
    }

    if (layout.kicker) {
        painter.fillRect(qRect(kickerBar(*layout.kicker)), qColor(theme.accent));
        // Dereferencing the kicker relies on the layout giving a kicker rectangle only to a slide
        // that has one.
        drawElement(painter, image, layoutText(*slide.kicker), FontWeight::bold, kickerTextFrame(*layout.kicker),
                    colors.kicker);
    }
    if (!slide.headline.empty()) {
        // A blank emphasis, or one not found in the headline, gives no range, and the headline is
        // then drawn in one colour.
        const std::optional<TextRange> emphasis =
            slide.emphasis ? emphasisRange(*slide.emphasis, slide.headline) : std::nullopt;
        drawElement(painter, image, layoutText(slide.headline), FontWeight::heavy,
                    {layout.headline, layout.headlineSize, 0.98 * layout.headlineSize}, colors.headline, emphasis,
                    qColor(theme.accent));
    }
    if (layout.body && !slide.body.empty()) {
        drawElement(painter, image, layoutText(slide.body), FontWeight::regular,
                    {*layout.body, layout.bodySize, 1.12 * layout.bodySize}, colors.body);
    }
    // Icon, text and cue are drawn independently, so the band may hold any of them alone. The text
    // moves right whenever an icon is set.
    if (layout.footer) {
        const RenderRect& band = *layout.footer;
        const bool withIcon = slide.footerImage.has_value();
        if (withIcon) {
            const QImage icon = inSRGB(*slide.footerImage);
            drawRounded(painter, footerIconRect(band), 0.22 * band.height, icon,
                        QRectF(0, 0, icon.width(), icon.height()));
        }
        if (slide.hasFooterText()) {
            drawElement(painter, image, layoutText(*slide.footerText), FontWeight::bold,
                        footerTextFrame(band, withIcon), colors.footer);
        }
        if (slide.hasCue()) {
            const QString cue = layoutText(*slide.cue);
            // Measured with the same weight and size as it is drawn, because the frame's left edge
            // is worked out from this width.
            const double cueWidth = lineWidth(cue, font(FontWeight::bold, cueSize(band)));
            drawElement(painter, image, cue, FontWeight::bold, cueFrame(band, cueWidth), colors.cue);
        }
    }
    painter.end();
    return image;
}

} // namespace bw::SlideRenderer
