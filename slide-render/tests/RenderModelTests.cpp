/*
 * Checks the values a slide is described with: colours, margins, enumerations, canvas, layout
 * rectangles, output formats and errors. Each test builds its values in place and shares nothing
 * with the others, so the order of the tests does not matter. Values that are stored as JSON go
 * through the encoder and decoder, which pins the key order on writing and the refusal of
 * incomplete or unknown input on reading. Derived sizes are compared with numbers worked out by
 * hand.
 */
#include "slide-render/RenderModel.h"

#include "base/JsonCoding.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(RenderColor, ReadsSixHexDigitsWithOrWithoutHashAndSpaces) {
    // A component is the byte divided by 255: 0x18 is 24, and 24 / 255 = 0.0941. The three checks
    // below pin the quotients, so the comparisons with parsed text can be exact.
    const RenderColor navy{24.0 / 255, 43.0 / 255, 70.0 / 255, 1};
    EXPECT_DOUBLE_EQ(navy.red, 0.09411764705882353);
    EXPECT_DOUBLE_EQ(navy.green, 0.16862745098039217);
    EXPECT_DOUBLE_EQ(navy.blue, 0.27450980392156865);
    for (const char* text : {"#182B46", "182b46", "  #182B46  ", "\t182B46\u3000", "\u00a0#182b46"}) {
        EXPECT_EQ(RenderColor::fromHex(text), navy) << text;
    }
    EXPECT_EQ(RenderColor::fromHex("#FFFFFF"), RenderColor::white());
    EXPECT_EQ(RenderColor::fromHex("000000"), RenderColor::black());
}

TEST(RenderColor, RefusesWhatIsNotSixHexDigits) {
    // The count is made after trimming and after taking off one hash, so "##182B4" leaves six
    // characters that still begin with a hash. Line breaks are not trimmed, unlike tabs and the
    // wide spaces above. The accented letter takes two bytes, which makes its text six bytes long
    // without being six digits.
    for (const char* text : {"", "#", "#182B4", "#182B467", "#18ZB46", "182B46\n", "\n182B46", "#18 B46", "##182B4",
                             "#18\u00e9B4", "-12345"}) {
        EXPECT_EQ(RenderColor::fromHex(text), std::nullopt) << text;
    }
}

TEST(RenderColor, AdmitsTheSignsAnUnsignedParseAccepts) {
    // A plus sign before five digits reads them as the number; a minus sign only before zeros.
    EXPECT_EQ(RenderColor::fromHex("+000FF"), (RenderColor{0, 0, 1, 1}));
    // The sign takes one of the six places, so a plus sign before six digits makes seven
    // characters and is refused.
    EXPECT_EQ(RenderColor::fromHex("+0000FF"), std::nullopt);
    EXPECT_EQ(RenderColor::fromHex("#-00000"), RenderColor::black());
}

TEST(RenderColor, CodesItsComponentsInOrder) {
    const RenderColor color{0.25, 0.5, 0.75, 0.86};
    EXPECT_EQ(json::encodeText(color), R"({"red":0.25,"green":0.5,"blue":0.75,"alpha":0.86})");
    // Reading goes by key, so the reversed order gives the same colour; a missing alpha is an
    // error and does not default to opaque.
    EXPECT_EQ(json::decodeText<RenderColor>(R"({"alpha":0.86,"blue":0.75,"green":0.5,"red":0.25})"), color);
    EXPECT_THROW(json::decodeText<RenderColor>(R"({"red":0.25,"green":0.5,"blue":0.75})"), DecodingError);
}

TEST(EdgeFractions, CodesItsFractionsInOrder) {
    const EdgeFractions edges{0.1, 0.02, 0.05, 0.03};
    EXPECT_EQ(json::encodeText(edges), R"({"top":0.1,"left":0.02,"bottom":0.05,"right":0.03})");
    EXPECT_EQ(json::decodeText<EdgeFractions>(json::encodeText(edges)), edges);
    EXPECT_THROW(json::decodeText<EdgeFractions>(R"({"top":0.1,"left":0.02,"bottom":0.05})"), DecodingError);
    EXPECT_EQ(EdgeFractions::zero(), (EdgeFractions{0, 0, 0, 0}));
}

TEST(RenderEnumerations, CodeAsTheirCaseNamesCaseSensitively) {
    EXPECT_EQ(json::encodeValue(ImageRole::screenshot), Json("screenshot"));
    EXPECT_EQ(json::decodeValue<ImageRole>(Json("photo"), "role"), ImageRole::photo);
    EXPECT_THROW(json::decodeValue<ImageRole>(Json("Photo"), "role"), DecodingError);
    EXPECT_EQ(json::decodeValue<ImagePlacement>(Json("background"), "placement"), ImagePlacement::background);
    EXPECT_THROW(json::decodeValue<ImagePlacement>(Json("behind"), "placement"), DecodingError);
    EXPECT_EQ(json::decodeValue<TextAnchor>(Json("center"), "anchor"), TextAnchor::center);
    EXPECT_THROW(json::decodeValue<TextAnchor>(Json("middle"), "anchor"), DecodingError);
    // Pins the order of the cases as well as their number, since arrays compare element by
    // element.
    EXPECT_EQ(allCases<TextAnchor>, (std::array{TextAnchor::top, TextAnchor::center, TextAnchor::bottom}));
}

TEST(RenderCanvas, SafeRectTakesTheMarginsOff) {
    RenderCanvas canvas{1290, 2796, EdgeFractions::zero()};
    EXPECT_EQ(canvas.safeRect(), (RenderRect{0, 0, 1290, 2796}));
    // The margins are fractions of the canvas: the top is 0.1 × 2796 = 279.6, and the height left
    // is 2796 × (1 − 0.1 − 0.05) = 2376.6. The sides stay at zero, so they are compared exactly.
    canvas.safe.top = 0.1;
    canvas.safe.bottom = 0.05;
    const RenderRect safe = canvas.safeRect();
    EXPECT_DOUBLE_EQ(safe.y, 279.6);
    EXPECT_DOUBLE_EQ(safe.height, 2376.6);
    EXPECT_EQ(safe.x, 0);
    EXPECT_EQ(safe.width, 1290);
}

TEST(RenderCanvas, ScalingRoundsHalvesAwayFromZeroAndKeepsAPixel) {
    const EdgeFractions safe{0.1, 0, 0, 0};
    EXPECT_EQ((RenderCanvas{1, 1, safe}.scaled(0.5)), (RenderCanvas{1, 1, safe}));
    // 1.5 becomes 2 and 2.5 becomes 3; rounding halves to even would give 2 for both. The margins
    // are fractions, so they pass through the scaling unchanged.
    EXPECT_EQ((RenderCanvas{3, 5, safe}.scaled(0.5)), (RenderCanvas{2, 3, safe}));
    EXPECT_EQ((RenderCanvas{1290, 2796, safe}.scaled(2)), (RenderCanvas{2580, 5592, safe}));
    EXPECT_EQ((RenderCanvas{100, 100, safe}.scaled(0)), (RenderCanvas{1, 1, safe}));
}

TEST(SlideLayout, RegionsListThePresentRectanglesInOrder) {
    SlideLayout layout;
    layout.headline = {1, 2, 3, 4};
    layout.image = RenderRect{5, 6, 7, 8};
    EXPECT_EQ(layout.regions(), (std::vector<RenderRect>{{1, 2, 3, 4}, {5, 6, 7, 8}}));
    layout.kicker = RenderRect{0, 0, 1, 1};
    layout.body = RenderRect{0, 9, 1, 1};
    layout.footer = RenderRect{0, 20, 1, 1};
    EXPECT_EQ(layout.regions(),
              (std::vector<RenderRect>{{0, 0, 1, 1}, {1, 2, 3, 4}, {0, 9, 1, 1}, {0, 20, 1, 1}, {5, 6, 7, 8}}));
    // The headline is the one rectangle that is not optional, so even an empty layout lists it, as
    // a zero rectangle.
    EXPECT_EQ(SlideLayout().regions(), std::vector<RenderRect>{RenderRect{}});
}

TEST(RenderOutputFormat, PngsAreEqualAndJpegsCompareTheirQuality) {
    using RenderOutput::Format;
    EXPECT_EQ(Format::png(), Format::png());
    EXPECT_EQ(Format::jpeg(0.94), Format::jpeg(0.94));
    EXPECT_NE(Format::jpeg(0.94), Format::jpeg(0.92));
    // A quality of zero must not make a JPEG pass for a PNG, which has no quality to compare.
    EXPECT_NE(Format::jpeg(0), Format::png());
}

TEST(RenderError, SaysWhatWentWrongAndComparesByCase) {
    EXPECT_STREQ(RenderError::couldNotWrite().what(), "The image couldn't be written.");
    EXPECT_EQ(RenderError::verificationFailed().sentence(),
              "The written image failed its size, colour or transparency check.");
    EXPECT_EQ(RenderError::couldNotWrite(), RenderError::couldNotWrite());
    EXPECT_FALSE(RenderError::couldNotWrite() == RenderError::verificationFailed());
}

} // namespace
} // namespace bw
