#pragma once

// The file side of slides: PNG and JPEG bytes, files written atomically and read back to prove the stores
// will take them (exact size, sRGB, no transparency), a format that fits a byte limit, flattening onto an
// opaque colour, multi-page PDFs and pictures decoded at a bounded size. Safe to call from any thread.

#include "slide-render/RenderModel.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bw::SlideRenderer {

enum class ImageFileType { png, jpeg };

// How JPEG quality steps down until the bytes fit a limit.
inline constexpr std::array<double, 6> jpegQualityLadder = {0.92, 0.85, 0.75, 0.65, 0.5, 0.35};
// The usual largest side of a decoded picture.
inline constexpr int defaultMaxPixelSize = 16384;

// Encodes the image as one file of the type; a JPEG takes a lossy quality from 0 to 1 (its default when
// absent). Nothing when encoding fails.
std::optional<std::vector<std::uint8_t>> encode(const QImage& image, ImageFileType type,
                                                std::optional<double> lossyQuality = std::nullopt);
std::optional<std::vector<std::uint8_t>> pngData(const QImage& image);
std::optional<std::vector<std::uint8_t>> jpegData(const QImage& image, double quality);

struct EncodedImage {
    std::vector<std::uint8_t> bytes;
    // "png" or "jpg".
    std::string fileExtension;

    bool operator==(const EncodedImage&) const = default;
};

// The PNG when it fits the byte limit (or PNG alone is asked for), else the first JPEG of the quality ladder
// that fits; nothing when none does.
std::optional<EncodedImage> encodeWithinLimit(const QImage& image, std::int64_t maxBytes, bool pngOnly);

// Writes the image to a new file at the path, whole or not at all: the bytes go to a private temporary file
// beside it that then takes the path, never replacing what is there. Then reads the file back and checks its
// pixel size, its sRGB colour space and that it has no alpha channel. Throws RenderError: couldNotWrite when
// encoding or writing fails (nothing is left behind), verificationFailed when the check fails (the file
// stays).
void write(const QImage& image, const std::filesystem::path& path, const RenderOutput::Format& format);

// The image drawn over an opaque sRGB canvas of its size filled with the colour. Nothing for an empty image.
std::optional<QImage> flatten(const QImage& image, double red, double green, double blue, double alpha);

// One page per image, each page the image's pixel size in points, with the creator "SlideRender" and the
// title when given. Nothing for an empty list or an empty image.
std::optional<std::vector<std::uint8_t>> pdfData(const std::vector<QImage>& images,
                                                 const std::optional<std::string>& title = std::nullopt);

// The first picture of the file or bytes, upright (its orientation tag applied) and at most maxPixelSize
// pixels on its longer side, read within the decoding budget (imaging/ImageReading.h): only PNG, JPEG, WebP, GIF
// and ICO, told from the bytes; only a regular file is opened. Nothing when it cannot be decoded.
std::optional<QImage> loadImage(const std::filesystem::path& path, int maxPixelSize);
std::optional<QImage> loadImage(const std::vector<std::uint8_t>& bytes, int maxPixelSize);

} // namespace bw::SlideRenderer
