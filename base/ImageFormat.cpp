#include "base/ImageFormat.h"

#include <algorithm>

namespace bw {

namespace {

// Reads fixed-width fields at an offset; nothing past the end.
class Bytes {
public:
    explicit Bytes(std::string_view bytes) : bytes_(bytes) {}

    std::size_t size() const { return bytes_.size(); }
    bool has(std::size_t at, std::size_t count) const { return at <= bytes_.size() && count <= bytes_.size() - at; }
    std::optional<std::uint32_t> u8(std::size_t at) const {
        if (!has(at, 1)) return std::nullopt;
        return static_cast<unsigned char>(bytes_[at]);
    }
    std::optional<std::uint32_t> le16(std::size_t at) const { return le(at, 2); }
    std::optional<std::uint32_t> le24(std::size_t at) const { return le(at, 3); }
    std::optional<std::uint32_t> le32(std::size_t at) const { return le(at, 4); }
    std::optional<std::uint32_t> be16(std::size_t at) const { return be(at, 2); }
    std::optional<std::uint32_t> be32(std::size_t at) const { return be(at, 4); }
    std::string_view text(std::size_t at, std::size_t count) const {
        return has(at, count) ? bytes_.substr(at, count) : std::string_view();
    }
    std::string_view from(std::size_t at) const { return at <= bytes_.size() ? bytes_.substr(at) : std::string_view(); }

private:
    std::optional<std::uint32_t> le(std::size_t at, std::size_t count) const {
        if (!has(at, count)) return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = count; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes_[at + i]);
        return value;
    }
    std::optional<std::uint32_t> be(std::size_t at, std::size_t count) const {
        if (!has(at, count)) return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < count; ++i) value = (value << 8) | static_cast<unsigned char>(bytes_[at + i]);
        return value;
    }

    std::string_view bytes_;
};

std::optional<ImagePixelSize> pngSize(const Bytes& bytes) {
    if (bytes.text(12, 4) != "IHDR") return std::nullopt;
    const auto width = bytes.be32(16);
    const auto height = bytes.be32(20);
    if (!width || !height) return std::nullopt;
    return ImagePixelSize{*width, *height};
}

bool isJpegFrameMarker(std::uint32_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::optional<ImagePixelSize> jpegSize(const Bytes& bytes) {
    std::size_t at = 2;
    while (true) {
        if (bytes.u8(at) != 0xFFu) return std::nullopt;
        while (bytes.u8(at + 1) == 0xFFu) ++at; // fill bytes
        const auto marker = bytes.u8(at + 1);
        if (!marker) return std::nullopt;
        if (*marker == 0x01 || (*marker >= 0xD0 && *marker <= 0xD8)) { // markers without a length
            at += 2;
            continue;
        }
        if (*marker == 0xD9 || *marker == 0xDA) return std::nullopt; // no frame before the scan
        const auto length = bytes.be16(at + 2);
        if (!length || *length < 2) return std::nullopt;
        if (isJpegFrameMarker(*marker)) {
            const auto height = bytes.be16(at + 5);
            const auto width = bytes.be16(at + 7);
            if (!width || !height) return std::nullopt;
            return ImagePixelSize{*width, *height};
        }
        at += 2 + *length;
    }
}

std::optional<ImagePixelSize> webpSize(const Bytes& bytes) {
    const std::string_view chunk = bytes.text(12, 4);
    if (chunk == "VP8X") {
        const auto width = bytes.le24(24);
        const auto height = bytes.le24(27);
        if (!width || !height) return std::nullopt;
        return ImagePixelSize{std::int64_t{*width} + 1, std::int64_t{*height} + 1};
    }
    if (chunk == "VP8 ") {
        if (bytes.text(23, 3) != "\x9D\x01\x2A") return std::nullopt;
        const auto width = bytes.le16(26);
        const auto height = bytes.le16(28);
        if (!width || !height) return std::nullopt;
        return ImagePixelSize{*width & 0x3FFF, *height & 0x3FFF};
    }
    if (chunk == "VP8L") {
        if (bytes.u8(20) != 0x2Fu) return std::nullopt;
        const auto bits = bytes.le32(21);
        if (!bits) return std::nullopt;
        return ImagePixelSize{std::int64_t{*bits & 0x3FFF} + 1, std::int64_t{(*bits >> 14) & 0x3FFF} + 1};
    }
    return std::nullopt;
}

// Skips a GIF's data sub-blocks from `at`; the offset after their terminator, or nothing when cut short.
std::optional<std::size_t> skipGifSubBlocks(const Bytes& bytes, std::size_t at) {
    while (true) {
        const auto length = bytes.u8(at);
        if (!length) return std::nullopt;
        at += 1 + *length;
        if (*length == 0) return at;
    }
}

std::optional<ImagePixelSize> gifSize(const Bytes& bytes) {
    const auto screenWidth = bytes.le16(6);
    const auto screenHeight = bytes.le16(8);
    const auto flags = bytes.u8(10);
    if (!screenWidth || !screenHeight || !flags) return std::nullopt;
    std::size_t at = 13;
    if (*flags & 0x80) at += 3u * (2u << (*flags & 7));
    // The first frame is drawn onto the screen, which grows to hold it.
    while (true) {
        const auto introducer = bytes.u8(at);
        if (introducer == 0x21u) {
            const auto next = skipGifSubBlocks(bytes, at + 2);
            if (!next) return std::nullopt;
            at = *next;
        } else if (introducer == 0x2Cu) {
            const auto left = bytes.le16(at + 1);
            const auto top = bytes.le16(at + 3);
            const auto width = bytes.le16(at + 5);
            const auto height = bytes.le16(at + 7);
            if (!left || !top || !width || !height) return std::nullopt;
            return ImagePixelSize{std::max<std::int64_t>(*screenWidth, std::int64_t{*left} + *width),
                                  std::max<std::int64_t>(*screenHeight, std::int64_t{*top} + *height)};
        } else {
            return std::nullopt; // the trailer, or anything else, before any frame
        }
    }
}

std::vector<ImagePixelSize> icoSizes(const Bytes& bytes) {
    std::vector<ImagePixelSize> sizes;
    const auto count = bytes.le16(4);
    if (!count) return sizes;
    for (std::uint32_t index = 0; index < *count; ++index) {
        const std::size_t entry = 6 + 16 * std::size_t{index};
        if (!bytes.has(entry, 16)) break;
        const std::int64_t listedWidth = *bytes.u8(entry) == 0 ? 256 : *bytes.u8(entry);
        const std::int64_t listedHeight = *bytes.u8(entry + 1) == 0 ? 256 : *bytes.u8(entry + 1);
        ImagePixelSize size{listedWidth, listedHeight};
        // The picture itself may claim more than its entry: a PNG, or a bitmap with its header.
        const std::size_t offset = *bytes.le32(entry + 12);
        const Bytes picture(bytes.from(offset));
        std::optional<ImagePixelSize> declared;
        if (pixelImageFormat(picture.text(0, 8)) == "png") {
            declared = pngSize(picture);
        } else if (const auto width = picture.le32(4), height = picture.le32(8); width && height) {
            // A bitmap's height counts its colour rows and its mask rows.
            const auto magnitude = [](std::uint32_t value) {
                const auto signedValue = static_cast<std::int32_t>(value);
                return signedValue < 0 ? -std::int64_t{signedValue} : std::int64_t{signedValue};
            };
            declared = ImagePixelSize{magnitude(*width), (magnitude(*height) + 1) / 2};
        }
        if (declared) size = {std::max(size.width, declared->width), std::max(size.height, declared->height)};
        sizes.push_back(size);
    }
    return sizes;
}

} // namespace

std::optional<ImageHeader> readImageHeader(std::string_view data) {
    const auto format = pixelImageFormat(data);
    if (!format) return std::nullopt;
    const Bytes bytes(data);
    ImageHeader header{*format, {}};
    if (*format == "ico") {
        header.images = icoSizes(bytes);
    } else {
        const auto size = *format == "png"    ? pngSize(bytes)
                          : *format == "jpeg" ? jpegSize(bytes)
                          : *format == "webp" ? webpSize(bytes)
                                              : gifSize(bytes);
        if (size) header.images.push_back(*size);
    }
    if (header.images.empty()) return std::nullopt;
    return header;
}

std::optional<JpegScanWork> jpegScanWork(std::string_view data) {
    if (pixelImageFormat(data) != "jpeg") return std::nullopt;
    const Bytes bytes(data);
    struct Component {
        std::uint32_t id;
        std::int64_t blocks;
    };
    std::vector<Component> components;
    JpegScanWork work;
    std::size_t at = 2;
    while (bytes.u8(at) == 0xFFu) {
        while (bytes.u8(at + 1) == 0xFFu) ++at; // fill bytes
        const auto marker = bytes.u8(at + 1);
        if (!marker || *marker == 0xD9) break;                         // cut short, or the end of the picture
        if (*marker == 0x01 || (*marker >= 0xD0 && *marker <= 0xD8)) { // markers without a length
            at += 2;
            continue;
        }
        const auto length = bytes.be16(at + 2);
        if (!length || *length < 2) break;
        if (isJpegFrameMarker(*marker) && components.empty()) {
            const auto height = bytes.be16(at + 5);
            const auto width = bytes.be16(at + 7);
            const auto count = bytes.u8(at + 9);
            if (!width || !height || !count) return std::nullopt;
            std::vector<std::uint32_t> ids, horizontal, vertical;
            for (std::uint32_t i = 0; i < *count; ++i) {
                const auto id = bytes.u8(at + 10 + 3 * i);
                const auto sampling = bytes.u8(at + 11 + 3 * i);
                if (!id || !sampling || (*sampling >> 4) == 0 || (*sampling & 0xF) == 0) return std::nullopt;
                ids.push_back(*id);
                horizontal.push_back(*sampling >> 4);
                vertical.push_back(*sampling & 0xF);
            }
            if (ids.empty()) return std::nullopt;
            // Each component's blocks fill whole units of the largest sampling's blocks.
            const std::int64_t most[2] = {*std::max_element(horizontal.begin(), horizontal.end()),
                                          *std::max_element(vertical.begin(), vertical.end())};
            const std::int64_t units[2] = {(std::int64_t{*width} + 8 * most[0] - 1) / (8 * most[0]),
                                           (std::int64_t{*height} + 8 * most[1] - 1) / (8 * most[1])};
            for (std::size_t i = 0; i < ids.size(); ++i) {
                components.push_back({ids[i], units[0] * horizontal[i] * units[1] * vertical[i]});
                work.blocks += components.back().blocks;
            }
        }
        if (*marker == 0xDA) {
            if (components.empty()) return std::nullopt;
            const auto count = bytes.u8(at + 4);
            for (std::uint32_t i = 0; count && i < *count; ++i) {
                const auto id = bytes.u8(at + 5 + 2 * i);
                const auto component =
                    std::find_if(components.begin(), components.end(), [&](const Component& c) { return id == c.id; });
                if (component != components.end()) work.visits += component->blocks;
            }
            // The scan's coded data runs to the next marker: a 0xFF not followed by a stuffed zero or a restart.
            at += 2 + *length;
            while (true) {
                const std::size_t next = data.find('\xFF', at);
                if (next == std::string_view::npos) return work;
                const auto after = bytes.u8(next + 1);
                if (!after) return work;
                if (*after == 0x00 || (*after >= 0xD0 && *after <= 0xD7)) {
                    at = next + 2;
                    continue;
                }
                at = next;
                break;
            }
            continue;
        }
        at += 2 + *length;
    }
    if (components.empty()) return std::nullopt;
    return work;
}

bool ImageBudget::allowsScans(const std::optional<JpegScanWork>& work) {
    return work && work->visits <= work->blocks * maxScansPerBlock;
}

std::optional<int> pngBitsPerPixel(std::string_view data) {
    const Bytes bytes(data);
    if (pixelImageFormat(data) != "png" || bytes.text(12, 4) != "IHDR") return std::nullopt;
    const auto depth = bytes.u8(24);
    const auto colourType = bytes.u8(25);
    if (!depth || !colourType || *depth == 0 || *depth > 16 || (*depth & (*depth - 1)) != 0) return std::nullopt;
    const int samples = *colourType == 0 || *colourType == 3 ? 1
                        : *colourType == 4                   ? 2
                        : *colourType == 2                   ? 3
                        : *colourType == 6                   ? 4
                                                             : 0;
    if (samples == 0) return std::nullopt;
    return static_cast<int>(*depth) * samples;
}

std::optional<int> pngRowPasses(std::string_view data) {
    const Bytes bytes(data);
    if (pixelImageFormat(data) != "png" || bytes.text(12, 4) != "IHDR") return std::nullopt;
    const auto interlace = bytes.u8(28);
    if (!interlace) return std::nullopt;
    return *interlace == 1 ? 7 : 1;
}

std::optional<ImageBudget::Refusal> ImageBudget::refusal(ImagePixelSize size, std::size_t byteCount, int rowPasses) {
    if (size.width <= 0 || size.height <= 0 || size.width > maxPixels || size.height > maxPixels ||
        size.width * size.height > maxPixels)
        return Refusal::tooManyPixels;
    const std::int64_t needed = work(size, rowPasses);
    if (needed <= freeWork || static_cast<std::uint64_t>(needed) <= std::uint64_t{byteCount} * workPerByte)
        return std::nullopt;
    return Refusal::fileTooSmall;
}

} // namespace bw
