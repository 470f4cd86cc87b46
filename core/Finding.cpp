#include "core/Finding.h"

#include "base/JsonCoding.h"

#include <algorithm>

namespace bw {

std::string_view storedValue(FindingKind kind) {
    switch (kind) {
    case FindingKind::goalLed: return "goalLed";
    case FindingKind::market: return "market";
    case FindingKind::growth: return "growth";
    }
    return {};
}

std::optional<FindingKind> parseFindingKind(std::string_view text) { return parseStored<FindingKind>(text); }

std::string title(FindingKind kind) {
    switch (kind) {
    case FindingKind::goalLed: return "Goal-led";
    case FindingKind::market: return "Market change";
    case FindingKind::growth: return "Growth";
    }
    return {};
}

std::optional<Url> webURLOf(std::string_view text) {
    auto url = Url::parse(text);
    if (!url) return std::nullopt;
    if (!url->isHttp() || !url->hasHost()) return std::nullopt;
    return url;
}

std::optional<Url> FindingSource::webURL() const { return webURLOf(url); }

Json encodeJson(const FindingSource& source) {
    Json object = Json::object();
    json::put(object, "title", source.title);
    json::put(object, "url", source.url);
    json::put(object, "isOfficial", source.isOfficial);
    return object;
}

FindingSource decodeJson(const Json& json, JsonTag<FindingSource>) {
    return FindingSource{
        .title = json::required<std::string>(json, "title"),
        .url = json::required<std::string>(json, "url"),
        .isOfficial = json::optional<bool>(json, "isOfficial"),
    };
}

bool Finding::hasOnlyUnofficialSources() const {
    if (sources.empty()) return false;
    return std::all_of(sources.begin(), sources.end(),
                       [](const FindingSource& source) { return source.isOfficial == false; });
}

Json encodeJson(const Finding& finding) {
    Json object = Json::object();
    json::put(object, "id", finding.id);
    json::put(object, "runID", finding.runID);
    json::put(object, "productID", finding.productID);
    json::put(object, "kind", finding.kind);
    json::put(object, "title", finding.title);
    json::put(object, "summary", finding.summary);
    json::put(object, "sources", finding.sources);
    json::put(object, "createdAt", finding.createdAt);
    return object;
}

Finding decodeJson(const Json& json, JsonTag<Finding>) {
    return Finding{
        .id = json::required<Uuid>(json, "id"),
        .runID = json::optional<Uuid>(json, "runID"),
        .productID = json::required<Uuid>(json, "productID"),
        .kind = json::required<FindingKind>(json, "kind"),
        .title = json::required<std::string>(json, "title"),
        .summary = json::required<std::string>(json, "summary"),
        .sources = json::required<std::vector<FindingSource>>(json, "sources"),
        .createdAt = json::required<Date>(json, "createdAt"),
    };
}

} // namespace bw
