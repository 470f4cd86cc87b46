/*
 * Pins down the Markdown that ExplorationExport writes, either as a whole document or as exact
 * fragments, so a change in wording, blank lines or order makes a test fail. The small builders
 * make segments and opportunities that share one exploration id; each test then sets the fields it
 * cares about and passes everything to the exporter by value or literal, with no state carried
 * from test to test. The first two tests cover the two shapes of document, a niche with segments
 * and a look across several products. The later ones cover segment states, file names and the
 * escaping and link rules underneath.
 */
#include "core/ExplorationExport.h"

#include <gtest/gtest.h>

namespace bw::exploration_export_tests {
namespace {

// The parse results are dereferenced without a check, so these literals must stay well-formed
// UUIDs. Fixed values let a test connect an opportunity to its segment, or a product to its name,
// by id.
const Uuid larch = *Uuid::parse("10000000-0000-4000-8000-000000000001");
const Uuid explorationID = *Uuid::parse("20000000-0000-4000-8000-000000000001");
const Uuid dayHikersID = *Uuid::parse("30000000-0000-4000-8000-000000000001");
const Uuid winterID = *Uuid::parse("30000000-0000-4000-8000-000000000002");

// The year is fixed to 2026, and the day must exist in that month because the result is
// dereferenced unchecked.
Date utc(int month, int day, int hour, int minute = 0) { return *Calendar::utc().date(2026, month, day, hour, minute); }

// Fields not set here keep the defaults of MarketSegment, so a fresh segment counts as neither
// starred nor researched until a test says so.
MarketSegment segment(Uuid id, std::int64_t rank, std::string name) {
    MarketSegment s;
    s.id = id;
    s.explorationID = explorationID;
    s.rank = rank;
    s.name = std::move(name);
    return s;
}

// The id is random, so no expected text may depend on it. Kind, status and ratings stay at their
// defaults, which appear in the documents as "Complementary app", "Open" and "Medium".
Opportunity opportunity(Uuid segmentID, std::string title, Date createdAt) {
    Opportunity o;
    o.id = Uuid::random();
    o.explorationID = explorationID;
    o.segmentID = segmentID;
    o.title = std::move(title);
    o.createdAt = createdAt;
    return o;
}

TEST(ExplorationExport, NicheExplorationInAZoneAheadOfUTC) {
    // 23:30 UTC on 1 March is 08:30 on 2 March in Tokyo, hence "Created: 2026-03-02" below. The
    // two random product ids have no entry in the name map and are folded into "2 products no
    // longer in the portfolio". The padded category is trimmed, and the "#" that opens the second
    // description line must come out escaped so it does not become a heading.
    Exploration exploration{explorationID,
                            " Outdoors ",
                            "Trail maps",
                            "Maps for hikers.\n# Not a heading",
                            {larch, Uuid::random(), Uuid::random()},
                            false,
                            utc(3, 1, 23, 30)};

    // Rank 1 puts this segment second in the document, although it is passed to the exporter
    // first.
    auto winter = segment(winterID, 1, "Winter hikers");
    winter.audience = "Snow fans";
    winter.jobToBeDone = "Stay safe";
    winter.demand = RatingLevel::medium;
    winter.crowding = RatingLevel::high;
    winter.isOwnerPresent = true;
    winter.isStarred = true;
    winter.researchedAt = utc(3, 5, 12);
    // Zero is a recorded result and differs from an unset count: with the store reached, it gives
    // the "no matching competitors" wording.
    winter.reviewsRead = 0;
    winter.sources = {{"Guide", "https://news.example.com/guide", EvidenceKind::press}};

    auto day = segment(dayHikersID, 0, "Day *hikers*");
    day.audience = "Weekend walkers";
    day.jobToBeDone = "Find a trail";
    // Names are trimmed, escaped and joined, and the empty one is dropped: the result is "TrailCo,
    // Peak\_App" with no trailing comma.
    day.whoServesIt = {"TrailCo", " Peak_App ", ""};
    day.demand = RatingLevel::high;
    day.crowding = RatingLevel::low;
    // The "Why this rating" block appears for this segment because it has a reason; the winter
    // segment has none and goes straight on to its sources.
    day.demandReason = "Many posts.";

    auto packs = opportunity(dayHikersID, "Offline packs", utc(3, 1, 10));
    packs.kind = OpportunityKind::expand;
    packs.productID = larch;
    // A list item has to stay on one line, so the blank line, the indentation and the CRLF
    // collapse to "Hikers without signal".
    packs.whoItsFor = "Hikers\n\n  without signal  \r\n";
    packs.unmetNeed = "Maps offline";
    packs.proposal = "Add offline packs";
    packs.competitors = {"TrailCo"};
    packs.reuse = "Map engine";
    packs.demand = RatingLevel::high;
    packs.risk = RatingLevel::low;
    packs.fit = RatingLevel::high;
    packs.cheapestTest = "A landing page";
    // The second quote has a blank app name and 0 stars, so it is printed without the bracketed
    // source.
    packs.reviewQuotes = std::vector<ReviewQuote>{{"TrailCo", 2, "Crashes offline"}, {" ", 0, "Bad"}};
    // An empty title becomes "Untitled". The space in the first address keeps it from being
    // written as an autolink, so it goes into a code span; the upper-case scheme of the second is
    // accepted and kept as typed.
    packs.evidence = {{"", "https://example.com/a b", EvidenceKind::official},
                      {"Forum", "HTTPS://forum.example.com", EvidenceKind::community}};
    // Blank list entries are dropped, and a list that is empty or holds only blanks gets no
    // heading. That is why " " does not appear under "First version" and the last list leaves no
    // trace.
    auto brief = OpportunityBrief::make("Packs of maps.", "Hikers.", "Offline first.", "Works without signal.",
                                        {"Download area", " "}, {}, "One-time purchase.", {"Landing page"},
                                        {"Storage"}, std::vector<std::string>{"  "});
    // The brief's title wins over the opportunity's own: the section is headed "Pack maps",
    // trimmed, and not "Offline packs".
    brief.title = "  Pack maps  ";
    // revisingBrief hands back the changed opportunity, so the result must be assigned for the
    // brief to reach the export.
    packs = packs.revisingBrief(brief, std::nullopt, false);

    // The random segment id matches no segment passed in, which sends this opportunity to
    // "Opportunities from earlier research". Being dismissed does not hide it: it is still listed
    // and counted. Without a product id its product reads "a new app", and its empty texts produce
    // no lines.
    auto old = opportunity(Uuid::random(), "Old idea", utc(3, 1, 9));
    old.status = OpportunityStatus::dismissed;
    old.demand = old.effort = old.risk = old.fit = RatingLevel::low;

    // The text starts right after the opening parenthesis and ends with a single newline, and
    // every byte counts. Nesting sets the heading depth: segments are at level 3, their
    // opportunities at 5 and the brief at 6, while an opportunity from earlier research sits at
    // level 3.
    const std::string expected = R"(# Trail maps

- **Kind:** Niche exploration
- **Category:** Outdoors
- **Created:** 2026-03-02
- **Products:** Larch, 2 products no longer in the portfolio

**Description**

Maps for hikers.
\# Not a heading

## Summary

- 2 segments, 1 starred, 1 researched
- 2 saved opportunities, including 1 dismissed, listed with their status

## Segments

### 1. Day \*hikers\*

- **Audience:** Weekend walkers
- **Job to be done:** Find a trail
- **Demand:** High
- **Crowding:** Low
- **Already present here:** No
- **Served today by:** TrailCo, Peak\_App
- **Starred:** No
- **Researched:** not yet

**Why this rating**

Many posts.

**Sources**

No links saved.

#### Opportunities

##### Pack maps

- **Status:** Open
- **Type:** Expand
- **Product:** Larch
- **Who it's for:** Hikers without signal
- **Unmet need:** Maps offline
- **Proposal:** Add offline packs
- **Competitors:** TrailCo
- **What it reuses:** Map engine
- **Demand:** High
- **Effort:** Medium
- **Risk:** Low
- **Fit:** High
- **Cheapest test:** A landing page

**Supporting reviews**

- “Crashes offline” (TrailCo, 2★)
- “Bad”

**Evidence**

- Untitled (Official): ` https://example.com/a b `
- Forum (Community): <HTTPS://forum.example.com>

###### Opportunity brief

**Summary**

Packs of maps.

**Who it's for**

Hikers.

**Positioning**

Offline first.

**What makes it different**

Works without signal.

**First version**

- Download area

**Business model**

One-time purchase.

**How to validate it**

- Landing page

**Risks**

- Storage

### 2. Winter hikers (starred)

- **Audience:** Snow fans
- **Job to be done:** Stay safe
- **Demand:** Medium
- **Crowding:** High
- **Already present here:** Yes
- **Served today by:** none listed
- **Starred:** Yes
- **Researched:** 2026-03-05
- **Competitor reviews read:** none; no matching competitors with reviews were found on the App Store

**Sources**

- Guide (Press): <https://news.example.com/guide>

#### Opportunities

Research found no opportunities with usable evidence.

## Opportunities from earlier research

These belonged to segments that are no longer saved.

### Old idea

- **Status:** Dismissed
- **Type:** Complementary app
- **Product:** a new app
- **Demand:** Low
- **Effort:** Low
- **Risk:** Low
- **Fit:** Low

**Evidence**

No links saved.
)";
    // Tokyo is nine hours ahead of UTC, enough to move the creation date but not the research
    // date, since 12:00 UTC on 5 March is 21:00 the same day.
    const auto tokyo = *Calendar::named("Asia/Tokyo");
    EXPECT_EQ(ExplorationExport::markdown(exploration, {winter, day}, {packs, old}, {{larch, "Larch"}}, tokyo),
              expected);
    EXPECT_EQ(ExplorationExport::fileName(exploration), "Trail maps.md");
}

TEST(ExplorationExport, SharedExplorationWritesOnlyItsOpportunities) {
    const Uuid kestrel = *Uuid::parse("10000000-0000-4000-8000-000000000002");
    // The `true` marks the exploration as shared. The empty niche falls back to the heading
    // "Exploration", and the empty category gets no line.
    Exploration exploration{explorationID, "", "", "", {larch, kestrel}, true, utc(3, 1, 12)};
    const std::map<Uuid, std::string> names{{larch, "Larch"}, {kestrel, "Kestrel"}};
    // Passed in to prove that a shared exploration leaves segments out: neither this name nor a
    // "Segments" heading may appear.
    const auto segments = std::vector<MarketSegment>{segment(dayHikersID, 0, "Ignored")};

    EXPECT_EQ(ExplorationExport::markdown(exploration, segments, {}, names, Calendar::utc()),
              "# Exploration\n\n"
              "- **Kind:** A look across the portfolio\n"
              "- **Created:** 2026-03-01\n"
              "- **Products:** Larch, Kestrel\n"
              "\n## Summary\n\n"
              "- 0 saved opportunities\n"
              "\n## Opportunities\n"
              "\nNo opportunities were found that connect several of these products.\n");

    // The segment id is random, yet a shared exploration still lists the opportunity in its main
    // section. One of the shared products has no known name, which also checks the singular "1
    // product". The separate product id gives the "Built into" line.
    auto bridge = opportunity(Uuid::random(), "Shared login", utc(3, 1, 13));
    bridge.kind = OpportunityKind::expand;
    bridge.sharedProductIDs = std::vector<Uuid>{larch, Uuid::random()};
    bridge.productID = kestrel;
    // With neither shared products nor a product id, both product lines are left out, and the
    // empty title becomes "Untitled opportunity".
    auto newApp = opportunity(Uuid::random(), "", utc(3, 1, 14));
    const std::string expectedTail = "\n## Opportunities\n"
                                     "\n### Shared login\n\n"
                                     "- **Status:** Open\n"
                                     "- **Type:** Expand\n"
                                     "- **Products:** Larch, 1 product no longer in the portfolio\n"
                                     "- **Built into:** Kestrel\n"
                                     "- **Demand:** Medium\n- **Effort:** Medium\n- **Risk:** Medium\n- **Fit:** Medium\n"
                                     "\n**Evidence**\n\nNo links saved.\n"
                                     "\n### Untitled opportunity\n\n"
                                     "- **Status:** Open\n"
                                     "- **Type:** Complementary app\n"
                                     "- **Demand:** Medium\n- **Effort:** Medium\n- **Risk:** Medium\n- **Fit:** Medium\n"
                                     "\n**Evidence**\n\nNo links saved.\n";
    // The newer opportunity is passed first but expected last: the other was created at 13:00,
    // this one at 14:00. Only the end of the document is compared, because its head is already
    // checked above.
    const std::string document =
        ExplorationExport::markdown(exploration, segments, {newApp, bridge}, names, Calendar::utc());
    EXPECT_TRUE(document.ends_with("- 2 saved opportunities\n" + expectedTail)) << document;
}

TEST(ExplorationExport, SegmentStatesAndBriefHeadingLevels) {
    Exploration exploration{explorationID, "C", "N", "", {}, false, utc(3, 1, 12)};
    // Never researched, so it reads "not yet", has no line about competitor reviews and explains
    // why there are no opportunities.
    auto fresh = segment(dayHikersID, 0, "Fresh");
    auto researched = segment(winterID, 1, "Researched");
    researched.researchedAt = utc(3, 2, 12);
    researched.reviewsRead = 14;
    // The blank app name is skipped, giving "14, from A, B".
    researched.reviewApps = std::vector<std::string>{"A", " ", "B"};
    auto withBrief = opportunity(winterID, "Idea", utc(3, 1, 12));
    // The brief has no title of its own here, so the heading stays "Idea".
    withBrief = withBrief.revisingBrief(OpportunityBrief::make("S", "", "", "", {}, {}, "", {}, {}, std::nullopt),
                                        std::nullopt, false);

    const std::string document =
        ExplorationExport::markdown(exploration, {researched, fresh}, {withBrief}, {}, Calendar::utc());
    EXPECT_NE(document.find("- 2 segments, 0 starred, 1 researched\n- 1 saved opportunity\n"), std::string::npos);
    EXPECT_NE(document.find("- **Researched:** not yet\n\n**Sources**"), std::string::npos);
    EXPECT_NE(document.find("\nNot researched yet, so there are no opportunities.\n"), std::string::npos);
    EXPECT_NE(document.find("- **Competitor reviews read:** 14, from A, B\n"), std::string::npos);
    EXPECT_NE(document.find("\n###### Opportunity brief\n\n**Summary**\n\nS\n"), std::string::npos);

    // An unset count on a researched segment reads "not recorded", unlike the zero tested next.
    researched.reviewsRead = std::nullopt;
    const std::string unrecorded = ExplorationExport::markdown(exploration, {researched}, {}, {}, Calendar::utc());
    EXPECT_NE(unrecorded.find("- **Competitor reviews read:** not recorded\n"), std::string::npos);

    // A count of zero has two wordings; this flag selects the one saying that the App Store
    // couldn't be reached.
    researched.reviewsRead = 0;
    researched.reviewStoreUnreached = true;
    const std::string unreached = ExplorationExport::markdown(exploration, {researched}, {}, {}, Calendar::utc());
    EXPECT_NE(unreached.find("- **Competitor reviews read:** none; the App Store couldn't be reached\n"),
              std::string::npos);

    // Under an earlier-research opportunity (level 3) the brief is at level 4.
    withBrief.segmentID = Uuid::random();
    // With no segments at all, the note about the unmapped niche and the orphaned opportunity
    // appear in the same document.
    const std::string orphan = ExplorationExport::markdown(exploration, {}, {withBrief}, {}, Calendar::utc());
    EXPECT_NE(orphan.find("\nThis niche hasn't been mapped into segments yet.\n"), std::string::npos);
    EXPECT_NE(orphan.find("\n### Idea\n\n- **Status:** Open\n- **Type:** Complementary app\n- **Product:** a new app\n"),
              std::string::npos);
    EXPECT_NE(orphan.find("\n#### Opportunity brief\n"), std::string::npos);
}

TEST(ExplorationExport, FileNamesAndHeadings) {
    struct Case {
        std::string niche;
        std::string heading;
        std::string file;
    };
    // Heading and file name treat a blank niche differently: three spaces give an empty heading
    // but still the file name "Exploration.md". Colons and slashes turn into hyphens in the file
    // name only, so "Maps: a/b" becomes "Maps- a-b.md" while the heading keeps the original
    // characters.
    const std::vector<Case> cases = {
        {"", "# Exploration\n", "Exploration.md"},
        {"   ", "# \n", "Exploration.md"},
        {"Maps: a/b", "# Maps: a/b\n", "Maps- a-b.md"},
        {" Trails ", "# Trails\n", "Trails.md"},
    };
    for (const auto& c : cases) {
        Exploration exploration{explorationID, "", c.niche, "", {}, false, utc(3, 1, 12)};
        EXPECT_EQ(ExplorationExport::fileName(exploration), c.file) << c.niche;
        EXPECT_TRUE(ExplorationExport::markdown(exploration, {}, {}, {}, Calendar::utc()).starts_with(c.heading))
            << c.niche;
    }
}

TEST(ExplorationExport, TextRules) {
    struct Case {
        std::string input;
        std::string block;
        std::string inlined;
    };
    // Block text keeps its line breaks and indentation, so markers are escaped at the start of
    // each line. Inline text is joined into one line first, so "+x" or "3)" from a later line no
    // longer needs a backslash; "42 answer" is no list marker in either form. When joining, an
    // empty line leaves nothing, whereas a line of spaces adds one more space, hence "two  three".
    // U+2028, U+0085 and the vertical tab count as line breaks too.
    const std::vector<Case> cases = {
        {"a*b_c[d]e<f>g|h`i\\j", "a\\*b\\_c\\[d\\]e\\<f\\>g\\|h\\`i\\\\j", "a\\*b\\_c\\[d\\]e\\<f\\>g\\|h\\`i\\\\j"},
        {"# h\n  - item\n+x\n=y\n> q", "\\# h\n  \\- item\n\\+x\n\\=y\n\\> q", "\\# h - item +x =y \\> q"},
        {"12. twelve\n3) three\n42 answer", "12\\. twelve\n3\\) three\n42 answer", "12\\. twelve 3) three 42 answer"},
        {"one\r\n\r\n  two\t\n   \nthree", "one\r\n\r\n  two\t\n   \nthree", "one two  three"},
        {"a\u2028b\u0085c\vd", "a\u2028b\u0085c\vd", "a b c d"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExplorationExport::blockText(c.input), c.block) << c.input;
        EXPECT_EQ(ExplorationExport::inlineText(c.input), c.inlined) << c.input;
    }
}

TEST(ExplorationExport, LinkTexts) {
    // Only an http or https address, in any letter case, without spaces or angle brackets becomes
    // an autolink; the rest go into a code span. The fence must be longer than any run of
    // backticks inside: "a``b" needs three. A line break turns into a space, so the text after it
    // cannot start a heading.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  ", "no address saved"},
        {" https://example.com/x ", "<https://example.com/x>"},
        {"Http://example.com", "<Http://example.com>"},
        {"https://example.com/a b", "` https://example.com/a b `"},
        {"https://example.com/<x>", "` https://example.com/<x> `"},
        {"example.com", "` example.com `"},
        {"ftp://a``b", "``` ftp://a``b ```"},
        {"https://a.example\n# injected", "` https://a.example # injected `"},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(ExplorationExport::linkText(url), expected) << url;
}

} // namespace
} // namespace bw::exploration_export_tests
