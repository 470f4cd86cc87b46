#pragma once

#include "base/BoxedOptional.h"
#include "base/Date.h"
#include "base/Json.h"
#include "base/Uuid.h"
#include "core/EUMarket.h"
#include "core/Finding.h"
#include "core/GrowthChannel.h"
#include "core/PromptSource.h"
#include "core/RecommendationVocabulary.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

struct RefinedIdea;

// One proposed change to a product, with everything the owner later decides about it. The model holds every
// open one, so the fields stand in the order that leaves the least padding between them, and what most
// recommendations lack (the notes, the idea's assessment, the decision dates, the brief) is boxed: absent,
// each costs a pointer.
struct Recommendation {
    Uuid id;
    Uuid productID;
    // The research run that proposed it; absent for the owner's own ideas.
    std::optional<Uuid> runID;
    RecommendationKind kind = RecommendationKind::newCapability;
    RecommendationHorizon horizon = RecommendationHorizon::nextRelease;
    RecommendationOrigin origin = RecommendationOrigin::goalLedResearch;
    bool isSpeculative = false;
    RatingLevel userImpact = RatingLevel::medium;
    RatingLevel confidence = RatingLevel::medium;
    RatingLevel effort = RatingLevel::medium;
    RecommendationStatus status = RecommendationStatus::proposed;
    // A later research run added evidence while it was parked.
    bool hasNewEvidence = false;
    // The owner's idea and the owner's context as an AI's words placed them (a recommendation made from a
    // concept brief keeps the concept's title and brief there), until the owner rewrites the context.
    bool ownerIdeaByAI = false;
    bool ownerContextByAI = false;
    std::optional<RatingLevel> parkedPriority;
    std::optional<RatingLevel> ideaFit;
    std::optional<RatingLevel> ideaRisk;
    std::optional<DeclineReason> declineReason;
    std::optional<GrowthChannel> growthChannel;
    // Absent: the product's own answer applies.
    std::optional<EUMarket> euMarket;
    std::string title;
    std::string goalLink;
    std::string problem;
    std::string proposedChange;
    // Findings, user themes, experience findings and competitors that support it, in order.
    std::vector<Uuid> evidenceIDs;
    Date createdAt;
    // The owner's own position on the board, 0 first.
    std::optional<std::int64_t> ownerRank;
    BoxedOptional<std::string> parkedNote;
    // When it was first parked.
    BoxedOptional<Date> parkedAt;
    // The design-brief lineage started from it; present means a brief exists.
    BoxedOptional<Uuid> briefLineageID;
    BoxedOptional<std::string> ownerIdea;
    BoxedOptional<std::string> ideaAssessment;
    BoxedOptional<std::vector<std::string>> ideaRisks;
    BoxedOptional<std::string> declineNote;
    BoxedOptional<Date> declinedAt;
    BoxedOptional<std::string> cheapestTest;
    BoxedOptional<std::string> howToMeasure;
    // The exact name of an existing capability the change improves.
    BoxedOptional<std::string> improvesCapability;
    // Set by the audit against the product's capabilities when the product may already do this.
    BoxedOptional<std::string> possiblyBuilt;
    // The notes the owner gave when last adjusting it.
    BoxedOptional<std::string> ownerContext;
    // The suggestion as first made, kept at the first adjustment.
    BoxedOptional<std::string> originalSuggestion;
    BoxedOptional<Date> adjustedAt;
    // Key of the outside item it was made from (a launch-plan action, or "concept:" + an opportunity id).
    BoxedOptional<std::string> externalID;

    bool operator==(const Recommendation&) const = default;

    // The owner's idea and context as prompts take them: the owner's, or the AI's where a concept's words
    // stand in them. Absent when the field is.
    std::optional<OwnerOrAIText> ownerIdeaText() const { return written(ownerIdea, ownerIdeaByAI); }
    std::optional<OwnerOrAIText> ownerContextText() const { return written(ownerContext, ownerContextByAI); }

    // The adjust sheet's notes (prefilled with the context) as prompts take them: the AI's while they are the
    // context an AI wrote, as it stands; the owner's once the owner changed them.
    OwnerOrAIText notesText(std::string_view notes) const;

    bool hasBrief() const { return briefLineageID.has_value(); }
    bool wasAdjusted() const { return adjustedAt.has_value(); }
    // Still open to the owner's adjustment: no brief and not declined.
    bool canAdjust() const;
    bool canMove(RecommendationStatus to) const;

    // A new recommendation of origin ownerIdea made from the owner's idea text and its refined form. The
    // priority is used only for the status parked (medium when none is given).
    static Recommendation fromOwnerIdea(const Uuid& id, const Uuid& productID, std::string_view ownerIdea,
                                        const RefinedIdea& refined, RecommendationStatus status,
                                        std::optional<RatingLevel> parkedPriority, Date createdAt);

    // A copy changed by the owner's adjustment; the recommendation itself is left as it is. The context the
    // AI wrote stays the AI's when the owner's notes leave it as it was.
    Recommendation adjusted(const RefinedIdea& idea, std::string_view ownerContext, Date at) const;

private:
    static std::optional<OwnerOrAIText> written(const BoxedOptional<std::string>& text, bool byAI);
    // Whether the notes are the context an AI wrote, left as it was (blanks at the ends aside).
    bool keepsAIContext(std::string_view notes) const;
};

Json encodeJson(const Recommendation& recommendation);
Recommendation decodeJson(const Json& json, JsonTag<Recommendation>);

// An idea sharpened so it is ready for a design brief, with the AI's candid assessment of it. Never
// stored; only its effect on a recommendation survives.
struct RefinedIdea {
    static constexpr std::size_t titleLimit = 80;

    std::string title;
    RecommendationKind kind = RecommendationKind::newCapability;
    RecommendationHorizon horizon = RecommendationHorizon::nextRelease;
    bool isSpeculative = false;
    std::string goalLink;
    std::string problem;
    std::string proposedChange;
    std::vector<Uuid> evidenceIDs;
    RatingLevel userImpact = RatingLevel::medium;
    RatingLevel confidence = RatingLevel::medium;
    RatingLevel effort = RatingLevel::medium;
    std::optional<RatingLevel> fit;
    std::optional<RatingLevel> risk;
    std::string assessment;
    std::vector<std::string> risks;
    // The exact title of an already listed item that covers similar ground, or empty.
    std::string overlapsWith;

    bool operator==(const RefinedIdea&) const = default;

    // The draft's texts as prompts take them when it is revised: an AI wrote them.
    AIText titleText() const { return AIText::of(title); }
    AIText goalLinkText() const { return AIText::of(goalLink); }
    AIText problemText() const { return AIText::of(problem); }
    AIText proposedChangeText() const { return AIText::of(proposedChange); }

    // Prefilled from a recommendation, for the adjust sheet. Nothing is trimmed.
    static RefinedIdea from(const Recommendation& recommendation);
    // The owner's idea saved without the AI: the trimmed text's first 80 characters as the title, the whole
    // trimmed text as the proposed change, a new capability for the next release, medium ratings.
    static RefinedIdea fromIdeaText(std::string_view ideaText);
};

// One resolved piece of the evidence behind a recommendation, for its Markdown. Not stored.
struct RecommendationEvidence {
    std::string label;
    std::string title;
    std::string detail;
    std::vector<FindingSource> sources;

    bool operator==(const RecommendationEvidence&) const = default;
};

// The recommendation as Markdown, for copying from the inspector. `productName` is "Product" when the
// product cannot be found.
std::string markdown(const Recommendation& recommendation, std::string_view productName,
                     const std::vector<RecommendationEvidence>& evidence);

// The board order of recommendations waiting for a decision, and the owner's drag to reorder them.
namespace PriorityOrder {

// Ranked first (lower rank first), then higher user impact, then newer; a stable sort.
std::vector<Recommendation> sorted(std::vector<Recommendation> recommendations);
// True when `a` stands before `b` in that order (neither before the other: they keep the order they had).
bool comesFirst(const Recommendation& a, const Recommendation& b);
// `moved` placed directly before the first occurrence of `target`; the list unchanged when the two are the
// same or either is missing.
std::vector<Uuid> moving(const Uuid& moved, const Uuid& target, const std::vector<Uuid>& ids);

} // namespace PriorityOrder

} // namespace bw
