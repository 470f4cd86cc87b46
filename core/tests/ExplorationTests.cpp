/*
 * Checks the value types behind an exploration: the summary sentence of a builder profile, the
 * trimming of a draft, which evidence addresses count as links, and the JSON form of each. The
 * coding tests encode a value, decode it and compare with the original, then remove or change one
 * key to show that decoding throws instead of filling in a default. The tests are independent of
 * each other.
 */
#include "core/Exploration.h"

#include "base/JsonCoding.h"

#include <gtest/gtest.h>

namespace bw::exploration_tests {
namespace {

TEST(BuilderProfile, Summary) {
    using K = SurfaceKind;
    struct Case {
        BuilderProfile profile;
        std::string expected;
    };
    // Platforms appear in the given order with duplicates kept, so Android is listed twice; an
    // empty list drops the whole "Ships on" sentence. Notes are added after one space without
    // trimming: two spaces of notes make the second text end in three spaces, while empty notes
    // add nothing.
    const std::vector<Case> cases = {
        {BuilderProfile::make(true, {K::iPhone, K::mac}, false, false, ""),
         "Solo builder. Ships on: iPhone, Mac. Prefers not to run a backend. Relies on organic growth, with no paid "
         "marketing."},
        {BuilderProfile::make(false, {}, true, true, "  "),
         "Small team. Willing to run a backend. Willing to pay for marketing.   "},
        {BuilderProfile::make(true, {K::android, K::webApp, K::website, K::android}, false, true, "Likes maps."),
         "Solo builder. Ships on: Android, Web app, Website, Android. Prefers not to run a backend. Willing to pay "
         "for marketing. Likes maps."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.profile.summary(), c.expected);
    EXPECT_EQ(BuilderProfile::make(false, {}, false, false, "").id, 1);
}

TEST(BuilderProfile, CodingRoundTrip) {
    const auto profile = BuilderProfile::make(true, {SurfaceKind::webApp}, false, true, "n");
    const Json encoded = encodeJson(profile);
    EXPECT_EQ(encoded["platforms"], Json::array({"webApp"}));
    EXPECT_EQ(json::decodeValue<BuilderProfile>(encoded, "row"), profile);
}

TEST(Exploration, FromDraftTrimsTheDraftTexts) {
    const Date created = *Calendar::utc().date(2026, 3, 1);
    // Trimming removes newlines and tabs as well as spaces, so a category of only whitespace ends
    // up empty.
    const auto exploration = Exploration::fromDraft(Uuid::random(), NicheDraft{" \n ", "  Trail maps\n", "Offline.\t"},
                                                    {}, false, created);
    EXPECT_EQ(exploration.category, "");
    EXPECT_EQ(exploration.niche, "Trail maps");
    EXPECT_EQ(exploration.description, "Offline.");

    Json encoded = encodeJson(exploration);
    EXPECT_EQ(json::decodeValue<Exploration>(encoded, "row"), exploration);
    // The flag is required: a row without it is rejected, not read as a niche exploration.
    encoded.erase("isShared");
    EXPECT_THROW(json::decodeValue<Exploration>(encoded, "row"), DecodingError);
}

TEST(EvidenceSource, LinkAcceptsOnlyWebAddressesWithAHost) {
    struct Case {
        std::string url;
        bool hasLink;
    };
    const std::vector<Case> cases = {
        {"https://example.com/a", true}, {"HTTPS://example.com", true}, {"http://example.com", true},
        {"example.com/a", false},        {"ftp://example.com/f", false}, {"mailto:someone@example.com", false},
        {"https:///path", false},        {"not an address", false},      {"", false},
        {"javascript:alert(1)", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EvidenceSource({"t", c.url, EvidenceKind::press}).link().has_value(), c.hasLink) << c.url;
    }
}

TEST(EvidenceSource, KindsAndStrictDecoding) {
    // A new kind changes this count, a reminder to cover its title as well.
    EXPECT_EQ(allCases<EvidenceKind>.size(), 6u);
    EXPECT_EQ(title(EvidenceKind::listing), "Store listing");
    EXPECT_EQ(title(EvidenceKind::reviews), "User reviews");
    // An unknown kind fails the whole decode; it is not mapped to some general kind.
    EXPECT_THROW(json::decodeText<EvidenceSource>(R"({"title":"a","url":"b","kind":"blog"})"), DecodingError);
    EXPECT_EQ(json::decodeText<EvidenceSource>(R"({"title":"a","url":"b","kind":"community"})").kind,
              EvidenceKind::community);
}

// All optional fields are unset, the starting point for the missing-key checks. Designated
// initializers must follow the declaration order of MarketSegment, so reordering its fields breaks
// this builder.
MarketSegment segment() {
    return MarketSegment{.id = *Uuid::parse("00000000-0000-4000-8000-000000000001"),
                         .explorationID = *Uuid::parse("00000000-0000-4000-8000-000000000002"),
                         .name = "Hikers",
                         .audience = "Weekend hikers",
                         .jobToBeDone = "Find a trail",
                         .whoServesIt = {"TrailCo"},
                         .demand = RatingLevel::high,
                         .demandReason = "Many forum posts.",
                         .crowding = RatingLevel::low,
                         .isOwnerPresent = false,
                         .sources = {{"Forum", "https://example.com", EvidenceKind::community}},
                         .isStarred = true,
                         .researchedAt = std::nullopt,
                         .rank = 0,
                         .reviewsRead = std::nullopt,
                         .reviewApps = std::nullopt,
                         .ownerDirection = std::nullopt,
                         .reviewStoreUnreached = std::nullopt};
}

TEST(MarketSegment, UnsetOptionalsHaveNoKeysAndRankIsRequired) {
    const auto s = segment();
    Json encoded = encodeJson(s);
    // An unset optional must leave its key out altogether; a key holding null would fail here too.
    for (const char* key : {"researchedAt", "reviewsRead", "reviewApps", "ownerDirection", "reviewStoreUnreached"}) {
        EXPECT_FALSE(encoded.contains(key)) << key;
    }
    EXPECT_EQ(json::decodeValue<MarketSegment>(encoded, "row"), s);

    // The opposite case: with every optional set, each must survive the round trip.
    auto researched = s;
    researched.researchedAt = *Calendar::utc().date(2026, 3, 1);
    researched.reviewsRead = 12;
    researched.reviewApps = std::vector<std::string>{"TrailCo"};
    researched.ownerDirection = "Look at winter.";
    researched.reviewStoreUnreached = true;
    EXPECT_EQ(json::decodeValue<MarketSegment>(encodeJson(researched), "row"), researched);

    // Guards the comparison that the round-trip checks rely on: one differing flag must make two
    // segments unequal.
    auto starredOff = s;
    starredOff.isStarred = false;
    EXPECT_NE(starredOff, s);

    // The rank was 0 in this row, yet leaving it out is an error: zero is not assumed.
    encoded.erase("rank");
    EXPECT_THROW(json::decodeValue<MarketSegment>(encoded, "row"), DecodingError);
}

} // namespace
} // namespace bw::exploration_tests
