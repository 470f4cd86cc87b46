#include "core/HandoffBuilder.h"

#include "base/Text.h"

#include <unicode/uchar.h>

namespace bw {

std::string platformsText(const CodeLocation& location) {
    if (location.surfaces.empty()) return "No platforms chosen";
    std::vector<std::string> names;
    for (SurfaceKind kind : location.surfaces) names.push_back(title(kind));
    return text::join(names, ", ");
}

namespace HandoffBuilder {

std::string slug(std::string_view input) {
    std::vector<std::string> runs;
    std::u32string current;
    for (char32_t c : text::toUtf32(text::lowercased(input))) {
        if (u_isalnum(static_cast<UChar32>(c))) {
            current.push_back(c);
        } else if (!current.empty()) {
            runs.push_back(text::toUtf8(current));
            current.clear();
        }
        if (runs.size() == 8) break;
    }
    if (!current.empty() && runs.size() < 8) runs.push_back(text::toUtf8(current));
    if (runs.empty()) return "brief";
    return text::join(runs, "-");
}

} // namespace HandoffBuilder

} // namespace bw
