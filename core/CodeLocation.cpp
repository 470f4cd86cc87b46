#include "core/CodeLocation.h"

#include "base/JsonCoding.h"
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

Json encodeJson(const CodeLocation& location) {
    Json object = Json::object();
    json::put(object, "id", location.id);
    json::put(object, "productID", location.productID);
    json::put(object, "path", location.path);
    json::put(object, "bookmark", location.bookmark);
    json::put(object, "surfaces", location.surfaces);
    json::put(object, "note", location.note);
    json::put(object, "createdAt", location.createdAt);
    return object;
}

CodeLocation decodeJson(const Json& json, JsonTag<CodeLocation>) {
    const Json& object = json::requireObject(json, "codeLocation");
    return CodeLocation{
        json::required<Uuid>(object, "id"),
        json::required<Uuid>(object, "productID"),
        json::required<std::string>(object, "path"),
        json::required<std::vector<std::uint8_t>>(object, "bookmark"),
        json::required<std::vector<SurfaceKind>>(object, "surfaces"),
        json::required<std::string>(object, "note"),
        json::required<Date>(object, "createdAt"),
    };
}

} // namespace bw
