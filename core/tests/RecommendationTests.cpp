/*
 * Pins down how a recommendation is shown, ordered and stored. The Markdown tests compare exact
 * text, including blank lines, while the order tests cover sorting by rank, impact and date and
 * the placing of a dragged item. The JSON and vocabulary tests guard the stored form: key names,
 * which keys may be missing, and strict enum texts. Most start from one small record and set only
 * the fields they are about.
 */
#include "core/Recommendation.h"

#include "base/JsonCoding.h"

#include <gtest/gtest.h>

namespace bw::recommendation_tests {
namespace {

Date at(std::string_view iso) { return parseIso(iso).value(); }

// Sets no optional field and leaves the status, goal link and problem at their defaults. The short
// Markdown text and the JSON key list both rely on this, so a field added here changes their
// expectations.
Recommendation minimal() {
    Recommendation r;
    r.id = Uuid::parse("11111111-1111-4111-8111-111111111111").value();
    r.productID = Uuid::parse("22222222-2222-4222-8222-222222222222").value();
    r.title = "Offline mode";
    r.kind = RecommendationKind::newCapability;
    r.horizon = RecommendationHorizon::nextRelease;
    r.origin = RecommendationOrigin::goalLedResearch;
    r.proposedChange = "Cache the reading list.";
    r.userImpact = RatingLevel::high;
    r.confidence = RatingLevel::medium;
    r.effort = RatingLevel::high;
    r.createdAt = at("2026-01-01T09:00:00Z");
    return r;
}

TEST(RecommendationMarkdown, minimalRecommendationHasFourBlocks) {
    Recommendation r = minimal();
    // Present but empty texts must behave like absent ones: neither "Your notes" nor "Original
    // idea" may appear as a heading with nothing below it.
    r.ownerContext = "";
    r.ownerIdea = "";
    r.ideaFit = RatingLevel::high; // without a risk there is no view section
    EXPECT_EQ(markdown(r, "Product", {}),
              "# Offline mode\n"
              "\n"
              "Product · New capability · Next release · Goal-led\n"
              "\n"
              "## Proposed change\n"
              "\n"
              "Cache the reading list.\n"
              "\n"
              "Impact: High · Confidence: Medium · Effort: High");
}

TEST(RecommendationMarkdown, fullRecommendation) {
    Recommendation r = minimal();
    r.origin = RecommendationOrigin::ownerIdea;
    r.isSpeculative = true;
    r.ownerIdea = "Let me read offline";
    r.problem = "Nothing works on a plane.";
    r.goalLink = "Serves travellers.";
    // The asterisks come out unchanged, so owner text is not escaped and its Markdown stays
    // active.
    r.ownerContext = "Keep it *small*";
    r.originalSuggestion = "Offline mode\n\nCache the reading list.";
    r.cheapestTest = "Ship to beta";
    r.howToMeasure = "Count offline opens";
    r.effort = RatingLevel::low;
    r.ideaFit = RatingLevel::high;
    r.ideaRisk = RatingLevel::medium;
    r.ideaAssessment = "Worth doing.";
    r.ideaRisks = std::vector<std::string>{"Storage", "Sync conflicts"};
    // The sources cover the link rules. Only http-style addresses are listed, with the scheme
    // matched in any letter case, so the ftp, mailto and scheme-less entries vanish. A source
    // without a title shows its address as the link text, and only one marked true gets
    // "(official)". The second item has no detail, so its line ends after the label without a
    // colon.
    const std::vector<RecommendationEvidence> evidence{
        {.label = "Competitor",
         .title = "Pocketful",
         .detail = "Has offline reading",
         .sources = {{.title = "", .url = "https://pocketful.example/features", .isOfficial = true},
                     {.title = "FTP", .url = "ftp://files.example/a", .isOfficial = std::nullopt},
                     {.title = "Mail", .url = "mailto:a@b.example", .isOfficial = true},
                     {.title = "Bare", .url = "blog.example/post", .isOfficial = false},
                     {.title = "Review", .url = "HTTPS://blog.example/review", .isOfficial = false}}},
        {.label = "Finding", .title = "Flights", .detail = "", .sources = {}},
    };
    // One exact string fixes the section order as well as the wording. The ratings line comes
    // before the view section, which needs both fit and risk, and the suggestion's own blank line
    // is kept as a paragraph break.
    EXPECT_EQ(markdown(r, "Packrat", evidence),
              "# Offline mode\n"
              "\n"
              "Packrat · New capability · Next release · Your idea · Speculative\n"
              "\n"
              "## Original idea\n"
              "\n"
              "Let me read offline\n"
              "\n"
              "## Why this matters\n"
              "\n"
              "Nothing works on a plane.\n"
              "\n"
              "## Serves the goal\n"
              "\n"
              "Serves travellers.\n"
              "\n"
              "## Proposed change\n"
              "\n"
              "Cache the reading list.\n"
              "\n"
              "## Your notes\n"
              "\n"
              "Keep it *small*\n"
              "\n"
              "## Original suggestion\n"
              "\n"
              "Offline mode\n"
              "\n"
              "Cache the reading list.\n"
              "\n"
              "## Evidence\n"
              "\n"
              "- **Pocketful** (Competitor): Has offline reading\n"
              "  - [https://pocketful.example/features](https://pocketful.example/features) (official)\n"
              "  - [Review](HTTPS://blog.example/review)\n"
              "- **Flights** (Finding)\n"
              "\n"
              "## Cheapest test\n"
              "\n"
              "Ship to beta\n"
              "\n"
              "## How to measure it\n"
              "\n"
              "Count offline opens\n"
              "\n"
              "Impact: High · Confidence: Medium · Effort: Low\n"
              "\n"
              "## Brackenwright's view\n"
              "\n"
              "Strong fit · Medium risk\n"
              "\n"
              "Worth doing.\n"
              "\n"
              "- Storage\n"
              "- Sync conflicts");
}

TEST(RecommendationMarkdown, emptyAssessmentStillAddsItsBlankLine) {
    Recommendation r = minimal();
    r.ideaFit = RatingLevel::low;
    r.ideaRisk = RatingLevel::low;
    // An assessment that is present but empty still adds its separator, so the text ends in two
    // line breaks. Setting it to absent instead would not test this.
    r.ideaAssessment = "";
    const std::string text = markdown(r, "Product", {});
    // Compares only the end of the text, because the trailing line breaks are the point here.
    EXPECT_TRUE(text.ends_with("Impact: High · Confidence: Medium · Effort: High\n\n"
                               "## Brackenwright's view\n\nWeak fit · Low risk\n\n"))
        << text;
}

// Board order and the owner's drag.
TEST(PriorityOrder, sorted) {
    auto make = [](const char* title, RatingLevel impact, const char* created, std::optional<std::int64_t> rank) {
        Recommendation r = minimal();
        // Random IDs keep the sort from leaning on them. If ties were broken by ID, the stability
        // case would come out in either order from run to run.
        r.id = Uuid::random();
        r.title = title;
        r.userImpact = impact;
        r.createdAt = at(created);
        r.ownerRank = rank;
        return r;
    };
    auto titles = [](const std::vector<Recommendation>& list) {
        std::vector<std::string> out;
        for (const auto& r : list) out.push_back(r.title);
        return out;
    };
    struct Case {
        const char* name;
        std::vector<Recommendation> input;
        std::vector<std::string> expected;
    };
    // The keys apply in turn: a lower rank first, with ranked before unranked, then higher impact,
    // then the newer date. So rankedLow with rank 5 beats a newer high-impact record without a
    // rank, and among records of rank 0 highOld comes before the newer lowNew. Full ties keep
    // their input order.
    const std::vector<Case> cases{
        {"newestFirstAtEqualImpact",
         {make("old", RatingLevel::medium, "2026-01-01T00:00:00Z", std::nullopt),
          make("new", RatingLevel::medium, "2026-01-03T00:00:00Z", std::nullopt),
          make("mid", RatingLevel::medium, "2026-01-02T00:00:00Z", std::nullopt)},
         {"new", "mid", "old"}},
        {"rankedBeforeUnranked",
         {make("unrankedHigh", RatingLevel::high, "2026-01-03T00:00:00Z", std::nullopt),
          make("rankedLow", RatingLevel::low, "2026-01-01T00:00:00Z", 5)},
         {"rankedLow", "unrankedHigh"}},
        {"equalRanksByImpactThenDate",
         {make("lowNew", RatingLevel::low, "2026-01-05T00:00:00Z", 0),
          make("highOld", RatingLevel::high, "2026-01-01T00:00:00Z", 0),
          make("highNew", RatingLevel::high, "2026-01-02T00:00:00Z", 0),
          make("rank1", RatingLevel::high, "2026-01-09T00:00:00Z", 1)},
         {"highNew", "highOld", "lowNew", "rank1"}},
        {"stableForEqualKeys",
         {make("first", RatingLevel::medium, "2026-01-01T00:00:00Z", std::nullopt),
          make("second", RatingLevel::medium, "2026-01-01T00:00:00Z", std::nullopt)},
         {"first", "second"}},
    };
    for (const Case& c : cases) EXPECT_EQ(titles(PriorityOrder::sorted(c.input)), c.expected) << c.name;
}

TEST(PriorityOrder, moving) {
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random(), d = Uuid::random(), x = Uuid::random();
    const std::vector<Uuid> list{a, b, c, d};
    struct Case {
        const char* name;
        Uuid moved;
        Uuid target;
        std::vector<Uuid> input;
        std::vector<Uuid> expected;
    };
    // The moved ID lands directly before the target in both directions: a onto c gives b, a, c, d.
    // A move onto itself, or with either ID missing, returns the list as it was. Every copy of the
    // moved ID is taken out first, so a, b, a, c, c becomes b, c, c, and a then goes before the
    // first c. Copies of other IDs stay.
    const std::vector<Case> cases{
        {"downOntoC", a, c, list, {b, a, c, d}},
        {"upOntoB", d, b, list, {a, d, b, c}},
        {"ontoItself", a, a, list, list},
        {"ontoMissing", a, x, list, list},
        {"missingMoved", x, a, list, list},
        {"duplicatesCollapsed", a, c, {a, b, a, c, c}, {b, a, c, c}},
    };
    for (const Case& t : cases) EXPECT_EQ(PriorityOrder::moving(t.moved, t.target, t.input), t.expected) << t.name;
}

TEST(RecommendationJson, requiredKeysAndOptionals) {
    const Recommendation r = minimal();
    const Json encoded = encodeJson(r);
    std::vector<std::string> keys;
    for (const auto& item : encoded.items()) keys.push_back(item.key());
    // Absent optionals are left out instead of being written as null, which leaves these 19 keys.
    // The comparison includes their order, so moving a field in the encoder fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "productID", "title", "kind", "horizon", "origin", "isSpeculative",
                                              "goalLink", "problem", "proposedChange", "evidenceIDs", "userImpact",
                                              "confidence", "effort", "status", "createdAt", "hasNewEvidence",
                                              "ownerIdeaByAI", "ownerContextByAI"}));
    EXPECT_EQ(json::decodeText<Recommendation>(json::dump(encoded)), r);

    // Nothing has to be erased, since an absent rank is not written in the first place. A missing
    // optional key must decode to no value instead of throwing.
    Json noRank = encoded;
    EXPECT_EQ(json::decodeText<Recommendation>(json::dump(noRank)).ownerRank, std::nullopt);
    Json noNewEvidence = encoded;
    // A flag with a default in memory is still required in stored JSON: leaving it out is an
    // error, not false.
    noNewEvidence.erase("hasNewEvidence");
    EXPECT_THROW(json::decodeText<Recommendation>(json::dump(noNewEvidence)), DecodingError);
    // Enum texts must match exactly. Different capitals or a leading space are rejected, not
    // normalised.
    for (const char* badKind : {"NewCapability", "newcapability", " newCapability"}) {
        Json bad = encoded;
        bad["kind"] = badKind;
        EXPECT_THROW(json::decodeText<Recommendation>(json::dump(bad)), DecodingError) << badKind;
    }
    Json wrongType = encoded;
    // A number written as text is not converted, even for an optional field; the wrong type is an
    // error and not treated as absent.
    wrongType["ownerRank"] = "3";
    EXPECT_THROW(json::decodeText<Recommendation>(json::dump(wrongType)), DecodingError);
}

TEST(RecommendationJson, everyFieldRoundTrips) {
    Recommendation r = minimal();
    r.runID = Uuid::random();
    r.evidenceIDs = {Uuid::random(), Uuid::random()};
    r.status = RecommendationStatus::parked;
    r.ownerRank = 2;
    r.parkedPriority = RatingLevel::low;
    r.parkedNote = "n";
    // The half second checks that fractions survive storage.
    r.parkedAt = at("2026-01-02T00:00:00.5Z");
    r.hasNewEvidence = true;
    r.briefLineageID = Uuid::random();
    r.ownerIdea = "idea";
    r.ideaFit = RatingLevel::high;
    r.ideaRisk = RatingLevel::low;
    r.ideaAssessment = "ok";
    // An empty list that is present must come back as such. Decoding it as absent would break the
    // equality below.
    r.ideaRisks = std::vector<std::string>{};
    r.declineReason = DeclineReason::alreadyBuilt;
    r.declineNote = "d";
    r.declinedAt = at("2026-01-03T00:00:00Z");
    r.growthChannel = GrowthChannel::referrals;
    r.cheapestTest = "c";
    r.howToMeasure = "h";
    r.improvesCapability = "i";
    r.possiblyBuilt = "p";
    r.ownerContext = "o";
    r.originalSuggestion = "s";
    r.adjustedAt = at("2026-01-04T00:00:00Z");
    r.euMarket = EUMarket::undecided;
    r.externalID = "concept:1";
    r.ownerIdeaByAI = true;
    r.ownerContextByAI = true;
    const Json encoded = encodeJson(r);
    // The 19 keys that are always written plus the 24 optionals set above. A new stored field
    // changes this count, a reminder to set it in this test too.
    EXPECT_EQ(encoded.size(), 43u);
    EXPECT_EQ(encoded.at("status"), "parked");
    EXPECT_EQ(json::decodeText<Recommendation>(json::dump(encoded)), r);
}

TEST(RecommendationVocabulary, textsAndStoredValues) {
    // Positions count up from low at 0 to high at 2, so a larger number means a higher rating.
    EXPECT_EQ(ratingPosition(RatingLevel::high), 2);
    EXPECT_EQ(ratingPosition(RatingLevel::low), 0);
    EXPECT_EQ(riskLabel(RatingLevel::medium), "Medium risk");
    EXPECT_EQ(fitLabel(RatingLevel::medium), "Partial fit");
    // This reason uses one text for both its title and its tag, while the next two need different
    // texts.
    EXPECT_EQ(title(DeclineReason::alreadyBuilt), tag(DeclineReason::alreadyBuilt));
    EXPECT_NE(title(DeclineReason::disagree), tag(DeclineReason::disagree));
    EXPECT_NE(title(DeclineReason::notDoing), tag(DeclineReason::notDoing));
    EXPECT_EQ(title(RecommendationOrigin::launchPlan), "Larkspindle");
    EXPECT_EQ(title(RecommendationKind::listingPositioning), "Listing and positioning");
    EXPECT_EQ(storedValue(RecommendationStatus::parked), "parked");
    // Parsing is case-sensitive and reports unknown text as no value; it is the JSON decoder that
    // turns such text into an error.
    EXPECT_EQ(parseRecommendationStatus("Parked"), std::nullopt);
    EXPECT_EQ(parseRecommendationKind("NewCapability"), std::nullopt);
    // Walks the listed values instead of naming them, so a kind whose stored text the parser does
    // not know fails here.
    for (RecommendationKind kind : allCases<RecommendationKind>)
        EXPECT_EQ(parseRecommendationKind(storedValue(kind)), kind);
    for (RecommendationOrigin origin : allCases<RecommendationOrigin>)
        EXPECT_EQ(parseRecommendationOrigin(storedValue(origin)), origin);
}

} // namespace
} // namespace bw::recommendation_tests
