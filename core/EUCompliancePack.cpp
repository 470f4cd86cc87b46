#include "core/EUCompliancePack.h"

#include "base/Hashing.h"
#include "base/JsonCoding.h"
#include "base/JsonFields.h"
#include "base/Text.h"

#include <algorithm>
#include <set>

namespace bw {

// ---- The EU market answer ----

std::string title(EUMarket market) {
    switch (market) {
    case EUMarket::yes: return "Yes, in the EU";
    case EUMarket::undecided: return "Not decided yet";
    case EUMarket::no: return "No, not in the EU";
    }
    return "Not decided yet";
}

std::string shortLabel(EUMarket market) {
    switch (market) {
    case EUMarket::yes: return "EU: yes";
    case EUMarket::undecided: return "EU: undecided";
    case EUMarket::no: return "EU: no";
    }
    return "EU: undecided";
}

bool countsAsEU(EUMarket market) { return market != EUMarket::no; }

std::optional<std::vector<EUMarket>> resolvedMarkets(std::optional<EUMarket> productMarket,
                                                     const std::vector<std::optional<EUMarket>>& itemMarkets) {
    if (itemMarkets.empty()) {
        if (productMarket) return std::vector<EUMarket>{*productMarket};
        return std::nullopt;
    }
    std::vector<EUMarket> markets;
    for (const auto& market : itemMarkets) {
        if (market) {
            markets.push_back(*market);
        } else if (productMarket) {
            markets.push_back(*productMarket);
        } else {
            return std::nullopt;
        }
    }
    return markets;
}

bool includesEU(std::optional<EUMarket> productMarket, const std::vector<std::optional<EUMarket>>& itemMarkets) {
    auto markets = resolvedMarkets(productMarket, itemMarkets);
    if (!markets) return false;
    for (EUMarket market : *markets) {
        if (market != EUMarket::no) return true;
    }
    return false;
}

bool needsMarketQuestion(std::optional<EUMarket> productMarket,
                         const std::vector<std::optional<EUMarket>>& itemMarkets) {
    return !resolvedMarkets(productMarket, itemMarkets).has_value();
}

// ---- Sections and phases ----

std::string_view storedValue(EUSection section) {
    switch (section) {
    case EUSection::consent: return "CONSENT";
    case EUSection::gdpr: return "GDPR";
    case EUSection::trader: return "TRADER";
    case EUSection::consumer: return "CONSUMER";
    case EUSection::tax: return "TAX";
    case EUSection::cra: return "CRA";
    case EUSection::ai: return "AI";
    case EUSection::liability: return "LIABILITY";
    case EUSection::access: return "ACCESS";
    case EUSection::minors: return "MINORS";
    case EUSection::marketing: return "MARKETING";
    case EUSection::language: return "LANG";
    }
    return "LANG";
}

std::optional<EUSection> parseEUSection(std::string_view text) { return parseStored<EUSection>(text); }

int number(EUSection section) { return static_cast<int>(section) + 1; }

std::string title(EUSection section) {
    switch (section) {
    case EUSection::consent: return "Device storage and analytics consent";
    case EUSection::gdpr: return "GDPR and privacy documentation";
    case EUSection::trader: return "Trader identity and store listing";
    case EUSection::consumer: return "Consumer rights";
    case EUSection::tax: return "Tax";
    case EUSection::cra: return "Cybersecurity (Cyber Resilience Act)";
    case EUSection::ai: return "AI features (AI Act)";
    case EUSection::liability: return "Product liability";
    case EUSection::access: return "Accessibility";
    case EUSection::minors: return "Minors, games and monetisation";
    case EUSection::marketing: return "Marketing and communications";
    case EUSection::language: return "Language and localisation";
    }
    return {};
}

std::optional<std::string> appliesWhen(EUSection section) {
    switch (section) {
    case EUSection::consent:
        return "the app or website stores or reads anything on the device that isn't strictly necessary, such as "
               "analytics, crash reporting, advertising IDs, attribution, A/B testing or cookies";
    case EUSection::gdpr:
        return "any personal data reaches us or our providers, such as feedback, support email, accounts, purchase "
               "records, device identifiers, crash logs with identifiers or server logs with IP addresses";
    case EUSection::consumer:
        return "the product is paid, has in-app purchases or subscriptions, or is sold directly";
    case EUSection::tax: return "the product is sold directly to EU consumers rather than through an app store";
    case EUSection::cra:
        return "the software is supplied commercially in the EU and has a network connection or processes data";
    case EUSection::ai:
        return "the app generates text, images, audio or video with AI, or lets users chat with an AI";
    case EUSection::minors:
        return "the app may appeal to children or has in-app purchases, virtual currency or randomised rewards";
    case EUSection::trader:
    case EUSection::liability:
    case EUSection::access:
    case EUSection::marketing:
    case EUSection::language: return std::nullopt;
    }
    return std::nullopt;
}

std::string_view storedValue(EUItemPhase phase) {
    switch (phase) {
    case EUItemPhase::gate: return "gate";
    case EUItemPhase::gateBy2027: return "gateBy2027";
    case EUItemPhase::ongoing: return "ongoing";
    }
    return "gate";
}

std::optional<EUItemPhase> parseEUItemPhase(std::string_view text) { return parseStored<EUItemPhase>(text); }

std::string title(EUItemPhase phase) {
    switch (phase) {
    case EUItemPhase::gate: return "Before EU launch";
    case EUItemPhase::gateBy2027: return "By Dec 11, 2027";
    case EUItemPhase::ongoing: return "Ongoing";
    }
    return {};
}

// ---- Items ----

std::optional<std::string> EUPackItem::condition() const {
    if (appliesWhen) return appliesWhen;
    return bw::appliesWhen(section);
}

Uuid EUPackItem::uuid() const { return EUCompliancePack::itemID(id); }

std::string EUPackItem::standardText() const {
    std::string line = id + " (EU compliance pack v" + std::to_string(EUCompliancePack::version) + "): " + text;
    if (needsReview) line += " \u2696 Needs professional review.";
    if (auto when = condition()) line += "\nApplies only if " + *when + ".";
    return line;
}

// ---- The pack setting ----

std::vector<EUPackItem> StandardsPackSetting::activeItems() const {
    std::set<std::string, std::less<>> off(offItemIDs.begin(), offItemIDs.end());
    std::vector<EUPackItem> active;
    for (const auto& item : EUCompliancePack::packItems()) {
        if (!off.contains(item.id)) active.push_back(item);
    }
    return active;
}

bool StandardsPackSetting::isItemOn(std::string_view itemID) const {
    for (const auto& off : offItemIDs) {
        if (off == itemID) return false;
    }
    return true;
}

StandardsPackSetting StandardsPackSetting::withItem(std::string_view itemID, bool isOn) const {
    StandardsPackSetting copy = *this;
    std::erase(copy.offItemIDs, itemID);
    if (!isOn) copy.offItemIDs.emplace_back(itemID);
    std::sort(copy.offItemIDs.begin(), copy.offItemIDs.end());
    return copy;
}

constexpr std::tuple standardsPackSettingFields{
    json::field("id", &StandardsPackSetting::id),
    json::field("appliesToAll", &StandardsPackSetting::appliesToAll),
    json::field("offItemIDs", &StandardsPackSetting::offItemIDs),
};

Json encodeJson(const StandardsPackSetting& setting) { return json::encodeFields(setting, standardsPackSettingFields); }

StandardsPackSetting decodeJson(const Json& json, JsonTag<StandardsPackSetting>) {
    return json::decodeFields(json, standardsPackSettingFields);
}

namespace EUCompliancePack {

namespace {

using enum EUItemPhase;

EUPackItem row(std::string id, EUSection section, EUItemPhase phase, std::string text, bool needsReview = false,
               std::optional<std::string> appliesWhen = std::nullopt) {
    return EUPackItem{std::move(id), section, phase, std::move(text), needsReview, std::move(appliesWhen)};
}

std::vector<EUPackItem> makePackItems() {
    constexpr bool review = true;
    constexpr bool noReview = false;
    const std::string soldDirectly = "the product is sold directly, outside an app store";
    using S = EUSection;
    return {
        // Device storage and analytics consent (ePrivacy Directive Art. 5(3), GDPR consent rules)
        row("EU-CONSENT-01", S::consent, gate,
            "List every SDK, cookie and identifier and what each one stores or reads."),
        row("EU-CONSENT-02", S::consent, gate,
            "Nothing that isn't strictly necessary is stored on or read from the device, and no such SDK starts, "
            "until the user has opted in."),
        row("EU-CONSENT-03", S::consent, gate,
            "The consent prompt names each purpose and the providers behind it, offers Accept and Reject on the "
            "first screen with equal prominence, and has nothing pre-selected."),
        row("EU-CONSENT-04", S::consent, gate,
            "Users can withdraw consent as easily as they gave it, from a setting that is always reachable, and "
            "withdrawal stops the storage and reading at once."),
        row("EU-CONSENT-05", S::consent, gate,
            "Each consent choice is recorded with its date, the purposes it covers and the version of the text "
            "shown, so that consent can be demonstrated."),
        row("EU-CONSENT-06", S::consent, gate,
            "Websites have a consent banner with Reject as prominent as Accept, and set no non-essential cookies "
            "before consent.",
            noReview, "there is a website that uses non-essential cookies or scripts"),
        row("EU-CONSENT-07", S::consent, gate,
            "Any consent-exemption claim, such as CNIL's audience-measurement exemption, has a written review. The "
            "default is opt-in.",
            review),

        // GDPR and privacy documentation (Regulation 2016/679)
        row("EU-GDPR-01", S::gdpr, gate,
            "A privacy policy, linked from the app, the store listing and the website, names the controller and "
            "its contact details, the purposes and legal bases, the recipients, the retention periods and the "
            "users' rights."),
        row("EU-GDPR-02", S::gdpr, gate,
            "A record of processing lists each personal data item with its purpose, legal basis, storage place, "
            "processor and retention period."),
        row("EU-GDPR-03", S::gdpr, gate,
            "Only the personal data each purpose needs is collected, and nothing is kept past its retention "
            "period."),
        row("EU-GDPR-04", S::gdpr, gate,
            "Users can get a copy of their data, have it corrected and have it erased, and requests are answered "
            "within one month."),
        row("EU-GDPR-05", S::gdpr, gate,
            "Every transfer of personal data outside the EEA rests on an adequacy decision, such as the EU\u2013US "
            "Data Privacy Framework for a certified recipient, or on standard contractual clauses.",
            review),
        row("EU-GDPR-06", S::gdpr, gate,
            "Every provider that processes personal data for us has signed a data processing agreement."),
        row("EU-GDPR-07", S::gdpr, gate,
            "Where users can create an account, they can also delete it from inside the product, and deletion "
            "erases their personal data from our systems and our processors' within the stated period."),
        row("EU-GDPR-08", S::gdpr, gate,
            "Where processing rests on consent, a parent gives or authorises it for users under 16 (or the lower "
            "age the member state sets), and reasonable efforts are made to verify it.",
            noReview, "the app may appeal to under-16s"),
        row("EU-GDPR-09", S::gdpr, gate,
            "A data protection impact assessment is done and recorded before the processing starts.", noReview,
            "the app tracks, profiles, uses location, or handles children's or health data"),
        row("EU-GDPR-10", S::gdpr, ongoing,
            "A breach procedure notifies the supervisory authority within 72 hours of a risky personal-data breach "
            "and users when the risk is high, and a breach log is kept."),
        row("EU-GDPR-11", S::gdpr, ongoing,
            "The privacy policy, the record of processing and the list of processors are updated whenever data "
            "flows change, and reviewed at least once a year."),

        // Trader identity and store listing (Digital Services Act Art. 30 and 31)
        row("EU-TRADER-01", S::trader, gate,
            "Trader status is declared in App Store Connect, and the verified address, phone number and email "
            "shown on the EU storefronts are current.",
            noReview, "the product is on the App Store or Mac App Store"),
        row("EU-TRADER-02", S::trader, gate,
            "Every storefront and website names us as the trader, with a geographic address and an email address "
            "through which consumers can reach us quickly."),
        row("EU-TRADER-03", S::trader, gate,
            "Listings describe the product's main features, price and any recurring charges accurately, and the "
            "same way on every storefront."),

        // Consumer rights (Directives 2011/83, 2019/770, 2023/2673)
        row("EU-CONSUMER-01", S::consumer, gate,
            "Before purchase, the main features, the total price with taxes, the billing period and any "
            "compatibility requirements are shown clearly."),
        row("EU-CONSUMER-02", S::consumer, gate,
            "We commit to the updates, including security fixes, needed to keep the product working as "
            "advertised for the period a consumer can reasonably expect, recorded and aligned with the CRA support "
            "period (EU-CRA-04)."),
        row("EU-CONSUMER-03", S::consumer, gate,
            "Digital content or a service that doesn't work as described is brought into conformity, or the price "
            "is reduced or refunded, at no cost to the consumer."),
        row("EU-CONSUMER-04", S::consumer, gate,
            "Every auto-renewing purchase states its renewal price, period and how to cancel before purchase, and "
            "a free trial states when charging starts."),
        row("EU-CONSUMER-05", S::consumer, gate,
            "Consumers are told of their 14-day right of withdrawal before purchase, or, where supply starts at "
            "once, give express consent to losing it and get confirmation of that consent.",
            noReview, soldDirectly),
        row("EU-CONSUMER-06", S::consumer, gate,
            "Where a withdrawal right exists, a clearly labelled \u201Cwithdraw from contract here\u201D function "
            "leads to a confirmation step and an automatic acknowledgment email (from June 19, 2026).",
            noReview, "the product is sold directly and a withdrawal right exists"),
        row("EU-CONSUMER-07", S::consumer, gate,
            "The purchase button says \u201Corder with obligation to pay\u201D or something equally clear, and the "
            "terms can be saved before purchase.",
            noReview, soldDirectly),
        row("EU-CONSUMER-08", S::consumer, gate,
            "A confirmation of the contract, with its terms and any consent to immediate supply, is sent on a "
            "durable medium such as email after purchase.",
            noReview, soldDirectly),
        row("EU-CONSUMER-09", S::consumer, gate,
            "Subscriptions can be cancelled online in no more steps than it took to start them, and the renewal "
            "date and price are shown in the account.",
            noReview, "the product sells subscriptions directly"),

        // Tax (EU VAT One Stop Shop)
        row("EU-TAX-01", S::tax, gate,
            "VAT is charged at the rate of the customer's member state and declared through the One Stop Shop, or "
            "a merchant of record handles it, once EU cross-border sales pass EUR 10,000 a year.",
            review),
        row("EU-TAX-02", S::tax, gate,
            "Each sale records two non-contradictory pieces of evidence of the customer's country, such as billing "
            "address and IP address."),
        row("EU-TAX-03", S::tax, gate,
            "Business customers' VAT numbers are checked in VIES, and their invoices state that the reverse charge "
            "applies.",
            noReview, "the product is sold directly to businesses"),

        // Cybersecurity (Regulation 2024/2847, the Cyber Resilience Act)
        row("EU-CRA-01", S::cra, gate,
            "A published security contact and vulnerability disclosure policy tell people how to report a "
            "vulnerability, and every report is acknowledged and tracked."),
        row("EU-CRA-02", S::cra, gate,
            "Actively exploited vulnerabilities and severe incidents are reported through ENISA's Single Reporting "
            "Platform with an early warning within 24 hours and a notification within 72 hours (from September 11, "
            "2026)."),
        row("EU-CRA-03", S::cra, gateBy2027,
            "A documented cybersecurity risk assessment covers the product, and the product ships with no known "
            "exploitable vulnerabilities and secure default settings."),
        row("EU-CRA-04", S::cra, gateBy2027,
            "A support period of at least 5 years (or the expected lifetime if shorter, with justification) is "
            "stated at purchase, and security updates are provided for it."),
        row("EU-CRA-05", S::cra, gateBy2027,
            "A software bill of materials lists at least the top-level dependencies, and vulnerabilities in them "
            "are tracked and fixed without delay."),
        row("EU-CRA-06", S::cra, gateBy2027,
            "Security updates are free, are offered separately from feature updates where that is feasible, and "
            "install automatically by default with a way to opt out."),
        row("EU-CRA-07", S::cra, gateBy2027,
            "The conformity assessment is done, the technical documentation and the EU declaration of conformity "
            "are drawn up, and the CE marking is applied before the product is placed on the market.",
            review),

        // AI features (Regulation 2024/1689, the AI Act)
        row("EU-AI-01", S::ai, gate,
            "Users are told clearly, no later than their first interaction, that they are dealing with an AI, "
            "unless that is obvious from the context."),
        row("EU-AI-02", S::ai, gate,
            "AI-generated or manipulated audio, images, video and text are marked in a machine-readable format as "
            "artificially generated."),
        row("EU-AI-03", S::ai, gate,
            "Deepfakes, and AI-generated text published to inform the public on matters of public interest, are "
            "disclosed as artificially generated or manipulated where they are shown."),
        row("EU-AI-04", S::ai, gate,
            "No AI feature uses a prohibited practice, such as manipulative techniques or exploiting the age or "
            "other vulnerabilities of users to distort their behaviour."),

        // Product liability (Directive 2024/2853)
        row("EU-LIABILITY-01", S::liability, gate,
            "Each release is recorded with its version, date and changes, and the updates and security fixes "
            "needed to keep the product safe are supplied while it is under our control."),
        row("EU-LIABILITY-02", S::liability, gate,
            "Our exposure to liability for defective software, including insurance cover, has had a written "
            "review, knowing that liability to consumers can't be excluded in the terms.",
            review),

        // Accessibility (Directive 2019/882, the European Accessibility Act)
        row("EU-ACCESS-01", S::access, gate,
            "Whether the European Accessibility Act applies is decided and recorded, including whether the "
            "microenterprise exemption (fewer than 10 staff and at most EUR 2 million a year) covers us."),
        row("EU-ACCESS-02", S::access, gate,
            "Screens and pages meet EN 301 549 (WCAG 2.1 level AA for web content): every control has a label for "
            "screen readers, contrast is sufficient and text can be enlarged."),
        row("EU-ACCESS-03", S::access, gate,
            "An accessibility statement describes how the product meets the accessibility requirements and how to "
            "report a barrier."),

        // Minors, games and monetisation (Unfair Commercial Practices Directive, DSA Art. 28)
        row("EU-MINORS-01", S::minors, gate,
            "Each store's age rating matches the content and features, and features unsuited to minors are off by "
            "default for young users."),
        row("EU-MINORS-02", S::minors, gate,
            "Paid items show their price in real money next to any virtual-currency price, and randomised paid "
            "rewards show their odds before purchase."),
        row("EU-MINORS-03", S::minors, gate,
            "Nothing in the product or its marketing directly urges children to buy, or to get an adult to buy "
            "for them."),

        // Marketing and communications (ePrivacy Directive Art. 13, Unfair Commercial Practices Directive)
        row("EU-MARKETING-01", S::marketing, gate,
            "Marketing email and push messages go only to people who opted in, or to existing customers about "
            "similar products with a way to opt out in every message."),
        row("EU-MARKETING-02", S::marketing, gate,
            "Every marketing message names us as the sender and contains a working way to unsubscribe."),
        row("EU-MARKETING-03", S::marketing, gate,
            "Reviews, ratings, price reductions and claims used in marketing are genuine and can be backed up, "
            "and a price reduction names the lowest price of the previous 30 days."),

        // Language and localisation
        row("EU-LANG-01", S::language, gate,
            "Which EU languages are supported is decided; where a storefront targets a market heavily, the "
            "listing, terms and privacy policy are localised or the decision not to is recorded.",
            review),
    };
}

std::vector<EUSourceLink> makeSources() {
    return {
        {"GDPR (Regulation 2016/679)", "https://eur-lex.europa.eu/eli/reg/2016/679/oj"},
        {"CNIL mobile app recommendation",
         "https://www.cnil.fr/en/mobile-applications-cnil-publishes-its-recommendations-better-protect-privacy"},
        {"EU digital content rules (Directive 2019/770)", "https://eur-lex.europa.eu/eli/dir/2019/770/oj"},
        {"Online withdrawal function (Directive 2023/2673)", "https://eur-lex.europa.eu/eli/dir/2023/2673/oj"},
        {"Cyber Resilience Act summary", "https://digital-strategy.ec.europa.eu/en/policies/cra-summary"},
        {"ENISA CRA Single Reporting Platform",
         "https://www.enisa.europa.eu/topics/product-security-and-certification/single-reporting-platform-srp"},
        {"CRA reporting from Sept 11, 2026", "https://digital-strategy.ec.europa.eu/en/policies/cra-reporting"},
        {"CRA manufacturer obligations", "https://digital-strategy.ec.europa.eu/en/policies/cra-manufacturers"},
        {"AI Act Article 50 after the Digital Omnibus",
         "https://digital-strategy.ec.europa.eu/en/library/digital-omnibus-ai-regulation-proposal"},
        {"Product Liability Directive 2024/2853", "https://eur-lex.europa.eu/eli/dir/2024/2853/oj"},
        {"Apple DSA trader requirement",
         "https://developer.apple.com/help/app-store-connect/manage-compliance-information/"
         "manage-european-union-digital-services-act-trader-requirements"},
        {"EU accessibility guidance",
         "https://commission.europa.eu/strategy-and-policy/policies/justice-and-fundamental-rights/disability/"
         "union-equality-strategy-rights-persons-disabilities-2021-2030/european-accessibility-act_en"},
        {"EAA microenterprise guidelines (CCPC)",
         "https://www.ccpc.ie/business/help-for-business/guidelines-for-business/european-accessibility-act/"},
        {"EU VAT One Stop Shop", "https://vat-one-stop-shop.ec.europa.eu/index_en"},
        {"EU\u2013US Data Privacy Framework appeal", "https://curia.europa.eu/juris/liste.jsf?num=T-553/23"},
        {"Digital Fairness Act proposal",
         "https://ec.europa.eu/info/law/better-regulation/have-your-say/initiatives/14622-Digital-Fairness-Act_en"},
    };
}

} // namespace

const std::vector<EUPackItem>& packItems() {
    static const std::vector<EUPackItem> items = makePackItems();
    return items;
}

const std::vector<EUSourceLink>& sources() {
    static const std::vector<EUSourceLink> links = makeSources();
    return links;
}

std::vector<EUPackItem> items(EUSection section) {
    std::vector<EUPackItem> out;
    for (const auto& item : packItems()) {
        if (item.section == section) out.push_back(item);
    }
    return out;
}

std::optional<EUPackItem> item(std::string_view itemID) {
    for (const auto& item : packItems()) {
        if (item.id == itemID) return item;
    }
    return std::nullopt;
}

Uuid itemID(std::string_view packItemID) {
    std::string name = "brackenwright.eu-pack.";
    name += packItemID;
    auto digest = sha1(std::string_view(name));
    Uuid::Bytes bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = digest[i];
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x50);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return Uuid(bytes);
}

std::optional<std::string> packItemID(const Uuid& uuid) {
    for (const auto& item : packItems()) {
        if (itemID(item.id) == uuid) return item.id;
    }
    return std::nullopt;
}

bool appliesToProduct(std::optional<EUMarket> productMarket, const StandardsPackSetting& setting) {
    return setting.appliesToAll || (productMarket && countsAsEU(*productMarket));
}

bool isActive(std::optional<EUMarket> productMarket, const std::vector<std::optional<EUMarket>>& itemMarkets,
              const StandardsPackSetting& setting) {
    if (setting.activeItems().empty()) return false;
    if (setting.appliesToAll) return true;
    return includesEU(productMarket, itemMarkets);
}

std::vector<BuildStandard> standards(std::optional<EUMarket> productMarket, const StandardsPackSetting& setting) {
    if (!appliesToProduct(productMarket, setting)) return {};
    std::vector<BuildStandard> out;
    auto active = setting.activeItems();
    out.reserve(active.size());
    for (std::size_t i = 0; i < active.size(); ++i) {
        out.push_back(BuildStandard{active[i].uuid(), active[i].standardText(), true,
                                    10000 + static_cast<std::int64_t>(i), Date{}});
    }
    return out;
}

std::optional<std::string> sectionPromptLines(EUSection section, const std::vector<EUPackItem>& activeItems) {
    std::vector<std::string> lines;
    std::string heading = std::to_string(number(section)) + ". " + title(section);
    if (auto when = appliesWhen(section)) heading += " \u2014 applies if " + *when;
    lines.push_back(std::move(heading));
    for (const auto& item : activeItems) {
        if (item.section != section) continue;
        std::string line = "- " + item.id + ": " + item.text;
        if (item.appliesWhen) line += " (Only if " + *item.appliesWhen + ".)";
        if (item.needsReview) line += " [needs professional review]";
        lines.push_back(std::move(line));
    }
    if (lines.size() == 1) return std::nullopt;
    return text::join(lines, "\n");
}

std::string packPromptBlock(const StandardsPackSetting& setting) {
    auto active = setting.activeItems();
    if (active.empty()) return {};
    std::vector<std::string> sections;
    for (EUSection section : allCases<EUSection>) {
        if (auto lines = sectionPromptLines(section, active)) sections.push_back(std::move(*lines));
    }
    return "<eu_pack version=\"" + std::to_string(version) + "\">\n" + text::join(sections, "\n\n") +
           "\n</eu_pack>";
}

} // namespace EUCompliancePack

} // namespace bw
