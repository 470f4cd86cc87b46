/*
 * Checks how finished slides become PNG, JPEG and PDF, and how picture files are read back.
 * Writing is tested in a fresh temporary folder for each test: a file must pass a check after it
 * is written, an existing name is never replaced, and failures are told apart by their error.
 * Encoding and PDF tests work in memory and look at the bytes. Decoding tests feed in pictures
 * encoded directly by Qt, so a mistake shared by the component's own writer and reader cannot
 * hide.
 */
#include "slide-render/SlideFiles.h"

#include "SlideTestSupport.h"
#include "slide-render/SlideDrawing.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>

#include <sys/stat.h>

namespace bw {
namespace {

namespace fs = std::filesystem;
using testsupport::noisyPicture;
using testsupport::near;
using testsupport::placed;
using testsupport::plainTheme;
using testsupport::solidPicture;

class SlideFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The template must be a writable string, because mkdtemp puts the name it chose in place
        // of the six X characters; the folder is taken from it only afterwards.
        std::string pattern = (fs::temp_directory_path() / "slide-render-XXXXXX").string();
        // A fatal failure here makes the framework skip the test body, so no test runs without its
        // folder.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::vector<std::string> names() const {
        std::vector<std::string> list;
        for (const auto& entry : fs::directory_iterator(folder_)) list.push_back(entry.path().filename().string());
        // A directory is listed in no particular order, so the names are sorted before they are
        // compared. Hidden and temporary files are listed too, which is how leftovers are noticed.
        std::sort(list.begin(), list.end());
        return list;
    }

    fs::path folder_;
};

QImage renderedSlide(std::int64_t width = 645, std::int64_t height = 1398) {
    RenderSlide slide;
    slide.headline = "Plan your week";
    slide.body = "All in one place.";
    slide.image = placed(solidPicture(300, 600, Qt::darkCyan), ImageRole::screenshot);
    RenderTheme theme = plainTheme({24.0 / 255, 43.0 / 255, 70.0 / 255, 1});
    theme.backgroundEnd = RenderColor{0.3, 0.1, 0.5, 1};
    // Dereferenced without a check, so the sizes passed in must be ones that can be rendered, both
    // above zero.
    return *SlideRenderer::render(slide, {width, height, EdgeFractions::zero()}, theme);
}

// A picture of noise, which compresses badly: a PNG far larger than a JPEG of it.
QImage noise(int width, int height) {
    // The fixed seed gives the same noise in each run, so the encoded sizes that the limit test
    // compares do not vary.
    std::mt19937 random(7);
    QImage image(width, height, QImage::Format_RGB32);
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Keeps 24 random bits for the colour and sets the alpha byte to opaque.
        for (int x = 0; x < width; ++x) row[x] = 0xff000000u | (random() & 0xffffffu);
    }
    return image;
}

std::vector<std::uint8_t> encodeWithQt(const QImage& image, const char* format) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // The result of writing is not checked: a format that Qt cannot write leaves too little for a
    // picture, and the test that decodes the bytes then fails.
    QImageWriter(&buffer, format).write(image);
    return {data.begin(), data.end()};
}

TEST_F(SlideFiles, RenderedSlidePassesAsPngAndAsJpeg) {
    const QImage slide = renderedSlide();
    SlideRenderer::write(slide, folder_ / "01.png", RenderOutput::Format::png());
    SlideRenderer::write(slide, folder_ / "02.jpg", RenderOutput::Format::jpeg(0.94));
    EXPECT_EQ(names(), (std::vector<std::string>{"01.png", "02.jpg"}));

    const auto png = SlideRenderer::loadImage(folder_ / "01.png", SlideRenderer::defaultMaxPixelSize);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->size(), QSize(645, 1398));
    // PNG loses nothing, so its pixels must match exactly. The JPEG is compared with a tolerance
    // below.
    EXPECT_EQ(png->pixel(10, 10), slide.pixel(10, 10));
    EXPECT_EQ(png->pixel(320, 1000), slide.pixel(320, 1000));
    const auto jpeg = SlideRenderer::loadImage(folder_ / "02.jpg", SlideRenderer::defaultMaxPixelSize);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->size(), QSize(645, 1398));
    EXPECT_TRUE(near(jpeg->pixelColor(320, 1000), slide.pixelColor(320, 1000), 6));
}

TEST_F(SlideFiles, FilesTheStoresWouldRefuseFailTheCheckAndStay) {
    struct Case {
        const char* name;
        QImage image;
        RenderOutput::Format format = RenderOutput::Format::png();
    };
    QImage withAlpha = solidPicture(40, 30, QColor(255, 0, 0, 128), QImage::Format_ARGB32);
    // Never given a colour space, so the written file carries no colour profile.
    QImage untagged(40, 30, QImage::Format_RGB32);
    untagged.fill(Qt::red);
    QImage displayP3 = solidPicture(40, 30, Qt::red);
    // This only relabels the picture and converts no pixels; what must be noticed is the profile,
    // not the colour values.
    displayP3.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    // A palette picture with a see-through colour: its transparency comes in a chunk of its own.
    QImage indexed(40, 30, QImage::Format_Indexed8);
    indexed.setColorTable({qRgba(255, 0, 0, 255), qRgba(0, 0, 0, 0)});
    // Fills the picture with the second palette entry, the see-through one, so the transparency is
    // really used.
    indexed.fill(1);
    indexed.setColorSpace(QColorSpace(QColorSpace::SRgb));
    const auto jpeg = RenderOutput::Format::jpeg(0.94);
    for (const Case& c : {Case{"alpha.png", withAlpha}, Case{"untagged.png", untagged}, Case{"p3.png", displayP3},
                          Case{"indexed.png", indexed}, Case{"untagged.jpg", untagged, jpeg},
                          Case{"p3.jpg", displayP3, jpeg}}) {
        try {
            // The check runs on the written file, so the call throws only after the file exists.
            // The file is left in place, as tested below the handler, and a caller that does not
            // want it must remove it.
            SlideRenderer::write(c.image, folder_ / c.name, c.format);
            ADD_FAILURE() << c.name << " passed";
        } catch (const RenderError& error) {
            EXPECT_EQ(error, RenderError::verificationFailed()) << c.name;
        }
        EXPECT_TRUE(fs::exists(folder_ / c.name)) << c.name;
    }

    // Flattened onto an opaque colour, the translucent picture passes.
    const auto flat = SlideRenderer::flatten(withAlpha, 1, 1, 1, 1);
    ASSERT_TRUE(flat);
    EXPECT_FALSE(flat->hasAlphaChannel());
    // Red at opacity 128 / 255 over white keeps 127 / 255 of the white, so green and blue come to
    // 127.
    EXPECT_TRUE(near(flat->pixelColor(5, 5), QColor(255, 127, 127)));
    EXPECT_NO_THROW(SlideRenderer::write(*flat, folder_ / "flat.png", RenderOutput::Format::png()));
    // A JPEG has no alpha channel, so the same translucent picture passes as one.
    EXPECT_NO_THROW(SlideRenderer::write(withAlpha.convertToFormat(QImage::Format_ARGB32), folder_ / "alpha.jpg",
                                         RenderOutput::Format::jpeg(0.94)));
    EXPECT_FALSE(SlideRenderer::flatten(QImage(), 1, 1, 1, 1));
}

TEST_F(SlideFiles, WriteIntoAMissingFolderWritesNothing) {
    try {
        SlideRenderer::write(renderedSlide(), folder_ / "missing" / "01.png", RenderOutput::Format::png());
        ADD_FAILURE() << "written";
    } catch (const RenderError& error) {
        // This differs from the failed check above: nothing was written, and the missing folder is
        // not created either.
        EXPECT_EQ(error, RenderError::couldNotWrite());
        EXPECT_STREQ(error.what(), "The image couldn't be written.");
    }
    EXPECT_TRUE(names().empty());
    // A null image is refused before a file appears, as the empty listing after it shows.
    EXPECT_THROW(SlideRenderer::write(QImage(), folder_ / "empty.png", RenderOutput::Format::png()), RenderError);
    EXPECT_TRUE(names().empty());
}

TEST_F(SlideFiles, WriteNeverReplacesWhatIsThere) {
    { std::ofstream(folder_ / "01.png") << "the owner's file"; }
    // The link points to a file that does not exist. A test that follows links would take the name
    // for free, and writing through the link would create the target outside the chosen name.
    fs::create_symlink(folder_ / "elsewhere.png", folder_ / "02.png");
    for (const char* name : {"01.png", "02.png"}) {
        EXPECT_THROW(SlideRenderer::write(renderedSlide(), folder_ / name, RenderOutput::Format::png()), RenderError);
    }
    // No temporary file is left behind, the file is untouched and the link still points nowhere.
    EXPECT_EQ(names(), (std::vector<std::string>{"01.png", "02.png"}));
    std::ifstream in(folder_ / "01.png");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the owner's file");
    EXPECT_FALSE(fs::exists(folder_ / "elsewhere.png"));
}

TEST(SlideEncoding, PngAndJpegBytes) {
    const QImage slide = renderedSlide(200, 300);
    const auto png = SlideRenderer::pngData(slide);
    ASSERT_TRUE(png);
    // The first four bytes of the PNG signature; a JPEG begins with FF D8, checked below.
    EXPECT_EQ(std::vector<std::uint8_t>(png->begin(), png->begin() + 4), (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'}));
    const auto fine = SlideRenderer::jpegData(slide, 0.94);
    const auto coarse = SlideRenderer::jpegData(slide, 0.35);
    ASSERT_TRUE(fine && coarse);
    EXPECT_EQ((*fine)[0], 0xFF);
    EXPECT_EQ((*fine)[1], 0xD8);
    EXPECT_GT(fine->size(), coarse->size());
    // Compares whole byte strings, so the same picture at the same quality must encode identically
    // each time. The limit test below relies on this too.
    EXPECT_EQ(SlideRenderer::encode(slide, SlideRenderer::ImageFileType::jpeg, 0.94), fine);
    EXPECT_FALSE(SlideRenderer::pngData(QImage()));
}

TEST(SlideEncoding, WithinALimitPrefersPngThenTheBestJpegThatFits) {
    const QImage picture = noise(300, 300);
    const auto png = *SlideRenderer::pngData(picture);
    const auto jpeg85 = *SlideRenderer::jpegData(picture, 0.85);
    const auto jpeg75 = *SlideRenderer::jpegData(picture, 0.75);
    // Both size checks guard the premise: only when the PNG is the largest and quality 0.75 is
    // smaller than 0.85 does the limit leave one expected answer.
    ASSERT_GT(png.size(), jpeg85.size());
    ASSERT_GT(jpeg85.size(), jpeg75.size());
    // Exactly the size of the 0.75 encoding, so the limit counts as inclusive, while the PNG and
    // the 0.85 encoding are both too large.
    const auto limit = static_cast<std::int64_t>(jpeg75.size());

    EXPECT_EQ(SlideRenderer::encodeWithinLimit(picture, limit, false), (SlideRenderer::EncodedImage{jpeg75, "jpg"}));
    // With the last argument true, the PNG is returned whatever its size, even at a limit of 0 as
    // checked below.
    EXPECT_EQ(SlideRenderer::encodeWithinLimit(picture, limit, true), (SlideRenderer::EncodedImage{png, "png"}));
    EXPECT_EQ(SlideRenderer::encodeWithinLimit(picture, static_cast<std::int64_t>(png.size()), false),
              (SlideRenderer::EncodedImage{png, "png"}));
    // No JPEG fits into zero bytes, so the answer is empty and not an oversized file.
    EXPECT_EQ(SlideRenderer::encodeWithinLimit(picture, 0, false), std::nullopt);
    EXPECT_EQ(SlideRenderer::encodeWithinLimit(picture, 0, true), (SlideRenderer::EncodedImage{png, "png"}));
    EXPECT_EQ(SlideRenderer::encodeWithinLimit(QImage(), 1 << 30, false), std::nullopt);
}

// The UTF-16 form PDF text strings carry, as a pattern of bytes.
std::string utf16(const std::string& ascii) {
    // Begins with the byte order mark for big-endian UTF-16.
    std::string out = "\xFE\xFF";
    // Each character becomes a zero byte and itself. The braces build a string of exactly two
    // characters; a literal would end at the zero. This holds for ASCII only.
    for (char c : ascii) out += std::string{'\0', c};
    return out;
}

TEST(SlidePdf, OnePagePerImageAtItsOwnSize) {
    const auto pdf = SlideRenderer::pdfData({renderedSlide(300, 200), renderedSlide(100, 400)}, "Screenshot Set");
    ASSERT_TRUE(pdf);
    const std::string text(pdf->begin(), pdf->end());
    EXPECT_TRUE(text.starts_with("%PDF-"));
    // The pattern is searched for in the raw bytes, which works only while the page entries are
    // written uncompressed and in this spacing.
    const std::regex mediaBox(R"(/MediaBox \[0 0 ([0-9.]+) ([0-9.]+)\])");
    std::vector<std::pair<double, double>> pages;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), mediaBox); it != std::sregex_iterator(); ++it) {
        pages.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    }
    // One pixel becomes one PDF unit, and the pages follow the order of the images.
    EXPECT_EQ(pages, (std::vector<std::pair<double, double>>{{300, 200}, {100, 400}}));
    EXPECT_NE(text.find("/Creator (" + utf16("SlideRender") + ")"), std::string::npos);
    EXPECT_NE(text.find("/Title (" + utf16("Screenshot Set") + ")"), std::string::npos);

    const auto untitled = SlideRenderer::pdfData({renderedSlide(300, 200)});
    ASSERT_TRUE(untitled);
    EXPECT_EQ(std::string(untitled->begin(), untitled->end()).find("/Title (" + utf16("Screenshot")),
              std::string::npos);
    EXPECT_FALSE(SlideRenderer::pdfData({}));
    // One null image fails the whole document; its page is not just left out.
    EXPECT_FALSE(SlideRenderer::pdfData({renderedSlide(300, 200), QImage()}));
}

TEST(SlideDecoding, BoundsTheLongerSide) {
    // A photo's worth of detail: a file this small claiming that many pixels would be refused.
    QImage big = noisyPicture(4000, 3000);
    const auto decoded = SlideRenderer::loadImage(encodeWithQt(big, "jpeg"), 1000);
    ASSERT_TRUE(decoded);
    // The longer side is brought to the bound and the other follows: 4000 to 1000 is a quarter, so
    // 3000 becomes 750. In the upright picture below the height is the longer side, and 300 × 1200
    // becomes 150 × 600.
    EXPECT_EQ(decoded->size(), QSize(1000, 750));
    const auto png = SlideRenderer::loadImage(encodeWithQt(solidPicture(300, 1200, Qt::red), "png"), 600);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->size(), QSize(150, 600));
    // Smaller pictures keep their size.
    EXPECT_EQ(SlideRenderer::loadImage(encodeWithQt(solidPicture(30, 20, Qt::red), "png"), 1000)->size(),
              QSize(30, 20));
    EXPECT_FALSE(SlideRenderer::loadImage(std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'a', 'n'}, 1000));
    // Empty input and a missing file give no picture, just like undecodable bytes; none of them
    // throws.
    EXPECT_FALSE(SlideRenderer::loadImage(std::vector<std::uint8_t>{}, 1000));
    EXPECT_FALSE(SlideRenderer::loadImage(fs::path("/nonexistent/slide.png"), 1000));
}

TEST_F(SlideFiles, DecodesOnlyPixelFormatsAndOnlyRegularFiles) {
    const fs::path local = folder_ / "private.png";
    const std::vector<std::uint8_t> red = encodeWithQt(solidPicture(200, 100, Qt::red), "png");
    // The stream is a temporary, so the file is flushed and closed before it is used below.
    std::ofstream(local, std::ios::binary).write(reinterpret_cast<const char*>(red.data()),
                                                 static_cast<std::streamsize>(red.size()));
    const fs::path fifo = folder_ / "pipe.png";
    // Opening a FIFO for reading waits until something opens it for writing, and nothing here
    // does. A loader that opened it would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // An SVG, named like a PNG, that draws another file into itself: read neither from bytes nor from a file,
    // and the FIFO it names is never opened (that would wait for ever).
    for (const fs::path& target : {local, fifo}) {
        const std::string svg =
            R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="200" )"
            R"(height="100"><image width="200" height="100" xlink:href=")" + target.string() + R"("/></svg>)";
        EXPECT_FALSE(SlideRenderer::loadImage(std::vector<std::uint8_t>(svg.begin(), svg.end()), 1000)) << target;
        const fs::path named = folder_ / "drawing.png";
        std::ofstream(named, std::ios::binary | std::ios::trunc) << svg;
        // The ending says PNG, but the content decides, so the drawing is refused under this name
        // as well.
        EXPECT_FALSE(SlideRenderer::loadImage(named, 1000)) << target;
    }
    // Given the FIFO directly, the loader must recognise that it is not a regular file before
    // opening it.
    EXPECT_FALSE(SlideRenderer::loadImage(fifo, 1000));
    // Qt itself reads BMP, so this shows that the loader accepts fewer formats than Qt offers.
    EXPECT_FALSE(SlideRenderer::loadImage(encodeWithQt(solidPicture(30, 20, Qt::red), "bmp"), 1000));
    // The accepted formats. WebP needs Qt's additional image format plugin, both for encoding here
    // and for decoding.
    for (const char* format : {"png", "jpeg", "webp", "ico"}) {
        const auto picture = SlideRenderer::loadImage(encodeWithQt(solidPicture(30, 20, Qt::red), format), 1000);
        ASSERT_TRUE(picture) << format;
        EXPECT_EQ(picture->size(), QSize(30, 20)) << format;
    }
}

TEST(SlideDecoding, AppliesTheOrientationTag) {
    // Left half red, right half blue; the tag says the camera was turned a quarter clockwise.
    QImage picture = solidPicture(40, 20, Qt::red);
    // The two halves differ so that the direction of the turn shows, and not only the exchanged
    // sides.
    QPainter(&picture).fillRect(20, 0, 20, 20, Qt::blue);
    std::vector<std::uint8_t> jpeg = encodeWithQt(picture, "jpeg");
    const std::uint8_t exif[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,    'M',  'M',
                                 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08, 0x00, 0x01, 0x01, 0x12, 0x00, 0x03,
                                 0x00, 0x00, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    // The tag goes directly after the two-byte start marker, ahead of the segments Qt wrote;
    // placed before the marker, it would keep the data from being recognised as a JPEG.
    jpeg.insert(jpeg.begin() + 2, std::begin(exif), std::end(exif));
    const auto upright = SlideRenderer::loadImage(jpeg, 1000);
    ASSERT_TRUE(upright);
    // The turn exchanges the sides, 40 × 20 becoming 20 × 40, and brings the left half to the top:
    // red is expected in row 5 and blue in row 35. The wide tolerance allows for JPEG's colour
    // loss.
    EXPECT_EQ(upright->size(), QSize(20, 40));
    EXPECT_TRUE(near(upright->pixelColor(10, 5), Qt::red, 30));
    EXPECT_TRUE(near(upright->pixelColor(10, 35), Qt::blue, 30));
    // Bounded after turning: the longer side is the height now.
    EXPECT_EQ(SlideRenderer::loadImage(jpeg, 20)->size(), QSize(10, 20));
}

} // namespace
} // namespace bw
