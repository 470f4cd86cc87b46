/*
 * Checks the brief writer on two levels. The plain tests call its static helpers with hand-made
 * values and compare the text or content they return. The fixture tests script an AI reply, run
 * writeBrief against the fixture's store, then compare the returned brief with the saved rows and
 * with the request that was sent. Replies, stored rows and the labelling setting must be in place
 * before writeBrief is called, because a run takes them from shared fixture state. The last tests
 * cover two threads writing at once and a stop just before saving.
 */
#include "evolution/BriefWriter.h"

#include "base/Text.h"
#include "core/UserVoice.h"
#include "evolution/RunError.h"
#include "evolution/tests/ResearchFixture.h"

#include <algorithm>
#include <thread>

namespace bw {
namespace {

using namespace testsupport;

// The exact spelling matters beyond parsing: AnUnusableReplyGivesTheSentenceAndNoRow cuts out the
// title and the requirements by searching for these very characters. If they change here and not
// there, the replacement finds nothing and the reply stays usable. The single open question is the
// one that the rewrite test answers.
constexpr std::string_view usableReply =
    R"({"title":"Trail alerts","problem":"Closures surprise hikers.","goal":"Safer trips.","scope":["Alerts"],)"
    R"("nonGoals":[],"experience":[{"platform":"iPhone","description":"A banner."}],"requirements":["Warn early."],)"
    R"("affectedAreas":[],"acceptanceCriteria":["A closed trail warns."],"sequencing":"","afterRelease":[],)"
    R"("openQuestions":["Which regions?"],"buildPhases":[],"testPlan":["Close a trail."]})";

// The fixed sentences come back word for word in the expected text of RecommendationTextAndFrame,
// so a change here has to be made there too. The evidence ids may point at findings, competitors,
// themes or single experience findings.
Recommendation recommendationOf(const Uuid& productID, std::string title, std::vector<Uuid> evidence = {}) {
    Recommendation recommendation;
    recommendation.id = Uuid::random();
    recommendation.productID = productID;
    recommendation.title = std::move(title);
    recommendation.goalLink = "Keeps hikers safe.";
    recommendation.problem = "Closures surprise hikers.";
    recommendation.proposedChange = "Alert them.";
    recommendation.evidenceIDs = std::move(evidence);
    recommendation.createdAt = at("2026-03-01 09:00:00.000");
    return recommendation;
}

Finding findingOf(const Uuid& productID, std::string title, std::string summary) {
    Finding finding;
    finding.id = Uuid::random();
    finding.productID = productID;
    finding.title = std::move(title);
    finding.summary = std::move(summary);
    // The source title, not the finding title, becomes the name of the excerpt made from this
    // finding, which is why a test expects "Park notices" there.
    finding.sources = {FindingSource{"Park notices", "https://parks.example/notices", true}};
    finding.createdAt = at("2026-03-01 09:00:00.000");
    return finding;
}

// Rank and status are parameters because together with citation they decide which competitors
// reach the prompt and in what order.
Competitor competitorOf(const Uuid& productID, std::string name, std::int64_t rank,
                        CompetitorStatus status = CompetitorStatus::confirmed) {
    Competitor competitor;
    competitor.id = Uuid::random();
    competitor.productID = productID;
    competitor.name = std::move(name);
    competitor.rank = rank;
    competitor.status = status;
    competitor.updatedAt = at("2026-03-01 09:00:00.000");
    return competitor;
}

// Builds the request without storing anything. Tests that expect a refusal use it directly; for a
// run that should save, the recommendations must also be in the store, which the fixture's
// request() takes care of.
BriefRequest requestFor(PortfolioEntry entry, std::vector<Recommendation> recommendations) {
    BriefRequest request;
    request.entry = std::move(entry);
    request.recommendations = std::move(recommendations);
    return request;
}

// Without evidence the capability is one that capabilitiesSection leaves out, so the default
// argument gives the "Bare" case.
ProductCapability capabilityOf(std::string title, std::vector<std::string> evidence = {}) {
    ProductCapability capability;
    capability.title = std::move(title);
    capability.evidence = std::move(evidence);
    return capability;
}

// Adds brief-specific helpers to the shared research fixture. The writers it builds use the
// fixture's storage and scripts, so they must not outlive the test object.
class BriefWriterTest : public ResearchFixture {
protected:
    // Writers used from two threads at once take the real clock and random ids.
    BriefWriter writer(std::optional<EngineEnvironment> environment = std::nullopt) {
        // Every job type gets the same list with one plan connection. The lambda holds this and
        // looks the scripts up when it is called, so answers set after the writer was built still
        // count.
        JobPerformer performer(
            storage, [this](AgentJobType) { return scripts.list({claudePlan}); },
            environment ? *environment : env.engine());
        return BriefWriter(storage, std::move(performer),
                           ProductContextBuilder{[](const std::string&) -> std::string {
                               // A lookup through this function throws, so no test can reach the
                               // network by way of the product context.
                               throw std::runtime_error("no network in tests");
                           }});
    }
    BriefRequest request(std::vector<Recommendation> recommendations) {
        // Storing comes before the move on the next line, which empties the vector. The stored
        // rows are also what a finished brief later marks as accepted and links to its lineage.
        store.insertRecommendations(recommendations);
        return requestFor(entry(), std::move(recommendations));
    }
    std::int64_t briefRows() {
        // The cast to a signed type lets tests compare with plain literals such as 0 and 2 without
        // mixing signed and unsigned values.
        return static_cast<std::int64_t>(store.fetchBriefs().size());
    }
    void turnLabelling(bool on) {
        auto standards = store.fetchBuildStandards();
        // With no standards saved, the loop below would have nothing to switch, so the built-in
        // one is put in first.
        if (standards.empty()) standards.push_back(BuildStandards::builtInStandard(0));
        for (auto& standard : standards) {
            // Other standards keep their state and are written back as they were read, since the
            // whole list is saved again.
            if (BuildStandards::isBuiltIn(standard.id)) standard.isOn = on;
        }
        store.saveBuildStandards(standards);
    }
};

TEST(BriefContract, SystemTextAndSchemasAreTheFixedTexts) {
    EXPECT_EQ(BriefWriter::systemText(), expectedText("design-brief-system.txt"));
    // Compares addresses, not text: each call must return a reference to the same string object,
    // not to a freshly built one.
    EXPECT_EQ(&BriefWriter::systemText(), &BriefWriter::systemText());
    EXPECT_EQ(BriefWriter::outsideEvidenceNote(), expectedText("design-brief-outside-note.txt"));
    EXPECT_EQ(BriefWriter::designBriefSchema(), expectedText("design-brief-schema.json"));
    EXPECT_EQ(BriefWriter::euDesignBriefSchema(), expectedText("design-brief-eu-schema.json"));
}

// finishContent is run twice on one reply, once with the EU flag off and once with it on. The flag
// decides, not the reply: a section that was sent is dropped when the flag is off, and a missing
// one is filled in when it is on.
TEST(BriefContract, SettlingKeepsTheEUDesignOnlyWhenItApplies) {
    BriefContent reply;
    reply.title = "T";
    reply.requirements = {"R"};
    // Set on the reply so that the check below shows it being cleared; an override may not enter a
    // brief through the AI's answer.
    reply.handoffOverride = RequiredOverride{};
    reply.euDesign = EUDesign{};
    reply.euDesign->consent = {"Opt-in."};

    // No answers leaves answeredQuestions unset, while openQuestions, which the reply never set,
    // comes out as an empty list.
    const BriefContent outside = BriefWriter::finishContent(reply, {}, false);
    EXPECT_FALSE(outside.euDesign);
    EXPECT_FALSE(outside.requiredQuestions);
    EXPECT_FALSE(outside.handoffOverride);
    EXPECT_FALSE(outside.answeredQuestions);
    EXPECT_EQ(outside.openQuestions, std::vector<std::string>{});

    // Without this reset the second call would carry the consent text above and could not show
    // that a default section is created.
    reply.euDesign.reset();
    const std::vector<BriefAnswer> answers = {{"Which regions?", "Alps"}};
    const BriefContent inside = BriefWriter::finishContent(reply, answers, true);
    ASSERT_TRUE(inside.euDesign);
    EXPECT_EQ(*inside.euDesign, EUDesign{});
    EXPECT_EQ(inside.requiredQuestions, EUDesign{}.requiredQuestions(answers));
    // Guards the comparison above, which would also pass if both sides were empty lists.
    EXPECT_FALSE(inside.requiredQuestions->empty());
    EXPECT_EQ(inside.answeredQuestions, answers);
}

// Table of open questions before and after finishContent. Questions match an answer or an EU
// required question regardless of letter case and surrounding white space.
TEST(BriefContract, OpenQuestionsLoseTheSettledOnesAndAreCapped) {
    struct Case {
        const char* name;
        std::vector<std::string> open;
        std::vector<BriefAnswer> answers;
        bool eu;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> six = {"Q1", "Q2", "Q3", "Q4", "Q5", "Q6"};
    // Taken from the code instead of being typed out, so the EU case keeps working when the
    // wording of the required questions changes.
    const std::string required = EUDesign{}.requiredQuestions({}).front();
    // The cap is five questions without answers and three once there is an answer. In the fourth
    // case both spellings of Q1 are removed and Q2, Q3 and Q4 remain; cutting to three before the
    // removal would have left Q2 alone.
    const std::vector<Case> cases = {
        {"five without answers", six, {}, false, {"Q1", "Q2", "Q3", "Q4", "Q5"}},
        {"three with an answer", six, {{"Other", "A"}}, false, {"Q1", "Q2", "Q3"}},
        {"answered in other case and blanks", {" q2\n", "Q3"}, {{"Q2", "A"}}, false, {"Q3"}},
        {"dropped ones are not replaced", {"Q1", "q1 ", "Q2", "Q3", "Q4"}, {{"Q1", "A"}}, false, {"Q2", "Q3", "Q4"}},
        {"an EU required question", {"  " + text::uppercased(required), "Q1"}, {}, true, {"Q1"}},
        {"absent list", {}, {}, false, {}},
    };
    for (const Case& c : cases) {
        BriefContent reply;
        // An empty case leaves the field as constructed, which is how a reply without the list
        // looks; the result must still be an empty list.
        if (!c.open.empty()) reply.openQuestions = c.open;
        EXPECT_EQ(BriefWriter::finishContent(reply, c.answers, c.eu).openQuestions, c.expected) << c.name;
    }
}

// recommendationText takes a zero-based index and prints it one-based, so index 1 gives "2." and
// index 0 gives "1.". The text is then used to check the frame that briefPrompt puts around it.
TEST(BriefMaterial, RecommendationTextAndFrame) {
    Recommendation recommendation = recommendationOf(Uuid::random(), "Trail alerts");
    recommendation.kind = RecommendationKind::fixFriction;
    recommendation.horizon = RecommendationHorizon::quickWin;
    // An owner idea that is set but empty still prints its line, with nothing after the colon.
    recommendation.ownerIdea = "";
    recommendation.ideaRisks = std::vector<std::string>{"Noise", "Battery"};
    const std::string text = BriefWriter::recommendationText(1, recommendation);
    EXPECT_EQ(text, "2. Trail alerts\nType: Fix friction, Quick win\nServes the goal: Keeps hikers safe.\n"
                    "Problem: Closures surprise hikers.\nProposed change: Alert them.\nIn the owner's own words: \n"
                    "Risks to address: Noise; Battery");

    const std::string first = BriefWriter::recommendationText(0, recommendation);
    EXPECT_TRUE(first.starts_with("1. Trail alerts\n"));
    // Empty guidance and an empty answer list produce no tags at all, just the line breaks that
    // end the frame.
    EXPECT_EQ(BriefWriter::briefPrompt("M", {recommendation}, std::string(), {}, {}, std::nullopt),
              "<product_material>\nM\n</product_material>\n\nRecommendations to cover in this one brief:\n" + first +
                  "\n\n\n\n");
    // Answers come before guidance, and the question and answer pairs are separated by a blank
    // line.
    EXPECT_EQ(BriefWriter::briefPrompt("M", {recommendation}, std::string("Keep it small."),
                                       {{"Q1", "A1"}, {"Q2", "A2"}}, {}, std::nullopt),
              "<product_material>\nM\n</product_material>\n\nRecommendations to cover in this one brief:\n" + first +
                  "\n\n<owner_answers>\nQ: Q1\nA: A1\n\nQ: Q2\nA: A2\n</owner_answers>\n"
                  "\n<owner_guidance>\nKeep it small.\n</owner_guidance>\n\n");
}

// Two limits apply: forty capabilities, and four pieces of evidence for each. "Bare" has no
// evidence and does not use up a place: C0 to C39 are forty entries, whereas counting "Bare" would
// have ended the section at C38.
TEST(BriefMaterial, CapabilitiesWithEvidenceOnlyAndCapped) {
    std::vector<ProductCapability> capabilities;
    capabilities.push_back(capabilityOf("Bare"));
    for (int i = 0; i < 50; ++i)
        capabilities.push_back(capabilityOf("C" + std::to_string(i), {"a", "b", "c", "d", "e"}));
    const std::string section = BriefWriter::capabilitiesSection(capabilities);
    EXPECT_TRUE(section.starts_with("\n\n## Where existing capabilities live\nC0: a, b, c, d\nC1: a, b, c, d\n"));
    EXPECT_TRUE(section.ends_with("\nC39: a, b, c, d"));
    EXPECT_EQ(section.find("Bare"), std::string::npos);
    // When nothing qualifies the heading disappears as well, so the prompt gets no empty section.
    EXPECT_EQ(BriefWriter::capabilitiesSection({capabilityOf("Bare")}), "");
}

// An excerpt marked as left out by the last argument of make adds nothing to the block. If no
// excerpt remains, the result is an empty string without the surrounding tags.
TEST(BriefMaterial, OutsideEvidenceBlockSkipsLeftOutExcerpts) {
    using UntrustedEvidence::Source;
    auto kept = EvidenceExcerpt::make("E1", "finding:X", Source::webPage, "Park notices", "Trails close in spring.");
    auto left = EvidenceExcerpt::make("E2", "finding:Y", Source::webPage, "Blog", "Other text.", {}, true);
    EXPECT_EQ(BriefWriter::outsideEvidenceBlock({kept, left}),
              "\n<outside_evidence>\n" + *kept.quotedBlock() + "\n</outside_evidence>\n");
    EXPECT_EQ(BriefWriter::outsideEvidenceBlock({left}), "");
    EXPECT_EQ(BriefWriter::outsideEvidenceBlock({}), "");
}

TEST_F(BriefWriterTest, SelectionIsCheckedBeforeAnythingIsRead) {
    // The failure line right after the call catches the case where nothing is thrown. An exception
    // of another type is not caught here and fails the test on its own.
    const auto check = [&](const BriefRequest& r, const std::string& sentence) {
        try {
            writer().writeBrief(r);
            ADD_FAILURE() << "no error";
        } catch (const BriefError& error) {
            EXPECT_EQ(error.what(), sentence);
        }
    };
    check(requestFor(entry(), {}), "Choose at least one recommendation.");
    // The second recommendation has a random product id, which alone makes the selection span two
    // products.
    check(requestFor(entry(), {recommendationOf(productID, "A"), recommendationOf(Uuid::random(), "B")}),
          "A design brief can only cover one product.");
    // Both refusals must come before any AI job is sent.
    EXPECT_TRUE(requests().empty());
}

// Follows one brief through a whole run and then rewrites it. The first request has no lineage, so
// the brief starts one at version 1; the second names that lineage and gets version 2 under a new
// id. The one scripted reply has to serve both runs.
TEST_F(BriefWriterTest, WritesVersionOneThenARewriteGivesVersionTwo) {
    ai().answers = {reply(usableReply)};
    // Both recommendations cite this finding, yet the checks below expect a single evidence entry
    // and a single excerpt: repeated ids are merged.
    const Finding finding = findingOf(productID, "Closures", "Trails close in spring.");
    BriefRequest first = request({recommendationOf(productID, "Alerts", {finding.id}),
                                  recommendationOf(productID, "Maps", {finding.id})});
    first.findings = {finding};
    std::vector<BriefStep> steps;
    const DesignBrief brief = writer().writeBrief(first, [&](BriefStep step) { steps.push_back(step); });

    // The steps are reported in this order, and callers can act on them; the stop test relies on
    // "saving" being announced before the row is written.
    EXPECT_EQ(steps, (std::vector{BriefStep::gathering, BriefStep::writing, BriefStep::saving}));
    EXPECT_EQ(brief.version, 1);
    EXPECT_EQ(brief.productName, "Trailmark");
    EXPECT_EQ(brief.recommendationTitles, (std::vector<std::string>{"Alerts", "Maps"}));
    EXPECT_EQ(brief.evidence, (std::vector{BriefEvidence{"Closures", finding.sources}}));
    EXPECT_EQ(brief.labelling, EvidenceLabelling::on);
    ASSERT_TRUE(brief.excerpts);
    ASSERT_EQ(brief.excerpts->size(), 1u);
    EXPECT_EQ(brief.excerpts->front().id, "E1");
    // The id "E1" is a position in this brief, while the key is built from the finding's own id.
    // Decisions about excerpts are stored under the key.
    EXPECT_EQ(brief.excerpts->front().key, "finding:" + finding.id.text());
    EXPECT_EQ(brief.excerpts->front().name, "Park notices");
    EXPECT_EQ(brief.content.openQuestions, std::vector<std::string>{"Which regions?"});
    EXPECT_EQ(store.fetchBriefs(), std::vector{brief});
    // Saving a brief also updates the stored recommendations it covers, so both get the lineage id
    // and the accepted status.
    for (const auto& recommendation : recommendationsOfProduct()) {
        EXPECT_EQ(recommendation.briefLineageID, brief.lineageID);
        EXPECT_EQ(recommendation.status, RecommendationStatus::accepted);
    }

    ASSERT_EQ(requests().size(), 1u);
    const AgentRequest sent = requests().front();
    EXPECT_EQ(sent.type, AgentJobType::writeDesignBrief);
    // With labelling on, the note about outside evidence is added to the system text after a line
    // break. With labelling off the system text stands alone.
    EXPECT_EQ(sent.system, expectedText("design-brief-system.txt") + "\n" +
                               expectedText("design-brief-outside-note.txt"));
    EXPECT_EQ(sent.schemaName, "design_brief");
    EXPECT_EQ(sent.schema, expectedText("design-brief-schema.json"));
    EXPECT_FALSE(sent.webAccess);
    EXPECT_EQ(sent.prompt, expectedText("design-brief-prompt.txt") + "\n");
    // The expected ending is built from the returned excerpt, which ties what is kept with the
    // brief to what the AI was shown.
    EXPECT_TRUE(sent.prompt.text().ends_with("\n<outside_evidence>\n" + *brief.excerpts->front().quotedBlock() +
                                             "\n</outside_evidence>\n"));

    BriefRequest rewrite = first;
    rewrite.lineageID = brief.lineageID;
    rewrite.guidance = "Keep it small.";
    // Lower case and a trailing blank, to show that the answer still settles "Which regions?". The
    // open list becomes empty, while the answer itself is kept exactly as typed.
    rewrite.answers = {{"which regions? ", "Alps"}};
    const DesignBrief second = writer().writeBrief(rewrite);
    EXPECT_EQ(second.version, 2);
    EXPECT_EQ(second.lineageID, brief.lineageID);
    EXPECT_NE(second.id, brief.id);
    EXPECT_EQ(second.content.openQuestions, std::vector<std::string>{});
    EXPECT_EQ(second.content.answeredQuestions, rewrite.answers);
    EXPECT_NE(requests().back().prompt.text().find("\n<owner_guidance>\nKeep it small.\n</owner_guidance>\n"),
              std::string::npos);
    // A rewrite adds a row and leaves version 1 in place.
    EXPECT_EQ(briefRows(), 2);
}

// A decision of false takes the excerpt's text out of the prompt, but the excerpt stays in the
// brief with its leftOut mark, so the record shows what was withheld. A decision of true leaves
// the excerpt in.
TEST_F(BriefWriterTest, AnExcerptDecidedFalseIsLeftOutOfThePromptButSaved) {
    ai().answers = {reply(usableReply)};
    const Finding kept = findingOf(productID, "Closures", "Trails close in spring.");
    const Finding dropped = findingOf(productID, "Fees", "Parking fees rise in summer.");
    BriefRequest r = request({recommendationOf(productID, "Alerts", {kept.id, dropped.id})});
    r.findings = {kept, dropped};
    // The keys have the form "finding:" plus the id, the same as the excerpts' own keys; any other
    // spelling would not match an excerpt.
    r.excerptDecisions = {{"finding:" + dropped.id.text(), false}, {"finding:" + kept.id.text(), true}};
    const DesignBrief brief = writer().writeBrief(r);

    ASSERT_TRUE(brief.excerpts);
    ASSERT_EQ(brief.excerpts->size(), 2u);
    EXPECT_FALSE(brief.excerpts->at(0).leftOut);
    EXPECT_EQ(brief.excerpts->at(1).leftOut, true);
    const std::string prompt = requests().front().prompt;
    EXPECT_NE(prompt.find("Trails close in spring."), std::string::npos);
    EXPECT_EQ(prompt.find("Parking fees rise in summer."), std::string::npos);
    EXPECT_EQ(store.fetchBriefs().front().excerpts, brief.excerpts);
}

// Switching the built-in standard off removes the excerpts, the fenced block and the system note
// together. The plain evidence list with its sources does not depend on labelling and stays.
TEST_F(BriefWriterTest, WithLabellingOffNothingIsFencedOrSaved) {
    turnLabelling(false);
    ai().answers = {reply(usableReply)};
    const Finding finding = findingOf(productID, "Closures", "Trails close in spring.");
    BriefRequest r = request({recommendationOf(productID, "Alerts", {finding.id})});
    r.findings = {finding};
    const DesignBrief brief = writer().writeBrief(r);
    EXPECT_EQ(brief.labelling, EvidenceLabelling::off);
    EXPECT_FALSE(brief.excerpts);
    EXPECT_EQ(requests().front().system, expectedText("design-brief-system.txt"));
    EXPECT_EQ(requests().front().prompt.text().find("<outside_evidence>"), std::string::npos);
    EXPECT_EQ(brief.evidence.size(), 1u);
}

// The first reply lacks most fields; the other two are complete but have an empty title or no
// requirements. All three must end in the same sentence, with no brief saved and the
// recommendations left unlinked.
TEST_F(BriefWriterTest, AnUnusableReplyGivesTheSentenceAndNoRow) {
    const std::vector<std::pair<const char*, std::string>> replies = {
        {"not a brief", R"({"title":"T"})"},
        {"empty title", text::replaceAll(usableReply, R"("title":"Trail alerts")", R"("title":"")")},
        {"no requirements", std::string(text::replaceAll(usableReply, R"(["Warn early."])", "[]"))},
    };
    for (const auto& [name, text] : replies) {
        ai().answers = {reply(text)};
        const std::vector<Recommendation> recommendations = {recommendationOf(productID, name)};
        // Stored on purpose even though the run fails: the final loop needs rows on which a
        // wrongly set lineage would show.
        store.insertRecommendations(recommendations);
        try {
            writer().writeBrief(requestFor(entry(), recommendations));
            ADD_FAILURE() << name;
        } catch (const RunError& error) {
            EXPECT_EQ(error.what(), std::string("The AI's response couldn't be used.")) << name;
        }
    }
    EXPECT_EQ(briefRows(), 0);
    for (const auto& recommendation : recommendationsOfProduct())
        EXPECT_FALSE(recommendation.briefLineageID);
}

// The prompt lists at most five competitors, cited ones first. "Cited" becomes C1 in spite of rank
// 9, "Uncited 0" to "Uncited 3" follow by rank as C2 to C5, and "Uncited 4" drops out.
TEST_F(BriefWriterTest, CitedCompetitorsComeFirstAndDismissedOnesGiveNoEvidence) {
    std::vector<Competitor> competitors;
    for (int i = 0; i < 5; ++i)
        competitors.push_back(competitorOf(productID, "Uncited " + std::to_string(i), i));
    Competitor cited = competitorOf(productID, "Cited", 9);
    cited.weaknesses = {"Slow sync"};
    // Rank 0 and a citation would put it near the top, so its absence from the list can be due to
    // the status alone.
    Competitor dismissed = competitorOf(productID, "Dismissed", 0, CompetitorStatus::dismissed);
    dismissed.strengths = {"Cheap"};
    competitors.push_back(cited);
    competitors.push_back(dismissed);
    // The request carries no competitors, so the writer finds them in the store; they have to be
    // there before writeBrief.
    insert(competitors);

    ai().answers = {reply(usableReply)};
    const DesignBrief brief =
        writer().writeBrief(request({recommendationOf(productID, "Alerts", {cited.id, dismissed.id})}));
    EXPECT_EQ(brief.evidence, (std::vector{BriefEvidence{"Competitor: Cited", {}}}));
    ASSERT_TRUE(brief.excerpts);
    ASSERT_EQ(brief.excerpts->size(), 2u);
    EXPECT_EQ(brief.excerpts->at(0).text, "Weaknesses: Slow sync");
    // A dismissed competitor that is cited still yields an excerpt, although it gives no entry in
    // the evidence list and none in the competitor list.
    EXPECT_EQ(brief.excerpts->at(1).text, "Strengths: Cheap");
    const std::string prompt = requests().front().prompt;
    EXPECT_NE(prompt.find("\n\n<competitors>\nC1 (direct competitor): Cited."), std::string::npos);
    EXPECT_NE(prompt.find("C5 (direct competitor): Uncited 3."), std::string::npos);
    EXPECT_EQ(prompt.find("Uncited 4"), std::string::npos);
    // Searches for the form of a list entry and not for the bare name, because the excerpt above
    // is still collected.
    EXPECT_EQ(prompt.find("): Dismissed."), std::string::npos);
}

// Three reviews are taken for a theme, newest first, and those without words are dropped
// afterwards. Items 0, 1 and 2 are the newest; item 0 is empty, so two excerpts result and "Old
// complaint" does not move up to take its place.
TEST_F(BriefWriterTest, ThemesGiveTheirNewestThreeReviewsAndExperienceFindingsTheirDetail) {
    UserTheme theme;
    theme.id = Uuid::random();
    theme.productID = productID;
    theme.title = "Slow sync";
    theme.itemCount = 4;
    theme.updatedAt = *env.now;
    insert(std::vector{theme});
    std::vector<UserVoiceItem> items;
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"", ""}, {"Slow", "Takes ages"}, {"", "Crashes"}, {"", "Old complaint"}};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        UserVoiceItem item;
        item.id = Uuid::random();
        item.productID = productID;
        item.surfaceID = surfaceID;
        item.source = i == 2 ? ReviewSource::googlePlay : ReviewSource::appStoreFeed;
        item.externalID = "r" + std::to_string(i);
        item.title = texts[i].first;
        item.text = texts[i].second;
        // Each item is an hour older than the one before, so the index order is also the order
        // from newest to oldest.
        item.reviewedAt = *env.now - std::chrono::hours(i + 1);
        item.themeID = theme.id;
        items.push_back(item);
    }
    insert(items);
    ExperienceFinding tiny;
    tiny.id = Uuid::random();
    tiny.title = "Tiny buttons";
    tiny.detail = "Hard to tap.";
    ExperienceReview review;
    review.id = Uuid::random();
    review.productID = productID;
    review.surfaceID = surfaceID;
    review.journey = "Checkout";
    review.findings = {tiny};

    // The second id belongs to a finding inside the review, not to the review itself, so the
    // writer has to search the reviews' findings for it.
    const std::vector<Recommendation> recommendations = {recommendationOf(productID, "Alerts", {theme.id, tiny.id})};
    // Theme and review are passed in, but the user reviews are not; they come from the store,
    // hence the insert above.
    const auto excerpts = writer().evidenceExcerpts(entry(), recommendations, {}, {theme}, {review});
    using UntrustedEvidence::Source;
    ASSERT_EQ(excerpts.size(), 3u);
    // Title and text are joined with a full stop, and numbering starts at E1 although an empty
    // review came first. A review without a title gives its text alone.
    EXPECT_EQ(excerpts[0], EvidenceExcerpt::make("E1", "review:" + items[1].id.text(), Source::appStoreReview,
                                                 "Slow sync", "Slow. Takes ages"));
    EXPECT_EQ(excerpts[1], EvidenceExcerpt::make("E2", "review:" + items[2].id.text(), Source::googlePlayReview,
                                                 "Slow sync", "Crashes"));
    EXPECT_EQ(excerpts[2], EvidenceExcerpt::make("E3", "experience:" + tiny.id.text(), Source::screenCapture,
                                                 "Experience review of Checkout", "Hard to tap."));
    EXPECT_EQ(BriefWriter::briefEvidence(tiny.id, {}, {theme}, {}, {review}),
              (BriefEvidence{"Experience review of \"Checkout\": Tiny buttons", {}}));
    // The count comes from the theme's itemCount, as no items are passed to this call.
    EXPECT_EQ(BriefWriter::briefEvidence(theme.id, {}, {theme}, {}, {review}),
              (BriefEvidence{"User feedback: Slow sync (4 reviews)", {}}));
    // An id that matches nothing gives no entry, not an entry with an empty title.
    EXPECT_EQ(BriefWriter::briefEvidence(Uuid::random(), {}, {theme}, {}, {review}), std::nullopt);
}

// Version 1 exists before the threads start. If both writers picked their number from the same
// state, the result would be 2 and 2; expecting 2 and 3 shows that choosing the version and saving
// it cannot be interleaved.
TEST_F(BriefWriterTest, TwoWritersOfOneLineageGetVersionsTwoAndThree) {
    ai().answers = {reply(usableReply)};
    BriefRequest r = request({recommendationOf(productID, "Alerts")});
    const DesignBrief first = writer().writeBrief(r);
    r.lineageID = first.lineageID;
    const BriefWriter shared = writer(EngineEnvironment{});
    std::vector<std::int64_t> versions(2);
    {
        // Each thread writes its own element, so the vector needs no lock. Both are joined at the
        // end of this block, before versions is read.
        std::jthread a([&] { versions[0] = shared.writeBrief(r).version; });
        std::jthread b([&] { versions[1] = shared.writeBrief(r).version; });
    }
    // Either thread may finish first, so the order is evened out before comparing.
    std::ranges::sort(versions);
    EXPECT_EQ(versions, (std::vector<std::int64_t>{2, 3}));
}

// The stop is requested from inside the step callback, when the reply has already arrived but
// nothing is saved. The writer must check the token once more after announcing the step, or the
// row would still be written.
TEST_F(BriefWriterTest, AStopBeforeSavingLeavesNoRow) {
    ai().answers = {reply(usableReply)};
    std::stop_source source;
    const BriefRequest r = request({recommendationOf(productID, "Alerts")});
    EXPECT_THROW(writer().writeBrief(r, [&](BriefStep step) {
        if (step == BriefStep::saving) source.request_stop();
    }, source.get_token()),
                 EngineStopped);
    EXPECT_EQ(briefRows(), 0);
}

} // namespace
} // namespace bw
