#include "base/ImageFormat.h"

#include <gtest/gtest.h>

#include <string>

namespace bw {
namespace {

std::string little16(int value) { return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)}; }
std::string big32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>((value >> 16) & 0xFF), static_cast<char>((value >> 8) & 0xFF),
            static_cast<char>(value & 0xFF)};
}

std::string pngHeader(std::uint32_t width, std::uint32_t height) {
    return std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16) + big32(width) + big32(height) + std::string("\x08\x02\0\0\0", 5);
}

// A GIF with a global colour table of two entries, a comment, then a frame at (left, top) of the size given.
std::string gif(int screenWidth, int screenHeight, int left, int top, int width, int height) {
    return "GIF89a" + little16(screenWidth) + little16(screenHeight) + std::string("\x80\0\0", 3) + std::string(6, '\0') +
           std::string("\x21\xFE\x03" "abc\0", 7) + "," + little16(left) + little16(top) + little16(width) +
           little16(height) + std::string("\0\x02\x02\x4C\x01\0;", 7);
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
    bytes += std::string{static_cast<char>(picture.size() & 0xFF), static_cast<char>((picture.size() >> 8) & 0xFF), 0, 0};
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
        {"lossy webp", riff("VP8 " + std::string(4, '\0') + std::string("\0\0\0\x9D\x01\x2A", 6) + little16(640) + little16(480)),
         {{640, 480}}},
        {"lossless webp", riff("VP8L" + std::string(4, '\0') + std::string("\x2F\xFF\xFF\xFF\x0F", 5)), {{16384, 16384}}},
        {"extended webp", riff("VP8X" + std::string(8, '\0') + std::string("\xFF\xFF\xFF\x0F\0\0", 6)),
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

TEST(ImageBudget, SmallFilesMayNotClaimLargePictures) {
    struct Case {
        ImagePixelSize size;
        std::size_t bytes;
        bool allowed;
    };
    const std::int64_t free = ImageBudget::freePixels;
    for (const Case& c : {Case{{1320, 2868}, 43, true}, Case{{free, 1}, 10, true}, Case{{free + 1, 1}, 10, false},
                          Case{{free + 1, 1}, 65'537, true}, Case{{8000, 8000}, 1'000'000, true},
                          Case{{8000, 8000}, 999'999, false},
                          Case{{8192, 8192}, 1'000'000'000, true}, Case{{8193, 8192}, 1'000'000'000, false},
                          Case{{0, 100}, 1000, false}, Case{{0xFFFFFFFF, 0xFFFFFFFF}, 1'000'000'000, false}}) {
        EXPECT_EQ(ImageBudget::allows(c.size, c.bytes), c.allowed) << c.size.width << "x" << c.size.height << " in " << c.bytes;
    }
}

} // namespace
} // namespace bw
