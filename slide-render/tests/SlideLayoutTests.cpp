/*
 * Pins the geometry SlideRenderer computes for a slide by comparing rectangles and font sizes with
 * values worked out from fractions of m, the shorter canvas side. A test typically builds a
 * RenderSlide with slide(), may attach a picture with placed(), and passes it to
 * SlideRenderer::layout; others call fitText, placeImage, aspectFit or the text helpers directly.
 * Expected text heights come from block(), which rounds the stacked line heights up to a whole
 * number and then adds 8% of the font size. Changing one fraction in the renderer therefore breaks
 * literals in several tests at once.
 */
#include "slide-render/SlideLayout.h"

#include "SlideTestSupport.h"
#include "slide-render/SlideText.h"

#include <gtest/gtest.h>

#include <cmath>

namespace bw {
namespace {

using testsupport::phone;
using testsupport::placed;
using testsupport::solidPicture;

// The expected sides are often summed in another order than in the renderer, so they are compared
// with the few-ulp tolerance of EXPECT_DOUBLE_EQ. The checks are non-fatal, so one wrong rectangle
// reports all its differing sides together.
void expectRect(const RenderRect& actual, const RenderRect& expected) {
    EXPECT_DOUBLE_EQ(actual.x, expected.x);
    EXPECT_DOUBLE_EQ(actual.y, expected.y);
    EXPECT_DOUBLE_EQ(actual.width, expected.width);
    EXPECT_DOUBLE_EQ(actual.height, expected.height);
}

// The height of a block of `lines` lines at a font size and line-height factor, as the fitting counts it.
double block(int lines, double size, double lineFactor) { return std::ceil(lines * lineFactor * size) + 0.08 * size; }

// Everything but the two texts keeps its default, including an anchor that puts the text at the
// top of the content: the tests that leave it alone expect the headline to start at the top
// margin.
RenderSlide slide(std::string headline, std::string body) {
    RenderSlide s;
    s.headline = std::move(headline);
    s.body = std::move(body);
    return s;
}

TEST(SlideLayoutGeometry, PortraitPhoneWithAnInsetPicture) {
    // The shorter side of the phone canvas. The margin is 0.065 m = 83.85 on each side, which
    // leaves 1290 - 167.7 = 1122.3 by 2796 - 167.7 = 2628.3 for the content.
    const double m = 1290;
    const double g = 0.035 * m;
    expectRect(SlideRenderer::contentRect(phone), {83.85, 83.85, 1122.3, 2628.3});
    EXPECT_DOUBLE_EQ(g, 45.15);

    RenderSlide s = slide("Plan your week", "All in one place.");
    s.image = placed(solidPicture(1290, 2796, Qt::gray), ImageRole::photo);
    const SlideLayout layout = SlideRenderer::layout(s, phone);
    // The first size tried is 0.102 m = 131.58, and the body follows at 0.48 of the headline,
    // 63.1584. Short texts fit at once, so no shrinking enters these numbers.
    EXPECT_DOUBLE_EQ(layout.headlineSize, 131.58);
    EXPECT_DOUBLE_EQ(layout.bodySize, 63.1584);
    EXPECT_TRUE(layout.textFits);
    expectRect(layout.content, {83.85, 83.85, 1122.3, 2628.3});
    // One line each: the headline at 0.98 of its size, the body at 1.12 of its size.
    expectRect(layout.headline, {83.85, 83.85, 1122.3, block(1, 131.58, 0.98)});
    ASSERT_TRUE(layout.body);
    expectRect(*layout.body, {83.85, layout.headline.maxY() + 0.7 * g, 1122.3, block(1, 63.1584, 1.12)});
    // The height of the whole text block, gap included: 139.5264 for the headline, 31.605 for the
    // gap and about 76.05 for the body, so about 247.18. The picture starts 1.4 g = 63.21 below it
    // and takes the remaining height of about 2317.9.
    const double b = layout.body->maxY() - layout.headline.minY();
    ASSERT_TRUE(layout.image);
    // A photo gets the whole picture area.
    expectRect(*layout.image, {83.85, 83.85 + b + 63.21, 1122.3, 2628.3 - b - 63.21});
    EXPECT_FALSE(layout.kicker);
    EXPECT_FALSE(layout.footer);
}

TEST(SlideLayoutGeometry, ScreenshotIsWholeAndCentredInThePictureArea) {
    RenderSlide s = slide("Plan your week", "");
    s.image = placed(solidPicture(100, 200, Qt::gray), ImageRole::screenshot);
    const SlideLayout layout = SlideRenderer::layout(s, phone);
    const double top = layout.headline.maxY() + 1.4 * 45.15;
    // Without a body the picture gap follows the headline directly, so the area is 2628.3 -
    // 139.5264 - 63.21 = 2425.5636 high. The picture needs 2 x 1122.3 = 2244.6 of it, which leaves
    // about 90.48 free above and below.
    const double areaHeight = 2628.3 - layout.headline.height - 1.4 * 45.15;
    ASSERT_TRUE(layout.image);
    // Limited by the width: twice as tall as it is wide, centred in the taller area.
    expectRect(*layout.image, {83.85, top + (areaHeight - 2244.6) / 2, 1122.3, 2244.6});
    EXPECT_FALSE(layout.body);
}

TEST(SlideLayoutGeometry, TextColumnAndPictureSideBySideInLandscape) {
    const RenderCanvas mac{2880, 1800, EdgeFractions::zero()};
    RenderSlide s = slide("Plan your week", "All in one place.");
    s.image = placed(solidPicture(2880, 1800, Qt::gray), ImageRole::photo);
    const SlideLayout layout = SlideRenderer::layout(s, mac);
    expectRect(layout.content, {117, 117, 2646, 1566});
    // The text column takes 0.36 of the content width: 0.36 x 2646 = 952.56. The picture gets what
    // remains after a gap of 132.3, over the full content height, because side by side the text
    // takes none of its height.
    EXPECT_DOUBLE_EQ(layout.headline.width, 952.56);
    EXPECT_DOUBLE_EQ(layout.headline.y, 117);
    ASSERT_TRUE(layout.image);
    expectRect(*layout.image, {117 + 952.56 + 132.3, 117, 2646 - 952.56 - 132.3, 1566});
}

// The headline width tells the two arrangements apart: in portrait it equals the content width, in
// landscape it is only a column of it. For a height of 1004 the limit is 1204.8, cut to 1204, so
// 1204 is still portrait and 1205 is landscape. Rounding the limit to 1205 would turn the last
// case around.
TEST(SlideLayoutGeometry, LandscapeNeedsMoreThanTheWholePixelsOf1Point2TimesTheHeight) {
    RenderSlide s = slide("Plan", "");
    s.image = placed(solidPicture(10, 10, Qt::gray), ImageRole::photo);
    struct Case {
        std::int64_t width, height;
        bool landscape;
    };
    for (const Case& c : {Case{1200, 1000, false}, Case{1201, 1000, true}, Case{1204, 1004, false},
                          Case{1205, 1004, true}}) {
        const SlideLayout layout = SlideRenderer::layout(s, {c.width, c.height, EdgeFractions::zero()});
        const RenderRect content = SlideRenderer::contentRect({c.width, c.height, EdgeFractions::zero()});
        EXPECT_EQ(layout.headline.width < content.width, c.landscape) << c.width << "x" << c.height;
    }
}

TEST(SlideLayoutGeometry, AnchorsPlaceTheTextBlock) {
    const RenderRect content = SlideRenderer::contentRect(phone);
    RenderSlide s = slide("Plan your week", "");
    // One line at the first size: 0.98 x 131.58 = 128.9484 rounds up to 129, and 0.08 x 131.58 =
    // 10.5264 is added, giving 139.5264.
    const double h = block(1, 131.58, 0.98);
    s.anchor = TextAnchor::center;
    EXPECT_DOUBLE_EQ(SlideRenderer::layout(s, phone).headline.y, content.midY() - h / 2);
    s.anchor = TextAnchor::bottom;
    EXPECT_DOUBLE_EQ(SlideRenderer::layout(s, phone).headline.y, content.maxY() - h);
    // In portrait a bottom anchor puts the picture above the text.
    s.image = placed(solidPicture(10, 10, Qt::gray), ImageRole::photo);
    const SlideLayout layout = SlideRenderer::layout(s, phone);
    EXPECT_DOUBLE_EQ(layout.headline.y, content.maxY() - h);
    ASSERT_TRUE(layout.image);
    // The picture now starts at the content top, and its height gives up the text block and the
    // 63.21 gap, so it ends exactly one gap above the headline.
    expectRect(*layout.image, {83.85, 83.85, 1122.3, 2628.3 - h - 1.4 * 45.15});
}

TEST(SlideLayoutBands, FooterAndKickerTakeTheirBandsOffTheTextArea) {
    RenderSlide s = slide("Plan your week", "");
    s.footerText = "Brackenwright";
    s.kicker = "New";
    const SlideLayout layout = SlideRenderer::layout(s, phone);
    ASSERT_TRUE(layout.footer);
    // The footer band is 0.06 m = 77.4 high and sits on the bottom edge of the content: 2712.15 -
    // 77.4 = 2634.75. The kicker band is 0.05 m = 64.5 high and starts at the top edge.
    expectRect(*layout.footer, {83.85, 2634.75, 1122.3, 77.4});
    ASSERT_TRUE(layout.kicker);
    expectRect(*layout.kicker, {83.85, 83.85, 1122.3, 64.5});
    EXPECT_DOUBLE_EQ(layout.headline.y, 83.85 + 64.5 + 0.6 * 45.15);
    s.anchor = TextAnchor::bottom;
    // With the bottom anchor the text ends one g above the footer band, at 2589.6, instead of at
    // the content bottom.
    EXPECT_DOUBLE_EQ(SlideRenderer::layout(s, phone).headline.maxY(), 2634.75 - 45.15);
}

// An empty string counts the same as an absent one, for the footer text and the cue alike, so the
// band appears only if there is an icon or at least one non-empty text. The empty kicker set in
// each round must not produce a band either.
TEST(SlideLayoutBands, AnyFooterElementMakesTheBand) {
    struct Case {
        std::optional<std::string> text;
        bool icon;
        std::optional<std::string> cue;
        bool band;
    };
    for (const Case& c : {Case{std::nullopt, false, "Try it", true}, Case{"", false, std::nullopt, false},
                          Case{"", false, "", false}, Case{"", true, "", true}, Case{"Made for teams", false, "", true},
                          Case{std::nullopt, false, std::nullopt, false}}) {
        RenderSlide s = slide("Plan", "");
        s.footerText = c.text;
        s.cue = c.cue;
        if (c.icon) s.footerImage = solidPicture(8, 8, Qt::red);
        s.kicker = "";
        const SlideLayout layout = SlideRenderer::layout(s, phone);
        EXPECT_EQ(layout.footer.has_value(), c.band) << c.text.value_or("-") << " " << c.cue.value_or("-");
        EXPECT_FALSE(layout.kicker);
    }
}

TEST(SlideLayoutText, BlankBodyIsNotABlock) {
    const SlideLayout layout = SlideRenderer::layout(slide("Plan your week", "  \n\t \r\n"), phone);
    EXPECT_FALSE(layout.body);
    EXPECT_TRUE(layout.textFits);
    EXPECT_DOUBLE_EQ(layout.headline.height, block(1, 131.58, 0.98));
    // Only the headline has to fit.
    const TextFit fit = SlideRenderer::fitText("Plan", " \n ", 2000, block(1, 102, 0.98), 1000);
    // The height passed in is exactly the 108.16 of one headline line at size 102, so this also
    // pins that a block as tall as the room still fits. Counting the blank body or its spacing
    // would force a smaller size.
    EXPECT_TRUE(fit.fits);
    EXPECT_DOUBLE_EQ(fit.headlineSize, 102);
    EXPECT_EQ(fit.bodyHeight, 0);
}

TEST(SlideLayoutText, EmptyTextsFitAtTheFirstSize) {
    const SlideLayout layout = SlideRenderer::layout(slide("", ""), phone);
    EXPECT_DOUBLE_EQ(layout.headlineSize, 0.102 * 1290);
    // The headline keeps its place and width but has no height, so an empty text adds neither a
    // line nor the extra 8% of the size.
    expectRect(layout.headline, {83.85, 83.85, 1122.3, 0});
    EXPECT_FALSE(layout.body);
    EXPECT_TRUE(layout.textFits);
}

TEST(SlideLayoutText, BodyKeepsItsOwnLineBreaksAndSpacing) {
    // The body is measured untrimmed: a leading line break is a line of its own.
    const TextFit fit = SlideRenderer::fitText("Plan", "\nOne\r\nTwo", 2000, 10000, 1000);
    // The body size is 0.48 of the headline but not below 34 at this m: 0.48 x 102 = 48.96 wins
    // here. The "\r\n" counts as one break, so there are three lines: 165 + 3.9168 = 168.9168.
    EXPECT_DOUBLE_EQ(fit.bodySize, std::max(34.0, 0.48 * 102));
    EXPECT_DOUBLE_EQ(fit.bodyHeight, block(3, fit.bodySize, 1.12));
}

TEST(SlideLayoutText, ShrinksBy94PercentUntilItFits) {
    const double m = 1000;
    const double one = block(1, 102, 0.98);
    // Room for one line at the first size, not for two: the headline must shrink until two lines fit.
    const TextFit fit = SlideRenderer::fitText("Plan\nahead", "", 2000, one + 40, m);
    EXPECT_TRUE(fit.fits);
    // Repeats the search independently of the renderer. The room is 148.16 and two lines at 102
    // need 208.16; after six steps the size is about 70.37 and needs about 143.63. There 0.48 of
    // the size is about 33.78, so the expected body size is the lower limit of 34.
    double size = 102;
    while (block(2, size, 0.98) > one + 40) size *= 0.94;
    EXPECT_DOUBLE_EQ(fit.headlineSize, size);
    EXPECT_DOUBLE_EQ(fit.headlineHeight, block(2, size, 0.98));
    EXPECT_DOUBLE_EQ(fit.bodySize, std::max(34.0, 0.48 * size));
}

TEST(SlideLayoutText, CutsTheBlocksToTheHeightWhenEvenTheLastSizeDoesNotFit) {
    const double m = 1000;
    double last = 102;
    // Thirteen steps after the first size make the fourteenth: 102 x 0.94^13 is about 45.63.
    // Multiplying step by step keeps the rounding close to that of a loop, which the tight
    // comparison below relies on.
    for (int i = 0; i < 13; ++i) last *= 0.94;
    const double spacing = 0.035 * m * 0.7;
    const double headline = block(1, last, 0.98);

    // Fourteen sizes are tried; the last lies below the stop size.
    TextFit fit = SlideRenderer::fitText("Plan", "Everything you need, in one calm place.", 2000, headline + spacing + 20, m);
    EXPECT_FALSE(fit.fits);
    EXPECT_DOUBLE_EQ(fit.headlineSize, last);
    EXPECT_LT(last, 46);
    EXPECT_DOUBLE_EQ(fit.bodySize, 34);
    EXPECT_DOUBLE_EQ(fit.headlineHeight, headline);
    // The headline is served first and the body gets the rest after the spacing. One body line at
    // size 34 would need 39 + 2.72 = 41.72, so the 20 left over is a cut. It comes out of a
    // subtraction, hence the wider tolerance.
    EXPECT_NEAR(fit.bodyHeight, 20, 1e-9);

    // No room for the body after the spacing: it gets nothing.
    fit = SlideRenderer::fitText("Plan", "Everything you need.", 2000, headline + 5, m);
    EXPECT_FALSE(fit.fits);
    EXPECT_DOUBLE_EQ(fit.headlineHeight, headline);
    // Only 5 remain below the headline while the spacing alone is 24.5; the negative rest has to
    // end as zero, not as a negative height.
    EXPECT_EQ(fit.bodyHeight, 0);

    // A headline taller than the height is cut to it.
    fit = SlideRenderer::fitText("Plan ahead with everything in one place", "", 300, 100, m);
    EXPECT_FALSE(fit.fits);
    EXPECT_DOUBLE_EQ(fit.headlineHeight, 100);
    EXPECT_EQ(fit.bodyHeight, 0);

    // The layout reports it and keeps the cut blocks inside the text area.
    const RenderCanvas small{300, 300, EdgeFractions::zero()};
    std::string longHeadline;
    for (int i = 0; i < 20; ++i) longHeadline += "A headline far too long for a canvas this small to hold. ";
    const SlideLayout layout = SlideRenderer::layout(slide(longHeadline, "And a body."), small);
    EXPECT_FALSE(layout.textFits);
    EXPECT_LE(layout.headline.maxY(), layout.content.maxY() + 1e-9);
    // Whether a body block remains at all is left open here; if there is one, it must stay inside
    // the content.
    if (layout.body) {
        EXPECT_LE(layout.body->maxY(), layout.content.maxY() + 1e-9);
    }
}

TEST(SlideLayoutPicture, IconGetsASquareAndTheTextMoreRoom) {
    // A headline long enough to fit at a larger size in 55% of the height than in 46%.
    RenderSlide s = slide("", "A body.");
    TextFit roomy, tight;
    // Adds words until the two heights lead to different sizes. Without such a difference the test
    // could not tell which share of the height the layout used, so the ASSERT_GT below stops it if
    // 80 words are not enough.
    for (int words = 0; words < 80 && roomy.headlineSize == tight.headlineSize; ++words) {
        s.headline += words % 3 == 0 ? "calendar " : "plan ";
        roomy = SlideRenderer::fitText(s.headline, s.body, 1122.3, 2628.3 * 0.55, 1290);
        tight = SlideRenderer::fitText(s.headline, s.body, 1122.3, 2628.3 * 0.46, 1290);
    }
    ASSERT_GT(roomy.headlineSize, tight.headlineSize);
    s.image = placed(solidPicture(64, 64, Qt::red), ImageRole::icon);
    const SlideLayout layout = SlideRenderer::layout(s, phone);
    EXPECT_DOUBLE_EQ(layout.headlineSize, roomy.headlineSize);

    ASSERT_TRUE(layout.image && layout.body);
    const double areaTop = layout.body->maxY() + 1.4 * 45.15;
    const double areaHeight = 2628.3 - (layout.body->maxY() - 83.85) - 1.4 * 45.15;
    // An icon is a square of 0.42 m = 541.8, or less if the area is lower. It stands at the left
    // edge of the area, in line with the text, and is centred only vertically.
    const double side = std::min(0.42 * 1290, areaHeight);
    expectRect(*layout.image, {83.85, areaTop + areaHeight / 2 - side / 2, side, side});
}

// Comparing whole layouts covers the image field too: a background picture gets no rectangle of
// its own and leaves the text where it stands without a picture.
TEST(SlideLayoutPicture, BackgroundPictureTakesNoSpace) {
    RenderSlide s = slide("Plan your week", "All in one place.");
    s.anchor = TextAnchor::bottom;
    const SlideLayout plain = SlideRenderer::layout(s, phone);
    s.image = placed(solidPicture(300, 200, Qt::gray), ImageRole::photo, ImagePlacement::background);
    EXPECT_EQ(SlideRenderer::layout(s, phone), plain);
}

TEST(SlideLayoutPicture, ImageOnlySlideFitsThePictureToTheCanvas) {
    RenderSlide s = slide("Ignored", "Ignored too");
    s.imageOnly = true;
    s.footerText = "Ignored";
    SlideLayout layout = SlideRenderer::layout(s, phone);
    // An image-only slide uses the full canvas without margins and ignores headline, body and
    // footer: their sizes stay 0, and the text counts as fitting because there is none to place.
    EXPECT_EQ(layout, (SlideLayout{{0, 0, 1290, 2796}, std::nullopt, {}, std::nullopt, std::nullopt, std::nullopt,
                                   0, 0, true}));
    s.image = placed(solidPicture(2580, 2580, Qt::gray), ImageRole::screenshot, ImagePlacement::background);
    layout = SlideRenderer::layout(s, phone);
    // The 2580 square is halved to the canvas width of 1290 and centred: (2796 - 1290) / 2 = 753.
    // Its background placement makes no difference on an image-only slide.
    EXPECT_EQ(layout.image, (RenderRect{0, 753, 1290, 1290}));
}

TEST(SlideLayoutPicture, PlacementAndAspectFit) {
    const RenderRect area{10, 20, 100, 50};
    const QImage square = solidPicture(1, 1, Qt::gray);
    // One area, three roles: the screenshot is scaled to the height of 50 and centred at x = 10 +
    // 25, the photo fills the area, and the icon stays left. With m = 100 the icon side is 42
    // rather than the full 50, so y = 20 + (50 - 42) / 2 = 24.
    EXPECT_EQ(SlideRenderer::placeImage(square, ImageRole::screenshot, area, 1000), (RenderRect{35, 20, 50, 50}));
    EXPECT_EQ(SlideRenderer::placeImage(square, ImageRole::photo, area, 1000), area);
    EXPECT_EQ(SlideRenderer::placeImage(square, ImageRole::icon, area, 1000), (RenderRect{10, 20, 50, 50}));
    EXPECT_EQ(SlideRenderer::placeImage(square, ImageRole::icon, area, 100), (RenderRect{10, 24, 42, 42}));
    const RenderRect empty{5, 5, 0, 30};
    // An area without width is handed back unchanged, keeping its position and height.
    EXPECT_EQ(SlideRenderer::placeImage(square, ImageRole::screenshot, empty, 1000), empty);
    EXPECT_EQ(SlideRenderer::aspectFit(solidPicture(400, 100, Qt::gray), area), (RenderRect{10, 32.5, 100, 25}));
    // A picture without pixels has no aspect: it shrinks to nothing instead of dividing by zero.
    EXPECT_EQ(SlideRenderer::aspectFit(QImage(), area), (RenderRect{60, 20, 0, 50}));
}

// Long captions in other languages: German compounds and Japanese without spaces wrap within the column and
// shrink until headline and body fit, at one of the sizes of the sequence.
TEST(SlideLayoutText, LongGermanAndJapaneseCaptionsFit) {
    struct Case {
        const char* headline;
        const char* body;
    };
    const Case cases[] = {
        {"Behalte alle Rechnungsfreigaben deiner Abteilungen jederzeit im Überblick",
         "Freigabeverantwortliche bekommen Benachrichtigungen, sobald eine Eingangsrechnung ihre Zustimmung "
         "braucht, und Verzögerungen werden automatisch an die Buchhaltung gemeldet."},
        {"チームのすべての請求書承認をいつでもひと目で確認できます",
         "承認者は請求書に承認が必要になるとすぐに通知を受け取り、遅れは自動的に経理部へ報告されます。"
         "外出先でもスマートフォンから数秒で承認できます。"},
    };
    for (const Case& c : cases) {
        RenderSlide s = slide(c.headline, c.body);
        s.image = placed(solidPicture(1290, 2796, Qt::gray), ImageRole::screenshot);
        const SlideLayout layout = SlideRenderer::layout(s, phone);
        ASSERT_TRUE(layout.body) << c.headline;
        EXPECT_TRUE(layout.textFits) << c.headline;
        // The limit is 0.46 of the content height, 0.46 x 2628.3 = 1209.018, the share of the text
        // when a screenshot stands below it.
        EXPECT_LE(layout.body->maxY() - layout.headline.minY(), 1209.018) << c.headline;
        // A size of the sequence 0.102 m x 0.94^k.
        const double steps = std::log(layout.headlineSize / 131.58) / std::log(0.94);
        EXPECT_NEAR(steps, std::round(steps), 1e-9) << c.headline;
        // Wrapped into whole lines of the fixed line height.
        const double lines = (layout.headline.height - 0.08 * layout.headlineSize) / (0.98 * layout.headlineSize);
        // The block height was rounded up, so this quotient is at or slightly above the true line
        // count; 1.99 asks for at least two lines and leaves room for floating-point error.
        EXPECT_GE(lines, 1.99) << c.headline;
        const QString text = SlideRenderer::layoutText(c.headline);
        const QFont heavy = SlideRenderer::font(SlideRenderer::FontWeight::heavy, layout.headlineSize);
        EXPECT_GT(SlideRenderer::lineWidth(text, heavy), layout.headline.width) << "it needs wrapping";
    }

    // A single word longer than a narrow column breaks inside the word instead of running past it.
    const QFont heavy = SlideRenderer::font(SlideRenderer::FontWeight::heavy, 100);
    const QString word = QStringLiteral("Rechnungsfreigabeverwaltungsübersicht");
    const auto style = SlideRenderer::paragraphStyle(98, Qt::AlignLeft);
    // Three lines or more at a line height of 98 in a width of 500. If the word were kept whole,
    // the height would be that of a single line.
    EXPECT_GE(SlideRenderer::textHeight(word, heavy, style, 500), 3 * 98);
}

TEST(SlideText, LineBreaksBecomeLineSeparators) {
    EXPECT_EQ(SlideRenderer::layoutText("a\r\nb\nc\rd\u2029e\u0085f"),
              QStringLiteral("a\u2028b\u2028c\u2028d\u2028e\u2028f"));
    const auto style = SlideRenderer::paragraphStyle(50, Qt::AlignLeft);
    const QFont regular = SlideRenderer::font(SlideRenderer::FontWeight::regular, 40);
    // Three lines of the fixed height 50 make 150: textHeight returns the bare line heights,
    // without the extra 8% that block() adds.
    EXPECT_EQ(SlideRenderer::textHeight(SlideRenderer::layoutText("One\nTwo\r\nThree"), regular, style, 5000), 150);
    EXPECT_EQ(SlideRenderer::textHeight(QString(), regular, style, 5000), 0);
}

TEST(SlideText, FontsAreTheEmbeddedInterAtTheirWeights) {
    const QFont heavy = SlideRenderer::font(SlideRenderer::FontWeight::heavy, 131.58);
    // value(0) gives an empty string for an empty family list, so a missing family fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(heavy.families().value(0), QStringLiteral("Inter"));
    EXPECT_EQ(heavy.weight(), QFont::ExtraBold);
    EXPECT_DOUBLE_EQ(heavy.pointSizeF(), 131.58);
    EXPECT_EQ(SlideRenderer::font(SlideRenderer::FontWeight::bold, 20).weight(), QFont::Bold);
    EXPECT_EQ(SlideRenderer::font(SlideRenderer::FontWeight::regular, 20).weight(), QFont::Normal);
    // Heavier faces set the same text wider.
    const QString text = QStringLiteral("Plan your week");
    EXPECT_GT(SlideRenderer::lineWidth(text, heavy),
              SlideRenderer::lineWidth(text, SlideRenderer::font(SlideRenderer::FontWeight::regular, 131.58)));
}

} // namespace
} // namespace bw
