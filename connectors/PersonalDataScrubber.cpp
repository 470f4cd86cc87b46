#include "connectors/PersonalDataScrubber.h"

namespace bw::PersonalDataScrubber {

const std::vector<Regex>& compiledPatterns() {
    static const std::vector<Regex> compiled = [] {
        std::vector<Regex> list;
        for (auto pattern : patterns) {
            try {
                list.emplace_back(pattern);
            } catch (const Error&) {
            }
        }
        return list;
    }();
    return compiled;
}

std::string scrubPersonalData(std::string_view text) {
    std::string scrubbed(text);
    for (const auto& expression : compiledPatterns()) scrubbed = expression.replaceAll(scrubbed, replacement);
    return scrubbed;
}

} // namespace bw::PersonalDataScrubber
