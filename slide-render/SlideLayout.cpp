/*
 * Computes the rectangles and font sizes of a slide without drawing anything. layout() works from
 * the outside in: margins and safe area first, then the footer and kicker bands, then the text,
 * and the picture gets what remains. Text is fitted before the picture is placed, because in the
 * stacked arrangement the picture's height depends on the text block's. fitText() measures through
 * textHeight(), so its sizes hold only if the text is later drawn with the same fonts and line
 * heights. Coordinates grow downwards.
 */
#include "slide-render/SlideLayout.h"

#include "base/Text.h"
#include "slide-render/SlideText.h"

#include <algorithm>
#include <cmath>

namespace bw::SlideRenderer {
namespace {

// The height of a text block: the text's measured height rounded up to a whole pixel, plus 0.08 of its size.
double blockHeight(const QString& text, FontWeight weight, double size, double lineHeightFactor, double width) {
    const double measured = textHeight(text, font(weight, size), paragraphStyle(lineHeightFactor * size, Qt::AlignLeft),
                                       width);
    // Two lines at size 60 and factor 1.12 measure 134.4, giving 135 + 4.8 = 139.8. Rounding up
    // rather than down matters, since drawText() drops a line that does not fully fit its frame.
    return std::ceil(measured) + 0.08 * size;
}

// The picture's width and height inside the area at its own aspect ratio.
std::pair<double, double> fittedSize(const QImage& picture, const RenderRect& area) {
    // The lower bound of 1 avoids dividing by zero for a null picture. Its aspect is then 0, and
    // the height branch below gives it a width of 0.
    const double aspect = static_cast<double>(picture.width()) / std::max(picture.height(), 1);
    double w = area.width;
    double h = w / aspect;
    // Full width is tried first, and the height limits it if needed: a 1000 x 500 picture in a 400
    // x 100 area would be 200 high, so it becomes 200 x 100.
    if (area.height < h) {
        h = area.height;
        w = aspect * h;
    }
    return {w, h};
}

double textTop(TextAnchor anchor, const RenderRect& area, double blockHeight) {
    switch (anchor) {
    case TextAnchor::top: return area.minY();
    case TextAnchor::center: return area.midY() - blockHeight / 2;
    case TextAnchor::bottom: return area.maxY() - blockHeight;
    }
    return area.minY();
}

} // namespace

RenderRect contentRect(const RenderCanvas& canvas) {
    const double w = static_cast<double>(canvas.width);
    const double h = static_cast<double>(canvas.height);
    const double inset = Proportion::margin * std::min(w, h);
    const RenderRect inner{inset, inset, w - 2 * inset, h - 2 * inset};
    // Margin and safe area overlap instead of adding up: on each side the one reaching further in
    // counts. A 1080 x 1920 canvas has a margin of 70.2.
    return inner.intersected(canvas.safeRect());
}

TextFit fitText(const std::string& headline, const std::string& body, double width, double height, double m) {
    const QString headlineText = layoutText(headline);
    const QString bodyText = layoutText(body);
    const bool hasBody = !text::isBlank(body);
    const double stopSize = Proportion::lastHeadlineSize * m;
    // Must equal the 0.7 gap that layout() puts between headline and body, or a block found to fit
    // would overrun its area.
    const double spacing = Proportion::gap * m * 0.7;
    double size = Proportion::firstHeadlineSize * m;
    for (;;) {
        // The body follows the headline at 0.48 until the floor takes over, at headline sizes
        // below about 0.071 m. With m at 1000, a headline of 102 goes with a body of 48.96, and
        // one of 60 with 34.
        const double bodySize = std::max(Proportion::smallestBodySize * m, 0.48 * size);
        const double headlineHeight =
            headlineText.isEmpty() ? 0 : blockHeight(headlineText, FontWeight::heavy, size, 0.98, width);
        double bodyHeight = 0;
        double total = headlineHeight;
        if (hasBody) {
            bodyHeight = blockHeight(bodyText, FontWeight::regular, bodySize, 1.12, width);
            total = spacing + bodyHeight + headlineHeight;
        }
        if (total <= height) return {size, bodySize, headlineHeight, bodyHeight, true};
        // Tested after measuring, so the last size tried can lie slightly below the stop: with m
        // at 1000 the steps pass 48.5 and end at about 45.6.
        if (size <= stopSize) {
            // The headline takes the room first. With a height of 300, a headline of 200 and
            // spacing of 24.5, the body keeps 75.5; if nothing is left its height is 0 and
            // layout() creates no body block.
            const double cutHeadline = std::min(height, headlineHeight);
            const double cutBody = hasBody ? std::max(0.0, height - cutHeadline - spacing) : 0;
            return {size, bodySize, cutHeadline, cutBody, false};
        }
        size *= 0.94;
    }
}

RenderRect placeImage(const QImage& picture, ImageRole role, const RenderRect& area, double m) {
    if (area.width <= 0 || area.height <= 0) return area;
    if (role == ImageRole::icon) {
        const double side = std::min({0.42 * m, area.width, area.height});
        return {area.minX(), area.midY() - side / 2, side, side};
    }
    if (role == ImageRole::photo) return area;
    const auto [w, h] = fittedSize(picture, area);
    return {area.midX() - w / 2, area.midY() - h / 2, w, h};
}

RenderRect aspectFit(const QImage& picture, const RenderRect& rect) {
    const auto [w, h] = fittedSize(picture, rect);
    return {rect.midX() - w / 2, rect.midY() - h / 2, w, h};
}

SlideLayout layout(const RenderSlide& slide, const RenderCanvas& canvas) {
    const double width = static_cast<double>(canvas.width);
    const double height = static_cast<double>(canvas.height);
    const double m = std::min(width, height);
    const RenderRect content = contentRect(canvas);
    SlideLayout result;

    // Margins, safe area, bands and text are all bypassed here, so the text sizes keep their
    // defaults.
    if (slide.imageOnly) {
        const RenderRect whole{0, 0, width, height};
        result.content = whole;
        if (slide.image) result.image = aspectFit(slide.image->image, whole);
        return result;
    }

    const double gap = Proportion::gap * m;
    RenderRect area = content;
    if (slide.hasFooterText() || slide.footerImage || slide.hasCue()) {
        const double band = Proportion::footerHeight * m;
        result.footer = RenderRect{content.minX(), content.maxY() - band, content.width, band};
        // Only the height shrinks, because the footer is taken from the bottom and the top edge
        // stays.
        area.height -= band + gap;
    }
    if (slide.hasKicker()) {
        const double band = Proportion::kickerHeight * m;
        result.kicker = RenderRect{content.minX(), content.minY(), content.width, band};
        // Top and height change by the same amount, which keeps the bottom edge in place above any
        // footer.
        area.y += band + 0.6 * gap;
        area.height -= band + 0.6 * gap;
    }

    const auto blockOf = [gap](const TextFit& fit) {
        return fit.bodyHeight > 0 ? fit.headlineHeight + 0.7 * gap + fit.bodyHeight : fit.headlineHeight;
    };
    double textWidth = area.width;
    double top = area.minY();
    TextFit fit;
    if (slide.image && slide.image->placement == ImagePlacement::inset) {
        const RenderImage& picture = *slide.image;
        RenderRect pictureArea;
        // Landscape when the width exceeds 1.2 times the height, counted in whole pixels.
        if (width > std::trunc(1.2 * height)) {
            // Text takes 36% of the width, the gutter 5% and the picture 59%: 360, 50 and 590 of
            // 1000.
            textWidth = 0.36 * area.width;
            const double gutter = 0.05 * area.width;
            fit = fitText(slide.headline, slide.body, textWidth, area.height, m);
            top = textTop(slide.anchor, area, blockOf(fit));
            pictureArea = {area.minX() + textWidth + gutter, area.minY(), area.width - textWidth - gutter, area.height};
        } else {
            // This is a ceiling for the text, not a reserved share. The picture gets whatever the
            // fitted block leaves: in an area 1000 high with a gap of 35, a block of 400 leaves
            // 1000 - 400 - 49 = 551.
            const double textHeight = area.height * (picture.role == ImageRole::icon ? 0.55 : 0.46);
            fit = fitText(slide.headline, slide.body, textWidth, textHeight, m);
            const double block = blockOf(fit);
            const double pictureHeight = std::max(0.0, area.height - block - 1.4 * gap);
            // A bottom anchor puts the picture above the text. With the other anchors the text
            // stays at the top with the picture below, so centre behaves like top here.
            if (slide.anchor == TextAnchor::bottom) {
                top = area.maxY() - block;
                pictureArea = {area.minX(), area.minY(), area.width, pictureHeight};
            } else {
                pictureArea = {area.minX(), area.minY() + block + 1.4 * gap, area.width, pictureHeight};
            }
        }
        result.image = placeImage(picture.image, picture.role, pictureArea, m);
    } else {
        fit = fitText(slide.headline, slide.body, textWidth, area.height, m);
        top = textTop(slide.anchor, area, blockOf(fit));
    }

    result.headline = {area.minX(), top, textWidth, fit.headlineHeight};
    // Zero covers both a blank body and one cut away entirely.
    if (fit.bodyHeight > 0) {
        result.body = RenderRect{area.minX(), result.headline.maxY() + 0.7 * gap, textWidth, fit.bodyHeight};
    }
    result.content = content;
    result.headlineSize = fit.headlineSize;
    result.bodySize = fit.bodySize;
    result.textFits = fit.fits;
    return result;
}

} // namespace bw::SlideRenderer
