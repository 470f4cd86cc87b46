/*
 * Checks how a slide is drawn and how an owner's picture gets into the screen library. The
 * renderer tests build artwork in memory and look at the returned image, its text and screen
 * rectangles and its overflow flag. The importer tests encode pictures, hand the bytes to an
 * importer over an in-memory store and a temporary library, then read both back. A refused or
 * failed import must leave neither a record nor a file, so the tests look in both places. Large
 * generated pictures mark the border between files that are merely big or well packed and those
 * that cost too much to decode.
 */
#include "base/Text.h"
#include "core/ScreenCapture.h"
#include "core/ProductDraft.h"
#include "evolution/ScreenImporter.h"
#include "evolution/ScreenshotRenderer.h"
#include "evolution/ScreenshotStory.h"
#include "evolution/tests/EvolutionTestSupport.h"
#include "imaging/ImageReading.h"
#include "imaging/testing/HostileImages.h"
#include "imaging/testing/NoisyPicture.h"

#include <QBuffer>
#include <QImageWriter>

#include <cstring>
#include <set>
#include <string_view>
#include <utility>

#include <stdlib.h>

namespace bw {
namespace {

using namespace testsupport;

QImage screenImage(int width, int height, QColor color = Qt::darkGreen) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// A flat background, white text and a visible headline are the defaults; tests change single
// fields on the result, so what they change is what they test.
SlideArtwork artwork(std::string headline, std::string subline, QImage screen = screenImage(120, 260)) {
    return SlideArtwork{.headline = std::move(headline),
                        .subline = std::move(subline),
                        .screen = std::move(screen),
                        .background = "#102030",
                        .gradientEnd = std::nullopt,
                        .foreground = "#FFFFFF",
                        .plainScreen = false};
}

// Returns the kind of error, or couldNotRender when nothing was thrown. The callers expect
// invalidSize, so a size that is wrongly accepted still fails their comparison.
ScreenshotRenderError::Kind renderFailure(std::int64_t width, std::int64_t height) {
    try {
        ScreenshotRenderer::render(artwork("A", ""), width, height);
    } catch (const ScreenshotRenderError& error) {
        return error.kind();
    }
    return ScreenshotRenderError::Kind::couldNotRender;
}

// The limits hold for each side separately and include both ends: 0, -1 and 7681 are refused,
// while 1 and 7680 are drawn at exactly that size.
TEST(ScreenshotRenderer, SizesOutsideOneTo7680AreRefused) {
    EXPECT_EQ(renderFailure(0, 100), ScreenshotRenderError::Kind::invalidSize);
    EXPECT_EQ(renderFailure(7681, 100), ScreenshotRenderError::Kind::invalidSize);
    EXPECT_EQ(renderFailure(100, -1), ScreenshotRenderError::Kind::invalidSize);
    EXPECT_EQ(ScreenshotRenderer::render(artwork("A", ""), 1, 1).image.size(), QSize(1, 1));
    EXPECT_EQ(ScreenshotRenderer::render(artwork("A", ""), 7680, 4).image.size(), QSize(7680, 4));
    EXPECT_EQ(ScreenshotRenderError::invalidSize().sentence(), "The output size is invalid.");
}

TEST(ScreenshotRenderer, ThemeFallsBackOnUnreadableColours) {
    SlideArtwork slide = artwork("A", "");
    RenderTheme theme = slide.theme();
    EXPECT_EQ(theme.text, RenderColor::white());
    // The secondary colour is the text colour at 86 percent opacity, not a colour of its own.
    EXPECT_EQ(theme.secondaryText, (RenderColor{1, 1, 1, 0.86}));
    EXPECT_EQ(theme.accent, RenderColor::white());
    // Unreadable values never throw. Text falls back to white and the background to a fixed blue,
    // but a bad gradient end means no gradient instead of a substitute colour.
    slide.foreground = "not a colour";
    slide.background = "#12";
    slide.gradientEnd = "nope";
    theme = slide.theme();
    EXPECT_EQ(theme.text, RenderColor::white());
    EXPECT_EQ(theme.background, *RenderColor::fromHex("#182B46"));
    EXPECT_FALSE(theme.backgroundEnd);
    // A colour without the leading # is still read, so this isn't another fallback case.
    slide.gradientEnd = "000000";
    EXPECT_EQ(slide.theme().backgroundEnd, RenderColor::black());
}

TEST(ScreenshotRenderer, TextAndScreenRectangles) {
    const RenderedSlide portrait = ScreenshotRenderer::render(artwork("Plan your day", "Every habit"), 600, 1200);
    EXPECT_EQ(portrait.image.size(), QSize(600, 1200));
    EXPECT_FALSE(portrait.textOverflows);
    EXPECT_GT(portrait.textRect.height, 0);
    EXPECT_GT(portrait.screenRect.minY(), portrait.textRect.minY());

    // Without words the text area keeps its width and collapses to height 0, so code that uses the
    // rectangle must expect an empty one.
    const RenderedSlide empty = ScreenshotRenderer::render(artwork("", ""), 600, 1200);
    EXPECT_GT(empty.textRect.width, 0);
    EXPECT_EQ(empty.textRect.height, 0);

    // A run of 400 letters offers no place to break within 60 pixels. Overflow is reported as a
    // flag on a full-size picture, not as an exception; the caller decides what to do with it.
    const RenderedSlide crowded =
        ScreenshotRenderer::render(artwork(std::string(400, 'W') + " words that never end", "More"), 60, 90);
    EXPECT_TRUE(crowded.textOverflows);
    EXPECT_EQ(crowded.image.size(), QSize(60, 90));
}

TEST(ScreenshotRenderer, PlainScreenOnWhiteIsAnOpaqueCopy) {
    // The left half is red and the right half transparent. The output has the same 40 × 30 size,
    // so pixels can be compared at the same coordinates.
    QImage transparent(40, 30, QImage::Format_ARGB32);
    transparent.fill(Qt::transparent);
    for (int x = 0; x < 20; ++x)
        for (int y = 0; y < 30; ++y) transparent.setPixelColor(x, y, Qt::red);
    SlideArtwork plain = artwork("Ignored", "Ignored", transparent);
    plain.background = "#FFFFFF";
    plain.plainScreen = true;
    const RenderedSlide rendered = ScreenshotRenderer::render(plain, 40, 30);
    // Headline and subline are set, yet a plain screen draws neither, and the rectangle stays at
    // its default.
    EXPECT_EQ(rendered.textRect, RenderRect{});
    EXPECT_FALSE(rendered.textOverflows);
    EXPECT_FALSE(rendered.image.hasAlphaChannel());
    EXPECT_EQ(rendered.image.pixelColor(5, 5), QColor(Qt::red));
    // This point lies in the transparent half, where the white background has to show through.
    EXPECT_EQ(rendered.image.pixelColor(35, 25), QColor(Qt::white));

    TemporaryFolder folder;
    EXPECT_NO_THROW(ScreenshotRenderer::write(rendered.image, folder.path() / "plain.png", false));
    try {
        // The writer doesn't create parent folders; a missing one is reported as couldNotWrite.
        ScreenshotRenderer::write(rendered.image, folder.path() / "missing" / "plain.png", false);
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const ScreenshotRenderError& error) {
        EXPECT_EQ(error.kind(), ScreenshotRenderError::Kind::couldNotWrite);
    }
}

// A file's bytes, copied in one go (store-sized pictures are tens of megabytes).
std::vector<std::uint8_t> bytesOf(std::string_view file) {
    std::vector<std::uint8_t> bytes(file.size());
    // An empty vector may return a null pointer, which memcpy must not receive even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(bytes.data(), file.data(), file.size());
    return bytes;
}

// Uses a writer rather than QImage::save because only the writer can attach a transformation. The
// pixels stay as they are and the turn is stored as a tag. The check inside is an EXPECT, since an
// ASSERT can't be used in a function that returns a value.
std::vector<std::uint8_t> encoded(const QImage& image, const char* format,
                                  QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setTransformation(turn);
    EXPECT_TRUE(writer.write(image));
    return bytesOf(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

class ScreenImporterTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    TestEnvironment env;
    std::shared_ptr<PortfolioStore> store = PortfolioStore::inMemory();
    ScreenLibrary library{folder.path() / "Screens"};
    Surface surface;

    // Saving returns just the product's identifier, so the portfolio is read back to get the
    // surface as it was stored, with the identifier that captures will refer to. The draft
    // declares one identifier, so the surface is the first.
    void SetUp() override {
        const Uuid product = store->saveProduct(
            ProductDraft{.name = "Tally", .summary = "Counts.", .identifiers = {{SurfaceKind::iPhone, "com.t"}}},
            std::nullopt, *env.now);
        for (auto& entry : store->fetchPortfolioEntries()) {
            if (entry.id() == product) surface = entry.surfaces.at(0);
        }
    }
    // Each call makes a new importer; what carries over between imports is the store and the
    // library they share.
    ScreenshotScreenImporter importer() { return ScreenshotScreenImporter(store, library, env.engine()); }
    // Turns the outcome into text. "imported" matches none of the expected sentences, so an import
    // that wrongly succeeds shows up as a plain mismatch.
    std::string failure(const std::vector<std::uint8_t>& bytes, ScreenshotDevice device = ScreenshotDevice::iPhone) {
        try {
            importer().importScreen(bytes, surface, device);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "imported";
    }
    // The root may not exist before the first save, and the iterator would throw on it. Folders
    // aren't counted, so an empty product folder doesn't matter.
    std::size_t filesInLibrary() {
        std::size_t count = 0;
        if (!std::filesystem::exists(library.root())) return 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(library.root()))
            count += entry.is_regular_file() ? 1 : 0;
        return count;
    }
};

TEST_F(ScreenImporterTest, TransparentPictureIsStoredOpaqueAtItsOwnSize) {
    QImage picture(129, 280, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    const auto note = importer().importScreen(encoded(picture, "png"), surface, ScreenshotDevice::iPhone);
    // A returned note is advice and not a refusal: the picture is stored all the same, at its own
    // size.
    EXPECT_EQ(note, "This image will be scaled to the store size.");
    const auto captures = store->fetchScreenCaptures();
    ASSERT_EQ(captures.size(), 1u);
    const ScreenCapture& capture = captures[0];
    EXPECT_EQ(capture.source, ScreenSource::owner);
    EXPECT_EQ(capture.deviceClass, ScreenshotDevice::iPhone);
    EXPECT_EQ(capture.surfaceID, surface.id);
    EXPECT_EQ(capture.pixelWidth, 129);
    EXPECT_EQ(capture.pixelHeight, 280);
    EXPECT_TRUE(capture.isCurrent);
    // The stored name is relative to the library, with the product's identifier as its folder.
    EXPECT_TRUE(text::startsWith(capture.fileName, surface.productID.text() + "/"));
    EXPECT_TRUE(text::endsWith(capture.fileName, ".png"));
    const QImage stored(QString::fromStdString(library.fileURL(capture.fileName)->string()));
    EXPECT_FALSE(stored.hasAlphaChannel());
    EXPECT_EQ(stored.size(), QSize(129, 280));
    // A point near the middle of the picture. Transparent areas have to come out white, not the
    // black that dropping the alpha channel would leave.
    EXPECT_EQ(stored.pixelColor(60, 140), QColor(Qt::white));
}

TEST_F(ScreenImporterTest, TurnedJpegIsStoredUpright) {
    // Stored 280 × 129 with a tag that turns it a quarter: upright it is a 129 × 280 phone screen.
    const QImage sideways = screenImage(280, 129);
    importer().importScreen(encoded(sideways, "jpeg", QImageIOHandler::TransformationRotate90), surface,
                            ScreenshotDevice::iPhone);
    const auto captures = store->fetchScreenCaptures();
    ASSERT_EQ(captures.size(), 1u);
    // The record and the file must both hold the turned size; if just one of them were upright,
    // the recorded size would contradict the picture.
    EXPECT_EQ(captures[0].pixelWidth, 129);
    EXPECT_EQ(captures[0].pixelHeight, 280);
    EXPECT_EQ(QImage(QString::fromStdString(library.fileURL(captures[0].fileName)->string())).size(),
              QSize(129, 280));
}

TEST_F(ScreenImporterTest, RefusedPicturesWriteNothing) {
    const std::string tooLarge = "Choose a PNG or JPEG image under 64 MB and 60 megapixels.";
    // One byte over the limit. The next case is tiny but unreadable and gets the same sentence.
    EXPECT_EQ(failure(std::vector<std::uint8_t>(ScreenshotScreenImporter::maximumBytes + 1, 0)), tooLarge);
    EXPECT_EQ(failure({1, 2, 3}), tooLarge);
    EXPECT_EQ(failure(encoded(screenImage(100, 100), "png")),
              "This image's shape doesn't match iPhone. Add a real iPhone screen.");
    // The picture has 38.4 million pixels, under the 60 megapixel limit, and a shape that suits a
    // Mac, so the length of its longer side is what gets it refused.
    EXPECT_EQ(failure(encoded(testsupport::noisyPicture(7840, 4900), "jpeg"), ScreenshotDevice::mac), // 16:10, one side over 7680
              "The output size is invalid.");
    EXPECT_TRUE(store->fetchScreenCaptures().empty());
    EXPECT_EQ(filesInLibrary(), 0u);
}

// Every store screenshot size of every rule is read, however well its file packs: flat (the smallest files, each
// row filtered the costliest way) and detailed (every pixel its own colour), at 8 and 16 bits a channel, as PNG
// and as JPEG.
TEST_F(ScreenImporterTest, EveryStoreScreenshotSizeIsReadFlatOrDetailedAt8Or16Bits) {
    namespace hostile = testsupport::hostile;
    // Rules may share a size; the set keeps each one once, so no size is encoded and decoded
    // twice.
    std::set<std::pair<std::int64_t, std::int64_t>> sizes;
    for (const ScreenshotRule& rule : ScreenshotRules::all()) {
        for (const ScreenshotSize& size : rule.sizes) sizes.emplace(size.width, size.height);
    }
    // Without this an empty rule list would let the loop below pass without testing anything.
    ASSERT_GE(sizes.size(), 20u);
    for (const auto& [width, height] : sizes) {
        const auto w = static_cast<std::uint32_t>(width);
        const auto h = static_cast<std::uint32_t>(height);
        const QImage detailed = testsupport::noisyPicture(static_cast<int>(width), static_cast<int>(height));
        // In the generated PNGs the numbers after the size are the bits per channel and the PNG
        // colour type, 2 for RGB and 6 for RGBA; the last flag turns on interlacing.
        const std::pair<const char*, std::vector<std::uint8_t>> files[] = {
            {"flat 8-bit PNG", bytesOf(hostile::png({w, h, 8, 2}))},
            {"flat 16-bit RGBA PNG", bytesOf(hostile::png({w, h, 16, 6}))},
            {"flat interlaced 16-bit RGBA PNG", bytesOf(hostile::png({w, h, 16, 6, true}))},
            {"flat JPEG", encoded(hostile::blank(static_cast<int>(width), static_cast<int>(height)), "jpeg")},
            // Stored without compression, which their noise would barely have allowed anyway.
            {"detailed 8-bit PNG", bytesOf(hostile::encoded(detailed, "png", 100))},
            {"detailed 16-bit PNG", bytesOf(hostile::encoded(detailed.convertToFormat(QImage::Format_RGBX64), "png", 100))},
            {"detailed JPEG", encoded(detailed, "jpeg")},
        };
        for (const auto& [kind, bytes] : files) {
            SCOPED_TRACE(std::string(kind) + " " + std::to_string(width) + "x" + std::to_string(height) + " of " +
                         std::to_string(bytes.size()) + " bytes");
            ASSERT_LE(bytes.size(), ScreenshotScreenImporter::maximumBytes);
            // The budget check is asked separately before decoding, so a failure tells whether the
            // file was refused for its cost or couldn't be read.
            EXPECT_EQ(ImageReading::budgetRefusal(std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                                                   bytes.size())),
                      std::nullopt);
            const std::optional<QImage> picture = ScreenshotRenderer::loadImage(bytes);
            // Stops here on failure, because the next line dereferences the picture.
            ASSERT_TRUE(picture);
            EXPECT_EQ(picture->size(), QSize(static_cast<int>(width), static_cast<int>(height)));
        }
    }
}

// The owner's own files as the owner's screens are: a white settings screen of an iPad, and an iPhone's screen at
// 16 bits a channel with transparency, each packed into a few dozen kilobytes.
TEST_F(ScreenImporterTest, WellPackedRealScreenshotsAreAdded) {
    QImage settings(2064, 2752, QImage::Format_RGB32);
    settings.fill(Qt::white);
    // The lines run from y = 300 to 300 + 11 × 180 = 2280, well inside the picture's height of
    // 2752.
    for (int row = 0; row < 12; ++row) { // grouped rows of a settings list, parted by hairlines
        const int top = 300 + row * 180;
        for (int x = 80; x < 1984; ++x) settings.setPixel(x, top, qRgb(0xE5, 0xE5, 0xEA));
    }
    const std::vector<std::uint8_t> ipad = encoded(settings, "png");
    // About 5.7 million pixels in under 64 KB. The limit proves that the sample really is as well
    // packed as the test needs.
    EXPECT_LT(ipad.size(), 64u * 1024);
    // No note comes back, so the size needs no scaling.
    EXPECT_EQ(importer().importScreen(ipad, surface, ScreenshotDevice::iPad), std::nullopt);

    QImage phone(1179, 2556, QImage::Format_RGBA64);
    phone.fill(QColor(250, 250, 252));
    // The top 140 rows are partly transparent, so this file also has to be flattened during the
    // import.
    for (int y = 0; y < 140; ++y) {
        for (int x = 0; x < 1179; ++x) phone.setPixelColor(x, y, QColor(0, 122, 255, 200));
    }
    const std::vector<std::uint8_t> iphone = encoded(phone, "png");
    EXPECT_LT(iphone.size(), 96u * 1024);
    EXPECT_EQ(importer().importScreen(iphone, surface, ScreenshotDevice::iPhone), std::nullopt);
    const auto captures = store->fetchScreenCaptures();
    ASSERT_EQ(captures.size(), 2u);
}

// A picture refused for what decoding it would cost is refused with the limit it met.
TEST_F(ScreenImporterTest, ACostlyPictureIsRefusedWithTheLimitItMet) {
    namespace hostile = testsupport::hostile;
    // 3300 × 3300 is 10.89 million pixels, just above the 10 megapixels named in the message.
    EXPECT_EQ(failure(bytesOf(hostile::png({3300, 3300, 1, 0, false, 0})), ScreenshotDevice::iPad),
              "This image claims more than 10 megapixels in a file too small to hold them, so it wasn't read.");
    // 2048 × 2048 is about 4.2 million pixels, below that limit, so here it is the number of
    // passes that counts.
    EXPECT_EQ(failure(bytesOf(hostile::jpegOfManyScans(2048, 2048, 60'000)), ScreenshotDevice::iPad),
              "This JPEG is saved in more passes than the app reads. Save it again as a PNG or a plain JPEG.");
    // The same number of pixels as the JPEG above, but in a single column. It is refused with the
    // general sentence although it is far below 60 megapixels.
    EXPECT_EQ(failure(bytesOf(hostile::png({1, 4'194'304, 1, 0, false, 0}))),
              "Choose a PNG or JPEG image under 64 MB and 60 megapixels.");
    EXPECT_TRUE(store->fetchScreenCaptures().empty());
}

TEST_F(ScreenImporterTest, AFailedInsertLeavesNoFile) {
    // The trigger makes the insert itself fail. Being temporary it belongs to this connection, and
    // the fixture opens a new in-memory store for each test, so it can't affect the others.
    store->write([](Connection& c) {
        c.execute("CREATE TEMP TRIGGER refuseCapture BEFORE INSERT ON screenCapture "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    // The picture has the size that another test imports successfully, so the failure comes from
    // the trigger and not from the image.
    EXPECT_ANY_THROW(importer().importScreen(encoded(screenImage(129, 280), "png"), surface, ScreenshotDevice::iPhone));
    EXPECT_EQ(filesInLibrary(), 0u);
}

} // namespace
} // namespace bw
