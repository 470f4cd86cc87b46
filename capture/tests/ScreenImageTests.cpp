/*
 * Checks ScreenImage by making pictures in memory, passing them through stitch, encode or iconPNG,
 * and decoding the result to look at its size and pixels. stitch joins tiles into one JPEG, encode
 * turns an image file into a bounded JPEG, and iconPNG makes a bounded PNG that keeps its
 * transparency. Input that can't be used must come back as an empty result, which the tests check
 * as false. JPEG pixels are compared with a tolerance; sizes are compared exactly.
 */
#include "capture/ScreenImage.h"

#include "TestImages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace bw {
namespace {

using testsupport::decoded;
using testsupport::solidImage;
using testsupport::imageFile;
using testsupport::noisyPicture;

QImage filled(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// JPEG is lossy: a colour is near what was drawn.
bool near(QRgb pixel, QColor expected) {
    // Each channel may be off by up to 23 of 255: wide enough for JPEG rounding, narrow enough to
    // tell red, blue, black and white apart.
    return std::abs(qRed(pixel) - expected.red()) < 24 && std::abs(qGreen(pixel) - expected.green()) < 24 &&
           std::abs(qBlue(pixel) - expected.blue()) < 24;
}

TEST(ScreenImage, StitchesTilesAtTheirOffsetsOnePixelPerPoint) {
    // The second tile's bitmap is twice its point size, as from a display at scale 2.
    const std::vector<ScreenImage::Tile> tiles{{filled(1440, 900, Qt::red), 900, 0},
                                               {filled(2880, 600, Qt::blue), 300, 900}};
    // A tile gives its image, its height in points and its top offset. The second is 2880x600
    // pixels for 300 points, so it must shrink by half to 1440x300 and fill rows 900 to 1199 of
    // the canvas.
    const auto screen = ScreenImage::stitch(tiles, 1440, 1200);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->width, 1440);
    EXPECT_EQ(screen->height, 1200);
    const QImage image = decoded(screen->jpeg);
    ASSERT_EQ(image.size(), QSize(1440, 1200));
    // Rows 880 and 920 lie 20 pixels on either side of the seam at 900, clear of the colours that
    // JPEG blocks blend across it.
    EXPECT_TRUE(near(image.pixel(700, 880), Qt::red));
    EXPECT_TRUE(near(image.pixel(700, 920), Qt::blue));
    // The last pixel shows that the shrunken tile reaches both far edges.
    EXPECT_TRUE(near(image.pixel(1439, 1199), Qt::blue));
}

TEST(ScreenImage, StitchLeavesUncoveredCanvasWhiteAndFailsOnAMissingImage) {
    // The tile covers rows 0 to 99 of 400, so row 300 is bare canvas.
    const auto screen = ScreenImage::stitch({{filled(390, 100, Qt::black), 100, 0}}, 390, 400);
    ASSERT_TRUE(screen);
    EXPECT_TRUE(near(decoded(screen->jpeg).pixel(200, 300), Qt::white));

    // One null image fails the whole stitch, although the other tile is usable; no picture with a
    // gap comes back.
    EXPECT_FALSE(ScreenImage::stitch({{filled(390, 100, Qt::black), 100, 0}, {QImage(), 100, 100}}, 390, 400));
}

TEST(ScreenImage, EncodeBoundsTheLongerSideAndKeepsSmallImages) {
    struct Case {
        int width, height;
        const char* format;
        QSize expected;
    };
    // The longer side is held to 1568 and the other follows: 2000 * 1568 / 3000 = 1045.3, so 1045.
    // An image of 400x300 is already within the bound and is not enlarged.
    for (const Case& c : {Case{3000, 2000, "png", {1568, 1045}}, Case{2000, 3000, "jpeg", {1045, 1568}},
                          Case{400, 300, "png", {400, 300}}, Case{400, 300, "webp", {400, 300}}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.format);
        const auto screen = ScreenImage::encode(imageFile(noisyPicture(c.width, c.height), c.format));
        ASSERT_TRUE(screen);
        EXPECT_EQ(QSize(static_cast<int>(screen->width), static_cast<int>(screen->height)), c.expected);
        const QImage image = decoded(screen->jpeg);
        EXPECT_EQ(image.size(), c.expected);
        // FF D8 are the two bytes that open a JPEG file; they must be there whatever format went
        // in.
        EXPECT_EQ(screen->jpeg[0], 0xFF);
        EXPECT_EQ(screen->jpeg[1], 0xD8);
    }
}

TEST(ScreenImage, EncodeTurnsAnImageUprightByItsOrientationTag) {
    QImage wide(300, 100, QImage::Format_RGB32);
    wide.fill(Qt::green);
    // The pixels are stored as 300x100 with a tag that says to turn them by 90 degrees, so the
    // upright image is 100 wide and 300 high.
    const auto screen = ScreenImage::encode(testsupport::imageFile(wide, "jpeg", QImageIOHandler::TransformationRotate90));
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->width, 100);
    EXPECT_EQ(screen->height, 300);
}

TEST(ScreenImage, TransparentAreasBecomeWhite) {
    // JPEG has no alpha channel, and Qt::transparent is black with alpha 0. Dropping the alpha
    // without painting white underneath would give a black picture.
    const auto screen = ScreenImage::encode(solidImage(64, 64, "png", Qt::transparent));
    ASSERT_TRUE(screen);
    EXPECT_TRUE(near(decoded(screen->jpeg).pixel(32, 32), Qt::white));
}

TEST(ScreenImage, BytesThatAreNotAnImageGiveNothing) {
    EXPECT_FALSE(ScreenImage::encode("<!doctype html><p>not an image</p>"));
    EXPECT_FALSE(ScreenImage::encode(""));
    EXPECT_FALSE(ScreenImage::iconPNG("<html></html>", 512));
}

TEST(ScreenImage, IconsAreBoundedAndTooNarrowOnesRefused) {
    struct Case {
        int width, height;
        std::optional<QSize> expected;
    };
    // With a bound of 512, 1024x512 becomes 512x256, while 180 and 32 stay as they are. A width of
    // 31 is refused even with a height of 64, so 32 is the least width that passes.
    for (const Case& c : {Case{1024, 1024, QSize(512, 512)}, Case{1024, 512, QSize(512, 256)},
                          Case{180, 180, QSize(180, 180)}, Case{32, 32, QSize(32, 32)}, Case{31, 64, std::nullopt},
                          Case{16, 16, std::nullopt}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const auto png = ScreenImage::iconPNG(solidImage(c.width, c.height, "png"), 512);
        ASSERT_EQ(png.has_value(), c.expected.has_value());
        if (!png) continue;
        const QImage image = decoded(*png);
        EXPECT_EQ(image.size(), *c.expected);
        // The eight bytes that open a PNG file.
        EXPECT_EQ(std::string(png->begin(), png->begin() + 8), "\x89PNG\r\n\x1a\n");
    }
}

// A GIF whose logical screen and single 2-colour image have the sizes given.
std::string gifFile(int screenWidth, int screenHeight, int imageWidth, int imageHeight) {
    std::string bytes = "GIF89a";
    // GIF stores these numbers in two bytes, low byte first: 32770 is 0x8002 and is written as 02
    // 80.
    const auto little = [&bytes](int value) {
        bytes += static_cast<char>(value & 0xFF);
        bytes += static_cast<char>((value >> 8) & 0xFF);
    };
    little(screenWidth);
    little(screenHeight);
    bytes += std::string(3, '\0');
    bytes += ',';
    little(0);
    little(0);
    little(imageWidth);
    little(imageHeight);
    bytes += '\x80'; // a local colour table of two entries
    // Two colours of three bytes each, all zero, so both are black.
    bytes += std::string(6, '\0');
    // The length is passed because the data holds a zero byte, at which a C string would end.
    bytes += std::string("\x02\x02\x4C\x01\x00;", 6);
    return bytes;
}

// A private folder for one test.
struct Folder {
    std::filesystem::path path;
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "screen-image-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs the string's own writable buffer. The
        // folder it makes is open to this user only.
        path = ::mkdtemp(pattern.data());
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

// An SVG image (whatever it is called) that draws another file into itself.
std::string svgDrawing(const std::filesystem::path& file) {
    return R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="200" )"
           R"(height="100"><image x="0" y="0" width="200" height="100" xlink:href=")" +
           file.string() + R"("/></svg>)";
}

TEST(ScreenImage, OnlyPixelFormatsAreRead) {
    const Folder folder;
    const std::filesystem::path local = folder.path / "private.png";
    // The unnamed stream closes at the end of the statement, so the file is complete before it is
    // read.
    std::ofstream(local, std::ios::binary) << solidImage(200, 100, "png", Qt::red);
    const std::filesystem::path fifo = folder.path / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Neither draws the other file, and the FIFO is never opened (that would wait for ever).
    for (const std::filesystem::path& target : {local, fifo}) {
        EXPECT_FALSE(ScreenImage::encode(svgDrawing(target))) << target;
        EXPECT_FALSE(ScreenImage::iconPNG(svgDrawing(target), 512)) << target;
    }
    for (const char* format : {"bmp", "tiff", "ppm", "xpm", "tga"}) {
        EXPECT_FALSE(ScreenImage::encode(solidImage(40, 40, format))) << format;
    }
    // Qt writes no GIF: that one is made by hand.
    for (const std::string& image : {solidImage(40, 40, "png"), solidImage(40, 40, "jpeg"), solidImage(40, 40, "webp"),
                                     solidImage(40, 40, "ico"), gifFile(40, 40, 40, 40)}) {
        EXPECT_TRUE(ScreenImage::encode(image)) << image.substr(0, 4);
        EXPECT_TRUE(ScreenImage::iconPNG(image, 512)) << image.substr(0, 4);
    }
}

TEST(ScreenImage, EncodeHoldsWhatDecodesToTheBound) {
    // The large size stands once in the image's own fields, with a screen of 0x0, and once in the
    // screen's fields, with an image of 1x1. The bound must hold whichever of the two the decoder
    // goes by.
    for (const std::string& gif : {gifFile(0, 0, 32770, 2), gifFile(32770, 2, 1, 1)}) {
        // 6 + 4 + 3 + 1 + 8 + 1 + 6 + 6 bytes: shows that no part was cut short at a zero byte.
        ASSERT_EQ(gif.size(), 35u);
        const auto screen = ScreenImage::encode(gif);
        ASSERT_TRUE(screen);
        EXPECT_LE(std::max(screen->width, screen->height), ScreenImage::maxPixelSize);
        // Scaled by width alone, the height of 2 would fall to about 0.1, so it has to be kept at
        // 1 or more for a picture to come out.
        EXPECT_EQ(decoded(screen->jpeg).width(), ScreenImage::maxPixelSize);
    }
}

TEST(ScreenImage, IconKeepsTransparency) {
    const auto png = ScreenImage::iconPNG(solidImage(64, 64, "png", Qt::transparent), 512);
    ASSERT_TRUE(png);
    // Alpha 0 must survive here, unlike in encode, which paints white underneath.
    EXPECT_EQ(qAlpha(decoded(*png).pixel(10, 10)), 0);
}

} // namespace
} // namespace bw
