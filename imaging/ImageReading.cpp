#include "imaging/ImageReading.h"

#include "imaging/PngReading.h"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtGui/QImageReader>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bw::ImageReading {

namespace {

// What the readers themselves may allocate for one image: the budget's largest picture, as a second line
// behind the header check.
void limitAllocations() {
    static std::once_flag once;
    std::call_once(
        once, [] { QImageReader::setAllocationLimit(static_cast<int>(ImageBudget::maxPixels * 4 / (1024 * 1024))); });
}

// The whole of a regular file, or nothing.
std::optional<std::string> readRegularFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::optional<std::string> bytes;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uintmax_t>(info.st_size) <= maxFileBytes) {
        bytes.emplace(static_cast<std::size_t>(info.st_size), '\0');
        std::size_t done = 0;
        while (done < bytes->size()) {
            const ssize_t count = ::read(fd, bytes->data() + done, bytes->size() - done);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            done += static_cast<std::size_t>(count);
        }
        bytes->resize(done);
    }
    ::close(fd);
    return bytes;
}

// The size within `maxPixelSize` on the longer side of a picture of `size` (the shorter side rounded to the
// nearest pixel).
QSize bounded(QSize size, int maxPixelSize) {
    const int longer = std::max(size.width(), size.height());
    if (longer <= maxPixelSize) return size;
    const double scale = static_cast<double>(maxPixelSize) / longer;
    return {std::max(1, static_cast<int>(std::lround(size.width() * scale))),
            std::max(1, static_cast<int>(std::lround(size.height() * scale)))};
}

// The bytes of an icon file's image at `index` when they are a PNG; nothing otherwise.
std::string_view embeddedPng(std::string_view bytes, std::size_t index) {
    const std::size_t entry = 6 + 16 * index;
    if (bytes.size() < entry + 16) return {};
    const auto le32 = [bytes](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    const std::size_t length = le32(entry + 8);
    const std::size_t offset = le32(entry + 12);
    if (offset > bytes.size() || length > bytes.size() - offset) return {};
    const std::string_view picture = bytes.substr(offset, length);
    return pixelImageFormat(picture) == "png" ? picture : std::string_view();
}

std::optional<QImage> readWithQt(std::string_view bytes, std::string_view format, std::size_t index, int maxPixelSize) {
    limitAllocations();
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    // Read in the format the bytes show, never one the reader guesses.
    QImageReader reader(&buffer, QByteArray(format.data(), static_cast<qsizetype>(format.size())));
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(true);
    if (index > 0 && !reader.jumpToImage(static_cast<int>(index))) return std::nullopt;
    // The reader scales as it decodes where the format allows (JPEG, WebP), in the file's own orientation.
    const QSize stored = reader.size();
    if (stored.isValid() && std::max(stored.width(), stored.height()) > maxPixelSize) {
        reader.setScaledSize(bounded(stored, maxPixelSize));
    }
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return image;
}

// The PNG bytes of the image at `index`, alone or in an icon file; empty for any other.
std::string_view pngOf(std::string_view bytes, const ImageHeader& header, std::size_t index) {
    return header.format == "png" ? bytes : header.format == "ico" ? embeddedPng(bytes, index) : std::string_view();
}

std::optional<ImageBudget::Refusal> budgetRefusal(std::string_view bytes, const ImageHeader& header,
                                                  std::size_t index) {
    const std::string_view png = pngOf(bytes, header, index);
    const int rowPasses = png.empty() ? 1 : pngRowPasses(png).value_or(7);
    if (auto refused = ImageBudget::refusal(header.images[index], bytes.size(), rowPasses)) return refused;
    if (header.format == "jpeg" && !ImageBudget::allowsScans(jpegScanWork(bytes)))
        return ImageBudget::Refusal::tooManyScans;
    return std::nullopt;
}

} // namespace

std::optional<ImageBudget::Refusal> budgetRefusal(std::string_view bytes, std::size_t index) {
    const auto header = readImageHeader(bytes);
    if (!header || index >= header->images.size()) return std::nullopt;
    return budgetRefusal(bytes, *header, index);
}

std::optional<QImage> decode(std::string_view bytes, int maxPixelSize, std::size_t index) {
    if (maxPixelSize < 1) return std::nullopt;
    const auto header = readImageHeader(bytes);
    if (!header || index >= header->images.size()) return std::nullopt;
    const ImagePixelSize declared = header->images[index];
    if (budgetRefusal(bytes, *header, index)) return std::nullopt;
    // PNGs, alone or in an icon file, are read by a reader of their own; the others by Qt's.
    const std::string_view png = pngOf(bytes, *header, index);
    std::optional<QImage> image = png.empty() ? readWithQt(bytes, header->format, index, maxPixelSize)
                                              : PngReading::decode(png, static_cast<std::uint32_t>(declared.width),
                                                                   static_cast<std::uint32_t>(declared.height));
    if (!image || image->isNull()) return std::nullopt;
    // What the reader reported is not always what decodes: the decoded image is held to the bound too.
    if (std::max(image->width(), image->height()) > maxPixelSize) {
        // Smooth scaling works on premultiplied pixels: given transparency any other way, it costs many times over.
        if (image->hasAlphaChannel()) image->convertTo(QImage::Format_ARGB32_Premultiplied);
        *image = image->scaled(bounded(image->size(), maxPixelSize), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    image->detach();
    return image;
}

std::optional<QImage> decodeFile(const std::filesystem::path& path, int maxPixelSize) {
    const auto bytes = readRegularFile(path);
    if (!bytes) return std::nullopt;
    return decode(*bytes, maxPixelSize);
}

} // namespace bw::ImageReading
