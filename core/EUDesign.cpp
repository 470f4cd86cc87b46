#include "core/EUDesign.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"
#include "base/Text.h"
#include "core/BriefContent.h"
#include "core/Sentences.h"

#include <initializer_list>
#include <set>
#include <utility>

namespace bw {

constexpr std::tuple euDataItemFields{
    json::field("item", &EUDataItem::item),
    json::field("purpose", &EUDataItem::purpose),
    json::field("legalBasis", &EUDataItem::legalBasis),
    json::field("storage", &EUDataItem::storage),
    json::field("processor", &EUDataItem::processor),
    json::field("retention", &EUDataItem::retention),
    json::field("deletion", &EUDataItem::deletion),
};

Json encodeJson(const EUDataItem& item) { return json::encodeFields(item, euDataItemFields); }

EUDataItem decodeJson(const Json& json, JsonTag<EUDataItem>) { return json::decodeFields(json, euDataItemFields); }

constexpr std::tuple euProcessorFields{
    json::field("name", &EUProcessor::name),
    json::field("purpose", &EUProcessor::purpose),
    json::field("dpa", &EUProcessor::dpa),
    json::field("transferSafeguard", &EUProcessor::transferSafeguard),
};

Json encodeJson(const EUProcessor& processor) { return json::encodeFields(processor, euProcessorFields); }

EUProcessor decodeJson(const Json& json, JsonTag<EUProcessor>) { return json::decodeFields(json, euProcessorFields); }

std::string EUProcessor::sentences() const {
    // A blank field still gets its stop, so every label keeps its place.
    const auto stopped = [](const std::string& field) {
        return text::isBlank(field) ? std::string(".") : Sentences::ended(field);
    };
    return stopped(purpose) + " DPA: " + stopped(dpa) + " Transfer safeguard: " + stopped(transferSafeguard);
}

constexpr std::tuple euDesignFields{
    json::field("dataMap", &EUDesign::dataMap),
    json::field("consent", &EUDesign::consent),
    json::field("userRights", &EUDesign::userRights),
    json::field("processors", &EUDesign::processors),
    json::field("security", &EUDesign::security),
    json::field("salesModel", &EUDesign::salesModel),
    json::field("aiDisclosure", &EUDesign::aiDisclosure),
    json::field("minors", &EUDesign::minors),
    json::field("language", &EUDesign::language),
    json::field("questions", &EUDesign::questions),
};

Json encodeJson(const EUDesign& design) { return json::encodeFields(design, euDesignFields); }

EUDesign decodeJson(const Json& json, JsonTag<EUDesign>) { return json::decodeFields(json, euDesignFields); }

constexpr std::tuple requiredOverrideFields{
    json::field("reason", &RequiredOverride::reason),
    json::field("at", &RequiredOverride::at),
};

Json encodeJson(const RequiredOverride& override) { return json::encodeFields(override, requiredOverrideFields); }

RequiredOverride decodeJson(const Json& json, JsonTag<RequiredOverride>) {
    return json::decodeFields(json, requiredOverrideFields);
}

namespace {

constexpr std::string_view notSettled = "- Not settled yet.";

void addLines(std::vector<std::string>& lines, const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
}

bool allBlank(const std::vector<std::string>& entries) {
    for (const auto& entry : entries) {
        if (!text::isBlank(entry)) return false;
    }
    return true;
}

std::string normalizedQuestion(std::string_view question) {
    return text::lowercased(text::trimWhitespaceAndNewlines(question));
}

// An object level of the schema: type, additionalProperties, required and properties, in that order.
Json objectSchema(const std::vector<std::pair<std::string, Json>>& properties) {
    Json required = Json::array();
    Json members = Json::object();
    for (const auto& [key, schema] : properties) {
        required.push_back(key);
        members[key] = schema;
    }
    Json object = Json::object();
    object["type"] = "object";
    object["additionalProperties"] = false;
    object["required"] = std::move(required);
    object["properties"] = std::move(members);
    return object;
}

Json stringSchema() {
    Json object = Json::object();
    object["type"] = "string";
    return object;
}

Json arraySchema(Json items) {
    Json object = Json::object();
    object["type"] = "array";
    object["items"] = std::move(items);
    return object;
}

Json stringsObject(std::initializer_list<std::string> keys) {
    std::vector<std::pair<std::string, Json>> properties;
    for (const auto& key : keys) properties.emplace_back(key, stringSchema());
    return objectSchema(properties);
}

} // namespace

std::string EUDataItem::markdownRow() const {
    std::vector<std::string> cells;
    for (const std::string* field : {&item, &purpose, &legalBasis, &storage, &processor, &retention, &deletion}) {
        std::string cell = text::replaceNewlines(text::replaceAll(*field, "|", "/"), " ");
        cells.push_back(text::isBlank(cell) ? "\u2014" : std::move(cell));
    }
    return "| " + text::join(cells, " | ") + " |";
}

std::vector<std::string> EUDesign::markdownSection(std::string_view title, const std::vector<std::string>& texts) {
    std::vector<std::string> lines;
    lines.push_back("### " + std::string(title));
    lines.emplace_back();
    for (const auto& entry : texts) {
        if (!text::isBlank(entry)) lines.push_back("- " + entry);
    }
    if (lines.size() == 2) lines.emplace_back(notSettled);
    lines.emplace_back();
    return lines;
}

std::vector<std::string> EUDesign::markdownLines() const {
    std::vector<std::string> lines;
    lines.emplace_back("### Data map");
    lines.emplace_back();
    if (dataMap.empty()) {
        lines.emplace_back(notSettled);
    } else {
        lines.emplace_back("| Data | Purpose | Legal basis | Stored (region) | Processor | Retention | Deletion |");
        lines.emplace_back("|---|---|---|---|---|---|---|");
        for (const auto& row : dataMap) lines.push_back(row.markdownRow());
    }
    lines.emplace_back();

    std::vector<std::string> processorTexts;
    for (const auto& p : processors) {
        processorTexts.push_back("**" + p.name + ":** " + p.sentences());
    }
    addLines(lines, markdownSection("Consent defaults", consent));
    addLines(lines, markdownSection("User export and deletion", userRights));
    addLines(lines, markdownSection("Processors, DPAs and transfers", processorTexts));
    addLines(lines, markdownSection("Security", security));
    addLines(lines, markdownSection("Sales model", salesModel));
    addLines(lines, markdownSection("AI disclosure", aiDisclosure));
    addLines(lines, markdownSection("Minors and monetisation", minors));
    addLines(lines, markdownSection("Language and storefronts", language));
    return lines;
}

std::vector<EUDesign::Gap> EUDesign::gaps() const {
    std::vector<Gap> found;
    if (dataMap.empty()) {
        found.push_back(Gap::dataMap);
    } else {
        for (const auto& row : dataMap) {
            if (text::isBlank(row.retention) || text::isBlank(row.deletion)) {
                found.push_back(Gap::retention);
                break;
            }
        }
    }
    const std::pair<const std::vector<std::string>*, Gap> lists[] = {
        {&consent, Gap::consent},           {&userRights, Gap::userRights}, {&security, Gap::security},
        {&salesModel, Gap::salesModel},     {&aiDisclosure, Gap::aiDisclosure}, {&minors, Gap::minors},
        {&language, Gap::language}};
    for (const auto& [entries, gap] : lists) {
        if (allBlank(*entries)) found.push_back(gap);
    }
    return found;
}

std::vector<std::string> EUDesign::requiredQuestions(const std::vector<BriefAnswer>& answered) const {
    std::set<std::string> seen;
    for (const auto& answer : answered) seen.insert(normalizedQuestion(answer.question));

    std::vector<std::string> candidates;
    for (const auto& question : questions) {
        if (candidates.size() == static_cast<std::size_t>(questionLimit)) break;
        auto trimmed = text::trimWhitespaceAndNewlines(question);
        if (!trimmed.empty()) candidates.push_back(std::move(trimmed));
    }
    for (Gap gap : gaps()) candidates.emplace_back(gapQuestion(gap));

    std::vector<std::string> result;
    for (auto& candidate : candidates) {
        if (seen.insert(normalizedQuestion(candidate)).second) result.push_back(std::move(candidate));
    }
    return result;
}

const std::string& EUDesign::jsonSchema() {
    static const std::string schema = [] {
        const Json dataItem = stringsObject({"item", "purpose", "legalBasis", "storage", "processor", "retention",
                                             "deletion"});
        const Json processor = stringsObject({"name", "purpose", "dpa", "transferSafeguard"});
        const Json strings = arraySchema(stringSchema());
        return json::dump(objectSchema({{"dataMap", arraySchema(dataItem)},
                                        {"consent", strings},
                                        {"userRights", strings},
                                        {"processors", arraySchema(processor)},
                                        {"security", strings},
                                        {"salesModel", strings},
                                        {"aiDisclosure", strings},
                                        {"minors", strings},
                                        {"language", strings},
                                        {"questions", strings}}));
    }();
    return schema;
}

const std::string& EUDesign::promptGuidance() {
    static const std::string guidance = [] {
        const std::vector<std::string> lines = {
            "- If <eu_pack> is present, this product will be offered in the EU (or the owner hasn't decided, which "
            "counts as EU). Design the work to meet each item that applies, and fill euDesign, citing item IDs such "
            "as EU-CONSENT-02 where they apply:",
            "  - dataMap: every personal data item this work collects, receives or stores, with its purpose, legal "
            "basis (contract, consent, legitimate interest or legal obligation), where it is stored and in which "
            "region, the processor holding it, its retention period, and the mechanism that deletes it. Empty only "
            "if the work handles no personal data at all; then say so in consent.",
            "  - consent: optional analytics and crash reporting off by default, an informed opt-in, a one-setting "
            "withdrawal, and nothing optional sent before the user chooses. Say \"Not applicable\" and why if "
            "nothing optional is collected.",
            "  - userRights: how users export and delete their data, including server copies, feedback and emails.",
            "  - processors: each provider that handles user data, whether a DPA is in place, and its transfer "
            "safeguard (DPF and/or SCCs). Prefer EU hosting where practical.",
            "  - security: a security contact or security.txt, the incident process with ENISA reporting, signed "
            "updates, a stated support period of at least 5 years, and an SBOM generated in the release script.",
            "  - salesModel: App Store, direct or free. If direct: VAT through OSS or a merchant of record, the "
            "unticked withdrawal-waiver checkbox before payment, and the withdrawal function.",
            "  - aiDisclosure: AI interaction disclosure and content marking if the product generates content, "
            "otherwise \"Not applicable\" and why.",
            "  - minors: age rating, protections if minors are in the audience, and real-money prices for any "
            "virtual currency, otherwise \"Not applicable\" and why.",
            "  - language: EU languages and storefronts.",
            "  - Put the EU requirements that change what gets built into requirements and acceptanceCriteria too.",
            "  - questions: EU decisions only the owner can make, such as the sales channel, the processors to use "
            "or the support period, at most " +
                std::to_string(questionLimit) +
                ". They are required before handoff, so don't ask what you can reasonably decide, and don't repeat "
                "questions from openQuestions. Never leave a section empty when you can settle it; an empty section "
                "is asked as a required question.",
            "  - Never say the product is compliant or give legal conclusions; items marked [needs professional "
            "review] stay for a qualified professional.",
        };
        return text::join(lines, "\n");
    }();
    return guidance;
}

std::string_view storedValue(EUDesign::Gap gap) {
    switch (gap) {
    case EUDesign::Gap::dataMap: return "dataMap";
    case EUDesign::Gap::retention: return "retention";
    case EUDesign::Gap::consent: return "consent";
    case EUDesign::Gap::userRights: return "userRights";
    case EUDesign::Gap::security: return "security";
    case EUDesign::Gap::salesModel: return "salesModel";
    case EUDesign::Gap::aiDisclosure: return "aiDisclosure";
    case EUDesign::Gap::minors: return "minors";
    case EUDesign::Gap::language: return "language";
    }
    return "dataMap";
}

std::optional<EUDesign::Gap> parseEUDesignGap(std::string_view text) { return parseStored<EUDesign::Gap>(text); }

std::string_view gapQuestion(EUDesign::Gap gap) {
    switch (gap) {
    case EUDesign::Gap::dataMap:
        return "EU: What personal data will this collect or receive (feedback, support email, accounts, purchases, "
               "crash logs, server logs or IP addresses), and where will each be stored?";
    case EUDesign::Gap::retention:
        return "EU: How long is each kind of personal data kept, and what deletes it when that time is up?";
    case EUDesign::Gap::consent:
        return "EU: Will this use any optional analytics, crash reporting or other device storage that needs "
               "opt-in consent, or none?";
    case EUDesign::Gap::userRights:
        return "EU: How will users export and delete their data, including server copies, feedback and emails?";
    case EUDesign::Gap::security:
        return "EU: Who receives security reports (security@ address or security.txt), and what support period "
               "will you state (at least 5 years under the CRA)?";
    case EUDesign::Gap::salesModel:
        return "EU: Will this be free, sold through the App Store, or sold directly (and if directly, through OSS "
               "VAT registration or a merchant of record)?";
    case EUDesign::Gap::aiDisclosure: return "EU: Will this generate content with AI or let users chat with an AI?";
    case EUDesign::Gap::minors:
        return "EU: Could this appeal to under-16s, and will it have in-app purchases, virtual currency or random "
               "rewards?";
    case EUDesign::Gap::language: return "EU: Which EU languages and storefronts will you support at launch?";
    }
    return {};
}

} // namespace bw
