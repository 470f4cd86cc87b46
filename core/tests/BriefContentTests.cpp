#include "core/AcquisitionGuide.h"
#include "core/BriefContent.h"
#include "core/ReExploration.h"

#include "base/JsonCoding.h"
#include "base/Text.h"

#include <gtest/gtest.h>

using namespace bw;

namespace {

const char* minimalJson = R"({
  "title": "T", "problem": "P", "goal": "G", "scope": ["s"], "nonGoals": [],
  "experience": [{"platform": "iPhone", "description": "D"}],
  "requirements": [], "affectedAreas": [], "acceptanceCriteria": [], "sequencing": "S", "afterRelease": [],
  "extra": 1
})";

} // namespace

TEST(BriefContent, MinimalJsonDecodesWithOptionalsAbsentAndReencodesElevenKeys) {
    auto content = json::decodeText<BriefContent>(minimalJson);
    EXPECT_FALSE(content.openQuestions);
    EXPECT_FALSE(content.euDesign);
    EXPECT_FALSE(content.handoffOverride);
    EXPECT_EQ(content.experience[0].description, "D");
    EXPECT_EQ(json::encodeText(content),
              R"({"title":"T","problem":"P","goal":"G","scope":["s"],"nonGoals":[],)"
              R"("experience":[{"platform":"iPhone","description":"D"}],"requirements":[],"affectedAreas":[],)"
              R"("acceptanceCriteria":[],"sequencing":"S","afterRelease":[]})");
}

TEST(BriefContent, DecodingIsStrict) {
    struct Case {
        std::string name;
        std::function<void(Json&)> change;
        bool fails;
    };
    std::vector<Case> cases = {
        {"missing sequencing", [](Json& j) { j.erase("sequencing"); }, true},
        {"scope as text", [](Json& j) { j["scope"] = "one"; }, true},
        {"experience without description", [](Json& j) { j["experience"][0].erase("description"); }, true},
        {"answer without answer", [](Json& j) { j["answeredQuestions"] = Json::parse(R"([{"question":"Q"}])"); },
         true},
        {"evidence-like euDesign missing a list", [](Json& j) { j["euDesign"] = Json::object(); }, true},
        {"openQuestions null", [](Json& j) { j["openQuestions"] = nullptr; }, false},
    };
    for (const auto& c : cases) {
        Json j = json::parse(minimalJson);
        c.change(j);
        if (c.fails) {
            EXPECT_THROW(decodeJson(j, JsonTag<BriefContent>{}), DecodingError) << c.name;
        } else {
            EXPECT_FALSE(decodeJson(j, JsonTag<BriefContent>{}).openQuestions) << c.name;
        }
    }
}

TEST(BriefContent, FullContentRoundTrips) {
    auto content = json::decodeText<BriefContent>(minimalJson);
    content.openQuestions = std::vector<std::string>{};
    content.testPlan = std::vector<std::string>{"t"};
    content.answeredQuestions = std::vector<BriefAnswer>{{"Q", "A"}};
    content.euDesign = EUDesign{};
    content.euDesign->dataMap.push_back({"email", "login", "contract", "EU", "Host", "1y", "on delete"});
    content.requiredQuestions = std::vector<std::string>{"R?"};
    content.handoffOverride = RequiredOverride{"ship it", dateFromMilliseconds(1'700'000'000'123)};
    auto back = json::decodeText<BriefContent>(json::encodeText(content));
    EXPECT_EQ(back, content);
    EXPECT_NE(back, json::decodeText<BriefContent>(minimalJson)); // a present empty list differs from absent
}

TEST(BriefContent, BlocksHandoffOnlyWithOpenRequiredQuestionsAndNoOverride) {
    BriefContent content;
    RequiredOverride override{"", dateFromSeconds(1)};
    EXPECT_FALSE(content.blocksHandoff());
    content.handoffOverride = override;
    EXPECT_FALSE(content.blocksHandoff());
    content.requiredQuestions = std::vector<std::string>{};
    EXPECT_FALSE(content.blocksHandoff());
    content.requiredQuestions = std::vector<std::string>{"Which processor?"};
    EXPECT_FALSE(content.blocksHandoff()); // an override with an empty reason still counts
    content.handoffOverride.reset();
    EXPECT_TRUE(content.blocksHandoff());
}

TEST(BriefAnswer, MergingReplacesAnswersToTheSameQuestion) {
    BriefAnswer a{"When do we launch? ", "May"};
    BriefAnswer b{"What does it cost?", "Free"};
    BriefAnswer c{"WHEN DO WE LAUNCH?", "June"};
    EXPECT_EQ(BriefAnswer::merging({a, b}, {c}), (std::vector<BriefAnswer>{b, c}));
    EXPECT_EQ(BriefAnswer::merging({a, b}, {}), (std::vector<BriefAnswer>{a, b}));
    EXPECT_EQ(BriefAnswer::merging({}, {c, c}), (std::vector<BriefAnswer>{c, c}));
}

TEST(BriefContent, MapTextVisitsFreeTextsInFieldOrderOnly) {
    BriefContent content;
    content.title = "title";
    content.goal = "goal";
    content.scope = {"scope"};
    content.experience = {{"iPhone", "experience"}};
    content.sequencing = "sequencing";
    content.testPlan = std::vector<std::string>{"test"};
    content.answeredQuestions = std::vector<BriefAnswer>{{"q", "a"}};
    content.requiredQuestions = std::vector<std::string>{"required"};
    content.euDesign = EUDesign{};
    content.euDesign->consent = {"consent"};
    content.handoffOverride = RequiredOverride{"reason", dateFromSeconds(2)};

    std::vector<std::string> seen;
    auto upper = content.mapText([&seen](const std::string& s) {
        seen.push_back(s);
        return text::uppercased(s);
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"title", "", "goal", "scope", "experience", "sequencing", "test"}));
    EXPECT_EQ(upper.title, "TITLE");
    EXPECT_EQ(upper.experience[0].platform, "iPhone");
    EXPECT_EQ(upper.experience[0].description, "EXPERIENCE");
    EXPECT_EQ(upper.answeredQuestions, content.answeredQuestions);
    EXPECT_EQ(upper.requiredQuestions, content.requiredQuestions);
    EXPECT_EQ(upper.euDesign, content.euDesign);
    EXPECT_EQ(upper.handoffOverride, content.handoffOverride);
    EXPECT_FALSE(upper.openQuestions);
    EXPECT_EQ(content.mapText([](const std::string& s) { return s; }), content);
}

TEST(BriefContent, AllTextJoinsEveryVisitedText) {
    BriefContent content;
    content.title = "T";
    content.goal = "G";
    content.sequencing = "S";
    EXPECT_EQ(content.allText(), "T\n\nG\nS");
}

// ---- EU design Markdown ----

TEST(EUDesignMarkdown, EmptyDesignGivesNineUnsettledSections) {
    std::vector<std::string> expected;
    for (const char* heading : {"Data map", "Consent defaults", "User export and deletion",
                                "Processors, DPAs and transfers", "Security", "Sales model", "AI disclosure",
                                "Minors and monetisation", "Language and storefronts"}) {
        expected.push_back(std::string("### ") + heading);
        expected.push_back("");
        expected.push_back("- Not settled yet.");
        expected.push_back("");
    }
    EXPECT_EQ(EUDesign{}.markdownLines(), expected);
    EXPECT_EQ(expected.size(), 36u);
}

TEST(EUDesignMarkdown, TableCellsListsAndProcessors) {
    EUDesign design;
    design.dataMap = {{"Email", "Sign-in | receipts\nonly", "contract", " EU (Frankfurt) ", "Host", "2 years", " \n"},
                      {"", "a", "b", "c", "d", "e", "f"}};
    design.consent = {"  ", "Analytics off until opt-in"};
    design.userRights = {" \n"};
    design.processors = {{}, {"Mailer", "email", "signed", "SCCs"}, {"Tripcard", "Books the trip. ", "Signed.", "EU only.\n"}};
    design.questions = {"never shown"};
    auto lines = design.markdownLines();
    std::vector<std::string> head(lines.begin(), lines.begin() + 16);
    EXPECT_EQ(head, (std::vector<std::string>{
                        "### Data map",
                        "",
                        "| Data | Purpose | Legal basis | Stored (region) | Processor | Retention | Deletion |",
                        "|---|---|---|---|---|---|---|",
                        "| Email | Sign-in / receipts only | contract |  EU (Frankfurt)  | Host | 2 years | — |",
                        "| — | a | b | c | d | e | f |",
                        "",
                        "### Consent defaults",
                        "",
                        "- Analytics off until opt-in",
                        "",
                        "### User export and deletion",
                        "",
                        "- Not settled yet.",
                        "",
                        "### Processors, DPAs and transfers",
                    }));
    EXPECT_EQ(lines[16], "");
    EXPECT_EQ(lines[17], "- **:** . DPA: . Transfer safeguard: .");
    EXPECT_EQ(lines[18], "- **Mailer:** email. DPA: signed. Transfer safeguard: SCCs.");
    EXPECT_EQ(lines[19], "- **Tripcard:** Books the trip. DPA: Signed. Transfer safeguard: EU only.");
    EXPECT_EQ(lines[20], "");
    for (const auto& line : lines) EXPECT_EQ(line.find("never shown"), std::string::npos);
}

// ---- Re-exploration ----

TEST(ReExploration, VerdictsAndStrictDecoding) {
    EXPECT_EQ(allCases<ReExplorationVerdict>.size(), 3u);
    EXPECT_EQ(allCases<ReExplorationVerdict>.front(), ReExplorationVerdict::stronger);
    EXPECT_EQ(title(ReExplorationVerdict::noLongerRelevant), "No longer relevant");
    ReExploration result{Uuid::random(), Uuid::random(), ReExplorationVerdict::noLongerRelevant, "w", "a", {},
                         dateFromMilliseconds(1234)};
    auto j = encodeJson(result);
    EXPECT_EQ(j["verdict"], "noLongerRelevant");
    EXPECT_EQ(decodeJson(j, JsonTag<ReExploration>{}), result);
    auto capital = j;
    capital["verdict"] = "Stronger";
    EXPECT_THROW(decodeJson(capital, JsonTag<ReExploration>{}), DecodingError);
    j.erase("sources");
    EXPECT_THROW(decodeJson(j, JsonTag<ReExploration>{}), DecodingError);
}

// ---- Acquisition guide ----

TEST(AcquisitionGuide, AppStoreGuideIsExact) {
    EXPECT_EQ(AcquisitionGuide::channelGuide(AcquisitionChannel::appStore),
              "ASO and conversion — App Store\n"
              "\n"
              "1. Choose one audience, task and language. Use the words those people use to describe the problem.\n"
              "2. Show the main task in the first screenshot or hero, then the result and a useful difference. Use "
              "real screens and supported claims.\n"
              "3. Match the promise in the search result or campaign to the destination and first useful action.\n"
              "4. Check name and subtitle (30 characters each) and keyword field (100 characters). Avoid duplicate "
              "words, competitor names and unsupported claims; promotional text is not a search keyword field.\n"
              "5. Review category, localized copy, screenshot order, real review themes and the first-use "
              "experience. Public listings do not expose the private keyword field.\n"
              "6. Measure impressions → page views → first-time downloads → first useful actions. Native product "
              "page optimization tests creative assets on iOS/iPadOS; verify eligibility before recommending it "
              "for another platform.\n"
              "\n"
              "Experiment\n"
              "Audience / language / traffic source:\n"
              "Current page or asset and version:\n"
              "Evidence and date (or unknown):\n"
              "Hypothesis:\n"
              "One change:\n"
              "Primary metric (numerator / denominator):\n"
              "First useful action / retention guardrail:\n"
              "Baseline counts and dates:\n"
              "Test counts and dates:\n"
              "Review date and decision rule:\n"
              "Result: keep / revert / inconclusive\n"
              "Confounders and next action:\n"
              "\n"
              "Compare like audiences and dates. Predefine the decision rule; do not stop at the first uplift. Low "
              "traffic or an uncontrolled before/after comparison is directional evidence, not proof of causation. "
              "Never invent demand, rankings, installs or conversion results.");
}

TEST(AcquisitionGuide, ChannelsChecklistsAndDecoding) {
    for (auto channel : allCases<AcquisitionChannel>) {
        auto list = AcquisitionGuide::checklist(channel);
        ASSERT_EQ(list.size(), 6u);
        EXPECT_EQ(list[0], AcquisitionGuide::checklist(AcquisitionChannel::googlePlay)[0]);
        auto guide = AcquisitionGuide::channelGuide(channel);
        EXPECT_NE(guide.find("\n6. "), std::string::npos);
        EXPECT_EQ(guide.find("\n7. "), std::string::npos);
        EXPECT_TRUE(text::endsWith(guide, "conversion results."));
    }
    EXPECT_EQ(parseAcquisitionChannel("appStore"), std::nullopt);
    EXPECT_EQ(parseAcquisitionChannel("App Store"), AcquisitionChannel::appStore);
    EXPECT_EQ(AcquisitionGuide::promptRules.find('\n'), std::string_view::npos);
}
