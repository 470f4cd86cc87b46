#include "capture/ScreenImage.h"

#include "base/ImageFormat.h"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>

#include <algorithm>
#include <mutex>

namespace bw::ScreenImage {

namespace {

// The most memory one decoded image may take. Outside images (store screenshots, icons, anything a page
// serves) are read with this bound, so a small file that claims a huge size is refused before it is decoded.
constexpr int allocationLimitMegabytes = 256;
// An icon file with more images than this is read only this far.
constexpr int maxIconFrames = 64;
constexpr int minIconWidth = 32;

void limitAllocations() {
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(allocationLimitMegabytes); });
}

std::vector<std::uint8_t> toBytes(const QByteArray& data) {
    return {reinterpret_cast<const std::uint8_t*>(data.constData()),
            reinterpret_cast<const std::uint8_t*>(data.constData()) + data.size()};
}

std::optional<QByteArray> write(const QImage& image, const char* format, int quality) {
    QByteArray data;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::WriteOnly)) return std::nullopt;
    QImageWriter writer(&buffer, format);
    if (quality >= 0) writer.setQuality(quality);
    if (!writer.write(image)) return std::nullopt;
    return data;
}

// Reads in the format the bytes show (never one the reader guesses); false for bytes of any other format.
bool readAsPixelImage(QImageReader& reader, std::string_view bytes) {
    const auto format = pixelImageFormat(bytes);
    if (!format) return false;
    reader.setFormat(QByteArray(format->data(), static_cast<qsizetype>(format->size())));
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    return true;
}

QImage onWhite(const QImage& image) {
    if (!image.hasAlphaChannel()) return image.convertToFormat(QImage::Format_RGB32);
    QImage canvas(image.size(), QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.drawImage(0, 0, image);
    painter.end();
    return canvas;
}

} // namespace

std::optional<EncodedScreen> stitch(const std::vector<Tile>& tiles, int width, int height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    QImage canvas(width, height, QImage::Format_RGB32);
    if (canvas.isNull()) return std::nullopt;
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (const Tile& tile : tiles) {
        if (tile.image.isNull()) return std::nullopt;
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
    limitAllocations();
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    QImageReader reader(&buffer);
    if (!readAsPixelImage(reader, bytes)) return std::nullopt;
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return std::nullopt;
    const int longer = std::max(size.width(), size.height());
    if (longer > maxPixelSize) {
        // The reader scales as it decodes, in the file's own orientation; the turn follows.
        const QSize scaled = size.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio);
        reader.setScaledSize(QSize(std::max(1, scaled.width()), std::max(1, scaled.height())));
    }
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    // What the header promised is not always what decodes (an animation's frames may be larger than its
    // screen): the decoded image is held to the bound too.
    if (std::max(image.width(), image.height()) > maxPixelSize) {
        image = image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return encodeJPEG(image);
}

std::optional<std::vector<std::uint8_t>> iconPNG(std::string_view bytes, int size) {
    if (size <= 0) return std::nullopt;
    limitAllocations();
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    QImageReader reader(&buffer);
    if (!readAsPixelImage(reader, bytes)) return std::nullopt;
    reader.setAutoTransform(true);
    if (!reader.canRead()) return std::nullopt;

    QImage chosen;
    for (int frame = 0; frame < maxIconFrames; ++frame) {
        QImage image = reader.read();
        if (image.isNull()) break;
        if (chosen.isNull() || image.width() > chosen.width()) chosen = std::move(image);
        if (!reader.canRead()) break;
    }
    if (chosen.isNull() || chosen.width() < minIconWidth) return std::nullopt;
    if (chosen.width() > size || chosen.height() > size) {
        chosen = chosen.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    auto png = write(chosen, "png", -1);
    if (!png) return std::nullopt;
    return toBytes(*png);
}

} // namespace bw::ScreenImage
