#pragma once

// Small image files made to cost a reader as much as a file of their size can, for the tests and the benchmark of
// what reads pictures from outside: PNGs that inflate to far more than they hold (16-bit, interlaced, long thin,
// text and colour-profile chunks, animation frames, many chunks), a progressive JPEG of a thousand scans, and
// blank pictures at the decoding budget in every format. Links zlib.

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtGui/QImage>
#include <QtGui/QImageWriter>

#include <zlib.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bw::testsupport::hostile {

inline std::string encoded(const QImage& image, const char* format, int quality = -1, bool progressive = false) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return data.toStdString();
}

inline QImage blank(int width, int height, QColor color = Qt::white) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

inline std::string big32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>((value >> 16) & 0xFF),
            static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
}

inline std::string little16(int value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

inline std::string little32(std::uint32_t value) {
    return little16(static_cast<int>(value & 0xFFFF)) + little16(static_cast<int>(value >> 16));
}

// A zlib stream of the pieces one after another, each repeated as often as it says, at the strongest level.
inline std::string deflated(const std::vector<std::pair<std::string, std::size_t>>& pieces) {
    z_stream stream{};
    deflateInit(&stream, 9);
    std::string out;
    std::array<char, 1 << 16> buffer{};
    const auto drain = [&](int flush) {
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, flush);
            out.append(buffer.data(), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    };
    for (const auto& [piece, count] : pieces) {
        for (std::size_t i = 0; i < count; ++i) {
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
            stream.avail_in = static_cast<uInt>(piece.size());
            drain(Z_NO_FLUSH);
        }
    }
    drain(Z_FINISH);
    deflateEnd(&stream);
    return out;
}

inline std::string pngChunk(std::string_view type, std::string_view data) {
    std::string body = std::string(type) + std::string(data);
    const auto crc = static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    return big32(static_cast<std::uint32_t>(data.size())) + body + big32(crc);
}

struct PngShape {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 8;
    // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA.
    int colourType = 6;
    bool interlaced = false;
    // The filter every row names (4, Paeth, costs a reader the most).
    char filter = 4;
};

// The filtered rows of a blank picture of the shape, pass by pass when interlaced.
inline std::vector<std::pair<std::string, std::size_t>> pngRows(const PngShape& shape) {
    const int channels = std::map<int, int>{{0, 1}, {2, 3}, {3, 1}, {4, 2}, {6, 4}}.at(shape.colourType);
    const std::size_t bitsPerPixel = static_cast<std::size_t>(channels * shape.bitDepth);
    const auto rows = [&](std::uint32_t width, std::uint32_t height) {
        std::string row(1 + (width * bitsPerPixel + 7) / 8, '\0');
        row[0] = shape.filter;
        return std::pair{row, static_cast<std::size_t>(width == 0 ? 0 : height)};
    };
    if (!shape.interlaced) return {rows(shape.width, shape.height)};
    std::vector<std::pair<std::string, std::size_t>> passes;
    const int passStart[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
    const int passStep[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
    for (int pass = 0; pass < 7; ++pass) {
        const auto extent = [](std::uint32_t size, int start, int step) {
            return size > static_cast<std::uint32_t>(start) ? (size - start + step - 1) / step : 0u;
        };
        passes.push_back(rows(extent(shape.width, passStart[pass][0], passStep[pass][0]),
                              extent(shape.height, passStart[pass][1], passStep[pass][1])));
    }
    return passes;
}

// A blank PNG of the shape; `before` are chunks put before its pixels, `after` after them. Its pixels are split
// into chunks of at most `idatSize` bytes.
inline std::string png(const PngShape& shape, const std::string& before = {}, const std::string& after = {},
                       std::size_t idatSize = 1 << 20) {
    std::string header = big32(shape.width) + big32(shape.height);
    header += static_cast<char>(shape.bitDepth);
    header += static_cast<char>(shape.colourType);
    header += std::string("\0\0", 2);
    header += static_cast<char>(shape.interlaced ? 1 : 0);
    std::string bytes = "\x89PNG\r\n\x1A\n";
    bytes += pngChunk("IHDR", header);
    if (shape.colourType == 3) bytes += pngChunk("PLTE", std::string(3, '\x7F'));
    bytes += before;
    const std::string pixels = deflated(pngRows(shape));
    for (std::size_t at = 0; at < pixels.size(); at += idatSize)
        bytes += pngChunk("IDAT", std::string_view(pixels).substr(at, idatSize));
    return bytes + after + pngChunk("IEND", "");
}

// `count` compressed text chunks (zTXt, or iTXt when `international`) each of `length` letters.
inline std::string textChunks(int count, std::size_t length, bool international = false) {
    const std::string text = deflated({{"a", length}});
    std::string chunks;
    for (int i = 0; i < count; ++i) {
        chunks += international ? pngChunk("iTXt", std::string("Comment\0\1\0\0\0", 12) + text)
                                : pngChunk("zTXt", std::string("Comment\0\0", 9) + text);
    }
    return chunks;
}

// A colour profile of `length` bytes whose header passes a reader's checks and whose rest is empty.
inline std::string iccChunk(std::uint32_t length) {
    std::string profile(length, '\0');
    profile.replace(0, 4, big32(length));
    profile.replace(8, 4, big32(0x02100000)); // version 2.1
    profile.replace(12, 4, "mntr");
    profile.replace(16, 4, "RGB ");
    profile.replace(20, 4, "XYZ ");
    profile.replace(36, 4, "acsp");
    profile.replace(68, 12, big32(63190) + big32(65536) + big32(54061)); // the D50 white point
    return pngChunk("iCCP", std::string("ICC\0\0", 5) + deflated({{profile, 1}}));
}

// An animation's control chunk and `frames` frames of the picture's full size after its first, each frame's
// pixels as blank as the shape's.
inline std::string animationFrames(const PngShape& shape, int frames) {
    std::string chunks;
    std::uint32_t sequence = 0;
    const std::string pixels = deflated(pngRows(shape));
    for (int frame = 0; frame < frames; ++frame) {
        std::string control = big32(sequence++) + big32(shape.width) + big32(shape.height) + big32(0) + big32(0);
        control += std::string("\0\1\0\x64\0\0", 6);
        chunks += pngChunk("fcTL", control) + pngChunk("fdAT", big32(sequence++) + pixels);
    }
    return chunks;
}

inline std::string animationControl(int frames) {
    return pngChunk("acTL", big32(static_cast<std::uint32_t>(frames + 1)) + big32(0));
}

// `count` chunks of a kind no reader knows, each of `length` bytes.
inline std::string unknownChunks(int count, std::size_t length) {
    std::string chunks;
    for (int i = 0; i < count; ++i) chunks += pngChunk("quIt", std::string(length, 'x'));
    return chunks;
}

// The JPEG file (a progressive one) with its last scan, and the tables before it, repeated `repeats` times more:
// each repeat makes the reader pass over every block of the picture's luma once more.
inline std::string withLastScanRepeated(const std::string& file, int repeats) {
    // The last scan begins at the tables (DHT) after the last but one scan's data, or at its own start.
    std::size_t lastScan = file.rfind("\xFF\xDA");
    const std::size_t tables = file.rfind("\xFF\xC4", lastScan);
    if (tables != std::string::npos && file.find("\xFF\xDA", tables) == lastScan) lastScan = tables;
    const std::size_t end = file.size() - 2; // before the end of image
    const std::string scan = file.substr(lastScan, end - lastScan);
    std::string out = file.substr(0, end);
    for (int i = 0; i < repeats; ++i) out += scan;
    return out + "\xFF\xD9";
}

inline std::string progressiveBlankJpeg(int width, int height) {
    return encoded(blank(width, height), "jpeg", 75, true);
}

// A progressive JPEG of a blank picture whose last scan is repeated until the file is about `bytes` long.
inline std::string jpegOfManyScans(int width, int height, std::size_t bytes) {
    const std::string file = progressiveBlankJpeg(width, height);
    const std::size_t scan = withLastScanRepeated(file, 1).size() - file.size();
    const int repeats = bytes > file.size() ? static_cast<int>((bytes - file.size()) / scan) : 0;
    return withLastScanRepeated(file, repeats);
}

// A GIF of one frame filling a logical screen of the size, all of one colour, LZW-coded as a writer would.
inline std::string blankGif(int width, int height) {
    std::string bytes = "GIF89a";
    bytes += little16(width) + little16(height) + std::string("\x80\0\0", 3) + std::string("\xFF\xFF\xFF\0\0\0", 6);
    bytes += ',';
    bytes += little16(0) + little16(0) + little16(width) + little16(height) + std::string(1, '\0');
    const int minimumCodeSize = 2;
    bytes += static_cast<char>(minimumCodeSize);
    std::string data;
    std::uint32_t bitBuffer = 0;
    int bitCount = 0;
    int codeSize = minimumCodeSize + 1;
    const auto put = [&](int code) {
        bitBuffer |= static_cast<std::uint32_t>(code) << bitCount;
        bitCount += codeSize;
        while (bitCount >= 8) {
            data += static_cast<char>(bitBuffer & 0xFF);
            bitBuffer >>= 8;
            bitCount -= 8;
        }
    };
    const int clear = 1 << minimumCodeSize;
    // Every pixel has index 0: the table's strings are runs of zeros, code clear+2+k the run of k+2.
    put(clear);
    int next = clear + 2;
    std::int64_t left = std::int64_t{width} * height;
    int run = 1; // the longest run the table holds
    while (left > 0) {
        const int length = static_cast<int>(std::min<std::int64_t>(run, left));
        put(length == 1 ? 0 : clear + 2 + (length - 2));
        left -= length;
        if (next < 4096) {
            if (length == run) ++run;
            ++next;
            if (next == (1 << codeSize) + 1 && codeSize < 12) ++codeSize;
        }
        if (next == 4096) {
            put(clear);
            next = clear + 2;
            codeSize = minimumCodeSize + 1;
            run = 1;
        }
    }
    put(clear + 1);
    if (bitCount > 0) data += static_cast<char>(bitBuffer & 0xFF);
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t length = std::min<std::size_t>(255, data.size() - at);
        bytes += static_cast<char>(length);
        bytes.append(data, at, length);
    }
    return bytes + std::string(1, '\0') + ";";
}

// An icon file of one image, the bytes given (a PNG) at the size of its directory entry (0 for 256).
inline std::string iconOf(const std::string& picture, int listedSize = 0) {
    std::string bytes("\x00\x00\x01\x00\x01\x00", 6);
    bytes += static_cast<char>(listedSize);
    bytes += static_cast<char>(listedSize);
    bytes += std::string("\x00\x00\x01\x00\x20\x00", 6);
    return bytes + little32(static_cast<std::uint32_t>(picture.size())) + little32(22) + picture;
}

} // namespace bw::testsupport::hostile
