/*
 * Checks the table of store screenshot slots and the decisions drawn from it. The table test pins
 * order, stores and file limits, and later tests look up single slots by id through a helper.
 * Image checks judge a pixel size against one device, device matching picks among several
 * candidates, and the requirement test decides whether a slot is needed for given surfaces,
 * enabled devices and time. The case tables compare complete results, including the exact wording
 * of notes, so changes to sizes, ids or texts have to be made here as well.
 */
#include "core/ScreenshotRules.h"

#include "base/JsonCoding.h"

#include <gtest/gtest.h>

#include <chrono>

namespace bw::screenshot_rules_tests {
namespace {

using D = ScreenshotDevice;
using R = ScreenshotRequirement;

// The note for an image that is usable by shape but has none of the device's exact sizes.
const std::string scaled = "This image will be scaled to the store size.";

// The name is the device's title, such as "Android foldable", and appears twice in the sentence.
std::string shapeNote(const std::string& name) {
    return "This image's shape doesn't match " + name + ". Add a real " + name + " screen.";
}

// Returns a reference into the table given by all(), so that table has to outlive the call. An
// unknown id throws, which fails the test at once instead of letting it go on with some other
// rule.
const ScreenshotRule& ruleNamed(std::string_view id) {
    for (const auto& rule : ScreenshotRules::all()) {
        if (rule.id == id) return rule;
    }
    throw std::runtime_error("no rule " + std::string(id));
}

TEST(ScreenshotRules, TableHasNineteenSlotsInOrderWithTheirStores) {
    const auto& rules = ScreenshotRules::all();
    // Stops the test when the count is off, before the longer comparison of ids.
    ASSERT_EQ(rules.size(), 19u);
    std::vector<std::string> ids;
    for (const auto& rule : rules) ids.push_back(rule.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"iphone63", "iphone69", "iphone65", "duoOuter", "duoInner", "ipad13",
                                             "mac", "watch", "appletv", "vision", "phone", "tablet7", "tablet10",
                                             "chromebook", "foldable", "xr", "androidtv", "banner", "feature"}));
    for (const auto& rule : rules) {
        // primarySize() needs at least one size to return.
        EXPECT_FALSE(rule.sizes.empty()) << rule.id;
        if (rule.store == "Google Play") {
            // The limit is 8 * 1024 * 1024 bytes and applies to one store only; the other has no
            // limit, shown as nullopt. A third store name would fail in the else branch.
            EXPECT_EQ(rule.maxFileBytes(), 8'388'608) << rule.id;
        } else {
            EXPECT_EQ(rule.store, "App Store") << rule.id;
            EXPECT_EQ(rule.maxFileBytes(), std::nullopt) << rule.id;
        }
    }
    EXPECT_EQ(ruleNamed("iphone63").primarySize(), (ScreenshotSize{1206, 2622}));
    EXPECT_EQ(ruleNamed("phone").minimum, 2);
    EXPECT_TRUE(ruleNamed("feature").singleAsset);
    EXPECT_TRUE(ruleNamed("tablet7").plainScreen);
}

TEST(ScreenshotRules, DeviceTitlesAndStoredValues) {
    // Adding a device changes this count, a reminder to extend the titles and stored names too.
    EXPECT_EQ(allCases<ScreenshotDevice>.size(), 14u);
    EXPECT_EQ(title(D::watch), "Apple Watch");
    EXPECT_EQ(title(D::phone), "Android phone");
    EXPECT_EQ(storedValue(D::androidXR), "androidXR");
    EXPECT_EQ(parseScreenshotDevice("appleTV"), D::appleTV);
    EXPECT_EQ(parseScreenshotDevice("AppleTV"), std::nullopt);
    // Stored requirement names begin with a capital, unlike the stored device names above, so the
    // two cannot share one spelling rule.
    EXPECT_EQ(storedValue(R::recommended), "Recommended");
}

TEST(ScreenshotRules, SizeRatioAndRotation) {
    EXPECT_DOUBLE_EQ((ScreenshotSize{1000, 1600}.aspectRatio()), 1.6);
    // The ratio is the long side divided by the short one, so turning an image leaves it at 1.6.
    EXPECT_DOUBLE_EQ((ScreenshotSize{1600, 1000}.aspectRatio()), 1.6);
    EXPECT_EQ((ScreenshotSize{3, 4}.rotated()), (ScreenshotSize{4, 3}));
}

TEST(ScreenshotRules, ImageChecks) {
    struct Case {
        std::int64_t width;
        std::int64_t height;
        D device;
        bool usable;
        // Empty only for a usable image with an exact size; a scaled image is usable and still has
        // a note.
        std::optional<std::string> note;
    };
    // Pixels are checked first, as a ratio with a zero side would mean nothing. Then an exact size
    // in either orientation passes without a note, and otherwise the shape decides. For the iPhone
    // both ends of the range 1.7 to 2.4 are included, so 2400 / 1000 is scaled and 2401 / 1000 is
    // refused. For the watch, 390 / 312 is 1.25: 1300 x 1000 differs by 0.05 and passes, 1400 x
    // 1000 differs by 0.15 and does not.
    const std::vector<Case> cases = {
        {1206, 2622, D::iPhone, true, std::nullopt},
        {2622, 1206, D::iPhone, true, std::nullopt},
        {1284, 2778, D::iPhone, true, std::nullopt}, // a size of the slot that never applies still counts
        {1170, 2532, D::iPhone, true, scaled},
        {1000, 1700, D::iPhone, true, scaled},       // ratio exactly 1.7
        {1000, 2400, D::iPhone, true, scaled},       // ratio exactly 2.4
        {1000, 2401, D::iPhone, false, shapeNote("iPhone")},
        {1000, 1000, D::iPhone, false, shapeNote("iPhone")},
        {1024, 500, D::phone, true, scaled},         // the feature graphic's size is no screenshot size
        {0, 1080, D::mac, false, "The image has no pixels."},
        {1080, -5, D::phone, false, "The image has no pixels."},
        {1600, 1000, D::foldable, true, scaled},
        {1500, 1000, D::foldable, false, shapeNote("Android foldable")},
        {1080, 1080, D::foldable, true, std::nullopt},
        {1300, 1000, D::watch, true, scaled},        // within 0.12 of 312 x 390
        {1400, 1000, D::watch, false, shapeNote("Apple Watch")},
        {2732, 2048, D::iPad, true, std::nullopt},
        {1520, 1000, D::iPad, true, scaled},
        {1530, 1000, D::iPad, false, shapeNote("iPad")},
        {1920, 1200, D::mac, true, scaled},
        {1280, 720, D::androidTV, true, scaled},     // banner size is a single asset, shape still fits 16:9
        {2000, 1000, D::tablet, false, shapeNote("Android tablet")},
    };
    for (const auto& c : cases) {
        const auto check = ScreenshotRules::checkImage(c.width, c.height, c.device);
        // Width, height and device are printed because the rows have no names and several share a
        // size or device.
        EXPECT_EQ(check.usable, c.usable) << c.width << "x" << c.height << " " << storedValue(c.device);
        EXPECT_EQ(check.note, c.note) << c.width << "x" << c.height << " " << storedValue(c.device);
    }
}

TEST(ScreenshotRules, DeviceMatches) {
    struct Case {
        std::int64_t width;
        std::int64_t height;
        std::vector<D> candidates;
        std::optional<D> expected;
    };
    // An exact size wins over any shape match; without one, the nearest fitting shape is taken.
    // For 1080 x 1920 the ratio is 1.778, which lies in the iPhone's range, and the iPhone is
    // listed first, yet the phone wins through its exact size. 1920 x 1200 has the ratio 1.6 of
    // the 2880 x 1800 Mac size, so the Mac is chosen. No candidates, no fitting shape or no pixels
    // give nullopt.
    const std::vector<Case> cases = {
        {1440, 900, {D::mac, D::chromebook}, D::mac},
        {1920, 1080, {D::mac, D::chromebook}, D::chromebook},
        {1920, 1200, {D::mac, D::chromebook}, D::mac},
        {1170, 2532, {D::iPhone, D::iPad, D::phone}, D::iPhone},
        {1000, 1000, {D::iPhone, D::iPad, D::phone}, std::nullopt},
        {1080, 1920, {D::iPhone, D::iPad, D::phone}, D::phone}, // exact Play size beats the nearer iPhone shape
        {1080, 1920, {D::tablet, D::phone}, D::tablet},          // an exact size: first candidate wins
        {1280, 720, {D::androidTV}, D::androidTV},
        {1206, 2622, {}, std::nullopt},
        {0, 0, {D::iPhone}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScreenshotRules::matchingDevice(c.width, c.height, c.candidates), c.expected)
            << c.width << "x" << c.height;
    }
}

// The distance is the gap to the nearest primary ratio. 1000 x 2164 gives 2.164, the same as 2778
// / 1284, so it is about 0. For 1024 x 500 the ratio 2.048 minus 1.778 leaves 0.270; counting the
// feature graphic would make it 0.
TEST(ScreenshotRules, RatioDistanceUsesPrimarySizesOnly) {
    // iPhone primaries: 1206x2622 (2.174), 1320x2868 (2.173), 1284x2778 (2.164).
    EXPECT_NEAR(ScreenshotRules::ratioDistance(D::iPhone, 1000, 2164), 0.0, 0.001);
    // The phone device only has one screenshot slot; the feature graphic does not count.
    EXPECT_NEAR(ScreenshotRules::ratioDistance(D::phone, 1024, 500), 2.048 - 1920.0 / 1080.0, 1e-9);
}

TEST(ScreenshotRules, Requirements) {
    using K = SurfaceKind;
    // One second earlier than the next date, so that the two show on which side the switch-over
    // instant itself falls.
    const Date before = Date{std::chrono::seconds(1'806'537'599)};
    const Date at = Date{std::chrono::seconds(1'806'537'600)};
    struct Case {
        std::string rule;
        std::vector<K> kinds;
        // Devices the app has been marked as supporting, beyond what the surface kinds alone say.
        std::set<D> enabled;
        Date now;
        bool duo;
        // No value means the slot does not apply at all, which differs from optional.
        std::optional<R> expected;
    };
    // The surface kind decides first: enabling the Mac without a Mac surface, or Android TV with
    // only an iPhone surface, still gives nothing. Where a slot does apply, enabling its device
    // turns optional into required. The watch is offered even with an Android surface, and vision
    // needs no surface. The duoOuter rows need two things at once: with the flag set it is
    // optional a second before the switch-over and required from that instant on, and without the
    // flag it stays optional.
    const std::vector<Case> cases = {
        {"iphone65", {K::iPhone}, {}, at, false, std::nullopt},
        {"iphone63", {K::iPhone}, {}, at, false, R::required},
        {"iphone69", {K::iPhone}, {}, at, false, R::recommended},
        {"iphone63", {K::android}, {}, at, false, std::nullopt},
        {"iphone69", {K::android}, {}, at, false, std::nullopt},
        {"ipad13", {K::iPhone}, {}, at, false, R::optional},
        {"ipad13", {K::iPhone}, {D::iPad}, at, false, R::required},
        {"ipad13", {K::mac}, {D::iPad}, at, false, std::nullopt},
        {"mac", {K::iPhone}, {D::mac}, at, false, std::nullopt},
        {"mac", {K::iPhone, K::mac}, {}, at, false, R::required},
        {"watch", {K::android}, {}, at, false, R::optional},
        {"watch", {K::android}, {D::watch}, at, false, R::required},
        {"vision", {}, {D::visionPro}, at, false, R::required},
        {"duoOuter", {K::iPhone}, {}, before, true, R::optional},
        {"duoOuter", {K::iPhone}, {}, at, true, R::required},
        {"duoInner", {K::iPhone}, {}, at, true, R::required},
        {"duoOuter", {K::iPhone}, {}, at, false, R::optional},
        {"duoOuter", {K::android}, {}, at, true, std::nullopt},
        {"phone", {K::android}, {}, at, false, R::required},
        {"feature", {K::android}, {}, at, false, R::required},
        {"feature", {K::iPhone}, {}, at, false, std::nullopt},
        {"tablet10", {K::android}, {}, at, false, R::optional},
        {"tablet7", {K::android}, {D::tablet}, at, false, R::required},
        {"banner", {K::iPhone}, {D::androidTV}, at, false, std::nullopt},
        {"banner", {K::android}, {D::androidTV}, at, false, R::required},
        {"banner", {K::android}, {}, at, false, R::optional},
        {"xr", {K::android}, {D::androidXR}, at, false, R::required},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScreenshotRules::requirement(ruleNamed(c.rule), c.kinds, c.enabled, c.now, c.duo), c.expected)
            << c.rule;
    }
}

TEST(ScreenshotRules, RuleJsonRoundTripAndStrictDecoding) {
    const auto& rule = ruleNamed("mac");
    const Json encoded = encodeJson(rule);
    EXPECT_EQ(json::decodeValue<ScreenshotRule>(encoded, "rule"), rule);
    // Sizes are written as objects with named sides, so width and height cannot be swapped
    // unnoticed as they could in a bare pair.
    EXPECT_EQ(encoded["sizes"][0], json::parse(R"({"width":2880,"height":1800})"));

    Json unknownDevice = encoded;
    // Differs from the stored device name only by its capital, which is enough to make decoding
    // fail.
    unknownDevice["device"] = "Mac";
    EXPECT_THROW(json::decodeValue<ScreenshotRule>(unknownDevice, "rule"), DecodingError);
    Json missing = encoded;
    // A missing flag throws; it is not read as false.
    missing.erase("singleAsset");
    EXPECT_THROW(json::decodeValue<ScreenshotRule>(missing, "rule"), DecodingError);
    // Both sides of a size are required.
    EXPECT_THROW(json::decodeText<ScreenshotSize>(R"({"width":1})"), DecodingError);
}

} // namespace
} // namespace bw::screenshot_rules_tests
