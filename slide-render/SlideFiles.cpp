/*
 * Turns finished slide images into PNG, JPEG or PDF bytes in memory and puts single images on
 * disk. write() encodes first, passes the bytes to writeAtomically(), then reads the file back and
 * runs a small header parser over it. The PNG and JPEG parsers both reduce a file to the same
 * DeclaredPixels, so one comparison serves both formats. They work on views into the buffer that
 * was read, so that buffer has to outlive the parsing. The encoding functions report failure as an
 * empty optional, while write() throws.
 */
#include "slide-render/SlideFiles.h"

#include "base/Uuid.h"
#include "imaging/ImageReading.h"
#include "platform/FileWriting.h"

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QFile>
#include <QtEndian>
#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

namespace bw::SlideRenderer {
namespace {

// Qt's PNG quality picks the zlib level: 100 is level 0, 0 is level 9. Level 3 (quality 67) encodes a
// full-size slide in about two thirds of the default level's time, for files about 2% larger; level 1 is no
// faster on slides and a little larger (see bench/SlideRenderBench.cpp).
constexpr int pngQuality = 67;

// The two pointers bound the range to copy, so the result owns its bytes and may outlive the
// array.
std::vector<std::uint8_t> toBytes(const QByteArray& data) {
    return {reinterpret_cast<const std::uint8_t*>(data.constData()),
            reinterpret_cast<const std::uint8_t*>(data.constData()) + data.size()};
}

// An undeclared colour space is invalid and counts as not sRGB, which is why flatten() tests
// validity separately before it converts.
bool isSRGB(const QColorSpace& space) { return space.isValid() && space == QColorSpace(QColorSpace::SRgb); }

// What an image file declares about its pixels in its headers: enough to tell whether the stores take it.
struct DeclaredPixels {
    QSize size;
    bool hasAlpha = false;
    QColorSpace colorSpace;
};

// Reads count bytes, most significant first: 01 02 gives 0x0102, which is 258. Indexing is
// unchecked, so the caller must know that at + count lies within the view; a count above four
// would push the leading bytes out.
std::uint32_t bigEndian(std::string_view bytes, std::size_t at, std::size_t count) {
    std::uint32_t value = 0;
    // Without the cast, a byte from 0x80 up would sign-extend where char is signed and set the
    // upper bits of the value.
    for (std::size_t i = 0; i < count; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// A profile Qt cannot parse, an empty one included, gives an invalid colour space, which later
// fails isSRGB().
QColorSpace fromIccProfile(std::string_view profile) {
    return QColorSpace::fromIccProfile(QByteArray(profile.data(), static_cast<qsizetype>(profile.size())));
}

// A PNG's header and the chunks ahead of its pixel data: colour type, transparency chunk, sRGB or ICC profile.
std::optional<DeclaredPixels> pngHeader(std::string_view bytes) {
    if (!bytes.starts_with("\x89PNG\r\n\x1A\n")) return std::nullopt;
    std::optional<DeclaredPixels> declared;
    bool sRGBChunk = false;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, which is skipped
    // unverified. The 12 counts all of that but the data.
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::size_t length = bigEndian(bytes, at, 4);
        const std::string_view type = bytes.substr(at + 4, 4);
        // Comparing with what remains, instead of adding length to the position, cannot wrap: the
        // loop condition guarantees that the subtraction stays at zero or above.
        if (length > bytes.size() - at - 12) return std::nullopt;
        const std::string_view data = bytes.substr(at + 8, length);
        if (type == "IHDR" && length >= 13) {
            const auto colourType = static_cast<unsigned char>(data[9]);
            // Width and height are the first two 4-byte numbers. Colour types 4 (grey) and 6 (RGB)
            // carry an alpha channel. The colour space stays invalid until a colour chunk sets it,
            // so a PNG without one fails the sRGB check.
            declared = DeclaredPixels{QSize(static_cast<int>(bigEndian(data, 0, 4)), static_cast<int>(bigEndian(data, 4, 4))),
                                      colourType == 4 || colourType == 6, QColorSpace()};
        } else if (!declared) {
            return std::nullopt; // the header comes first
        } else if (type == "tRNS") {
            // Transparency given through a palette or a single key colour counts like an alpha
            // channel.
            declared->hasAlpha = true;
        } else if (type == "sRGB") {
            // The sRGB chunk wins in either order: it overwrites an earlier ICC profile, and the
            // flag makes a later one be skipped.
            sRGBChunk = true;
            declared->colorSpace = QColorSpace(QColorSpace::SRgb);
        } else if (type == "iCCP" && !sRGBChunk) {
            // A profile name, its end, the compression method, then the profile as a zlib stream.
            const std::size_t nameEnd = data.find('\0');
            // The byte after the name's end is the compression method, stepped over unread; the
            // check makes sure it exists.
            if (nameEnd == std::string_view::npos || nameEnd + 2 > data.size()) return std::nullopt;
            const std::string_view stream = data.substr(nameEnd + 2);
            QByteArray sized(4, '\0');
            // qUncompress() wants the expected size as four big-endian bytes ahead of the stream.
            // 64 KiB is just a starting size, as Qt grows the output when it is too small. A
            // broken stream gives an empty profile.
            qToBigEndian<quint32>(64 * 1024, sized.data());
            sized.append(stream.data(), static_cast<qsizetype>(stream.size()));
            const QByteArray profile = qUncompress(sized);
            declared->colorSpace = fromIccProfile(std::string_view(profile.constData(), static_cast<std::size_t>(profile.size())));
        } else if (type == "IDAT") {
            return declared;
        }
        at += 12 + length;
    }
    // The chunks ran out before any pixel data, so a file that ends early is refused even if its
    // header was readable.
    return std::nullopt;
}

// A JPEG's frame header and the ICC profile carried ahead of its first scan (in numbered pieces).
std::optional<DeclaredPixels> jpegHeader(std::string_view bytes) {
    if (!bytes.starts_with("\xFF\xD8")) return std::nullopt;
    std::optional<DeclaredPixels> declared;
    std::map<int, std::string_view> profilePieces;
    for (std::size_t at = 2; at + 4 <= bytes.size();) {
        if (static_cast<unsigned char>(bytes[at]) != 0xFF) return std::nullopt;
        const auto marker = static_cast<unsigned char>(bytes[at + 1]);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        // These markers stand alone with no length field, so reading one would misinterpret the
        // bytes that follow.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += 2;
            continue;
        }
        const std::size_t length = bigEndian(bytes, at + 2, 2);
        // The length counts its own two bytes, so anything below 2 is malformed, and a length of
        // 16 means 14 bytes of data.
        if (length < 2 || length > bytes.size() - at - 2) return std::nullopt;
        const std::string_view data = bytes.substr(at + 4, length - 2);
        if (marker == 0xDA) break; // the first scan: the headers end here
        // The explicit 12 keeps the terminating zero in the comparison; built from the bare
        // literal, the view would stop at 11. Two more bytes follow, the piece's number and the
        // count, so the profile starts at 14.
        if (marker == 0xE2 && data.size() >= 14 && data.starts_with(std::string_view("ICC_PROFILE\0", 12))) {
            // Keyed by number, the pieces join in numeric order wherever they stood in the file.
            profilePieces[static_cast<unsigned char>(data[12])] = data.substr(14);
        } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC &&
                   data.size() >= 6) {
            const auto components = static_cast<unsigned char>(data[5]);
            // JPEG has no alpha channel. The flag marks component counts other than grey (1) and
            // colour (3), so write() also refuses a four-component file.
            declared = DeclaredPixels{QSize(static_cast<int>(bigEndian(data, 3, 2)), static_cast<int>(bigEndian(data, 1, 2))),
                                      components != 1 && components != 3, QColorSpace()};
        }
        at += 2 + length;
    }
    if (!declared) return std::nullopt;
    // Joined after the loop because profile pieces may come before the frame header that creates
    // the result.
    std::string profile;
    for (const auto& [number, piece] : profilePieces) profile += piece;
    if (!profile.empty()) declared->colorSpace = fromIccProfile(profile);
    return declared;
}

// Creates the file exclusively under a fresh name beside the path, never following a link; -1 when it can't.
int createTemporary(const std::filesystem::path& path, std::filesystem::path& temporary) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Staying in the same directory keeps the later move within one file system.
        temporary = path.parent_path() / ("." + path.filename().string() + "." + Uuid::random().text() + ".tmp");
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        // Only a taken name is worth another try. Other failures return at once with errno still
        // set for writeAtomically() to report.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

void writeAtomically(const std::vector<std::uint8_t>& bytes, const std::filesystem::path& path) {
    std::filesystem::path temporary;
    const int fd = createTemporary(path, temporary);
    if (fd < 0) throw RenderError::couldNotWrite(errno);
    // The first failing call's error number says why.
    int error = writeAll(fd, bytes);
    // Syncing before the move matters: otherwise a crash could leave the final name on a file
    // whose data never reached the disk.
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    // close() stands first in the condition so that it runs even after an earlier failure and the
    // descriptor is not leaked.
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0) error = moveWithoutReplacing(temporary.c_str(), path.c_str());
    // The number is held in a variable, so unlink() changing errno does not alter what is
    // reported.
    if (error != 0) {
        ::unlink(temporary.c_str());
        throw RenderError::couldNotWrite(error);
    }
}

} // namespace

std::optional<std::vector<std::uint8_t>> encode(const QImage& image, ImageFileType type,
                                                std::optional<double> lossyQuality) {
    if (image.isNull()) return std::nullopt;
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, type == ImageFileType::png ? "png" : "jpeg");
    if (type == ImageFileType::png) {
        writer.setQuality(pngQuality);
    } else if (lossyQuality) {
        // Clamping comes before scaling, so 1.7 gives 100. Rounding is needed because 0.29 * 100
        // comes out just under 29 and would truncate to 28.
        writer.setQuality(static_cast<int>(std::lround(std::clamp(*lossyQuality, 0.0, 1.0) * 100)));
    }
    if (!writer.write(image)) return std::nullopt;
    return toBytes(data);
}

std::optional<std::vector<std::uint8_t>> pngData(const QImage& image) { return encode(image, ImageFileType::png); }

std::optional<std::vector<std::uint8_t>> jpegData(const QImage& image, double quality) {
    return encode(image, ImageFileType::jpeg, quality);
}

std::optional<EncodedImage> encodeWithinLimit(const QImage& image, std::int64_t maxBytes, bool pngOnly) {
    auto png = pngData(image);
    if (!png) return std::nullopt;
    // With pngOnly the limit is not applied, so the result may be larger than maxBytes.
    if (pngOnly || static_cast<std::int64_t>(png->size()) <= maxBytes) return EncodedImage{std::move(*png), "png"};
    for (double quality : jpegQualityLadder) {
        auto jpeg = jpegData(image, quality);
        // A quality that fails to encode is treated like one that is too large, and the next is
        // tried. With a limit of 1,000,000 bytes, 1,100,000 at 0.92 and 900,000 at 0.85, the
        // second is returned.
        if (jpeg && static_cast<std::int64_t>(jpeg->size()) <= maxBytes) return EncodedImage{std::move(*jpeg), "jpg"};
    }
    return std::nullopt;
}

void write(const QImage& image, const std::filesystem::path& path, const RenderOutput::Format& format) {
    const bool png = format.kind == RenderOutput::Format::Kind::png;
    const auto bytes = png ? pngData(image) : jpegData(image, format.quality);
    if (!bytes) throw RenderError::couldNotWrite();
    writeAtomically(*bytes, path);

    // What the stores check is all in the file's headers: they are read back, the pixels are not decoded.
    QFile file(QFile::decodeName(path.c_str()));
    if (!file.open(QIODevice::ReadOnly)) throw RenderError::verificationFailed();
    const QByteArray written = file.readAll();
    const std::string_view view(written.constData(), static_cast<std::size_t>(written.size()));
    const auto header = png ? pngHeader(view) : jpegHeader(view);
    // An opaque image tagged sRGB, as flatten() returns it, is what this check expects.
    if (!header || header->size != image.size() || header->hasAlpha || !isSRGB(header->colorSpace)) {
        throw RenderError::verificationFailed();
    }
}

std::optional<QImage> flatten(const QImage& image, double red, double green, double blue, double alpha) {
    if (image.isNull()) return std::nullopt;
    QImage canvas(image.size(), QImage::Format_RGB32);
    if (canvas.isNull()) return std::nullopt;
    canvas.setColorSpace(QColorSpace(QColorSpace::SRgb));
    // 2835 dots per metre is 72 dots per inch, rounded (72 / 0.0254 is 2834.6).
    canvas.setDotsPerMeterX(2835);
    canvas.setDotsPerMeterY(2835);
    // Black lies under a translucent fill colour: white at alpha 0.5 ends as a middle grey.
    canvas.fill(Qt::black);
    // Written as value > 0 so that NaN, like a negative number, becomes 0.
    const auto unit = [](double value) { return static_cast<float>(value > 0 ? std::min(value, 1.0) : 0.0); };
    QPainter painter(&canvas);
    painter.fillRect(canvas.rect(), QColor::fromRgbF(unit(red), unit(green), unit(blue), unit(alpha)));
    const QColorSpace space = image.colorSpace();
    // QPainter does not convert between colour spaces, so another space is converted first. An
    // untagged image is drawn as it is, its numbers taken as sRGB.
    painter.drawImage(QPoint(0, 0), space.isValid() && !isSRGB(space)
                                        ? image.convertedToColorSpace(QColorSpace(QColorSpace::SRgb))
                                        : image);
    painter.end();
    return canvas;
}

std::optional<std::vector<std::uint8_t>> pdfData(const std::vector<QImage>& images,
                                                 const std::optional<std::string>& title) {
    if (images.empty()) return std::nullopt;
    if (std::any_of(images.begin(), images.end(), [](const QImage& image) { return image.isNull(); })) {
        return std::nullopt;
    }
    const auto pageSize = [](const QImage& image) {
        // ExactMatch keeps a page of 594 x 841 points from being taken for A4, which is 595 x 842.
        return QPageSize(QSizeF(image.width(), image.height()), QPageSize::Point, QString(), QPageSize::ExactMatch);
    };
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    {
        // The scope destroys the painter, then the writer, before the bytes are copied out, so the
        // document is finished by then.
        QPdfWriter pdf(&buffer);
        pdf.setCreator(QStringLiteral("SlideRender"));
        if (title) pdf.setTitle(QString::fromStdString(*title));
        // A point is a device unit, so a page of w x h points holds the w x h image exactly.
        pdf.setResolution(72);
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        if (!pdf.setPageSize(pageSize(images.front()))) return std::nullopt;
        QPainter painter;
        if (!painter.begin(&pdf)) return std::nullopt;
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (std::size_t index = 0; index < images.size(); ++index) {
            const QImage& image = images[index];
            if (index > 0) {
                // The size must be set before newPage(), because it applies to the page that call
                // starts.
                if (!pdf.setPageSize(pageSize(image)) || !pdf.newPage()) return std::nullopt;
            }
            painter.drawImage(QRectF(0, 0, image.width(), image.height()), image);
        }
        if (!painter.end()) return std::nullopt;
    }
    return toBytes(data);
}

std::optional<QImage> loadImage(const std::filesystem::path& path, int maxPixelSize) {
    return ImageReading::decodeFile(path, maxPixelSize);
}

std::optional<QImage> loadImage(const std::vector<std::uint8_t>& bytes, int maxPixelSize) {
    return ImageReading::decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                maxPixelSize);
}

} // namespace bw::SlideRenderer
