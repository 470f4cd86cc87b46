#pragma once

#include "base/Date.h"
#include "base/Enum.h"
#include "base/Json.h"
#include "base/Url.h"
#include "base/Uuid.h"
#include "core/PromptSource.h"
#include "core/RecommendationVocabulary.h"
#include "core/SurfaceKind.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// What the owner can build; keeps the Explorer's proposals within reach. One row, id 1.
struct BuilderProfile {
    std::int64_t id = 1;
    bool isSolo = true;
    // The platforms the owner ships on, in the owner's order.
    std::vector<SurfaceKind> platforms;
    bool runsBackend = false;
    bool paysForMarketing = false;
    // As typed.
    std::string notes;

    bool operator==(const BuilderProfile&) const = default;

    // A profile with id 1.
    static BuilderProfile make(bool isSolo, std::vector<SurfaceKind> platforms, bool runsBackend,
                               bool paysForMarketing, std::string notes);

    // The profile as sentences, for AI prompts and the Explorer screen.
    std::string summary() const;
};

Json encodeJson(const BuilderProfile& profile);
BuilderProfile decodeJson(const Json& json, JsonTag<BuilderProfile>);

// A proposed niche shown for confirmation before an exploration is saved. Never stored.
struct NicheDraft {
    std::string category;
    std::string niche;
    std::string description;

    bool operator==(const NicheDraft&) const = default;
};

// One exploration of a market niche, or a look across the portfolio.
struct Exploration {
    Uuid id;
    std::string category;
    // The exploration's title.
    std::string niche;
    std::string description;
    std::vector<Uuid> productIDs;
    // true: a look across the portfolio for opportunities that connect products; false: a niche mapped into
    // segments.
    bool isShared = false;
    Date createdAt;

    bool operator==(const Exploration&) const = default;

    // The category, niche and description as prompts take them: an AI drafted them and the owner confirmed.
    AIText categoryText() const { return AIText::of(category); }
    AIText nicheText() const { return AIText::of(niche); }
    AIText descriptionText() const { return AIText::of(description); }

    // An exploration of a confirmed draft; the draft's texts are trimmed of whitespace and newlines.
    static Exploration fromDraft(const Uuid& id, const NicheDraft& draft, std::vector<Uuid> productIDs, bool isShared,
                                 Date createdAt);
};

Json encodeJson(const Exploration& exploration);
Exploration decodeJson(const Json& json, JsonTag<Exploration>);

// A public review of a rival app that supports an opportunity.
struct ReviewQuote {
    std::string app;
    std::int64_t rating = 0;
    std::string text;

    bool operator==(const ReviewQuote&) const = default;
};

Json encodeJson(const ReviewQuote& quote);
ReviewQuote decodeJson(const Json& json, JsonTag<ReviewQuote>);

// The kind of an evidence source.
enum class EvidenceKind { official, listing, reviews, community, press, other };

template <>
inline constexpr std::array allCases<EvidenceKind> = {EvidenceKind::official,  EvidenceKind::listing,
                                                      EvidenceKind::reviews,   EvidenceKind::community,
                                                      EvidenceKind::press,     EvidenceKind::other};

std::string_view storedValue(EvidenceKind kind);
std::optional<EvidenceKind> parseEvidenceKind(std::string_view text);
std::string title(EvidenceKind kind);

// A link an AI relied on.
struct EvidenceSource {
    std::string title;
    // Exactly as received; checked only when opened.
    std::string url;
    EvidenceKind kind = EvidenceKind::other;

    bool operator==(const EvidenceSource&) const = default;

    // The address when it is an http or https address with a host (the same rule as a finding source's).
    std::optional<Url> link() const;
};

Json encodeJson(const EvidenceSource& source);
EvidenceSource decodeJson(const Json& json, JsonTag<EvidenceSource>);

// One segment of a niche exploration.
struct MarketSegment {
    Uuid id;
    Uuid explorationID;
    std::string name;
    std::string audience;
    std::string jobToBeDone;
    // Real products that serve it today.
    std::vector<std::string> whoServesIt;
    RatingLevel demand = RatingLevel::medium;
    std::string demandReason;
    RatingLevel crowding = RatingLevel::medium;
    bool isOwnerPresent = false;
    std::vector<EvidenceSource> sources;
    // Opportunity research runs on starred segments.
    bool isStarred = false;
    // When opportunity research last finished; absent: not researched yet.
    std::optional<Date> researchedAt;
    // 0 for the most promising.
    std::int64_t rank = 0;
    std::optional<std::int64_t> reviewsRead;
    std::optional<std::vector<std::string>> reviewApps;
    // The owner's own steer for the next research.
    std::optional<std::string> ownerDirection;
    // True when the last research went on without competitors' reviews because the App Store couldn't be
    // reached; absent otherwise.
    std::optional<bool> reviewStoreUnreached;

    bool operator==(const MarketSegment&) const = default;
};

Json encodeJson(const MarketSegment& segment);
MarketSegment decodeJson(const Json& json, JsonTag<MarketSegment>);

} // namespace bw
