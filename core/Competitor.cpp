#include "core/Competitor.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"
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

constexpr std::tuple competitorFields{
    json::field("id", &Competitor::id),
    json::field("productID", &Competitor::productID),
    json::field("name", &Competitor::name),
    json::field("url", &Competitor::url),
    json::field("kind", &Competitor::kind),
    json::field("summary", &Competitor::summary),
    json::field("whyItCompetes", &Competitor::whyItCompetes),
    json::field("strengths", &Competitor::strengths),
    json::field("weaknesses", &Competitor::weaknesses),
    json::field("sources", &Competitor::sources),
    json::field("status", &Competitor::status),
    json::field("rank", &Competitor::rank),
    json::field("updatedAt", &Competitor::updatedAt),
};

Json encodeJson(const Competitor& c) { return json::encodeFields(c, competitorFields); }

Competitor decodeJson(const Json& json, JsonTag<Competitor>) { return json::decodeFields(json, competitorFields); }

} // namespace bw
