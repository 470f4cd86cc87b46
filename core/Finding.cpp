#include "core/Finding.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"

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

constexpr std::tuple findingSourceFields{
    json::field("title", &FindingSource::title),
    json::field("url", &FindingSource::url),
    json::field("isOfficial", &FindingSource::isOfficial),
};

Json encodeJson(const FindingSource& source) { return json::encodeFields(source, findingSourceFields); }

FindingSource decodeJson(const Json& json, JsonTag<FindingSource>) {
    return json::decodeFields(json, findingSourceFields);
}

bool Finding::hasOnlyUnofficialSources() const {
    if (sources.empty()) return false;
    return std::all_of(sources.begin(), sources.end(),
                       [](const FindingSource& source) { return source.isOfficial == false; });
}

constexpr std::tuple findingFields{
    json::field("id", &Finding::id),
    json::field("runID", &Finding::runID),
    json::field("productID", &Finding::productID),
    json::field("kind", &Finding::kind),
    json::field("title", &Finding::title),
    json::field("summary", &Finding::summary),
    json::field("sources", &Finding::sources),
    json::field("createdAt", &Finding::createdAt),
};

Json encodeJson(const Finding& finding) { return json::encodeFields(finding, findingFields); }

Finding decodeJson(const Json& json, JsonTag<Finding>) { return json::decodeFields(json, findingFields); }

} // namespace bw
