#include "core/EUDesign.h"

#include "base/JsonCoding.h"
#include "base/Text.h"

namespace bw {

Json encodeJson(const EUDataItem& item) {
    Json object = Json::object();
    json::put(object, "item", item.item);
    json::put(object, "purpose", item.purpose);
    json::put(object, "legalBasis", item.legalBasis);
    json::put(object, "storage", item.storage);
    json::put(object, "processor", item.processor);
    json::put(object, "retention", item.retention);
    json::put(object, "deletion", item.deletion);
    return object;
}

EUDataItem decodeJson(const Json& json, JsonTag<EUDataItem>) {
    const Json& object = json::requireObject(json, "dataMap");
    return EUDataItem{
        json::required<std::string>(object, "item"),      json::required<std::string>(object, "purpose"),
        json::required<std::string>(object, "legalBasis"), json::required<std::string>(object, "storage"),
        json::required<std::string>(object, "processor"), json::required<std::string>(object, "retention"),
        json::required<std::string>(object, "deletion"),
    };
}

Json encodeJson(const EUProcessor& processor) {
    Json object = Json::object();
    json::put(object, "name", processor.name);
    json::put(object, "purpose", processor.purpose);
    json::put(object, "dpa", processor.dpa);
    json::put(object, "transferSafeguard", processor.transferSafeguard);
    return object;
}

EUProcessor decodeJson(const Json& json, JsonTag<EUProcessor>) {
    const Json& object = json::requireObject(json, "processors");
    return EUProcessor{
        json::required<std::string>(object, "name"),
        json::required<std::string>(object, "purpose"),
        json::required<std::string>(object, "dpa"),
        json::required<std::string>(object, "transferSafeguard"),
    };
}

Json encodeJson(const EUDesign& design) {
    Json object = Json::object();
    json::put(object, "dataMap", design.dataMap);
    json::put(object, "consent", design.consent);
    json::put(object, "userRights", design.userRights);
    json::put(object, "processors", design.processors);
    json::put(object, "security", design.security);
    json::put(object, "salesModel", design.salesModel);
    json::put(object, "aiDisclosure", design.aiDisclosure);
    json::put(object, "minors", design.minors);
    json::put(object, "language", design.language);
    json::put(object, "questions", design.questions);
    return object;
}

EUDesign decodeJson(const Json& json, JsonTag<EUDesign>) {
    const Json& object = json::requireObject(json, "euDesign");
    using Texts = std::vector<std::string>;
    return EUDesign{
        json::required<std::vector<EUDataItem>>(object, "dataMap"),
        json::required<Texts>(object, "consent"),
        json::required<Texts>(object, "userRights"),
        json::required<std::vector<EUProcessor>>(object, "processors"),
        json::required<Texts>(object, "security"),
        json::required<Texts>(object, "salesModel"),
        json::required<Texts>(object, "aiDisclosure"),
        json::required<Texts>(object, "minors"),
        json::required<Texts>(object, "language"),
        json::required<Texts>(object, "questions"),
    };
}

Json encodeJson(const RequiredOverride& override) {
    Json object = Json::object();
    json::put(object, "reason", override.reason);
    json::put(object, "at", override.at);
    return object;
}

RequiredOverride decodeJson(const Json& json, JsonTag<RequiredOverride>) {
    const Json& object = json::requireObject(json, "handoffOverride");
    return RequiredOverride{json::required<std::string>(object, "reason"), json::required<Date>(object, "at")};
}

namespace {

constexpr std::string_view notSettled = "- Not settled yet.";

std::string tableCell(const std::string& field) {
    if (text::isBlank(field)) return "\u2014";
    std::string cell = text::replaceAll(field, "|", "/");
    return text::replaceAll(cell, "\n", " ");
}

void addSection(std::vector<std::string>& lines, std::string_view title, const std::vector<std::string>& body) {
    lines.push_back("### " + std::string(title));
    lines.emplace_back();
    lines.insert(lines.end(), body.begin(), body.end());
    lines.emplace_back();
}

std::vector<std::string> listBody(const std::vector<std::string>& entries) {
    std::vector<std::string> body;
    for (const auto& entry : entries) {
        if (!text::isBlank(entry)) body.push_back("- " + entry);
    }
    if (body.empty()) body.emplace_back(notSettled);
    return body;
}

} // namespace

std::vector<std::string> EUDesign::markdownLines() const {
    std::vector<std::string> lines;

    std::vector<std::string> table;
    if (dataMap.empty()) {
        table.emplace_back(notSettled);
    } else {
        table.emplace_back("| Data | Purpose | Legal basis | Stored (region) | Processor | Retention | Deletion |");
        table.emplace_back("|---|---|---|---|---|---|---|");
        for (const auto& row : dataMap) {
            std::vector<std::string> cells = {tableCell(row.item),      tableCell(row.purpose),
                                              tableCell(row.legalBasis), tableCell(row.storage),
                                              tableCell(row.processor),  tableCell(row.retention),
                                              tableCell(row.deletion)};
            table.push_back("| " + text::join(cells, " | ") + " |");
        }
    }
    addSection(lines, "Data map", table);
    addSection(lines, "Consent defaults", listBody(consent));
    addSection(lines, "User export and deletion", listBody(userRights));

    std::vector<std::string> processorTexts;
    for (const auto& p : processors) {
        processorTexts.push_back("**" + p.name + ":** " + p.purpose + ". DPA: " + p.dpa +
                                 ". Transfer safeguard: " + p.transferSafeguard + ".");
    }
    addSection(lines, "Processors, DPAs and transfers", listBody(processorTexts));
    addSection(lines, "Security", listBody(security));
    addSection(lines, "Sales model", listBody(salesModel));
    addSection(lines, "AI disclosure", listBody(aiDisclosure));
    addSection(lines, "Minors and monetisation", listBody(minors));
    addSection(lines, "Language and storefronts", listBody(language));
    return lines;
}

} // namespace bw
