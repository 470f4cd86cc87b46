// Segment research, given the worst outside texts in each of its outside slots (the segment found by earlier
// research, the titles already considered, rivals' reviews), keeps them as every prompt writer must.

#include "connectors/CompetitorReviewMiner.h"
#include "evolution/ExplorerEngine.h"
#include "evolution/tests/PromptFencing.h"
#include "evolution/tests/ResearchFixture.h"

namespace bw {
namespace testsupport {

std::vector<Writer> segmentWriters(const std::function<PortfolioEntry()>& entry) {
    std::vector<Writer> all;
    all.push_back({"ExplorerEngine::segmentResearchPrompt",
                   {"owner_direction", "builder", "products", "portfolio", "already_considered", "competitor_reviews"},
                   [entry](const std::string& t) {
                       MarketSegment segment;
                       segment.name = t;
                       segment.audience = t;
                       segment.jobToBeDone = t;
                       segment.whoServesIt = {t, t};
                       segment.demandReason = t;
                       segment.ownerDirection = "Stay small.";
                       Exploration exploration;
                       exploration.niche = "Hiking";
                       const auto owners = std::vector{entry()};
                       return ExplorerEngine::segmentResearchPrompt(segment, exploration, "A solo developer.", owners,
                                                                    owners, {t},
                                                                    {MinedReview{t, "https://example.com", 1, t}});
                   }});
    return all;
}

} // namespace testsupport

namespace {

using namespace testsupport;

class SegmentPromptFencingTest : public ResearchFixture {};

TEST_F(SegmentPromptFencingTest, TheWorstOutsideTextsStayInsideTheirSections) {
    for (const Writer& writer : segmentWriters([this] { return entry(); }))
        EXPECT_EQ(fencingEscapes(writer), 0u) << writer.name;
}

} // namespace
} // namespace bw
