// The evidence a recommendation rests on, found by id in the model's state.

#include "app/tests/ModelTestSupport.h"
#include "core/Competitor.h"
#include "core/ExperienceReview.h"
#include "core/Finding.h"
#include "core/Recommendation.h"
#include "core/Theme.h"

#include <gtest/gtest.h>

namespace bw::testsupport {
namespace {

// Checks how the model turns the id of a finding, theme, competitor or experience finding into a
// RecommendationEvidence with a label, a title, a text and sources. The tests build records under
// random ids, hand them to the model through its setters without a reload, and ask for them back
// by id. The fixture's helpers fix the wording of themes and competitors, so a test passes in just
// what its expected label or text depends on. The last test follows a recommendation's whole list
// of ids through the same lookup.
class Evidence : public ::testing::Test {
protected:
    Evidence() : model(harness.makeModel()) {}

    static UserTheme theme(std::int64_t itemCount) {
        UserTheme theme;
        theme.id = Uuid::random();
        theme.title = "Offline maps";
        theme.summary = "People lose the map on the trail.";
        theme.itemCount = itemCount;
        return theme;
    }
    static Competitor competitor(std::vector<std::string> strengths, std::vector<std::string> weaknesses) {
        Competitor competitor;
        competitor.id = Uuid::random();
        competitor.name = "Ridgeline";
        competitor.summary = "A trail app.";
        competitor.strengths = std::move(strengths);
        competitor.weaknesses = std::move(weaknesses);
        competitor.sources = {FindingSource{"Store page", "https://example.com/ridgeline", std::nullopt}};
        return competitor;
    }

    // Must stay declared before the model: members are initialised in declaration order, and the
    // constructor calls makeModel on the harness to bind the reference.
    ModelHarness harness;
    AppModel& model;
};

TEST_F(Evidence, FindingsAreLabelledByTheirKind) {
    const std::vector<std::pair<FindingKind, std::string>> kinds = {
        {FindingKind::goalLed, "Goal-led"}, {FindingKind::market, "Market change"}, {FindingKind::growth, "Growth"}};
    std::vector<Finding> findings;
    for (const auto& [kind, label] : kinds) {
        Finding finding;
        finding.id = Uuid::random();
        finding.kind = kind;
        finding.title = label + " finding";
        finding.summary = "summary";
        finding.sources = {FindingSource{"Notes", "https://example.com", std::nullopt}};
        findings.push_back(finding);
    }
    model.setFindings(findings);
    // Both lists were filled in the same order, so one index pairs a finding with the label its
    // kind should give.
    for (std::size_t index = 0; index < kinds.size(); ++index) {
        const auto evidence = model.evidenceItem(findings[index].id);
        // Ends the test on an empty result, before the optional is dereferenced below.
        ASSERT_TRUE(evidence);
        EXPECT_EQ(*evidence, (RecommendationEvidence{kinds[index].second, findings[index].title, "summary",
                                                     findings[index].sources}));
    }
}

TEST_F(Evidence, ThemesCountTheirReviews) {
    // One and twelve cover both wordings: a count of 1 gives "1 review", 12 gives "12 reviews".
    const UserTheme one = theme(1);
    const UserTheme twelve = theme(12);
    model.setThemes({one, twelve});
    EXPECT_EQ(model.evidenceItem(one.id),
              (RecommendationEvidence{"User feedback, 1 review", "Offline maps", one.summary, {}}));
    EXPECT_EQ(model.evidenceItem(twelve.id)->label, "User feedback, 12 reviews");
}

// Entries within a list are joined by "; " and each list closes with a full stop. An empty list
// drops its whole sentence, heading included, and the summary stands in only when both lists are
// empty.
TEST_F(Evidence, CompetitorsShowTheirStrengthsAndWeaknessesElseTheirSummary) {
    const std::vector<std::pair<Competitor, std::string>> cases = {
        {competitor({"Offline packs", "Fast"}, {"Dated design"}),
         "Strengths: Offline packs; Fast. Weaknesses: Dated design."},
        {competitor({"Offline packs"}, {}), "Strengths: Offline packs."},
        {competitor({}, {"Dated design", "Costly"}), "Weaknesses: Dated design; Costly."},
        {competitor({}, {}), "A trail app."},
    };
    std::vector<Competitor> competitors;
    // Copies the records out of the cases, keeping their random ids, so the lookups below can use
    // the case's own record.
    for (const auto& [record, detail] : cases) competitors.push_back(record);
    model.setCompetitors(competitors);
    for (const auto& [record, detail] : cases) {
        const auto evidence = model.evidenceItem(record.id);
        ASSERT_TRUE(evidence);
        EXPECT_EQ(*evidence, (RecommendationEvidence{"Competitor", "Ridgeline", detail, record.sources}));
    }
}

TEST_F(Evidence, ExperienceFindingsNameTheirJourneyAndSeverity) {
    ExperienceFinding finding;
    finding.id = Uuid::random();
    finding.title = "Vague button";
    finding.detail = "The label says Go.";
    finding.severity = ExperienceSeverity::moderate;
    // A review without findings comes first, so the lookup has to go past it to reach the one that
    // holds the finding.
    ExperienceReview earlier;
    earlier.journey = "Search";
    ExperienceReview review;
    review.journey = "Onboarding";
    review.findings = {finding};
    model.setReviews({earlier, review});

    EXPECT_EQ(model.evidenceItem(finding.id),
              (RecommendationEvidence{"Experience review of Onboarding, moderate", "Vague button",
                                      "The label says Go.", {}}));
    const auto found = model.experienceFindingWithID(finding.id);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first.journey, "Onboarding");
}

TEST_F(Evidence, IdsThatNameNothingAreLeftOut) {
    const UserTheme kept = theme(3);
    model.setThemes({kept});
    Recommendation recommendation;
    // Unknown ids stand on both sides of the known one: three ids go in and one piece of evidence
    // comes out, with no empty places kept.
    recommendation.evidenceIDs = {Uuid::random(), kept.id, Uuid::random()};
    EXPECT_EQ(model.evidenceItem(recommendation.evidenceIDs.front()), std::nullopt);
    const auto evidence = model.evidenceForRecommendation(recommendation);
    ASSERT_EQ(evidence.size(), 1u);
    EXPECT_EQ(evidence.front().title, "Offline maps");
}

} // namespace
} // namespace bw::testsupport
