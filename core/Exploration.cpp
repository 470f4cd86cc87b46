#include "core/Exploration.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"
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

constexpr std::tuple builderProfileFields{
    json::field("id", &BuilderProfile::id),
    json::field("isSolo", &BuilderProfile::isSolo),
    json::field("platforms", &BuilderProfile::platforms),
    json::field("runsBackend", &BuilderProfile::runsBackend),
    json::field("paysForMarketing", &BuilderProfile::paysForMarketing),
    json::field("notes", &BuilderProfile::notes),
};

Json encodeJson(const BuilderProfile& p) { return json::encodeFields(p, builderProfileFields); }

BuilderProfile decodeJson(const Json& json, JsonTag<BuilderProfile>) {
    return json::decodeFields(json, builderProfileFields);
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

constexpr std::tuple explorationFields{
    json::field("id", &Exploration::id),
    json::field("category", &Exploration::category),
    json::field("niche", &Exploration::niche),
    json::field("description", &Exploration::description),
    json::field("productIDs", &Exploration::productIDs),
    json::field("isShared", &Exploration::isShared),
    json::field("createdAt", &Exploration::createdAt),
};

Json encodeJson(const Exploration& e) { return json::encodeFields(e, explorationFields); }

Exploration decodeJson(const Json& json, JsonTag<Exploration>) { return json::decodeFields(json, explorationFields); }

constexpr std::tuple reviewQuoteFields{
    json::field("app", &ReviewQuote::app),
    json::field("rating", &ReviewQuote::rating),
    json::field("text", &ReviewQuote::text),
};

Json encodeJson(const ReviewQuote& q) { return json::encodeFields(q, reviewQuoteFields); }

ReviewQuote decodeJson(const Json& json, JsonTag<ReviewQuote>) { return json::decodeFields(json, reviewQuoteFields); }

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

constexpr std::tuple evidenceSourceFields{
    json::field("title", &EvidenceSource::title),
    json::field("url", &EvidenceSource::url),
    json::field("kind", &EvidenceSource::kind),
};

Json encodeJson(const EvidenceSource& s) { return json::encodeFields(s, evidenceSourceFields); }

EvidenceSource decodeJson(const Json& json, JsonTag<EvidenceSource>) {
    return json::decodeFields(json, evidenceSourceFields);
}

constexpr std::tuple marketSegmentFields{
    json::field("id", &MarketSegment::id),
    json::field("explorationID", &MarketSegment::explorationID),
    json::field("name", &MarketSegment::name),
    json::field("audience", &MarketSegment::audience),
    json::field("jobToBeDone", &MarketSegment::jobToBeDone),
    json::field("whoServesIt", &MarketSegment::whoServesIt),
    json::field("demand", &MarketSegment::demand),
    json::field("demandReason", &MarketSegment::demandReason),
    json::field("crowding", &MarketSegment::crowding),
    json::field("isOwnerPresent", &MarketSegment::isOwnerPresent),
    json::field("sources", &MarketSegment::sources),
    json::field("isStarred", &MarketSegment::isStarred),
    json::field("researchedAt", &MarketSegment::researchedAt),
    json::field("rank", &MarketSegment::rank),
    json::field("reviewsRead", &MarketSegment::reviewsRead),
    json::field("reviewApps", &MarketSegment::reviewApps),
    json::field("ownerDirection", &MarketSegment::ownerDirection),
    json::field("reviewStoreUnreached", &MarketSegment::reviewStoreUnreached),
};

Json encodeJson(const MarketSegment& s) { return json::encodeFields(s, marketSegmentFields); }

MarketSegment decodeJson(const Json& json, JsonTag<MarketSegment>) {
    return json::decodeFields(json, marketSegmentFields);
}

} // namespace bw
