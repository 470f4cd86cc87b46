/*
 * Checks how roadmap items change stage, how roadmap, release and competitor records are coded as
 * JSON, and when two competitors count as the same. The stage and matching tests are tables whose
 * rows hold both the input and the expected result, run by one loop. The JSON tests encode a valid
 * record, decode it back to an equal one, then damage one key or value at a time and expect
 * DecodingError. The three fixed ids are shared, so whole records can be compared with ==.
 */
#include "core/Competitor.h"
#include "core/Roadmap.h"

#include "base/JsonCoding.h"

#include <gtest/gtest.h>

namespace bw::roadmap_and_competitor_tests {
namespace {

Date at(std::string_view iso) { return parseIso(iso).value(); }

const Uuid lineage = Uuid::parse("33333333-3333-4333-8333-333333333333").value();
const Uuid product = Uuid::parse("22222222-2222-4222-8222-222222222222").value();
const Uuid release = Uuid::parse("66666666-6666-4666-8666-666666666666").value();

TEST(RoadmapItem, stageChanges) {
    const Date started = at("2026-01-01T00:00:00Z");
    const Date shipped = at("2026-01-20T00:00:00Z");
    const Date now = at("2026-02-01T00:00:00Z");
    // shippedItem below is copied from this item after its start date is set, so both carry 1
    // January as startedAt and the rows can check that it survives a move.
    RoadmapItem inProgress = RoadmapItem::planned(lineage, product);
    inProgress.stage = WorkStage::inProgress;
    inProgress.startedAt = started;
    RoadmapItem shippedItem = inProgress;
    shippedItem.stage = WorkStage::shipped;
    shippedItem.shippedAt = shipped;
    shippedItem.releaseID = release;

    struct Case {
        const char* name;
        RoadmapItem before;
        WorkStage stage;
        // This and releaseID are arguments of the move; startedAt, shippedAt and expectedRelease
        // after them describe the item the move must return.
        std::optional<Date> shipDate;
        std::optional<Uuid> releaseID;
        std::optional<Date> startedAt, shippedAt;
        std::optional<Uuid> expectedRelease;
    };
    // A move fills in startedAt from the clock only when the item has none. The ship date and
    // release belong to the shipped stage: each move there sets them afresh, and leaving it clears
    // them. Going back to planned clears the start as well. For example, shippedItem, started 1
    // January and shipped 20 January, moved to inProgress keeps 1 January and loses the other two.
    const std::vector<Case> cases{
        {"plannedToInProgressStarts", RoadmapItem::planned(lineage, product), WorkStage::inProgress, std::nullopt,
         std::nullopt, now, std::nullopt, std::nullopt},
        {"inProgressAgainKeepsStart", inProgress, WorkStage::inProgress, std::nullopt, std::nullopt, started,
         std::nullopt, std::nullopt},
        {"shipWithoutDateUsesNow", inProgress, WorkStage::shipped, std::nullopt, std::nullopt, started, now,
         std::nullopt},
        {"shipPlannedWithDateAndRelease", RoadmapItem::planned(lineage, product), WorkStage::shipped, shipped, release,
         now, shipped, release},
        {"reshipReplacesDateAndRelease", shippedItem, WorkStage::shipped, now, std::nullopt, started, now,
         std::nullopt},
        {"shippedBackToInProgress", shippedItem, WorkStage::inProgress, std::nullopt, std::nullopt, started,
         std::nullopt, std::nullopt},
        {"shippedBackToPlanned", shippedItem, WorkStage::planned, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RoadmapItem after = c.before.movedTo(c.stage, now, c.shipDate, c.releaseID);
        // The whole item is compared, so a row also fails when the move changes a field the row is
        // not about.
        EXPECT_EQ(after, (RoadmapItem{.lineageID = lineage,
                                      .productID = product,
                                      .stage = c.stage,
                                      .startedAt = c.startedAt,
                                      .shippedAt = c.shippedAt,
                                      .releaseID = c.expectedRelease}));
    }
}

TEST(RoadmapItem, measurementDateIsTwentyEightDaysOfSeconds) {
    RoadmapItem item = RoadmapItem::planned(lineage, product);
    // Without a ship date there is nothing to count from, so the result is empty.
    EXPECT_EQ(item.measurementDate(), std::nullopt);
    // Across the March clock change: no calendar adjustment.
    item.shippedAt = at("2026-03-10T12:00:00.250Z");
    // 28 × 86,400 = 2,419,200 seconds after 10 March is 7 April at the same UTC time, with the 250
    // milliseconds kept.
    EXPECT_EQ(item.measurementDate(), at("2026-04-07T12:00:00.250Z"));
}

TEST(RoadmapJson, codingIsStrict) {
    const RoadmapItem item = RoadmapItem::planned(lineage, product);
    const Json encoded = encodeJson(item);
    // A planned item has no dates and no release. Only lineageID, productID and stage are written,
    // and decoding must accept the text without the empty ones.
    EXPECT_EQ(encoded.size(), 3u);
    EXPECT_EQ(json::decodeText<RoadmapItem>(json::dump(encoded)), item);
    // The stored stage must match exactly: other letter case or a trailing space is an error, not
    // a near match.
    for (const char* stage : {"InProgress", "inprogress", "inProgress "}) {
        Json bad = encoded;
        bad["stage"] = stage;
        EXPECT_THROW(json::decodeText<RoadmapItem>(json::dump(bad)), DecodingError) << stage;
    }
    EXPECT_EQ(title(WorkStage::inProgress), "In progress");

    const Release r{.id = release,
                    .productID = product,
                    .surfaceID = Uuid::random(),
                    .version = "2.1",
                    .releasedAt = at("2026-01-20T00:00:00Z"),
                    .notes = "",
                    .isApproximate = true};
    const Json encodedRelease = encodeJson(r);
    EXPECT_EQ(json::decodeText<Release>(json::dump(encodedRelease)), r);
    // Both keys are required even though notes is empty here: a missing key is an error and is not
    // read as an empty or false value.
    for (const char* key : {"notes", "isApproximate"}) {
        Json bad = encodedRelease;
        bad.erase(key);
        EXPECT_THROW(json::decodeText<Release>(json::dump(bad)), DecodingError) << key;
    }
}

// Only the name and address vary, since those are what the matching and address tests need. The id
// is random, so two calls never give equal records.
Competitor competitor(std::string name, std::string url) {
    return Competitor{.id = Uuid::random(),
                      .productID = product,
                      .name = std::move(name),
                      .url = std::move(url),
                      .kind = CompetitorKind::direct,
                      .summary = "",
                      .whyItCompetes = "",
                      .strengths = {},
                      .weaknesses = {},
                      .sources = {},
                      .status = CompetitorStatus::suggested,
                      .rank = 0,
                      .updatedAt = at("2026-01-01T00:00:00Z")};
}

TEST(Competitor, matches) {
    struct Case {
        const char* name;
        const char* ownName;
        const char* ownURL;
        const char* otherName;
        const char* otherURL;
        bool matches;
    };
    const std::vector<Case> cases{
        {"sameHostDespiteCaseAndWww", "Alpha", "https://www.Notely.example/app", "Beta", "http://notely.example", true},
        {"schemelessFallsBackToNames", "Alpha", "https://notely.example", "Beta", "notely.example", false},
        {"schemelessWithSameName", "Notely", "https://notely.example", "notely", "notely.example", true},
        {"otherSubdomainDoesNotMatchByHost", "Alpha", "https://m.notely.example", "Beta", "https://notely.example",
         false},
        {"otherSubdomainSameName", "Note-ly", "https://m.notely.example", "NOTE LY!", "https://notely.example", true},
        {"nameWithoutLettersNeverMatchesByName", "—", "", "—", "", false},
        {"nameWithoutLettersMatchesByHost", "—", "https://x.example", "other", "https://WWW.x.example/", true},
        {"emptyUrlsUseNames", "Day One", "", "dayone", "", true},
        {"differentNamesNoHosts", "Day One", "", "Day Two", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(competitor(c.ownName, c.ownURL).matches(c.otherName, c.otherURL), c.matches) << c.name;
}

TEST(Competitor, addressRules) {
    EXPECT_EQ(Competitor::normalizedHost("https://www.Example.com/a"), "example.com");
    EXPECT_EQ(Competitor::normalizedHost("example.com"), std::nullopt);
    EXPECT_EQ(Competitor::normalizedHost("not a url"), std::nullopt);
    // A scheme and a host are not enough: ftp is refused, while http schemes are accepted in any
    // letter case.
    EXPECT_FALSE(competitor("a", "ftp://example.com/").webURL().has_value());
    EXPECT_TRUE(competitor("a", "HTTPS://example.com/").webURL().has_value());
    EXPECT_FALSE(competitor("a", "example.com").webURL().has_value());
}

TEST(CompetitorJson, everyKeyRequired) {
    Competitor c = competitor("Notely", "notely.example");
    c.strengths = {"Fast"};
    c.sources = {FindingSource{.title = "Site", .url = "https://notely.example", .isOfficial = true}};
    c.kind = CompetitorKind::alternative;
    c.status = CompetitorStatus::confirmed;
    const Json encoded = encodeJson(c);
    // One key for each field the helper sets, so empty texts and lists are written too.
    EXPECT_EQ(encoded.size(), 13u);
    EXPECT_EQ(json::decodeText<Competitor>(json::dump(encoded)), c);
    Json bad = encoded;
    // The list is empty in this record, yet its key must still be present.
    bad.erase("weaknesses");
    EXPECT_THROW(json::decodeText<Competitor>(json::dump(bad)), DecodingError);
    // Start again from the intact encoding; otherwise the missing key alone would cause the error
    // and the wrong status would go untested.
    bad = encoded;
    bad["status"] = "Confirmed";
    EXPECT_THROW(json::decodeText<Competitor>(json::dump(bad)), DecodingError);
    EXPECT_EQ(title(CompetitorKind::direct), "Direct competitor");
}

} // namespace
} // namespace bw::roadmap_and_competitor_tests
