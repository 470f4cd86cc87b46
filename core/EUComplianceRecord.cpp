#include "core/EUComplianceRecord.h"

#include "base/Text.h"
#include "core/DesignBrief.h"
#include "core/EUCompliancePack.h"

#include <cstdio>
#include <vector>

namespace bw::EUComplianceRecord {

namespace {

// Every app-record label with its padding is this wide, so the values line up.
constexpr std::size_t labelWidth = 27;

std::string dayText(Date date, const Calendar& calendar) {
    const auto c = calendar.components(date);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", c.year, c.month, c.day);
    return buffer;
}

std::string processorsText(const EUDesign& design) {
    if (design.processors.empty()) return "(name \u2014 purpose \u2014 DPA location \u2014 transfer safeguard)";
    std::vector<std::string> entries;
    for (const auto& p : design.processors) {
        entries.push_back(p.name + " \u2014 " + p.purpose + " \u2014 DPA: " + p.dpa + " \u2014 " + p.transferSafeguard);
    }
    return text::join(entries, "\n" + std::string(labelWidth, ' '));
}

std::string itemLine(const EUPackItem& item) {
    std::string line = "- [ ] **" + item.id + "** (" + title(item.phase);
    if (item.needsReview) line += ", \u2696 review";
    line += "): " + item.text;
    if (item.appliesWhen) line += " _Only if " + *item.appliesWhen + "._";
    return line;
}

} // namespace

std::string complianceDocument(std::string_view productName, std::string_view platformsText,
                               const DesignBrief& brief, const StandardsPackSetting& setting, Date now,
                               const Calendar& calendar) {
    const auto& content = brief.content;
    const EUDesign design = content.euDesign.value_or(EUDesign{});
    const auto active = setting.activeItems();
    const std::string product(productName);

    std::vector<std::string> reviewIDs;
    for (const auto& item : active) {
        if (item.needsReview) reviewIDs.push_back(item.id);
    }

    std::vector<std::string> lines = {
        "# EU compliance record: " + product,
        "",
        "> Started by Brackenwright on " + dayText(now, calendar) + " from the design brief \u201C" + content.title +
            "\u201D v" + std::to_string(brief.version) + ", using the EU compliance pack v" +
            std::to_string(EUCompliancePack::version) + " (last reviewed " +
            std::string(EUCompliancePack::lastReviewed) + "). " + std::string(EUCompliancePack::disclaimer),
        ">",
        "> Fill in the blanks as the product is built, and keep this file current whenever the product adds data "
        "collection, analytics, accounts, AI, payments, children's features or a new sales channel. Larkspindle "
        "reads it before an EU launch.",
        "",
        "## App record",
        "",
        "```",
        "App: " + product + "          Platforms: " + std::string(platformsText) + "          Version reviewed:",
        "Legal operator:            Reviewed by / date:",
        "Sales channels:            [ ] App Store  [ ] Mac App Store  [ ] Direct (website/Stripe)  [ ] Free",
        "Data reaching us:          [ ] none  [ ] feedback/support email  [ ] accounts  [ ] purchases/licenses  "
        "[ ] analytics  [ ] crash logs  [ ] server logs/IPs",
        "Third-party processors:    " + processorsText(design),
        "Device storage/SDKs:       (name \u2014 necessary? \u2014 default state)",
        "AI features:               [ ] none  [ ] generates content  [ ] chat     Provider(s):",
        "Minors in audience:        [ ] no  [ ] possibly  [ ] yes      Age rating:",
        "Monetisation:              [ ] paid  [ ] IAP  [ ] subscription  [ ] virtual currency  [ ] random rewards",
        "Support period / updates:  (years, stated where)",
        "Incident process:          (path)   security contact:",
        "EU representative:         (name, or exemption reasoning)",
        "EAA scope / exemption:     (reasoning)",
        "VAT:                       [ ] App Store handles  [ ] OSS registered (member state)  [ ] merchant of "
        "record",
        "",
        "Section status (Done / N/A + reason / Open + owner):",
        "1 Consent: Open   2 GDPR: Open   3 Trader/listing: Open   4 Consumer: Open   5 Tax: Open   6 CRA: Open",
        "7 AI: Open   8 Liability: Open   9 Accessibility: Open   10 Minors/games: Open   11 Marketing: Open   "
        "12 Language: Open",
        "Open \u2696 Review items: " + text::join(reviewIDs, ", "),
        "Decision: [ ] cleared for EU launch  [ ] blocked \u2014 reason:",
        "```",
        "",
        "## Designed in the brief",
        "",
    };

    const auto designLines = design.markdownLines();
    lines.insert(lines.end(), designLines.begin(), designLines.end());

    const auto required = content.requiredQuestionList();
    if (!required.empty()) {
        lines.emplace_back("## Questions still open at handoff");
        lines.emplace_back();
        for (const auto& question : required) lines.push_back("- " + question);
        lines.emplace_back();
        if (content.handoffOverride) {
            lines.push_back("Handed off before these were answered. Owner's reason: " +
                            content.handoffOverride->reason);
            lines.emplace_back();
        }
    }

    std::vector<std::string> decisions;
    for (const auto& answer : content.answeredQuestions.value_or(std::vector<BriefAnswer>{})) {
        if (text::startsWith(answer.question, "EU:")) {
            decisions.push_back("- **" + answer.question + "** " + answer.answer);
        }
    }
    if (!decisions.empty()) {
        lines.emplace_back("## Owner's EU decisions");
        lines.emplace_back();
        lines.insert(lines.end(), decisions.begin(), decisions.end());
        lines.emplace_back();
    }

    lines.emplace_back("## Checklist");
    lines.emplace_back();
    lines.emplace_back("Item IDs are shared with Larkspindle. Mark each Done, N/A with a reason, or Open with an owner.");
    lines.emplace_back();
    for (EUSection section : allCases<EUSection>) {
        std::vector<std::string> items;
        for (const auto& item : active) {
            if (item.section == section) items.push_back(itemLine(item));
        }
        if (items.empty()) continue;
        lines.push_back("### " + std::to_string(number(section)) + ". " + title(section));
        lines.emplace_back();
        if (auto condition = appliesWhen(section)) {
            lines.push_back("Applies if " + *condition + ".");
            lines.emplace_back();
        }
        lines.insert(lines.end(), items.begin(), items.end());
        lines.emplace_back();
    }

    lines.emplace_back("## Sources");
    lines.emplace_back();
    for (const auto& source : EUCompliancePack::sources()) {
        lines.push_back("- [" + source.title + "](" + source.url + ")");
    }
    return text::join(lines, "\n") + "\n";
}

} // namespace bw::EUComplianceRecord
