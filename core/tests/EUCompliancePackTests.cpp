#include "core/EUCompliancePack.h"

#include "base/JsonCoding.h"
#include "base/Url.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace bw;

TEST(EUCompliancePack, TableHas56RowsNumberedWithinSections) {
    const auto& items = EUCompliancePack::packItems();
    ASSERT_EQ(items.size(), 56u);
    std::map<EUSection, int> counts;
    for (const auto& item : items) {
        int n = ++counts[item.section];
        char expected[32];
        std::snprintf(expected, sizeof expected, "EU-%s-%02d", std::string(storedValue(item.section)).c_str(), n);
        EXPECT_EQ(item.id, expected);
        EXPECT_FALSE(item.text.empty()) << item.id;
    }
    std::map<EUSection, int> expectedCounts = {
        {EUSection::consent, 7}, {EUSection::gdpr, 11},    {EUSection::trader, 3}, {EUSection::consumer, 9},
        {EUSection::tax, 3},     {EUSection::cra, 7},      {EUSection::ai, 4},     {EUSection::liability, 2},
        {EUSection::access, 3},  {EUSection::minors, 3},   {EUSection::marketing, 3}, {EUSection::language, 1}};
    EXPECT_EQ(counts, expectedCounts);
    EXPECT_EQ(items.front().id, "EU-CONSENT-01");
    EXPECT_EQ(items.back().id, "EU-LANG-01");
    EXPECT_EQ(EUCompliancePack::items(EUSection::ai).size(), 4u);
}

TEST(EUCompliancePack, PhasesReviewFlagsAndOwnConditions) {
    std::set<std::string> ongoing, by2027, review;
    std::map<std::string, std::string> own;
    for (const auto& item : EUCompliancePack::packItems()) {
        if (item.phase == EUItemPhase::ongoing) ongoing.insert(item.id);
        if (item.phase == EUItemPhase::gateBy2027) by2027.insert(item.id);
        if (item.needsReview) review.insert(item.id);
        if (item.appliesWhen) own[item.id] = *item.appliesWhen;
    }
    EXPECT_EQ(ongoing, (std::set<std::string>{"EU-GDPR-10", "EU-GDPR-11"}));
    EXPECT_EQ(by2027, (std::set<std::string>{"EU-CRA-03", "EU-CRA-04", "EU-CRA-05", "EU-CRA-06", "EU-CRA-07"}));
    EXPECT_EQ(review, (std::set<std::string>{"EU-CONSENT-07", "EU-GDPR-05", "EU-TAX-01", "EU-CRA-07",
                                             "EU-LIABILITY-02", "EU-LANG-01"}));
    std::map<std::string, std::string> expectedOwn = {
        {"EU-CONSENT-06", "there is a website that uses non-essential cookies or scripts"},
        {"EU-GDPR-08", "the app may appeal to under-16s"},
        {"EU-GDPR-09", "the app tracks, profiles, uses location, or handles children's or health data"},
        {"EU-TRADER-01", "the product is on the App Store or Mac App Store"},
        {"EU-CONSUMER-05", "the product is sold directly, outside an app store"},
        {"EU-CONSUMER-06", "the product is sold directly and a withdrawal right exists"},
        {"EU-CONSUMER-07", "the product is sold directly, outside an app store"},
        {"EU-CONSUMER-08", "the product is sold directly, outside an app store"},
        {"EU-CONSUMER-09", "the product sells subscriptions directly"},
        {"EU-TAX-03", "the product is sold directly to businesses"},
    };
    EXPECT_EQ(own, expectedOwn);
}

TEST(EUCompliancePack, GivenTextsStandAsWritten) {
    EXPECT_EQ(EUCompliancePack::item("EU-CRA-04")->text,
              "A support period of at least 5 years (or the expected lifetime if shorter, with justification) is "
              "stated at purchase, and security updates are provided for it.");
    EXPECT_EQ(EUCompliancePack::item("EU-CONSUMER-06")->text,
              "Where a withdrawal right exists, a clearly labelled “withdraw from contract here” function leads "
              "to a confirmation step and an automatic acknowledgment email (from June 19, 2026).");
    EXPECT_FALSE(EUCompliancePack::item("eu-cra-04"));
    EXPECT_FALSE(EUCompliancePack::item("EU-CRA-08"));
}

TEST(EUCompliancePack, ItemIdentifierIsSha1OfTheNameWithVersionAndVariantBits) {
    // Computed with: printf '%s' brackenwright.eu-pack.<id> | sha1sum, first 32 digits, then byte 6 set to
    // (b & 0x0F) | 0x50 and byte 8 to (b & 0x3F) | 0x80 by hand.
    EXPECT_EQ(EUCompliancePack::itemID("EU-CONSENT-01").text(), "F1E7446E-BC5B-5622-A73D-04C85463B1E8");
    EXPECT_EQ(EUCompliancePack::itemID("EU-LANG-01").text(), "1C470A66-D7F0-5478-BA0C-72437F4F77F4");

    std::set<Uuid> seen;
    for (const auto& item : EUCompliancePack::packItems()) {
        auto id = item.uuid();
        EXPECT_EQ(id, EUCompliancePack::itemID(item.id));
        EXPECT_EQ(id.bytes()[6] >> 4, 5);
        EXPECT_EQ(id.bytes()[8] & 0xC0, 0x80);
        EXPECT_TRUE(seen.insert(id).second);
        EXPECT_EQ(EUCompliancePack::packItemID(id), item.id);
    }
    EXPECT_EQ(EUCompliancePack::packItemID(Uuid::random()), std::nullopt);
}

TEST(EUCompliancePack, StandardTextAndCondition) {
    struct Case {
        std::string id;
        std::string expected;
    };
    std::vector<Case> cases = {
        {"EU-TRADER-02", "EU-TRADER-02 (EU compliance pack v1): " + EUCompliancePack::item("EU-TRADER-02")->text},
        {"EU-TRADER-01", "EU-TRADER-01 (EU compliance pack v1): " + EUCompliancePack::item("EU-TRADER-01")->text +
                             "\nApplies only if the product is on the App Store or Mac App Store."},
        {"EU-CONSENT-07",
         "EU-CONSENT-07 (EU compliance pack v1): Any consent-exemption claim, such as CNIL's audience-measurement "
         "exemption, has a written review. The default is opt-in. ⚖ Needs professional review.\n"
         "Applies only if the app or website stores or reads anything on the device that isn't strictly "
         "necessary, such as analytics, crash reporting, advertising IDs, attribution, A/B testing or cookies."},
        {"EU-LANG-01",
         "EU-LANG-01 (EU compliance pack v1): Which EU languages are supported is decided; where a storefront "
         "targets a market heavily, the listing, terms and privacy policy are localised or the decision not to "
         "is recorded. ⚖ Needs professional review."},
    };
    for (const auto& c : cases) EXPECT_EQ(EUCompliancePack::item(c.id)->standardText(), c.expected) << c.id;
    EXPECT_EQ(EUCompliancePack::item("EU-CONSENT-06")->condition(),
              "there is a website that uses non-essential cookies or scripts");
    EXPECT_EQ(EUCompliancePack::item("EU-TRADER-03")->condition(), std::nullopt);
}

TEST(EUCompliancePack, StandardsFollowMarketSettingAndSwitchedOffItems) {
    StandardsPackSetting setting;
    EXPECT_TRUE(EUCompliancePack::standards(std::nullopt, setting).empty());
    EXPECT_TRUE(EUCompliancePack::standards(EUMarket::no, setting).empty());
    auto undecided = EUCompliancePack::standards(EUMarket::undecided, setting);
    ASSERT_EQ(undecided.size(), 56u);
    EXPECT_EQ(undecided, EUCompliancePack::standards(EUMarket::yes, setting));
    EXPECT_EQ(undecided[0].id, EUCompliancePack::itemID("EU-CONSENT-01"));
    EXPECT_EQ(undecided[0].position, 10000);
    EXPECT_EQ(undecided[55].position, 10055);
    EXPECT_TRUE(undecided[0].isOn);
    EXPECT_EQ(millisecondsSinceEpoch(undecided[0].createdAt), 0);

    setting.offItemIDs = {"EU-CONSENT-01", "EU-NOPE-01"};
    setting.appliesToAll = true;
    auto all = EUCompliancePack::standards(std::nullopt, setting);
    ASSERT_EQ(all.size(), 55u);
    EXPECT_EQ(all[0].id, EUCompliancePack::itemID("EU-CONSENT-02"));
    EXPECT_EQ(all[0].position, 10000);
    EXPECT_FALSE(setting.isItemOn("EU-CONSENT-01"));
    EXPECT_TRUE(setting.isItemOn("EU-CONSENT-02"));

    for (const auto& item : EUCompliancePack::packItems()) setting.offItemIDs.push_back(item.id);
    EXPECT_TRUE(setting.activeItems().empty());
    EXPECT_TRUE(EUCompliancePack::standards(EUMarket::yes, setting).empty());
    EXPECT_FALSE(EUCompliancePack::isActive(EUMarket::yes, {}, setting));
    EXPECT_EQ(EUCompliancePack::packPromptBlock(setting), "");
}

TEST(EUMarket, ResolutionAndActivity) {
    using M = std::optional<EUMarket>;
    struct Case {
        std::string name;
        M product;
        std::vector<M> items;
        std::optional<std::vector<EUMarket>> resolved;
        bool includesEU;
    };
    std::vector<Case> cases = {
        {"product no, items absent and yes", EUMarket::no, {std::nullopt, EUMarket::yes},
         std::vector<EUMarket>{EUMarket::no, EUMarket::yes}, true},
        {"product absent, an item absent", std::nullopt, {EUMarket::yes, std::nullopt}, std::nullopt, false},
        {"product absent, no items", std::nullopt, {}, std::nullopt, false},
        {"product no, no items", EUMarket::no, {}, std::vector<EUMarket>{EUMarket::no}, false},
        {"undecided counts as EU", EUMarket::no, {EUMarket::undecided}, std::vector<EUMarket>{EUMarket::undecided},
         true},
    };
    StandardsPackSetting setting;
    StandardsPackSetting toAll;
    toAll.appliesToAll = true;
    for (const auto& c : cases) {
        EXPECT_EQ(resolvedMarkets(c.product, c.items), c.resolved) << c.name;
        EXPECT_EQ(includesEU(c.product, c.items), c.includesEU) << c.name;
        EXPECT_EQ(needsMarketQuestion(c.product, c.items), !c.resolved.has_value()) << c.name;
        EXPECT_EQ(EUCompliancePack::isActive(c.product, c.items, setting), c.includesEU) << c.name;
        EXPECT_TRUE(EUCompliancePack::isActive(c.product, c.items, toAll)) << c.name;
    }
    EXPECT_EQ(title(EUMarket::no), "No, not in the EU");
    EXPECT_EQ(shortLabel(EUMarket::undecided), "EU: undecided");
    EXPECT_TRUE(countsAsEU(EUMarket::undecided));
    EXPECT_FALSE(EUCompliancePack::appliesToProduct(std::nullopt, setting));
    EXPECT_TRUE(EUCompliancePack::appliesToProduct(std::nullopt, toAll));
}

TEST(EUSection, StoredValuesAreTheUpperCaseCodes) {
    EXPECT_EQ(parseEUSection("LANG"), EUSection::language);
    EXPECT_EQ(parseEUSection("consent"), std::nullopt);
    EXPECT_EQ(number(EUSection::tax), 5);
    EXPECT_EQ(number(EUSection::language), 12);
    EXPECT_EQ(title(EUItemPhase::gateBy2027), "By Dec 11, 2027");
    EXPECT_EQ(EUCompliancePack::sources().size(), 16u);
    for (const auto& source : EUCompliancePack::sources()) {
        EXPECT_TRUE(Url::parseWeb(source.url)) << source.title;
        EXPECT_EQ(Url::parseWeb(source.url)->scheme, "https") << source.title;
    }
}

TEST(StandardsPackSetting, DefaultAndStrictCoding) {
    StandardsPackSetting setting;
    EXPECT_EQ(setting.id, "eu-compliance");
    EXPECT_FALSE(setting.appliesToAll);
    EXPECT_EQ(setting.activeItems().size(), 56u);
    setting.offItemIDs = {"EU-AI-01"};
    auto json = encodeJson(setting);
    EXPECT_EQ(json::dump(json), R"({"id":"eu-compliance","appliesToAll":false,"offItemIDs":["EU-AI-01"]})");
    EXPECT_EQ(decodeJson(json, JsonTag<StandardsPackSetting>{}), setting);
    json.erase("offItemIDs");
    EXPECT_THROW(decodeJson(json, JsonTag<StandardsPackSetting>{}), DecodingError);
}

TEST(EUPackPromptBlock, SingleItemIsExactlyFourLines) {
    StandardsPackSetting setting;
    for (const auto& item : EUCompliancePack::packItems())
        if (item.id != "EU-LANG-01") setting.offItemIDs.push_back(item.id);
    EXPECT_EQ(EUCompliancePack::packPromptBlock(setting),
              "<eu_pack version=\"1\">\n"
              "12. Language and localisation\n"
              "- EU-LANG-01: Which EU languages are supported is decided; where a storefront targets a market "
              "heavily, the listing, terms and privacy policy are localised or the decision not to is recorded. "
              "[needs professional review]\n"
              "</eu_pack>");
}

TEST(EUPackPromptBlock, SectionsKeepTheirNumbersAndOneEmptyLineBetween) {
    StandardsPackSetting setting;
    for (const auto& item : EUCompliancePack::packItems()) {
        bool keep = item.id == "EU-CONSENT-06" || item.id == "EU-CONSENT-07" || item.id == "EU-TAX-03";
        if (!keep) setting.offItemIDs.push_back(item.id);
    }
    const std::string c6 = EUCompliancePack::item("EU-CONSENT-06")->text;
    const std::string c7 = EUCompliancePack::item("EU-CONSENT-07")->text;
    const std::string t3 = EUCompliancePack::item("EU-TAX-03")->text;
    EXPECT_EQ(EUCompliancePack::packPromptBlock(setting),
              "<eu_pack version=\"1\">\n"
              "1. Device storage and analytics consent — applies if the app or website stores or reads anything on "
              "the device that isn't strictly necessary, such as analytics, crash reporting, advertising IDs, "
              "attribution, A/B testing or cookies\n"
              "- EU-CONSENT-06: " + c6 + " (Only if there is a website that uses non-essential cookies or scripts.)\n"
              "- EU-CONSENT-07: " + c7 + " [needs professional review]\n"
              "\n"
              "5. Tax — applies if the product is sold directly to EU consumers rather than through an app store\n"
              "- EU-TAX-03: " + t3 + " (Only if the product is sold directly to businesses.)\n"
              "</eu_pack>");
}

TEST(EUPackPromptBlock, FullBlockHasTwelveSectionsAndNoConditionForPlainSections) {
    auto block = EUCompliancePack::packPromptBlock(StandardsPackSetting{});
    EXPECT_NE(block.find("\n\n3. Trader identity and store listing\n- EU-TRADER-01: "), std::string::npos);
    EXPECT_NE(block.find("- EU-CONSUMER-01: " + EUCompliancePack::item("EU-CONSUMER-01")->text + "\n"),
              std::string::npos);
    EXPECT_EQ(block.find("Not legal advice"), std::string::npos);
    EXPECT_EQ(EUCompliancePack::sectionPromptLines(EUSection::ai, {}), std::nullopt);
    std::size_t headings = 0;
    for (EUSection section : allCases<EUSection>) {
        if (block.find("\n" + std::to_string(number(section)) + ". " + title(section)) != std::string::npos)
            ++headings;
    }
    EXPECT_EQ(headings, 12u);
}
