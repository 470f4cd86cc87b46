#include "base/ImageFormat.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace bw {
namespace {

std::string little16(int value) { return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)}; }
std::string big32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>((value >> 16) & 0xFF),
            static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
}

std::string pngHeader(std::uint32_t width, std::uint32_t height) {
    return std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16) + big32(width) + big32(height) +
           std::string("\x08\x02\0\0\0", 5);
}

// A GIF with a global colour table of two entries, a comment, then a frame at (left, top) of the size given.
std::string gif(int screenWidth, int screenHeight, int left, int top, int width, int height) {
    return "GIF89a" + little16(screenWidth) + little16(screenHeight) + std::string("\x80\0\0", 3) +
           std::string(6, '\0') +
           std::string("\x21\xFE\x03"
                       "abc\0",
                       7) +
           "," + little16(left) + little16(top) + little16(width) + little16(height) +
           std::string("\0\x02\x02\x4C\x01\0;", 7);
}

std::string jpeg(int width, int height) {
    // Start, an application block of 4 bytes, then a frame header.
    return std::string("\xFF\xD8\xFF\xE0\0\x06JFIF", 10) + std::string("\xFF\xFF\xC2\0\x11\x08", 6) +
           std::string{static_cast<char>(height >> 8), static_cast<char>(height & 0xFF), static_cast<char>(width >> 8),
                       static_cast<char>(width & 0xFF)} +
           std::string("\x03\x01\x22\0\x02\x11\x01\x03\x11\x01", 10);
}

std::string riff(const std::string& chunk) { return "RIFF" + std::string(4, '\0') + "WEBP" + chunk; }

// An icon directory of one entry listed at `listed` pixels (0 for 256), whose picture follows.
std::string ico(int listed, const std::string& picture) {
    std::string bytes("\0\0\x01\0\x01\0", 6);
    bytes += static_cast<char>(listed);
    bytes += static_cast<char>(listed);
    bytes += std::string("\0\0\x01\0\x20\0", 6);
    bytes +=
        std::string{static_cast<char>(picture.size() & 0xFF), static_cast<char>((picture.size() >> 8) & 0xFF), 0, 0};
    bytes += std::string("\x16\0\0\0", 4);
    return bytes + picture;
}

std::string bitmapInfo(std::int32_t width, std::int32_t height) {
    const auto le = [](std::int32_t value) {
        const auto bits = static_cast<std::uint32_t>(value);
        return std::string{static_cast<char>(bits & 0xFF), static_cast<char>((bits >> 8) & 0xFF),
                           static_cast<char>((bits >> 16) & 0xFF), static_cast<char>(bits >> 24)};
    };
    return le(40) + le(width) + le(height) + std::string(28, '\0');
}

TEST(ImageHeader, DeclaredSizesOfEveryFormat) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<ImagePixelSize> sizes;
    };
    const Case cases[] = {
        {"png", pngHeader(300, 200), {{300, 200}}},
        {"png claiming the most", pngHeader(0xFFFFFFFF, 0xFFFFFFFF), {{0xFFFFFFFF, 0xFFFFFFFF}}},
        {"progressive jpeg", jpeg(65535, 480), {{65535, 480}}},
        {"lossy webp",
         riff("VP8 " + std::string(4, '\0') + std::string("\0\0\0\x9D\x01\x2A", 6) + little16(640) + little16(480)),
         {{640, 480}}},
        {"lossless webp",
         riff("VP8L" + std::string(4, '\0') + std::string("\x2F\xFF\xFF\xFF\x0F", 5)),
         {{16384, 16384}}},
        {"extended webp",
         riff("VP8X" + std::string(8, '\0') + std::string("\xFF\xFF\xFF\x0F\0\0", 6)),
         {{16777216, 16}}},
        {"gif frame inside its screen", gif(100, 50, 10, 10, 20, 20), {{100, 50}}},
        {"gif 1x1 frame on a huge screen", gif(60000, 60000, 0, 0, 1, 1), {{60000, 60000}}},
        {"gif frame beyond its screen", gif(1, 1, 100, 0, 500, 2), {{600, 2}}},
        {"icon listed at 256", ico(0, bitmapInfo(256, 512)), {{256, 256}}},
        {"icon whose bitmap claims more", ico(16, bitmapInfo(-40000, 80000)), {{40000, 40000}}},
        {"icon whose png claims more", ico(32, pngHeader(30000, 20)), {{30000, 32}}},
    };
    for (const Case& c : cases) {
        const auto header = readImageHeader(c.bytes);
        ASSERT_TRUE(header) << c.name;
        EXPECT_EQ(header->images, c.sizes) << c.name;
    }
}

TEST(ImageHeader, CutShortOrWithoutAnImageGivesNothing) {
    const std::string gifWithoutFrame = "GIF89a" + little16(10) + little16(10) + std::string("\0\0\0;", 4);
    for (const std::string& bytes : {pngHeader(300, 200).substr(0, 20), jpeg(10, 10).substr(0, 18), gifWithoutFrame,
                                     gif(10, 10, 0, 0, 5, 5).substr(0, 30), riff("VP8L"), std::string("not an image"),
                                     std::string("\0\0\x01\0\x01\0\x10", 7)}) {
        EXPECT_FALSE(readImageHeader(bytes)) << bytes.size();
    }
}

// Within the free work a picture decodes whatever its file's size; beyond it a file must be large enough to hold
// it, and nothing decodes past the largest picture. Rows count: one pixel a row for millions of rows costs far
// more than its pixels.
TEST(ImageBudget, BoundsWhatADecodeCostsNotHowWellItsFileIsCompressed) {
    using Refusal = ImageBudget::Refusal;
    struct Case {
        ImagePixelSize size;
        std::size_t bytes;
        int rowPasses;
        std::optional<Refusal> refused;
    };
    const std::int64_t free = ImageBudget::freeWork;
    const std::int64_t most = ImageBudget::maxPixels;
    for (const Case& c : {
             Case{{2064, 2752}, 29 * 1024, 1, std::nullopt},  // a flat iPad 13-inch screenshot
             Case{{3840, 2400}, 43, 7, std::nullopt},         // the largest store size, interlaced, from nothing
             Case{{free - 64, 1}, 10, 1, std::nullopt},       // one row at the free work
             Case{{free - 63, 1}, 10, 1, Refusal::fileTooSmall},
             Case{{free - 63, 1}, (free + 1) / 64 + 1, 1, std::nullopt},
             Case{{1, 4'194'304}, 8 * 1024, 1, Refusal::fileTooSmall}, // 4 Mi rows of a pixel each
             Case{{1, 150'000}, 370, 1, std::nullopt},
             Case{{8000, 8000}, 1'008'000, 1, std::nullopt},
             Case{{8000, 8000}, 1'007'999, 1, Refusal::fileTooSmall},
             Case{{8192, 8192}, 1'000'000'000, 1, std::nullopt},
             Case{{8193, 8192}, 1'000'000'000, 1, Refusal::tooManyPixels},
             Case{{most + 1, 1}, 1'000'000'000, 1, Refusal::tooManyPixels},
             Case{{0, 100}, 1000, 1, Refusal::tooManyPixels},
             Case{{0xFFFFFFFF, 0xFFFFFFFF}, 1'000'000'000, 1, Refusal::tooManyPixels},
         }) {
        EXPECT_EQ(ImageBudget::refusal(c.size, c.bytes, c.rowPasses), c.refused)
            << c.size.width << "x" << c.size.height << " in " << c.bytes;
        EXPECT_EQ(ImageBudget::allows(c.size, c.bytes, c.rowPasses), !c.refused);
    }
}

// Not every file says what it is at the same place: 16-bit RGBA takes 64 bits a pixel, a palette's 1 bit 1.
TEST(ImageHeader, BitsAPngPixelTakes) {
    const auto withDepth = [](int depth, int colourType) {
        std::string bytes = pngHeader(10, 10);
        bytes[24] = static_cast<char>(depth);
        bytes[25] = static_cast<char>(colourType);
        return bytes;
    };
    struct Case {
        int depth, colourType;
        std::optional<int> bits;
    };
    for (const Case& c : {Case{8, 2, 24}, Case{16, 6, 64}, Case{16, 2, 48}, Case{8, 6, 32}, Case{16, 4, 32},
                          Case{16, 0, 16}, Case{1, 3, 1}, Case{1, 0, 1}, Case{3, 2, std::nullopt},
                          Case{32, 6, std::nullopt}, Case{8, 5, std::nullopt}}) {
        EXPECT_EQ(pngBitsPerPixel(withDepth(c.depth, c.colourType)), c.bits) << c.depth << " " << c.colourType;
    }
    EXPECT_FALSE(pngBitsPerPixel(pngHeader(10, 10).substr(0, 25)));
    EXPECT_FALSE(pngBitsPerPixel(jpeg(10, 10)));
}

TEST(ImageHeader, AnInterlacedPngReadsItsRowsSevenTimes) {
    std::string bytes = pngHeader(10, 10);
    EXPECT_EQ(pngRowPasses(bytes), 1);
    bytes[28] = 1;
    EXPECT_EQ(pngRowPasses(bytes), 7);
    EXPECT_FALSE(pngRowPasses(bytes.substr(0, 28)));
    EXPECT_FALSE(pngRowPasses(jpeg(10, 10)));
}

// A JPEG of 32×16 pixels whose luma is sampled twice as finely as its two colour components (8 + 2 + 2
// blocks), with one scan of all three and then `lumaScans` of the luma alone, each of a few bytes of coded data
// holding a stuffed 0xFF and a restart marker.
std::string jpegOfScans(int lumaScans) {
    std::string bytes("\xFF\xD8", 2);
    bytes += std::string("\xFF\xC2\0\x11\x08\0\x10\0\x20\x03\x01\x22\0\x02\x11\x01\x03\x11\x01", 19);
    const std::string data("\x12\xFF\0\x34\xFF\xD0\x56", 7);
    bytes += std::string("\xFF\xDA\0\x0C\x03\x01\0\x02\x11\x03\x11\0\x3F\0", 14) + data;
    for (int i = 0; i < lumaScans; ++i) bytes += std::string("\xFF\xDA\0\x08\x01\x01\0\x01\x3F\x10", 10) + data;
    return bytes + std::string("\xFF\xD9", 2);
}

TEST(ImageBudget, AJpegsScansMayPassOverItsBlocksOnlySoOften) {
    EXPECT_EQ(jpegScanWork(jpegOfScans(0)), (JpegScanWork{12, 12}));
    EXPECT_EQ(jpegScanWork(jpegOfScans(1)), (JpegScanWork{12, 20}));
    // 10 times over the 12 blocks is 120 passes: 12 + 8 × 13 are allowed, 12 + 8 × 14 not.
    EXPECT_TRUE(ImageBudget::allowsScans(jpegScanWork(jpegOfScans(13))));
    EXPECT_FALSE(ImageBudget::allowsScans(jpegScanWork(jpegOfScans(14))));
    // Cut short, the scans so far count.
    const std::string cut = jpegOfScans(3);
    EXPECT_EQ(jpegScanWork(cut.substr(0, cut.size() - 6)), (JpegScanWork{12, 36}));
    EXPECT_FALSE(jpegScanWork(pngHeader(10, 10)));
    EXPECT_FALSE(ImageBudget::allowsScans(std::nullopt));
}

} // namespace
} // namespace bw
