#include "imaging/ImageReading.h"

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
    std::call_once(once, [] {
        QImageReader::setAllocationLimit(static_cast<int>(ImageBudget::maxPixels * 4 / (1024 * 1024)));
    });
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

} // namespace

std::optional<QImage> decode(std::string_view bytes, int maxPixelSize, std::size_t index) {
    if (maxPixelSize < 1) return std::nullopt;
    const auto header = readImageHeader(bytes);
    if (!header || index >= header->images.size()) return std::nullopt;
    if (!ImageBudget::allows(header->images[index], bytes.size())) return std::nullopt;
    limitAllocations();

    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    // Read in the format the bytes show, never one the reader guesses.
    QImageReader reader(&buffer, QByteArray(header->format.data(), static_cast<qsizetype>(header->format.size())));
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(true);
    if (index > 0 && !reader.jumpToImage(static_cast<int>(index))) return std::nullopt;
    // The reader scales as it decodes where the format allows (JPEG), in the file's own orientation.
    const QSize stored = reader.size();
    if (stored.isValid() && std::max(stored.width(), stored.height()) > maxPixelSize) {
        const double scale = static_cast<double>(maxPixelSize) / std::max(stored.width(), stored.height());
        reader.setScaledSize(QSize(std::max(1, static_cast<int>(std::lround(stored.width() * scale))),
                                   std::max(1, static_cast<int>(std::lround(stored.height() * scale)))));
    }
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    // What the reader reported is not always what decodes: the decoded image is held to the bound too.
    if (std::max(image.width(), image.height()) > maxPixelSize) {
        image = image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    image.detach();
    return image;
}

std::optional<QImage> decodeFile(const std::filesystem::path& path, int maxPixelSize) {
    const auto bytes = readRegularFile(path);
    if (!bytes) return std::nullopt;
    return decode(*bytes, maxPixelSize);
}

} // namespace bw::ImageReading
