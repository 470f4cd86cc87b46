#include "core/DesignBrief.h"
#include "core/EUCompliancePack.h"
#include "core/EUComplianceRecord.h"

#include "base/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace bw;

namespace eu_compliance_record_tests {

namespace {

// 23:30 UTC on March 5 is already March 6 in Berlin.
const Date handedOff = *Calendar::utc().date(2026, 3, 5, 23, 30);
const Calendar berlin = *Calendar::named("Europe/Berlin");

StandardsPackSetting onlyItems(const std::set<std::string>& kept) {
    StandardsPackSetting setting;
    for (const auto& item : EUCompliancePack::packItems()) {
        if (!kept.contains(item.id)) setting = setting.withItem(item.id, false);
    }
    return setting.withItem("EU-NOPE-01", false); // names no item
}

DesignBrief briefWithoutDesign() {
    DesignBrief brief;
    brief.productName = "Tally";
    brief.version = 7;
    brief.content.title = "Faster sign-in";
    return brief;
}

std::string sourcesSection() {
    std::string text = "## Sources\n\n";
    for (const auto& source : EUCompliancePack::sources()) text += "- [" + source.title + "](" + source.url + ")\n";
    return text;
}

std::string head(const std::string& date, const std::string& processors, const std::string& reviewList) {
    return "# EU compliance record: Tally\n"
           "\n"
           "> Started by Brackenwright on " +
           date +
           " from the design brief \u201CFaster sign-in\u201D v7, using the EU compliance pack v1 (last reviewed "
           "November 19, 2026). Not legal advice. A working checklist from our EU compliance standard; items marked "
           "\u2696 need a qualified professional's review. Results say Flag or Can't tell, never \u201Ccompliant\u201D.\n"
           ">\n"
           "> Fill in the blanks as the product is built, and keep this file current whenever the product adds data "
           "collection, analytics, accounts, AI, payments, children's features or a new sales channel. Larkspindle "
           "reads it before an EU launch.\n"
           "\n"
           "## App record\n"
           "\n"
           "```\n"
           "App: Tally          Platforms: iPhone, Mac          Version reviewed:\n"
           "Legal operator:            Reviewed by / date:\n"
           "Sales channels:            [ ] App Store  [ ] Mac App Store  [ ] Direct (website/Stripe)  [ ] Free\n"
           "Data reaching us:          [ ] none  [ ] feedback/support email  [ ] accounts  [ ] purchases/licenses  "
           "[ ] analytics  [ ] crash logs  [ ] server logs/IPs\n"
           "Third-party processors:    " +
           processors +
           "\n"
           "Device storage/SDKs:       (name \u2014 necessary? \u2014 default state)\n"
           "AI features:               [ ] none  [ ] generates content  [ ] chat     Provider(s):\n"
           "Minors in audience:        [ ] no  [ ] possibly  [ ] yes      Age rating:\n"
           "Monetisation:              [ ] paid  [ ] IAP  [ ] subscription  [ ] virtual currency  [ ] random rewards\n"
           "Support period / updates:  (years, stated where)\n"
           "Incident process:          (path)   security contact:\n"
           "EU representative:         (name, or exemption reasoning)\n"
           "EAA scope / exemption:     (reasoning)\n"
           "VAT:                       [ ] App Store handles  [ ] OSS registered (member state)  [ ] merchant of "
           "record\n"
           "\n"
           "Section status (Done / N/A + reason / Open + owner):\n"
           "1 Consent: Open   2 GDPR: Open   3 Trader/listing: Open   4 Consumer: Open   5 Tax: Open   6 CRA: Open\n"
           "7 AI: Open   8 Liability: Open   9 Accessibility: Open   10 Minors/games: Open   11 Marketing: Open   "
           "12 Language: Open\n"
           "Open \u2696 Review items: " +
           reviewList +
           "\n"
           "Decision: [ ] cleared for EU launch  [ ] blocked \u2014 reason:\n"
           "```\n"
           "\n"
           "## Designed in the brief\n"
           "\n";
}

const std::string checklistIntro =
    "## Checklist\n\nItem IDs are shared with Larkspindle. Mark each Done, N/A with a reason, or Open with an "
    "owner.\n\n";

} // namespace

TEST(EUComplianceRecordDocument, FullRecord) {
    auto brief = briefWithoutDesign();
    EUDesign design;
    design.dataMap = {{"Email address", "Sign-in", "contract", "EU (Falkenstein)", "Hetzner", "Until account deletion",
                       "Account deletion job"}};
    design.consent = {"No optional analytics."};
    design.processors = {{"Postmark", "transactional email", "signed, in the vendor portal", "DPF and SCCs"},
                         {"Hetzner", "hosting", "signed", "EU only"}};
    design.security = {"security@tally.example"};
    design.aiDisclosure = {"Not applicable: no AI features."};
    design.questions = {"never written here"};
    brief.content.euDesign = design;
    brief.content.requiredQuestions =
        std::vector<std::string>{"EU: Which EU languages and storefronts will you support at launch?"};
    brief.content.handoffOverride = RequiredOverride{"Launching in the US first.", handedOff};
    brief.content.answeredQuestions = std::vector<BriefAnswer>{
        {"EU: Will this be free, sold through the App Store, or sold directly?", "Free for now."},
        {"eu: lower-case prefix", "left out"},
        {"Which colour?", "Blue"}};

    const auto setting = onlyItems({"EU-CONSENT-01", "EU-CONSENT-06", "EU-CONSENT-07", "EU-CONSUMER-02",
                                    "EU-CONSUMER-06", "EU-CRA-04", "EU-LANG-01"});

    const std::string expected =
        head("2026-03-06",
             "Postmark \u2014 transactional email \u2014 DPA: signed, in the vendor portal \u2014 DPF and SCCs\n"
             "                           Hetzner \u2014 hosting \u2014 DPA: signed \u2014 EU only",
             "EU-CONSENT-07, EU-LANG-01") +
        "### Data map\n"
        "\n"
        "| Data | Purpose | Legal basis | Stored (region) | Processor | Retention | Deletion |\n"
        "|---|---|---|---|---|---|---|\n"
        "| Email address | Sign-in | contract | EU (Falkenstein) | Hetzner | Until account deletion | Account deletion "
        "job |\n"
        "\n"
        "### Consent defaults\n"
        "\n"
        "- No optional analytics.\n"
        "\n"
        "### User export and deletion\n"
        "\n"
        "- Not settled yet.\n"
        "\n"
        "### Processors, DPAs and transfers\n"
        "\n"
        "- **Postmark:** transactional email. DPA: signed, in the vendor portal. Transfer safeguard: DPF and SCCs.\n"
        "- **Hetzner:** hosting. DPA: signed. Transfer safeguard: EU only.\n"
        "\n"
        "### Security\n"
        "\n"
        "- security@tally.example\n"
        "\n"
        "### Sales model\n"
        "\n"
        "- Not settled yet.\n"
        "\n"
        "### AI disclosure\n"
        "\n"
        "- Not applicable: no AI features.\n"
        "\n"
        "### Minors and monetisation\n"
        "\n"
        "- Not settled yet.\n"
        "\n"
        "### Language and storefronts\n"
        "\n"
        "- Not settled yet.\n"
        "\n"
        "## Questions still open at handoff\n"
        "\n"
        "- EU: Which EU languages and storefronts will you support at launch?\n"
        "\n"
        "Handed off before these were answered. Owner's reason: Launching in the US first.\n"
        "\n"
        "## Owner's EU decisions\n"
        "\n"
        "- **EU: Will this be free, sold through the App Store, or sold directly?** Free for now.\n"
        "\n" +
        checklistIntro +
        "### 1. Device storage and analytics consent\n"
        "\n"
        "Applies if the app or website stores or reads anything on the device that isn't strictly necessary, such as "
        "analytics, crash reporting, advertising IDs, attribution, A/B testing or cookies.\n"
        "\n"
        "- [ ] **EU-CONSENT-01** (Before EU launch): List every SDK, cookie and identifier and what each one stores or "
        "reads.\n"
        "- [ ] **EU-CONSENT-06** (Before EU launch): Websites have a consent banner with Reject as prominent as Accept, "
        "and set no non-essential cookies before consent. _Only if there is a website that uses non-essential cookies "
        "or scripts._\n"
        "- [ ] **EU-CONSENT-07** (Before EU launch, \u2696 review): Any consent-exemption claim, such as CNIL's "
        "audience-measurement exemption, has a written review. The default is opt-in.\n"
        "\n"
        "### 4. Consumer rights\n"
        "\n"
        "Applies if the product is paid, has in-app purchases or subscriptions, or is sold directly.\n"
        "\n"
        "- [ ] **EU-CONSUMER-02** (Before EU launch): We commit to the updates, including security fixes, needed to "
        "keep the product working as advertised for the period a consumer can reasonably expect, recorded and aligned "
        "with the CRA support period (EU-CRA-04).\n"
        "- [ ] **EU-CONSUMER-06** (Before EU launch): Where a withdrawal right exists, a clearly labelled \u201Cwithdraw "
        "from contract here\u201D function leads to a confirmation step and an automatic acknowledgment email (from "
        "June 19, 2026). _Only if the product is sold directly and a withdrawal right exists._\n"
        "\n"
        "### 6. Cybersecurity (Cyber Resilience Act)\n"
        "\n"
        "Applies if the software is supplied commercially in the EU and has a network connection or processes data.\n"
        "\n"
        "- [ ] **EU-CRA-04** (By Dec 11, 2027): A support period of at least 5 years (or the expected lifetime if "
        "shorter, with justification) is stated at purchase, and security updates are provided for it.\n"
        "\n"
        "### 12. Language and localisation\n"
        "\n"
        "- [ ] **EU-LANG-01** (Before EU launch, \u2696 review): Which EU languages are supported is decided; where a "
        "storefront targets a market heavily, the listing, terms and privacy policy are localised or the decision not "
        "to is recorded.\n"
        "\n" +
        sourcesSection();

    EXPECT_EQ(EUComplianceRecord::complianceDocument("Tally", "iPhone, Mac", brief, setting, handedOff, berlin),
              expected);
    EXPECT_EQ(EUComplianceRecord::relativePath, "docs/EU_COMPLIANCE.md");
}

TEST(EUComplianceRecordDocument, NoDesignNoQuestionsNoActiveItems) {
    auto brief = briefWithoutDesign();
    // An override without required questions is not mentioned.
    brief.content.handoffOverride = RequiredOverride{"Because.", handedOff};
    brief.content.requiredQuestions = std::vector<std::string>{};

    std::string design;
    for (const auto& line : EUDesign{}.markdownLines()) design += line + "\n";
    const std::string expected =
        head("2026-03-05", "(name \u2014 purpose \u2014 DPA location \u2014 transfer safeguard)", "") + design +
        checklistIntro + sourcesSection();
    const auto document = EUComplianceRecord::complianceDocument("Tally", "iPhone, Mac", brief, onlyItems({}),
                                                                 handedOff, Calendar::utc());
    EXPECT_EQ(document, expected);
    EXPECT_NE(document.find("\nOpen \u2696 Review items: \n"), std::string::npos);
    EXPECT_EQ(document.find("Because."), std::string::npos);
    EXPECT_EQ(std::count(document.begin(), document.end(), '\n'),
              std::count(expected.begin(), expected.end(), '\n'));
    EXPECT_TRUE(text::endsWith(document, ")\n"));
}

TEST(EUComplianceRecordDocument, OneSectionSwitchedOff) {
    StandardsPackSetting setting;
    for (const auto& item : EUCompliancePack::items(EUSection::gdpr)) setting = setting.withItem(item.id, false);
    const auto document =
        EUComplianceRecord::complianceDocument("Tally", "Web app", briefWithoutDesign(), setting, handedOff,
                                               Calendar::utc());

    std::vector<std::string> numbers; // of the checklist's section headings
    std::size_t itemLines = 0;
    for (const auto& line : text::split(document, '\n')) {
        if (text::startsWith(line, "### ") && line.size() > 4 && line[4] >= '1' && line[4] <= '9') {
            numbers.push_back(line.substr(4, line.find(". ") - 4));
        }
        if (text::startsWith(line, "- [ ] **EU-")) ++itemLines;
    }
    EXPECT_EQ(numbers, (std::vector<std::string>{"1", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}));
    EXPECT_EQ(itemLines, EUCompliancePack::packItems().size() - EUCompliancePack::items(EUSection::gdpr).size());
    EXPECT_EQ(document.find("EU-GDPR-"), std::string::npos);
    EXPECT_NE(document.find("\nOpen \u2696 Review items: EU-CONSENT-07, EU-TAX-01, EU-CRA-07, EU-LIABILITY-02, "
                            "EU-LANG-01\n"),
              std::string::npos);
    // Sections without a condition have no "Applies if" line.
    EXPECT_NE(document.find("### 3. Trader identity and store listing\n\n- [ ] **EU-TRADER-01**"), std::string::npos);
}

} // namespace eu_compliance_record_tests
