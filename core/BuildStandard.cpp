#include "core/BuildStandard.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"
#include "base/Text.h"

#include <algorithm>

namespace bw {

constexpr std::tuple buildStandardFields{
    json::field("id", &BuildStandard::id),
    json::field("text", &BuildStandard::text),
    json::field("isOn", &BuildStandard::isOn),
    json::field("position", &BuildStandard::position),
    json::field("createdAt", &BuildStandard::createdAt),
};

Json encodeJson(const BuildStandard& standard) { return json::encodeFields(standard, buildStandardFields); }

BuildStandard decodeJson(const Json& json, JsonTag<BuildStandard>) {
    return json::decodeFields(json, buildStandardFields);
}

namespace BuildStandards {

bool isBuiltIn(const Uuid& id) { return id == builtInStandardID; }

BuildStandard builtInStandard(std::int64_t position) {
    return BuildStandard{builtInStandardID, std::string(builtInText), true, position, Date{}};
}

bool isBuiltInOn(const std::vector<BuildStandard>& standards) {
    auto it = std::find_if(standards.begin(), standards.end(),
                           [](const BuildStandard& s) { return isBuiltIn(s.id); });
    return it == standards.end() || it->isOn;
}

std::vector<BuildStandard> ownerStandards(const std::vector<BuildStandard>& standards) {
    std::vector<BuildStandard> kept;
    for (const auto& standard : standards) {
        if (standard.isOn && !isBuiltIn(standard.id) && !text::isBlank(standard.text)) kept.push_back(standard);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const BuildStandard& a, const BuildStandard& b) { return a.position < b.position; });
    return kept;
}

std::string ownerStandardsBlock(const std::vector<BuildStandard>& standards) {
    auto owner = ownerStandards(standards);
    if (owner.empty()) return {};
    std::vector<std::string> lines;
    lines.reserve(owner.size());
    for (const auto& standard : owner) lines.push_back("- " + text::trimWhitespaceAndNewlines(standard.text));
    return "<owner_standards>\n" + text::join(lines, "\n") + "\n</owner_standards>";
}

} // namespace BuildStandards

} // namespace bw
