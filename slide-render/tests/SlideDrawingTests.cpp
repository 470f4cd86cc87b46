/*
 * Renders whole slides into images and reads pixels back to check backgrounds, pictures, scrims,
 * text and decorations. Most tests build a slide and a plain theme, draw them, and ask the layout
 * for the same slide and canvas where each part should lie, so the drawing is checked against the
 * layout and not against fixed positions. Counting the pixels that differ from the background
 * shows where something was drawn, and pure red as picture or accent colour makes a part easy to
 * find. The geometry helpers are also checked alone, with hand-worked numbers.
 */
#include "slide-render/SlideDrawing.h"

#include "SlideTestSupport.h"
#include "slide-render/SlideLayout.h"
#include "slide-render/SlideText.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace bw {
namespace {

using testsupport::near;
using testsupport::phone;
using testsupport::placed;
using testsupport::plainTheme;
using testsupport::solidPicture;

// The same colour in both forms, with components that are whole bytes, so a flat background can be
// compared with no tolerance.
const RenderColor navy{24.0 / 255, 43.0 / 255, 70.0 / 255, 1};
const QColor navyColor(24, 43, 70);

QImage draw(const RenderSlide& slide, const RenderCanvas& canvas, const RenderTheme& theme) {
    auto image = SlideRenderer::render(slide, canvas, theme);
    // A failed rendering is recorded but does not stop the test; the null image returned then
    // makes the pixel checks after it fail too.
    EXPECT_TRUE(image);
    return image ? *image : QImage();
}

QColor at(const QImage& image, double x, double y) {
    // The cast drops the fraction, so a position inside the canvas names the pixel that contains
    // it: 83.85 reads column 83.
    return image.pixelColor(static_cast<int>(x), static_cast<int>(y));
}

// Pixels in the rectangle (whole pixels inside it) that differ from the colour by more than the tolerance.
int inkIn(const QImage& image, const QRect& rect, const QColor& background, int tolerance = 8) {
    int count = 0;
    // Parts of the rectangle outside the image are cut off and count as no ink, so callers may
    // pass strips that run over the edge.
    const QRect area = rect.intersected(image.rect());
    // The bottom and right of a QRect are its last pixels, not one past them, hence the inclusive
    // comparisons. For an empty rectangle they lie before the top and left, and the loops do not
    // run.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!near(image.pixelColor(x, y), background, tolerance)) ++count;
        }
    }
    return count;
}

// Pixels whose colour is close to pure red: the accent of these tests.
std::vector<QPoint> redPixels(const QImage& image, const QRect& rect) {
    std::vector<QPoint> found;
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The bounds leave room for softened letter edges: on black, red at 60% coverage is
            // 153 and still counts. Greys and white never do, as their green is as high as their
            // red.
            if (c.red() > 150 && c.green() < 60 && c.blue() < 60) found.push_back({x, y});
        }
    }
    return found;
}

QRect pixels(const RenderRect& rect) { return QRectF(rect.x, rect.y, rect.width, rect.height).toAlignedRect(); }

TEST(SlideDrawing, OutputIsOpaqueSRGBOfTheCanvasSize) {
    // White at half opacity over black gives 127.5, which is the 128 expected below.
    RenderTheme theme = plainTheme({1, 1, 1, 0.5});
    const QImage image = draw(RenderSlide{}, {300, 200, EdgeFractions::zero()}, theme);
    EXPECT_EQ(image.size(), QSize(300, 200));
    EXPECT_FALSE(image.hasAlphaChannel());
    EXPECT_EQ(image.colorSpace(), QColorSpace(QColorSpace::SRgb));
    // A translucent fill blends over the black the bitmap starts with.
    EXPECT_TRUE(near(at(image, 150, 100), QColor(128, 128, 128)));
    // A canvas without width gives no image instead of an empty one.
    EXPECT_FALSE(SlideRenderer::render(RenderSlide{}, {0, 10, EdgeFractions::zero()}, theme));
}

TEST(SlideDrawing, FlatBackgroundWithoutAGradientEnd) {
    const QImage image = draw(RenderSlide{}, {400, 300, EdgeFractions::zero()}, plainTheme(navy));
    for (const QPoint p : {QPoint(0, 0), QPoint(399, 299), QPoint(200, 150), QPoint(0, 299)}) {
        EXPECT_EQ(image.pixelColor(p), navyColor) << p.x() << "," << p.y();
    }
}

TEST(SlideDrawing, GradientRunsFromTopLeftToBottomRight) {
    RenderTheme theme = plainTheme({1, 0, 0, 1});
    theme.backgroundEnd = RenderColor{0, 0, 1, 1};
    const QImage square = draw(RenderSlide{}, {400, 400, EdgeFractions::zero()}, theme);
    EXPECT_TRUE(near(at(square, 0, 0), Qt::red, 4));
    EXPECT_TRUE(near(at(square, 399, 399), Qt::blue, 4));
    // Constant along the diagonal from the bottom-left to the top-right corner.
    const QColor middle = at(square, 200, 200);
    // The centre is halfway between the ends, so red and blue are both at half strength. The point
    // (100, 300) lies on the same diagonal, as 100 + 300 is half of 400 + 400.
    EXPECT_TRUE(near(middle, QColor(128, 0, 128), 6));
    EXPECT_TRUE(near(at(square, 0, 399), middle, 3));
    EXPECT_TRUE(near(at(square, 399, 0), middle, 3));
    EXPECT_TRUE(near(at(square, 100, 300), middle, 3));

    const QImage tall = draw(RenderSlide{}, {300, 600, EdgeFractions::zero()}, theme);
    EXPECT_TRUE(near(at(tall, 0, 0), Qt::red, 4));
    EXPECT_TRUE(near(at(tall, 299, 599), Qt::blue, 4));
    EXPECT_TRUE(near(at(tall, 150, 300), QColor(128, 0, 128), 6));
}

TEST(SlideDrawing, ImageOnlySlideDrawsNoText) {
    RenderSlide slide;
    slide.headline = "Plan your week";
    slide.body = "All in one place.";
    slide.kicker = "New";
    slide.footerText = "Brackenwright";
    slide.imageOnly = true;
    // With no tolerance, one changed pixel anywhere on the canvas would fail this, so the texts
    // set above must leave no trace at all.
    EXPECT_EQ(inkIn(draw(slide, phone, plainTheme(navy)), QRect(0, 0, 1290, 2796), navyColor, 0), 0);

    // The picture is fitted to the whole canvas, without corners or shadow.
    slide.image = placed(solidPicture(1290, 1290, Qt::red), ImageRole::screenshot);
    const QImage image = draw(slide, phone, plainTheme(navy));
    // A square 1290 wide is centred in the height: (2796 − 1290) / 2 = 753 is its first row and
    // 753 + 1290 − 1 = 2042 its last. Exact red in two of its corners rules out rounding, and
    // exact navy just outside rules out a shadow.
    EXPECT_EQ(at(image, 0, 753), QColor(Qt::red));
    EXPECT_EQ(at(image, 1289, 2042), QColor(Qt::red));
    EXPECT_EQ(at(image, 645, 751), navyColor);
    EXPECT_EQ(at(image, 645, 2044), navyColor);
}

TEST(SlideDrawing, StrongReductionsAverageInsteadOfAliasing) {
    // One-pixel stripes of black and white, drawn at an eighth of their size, make an even grey.
    QImage stripes(4000, 4000, QImage::Format_RGB32);
    stripes.setColorSpace(QColorSpace(QColorSpace::SRgb));
    for (int y = 0; y < 4000; ++y) {
        auto* row = reinterpret_cast<QRgb*>(stripes.scanLine(y));
        // Sampling single columns at a reduction of eight would meet stripes of one colour only
        // and give solid black or white. Averaging covers four black and four white columns for
        // each pixel, which makes 127.5.
        for (int x = 0; x < 4000; ++x) row[x] = x % 2 ? 0xffffffffu : 0xff000000u;
    }
    RenderSlide slide;
    slide.imageOnly = true;
    slide.image = placed(stripes, ImageRole::screenshot);
    const QImage image = draw(slide, {500, 500, EdgeFractions::zero()}, plainTheme(navy));
    for (const QPoint p : {QPoint(100, 100), QPoint(250, 250), QPoint(251, 400)}) {
        EXPECT_TRUE(near(image.pixelColor(p), QColor(128, 128, 128), 3)) << p.x() << "," << p.y();
    }
}

TEST(SlideDrawing, InsetScreenshotHasRoundedCornersShadowAndOutline) {
    RenderSlide slide;
    slide.image = placed(solidPicture(600, 1000, Qt::red), ImageRole::screenshot);
    const QImage image = draw(slide, phone, plainTheme({1, 1, 1, 1}));
    // The layout must be asked with the same slide and canvas as the drawing; its image rectangle
    // is present because the slide has a picture.
    const RenderRect r = *SlideRenderer::layout(slide, phone).image;
    EXPECT_TRUE(near(at(image, r.midX(), r.midY()), Qt::red));
    // The corner is cut round: the background (in shadow) shows, not the picture.
    EXPECT_TRUE(redPixels(image, QRect(static_cast<int>(r.x), static_cast<int>(r.y), 3, 3)).empty());
    // The shadow falls below the picture and fades out further away.
    const QColor belowEdge = at(image, r.midX(), r.maxY() + 5);
    // At this width the shadow is moved down 15.48 pixels with a blur of 51.6, so 5 pixels below
    // the edge is well inside it and 120 pixels is beyond the sum of the two.
    const QColor farBelow = at(image, r.midX(), r.maxY() + 120);
    EXPECT_LT(belowEdge.red(), 235);
    EXPECT_GT(farBelow.red(), belowEdge.red());
    EXPECT_TRUE(near(at(image, r.midX(), 2790), Qt::white, 1));
    // The light outline lightens the picture's edge.
    const QColor edge = at(image, r.x + 0.5, r.midY());
    // The picture's red has no green in it, so green at its edge comes from something light drawn
    // there.
    EXPECT_GT(edge.green(), 10);
}

TEST(SlideDrawing, TranslucentPictureShowsTheBlackShapeUnderIt) {
    RenderSlide slide;
    slide.image = placed(solidPicture(600, 1000, Qt::transparent, QImage::Format_ARGB32), ImageRole::screenshot);
    const QImage image = draw(slide, phone, plainTheme({1, 1, 1, 1}));
    const RenderRect r = *SlideRenderer::layout(slide, phone).image;
    // The picture is fully transparent, so without the black shape the white background would show
    // at its centre.
    EXPECT_TRUE(near(at(image, r.midX(), r.midY()), Qt::black));
    EXPECT_FALSE(image.hasAlphaChannel());
}

TEST(SlideDrawing, PictureOnePixelWideOrLessIsNotDrawn) {
    RenderSlide slide;
    slide.image = placed(solidPicture(1, 20000, Qt::red), ImageRole::screenshot);
    // Guards the premise: 20000 rows fitted into a canvas 2796 high shrink one column to less than
    // a seventh of a pixel. The layout still returns a rectangle, and it is the drawing that
    // leaves out the picture along with its shadow and backing.
    ASSERT_LE(SlideRenderer::layout(slide, phone).image->width, 1);
    EXPECT_EQ(inkIn(draw(slide, phone, plainTheme(navy)), QRect(0, 0, 1290, 2796), navyColor, 0), 0);
}

TEST(SlideDrawing, PhotoIsCroppedAroundItsFocus) {
    QImage picture = solidPicture(2000, 1000, Qt::red);
    // The painter is a temporary, so it finishes at the end of this statement, before the picture
    // is copied into the slide.
    QPainter(&picture).fillRect(1000, 0, 1000, 1000, Qt::blue);
    RenderSlide slide;
    slide.image = placed(picture, ImageRole::photo);
    const RenderCanvas canvas{1000, 1000, EdgeFractions::zero()};
    // Taken once and used for all the drawings below, which relies on the rectangle not depending
    // on focus or zoom; these only choose the part of the picture shown in it.
    const RenderRect r = *SlideRenderer::layout(slide, canvas).image;
    slide.image->focusX = 0;
    EXPECT_TRUE(near(at(draw(slide, canvas, plainTheme(navy)), r.midX(), r.midY()), Qt::red));
    slide.image->focusX = 1;
    EXPECT_TRUE(near(at(draw(slide, canvas, plainTheme(navy)), r.midX(), r.midY()), Qt::blue));
    slide.image->focusX = 7; // counts as 1
    // Sampled near the left side: with the crop held at the right end of the picture, even this
    // part is blue. The check for -3 mirrors it.
    EXPECT_TRUE(near(at(draw(slide, canvas, plainTheme(navy)), r.x + 100, r.midY()), Qt::blue));
    slide.image->focusX = -3; // counts as 0
    EXPECT_TRUE(near(at(draw(slide, canvas, plainTheme(navy)), r.maxX() - 100, r.midY()), Qt::red));
    // Zoomed twice around the centre, the boundary between the halves stays in the middle.
    slide.image->focusX = 0.5;
    slide.image->zoom = 2;
    const QImage zoomed = draw(slide, canvas, plainTheme(navy));
    // Twenty pixels to either side keep clear of the blend that scaling makes where the halves
    // meet.
    EXPECT_TRUE(near(at(zoomed, r.midX() - 20, r.midY()), Qt::red));
    EXPECT_TRUE(near(at(zoomed, r.midX() + 20, r.midY()), Qt::blue));
}

TEST(SlideDrawing, ScrimDarkensABackgroundPictureByAnchor) {
    RenderSlide slide;
    slide.image = placed(solidPicture(100, 100, Qt::white), ImageRole::photo, ImagePlacement::background);
    const RenderCanvas canvas{400, 1000, EdgeFractions::zero()};
    const RenderTheme theme = plainTheme(navy);

    slide.anchor = TextAnchor::center;
    const QImage center = draw(slide, canvas, theme);
    // An even layer of black at 48% leaves 255 × 0.52 = 132.6. The samples stay in column 5, near
    // the edge, so that the kicker added later does not cover them.
    for (int y : {0, 500, 999}) EXPECT_TRUE(near(at(center, 5, y), QColor(133, 133, 133), 2)) << y;

    slide.anchor = TextAnchor::top;
    const QImage top = draw(slide, canvas, theme);
    // The scrim starts at 88% black, leaving 255 × 0.12 = 30.6, and is at 72% in row 315, leaving
    // 71.4. By row 705 it has ended and the picture is untouched.
    EXPECT_TRUE(near(at(top, 5, 0), QColor(31, 31, 31), 3));
    EXPECT_TRUE(near(at(top, 5, 315), QColor(71, 71, 71), 3));
    EXPECT_TRUE(near(at(top, 5, 705), Qt::white, 1));
    EXPECT_TRUE(near(at(top, 5, 999), Qt::white, 0));

    slide.anchor = TextAnchor::bottom;
    const QImage bottom = draw(slide, canvas, theme);
    EXPECT_TRUE(near(at(bottom, 5, 999), QColor(31, 31, 31), 3));
    // The bottom scrim mirrors the top one: row 685 is 1000 − 315, and row 295 is 1000 − 705.
    EXPECT_TRUE(near(at(bottom, 5, 685), QColor(71, 71, 71), 3));
    EXPECT_TRUE(near(at(bottom, 5, 295), Qt::white, 1));
    EXPECT_TRUE(near(at(bottom, 5, 0), Qt::white, 0));

    // A kicker over a bottom-anchored picture gets a band darkening the top fifth.
    slide.kicker = "New";
    const QImage banded = draw(slide, canvas, theme);
    // The band begins at 55% black (255 × 0.45 = 114.75), is down to half of that in row 100 (255
    // × 0.725 = 184.9) and is gone at row 200.
    EXPECT_TRUE(near(at(banded, 5, 0), QColor(115, 115, 115), 3));
    EXPECT_TRUE(near(at(banded, 5, 100), QColor(185, 185, 185), 3));
    EXPECT_TRUE(near(at(banded, 5, 201), Qt::white, 1));
    // Not for other anchors.
    slide.anchor = TextAnchor::center;
    EXPECT_TRUE(near(at(draw(slide, canvas, theme), 5, 0), QColor(133, 133, 133), 2));
}

TEST(SlideDrawing, EmphasisColoursTheFirstOccurrenceWithTheAccent) {
    // The emphasis is trimmed and matched without regard to case, and the result is a start and a
    // length in the headline. A CR LF counts as one character, so "week" after it starts at 5 and
    // not 6. Positions count characters and not UTF-8 bytes: "Überblick" has length 9, although
    // its first letter takes two bytes.
    EXPECT_EQ(SlideRenderer::emphasisRange(" PLAN", "Plan your week"), (TextRange{0, 4}));
    EXPECT_EQ(SlideRenderer::emphasisRange("week\n", "Plan week by week"), (TextRange{5, 4}));
    EXPECT_EQ(SlideRenderer::emphasisRange("week", "Plan\r\nweek"), (TextRange{5, 4}));
    EXPECT_EQ(SlideRenderer::emphasisRange("Überblick", "Alles im ÜBERBLICK"), (TextRange{9, 9}));
    EXPECT_EQ(SlideRenderer::emphasisRange(" \n", "Plan"), std::nullopt);
    EXPECT_EQ(SlideRenderer::emphasisRange("month", "Plan your week"), std::nullopt);

    RenderSlide slide;
    slide.headline = "plan to plan";
    slide.emphasis = " PLAN";
    RenderTheme theme = plainTheme(RenderColor::black());
    theme.accent = {1, 0, 0, 1};
    const QImage image = draw(slide, phone, theme);
    const RenderRect headline = SlideRenderer::layout(slide, phone).headline;
    const auto red = redPixels(image, pixels(headline));
    ASSERT_FALSE(red.empty());
    // Only the first word: the accent ends well before the second "plan".
    const QFont heavy = SlideRenderer::font(SlideRenderer::FontWeight::heavy, SlideRenderer::layout(slide, phone).headlineSize);
    // The width of the word in the headline's own font gives its end; two more pixels allow for
    // softened edges. The second "plan" begins only after " to ", far beyond this.
    const int firstWordEnd = static_cast<int>(headline.x + SlideRenderer::lineWidth(QStringLiteral("plan"), heavy)) + 2;
    for (const QPoint& p : red) ASSERT_LT(p.x(), firstWordEnd);
    // The rest is in the text colour.
    EXPECT_GT(inkIn(image, QRect(firstWordEnd, pixels(headline).y(), 1000, pixels(headline).height()), Qt::black), 0);

    slide.emphasis = "month";
    // The rectangle found earlier still holds, since the emphasis changes only colours. A phrase
    // that does not occur must leave the headline without accent.
    EXPECT_TRUE(redPixels(draw(slide, phone, theme), pixels(headline)).empty());

    // Over a background picture the headline turns white, the emphasis keeps the accent.
    slide.emphasis = "plan";
    slide.image = placed(solidPicture(10, 10, Qt::gray), ImageRole::photo, ImagePlacement::background);
    // The picture is nearly neutral grey and the scrim only darkens it, so red pixels here can
    // come only from the accent.
    EXPECT_FALSE(redPixels(draw(slide, phone, theme), pixels(headline)).empty());
}

TEST(SlideDrawing, DecorationGeometryOnAPhone) {
    const double m = 1290;
    const RenderRect footer{83.85, 2634.75, 1122.3, 77.4};
    const SlideRenderer::TextFrame text = SlideRenderer::footerTextFrame(footer, true);
    // Everything follows from the band's height of 77.4: the size is 0.46 of it, and the text
    // starts 1.35 heights in, 83.85 + 104.49 = 188.34, to clear the icon. The box is 1.3 sizes
    // high and centred, then lowered by 0.03 of the size: 2634.75 + 15.5574 + 1.06812 =
    // 2651.37552.
    EXPECT_DOUBLE_EQ(text.size, 35.604);
    EXPECT_DOUBLE_EQ(text.rect.x, 188.34);
    EXPECT_DOUBLE_EQ(text.rect.y, 2651.37552);
    EXPECT_DOUBLE_EQ(text.rect.width, 1017.81);
    EXPECT_DOUBLE_EQ(text.rect.height, 46.2852);
    EXPECT_DOUBLE_EQ(text.lineHeight, 1.1 * 35.604);
    EXPECT_DOUBLE_EQ(SlideRenderer::footerTextFrame(footer, false).rect.x, 83.85);
    EXPECT_EQ(SlideRenderer::footerIconRect(footer), (RenderRect{83.85, 2634.75, 77.4, 77.4}));

    const SlideRenderer::TextFrame cue = SlideRenderer::cueFrame(footer, 200);
    // Half the band's height. The box is a tenth of the size wider than the measured text, 200 +
    // 3.87, and is placed from the right, so a longer cue grows to the left.
    EXPECT_DOUBLE_EQ(cue.size, 38.7);
    EXPECT_DOUBLE_EQ(cue.rect.height, 50.31);
    EXPECT_DOUBLE_EQ(cue.rect.y, 2649.456);
    EXPECT_DOUBLE_EQ(cue.rect.width, 203.87);
    EXPECT_DOUBLE_EQ(cue.rect.maxX(), footer.maxX());

    const RenderRect kicker{83.85, 83.85, 1122.3, 64.5};
    // The size is 0.62 of the band's 64.5. The text takes the upper 85%, and the bar begins at 88%
    // (83.85 + 56.76 = 140.61) and is 12% high, so the two do not touch and the bar ends on the
    // band's bottom.
    EXPECT_DOUBLE_EQ(SlideRenderer::kickerTextFrame(kicker).size, 39.99);
    EXPECT_DOUBLE_EQ(SlideRenderer::kickerTextFrame(kicker).rect.height, 0.85 * 64.5);
    const RenderRect bar = SlideRenderer::kickerBar(kicker);
    EXPECT_DOUBLE_EQ(bar.x, 83.85);
    EXPECT_DOUBLE_EQ(bar.y, 140.61);
    EXPECT_DOUBLE_EQ(bar.width, 70.95);
    EXPECT_DOUBLE_EQ(bar.height, 7.74);

    // The photo's radius follows the canvas, 0.03 × 1290; the screenshot's follows its own shorter
    // side, 0.045 × 300; the icon's is 0.22 × 500.
    EXPECT_DOUBLE_EQ(SlideRenderer::cornerRadius(ImageRole::photo, {0, 0, 500, 300}, m), 38.7);
    EXPECT_DOUBLE_EQ(SlideRenderer::cornerRadius(ImageRole::screenshot, {0, 0, 500, 300}, m), 13.5);
    EXPECT_DOUBLE_EQ(SlideRenderer::cornerRadius(ImageRole::icon, {0, 0, 500, 500}, m), 110);
    EXPECT_DOUBLE_EQ(SlideRenderer::insetShadow(m).offset, 15.48);
    EXPECT_DOUBLE_EQ(SlideRenderer::insetShadow(m).blur, 51.6);
    EXPECT_DOUBLE_EQ(SlideRenderer::outlineWidth(m), 2.58);
    // 0.002 × 300 would be 0.6, but the outline is never thinner than one pixel here.
    EXPECT_EQ(SlideRenderer::outlineWidth(300), 1);
}

TEST(SlideDrawing, KickerFooterIconAndCueAreDrawnInTheirPlaces) {
    RenderSlide slide;
    slide.headline = "Plan your week";
    slide.kicker = "NEW";
    slide.footerText = "Brackenwright for teams, with a footer long enough to run under the cue at the right end";
    slide.footerImage = solidPicture(64, 64, Qt::green);
    slide.cue = "Try it";
    RenderTheme theme = plainTheme(RenderColor::black());
    theme.accent = {1, 0, 0, 1};
    const QImage image = draw(slide, phone, theme);
    const SlideLayout layout = SlideRenderer::layout(slide, phone);

    // The accent bar under the kicker.
    const RenderRect bar = SlideRenderer::kickerBar(*layout.kicker);
    EXPECT_TRUE(near(at(image, bar.midX(), bar.midY()), Qt::red));
    EXPECT_FALSE(redPixels(image, pixels(SlideRenderer::kickerTextFrame(*layout.kicker).rect)).empty());
    // The icon in its rounded square.
    const RenderRect icon = SlideRenderer::footerIconRect(*layout.footer);
    EXPECT_TRUE(near(at(image, icon.midX(), icon.midY()), Qt::green));
    // One pixel in from the corner the background still shows, so the icon's corners are rounded.
    EXPECT_TRUE(near(at(image, icon.x + 1, icon.y + 1), Qt::black));
    // The cue, right-aligned at the band's end and drawn over the footer text.
    const auto cue = redPixels(image, pixels(*layout.footer));
    ASSERT_FALSE(cue.empty());
    // The cue is the only red in the footer band, so its rightmost pixel shows the alignment: not
    // past the band's end, and within 20 pixels of it, which leaves room for the last letter's
    // side bearing.
    const auto rightmost = std::max_element(cue.begin(), cue.end(), [](QPoint a, QPoint b) { return a.x() < b.x(); });
    EXPECT_LE(rightmost->x(), layout.footer->maxX());
    EXPECT_GT(rightmost->x(), layout.footer->maxX() - 20);
    // The footer text starts after the icon.
    const RenderRect text = SlideRenderer::footerTextFrame(*layout.footer, true).rect;
    // The gap after the icon is 0.35 of the band's height, 27.09 pixels for a band of 77.4. A
    // strip of 20 starting 2 pixels in fits inside it and must stay empty.
    EXPECT_EQ(inkIn(image, QRect(static_cast<int>(icon.maxX()) + 2, static_cast<int>(text.y), 20,
                                 static_cast<int>(text.height)),
                    Qt::black),
              0);
    EXPECT_GT(inkIn(image, pixels(text), Qt::black), 0);
}

TEST(SlideDrawing, TextThatDoesNotFitLosesItsLastLinesInsteadOfSpilling) {
    RenderSlide slide;
    for (int i = 0; i < 30; ++i) slide.headline += "Everything in one calm place. ";
    slide.body = "A body that gets no room at all.";
    const RenderCanvas canvas{600, 600, EdgeFractions::zero()};
    const SlideLayout layout = SlideRenderer::layout(slide, canvas);
    // Guards the premise: if the text did fit, the checks below would prove nothing about dropped
    // lines.
    ASSERT_FALSE(layout.textFits);
    const QImage image = draw(slide, canvas, plainTheme(navy));
    // Nothing below the content area, nor beside it.
    const int bottom = static_cast<int>(std::ceil(layout.content.maxY() + 0.04 * layout.headlineSize));
    EXPECT_EQ(inkIn(image, QRect(0, bottom, 600, 600 - bottom), navyColor), 0);
    EXPECT_EQ(inkIn(image, QRect(static_cast<int>(layout.content.maxX()) + 2, 0, 50, 600), navyColor), 0);
    // Some lines must still be drawn, or a blank slide would pass the two checks above.
    EXPECT_GT(inkIn(image, pixels(layout.headline), navyColor), 0);
}

TEST(SlideDrawing, LongCaptionsStayInsideTheTextColumn) {
    // Two hard cases for wrapping: a German compound far longer than ordinary words, and Japanese,
    // which has no spaces to break at.
    for (const char* headline : {"Rechnungsfreigabeverwaltungsübersicht für Abteilungsleitungen",
                                 "チームのすべての請求書承認をいつでもひと目で確認できます"}) {
        RenderSlide slide;
        slide.headline = headline;
        slide.body = "Ein Text darunter. その下のテキスト。";
        slide.image = placed(solidPicture(2880, 1800, Qt::gray), ImageRole::screenshot);
        const RenderCanvas mac{2880, 1800, EdgeFractions::zero()};
        const SlideLayout layout = SlideRenderer::layout(slide, mac);
        EXPECT_TRUE(layout.textFits) << headline;
        const QImage image = draw(slide, mac, plainTheme(navy));
        // Between the text column and the picture lies the gutter: no ink there.
        const int columnEnd = static_cast<int>(std::ceil(layout.headline.maxX()));
        EXPECT_EQ(inkIn(image, QRect(columnEnd + 2, static_cast<int>(layout.headline.y), 60,
                                     static_cast<int>(layout.body->maxY() - layout.headline.y)),
                        navyColor),
                  0)
            << headline;
        // Shows that the headline was really drawn, since missing text would also leave the gutter
        // empty.
        EXPECT_GT(inkIn(image, pixels(layout.headline), navyColor), 1000) << headline;
    }
}

} // namespace
} // namespace bw
