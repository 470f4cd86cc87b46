/*
 * Checks stored screens, the reviews made of them and the choice of what to review next. Captures
 * and reviews are built by small helpers with fixed ids and dates, then encoded, altered and
 * decoded to show which keys may be absent and which values are refused. Pin positions are limited
 * when a finding is made but left alone when one is read back. The last test covers the rotation,
 * which takes journeys, surfaces and past reviews and returns the pair that has waited longest.
 */
#include "core/ScreenCapture.h"
#include "core/ExperienceReview.h"

#include "base/JsonCoding.h"

#include <gtest/gtest.h>

namespace bw::screen_capture_tests {
namespace {

// Sets only the last byte, so id(3) is the id written with 3 as its final digit in the JSON text
// further down. Numbers above 255 would wrap and could repeat an id.
Uuid id(int n) {
    Uuid::Bytes bytes{};
    bytes[15] = static_cast<std::uint8_t>(n);
    return Uuid(bytes);
}

// Month and day count from 1 and the hour is in UTC. The date has to exist, since the result is
// dereferenced directly.
Date at(int year, int month, int day, int hour = 0) { return *Calendar::utc().date(year, month, day, hour); }

// The pixel size stays 390 x 844 whatever viewport is passed; callers vary only the fields that
// the caption is made from.
ScreenCapture capture(ScreenSource source, std::optional<CaptureViewport> viewport, std::string title,
                      std::string url) {
    return ScreenCapture{.id = id(1), .productID = id(2), .surfaceID = id(3), .source = source,
                         .deviceClass = std::nullopt, .viewport = viewport, .pageURL = std::move(url),
                         .pageTitle = std::move(title), .pageText = "", .fileName = "a.jpg", .pixelWidth = 390,
                         .pixelHeight = 844, .isCurrent = true, .capturedAt = at(2026, 3, 1)};
}

TEST(ScreenCapture, ViewportsAndSources) {
    EXPECT_EQ(parseCaptureViewport("phone"), CaptureViewport::phone);
    // Names are matched by exact case, here and for the sources below.
    EXPECT_EQ(parseCaptureViewport("Phone"), std::nullopt);
    EXPECT_EQ(width(CaptureViewport::desktop), 1440);
    EXPECT_EQ(height(CaptureViewport::phone), 844);
    EXPECT_EQ(CaptureViewportLimits::maxHeight, 1560);
    EXPECT_EQ(parseScreenSource("storeListing"), ScreenSource::storeListing);
    EXPECT_EQ(parseScreenSource("StoreListing"), std::nullopt);
}

TEST(ScreenCapture, Captions) {
    using V = CaptureViewport;
    using S = ScreenSource;
    struct Case {
        ScreenCapture capture;
        std::string expected;
    };
    // The title comes first, then the address if the title is empty, and the viewport follows
    // after a middle dot. With neither text, the viewport stands alone, and without a viewport the
    // source decides the wording. A title of one space is not empty and is not trimmed, so it
    // yields two spaces before the dot.
    const std::vector<Case> cases = {
        {capture(S::storeListing, V::phone, "", ""), "Phone"},
        {capture(S::crawl, V::desktop, "", "https://example.com/a"), "https://example.com/a \u00B7 Desktop"},
        {capture(S::crawl, V::desktop, "Pricing", "https://example.com/a"), "Pricing \u00B7 Desktop"},
        {capture(S::crawl, V::phone, " ", "https://example.com/a"), "  \u00B7 Phone"},
        {capture(S::owner, std::nullopt, "", ""), "Added by you"},
        {capture(S::crawl, std::nullopt, "", ""), "Captured page"},
        {capture(S::crawl, std::nullopt, "Home", ""), "Home"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.capture.caption(), c.expected);
}

TEST(ScreenCapture, CodingLeavesOutAbsentOptionalsAndFailsOnUnknownSource) {
    auto added = capture(ScreenSource::owner, std::nullopt, "", "");
    // Set so that its key exists and can be removed below; the absent viewport covers the opposite
    // case.
    added.deviceClass = ScreenshotDevice::iPad;
    const Json encoded = encodeJson(added);
    EXPECT_FALSE(encoded.contains("viewport"));
    EXPECT_EQ(encoded["deviceClass"], "iPad");
    EXPECT_EQ(json::decodeValue<ScreenCapture>(encoded, "row"), added);

    Json older = encoded;
    // A row without this key still decodes, whereas isCurrent, removed further down, is required
    // and has no default.
    older.erase("deviceClass");
    EXPECT_EQ(json::decodeValue<ScreenCapture>(older, "row").deviceClass, std::nullopt);
    Json wrong = encoded;
    wrong["source"] = "upload";
    EXPECT_THROW(json::decodeValue<ScreenCapture>(wrong, "row"), DecodingError);
    Json missing = encoded;
    missing.erase("isCurrent");
    EXPECT_THROW(json::decodeValue<ScreenCapture>(missing, "row"), DecodingError);
}

// An explicit null reads the same as a missing key. Encoding then drops the key, so null does not
// survive a round trip as null, though the decoded value stays equal.
TEST(ScreenCapture, CaptureStateWithNullErrorIsASuccess) {
    const auto state = json::decodeText<SurfaceCaptureState>(
        R"({"surfaceID":"00000000-0000-0000-0000-000000000003","productID":"00000000-0000-0000-0000-000000000002",)"
        R"("lastAttemptAt":"2026-03-01T09:00:00.000Z","lastError":null})");
    EXPECT_EQ(state.lastError, std::nullopt);
    EXPECT_EQ(state.lastAttemptAt, at(2026, 3, 1, 9));
    EXPECT_FALSE(encodeJson(state).contains("lastError"));
}

TEST(ExperienceReview, SeverityTitlesAndParsing) {
    EXPECT_EQ(title(ExperienceSeverity::moderate), "Moderate");
    EXPECT_EQ(title(ExperienceSeverity::severe), "Severe");
    // "Severe" is the title shown to people, not the stored name, so parsing refuses it.
    EXPECT_EQ(parseExperienceSeverity("Severe"), std::nullopt);
}

TEST(ExperienceReview, FindingPinsAreClampedOnlyWhenMade) {
    struct Case {
        double x, y, expectedX, expectedY;
    };
    // Values are limited to 0 to 1: -0.2 becomes 0 and 1.7 becomes 1. NaN needs its own treatment,
    // since comparisons with it are false and a plain clamp would let it through; it becomes 0.
    // The sign of zero is not checked, as -0.0 equals 0.
    const std::vector<Case> cases = {
        {-0.2, 1.7, 0, 1}, {0, 1, 0, 1}, {0.25, 0.75, 0.25, 0.75}, {-0.0, 2, 0, 1},
        {std::nan(""), 0.5, 0, 0.5}, {-INFINITY, INFINITY, 0, 1},
    };
    for (const auto& c : cases) {
        const auto finding = ExperienceFinding::make(id(1), "t", "d", "s", ExperienceSeverity::minor, id(2), c.x, c.y);
        EXPECT_EQ(finding.x, c.expectedX) << c.x;
        EXPECT_EQ(finding.y, c.expectedY) << c.y;
    }
    auto stored = encodeJson(ExperienceFinding::make(id(1), "t", "d", "s", ExperienceSeverity::minor, id(2), 0.5, 0.5));
    // Decoding keeps 1.5 as it stands, so code that reads stored findings cannot rely on the 0 to
    // 1 range.
    stored["x"] = 1.5;
    EXPECT_EQ(json::decodeValue<ExperienceFinding>(stored, "finding").x, 1.5);
    stored["severity"] = "Severe";
    EXPECT_THROW(json::decodeValue<ExperienceFinding>(stored, "finding"), DecodingError);
}

TEST(ExperienceReview, ReviewWithoutRunDecodes) {
    // Filled with two screens and one nested finding so that the equality check covers the lists
    // as well as the absent run.
    const ExperienceReview review{
        .id = id(1), .productID = id(2), .surfaceID = id(3), .runID = std::nullopt, .journey = "Sign up",
        .summary = "Fine.", .coverageNote = "", .screenIDs = {id(4), id(5)},
        .findings = {ExperienceFinding::make(id(6), "t", "d", "s", ExperienceSeverity::severe, id(4), 0.1, 0.9)},
        .createdAt = at(2026, 3, 1)};
    const Json encoded = encodeJson(review);
    EXPECT_FALSE(encoded.contains("runID"));
    EXPECT_EQ(json::decodeValue<ExperienceReview>(encoded, "row"), review);
}

// The id is random and the product fixed, because the choice rests on journey, surface and date.
ExperienceReview reviewOf(const std::string& journey, const Uuid& surface, Date when) {
    return ExperienceReview{.id = Uuid::random(), .productID = id(9), .surfaceID = surface, .runID = std::nullopt,
                            .journey = journey, .summary = "", .coverageNote = "", .screenIDs = {},
                            .findings = {}, .createdAt = when};
}

TEST(JourneyRotation, NextJourney) {
    const Uuid s1 = id(1), s2 = id(2);
    const std::string first(JourneyRotation::firstImpression);
    // The names are relative to no clock: the function receives no current time, and only the
    // order of the two dates matters.
    const Date weekAgo = at(2026, 3, 1), yesterday = at(2026, 3, 7);
    struct Case {
        std::string name;
        std::vector<std::string> journeys;
        std::vector<Uuid> surfaces;
        std::vector<ExperienceReview> reviews;
        std::optional<std::pair<std::string, Uuid>> expected;
    };
    // A pair never reviewed goes before reviewed ones, then the pair with the oldest latest
    // review. In the "only the latest review" row, A was reviewed on 1 February and 7 March and B
    // on 1 March, so B is chosen; going by A's first review would pick A. In the "unlisted
    // surfaces" row, B's review belongs to s2, so B on s1 still counts as new. Without journeys,
    // the built-in first impression takes their place.
    const std::vector<Case> cases = {
        {"no reviews", {"A", "B"}, {s1, s2}, {}, std::make_pair(std::string("A"), s1)},
        {"one reviewed", {"A", "B"}, {s1}, {reviewOf("A", s1, weekAgo)}, std::make_pair(std::string("B"), s1)},
        {"oldest first", {"A", "B"}, {s1}, {reviewOf("A", s1, weekAgo), reviewOf("B", s1, yesterday)},
         std::make_pair(std::string("A"), s1)},
        {"tie keeps earlier pair", {"A", "B"}, {s1}, {reviewOf("B", s1, weekAgo), reviewOf("A", s1, weekAgo)},
         std::make_pair(std::string("A"), s1)},
        {"second surface", {"J"}, {s1, s2}, {reviewOf("J", s1, weekAgo)}, std::make_pair(std::string("J"), s2)},
        {"no journeys", {}, {s1}, {}, std::make_pair(first, s1)},
        {"no journeys, reviewed", {}, {s1, s2}, {reviewOf(first, s1, weekAgo)}, std::make_pair(first, s2)},
        {"no surfaces", {"A"}, {}, {}, std::nullopt},
        {"changed letter case counts as new", {"A", "b"}, {s1},
         {reviewOf("A", s1, weekAgo), reviewOf("B", s1, yesterday)}, std::make_pair(std::string("b"), s1)},
        {"only the latest review of a pair counts", {"A", "B"}, {s1},
         {reviewOf("A", s1, at(2026, 2, 1)), reviewOf("A", s1, yesterday), reviewOf("B", s1, weekAgo)},
         std::make_pair(std::string("B"), s1)},
        {"reviews of unlisted surfaces are ignored", {"A", "B"}, {s1},
         {reviewOf("A", s1, weekAgo), reviewOf("B", s2, yesterday)}, std::make_pair(std::string("B"), s1)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JourneyRotation::nextJourney(c.journeys, c.surfaces, c.reviews), c.expected) << c.name;
    }
}

} // namespace
} // namespace bw::screen_capture_tests
