#include "core/CodeLocation.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"
#include "base/Text.h"

namespace bw {

std::string CodeLocation::directoryPath() const {
    if (text::endsWith(path, "/")) return path;
    return path + "/";
}

std::string CodeLocation::platformsText() const {
    if (surfaces.empty()) return "No platforms chosen";
    std::vector<std::string> names;
    names.reserve(surfaces.size());
    for (SurfaceKind kind : surfaces) names.push_back(title(kind));
    return text::join(names, ", ");
}

bool CodeLocation::overlaps(const CodeLocation& other) const {
    const std::string mine = directoryPath();
    const std::string theirs = other.directoryPath();
    return text::startsWith(mine, theirs) || text::startsWith(theirs, mine);
}

constexpr std::tuple codeLocationFields{
    json::field("id", &CodeLocation::id),
    json::field("productID", &CodeLocation::productID),
    json::field("path", &CodeLocation::path),
    json::field("bookmark", &CodeLocation::bookmark),
    json::field("surfaces", &CodeLocation::surfaces),
    json::field("note", &CodeLocation::note),
    json::field("createdAt", &CodeLocation::createdAt),
};

Json encodeJson(const CodeLocation& location) { return json::encodeFields(location, codeLocationFields); }

CodeLocation decodeJson(const Json& json, JsonTag<CodeLocation>) {
    return json::decodeFields(json, codeLocationFields);
}

} // namespace bw
