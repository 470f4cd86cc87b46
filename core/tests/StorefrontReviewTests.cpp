#include "core/StorefrontReview.h"

#include "base/JsonCoding.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

StorefrontFinding finding(StorefrontArea area, std::string issue, std::string current, std::string suggested) {
    return StorefrontFinding{Uuid::random(), area, ExperienceSeverity::moderate, std::move(issue), "Why.",
                             std::move(current), std::move(suggested)};
}

TEST(StorefrontFinding, Lines) {
    using A = StorefrontArea;
    struct Case {
        StorefrontFinding finding;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {finding(A::trust, "No ratings shown.", "", "A line with the average rating."),
         "Trust and proof: No ratings shown. Add: A line with the average rating."},
        {finding(A::callToAction, "Vague button.", "Start", "Plan your first hike"),
         "Call to action: Vague button. Change \"Start\" to \"Plan your first hike\"."},
        {finding(A::headline, "Blank.", "  ", "Trail maps offline"),
         "Headline: Blank. Change \"  \" to \"Trail maps offline\"."},
        {finding(A::pricing, "", "", "A price"), "Pricing:  Add: A price"},
        {finding(A::visuals, "", "x", "y"), "Visuals:  Change \"x\" to \"y\"."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.finding.line(), c.expected);
}

TEST(StorefrontReview, AreasAndStrictDecoding) {
    EXPECT_EQ(allCases<StorefrontArea>.size(), 7u);
    EXPECT_EQ(parseStorefrontArea("Headline"), std::nullopt);
    EXPECT_EQ(parseStorefrontArea("callToAction"), StorefrontArea::callToAction);

    const StorefrontReview review{
        .id = Uuid::random(), .productID = Uuid::random(), .surfaceID = Uuid::random(), .summary = "Good.",
        .strengths = {"Clear icon"}, .findings = {finding(StorefrontArea::description, "Long.", "", "Shorter.")},
        .competitorsCompared = {"TrailCo"}, .createdAt = *Calendar::utc().date(2026, 3, 1)};
    const Json encoded = encodeJson(review);
    EXPECT_EQ(json::decodeValue<StorefrontReview>(encoded, "row"), review);

    Json noCompetitors = encoded;
    noCompetitors.erase("competitorsCompared");
    EXPECT_THROW(json::decodeValue<StorefrontReview>(noCompetitors, "row"), DecodingError);
    Json badArea = encoded;
    badArea["findings"][0]["area"] = "cta";
    EXPECT_THROW(json::decodeValue<StorefrontReview>(badArea, "row"), DecodingError);
    Json noWhy = encoded;
    noWhy["findings"][0].erase("why");
    EXPECT_THROW(json::decodeValue<StorefrontReview>(noWhy, "row"), DecodingError);
}

} // namespace
} // namespace bw
