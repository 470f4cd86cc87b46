#include "imaging/ImageReading.h"

#include <QBuffer>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <stdlib.h>
#include <sys/stat.h>

namespace bw {
namespace {

std::string encoded(const QImage& image, const char* format) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return data.toStdString();
}

QImage solid(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

std::string little16(int value) { return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)}; }

// Frames of the size given at the origin of a logical screen of the size given, of two colours (black, white):
// the first frame starts with a white pixel, the others with a black one.
std::string gif(int screenWidth, int screenHeight, int frameWidth, int frameHeight, int frames) {
    std::string bytes = "GIF89a" + little16(screenWidth) + little16(screenHeight) + std::string("\x80\0\0", 3) +
                        std::string("\0\0\0\xFF\xFF\xFF", 6);
    for (int frame = 0; frame < frames; ++frame) {
        bytes += "," + little16(0) + little16(0) + little16(frameWidth) + little16(frameHeight) + std::string(1, '\0');
        // A clear code, one pixel's colour and the end, in 3-bit codes.
        bytes += frame == 0 ? std::string("\x02\x02\x4C\x01\0", 5) : std::string("\x02\x02\x44\x01\0", 5);
    }
    return bytes + ";";
}

TEST(ImageReading, RefusesWhatTheHeaderClaimsBeyondTheBudget) {
    // Each is a few dozen bytes; decoded as it claims, each would take hundreds of megabytes.
    for (const std::string& bytes : {gif(8000, 8000, 1, 1, 1), gif(8000, 8000, 1, 1, 64), gif(1, 1, 30000, 500, 1)}) {
        EXPECT_LT(bytes.size(), 2000u);
        EXPECT_FALSE(ImageReading::decode(bytes, 16384)) << bytes.size();
        EXPECT_FALSE(ImageReading::decode(bytes, 512)) << bytes.size();
    }
    // Within the budget, the same kind of file decodes.
    const auto small = ImageReading::decode(gif(300, 200, 1, 1, 64), 16384);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), QSize(300, 200));
}

TEST(ImageReading, DecodesOnlyTheFirstFrameOfAnAnimation) {
    const auto image = ImageReading::decode(gif(1, 1, 1, 1, 3), 100);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(1, 1));
    EXPECT_EQ(image->pixelColor(0, 0), QColor(Qt::white));
}

TEST(ImageReading, BoundsTheLongerSideAndPicksTheImageAsked) {
    const auto scaled = ImageReading::decode(encoded(solid(400, 100, Qt::red), "png"), 200);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->size(), QSize(200, 50));
    EXPECT_EQ(ImageReading::decode(encoded(solid(40, 10, Qt::red), "jpeg"), 200)->size(), QSize(40, 10));
    EXPECT_FALSE(ImageReading::decode(encoded(solid(40, 10, Qt::red), "png"), 0));
    EXPECT_FALSE(ImageReading::decode(encoded(solid(40, 10, Qt::red), "png"), 200, 1));
    EXPECT_FALSE(ImageReading::decode("", 200));
}

// Every format gives the same bounded size (the shorter side rounded to the nearest pixel) and keeps its
// colour, whether its reader scales as it decodes or the whole picture is scaled after: a phone's screen
// capture, a picture whose shorter side falls between two pixels, and a blank picture at the decoding budget.
TEST(ImageReading, BoundedPicturesOfEveryFormatKeepTheirShapeAndColour) {
    struct Row {
        QSize stored;
        int bound;
        QSize expected;
    };
    const Row rows[] = {
        {{2796, 1290}, 1568, {1568, 723}},   {{1290, 2796}, 512, {236, 512}}, {{300, 199}, 200, {200, 133}},
        {{2048, 2048}, 16384, {2048, 2048}}, {{2048, 2048}, 512, {512, 512}},
    };
    for (const char* format : {"png", "jpeg", "webp"}) {
        for (const Row& row : rows) {
            const auto image = ImageReading::decode(
                encoded(solid(row.stored.width(), row.stored.height(), Qt::blue), format), row.bound);
            ASSERT_TRUE(image) << format << " " << row.stored.width() << "x" << row.stored.height();
            EXPECT_EQ(image->size(), row.expected) << format << " " << row.stored.width() << "x" << row.stored.height();
            const QColor middle = image->pixelColor(image->width() / 2, image->height() / 2);
            EXPECT_LE(std::abs(middle.blue() - 255) + middle.red() + middle.green(), 12) << format;
        }
    }
}

TEST(ImageReading, ReadsOnlyRegularFilesWithinTheBound) {
    char pattern[] = "/tmp/image-reading-XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(pattern);
    const std::filesystem::path file = folder / "picture.webp";
    std::ofstream(file, std::ios::binary) << encoded(solid(30, 20, Qt::blue), "png");
    const auto image = ImageReading::decodeFile(file, 1000);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(30, 20));
    const std::filesystem::path fifo = folder / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(ImageReading::decodeFile(fifo, 1000));
    EXPECT_FALSE(ImageReading::decodeFile(folder, 1000));
    EXPECT_FALSE(ImageReading::decodeFile(folder / "missing.png", 1000));
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace bw
