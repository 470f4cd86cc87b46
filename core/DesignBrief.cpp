#include "core/DesignBrief.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"
#include "base/Text.h"
#include "core/EUCompliancePack.h"
#include "core/UntrustedEvidence.h"

namespace bw {

constexpr std::tuple designBriefFields{
    json::field("id", &DesignBrief::id),
    json::field("lineageID", &DesignBrief::lineageID),
    json::field("version", &DesignBrief::version),
    json::field("productID", &DesignBrief::productID),
    json::field("productName", &DesignBrief::productName),
    json::field("recommendationIDs", &DesignBrief::recommendationIDs),
    json::field("recommendationTitles", &DesignBrief::recommendationTitles),
    json::field("content", &DesignBrief::content),
    json::field("evidence", &DesignBrief::evidence),
    json::field("createdAt", &DesignBrief::createdAt),
    json::field("excerpts", &DesignBrief::excerpts),
    json::field("labelling", &DesignBrief::labelling),
};

Json encodeJson(const DesignBrief& brief) { return json::encodeFields(brief, designBriefFields); }

DesignBrief decodeJson(const Json& json, JsonTag<DesignBrief>) { return json::decodeFields(json, designBriefFields); }

namespace {

constexpr std::string_view codingAgentNote = UntrustedEvidence::codingAgentNote;

void textSection(std::vector<std::string>& lines, std::string_view heading, const std::string& body) {
    if (body.empty()) return;
    lines.push_back("## " + std::string(heading));
    lines.emplace_back();
    lines.push_back(body);
    lines.emplace_back();
}

void listSection(std::vector<std::string>& lines, std::string_view heading, const std::vector<std::string>& items) {
    if (items.empty()) return;
    lines.push_back("## " + std::string(heading));
    lines.emplace_back();
    for (const auto& item : items) lines.push_back("- " + item);
    lines.emplace_back();
}

std::vector<std::string> orEmpty(const std::optional<std::vector<std::string>>& list) {
    return list.value_or(std::vector<std::string>{});
}

std::string evidenceLine(const BriefEvidence& evidence) {
    std::vector<std::string> links;
    for (const auto& source : evidence.sources) {
        auto url = source.webURL();
        if (!url) continue;
        links.push_back("[" + (source.title.empty() ? url->host : source.title) + "](" + url->original + ")");
    }
    std::string line = "- " + evidence.title;
    if (!links.empty()) line += ": " + text::join(links, ", ");
    return line;
}

} // namespace

std::string DesignBrief::markdown() const {
    const bool labelled = labelling == EvidenceLabelling::on;
    std::vector<std::string> lines;
    lines.push_back("# " + content.title);
    lines.emplace_back();
    lines.push_back("Design brief v" + std::to_string(version) + " for " + productName);
    lines.emplace_back();
    if (labelled) {
        lines.emplace_back(codingAgentNote);
        lines.emplace_back();
    }
    textSection(lines, "Problem or opportunity", content.problem);
    textSection(lines, "Goal", content.goal);
    listSection(lines, "Included recommendations", recommendationTitles);
    listSection(lines, "Scope", content.scope);
    listSection(lines, "Non-goals", content.nonGoals);
    std::vector<std::string> experience;
    for (const auto& entry : content.experience) experience.push_back("**" + entry.platform + ":** " + entry.description);
    listSection(lines, "Intended experience", experience);
    listSection(lines, "Functional requirements", content.requirements);
    listSection(lines, "Affected parts of the product", content.affectedAreas);
    listSection(lines, "Acceptance criteria", content.acceptanceCriteria);
    listSection(lines, "Build phases", orEmpty(content.buildPhases));
    listSection(lines, "Test plan", orEmpty(content.testPlan));
    if (content.euDesign) {
        lines.emplace_back("## EU design");
        lines.emplace_back();
        lines.push_back("> " + std::string(EUCompliancePack::disclaimer) + " Item IDs refer to the EU compliance pack v" +
                        std::to_string(EUCompliancePack::version) + ".");
        lines.emplace_back();
        auto design = content.euDesign->markdownLines();
        lines.insert(lines.end(), design.begin(), design.end());
    }
    std::vector<std::string> decisions;
    for (const auto& answer : content.answeredQuestions.value_or(std::vector<BriefAnswer>{}))
        decisions.push_back("**" + answer.question + "** " + answer.answer);
    listSection(lines, "Owner's decisions", decisions);
    auto required = content.requiredQuestionList();
    listSection(lines, "Required before handoff", required);
    if (content.handoffOverride && !required.empty()) {
        textSection(lines, "Handed off with required questions open",
                    "The owner chose to hand this off before answering them. Reason: " + content.handoffOverride->reason);
    }
    listSection(lines, "Open questions", orEmpty(content.openQuestions));
    textSection(lines, "Sequencing", content.sequencing);
    listSection(lines, "After release", content.afterRelease);

    std::vector<std::string> fenced;
    if (labelled) fenced = UntrustedEvidence::appendixLines(excerpts.value_or(std::vector<EvidenceExcerpt>{}));
    if (!evidence.empty() || !fenced.empty()) {
        lines.emplace_back("## Evidence");
        lines.emplace_back();
        for (const auto& item : evidence) lines.push_back(evidenceLine(item));
        lines.insert(lines.end(), fenced.begin(), fenced.end());
        lines.emplace_back();
    }
    return text::join(lines, "\n");
}

std::string DesignBrief::strippingBrokenMarkers(const std::string& input) {
    if (UntrustedEvidence::markersAreValid(input)) return input;
    std::vector<std::string> kept;
    for (const auto& line : text::split(input, '\n')) {
        if (line.find("<!-- untrusted-evidence:") == std::string::npos) kept.push_back(line);
    }
    return text::join(kept, "\n");
}

} // namespace bw
