#pragma once

// The format of image bytes from outside, told from the bytes alone. Only formats that hold nothing but pixels
// are named: a reader left to guess may pick a format that draws other files into the picture (SVG images
// that name a local file, for one), and a name or suffix says nothing about what the bytes are.
//
// Also the sizes the bytes declare before anything is decoded, and the bound an image from outside must keep
// to be decoded at all: a file of a few bytes can claim a picture of billions of pixels.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace bw {

// "png", "jpeg", "webp", "gif" or "ico" (the image readers' names of those formats) by the bytes' signature;
// nothing for anything else.
inline std::optional<std::string_view> pixelImageFormat(std::string_view bytes) {
    const auto startsWith = [bytes](std::string_view signature, std::size_t at = 0) {
        return bytes.size() >= at + signature.size() && bytes.substr(at, signature.size()) == signature;
    };
    using namespace std::string_view_literals;
    if (startsWith("\x89PNG\r\n\x1A\n"sv)) return "png";
    if (startsWith("\xFF\xD8\xFF"sv)) return "jpeg";
    if (startsWith("RIFF"sv) && startsWith("WEBP"sv, 8)) return "webp";
    if (startsWith("GIF87a"sv) || startsWith("GIF89a"sv)) return "gif";
    // An icon directory: reserved zero, type 1 and at least one image.
    if (startsWith("\x00\x00\x01\x00"sv) && bytes.size() >= 6 && (bytes[4] != 0 || bytes[5] != 0)) return "ico";
    return std::nullopt;
}

struct ImagePixelSize {
    std::int64_t width = 0;
    std::int64_t height = 0;

    bool operator==(const ImagePixelSize&) const = default;
};

// What the bytes of a pixel image declare, read from their headers alone.
struct ImageHeader {
    // As pixelImageFormat() names it.
    std::string_view format;
    // The size each image decodes to, in file order (before any orientation tag turns it): one for PNG, JPEG
    // and WebP (a WebP's canvas); the first frame of a GIF, drawn on its logical screen, so the larger of the
    // screen and the frame's extent; every image of an icon file, the larger of its directory entry and the
    // size its embedded picture declares.
    std::vector<ImagePixelSize> images;

    bool operator==(const ImageHeader&) const = default;
};

// Nothing for bytes that are not a pixel image, or whose header is cut short or declares no image.
std::optional<ImageHeader> readImageHeader(std::string_view bytes);

// The work decoding a JPEG's scans takes, read from its markers alone: each scan passes over every coefficient
// block of the components it holds, so a progressive file of a thousand tiny scans costs seconds however small
// the file and its picture.
struct JpegScanWork {
    // The picture's blocks, each component's counted once.
    std::int64_t blocks = 0;
    // The blocks its scans pass over, all scans together.
    std::int64_t visits = 0;

    bool operator==(const JpegScanWork&) const = default;
};

// Nothing for bytes that are not a JPEG with a frame header before its first scan.
std::optional<JpegScanWork> jpegScanWork(std::string_view bytes);

// The bits each pixel of a PNG takes as stored (its bit depth times its samples a pixel: 1 to 64), from its
// header; nothing for bytes that are not a PNG or whose header is cut short or names no such depth.
std::optional<int> pngBitsPerPixel(std::string_view bytes);

// How many times a reader reads a PNG's rows, from its header: 7 for an interlaced one (a pass each), else 1;
// nothing for bytes that are not a PNG or whose header is cut short.
std::optional<int> pngRowPasses(std::string_view bytes);

// The bound on decoding an image from outside, by what the decoding costs: the pixels it makes (4 bytes each), and
// the time it takes, which grows with those pixels and with the rows it reads one by one (a reader's work for
// a row costs as much as that of rowWork pixels, so a picture of one pixel a row for millions of rows costs far
// more than its pixels). What a PNG inflates its data to needs no bound of its own: it is held to its file's
// size by the compression itself (at most about a thousand bytes for every byte stored), whatever the depth.
// Any picture whose work is within freeWork decodes, whatever its file's size: every store screenshot, flat or
// detailed, of 8 or 16 bits a channel, is well within. More work than that needs a file of at least a byte for
// every workPerByte of it (no file that small can honestly hold a picture that large; a bomb does), and nothing
// decodes to more than maxPixels or to a side longer than that. So a file under 64 KiB never decodes to more
// than 40 MiB, nor to anything that costs more than a picture of freeWork pixels.
namespace ImageBudget {
inline constexpr std::int64_t freeWork = std::int64_t{10} * 1024 * 1024;
inline constexpr std::int64_t rowWork = 64;
inline constexpr std::int64_t workPerByte = 64;
inline constexpr std::int64_t maxPixels = std::int64_t{64} * 1024 * 1024;

// Why a picture is not decoded.
enum class Refusal {
    tooManyPixels, // more than maxPixels, a side of none or more than maxPixels
    fileTooSmall,  // more work than freeWork from a file too small to hold so large a picture
    tooManyScans,  // a JPEG whose scans pass over its blocks more often than maxScansPerBlock
};

// The work of decoding a picture of the size whose rows are read `rowPasses` times (an interlaced PNG's 7).
constexpr std::int64_t work(ImagePixelSize size, int rowPasses = 1) {
    return size.width * size.height + size.height * (rowPasses > 1 ? rowPasses : 1) * rowWork;
}
// Nothing when the picture may be decoded from a file of `byteCount` bytes.
std::optional<Refusal> refusal(ImagePixelSize size, std::size_t byteCount, int rowPasses = 1);
inline bool allows(ImagePixelSize size, std::size_t byteCount, int rowPasses = 1) {
    return !refusal(size, byteCount, rowPasses);
}

// How many times over a JPEG's scans may pass over its blocks: the usual progressive order passes over each block
// at most 6 times, a sequential file once.
inline constexpr std::int64_t maxScansPerBlock = 10;

// False for nothing.
bool allowsScans(const std::optional<JpegScanWork>& work);
} // namespace ImageBudget

} // namespace bw
