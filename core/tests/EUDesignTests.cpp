#include "core/BriefContent.h"
#include "core/EUCompliancePack.h"
#include "core/EUDesign.h"

#include "base/JsonCoding.h"
#include "base/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace bw;

namespace {

using Gap = EUDesign::Gap;

// A design with every part settled.
EUDesign settledDesign() {
    EUDesign design;
    design.dataMap = {{"Email", "Sign-in", "contract", "EU", "Host", "2 years", "Deletion job"}};
    design.consent = {"No optional analytics."};
    design.userRights = {"Export and delete in Settings."};
    design.security = {"security@example.com"};
    design.salesModel = {"Free."};
    design.aiDisclosure = {"Not applicable: no AI."};
    design.minors = {"Rated 4+."};
    design.language = {"English only."};
    return design;
}

} // namespace

TEST(EUPackSettingSwitch, WithItemKeepsOneSortedCopy) {
    StandardsPackSetting setting;
    setting.appliesToAll = true;
    setting.offItemIDs = {"EU-TAX-01", "EU-AI-02", "EU-TAX-01"};

    auto off = setting.withItem("EU-TAX-01", false);
    EXPECT_EQ(off.offItemIDs, (std::vector<std::string>{"EU-AI-02", "EU-TAX-01"}));
    EXPECT_EQ(off.id, "eu-compliance");
    EXPECT_TRUE(off.appliesToAll);

    auto on = setting.withItem("EU-TAX-01", true);
    EXPECT_EQ(on.offItemIDs, (std::vector<std::string>{"EU-AI-02"}));
    EXPECT_EQ(on.withItem("EU-CONSENT-03", false).offItemIDs,
              (std::vector<std::string>{"EU-AI-02", "EU-CONSENT-03"}));
    EXPECT_EQ(setting.offItemIDs.size(), 3u); // the original is unchanged

    // An unknown id changes nothing in the active items; every item off leaves none.
    auto unknown = StandardsPackSetting{}.withItem("EU-NOPE-99", false);
    EXPECT_EQ(unknown.activeItems(), EUCompliancePack::packItems());
    StandardsPackSetting allOff;
    for (const auto& item : EUCompliancePack::packItems()) allOff = allOff.withItem(item.id, false);
    EXPECT_TRUE(allOff.activeItems().empty());
    EXPECT_TRUE(std::is_sorted(allOff.offItemIDs.begin(), allOff.offItemIDs.end()));
}

TEST(EUDesignGaps, UnsettledParts) {
    struct Case {
        std::string name;
        EUDesign design;
        std::vector<Gap> gaps;
    };
    auto with = [](auto change) {
        auto design = settledDesign();
        change(design);
        return design;
    };
    const std::vector<Case> cases = {
        {"empty design",
         EUDesign{},
         {Gap::dataMap, Gap::consent, Gap::userRights, Gap::security, Gap::salesModel, Gap::aiDisclosure, Gap::minors,
          Gap::language}},
        {"settled", settledDesign(), {}},
        {"deletion only spaces", with([](EUDesign& d) { d.dataMap[0].deletion = "   "; }), {Gap::retention}},
        {"retention blank in a later row", with([](EUDesign& d) {
             d.dataMap.push_back({"IP", "logs", "interest", "EU", "Host", "\n", "rotation"});
         }),
         {Gap::retention}},
        {"blank item names still count", with([](EUDesign& d) { d.dataMap = {{" ", "", "", "", "", "30 days", "cron"}}; }),
         {}},
        {"consent only blank texts", with([](EUDesign& d) { d.consent = {"", "\n"}; }), {Gap::consent}},
        {"one entry settles it", with([](EUDesign& d) { d.consent = {"", "Opt-in only.", " "}; }), {}},
        {"processors and questions raise nothing", with([](EUDesign& d) {
             d.processors.clear();
             d.questions.clear();
         }),
         {}},
        {"several at once", with([](EUDesign& d) {
             d.language.clear();
             d.security = {"\t"};
         }),
         {Gap::security, Gap::language}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.design.gaps(), c.gaps) << c.name;

    EXPECT_EQ(allCases<Gap>.size(), 9u);
    EXPECT_EQ(storedValue(Gap::aiDisclosure), "aiDisclosure");
    EXPECT_EQ(parseEUDesignGap("retention"), Gap::retention);
    EXPECT_EQ(parseEUDesignGap("processors"), std::nullopt);
    EXPECT_EQ(parseEUDesignGap("Language"), std::nullopt);
    for (Gap gap : allCases<Gap>) EXPECT_TRUE(text::startsWith(gapQuestion(gap), "EU: ")) << storedValue(gap);
    EXPECT_EQ(gapQuestion(Gap::language), "EU: Which EU languages and storefronts will you support at launch?");
}

TEST(EUDesignQuestions, OwnQuestionsThenGapsWithoutRepeats) {
    const std::string languageQuestion(gapQuestion(Gap::language));
    const std::string consentQuestion(gapQuestion(Gap::consent));

    struct Case {
        std::string name;
        std::vector<std::string> own;
        std::vector<BriefAnswer> answered;
        std::function<void(EUDesign&)> change;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"settled, nothing asked", {}, {}, nullptr, {}},
        {"only the first six own questions",
         {"q1", " ", "q2", "q3", "q4", "q5", "q6", "q7", "q8"},
         {},
         nullptr,
         {"q1", "q2", "q3", "q4", "q5", "q6"}},
        {"own questions trimmed, gaps after",
         {"  Which payment provider?\n"},
         {},
         [](EUDesign& d) { d.consent.clear(); },
         {"Which payment provider?", consentQuestion}},
        {"own question that repeats a gap question wins",
         {"  " + text::lowercased(languageQuestion) + "  "},
         {},
         [](EUDesign& d) { d.language.clear(); },
         {text::lowercased(languageQuestion)}},
        {"answered gap question is not asked again",
         {},
         {{" " + text::uppercased(consentQuestion) + "\n", "None"}},
         [](EUDesign& d) {
             d.consent.clear();
             d.language.clear();
         },
         {languageQuestion}},
        {"duplicate own questions asked once", {"Who signs?", "who signs? "}, {}, nullptr, {"Who signs?"}},
    };
    for (const auto& c : cases) {
        auto design = settledDesign();
        design.questions = c.own;
        if (c.change) c.change(design);
        EXPECT_EQ(design.requiredQuestions(c.answered), c.expected) << c.name;
    }

    // The empty design asks the eight gap questions in gap order.
    const auto all = EUDesign{}.requiredQuestions({});
    ASSERT_EQ(all.size(), 8u);
    EXPECT_EQ(all.front(), gapQuestion(Gap::dataMap));
    EXPECT_EQ(all.back(), languageQuestion);
}

TEST(EUDesignMarkdownParts, SectionAndRow) {
    EXPECT_EQ(EUDesign::markdownSection("Security", {" ", "\n", ""}),
              (std::vector<std::string>{"### Security", "", "- Not settled yet.", ""}));
    EXPECT_EQ(EUDesign::markdownSection("Security", {" keep spaces ", ""}),
              (std::vector<std::string>{"### Security", "", "-  keep spaces ", ""}));

    EXPECT_EQ((EUDataItem{"Email | phone", "Sign-in\nand\r\nreceipts", " ", "EU", "Host", "1 year", "Job"}).markdownRow(),
              "| Email / phone | Sign-in and receipts | \u2014 | EU | Host | 1 year | Job |");
    EXPECT_EQ((EUDataItem{"", " ", "\n", "\t", "", "", ""}).markdownRow(),
              "| \u2014 | \u2014 | \u2014 | \u2014 | \u2014 | \u2014 | \u2014 |");
    EXPECT_EQ((EUDataItem{"|", "", "", "", "", "", ""}).markdownRow(),
              "| / | \u2014 | \u2014 | \u2014 | \u2014 | \u2014 | \u2014 |");
}

TEST(EUDesignSchema, ExactCompactSchema) {
    const std::string strings = R"({"type":"array","items":{"type":"string"}})";
    const std::string expected =
        R"({"type":"object","additionalProperties":false,"required":["dataMap","consent","userRights","processors",)"
        R"("security","salesModel","aiDisclosure","minors","language","questions"],"properties":{"dataMap":{"type":)"
        R"("array","items":{"type":"object","additionalProperties":false,"required":["item","purpose","legalBasis",)"
        R"("storage","processor","retention","deletion"],"properties":{"item":{"type":"string"},"purpose":{"type":)"
        R"("string"},"legalBasis":{"type":"string"},"storage":{"type":"string"},"processor":{"type":"string"},)"
        R"("retention":{"type":"string"},"deletion":{"type":"string"}}}},"consent":)" +
        strings + R"(,"userRights":)" + strings +
        R"(,"processors":{"type":"array","items":{"type":"object","additionalProperties":false,"required":["name",)"
        R"("purpose","dpa","transferSafeguard"],"properties":{"name":{"type":"string"},"purpose":{"type":"string"},)"
        R"("dpa":{"type":"string"},"transferSafeguard":{"type":"string"}}}},"security":)" +
        strings + R"(,"salesModel":)" + strings + R"(,"aiDisclosure":)" + strings + R"(,"minors":)" + strings +
        R"(,"language":)" + strings + R"(,"questions":)" + strings + "}}";
    EXPECT_EQ(EUDesign::jsonSchema(), expected);
    EXPECT_EQ(EUDesign::jsonSchema().size(), 1286u);
}

TEST(EUDesignGuidance, ThirteenLines) {
    const auto& guidance = EUDesign::promptGuidance();
    EXPECT_EQ(&guidance, &EUDesign::promptGuidance());
    EXPECT_EQ(&guidance, &EUDesign::promptRules());
    const auto lines = text::split(guidance, '\n');
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0],
              "- If <eu_pack> is present, this product will be offered in the EU (or the owner hasn't decided, which "
              "counts as EU). Design the work to meet each item that applies, and fill euDesign, citing item IDs such "
              "as EU-CONSENT-02 where they apply:");
    EXPECT_EQ(lines[9], "  - language: EU languages and storefronts.");
    EXPECT_EQ(lines[11],
              "  - questions: EU decisions only the owner can make, such as the sales channel, the processors to use "
              "or the support period, at most 6. They are required before handoff, so don't ask what you can "
              "reasonably decide, and don't repeat questions from openQuestions. Never leave a section empty when you "
              "can settle it; an empty section is asked as a required question.");
    EXPECT_EQ(lines[12],
              "  - Never say the product is compliant or give legal conclusions; items marked [needs professional "
              "review] stay for a qualified professional.");
    for (std::size_t i : {2u, 7u, 8u}) EXPECT_NE(lines[i].find("\"Not applicable\""), std::string::npos) << i;
    for (std::size_t i = 1; i < 13; ++i) EXPECT_TRUE(text::startsWith(lines[i], "  - ")) << i;
}

TEST(EUDesignCoding, EveryKeyRequired) {
    auto design = settledDesign();
    design.processors = {{"Mailer", "email", "signed", "SCCs"}};
    design.questions = {"Who signs?"};
    EXPECT_EQ(json::decodeText<EUDesign>(json::encodeText(design)), design);
    Json encoded = encodeJson(design);
    encoded.erase("questions");
    EXPECT_ANY_THROW(json::Codec<EUDesign>::decode(encoded, "euDesign"));
    Json override = encodeJson(RequiredOverride{"Launching in the US first.", *Calendar::utc().date(2026, 3, 1)});
    override.erase("at");
    EXPECT_ANY_THROW(json::Codec<RequiredOverride>::decode(override, "handoffOverride"));
}
