#include "core/Exploration.h"

#include "base/JsonCoding.h"
#include "base/Text.h"
#include "core/Finding.h"

namespace bw {

BuilderProfile BuilderProfile::make(bool isSolo, std::vector<SurfaceKind> platforms, bool runsBackend,
                                    bool paysForMarketing, std::string notes) {
    return BuilderProfile{1, isSolo, std::move(platforms), runsBackend, paysForMarketing, std::move(notes)};
}

namespace {

std::string platformName(SurfaceKind kind) {
    switch (kind) {
    case SurfaceKind::iPhone: return "iPhone";
    case SurfaceKind::android: return "Android";
    case SurfaceKind::mac: return "Mac";
    case SurfaceKind::webApp: return "Web app";
    case SurfaceKind::website: return "Website";
    }
    return {};
}

} // namespace

std::string BuilderProfile::summary() const {
    std::vector<std::string> sentences;
    sentences.push_back(isSolo ? "Solo builder." : "Small team.");
    if (!platforms.empty()) {
        std::vector<std::string> names;
        for (SurfaceKind kind : platforms) names.push_back(platformName(kind));
        sentences.push_back("Ships on: " + text::join(names, ", ") + ".");
    }
    sentences.push_back(runsBackend ? "Willing to run a backend." : "Prefers not to run a backend.");
    sentences.push_back(paysForMarketing ? "Willing to pay for marketing."
                                         : "Relies on organic growth, with no paid marketing.");
    if (!notes.empty()) sentences.push_back(notes);
    return text::join(sentences, " ");
}

Json encodeJson(const BuilderProfile& p) {
    Json object = Json::object();
    json::put(object, "id", p.id);
    json::put(object, "isSolo", p.isSolo);
    json::put(object, "platforms", p.platforms);
    json::put(object, "runsBackend", p.runsBackend);
    json::put(object, "paysForMarketing", p.paysForMarketing);
    json::put(object, "notes", p.notes);
    return object;
}

BuilderProfile decodeJson(const Json& json, JsonTag<BuilderProfile>) {
    return BuilderProfile{
        .id = json::required<std::int64_t>(json, "id"),
        .isSolo = json::required<bool>(json, "isSolo"),
        .platforms = json::required<std::vector<SurfaceKind>>(json, "platforms"),
        .runsBackend = json::required<bool>(json, "runsBackend"),
        .paysForMarketing = json::required<bool>(json, "paysForMarketing"),
        .notes = json::required<std::string>(json, "notes"),
    };
}

Exploration Exploration::fromDraft(const Uuid& id, const NicheDraft& draft, std::vector<Uuid> productIDs,
                                   bool isShared, Date createdAt) {
    return Exploration{
        .id = id,
        .category = text::trimWhitespaceAndNewlines(draft.category),
        .niche = text::trimWhitespaceAndNewlines(draft.niche),
        .description = text::trimWhitespaceAndNewlines(draft.description),
        .productIDs = std::move(productIDs),
        .isShared = isShared,
        .createdAt = createdAt,
    };
}

Json encodeJson(const Exploration& e) {
    Json object = Json::object();
    json::put(object, "id", e.id);
    json::put(object, "category", e.category);
    json::put(object, "niche", e.niche);
    json::put(object, "description", e.description);
    json::put(object, "productIDs", e.productIDs);
    json::put(object, "isShared", e.isShared);
    json::put(object, "createdAt", e.createdAt);
    return object;
}

Exploration decodeJson(const Json& json, JsonTag<Exploration>) {
    return Exploration{
        .id = json::required<Uuid>(json, "id"),
        .category = json::required<std::string>(json, "category"),
        .niche = json::required<std::string>(json, "niche"),
        .description = json::required<std::string>(json, "description"),
        .productIDs = json::required<std::vector<Uuid>>(json, "productIDs"),
        .isShared = json::required<bool>(json, "isShared"),
        .createdAt = json::required<Date>(json, "createdAt"),
    };
}

Json encodeJson(const ReviewQuote& q) {
    Json object = Json::object();
    json::put(object, "app", q.app);
    json::put(object, "rating", q.rating);
    json::put(object, "text", q.text);
    return object;
}

ReviewQuote decodeJson(const Json& json, JsonTag<ReviewQuote>) {
    return ReviewQuote{
        .app = json::required<std::string>(json, "app"),
        .rating = json::required<std::int64_t>(json, "rating"),
        .text = json::required<std::string>(json, "text"),
    };
}

std::string_view storedValue(EvidenceKind kind) {
    switch (kind) {
    case EvidenceKind::official: return "official";
    case EvidenceKind::listing: return "listing";
    case EvidenceKind::reviews: return "reviews";
    case EvidenceKind::community: return "community";
    case EvidenceKind::press: return "press";
    case EvidenceKind::other: return "other";
    }
    return {};
}

std::optional<EvidenceKind> parseEvidenceKind(std::string_view text) { return parseStored<EvidenceKind>(text); }

std::string title(EvidenceKind kind) {
    switch (kind) {
    case EvidenceKind::official: return "Official";
    case EvidenceKind::listing: return "Store listing";
    case EvidenceKind::reviews: return "User reviews";
    case EvidenceKind::community: return "Community";
    case EvidenceKind::press: return "Press";
    case EvidenceKind::other: return "Other";
    }
    return {};
}

std::optional<Url> EvidenceSource::link() const { return webURLOf(url); }

Json encodeJson(const EvidenceSource& s) {
    Json object = Json::object();
    json::put(object, "title", s.title);
    json::put(object, "url", s.url);
    json::put(object, "kind", s.kind);
    return object;
}

EvidenceSource decodeJson(const Json& json, JsonTag<EvidenceSource>) {
    return EvidenceSource{
        .title = json::required<std::string>(json, "title"),
        .url = json::required<std::string>(json, "url"),
        .kind = json::required<EvidenceKind>(json, "kind"),
    };
}

Json encodeJson(const MarketSegment& s) {
    Json object = Json::object();
    json::put(object, "id", s.id);
    json::put(object, "explorationID", s.explorationID);
    json::put(object, "name", s.name);
    json::put(object, "audience", s.audience);
    json::put(object, "jobToBeDone", s.jobToBeDone);
    json::put(object, "whoServesIt", s.whoServesIt);
    json::put(object, "demand", s.demand);
    json::put(object, "demandReason", s.demandReason);
    json::put(object, "crowding", s.crowding);
    json::put(object, "isOwnerPresent", s.isOwnerPresent);
    json::put(object, "sources", s.sources);
    json::put(object, "isStarred", s.isStarred);
    json::put(object, "researchedAt", s.researchedAt);
    json::put(object, "rank", s.rank);
    json::put(object, "reviewsRead", s.reviewsRead);
    json::put(object, "reviewApps", s.reviewApps);
    json::put(object, "ownerDirection", s.ownerDirection);
    return object;
}

MarketSegment decodeJson(const Json& json, JsonTag<MarketSegment>) {
    return MarketSegment{
        .id = json::required<Uuid>(json, "id"),
        .explorationID = json::required<Uuid>(json, "explorationID"),
        .name = json::required<std::string>(json, "name"),
        .audience = json::required<std::string>(json, "audience"),
        .jobToBeDone = json::required<std::string>(json, "jobToBeDone"),
        .whoServesIt = json::required<std::vector<std::string>>(json, "whoServesIt"),
        .demand = json::required<RatingLevel>(json, "demand"),
        .demandReason = json::required<std::string>(json, "demandReason"),
        .crowding = json::required<RatingLevel>(json, "crowding"),
        .isOwnerPresent = json::required<bool>(json, "isOwnerPresent"),
        .sources = json::required<std::vector<EvidenceSource>>(json, "sources"),
        .isStarred = json::required<bool>(json, "isStarred"),
        .researchedAt = json::optional<Date>(json, "researchedAt"),
        .rank = json::required<std::int64_t>(json, "rank"),
        .reviewsRead = json::optional<std::int64_t>(json, "reviewsRead"),
        .reviewApps = json::optional<std::vector<std::string>>(json, "reviewApps"),
        .ownerDirection = json::optional<std::string>(json, "ownerDirection"),
    };
}

} // namespace bw
