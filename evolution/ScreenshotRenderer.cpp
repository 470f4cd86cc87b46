/*
 * Turns a SlideArtwork into a finished picture by filling in the slide renderer's own slide,
 * canvas and theme, then reports where the screen and text landed and whether the text fitted.
 * Writing goes through the same renderer, with its failures translated into ScreenshotRenderError
 * so that callers handle one error type. Loading first raises Qt's memory limit for decoded
 * pictures, which is shared by the whole process.
 */
#include "evolution/ScreenshotRenderer.h"

#include "base/FileSystemCause.h"
#include "slide-render/SlideDrawing.h"
#include "slide-render/SlideFiles.h"
#include "slide-render/SlideLayout.h"

#include <QImageReader>

#include <algorithm>
#include <mutex>

namespace bw {

std::string ScreenshotRenderError::sentenceFor(Kind kind) {
    switch (kind) {
    case Kind::invalidSize: return "The output size is invalid.";
    case Kind::couldNotRender: return "The screenshot couldn't be drawn.";
    case Kind::couldNotWrite: return "The screenshot couldn't be written.";
    case Kind::verificationFailed: return "The written screenshot failed its size, colour or transparency check.";
    }
    // Reached only by a value outside the enumerators; it keeps the function from ending without a
    // result.
    return "The screenshot couldn't be drawn.";
}

// A number of 0 leaves the cause empty, and the constructor then uses the sentence alone. The
// number is kept beside the text but plays no part in operator==, which compares kinds.
ScreenshotRenderError ScreenshotRenderError::couldNotWrite(int systemError) {
    ScreenshotRenderError error(Kind::couldNotWrite, systemError != 0 ? fileSystemCause(systemError) : std::string());
    error.systemError_ = systemError;
    return error;
}

// The fallback is dereferenced without a test, so fallbackBackground must stay readable as a
// colour. An unreadable gradientEnd has no fallback: it gives no end colour, just as a missing one
// does.
RenderTheme SlideArtwork::theme() const {
    const RenderColor fallback = *RenderColor::fromHex(ScreenshotRenderer::fallbackBackground);
    const RenderColor text = RenderColor::fromHex(foreground).value_or(RenderColor::white());
    RenderColor secondary = text;
    secondary.alpha = ScreenshotRenderer::sublineAlpha;
    return RenderTheme{
        .background = RenderColor::fromHex(background).value_or(fallback),
        .text = text,
        .secondaryText = secondary,
        .accent = text,
        .backgroundEnd = gradientEnd ? RenderColor::fromHex(*gradientEnd) : std::nullopt,
    };
}

namespace ScreenshotRenderer {

// Sizes outside the range are refused before any drawing.
RenderedSlide render(const SlideArtwork& artwork, std::int64_t width, std::int64_t height) {
    if (width < 1 || width > maximumSide || height < 1 || height > maximumSide)
        throw ScreenshotRenderError::invalidSize();
    const RenderCanvas canvas{.width = width, .height = height, .safe = EdgeFractions::zero()};
    RenderSlide slide;
    slide.headline = artwork.headline;
    slide.body = artwork.subline;
    slide.image = RenderImage{.image = artwork.screen,
                              .role = ImageRole::screenshot,
                              .placement = ImagePlacement::inset,
                              .focusX = 0.5,
                              .focusY = 0.5,
                              .zoom = 1};
    slide.anchor = TextAnchor::top;
    slide.imageOnly = artwork.plainScreen;

    std::optional<QImage> image = SlideRenderer::render(slide, canvas, artwork.theme());
    if (!image) throw ScreenshotRenderError::couldNotRender();
    // The layout is asked for separately, from the same slide and canvas as the drawing, so both
    // must be passed unchanged for the reported rectangles to match the picture.
    const SlideLayout layout = SlideRenderer::layout(slide, canvas);

    std::vector<RenderRect> textBlocks;
    if (layout.headline.width > 0) textBlocks.push_back(layout.headline);
    if (layout.body && layout.body->width > 0) textBlocks.push_back(*layout.body);
    RenderRect textRect;
    // The bounds start from the first block, because starting from a zero rectangle would stretch
    // the union to the origin. Blocks at (100, 50) sized 400 × 60 and at (150, 130) sized 300 × 30
    // give (100, 50) sized 400 × 110.
    if (!textBlocks.empty()) {
        double minX = textBlocks[0].minX(), minY = textBlocks[0].minY();
        double maxX = textBlocks[0].maxX(), maxY = textBlocks[0].maxY();
        for (const RenderRect& block : textBlocks) {
            minX = std::min(minX, block.minX());
            minY = std::min(minY, block.minY());
            maxX = std::max(maxX, block.maxX());
            maxY = std::max(maxY, block.maxY());
        }
        textRect = RenderRect{minX, minY, maxX - minX, maxY - minY};
    }
    return RenderedSlide{.image = std::move(*image),
                         .textOverflows = !layout.textFits,
                         .screenRect = layout.image.value_or(RenderRect{}),
                         .textRect = textRect};
}

void write(const QImage& image, const std::filesystem::path& path, bool jpeg) {
    try {
        SlideRenderer::write(image, path,
                             jpeg ? RenderOutput::Format::jpeg(jpegQuality) : RenderOutput::Format::png());
    } catch (const RenderError& error) {
        // A failed read-back check keeps its own kind; other renderer errors become couldNotWrite
        // and pass on their system error number. Other standard exceptions have no number to pass
        // on.
        if (error.errorCase() == RenderErrorCase::verificationFailed) throw ScreenshotRenderError::verificationFailed();
        throw ScreenshotRenderError::couldNotWrite(error.systemError());
    } catch (const std::exception&) {
        throw ScreenshotRenderError::couldNotWrite();
    }
}

std::optional<QImage> loadImage(const std::vector<std::uint8_t>& bytes) {
    // Qt refuses to decode pictures over 128 MB by default; a 60-megapixel screen takes 240 MB. The bound stays
    // as the captures set it, so a small file claiming a huge size is still refused before it is decoded.
    static std::once_flag once;
    // The limit is only raised, so a higher one set elsewhere in the process survives. A thread
    // that arrives during the first call waits until the limit is in place before it decodes.
    std::call_once(once, [] {
        if (QImageReader::allocationLimit() < allocationLimitMegabytes)
            QImageReader::setAllocationLimit(allocationLimitMegabytes);
    });
    return SlideRenderer::loadImage(bytes, decodeLimit);
}

} // namespace ScreenshotRenderer

} // namespace bw
