/*
 * Exercises two engines against scripted AI replies: one looks again at a parked recommendation,
 * the other refines an owner's idea or revises an existing recommendation. A test puts rows in the
 * fixture's store, scripts a reply, calls the engine, then compares the result with the recorded
 * request or the stored rows. Evidence goes into a prompt under short labels such as F1, U1 and
 * E1, and labels in the reply are turned back into ids through the same gathered material. Whole
 * prompts are spelled out, so a change to a single blank line fails here.
 */
#include "base/JsonCoding.h"
#include "evolution/IdeaRefiner.h"
#include "evolution/ProductPrompt.h"
#include "evolution/ReExplorer.h"
#include "evolution/RunError.h"
#include "evolution/tests/ResearchFixture.h"

namespace bw {
namespace {

using namespace testsupport;

class IdeaEnginesTest : public ResearchFixture {
protected:
    // The provider list is built when the performer asks for it, from the fixture's scripts, so a
    // reply scripted after this call is still used. The lambda keeps the fixture's pointer, so the
    // performer must not outlive the test.
    JobPerformer performer() {
        return JobPerformer(storage, [this](AgentJobType) { return scripts.list({claudePlan}); }, env.engine());
    }
    // Leaves parkedAt unset, which the prompt test needs in order to see "unknown", and sets
    // hasNewEvidence so that a test can tell whether a run cleared the mark.
    Recommendation parked(std::string title) {
        Recommendation recommendation;
        recommendation.id = Uuid::random();
        recommendation.productID = productID;
        recommendation.title = std::move(title);
        recommendation.problem = "Closures surprise hikers.";
        recommendation.proposedChange = "Alert them.";
        recommendation.status = RecommendationStatus::parked;
        recommendation.parkedPriority = RatingLevel::high;
        recommendation.parkedNote = "Later";
        recommendation.hasNewEvidence = true;
        recommendation.createdAt = *env.now - 24h;
        store.insertRecommendations({recommendation});
        return recommendation;
    }
    // A larger minutesAgo means an older finding, so a list built from 1 upwards is already newest
    // first. The number is repeated in the title, which ties a prompt line to its rank. The caller
    // has to insert the finding itself.
    Finding finding(int minutesAgo, const Uuid& product) {
        Finding f;
        f.id = Uuid::random();
        f.productID = product;
        f.title = "Finding " + std::to_string(minutesAgo);
        f.summary = "Summary.";
        f.createdAt = *env.now - std::chrono::minutes(minutesAgo);
        return f;
    }
    // An item count of zero is a meaningful input: such a theme is left out of the gathered
    // material.
    UserTheme theme(std::string title, std::int64_t items) {
        UserTheme t;
        t.id = Uuid::random();
        t.productID = productID;
        t.title = std::move(title);
        t.summary = "Said often.";
        t.itemCount = items;
        t.updatedAt = *env.now;
        return t;
    }
};

ExperienceFinding experienceFinding(std::string title, std::string detail) {
    ExperienceFinding finding;
    finding.id = Uuid::random();
    finding.title = std::move(title);
    finding.detail = std::move(detail);
    return finding;
}

// Carries values that need tidying: two near copies of F1, a label E9 that matches nothing in
// these tests, and six risks where four are kept. Whether the evidence and the overlap title
// survive depends on the material it is read against.
constexpr std::string_view ideaReply =
    R"({"title":"Trail alerts","kind":"fixFriction","horizon":"quickWin","isSpeculative":false,)"
    R"("goalLink":"Safer trips.","problem":"Closures.","proposedChange":"Alert.",)"
    R"("evidenceIDs":["F1","f1","F1 ","U1","E9"],)"
    R"("userImpact":"high","confidence":"medium","effort":"low","fit":"high","risk":"low","assessment":"Do it.",)"
    R"("risks":["a","b","c","d","e","f"],"overlapsWith":"Offline maps"})";

// Rewording a prompt or schema means changing the expected file as well, since the two must be
// equal.
TEST(IdeaContracts, TextsAndSchemasAreTheFixedTexts) {
    EXPECT_EQ(ReExplorer::systemText(), expectedText("re-exploration-system.txt"));
    EXPECT_EQ(ReExplorer::reExploreSchema(), expectedText("re-exploration-schema.json"));
    EXPECT_EQ(IdeaRefiner::refineSystemText(), expectedText("refine-idea-system.txt"));
    EXPECT_EQ(IdeaRefiner::reviseSystemText(), expectedText("revise-recommendation-system.txt"));
    EXPECT_EQ(IdeaRefiner::ideaSchema(), expectedText("idea-schema.json"));
}

// A missing note and an empty note are different inputs: the first prints "none", the second
// prints nothing after the colon.
TEST_F(IdeaEnginesTest, ReExplorationPromptNamesUnknownDatesAndMissingNotes) {
    Recommendation recommendation = parked("Alerts");
    const std::string tail = "\n\nParked idea: Alerts\nProposed change: Alert them.\nWhy it was suggested: Closures "
                             "surprise hikers.\nParked on: ";
    recommendation.parkedNote.reset();
    EXPECT_EQ(ReExplorer::reExplorePrompt(entry(), recommendation, Calendar::utc(), "en_US"),
              promptSummary(entry()).text() + tail + "unknown\nOwner's note: none");
    // Half an hour before midnight in UTC shows that the day comes from the calendar passed in: a
    // zone one hour ahead would already print March 2.
    recommendation.parkedAt = at("2026-03-01 23:30:00.000");
    recommendation.parkedNote = "";
    EXPECT_EQ(ReExplorer::reExplorePrompt(entry(), recommendation, Calendar::utc(), "en_US"),
              promptSummary(entry()).text() + tail + "March 1, 2026\nOwner's note: ");
}

TEST_F(IdeaEnginesTest, ReExplorationStoresTheWebSourcesAndClearsTheNewEvidenceMark) {
    const Recommendation recommendation = parked("Alerts");
    // One source has an absolute https address. The others are a path without a scheme, an ftp
    // address and a bare word, and those three are dropped without failing the run.
    ai().answers = {reply(R"({"verdict":"stronger","whatChanged":"","assessment":"Pick it up.","sources":[)"
                          R"({"title":"Notice","url":"https://parks.example/n"},{"title":"Bad","url":"/relative"},)"
                          R"({"title":"Other","url":"ftp://parks.example"},{"title":"Word","url":"parks"}]})")};
    const ReExplorer explorer(storage, performer());
    const ReExploration result = explorer.reExplore(entry(), recommendation);
    EXPECT_EQ(result.verdict, ReExplorationVerdict::stronger);
    EXPECT_EQ(result.whatChanged, "");
    EXPECT_EQ(result.sources, (std::vector{FindingSource{"Notice", "https://parks.example/n", std::nullopt}}));
    // The returned value equals the stored row, id included, so a caller can use it without
    // fetching again.
    EXPECT_EQ(store.fetchReExplorations(), std::vector{result});
    // Clearing the evidence mark must leave the rest of the parking state alone: the
    // recommendation stays parked and keeps its note.
    const auto after = recommendationsOfProduct().front();
    EXPECT_FALSE(after.hasNewEvidence);
    EXPECT_EQ(after.status, RecommendationStatus::parked);
    EXPECT_EQ(after.parkedNote, "Later");

    const AgentRequest sent = requests().front();
    EXPECT_EQ(sent.type, AgentJobType::reExplore);
    EXPECT_TRUE(sent.webAccess);
    EXPECT_EQ(sent.schemaName, "re_exploration");

    // Running again with the same, now outdated, recommendation adds a second row under a new id
    // instead of replacing the first. The single scripted reply has to serve this call too.
    explorer.reExplore(entry(), recommendation);
    const auto stored = store.fetchReExplorations();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_NE(stored[0].id, stored[1].id);
}

// "weaker" is not an accepted verdict, so the reply fails as a whole. The evidence mark must
// survive, or the owner would lose the hint without getting a new assessment.
TEST_F(IdeaEnginesTest, AReExplorationWithAnUnknownVerdictSavesNothing) {
    const Recommendation recommendation = parked("Alerts");
    ai().answers = {reply(R"({"verdict":"weaker","whatChanged":"","assessment":"","sources":[]})")};
    try {
        ReExplorer(storage, performer()).reExplore(entry(), recommendation);
        ADD_FAILURE() << "no error";
    } catch (const RunError& error) {
        // Building a std::string makes this a comparison of characters, not of pointers.
        EXPECT_EQ(error.what(), std::string("The AI's response couldn't be used."));
    }
    EXPECT_TRUE(store.fetchReExplorations().empty());
    EXPECT_TRUE(recommendationsOfProduct().front().hasNewEvidence);
}

TEST_F(IdeaEnginesTest, MaterialLabelsTheProductsNewestEvidence) {
    // One finding more than the limit of twelve, so the thirteenth and oldest, findings[12], gets
    // no label.
    std::vector<Finding> findings;
    for (int i = 1; i <= 13; ++i)
        findings.push_back(finding(i, productID));
    insert(findings);
    // The theme without items takes no label, so the labels stay consecutive: "Five" is U1 and
    // "Two" is U2.
    insert(std::vector{theme("Five", 5), theme("None", 0), theme("Two", 2)});
    ExperienceReview older{.id = Uuid::random(), .productID = productID, .surfaceID = surfaceID, .runID = {},
                           .journey = "Old", .summary = "", .coverageNote = "", .screenIDs = {},
                           .findings = {experienceFinding("Old finding", "")},
                           .createdAt = *env.now - 48h};
    // The copy keeps the same product and surface, so the two reviews differ in age and findings.
    // The newer one supplies the experience findings, and "Old finding" is not offered.
    ExperienceReview newer = older;
    newer.id = Uuid::random();
    newer.findings = {experienceFinding("Tiny buttons", "Hard to tap.")};
    newer.createdAt = *env.now - 1h;
    insert(std::vector{older, newer});
    Competitor kept;
    kept.id = Uuid::random();
    kept.productID = productID;
    kept.name = "Trailhub";
    Competitor dismissed = kept;
    dismissed.id = Uuid::random();
    dismissed.name = "Gone";
    dismissed.status = CompetitorStatus::dismissed;
    insert(std::vector{kept, dismissed});
    // Both recommendations are stored, but the id of this one is passed to gatherMaterial, which
    // leaves it out of the listed titles. Otherwise a revision would be told that it overlaps with
    // itself.
    const Recommendation own = parked("Own");
    parked("Offline maps");

    const IdeaRefiner refiner(storage, performer());
    const IdeaMaterial material = refiner.gatherMaterial(entry(), own.id);
    ASSERT_EQ(material.labelledFindings.size(), 12u);
    EXPECT_EQ(material.labelledFindings.front(), std::pair(std::string("F1"), findings[0]));
    EXPECT_EQ(material.labelledFindings.back(), std::pair(std::string("F12"), findings[11]));
    ASSERT_EQ(material.labelledThemes.size(), 2u);
    EXPECT_EQ(material.labelledThemes[1].first, "U2");
    EXPECT_EQ(material.labelledThemes[1].second.title, "Two");
    ASSERT_EQ(material.labelledExperienceFindings.size(), 1u);
    EXPECT_EQ(material.labelledExperienceFindings[0].second.title, "Tiny buttons");
    EXPECT_EQ(material.alreadyListed, std::vector<std::string>{"Offline maps"});
    EXPECT_EQ(material.competitorNames, std::vector<std::string>{"Trailhub"});
    // A finding that exists in the store but fell outside the twelve has no label, so it cannot be
    // cited.
    EXPECT_EQ(IdeaRefiner::citedLabels(findings[12].id, material), std::nullopt);
    EXPECT_EQ(IdeaRefiner::citedLabels(newer.findings[0].id, material), "E1");

    const RefinedIdea idea = IdeaRefiner::refinedIdea(json::decodeText<IdeaOutput>(std::string(ideaReply)), material);
    // Five cited labels give two ids: F1 and its variants yield findings[0] once, U1 yields the
    // first theme, and E9 is dropped because the single experience finding is E1. The order of
    // first citation is kept.
    EXPECT_EQ(idea.evidenceIDs, (std::vector{findings[0].id, material.labelledThemes[0].second.id}));
    EXPECT_EQ(idea.risks, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(idea.overlapsWith, "Offline maps");
    EXPECT_EQ(idea.fit, RatingLevel::high);
    IdeaOutput other = json::decodeText<IdeaOutput>(std::string(ideaReply));
    // The overlap title must match a listed title exactly. A difference in case alone empties the
    // field, so a title the owner cannot find is not shown.
    other.overlapsWith = "offline maps";
    EXPECT_EQ(IdeaRefiner::refinedIdea(other, material).overlapsWith, "");

    // The revision: its own title is not listed, its cited evidence is shown by label.
    ai().answers = {reply(ideaReply)};
    RefinedIdea draft;
    draft.title = "Own";
    // The first id has no label and the second is F2, so the prompt below says "Evidence cited:
    // F2" and passes over the other without a gap.
    draft.evidenceIDs = {findings[12].id, findings[1].id};
    const RefinedIdea revised = refiner.reviseRecommendation(entry(), own, draft, "Make it smaller.");
    EXPECT_EQ(revised.title, "Trail alerts");
    const AgentRequest sent = requests().back();
    EXPECT_EQ(sent.type, AgentJobType::refineIdea);
    EXPECT_EQ(sent.schemaName, "revised_recommendation");
    EXPECT_EQ(sent.system, expectedText("revise-recommendation-system.txt"));
    // The draft sets just a title and evidence, so the kind, horizon and ratings in this text are
    // the defaults of RefinedIdea, and the unset texts leave their headings with nothing after
    // them.
    EXPECT_EQ(sent.prompt, promptSummary(entry()).text() +
                               "\nCompetitors: Trailhub\n\n<current>\nTitle: Own\nKind: New capability, Next release"
                               "\nWhy this matters: \nServes the goal: \nProposed change: \nImpact Medium, confidence "
                               "Medium, effort Medium\nEvidence cited: F2\n</current>\n\n<owner_notes>\nMake it "
                               "smaller.\n</owner_notes>\n\n<findings>\n" +
                               [&] {
                                   // The last line gets no line break, because the text after the
                                   // list starts with its own. One more would put a blank line
                                   // before the closing tag.
                                   std::string lines;
                                   for (int i = 1; i <= 12; ++i)
                                       lines += "F" + std::to_string(i) + ": Finding " + std::to_string(i) +
                                                ". Summary." + (i < 12 ? "\n" : "");
                                   return lines;
                               }() +
                               "\n</findings>\n\n<user_themes>\nU1 (pain, 5 reviews): Five. Said often.\nU2 (pain, 2 "
                               "reviews): Two. Said often.\n</user_themes>\n\n<experience_findings>\nE1: Tiny "
                               "buttons. Hard to tap.\n</experience_findings>\n\n<already_listed>\nOffline maps\n"
                               "</already_listed>");
}

TEST_F(IdeaEnginesTest, ARefinementOfABareProductHasEmptySections) {
    ai().answers = {reply(ideaReply)};
    // The same reply read against empty material loses its citations and its overlap: no label or
    // title is there to match, and the call still succeeds.
    const RefinedIdea idea = IdeaRefiner(storage, performer()).refineIdea(entry(), "Trail alerts", "");
    EXPECT_TRUE(idea.evidenceIDs.empty());
    EXPECT_EQ(idea.overlapsWith, "");
    const AgentRequest sent = requests().front();
    EXPECT_EQ(sent.schemaName, "refined_idea");
    EXPECT_EQ(sent.schema, expectedText("idea-schema.json"));
    EXPECT_FALSE(sent.webAccess);
    // Sections keep their tags when they have no content, and the missing competitors and reason
    // leave blank lines, so the layout is the same for a bare product.
    EXPECT_EQ(sent.prompt, promptSummary(entry()) +
                               "\n\n\n<owner_idea>\nTrail alerts\n\n</owner_idea>\n\n<findings>\n\n</findings>\n\n"
                               "<user_themes>\n\n</user_themes>\n\n<experience_findings>\n\n</experience_findings>\n\n"
                               "<already_listed>\n\n</already_listed>");

    // A reply with a title alone lacks required fields and is refused. The request has already
    // been recorded by then, so its prompt can still be checked for the reason line.
    ai().answers = {reply(R"({"title":"T"})")};
    EXPECT_THROW(IdeaRefiner(storage, performer()).refineIdea(entry(), "Idea", "Because"), RunError);
    EXPECT_NE(
        requests().back().prompt.text().find("<owner_idea>\nIdea\nWhy the owner wants it: Because\n</owner_idea>"),
        std::string::npos);
}

} // namespace
} // namespace bw
