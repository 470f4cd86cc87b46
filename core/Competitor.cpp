#include "core/Competitor.h"

#include "base/JsonCoding.h"
#include "base/Text.h"
#include "core/ProductCapability.h"

namespace bw {

std::string_view storedValue(CompetitorStatus status) {
    switch (status) {
    case CompetitorStatus::suggested: return "suggested";
    case CompetitorStatus::confirmed: return "confirmed";
    case CompetitorStatus::dismissed: return "dismissed";
    }
    return {};
}

std::optional<CompetitorStatus> parseCompetitorStatus(std::string_view text) {
    return parseStored<CompetitorStatus>(text);
}

std::string_view storedValue(CompetitorKind kind) {
    switch (kind) {
    case CompetitorKind::direct: return "direct";
    case CompetitorKind::alternative: return "alternative";
    }
    return {};
}

std::optional<CompetitorKind> parseCompetitorKind(std::string_view text) { return parseStored<CompetitorKind>(text); }

std::string title(CompetitorKind kind) {
    switch (kind) {
    case CompetitorKind::direct: return "Direct competitor";
    case CompetitorKind::alternative: return "Alternative";
    }
    return {};
}

std::optional<Url> Competitor::webURL() const { return webURLOf(url); }

std::optional<std::string> Competitor::normalizedHost(std::string_view address) {
    auto parsed = Url::parse(address);
    if (!parsed || !parsed->hasHost()) return std::nullopt;
    std::string host = text::lowercased(parsed->host);
    if (host.empty()) return std::nullopt;
    if (text::startsWith(host, "www.")) host.erase(0, 4);
    return host;
}

bool Competitor::matches(std::string_view otherName, std::string_view otherURL) const {
    auto ownHost = normalizedHost(url);
    auto otherHost = normalizedHost(otherURL);
    if (ownHost && otherHost && *ownHost == *otherHost) return true;
    const std::string key = ProductCapability::matchKey(name);
    if (key.empty()) return false;
    return key == ProductCapability::matchKey(otherName);
}

Json encodeJson(const Competitor& c) {
    Json object = Json::object();
    json::put(object, "id", c.id);
    json::put(object, "productID", c.productID);
    json::put(object, "name", c.name);
    json::put(object, "url", c.url);
    json::put(object, "kind", c.kind);
    json::put(object, "summary", c.summary);
    json::put(object, "whyItCompetes", c.whyItCompetes);
    json::put(object, "strengths", c.strengths);
    json::put(object, "weaknesses", c.weaknesses);
    json::put(object, "sources", c.sources);
    json::put(object, "status", c.status);
    json::put(object, "rank", c.rank);
    json::put(object, "updatedAt", c.updatedAt);
    return object;
}

Competitor decodeJson(const Json& json, JsonTag<Competitor>) {
    return Competitor{
        .id = json::required<Uuid>(json, "id"),
        .productID = json::required<Uuid>(json, "productID"),
        .name = json::required<std::string>(json, "name"),
        .url = json::required<std::string>(json, "url"),
        .kind = json::required<CompetitorKind>(json, "kind"),
        .summary = json::required<std::string>(json, "summary"),
        .whyItCompetes = json::required<std::string>(json, "whyItCompetes"),
        .strengths = json::required<std::vector<std::string>>(json, "strengths"),
        .weaknesses = json::required<std::vector<std::string>>(json, "weaknesses"),
        .sources = json::required<std::vector<FindingSource>>(json, "sources"),
        .status = json::required<CompetitorStatus>(json, "status"),
        .rank = json::required<std::int64_t>(json, "rank"),
        .updatedAt = json::required<Date>(json, "updatedAt"),
    };
}

} // namespace bw
