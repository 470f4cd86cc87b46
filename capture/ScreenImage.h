#pragma once

#include <QtGui/QImage>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace bw {

// A JPEG screen image with its size in pixels.
struct EncodedScreen {
    std::vector<std::uint8_t> jpeg;
    std::int64_t width = 0;
    std::int64_t height = 0;

    bool operator==(const EncodedScreen&) const = default;
};

// Stitching, encoding and scaling of screen images and icons. No state; safe from any thread. Every failure
// gives nothing, and the caller decides what it means.
namespace ScreenImage {

// The longest side of an image brought in by encode().
inline constexpr int maxPixelSize = 1568;
// JPEG quality of every screen image, in Qt's 0 to 100 scale.
inline constexpr int jpegQuality = 72;

// One snapshot of a page: its image (whose pixels may be at a higher scale than its points), its height in
// points and its top offset in points from the top of the page.
struct Tile {
    QImage image;
    int heightInPoints = 0;
    int top = 0;
};

// Draws the tiles onto a white canvas of width × height pixels, one pixel per point, each tile spanning the
// full width at its offset, and encodes the canvas as JPEG. Nothing when any tile has no image.
std::optional<EncodedScreen> stitch(const std::vector<Tile>& tiles, int width, int height);

// The image as a JPEG at the screen quality, on white where it is transparent.
std::optional<EncodedScreen> encodeJPEG(const QImage& image);

// Image file bytes in PNG, JPEG, WebP, GIF or ICO (told from the bytes, whatever they are called), turned upright by their orientation tag and scaled
// to at most maxPixelSize on the longer side, as JPEG. Nothing for bytes that are not an image, and for a header
// that claims more than the decoding budget allows (imaging/ImageReading.h); of an animation, the first frame.
std::optional<EncodedScreen> encode(std::string_view bytes);

// The widest image of an icon file (the first of equal widths), at most `size` pixels on its longer side, as
// PNG. Chosen by the sizes the file declares, and only that image decoded, as encode() decodes. Nothing for bytes
// that are not such an image and for images narrower than 32 pixels.
std::optional<std::vector<std::uint8_t>> iconPNG(std::string_view bytes, int size);

} // namespace ScreenImage

} // namespace bw
