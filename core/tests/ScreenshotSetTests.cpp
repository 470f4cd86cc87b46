/*
 * Checks which capture a slide shows for a screenshot rule, and how a screenshot set is written to
 * JSON and read back. Small helpers build captures, slides and sets in memory around one shared
 * product id and surface id, so a capture belongs to the set unless a test changes its product.
 * Device inference, selection and decoding run over tables of cases, while the round trips go
 * through JSON text and compare the decoded set with the original.
 */
#include "core/ScreenshotSet.h"

#include "base/JsonCoding.h"

#include <gtest/gtest.h>

#include <chrono>

namespace bw::screenshot_set_tests {
namespace {

using D = ScreenshotDevice;

const Uuid product = *Uuid::parse("a0000000-0000-4000-8000-000000000001");
const Uuid surface = *Uuid::parse("b0000000-0000-4000-8000-000000000001");

// Throws on an unknown id, so a mistyped rule name in a table fails the test instead of checking
// some other rule.
const ScreenshotRule& ruleNamed(std::string_view id) {
    for (const auto& rule : ScreenshotRules::all()) {
        if (rule.id == id) return rule;
    }
    throw std::runtime_error("no rule");
}

// The same n gives the same id on each call, so a test can refer to a screen it never built. Only
// the low eight bits of n are kept, so 1 and 257 would collide.
Uuid screenID(int n) {
    Uuid::Bytes bytes{};
    bytes[0] = 0xC0;
    bytes[15] = static_cast<std::uint8_t>(n);
    return Uuid(bytes);
}

// deviceClass stays empty, so the device is inferred from the size and viewport unless a test
// assigns one. The captures share one capturedAt, so age cannot decide which of them is shown
// first.
ScreenCapture screen(int n, ScreenSource source, std::int64_t width, std::int64_t height,
                     std::optional<CaptureViewport> viewport = CaptureViewport::phone, bool isCurrent = true) {
    return ScreenCapture{.id = screenID(n), .productID = product, .surfaceID = surface, .source = source,
                         .deviceClass = std::nullopt, .viewport = viewport, .pageURL = "", .pageTitle = "",
                         .pageText = "", .fileName = "s.jpg", .pixelWidth = width, .pixelHeight = height,
                         .isCurrent = isCurrent, .capturedAt = Date{}};
}

TEST(ScreenCaptureDevice, AssignedOrInferred) {
    using V = CaptureViewport;
    struct Case {
        std::optional<D> deviceClass;
        std::optional<V> viewport;
        std::int64_t width, height;
        std::optional<D> expected;
    };
    // The two desktop rows differ only in size and give different devices. 1000x1000 with a phone
    // viewport infers nothing, so the last row shows that an assigned device is returned whatever
    // the size.
    const std::vector<Case> cases = {
        {std::nullopt, V::desktop, 1440, 900, D::mac},
        {std::nullopt, V::desktop, 1920, 1080, D::chromebook},
        {std::nullopt, std::nullopt, 1170, 2532, D::iPhone},
        {std::nullopt, V::phone, 1000, 1000, std::nullopt},
        {std::nullopt, V::phone, 1080, 1920, D::phone},
        {D::watch, V::phone, 1000, 1000, D::watch},
    };
    for (const auto& c : cases) {
        auto s = screen(1, ScreenSource::owner, c.width, c.height, c.viewport);
        s.deviceClass = c.deviceClass;
        EXPECT_EQ(s.device(), c.expected) << c.width << "x" << c.height;
    }
}

ScreenshotSet setWith(std::vector<ScreenshotSlide> slides) {
    auto set = ScreenshotSet::make(Uuid::random(), product, surface, Date{});
    set.slides = std::move(slides);
    return set;
}

// A choice stored for the rule's device comes first, then the drafted screen, then a rotation
// through the candidates by the slide's position.
TEST(ScreenshotSlide, ScreenShownForARule) {
    using S = ScreenSource;
    const auto listing1 = screen(1, S::storeListing, 1206, 2622);
    const auto listing2 = screen(2, S::storeListing, 1170, 2532);
    const auto added = screen(3, S::owner, 1320, 2868, std::nullopt);
    const auto stale = screen(4, S::storeListing, 1206, 2622, CaptureViewport::phone, false);
    // Same size and viewport as listing1, so the source alone rules it out.
    const auto crawled = screen(5, S::crawl, 1206, 2622);
    auto otherProduct = screen(6, S::owner, 1206, 2622);
    otherProduct.productID = Uuid::random();
    const auto android = screen(7, S::storeListing, 1080, 1920);

    // The choices are keyed by device name, not by rule id. A random drafted id matches no
    // capture, which forces the rotation.
    const auto slideFor = [](const Uuid& drafted, std::map<std::string, Uuid> choices = {}) {
        auto slide = ScreenshotSlide::make(Uuid::random(), "H", "S", drafted, "R");
        slide.screens = std::move(choices);
        return slide;
    };
    const std::vector<ScreenCapture> listings = {listing1, listing2};

    struct Case {
        std::string name;
        ScreenshotSlide slide;
        std::string rule;
        std::size_t position;
        std::vector<ScreenCapture> screens;
        std::optional<Uuid> expected;
    };
    // A choice that is no longer current yields nothing: it does not fall back to the drafted
    // listing1, though that is a candidate. With two listings, position 2 wraps to the first. An
    // owner image goes ahead of a listing even when it stands later in the input. With no
    // candidates, position 5 must give an empty result.
    const std::vector<Case> cases = {
        {"drafted screen on iphone63", slideFor(listing2.id), "iphone63", 0, listings, listing2.id},
        {"drafted screen on iphone69", slideFor(listing2.id), "iphone69", 0, listings, listing2.id},
        {"choice that is no longer current", slideFor(listing1.id, {{"iPhone", stale.id}}), "iphone63", 0,
         {listing1, listing2, stale}, std::nullopt},
        {"choice of a candidate", slideFor(listing1.id, {{"iPhone", listing2.id}}), "iphone63", 0, listings,
         listing2.id},
        {"a choice for another device is ignored", slideFor(listing2.id, {{"phone", android.id}}), "iphone63", 0,
         listings, listing2.id},
        {"one choice serves every rule of the device", slideFor(Uuid::random(), {{"phone", android.id}}), "feature",
         0, {android}, android.id},
        {"rotation position 0", slideFor(Uuid::random()), "iphone63", 0, listings, listing1.id},
        {"rotation position 1", slideFor(Uuid::random()), "iphone63", 1, listings, listing2.id},
        {"rotation wraps", slideFor(Uuid::random()), "iphone63", 2, listings, listing1.id},
        {"owner images first", slideFor(Uuid::random()), "iphone63", 0, {listing1, added}, added.id},
        {"crawled pages never show", slideFor(crawled.id), "iphone63", 0, {crawled}, std::nullopt},
        {"other products never show", slideFor(otherProduct.id), "iphone63", 0, {otherProduct}, std::nullopt},
        {"no candidates", slideFor(Uuid::random()), "iphone63", 5, {android}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto set = setWith({c.slide});
        const auto shown = c.slide.capture(set, ruleNamed(c.rule), c.position, c.screens);
        EXPECT_EQ(shown ? std::optional<Uuid>(shown->id) : std::nullopt, c.expected) << c.name;
    }
}

TEST(ScreenshotSet, NewSetDocumentRoundTrip) {
    // The last three digits are nanoseconds below a microsecond. make() drops them, so
    // ...123'456'789 ns is stored as ...123'456 µs and the set can equal its decoded copy.
    const Date now = Date{std::chrono::nanoseconds(1'772'000'000'123'456'789)};
    const auto set = ScreenshotSet::make(Uuid::random(), product, surface, now);
    EXPECT_EQ(set.style.background, "#182B46");
    EXPECT_EQ(set.style.foreground, "#FFFFFF");
    EXPECT_EQ(set.createdAt, Date{std::chrono::microseconds(1'772'000'000'123'456)});

    const Json encoded = encodeJson(set);
    // Unset optionals are left out of the document; a key holding null would fail these checks.
    EXPECT_FALSE(encoded.contains("reviewID"));
    EXPECT_FALSE(encoded.contains("locale"));
    EXPECT_FALSE(encoded["style"].contains("gradientEnd"));
    ASSERT_TRUE(encoded["createdAt"].is_number_float());
    // createdAt is written as fractional seconds, 978,307,200 less than the Unix count: here
    // 793,692,800.123456. Doubles of this size lie about 0.12 µs apart, so the microseconds
    // survive.
    EXPECT_NEAR(encoded["createdAt"].get<double>(), 1'772'000'000.123456 - 978'307'200.0, 1e-6);
    EXPECT_EQ(json::decodeText<ScreenshotSet>(json::dump(encoded)), set);
}

TEST(ScreenshotSet, FullDocumentRoundTrip) {
    auto slide = ScreenshotSlide::make(screenID(9), "Plan hikes", "", screenID(1), "Strongest first");
    slide.textOrigin = "aiDrafted";
    slide.screens = {{"iPhone", screenID(2)}, {"phone", screenID(3)}};
    slide.edited = true;
    auto set = setWith({slide});
    set.style.gradientEnd = "#000000";
    set.chosenSets = {"iphone69", "ipad13"};
    set.enabledDevices = {D::iPad, D::watch};
    set.duoSDK = true;
    set.edited = true;
    set.reviewID = screenID(8);
    set.locale = "en-US";
    // A negative time with an odd last microsecond catches rounding errors. In the document it is
    // about -5,978,307,200.000001, where doubles lie some 0.95 µs apart, so decoding must round to
    // the nearest microsecond to get it back.
    set.createdAt = Date{std::chrono::microseconds(-5'000'000'000'000'001)};

    const Json encoded = encodeJson(set);
    EXPECT_EQ(encoded["slides"][0]["screens"]["iPhone"], screenID(2).text());
    EXPECT_EQ(json::decodeText<ScreenshotSet>(json::dump(encoded)), set);
}

// Missing required fields, wrong types and unknown devices throw DecodingError. A missing locale
// or textOrigin and a repeated chosen slot are accepted.
TEST(ScreenshotSet, StrictDecoding) {
    auto slide = ScreenshotSlide::make(screenID(9), "H", "S", screenID(1), "R");
    const Json good = encodeJson(setWith({slide}));
    struct Case {
        std::string name;
        std::function<void(Json&)> change;
        bool decodes;
    };
    // 1e300 is a valid JSON number but fits no integer clock count, so it has to be refused before
    // the conversion, which C++ leaves undefined for such values.
    const std::vector<Case> cases = {
        {"no chosenSets", [](Json& j) { j.erase("chosenSets"); }, false},
        {"no duoSDK", [](Json& j) { j.erase("duoSDK"); }, false},
        {"no edited", [](Json& j) { j.erase("edited"); }, false},
        {"no createdAt", [](Json& j) { j.erase("createdAt"); }, false},
        {"createdAt as text", [](Json& j) { j["createdAt"] = "2026-03-01T00:00:00Z"; }, false},
        {"createdAt far out of range", [](Json& j) { j["createdAt"] = 1e300; }, false},
        {"unknown device", [](Json& j) { j["enabledDevices"] = Json::array({"iPod"}); }, false},
        {"no locale", [](Json& j) { j.erase("locale"); }, true},
        {"slide without textOrigin", [](Json& j) { j["slides"][0].erase("textOrigin"); }, true},
        {"slide without screens", [](Json& j) { j["slides"][0].erase("screens"); }, false},
        {"screen choice not a UUID", [](Json& j) { j["slides"][0]["screens"]["iPhone"] = "x"; }, false},
        {"style without foreground", [](Json& j) { j["style"].erase("foreground"); }, false},
        {"repeated chosen slot", [](Json& j) { j["chosenSets"] = Json::array({"mac", "mac"}); }, true},
    };
    for (const auto& c : cases) {
        // Each row edits its own copy, so one row's change cannot reach the next.
        Json document = good;
        c.change(document);
        if (c.decodes) {
            EXPECT_NO_THROW(json::decodeText<ScreenshotSet>(json::dump(document))) << c.name;
        } else {
            EXPECT_THROW(json::decodeText<ScreenshotSet>(json::dump(document)), DecodingError) << c.name;
        }
    }
}

} // namespace
} // namespace bw::screenshot_set_tests
