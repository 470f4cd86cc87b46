/*
 * Turns page tiles or image file bytes into encoded images held in memory. stitch() and encode()
 * both end in encodeJPEG(), which flattens the picture onto white before writing it. iconPNG()
 * takes its own path and skips the flattening, since PNG can store transparency.
 */
#include "capture/ScreenImage.h"

#include "base/ImageFormat.h"
#include "imaging/ImageReading.h"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>

#include <algorithm>

namespace bw::ScreenImage {

namespace {

constexpr int minIconWidth = 32;

std::vector<std::uint8_t> toBytes(const QByteArray& data) {
    return {reinterpret_cast<const std::uint8_t*>(data.constData()),
            reinterpret_cast<const std::uint8_t*>(data.constData()) + data.size()};
}

std::optional<QByteArray> write(const QImage& image, const char* format, int quality) {
    QByteArray data;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::WriteOnly)) return std::nullopt;
    QImageWriter writer(&buffer, format);
    // A negative quality leaves the writer's default in place, as iconPNG() asks with -1.
    if (quality >= 0) writer.setQuality(quality);
    if (!writer.write(image)) return std::nullopt;
    return data;
}

QImage onWhite(const QImage& image) {
    // JPEG has no alpha channel, so transparent pixels are blended over white; only images without
    // alpha can be converted directly.
    if (!image.hasAlphaChannel()) return image.convertToFormat(QImage::Format_RGB32);
    QImage canvas(image.size(), QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.drawImage(0, 0, image);
    // Painting must end before the canvas is handed back, so that no active painter still holds
    // it.
    painter.end();
    return canvas;
}

} // namespace

std::optional<EncodedScreen> stitch(const std::vector<Tile>& tiles, int width, int height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    QImage canvas(width, height, QImage::Format_RGB32);
    // Qt gives a null image when the canvas can't be allocated.
    if (canvas.isNull()) return std::nullopt;
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (const Tile& tile : tiles) {
        if (tile.image.isNull()) return std::nullopt;
        // The target rectangle is in points, so a sharper tile is scaled down: 2880 × 1800 pixels
        // covering 1440 × 900 points fill 1440 × 900 canvas pixels. Rows that no tile covers stay
        // white.
        painter.drawImage(QRect(0, tile.top, width, tile.heightInPoints), tile.image);
    }
    painter.end();
    return encodeJPEG(canvas);
}

std::optional<EncodedScreen> encodeJPEG(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    const QImage opaque = onWhite(image);
    auto data = write(opaque, "jpeg", jpegQuality);
    if (!data) return std::nullopt;
    return EncodedScreen{toBytes(*data), opaque.width(), opaque.height()};
}

std::optional<EncodedScreen> encode(std::string_view bytes) {
    const auto image = ImageReading::decode(bytes, maxPixelSize);
    if (!image) return std::nullopt;
    return encodeJPEG(*image);
}

std::optional<std::vector<std::uint8_t>> iconPNG(std::string_view bytes, int size) {
    if (size <= 0) return std::nullopt;
    // The widest image by what the file declares (the first of equal widths); only that one is decoded.
    const auto header = readImageHeader(bytes);
    if (!header) return std::nullopt;
    // The strict comparison makes max_element keep the first of equals: declared widths 16, 48, 48
    // and 32 select index 1, which is then passed to the decoder.
    const auto widest = std::max_element(header->images.begin(), header->images.end(),
                                         [](const ImagePixelSize& a, const ImagePixelSize& b) { return a.width < b.width; });
    if (widest->width < minIconWidth) return std::nullopt;
    const auto image = ImageReading::decode(bytes, size, static_cast<std::size_t>(widest - header->images.begin()));
    if (!image) return std::nullopt;
    auto png = write(*image, "png", -1);
    if (!png) return std::nullopt;
    return toBytes(*png);
}

} // namespace bw::ScreenImage
