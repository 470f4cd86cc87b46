#include "imaging/ImageReading.h"

#include "imaging/PngReading.h"
#include "imaging/testing/HostileImages.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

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

// Files under 64 KiB made to cost a reader the most: each is refused, or decodes to the bounded picture it
// declares (of nothing but its pixels: text, profiles beyond the bound, animation frames and unknown chunks are
// skipped).
TEST(ImageReading, HostileSmallFilesAreRefusedOrDecodeToTheirBoundedPicture) {
    using namespace testsupport::hostile;
    struct Row {
        const char* name;
        std::string bytes;
        QSize expected; // empty: refused
    };
    const PngShape small{16, 16, 8, 2};
    const PngShape rgba8{2048, 2048, 8, 6};
    const std::string progressive = progressiveBlankJpeg(2048, 2048);
    int repeats = 0; // the most scans repeated that the budget allows
    while (ImageBudget::allowsScans(jpegScanWork(withLastScanRepeated(progressive, repeats + 1)))) ++repeats;
    const Row rows[] = {
        {"16-bit RGBA PNG of a tablet's screen", png({2048, 2048, 16, 6}), {512, 512}},
        {"16-bit RGBA PNG", png({1448, 1448, 16, 6}), {512, 512}},
        {"1-bit grey PNG beyond the budget", png({3300, 3300, 1, 0, false, 0}), {}},
        {"PNG of 4 Mi rows of a pixel each", png({1, 4'194'304, 1, 0, false, 0}), {}},
        {"PNG of 150000 rows of a pixel each", png({1, 150'000, 1, 0, false, 0}), {1, 512}},
        {"interlaced 16-bit RGBA PNG", png({1448, 1448, 16, 6, true}), {512, 512}},
        {"8-bit RGBA PNG at the budget", png(rgba8), {512, 512}},
        {"long thin PNG", png({1000000, 4, 8, 6}), {512, 1}},
        {"1-bit grey PNG", png({2048, 2048, 1, 0, false, 0}), {512, 512}},
        {"PNG of 8 compressed texts of 8 MB", png(small, textChunks(8, 7'990'000)), {16, 16}},
        {"PNG of 8 international texts of 8 MB", png(small, textChunks(8, 7'990'000, true)), {16, 16}},
        {"PNG of an 8 MB colour profile", png(small, iccChunk(7'990'000)), {16, 16}},
        {"PNG of 5000 unknown chunks", png(small, unknownChunks(5000, 0)), {16, 16}},
        {"PNG in 2000 data chunks", png(rgba8, {}, {}, 8), {512, 512}},
        {"animated PNG", png(rgba8, animationControl(2), animationFrames(rgba8, 2)), {512, 512}},
        {"icon of a 1-bit PNG beyond the budget", iconOf(png({3300, 3300, 1, 0, false, 0})), {}},
        {"icon of a 16-bit PNG", iconOf(png({2048, 2048, 16, 6})), {512, 512}},
        {"progressive JPEG of a thousand scans", jpegOfManyScans(2048, 2048, 60'000), {}},
        {"progressive JPEG of its usual scans", progressive, {512, 512}},
        {"progressive JPEG at the scan budget", withLastScanRepeated(progressive, repeats), {512, 512}},
        {"progressive JPEG a scan beyond the budget", withLastScanRepeated(progressive, repeats + 1), {}},
        {"blank GIF at the budget", blankGif(2048, 2048), {512, 512}},
        {"blank lossless WebP at the budget",
         testsupport::hostile::encoded(blank(2048, 2048), "webp", 100),
         {512, 512}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_LT(row.bytes.size(), 64u * 1024);
        const auto image = ImageReading::decode(row.bytes, 512);
        if (row.expected.isEmpty()) {
            EXPECT_FALSE(image);
        } else {
            ASSERT_TRUE(image);
            EXPECT_EQ(image->size(), row.expected);
            EXPECT_FALSE(image->colorSpace().isValid());
            EXPECT_TRUE(image->text().isEmpty());
        }
    }
}

// A picture of four quadrants: red, green, blue and half-transparent white, with grey's own shades for grey.
QImage quadrants(QImage::Format format) {
    QImage image(40, 30, QImage::Format_ARGB32);
    const QRgb colours[] = {qRgba(255, 0, 0, 255), qRgba(0, 255, 0, 255), qRgba(0, 0, 255, 255),
                            qRgba(255, 255, 255, 128)};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, colours[(y >= 15 ? 2 : 0) + (x >= 20 ? 1 : 0)]);
    }
    return image.convertToFormat(format);
}

// Every depth and colour type Qt writes (grey of 1, 8 and 16 bits, palettes, RGB and RGBA of 8 and 16 bits)
// decodes to the colours written.
TEST(PngReading, EveryDepthAndColourTypeKeepsItsColours) {
    for (const QImage::Format format :
         {QImage::Format_Mono, QImage::Format_Grayscale8, QImage::Format_Grayscale16, QImage::Format_Indexed8,
          QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_RGBX64, QImage::Format_RGBA64}) {
        SCOPED_TRACE(static_cast<int>(format));
        const QImage written = quadrants(format);
        const auto image = PngReading::decode(encoded(written, "png"), 40, 30);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->size(), written.size());
        EXPECT_EQ(image->hasAlphaChannel(), written.hasAlphaChannel());
        for (const QPoint point : {QPoint(0, 0), QPoint(39, 0), QPoint(0, 29), QPoint(39, 29), QPoint(25, 20)}) {
            const QRgb expected = written.pixel(point);
            const QRgb decoded = image->pixel(point);
            EXPECT_LE(
                std::max({std::abs(qRed(decoded) - qRed(expected)), std::abs(qGreen(decoded) - qGreen(expected)),
                          std::abs(qBlue(decoded) - qBlue(expected)), std::abs(qAlpha(decoded) - qAlpha(expected))}),
                1)
                << point.x() << "," << point.y();
        }
    }
}

// A picture is read as its file says its colours are meant, as Qt's own reader reads them: a colour profile, the
// sRGB mark, or a gamma.
TEST(PngReading, KeepsTheColourSpaceTheFileNames) {
    QImage wide = quadrants(QImage::Format_RGB32);
    wide.setColorSpace(QColorSpace::DisplayP3);
    const auto profiled = PngReading::decode(encoded(wide, "png"), 40, 30);
    ASSERT_TRUE(profiled);
    EXPECT_EQ(profiled->colorSpace(), QColorSpace(QColorSpace::DisplayP3));

    using namespace testsupport::hostile;
    const auto marked = PngReading::decode(png({4, 4, 8, 2}, pngChunk("sRGB", std::string(1, '\0'))), 4, 4);
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->colorSpace(), QColorSpace(QColorSpace::SRgb));
    const auto gamma = PngReading::decode(png({4, 4, 8, 2}, pngChunk("gAMA", big32(45455))), 4, 4);
    ASSERT_TRUE(gamma);
    EXPECT_EQ(gamma->colorSpace(), QColorSpace(QColorSpace::Primaries::SRgb, 1 / 0.45455f));
    // What Qt's reader gives for the same files.
    for (const std::string& bytes : {encoded(wide, "png"), png({4, 4, 8, 2}, pngChunk("gAMA", big32(45455)))}) {
        EXPECT_EQ(PngReading::decode(bytes, 40, 30)->colorSpace(),
                  QImage::fromData(QByteArray::fromStdString(bytes), "png").colorSpace());
    }
}

TEST(PngReading, RefusesWhatIsLargerThanAskedCutShortOrDamaged) {
    using namespace testsupport::hostile;
    const std::string bytes = encoded(quadrants(QImage::Format_RGB32), "png");
    EXPECT_TRUE(PngReading::decode(bytes, 40, 30));
    EXPECT_FALSE(PngReading::decode(bytes, 39, 30));
    EXPECT_FALSE(PngReading::decode(bytes, 40, 29));
    EXPECT_FALSE(PngReading::decode(bytes.substr(0, bytes.size() - 20), 40, 30));
    std::string damaged = bytes;
    damaged[damaged.find("IDAT") + 8] ^= 0x55;
    EXPECT_FALSE(PngReading::decode(damaged, 40, 30));
    EXPECT_FALSE(PngReading::decode(encoded(quadrants(QImage::Format_RGB32), "jpeg"), 40, 30));
    EXPECT_FALSE(PngReading::decode("", 40, 30));
}

// A PNG of `width` × `height` whose filtered rows are `rows` (each with its filter byte, pass by pass when
// `interlaced`) as they stand, the compressed data split into chunks of `idatSize` bytes. A palette picture gets
// a palette of every index its depth has, and transparency for the first ones when `transparent`.
std::string pngOfRows(int width, int height, int depth, int colourType, const std::string& rows,
                      std::size_t idatSize = 1 << 20, bool transparent = false, bool interlaced = false) {
    using namespace testsupport::hostile;
    std::string header = big32(width) + big32(height);
    header += static_cast<char>(depth);
    header += static_cast<char>(colourType);
    header += std::string(2, '\0');
    header += static_cast<char>(interlaced ? 1 : 0);
    std::string bytes = "\x89PNG\r\n\x1A\n" + pngChunk("IHDR", header);
    if (colourType == 3) {
        std::string palette;
        for (int i = 0; i < (1 << depth); ++i)
            palette += {static_cast<char>(i * 7), static_cast<char>(255 - i), static_cast<char>(i * 3)};
        bytes += pngChunk("PLTE", palette);
        if (transparent) bytes += pngChunk("tRNS", std::string("\x00\x40\x80", 3));
    }
    const std::string pixels = deflated({{rows, 1}});
    for (std::size_t at = 0; at < pixels.size(); at += idatSize)
        bytes += pngChunk("IDAT", std::string_view(pixels).substr(at, idatSize));
    return bytes + pngChunk("IEND", "");
}

// Rows of noise, each behind its filter byte: every filter, alone and several rows running (rows filtered alike
// one after another are undone together), so that every byte of every filter's arithmetic is used.
std::string noisyRows(int height, std::size_t rowBytes) {
    static constexpr char filters[] = {0, 1, 2, 3, 4, 4, 4, 1, 1, 3, 3, 2, 4, 0, 4};
    std::string rows;
    std::uint32_t state = 2024;
    for (int y = 0; y < height; ++y) {
        rows += filters[y % sizeof filters];
        for (std::size_t i = 0; i < rowBytes; ++i) {
            state = state * 1664525u + 1013904223u;
            rows += static_cast<char>(state >> 24);
        }
    }
    return rows;
}

// The noisy rows of a picture of `bitsPerPixel`, pass by pass when `interlaced` (a pass without pixels has none).
std::string noisyPasses(int width, int height, int bitsPerPixel, bool interlaced) {
    const auto rowBytes = [&](int pixels) { return (static_cast<std::size_t>(pixels) * bitsPerPixel + 7) / 8; };
    if (!interlaced) return noisyRows(height, rowBytes(width));
    static constexpr int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                         {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    std::string rows;
    for (const auto& pass : passes) {
        const int passWidth = width > pass[0] ? (width - pass[0] + pass[2] - 1) / pass[2] : 0;
        const int passHeight = height > pass[1] ? (height - pass[1] + pass[3] - 1) / pass[3] : 0;
        if (passWidth > 0 && passHeight > 0) rows += noisyRows(passHeight, rowBytes(passWidth));
    }
    return rows;
}

// Pictures are read at once, filters undone and pixels converted by this reader itself: at every depth and colour
// type, for every filter, interlaced or not, they come out exactly as Qt's own reader (libpng's) reads them,
// whatever the chunks their data is split into.
TEST(PngReading, PicturesReadAtOnceAreThePixelsQtReads) {
    struct Kind {
        int colourType;
        int depth;
        bool transparent;
    };
    const Kind kinds[] = {{0, 1, false}, {0, 2, false},  {0, 4, false}, {0, 8, false}, {0, 16, false},
                          {2, 8, false}, {2, 16, false}, {3, 1, false}, {3, 2, false}, {3, 4, false},
                          {3, 8, false}, {3, 8, true},   {4, 8, false}, {4, 16, false}, {6, 8, false},
                          {6, 16, false}};
    const int width = 37, height = 31;
    for (const auto& [kind, interlaced] : [&] {
             std::vector<std::pair<Kind, bool>> all;
             for (const Kind& kind : kinds) all.insert(all.end(), {{kind, false}, {kind, true}});
             return all;
         }()) {
        SCOPED_TRACE(std::to_string(kind.colourType) + "/" + std::to_string(kind.depth) +
                     (kind.transparent ? " transparent" : "") + (interlaced ? " interlaced" : ""));
        const int channels = std::map<int, int>{{0, 1}, {2, 3}, {3, 1}, {4, 2}, {6, 4}}.at(kind.colourType);
        const std::string rows = noisyPasses(width, height, channels * kind.depth, interlaced);
        const bool alpha = kind.colourType >= 4 || kind.transparent;
        const QImage::Format format = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
        // A palette picture's indices are what a grey picture of the same rows reads as its levels (Qt's reader
        // makes the first entry of a full palette transparent where the file says nothing of transparency).
        const int greyType = kind.colourType == 3 ? 0 : kind.colourType;
        const std::string levels = pngOfRows(width, height, kind.depth, greyType, rows, 1 << 20, false, interlaced);
        QImage expected = QImage::fromData(QByteArray::fromStdString(levels), "png").convertToFormat(format);
        if (kind.colourType == 3) {
            for (int y = 0; y < expected.height(); ++y) {
                for (int x = 0; x < expected.width(); ++x) {
                    const int index = qRed(expected.pixel(x, y)) / (255 / ((1 << kind.depth) - 1));
                    const int opacity = kind.transparent && index < 3 ? index * 0x40 : 255;
                    expected.setPixel(x, y, qRgba((index * 7) & 0xFF, 255 - index, (index * 3) & 0xFF, opacity));
                }
            }
        }
        ASSERT_FALSE(expected.isNull());
        for (const std::size_t idatSize : {std::size_t{1} << 20, std::size_t{7}}) {
            const auto image = PngReading::decode(pngOfRows(width, height, kind.depth, kind.colourType, rows, idatSize,
                                                            kind.transparent, interlaced),
                                                  width, height);
            ASSERT_TRUE(image);
            EXPECT_EQ(image->hasAlphaChannel(), alpha);
            EXPECT_EQ(image->convertToFormat(format), expected);
        }
    }
}

// What the reader refuses of pixels it reads at once, as libpng does: a filter PNG has not, pixels inflating to
// less than the rows, a data chunk whose CRC is wrong. More data than the rows is left unread.
TEST(PngReading, PicturesReadAtOnceRefuseWhatLibpngRefuses) {
    const int width = 20, height = 9;
    const std::string rows = noisyRows(height, width * 8);
    ASSERT_TRUE(PngReading::decode(pngOfRows(width, height, 16, 6, rows), width, height));
    std::string badFilter = rows;
    badFilter[(width * 8 + 1) * 5] = 5;
    EXPECT_FALSE(PngReading::decode(pngOfRows(width, height, 16, 6, badFilter), width, height));
    EXPECT_FALSE(PngReading::decode(pngOfRows(width, height, 16, 6, rows.substr(0, rows.size() - 1)), width, height));
    std::string damaged = pngOfRows(width, height, 16, 6, rows, 100);
    damaged[damaged.rfind("IDAT") + 10] ^= 0x01;
    EXPECT_FALSE(PngReading::decode(damaged, width, height));
    const auto longer = PngReading::decode(pngOfRows(width, height, 16, 6, rows + "more"), width, height);
    ASSERT_TRUE(longer);
    EXPECT_EQ(*longer, *PngReading::decode(pngOfRows(width, height, 16, 6, rows), width, height));
}

// Scaling works on premultiplied pixels; the colour of a half-transparent picture comes through unchanged.
TEST(ImageReading, ScaledTransparentPicturesKeepTheirColour) {
    QImage picture(400, 100, QImage::Format_ARGB32);
    picture.fill(QColor(255, 0, 0, 128));
    for (const char* format : {"png", "webp"}) {
        const auto image = ImageReading::decode(encoded(picture, format), 200);
        ASSERT_TRUE(image) << format;
        EXPECT_EQ(image->size(), QSize(200, 50)) << format;
        const QColor middle = image->pixelColor(100, 25);
        // WebP is lossy here: a colour is near what was drawn.
        EXPECT_GE(middle.red(), 253) << format;
        EXPECT_LE(middle.green() + middle.blue(), 2) << format;
        EXPECT_NEAR(middle.alpha(), 128, 1) << format;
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
