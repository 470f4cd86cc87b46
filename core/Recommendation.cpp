#include "core/Recommendation.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"
#include "base/Text.h"
#include "core/PriorityOrderKey.h"

#include <algorithm>

namespace bw {

namespace {

std::string trimmed(std::string_view text) { return text::trimWhitespaceAndNewlines(text); }

std::optional<std::string> presentUnlessEmpty(std::string value) {
    if (value.empty()) return std::nullopt;
    return value;
}

// Appends each id of `added` that `ids` does not hold yet, in order; returns how many were added.
std::size_t appendMissing(std::vector<Uuid>& ids, const std::vector<Uuid>& added) {
    std::size_t count = 0;
    for (const Uuid& id : added) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
            ids.push_back(id);
            ++count;
        }
    }
    return count;
}

} // namespace

bool Recommendation::canAdjust() const { return !hasBrief() && status != RecommendationStatus::declined; }

bool Recommendation::canMove(RecommendationStatus to) const { return status != to && !hasBrief(); }

Recommendation Recommendation::fromOwnerIdea(const Uuid& id, const Uuid& productID, std::string_view ownerIdea,
                                             const RefinedIdea& refined, RecommendationStatus status,
                                             std::optional<RatingLevel> parkedPriority, Date createdAt) {
    Recommendation recommendation;
    recommendation.id = id;
    recommendation.productID = productID;
    recommendation.title = trimmed(refined.title);
    recommendation.kind = refined.kind;
    recommendation.horizon = refined.horizon;
    recommendation.origin = RecommendationOrigin::ownerIdea;
    recommendation.isSpeculative = refined.isSpeculative;
    recommendation.goalLink = trimmed(refined.goalLink);
    recommendation.problem = trimmed(refined.problem);
    recommendation.proposedChange = trimmed(refined.proposedChange);
    recommendation.evidenceIDs = refined.evidenceIDs;
    recommendation.userImpact = refined.userImpact;
    recommendation.confidence = refined.confidence;
    recommendation.effort = refined.effort;
    recommendation.status = status;
    recommendation.createdAt = createdAt;
    recommendation.ownerIdea = trimmed(ownerIdea);
    recommendation.ideaFit = refined.fit;
    recommendation.ideaRisk = refined.risk;
    recommendation.ideaAssessment = presentUnlessEmpty(refined.assessment);
    if (!refined.risks.empty()) recommendation.ideaRisks = refined.risks;
    if (status == RecommendationStatus::parked) {
        recommendation.parkedPriority = parkedPriority.value_or(RatingLevel::medium);
        recommendation.parkedAt = createdAt;
    }
    return recommendation;
}

Recommendation Recommendation::adjusted(const RefinedIdea& idea, std::string_view context, Date at) const {
    Recommendation copy = *this;
    if (!copy.originalSuggestion) {
        std::vector<std::string> parts;
        if (!copy.title.empty()) parts.push_back(copy.title);
        if (!copy.proposedChange.empty()) parts.push_back(copy.proposedChange);
        copy.originalSuggestion = text::join(parts, "\n\n");
    }
    if (std::string newTitle = trimmed(idea.title); !newTitle.empty()) copy.title = std::move(newTitle);
    copy.kind = idea.kind;
    copy.horizon = idea.horizon;
    copy.isSpeculative = idea.isSpeculative;
    copy.goalLink = trimmed(idea.goalLink);
    copy.problem = trimmed(idea.problem);
    if (std::string change = trimmed(idea.proposedChange); !change.empty()) copy.proposedChange = std::move(change);
    appendMissing(copy.evidenceIDs, idea.evidenceIDs);
    copy.userImpact = idea.userImpact;
    copy.confidence = idea.confidence;
    copy.effort = idea.effort;
    if (idea.fit && idea.risk) {
        copy.ideaFit = idea.fit;
        copy.ideaRisk = idea.risk;
        copy.ideaAssessment = presentUnlessEmpty(idea.assessment);
        copy.ideaRisks = idea.risks.empty() ? std::nullopt : std::optional(idea.risks);
    }
    copy.ownerContext = presentUnlessEmpty(trimmed(context));
    copy.ownerContextByAI = copy.ownerContext && keepsAIContext(context);
    copy.adjustedAt = at;
    return copy;
}

std::optional<OwnerOrAIText> Recommendation::written(const BoxedOptional<std::string>& text, bool byAI) {
    if (!text) return std::nullopt;
    if (byAI) return AIText::of(*text);
    return OwnerText::of(*text);
}

bool Recommendation::keepsAIContext(std::string_view notes) const {
    return ownerContextByAI && ownerContext && trimmed(*ownerContext) == trimmed(notes);
}

OwnerOrAIText Recommendation::notesText(std::string_view notes) const {
    if (keepsAIContext(notes)) return AIText::of(notes);
    return OwnerText::of(notes);
}

RefinedIdea RefinedIdea::from(const Recommendation& recommendation) {
    return RefinedIdea{
        .title = recommendation.title,
        .kind = recommendation.kind,
        .horizon = recommendation.horizon,
        .isSpeculative = recommendation.isSpeculative,
        .goalLink = recommendation.goalLink,
        .problem = recommendation.problem,
        .proposedChange = recommendation.proposedChange,
        .evidenceIDs = recommendation.evidenceIDs,
        .userImpact = recommendation.userImpact,
        .confidence = recommendation.confidence,
        .effort = recommendation.effort,
        .fit = recommendation.ideaFit,
        .risk = recommendation.ideaRisk,
        .assessment = recommendation.ideaAssessment.value_or(std::string()),
        .risks = recommendation.ideaRisks.value_or(std::vector<std::string>()),
        .overlapsWith = {},
    };
}

RefinedIdea RefinedIdea::fromIdeaText(std::string_view ideaText) {
    const std::string idea = trimmed(ideaText);
    return RefinedIdea{
        .title = text::truncateGraphemes(idea, titleLimit),
        .kind = RecommendationKind::newCapability,
        .horizon = RecommendationHorizon::nextRelease,
        .isSpeculative = false,
        .goalLink = {},
        .problem = {},
        .proposedChange = idea,
        .evidenceIDs = {},
        .userImpact = RatingLevel::medium,
        .confidence = RatingLevel::medium,
        .effort = RatingLevel::medium,
        .fit = std::nullopt,
        .risk = std::nullopt,
        .assessment = {},
        .risks = {},
        .overlapsWith = {},
    };
}

// ---- Markdown ----

namespace {

constexpr std::string_view dot = " \u00B7 ";

void addSection(std::vector<std::string>& blocks, std::string_view heading, std::string_view body) {
    if (body.empty()) return;
    std::string block = "## ";
    block += heading;
    block += "\n\n";
    block += body;
    blocks.push_back(std::move(block));
}

void addOptionalSection(std::vector<std::string>& blocks, std::string_view heading,
                        const std::optional<std::string>& body) {
    if (body) addSection(blocks, heading, *body);
}

std::string evidenceEntry(const RecommendationEvidence& item) {
    std::string entry = "- **" + item.title + "** (" + item.label + ")";
    if (!item.detail.empty()) entry += ": " + item.detail;
    for (const FindingSource& source : item.sources) {
        if (!source.webURL()) continue;
        entry += "\n  - [";
        entry += source.title.empty() ? source.url : source.title;
        entry += "](" + source.url + ")";
        if (source.isOfficial == true) entry += " (official)";
    }
    return entry;
}

} // namespace

std::string markdown(const Recommendation& recommendation, std::string_view productName,
                     const std::vector<RecommendationEvidence>& evidence) {
    std::vector<std::string> blocks;
    blocks.push_back("# " + recommendation.title);

    std::vector<std::string> facts{std::string(productName), title(recommendation.kind), title(recommendation.horizon),
                                   title(recommendation.origin)};
    if (recommendation.isSpeculative) facts.emplace_back("Speculative");
    blocks.push_back(text::join(facts, dot));

    addOptionalSection(blocks, "Original idea", recommendation.ownerIdea);
    addSection(blocks, "Why this matters", recommendation.problem);
    addSection(blocks, "Serves the goal", recommendation.goalLink);
    addSection(blocks, "Proposed change", recommendation.proposedChange);
    addOptionalSection(blocks, "Your notes", recommendation.ownerContext);
    addOptionalSection(blocks, "Original suggestion", recommendation.originalSuggestion);
    if (!evidence.empty()) {
        std::vector<std::string> entries;
        for (const RecommendationEvidence& item : evidence) entries.push_back(evidenceEntry(item));
        addSection(blocks, "Evidence", text::join(entries, "\n"));
    }
    addOptionalSection(blocks, "Cheapest test", recommendation.cheapestTest);
    addOptionalSection(blocks, "How to measure it", recommendation.howToMeasure);

    std::string ratings = "Impact: " + title(recommendation.userImpact);
    ratings += std::string(dot) + "Confidence: " + title(recommendation.confidence);
    ratings += std::string(dot) + "Effort: " + title(recommendation.effort);
    blocks.push_back(std::move(ratings));

    if (recommendation.ideaFit && recommendation.ideaRisk) {
        std::string view = "## Brackenwright's view\n\n";
        view += fitLabel(*recommendation.ideaFit) + std::string(dot) + riskLabel(*recommendation.ideaRisk);
        if (recommendation.ideaAssessment) view += "\n\n" + *recommendation.ideaAssessment;
        if (recommendation.ideaRisks) {
            std::vector<std::string> lines;
            for (const std::string& risk : *recommendation.ideaRisks) lines.push_back("- " + risk);
            view += "\n\n" + text::join(lines, "\n");
        }
        blocks.push_back(std::move(view));
    }
    return text::join(blocks, "\n\n");
}

// ---- Board order ----

namespace PriorityOrder {

bool Key::operator<(const Key& other) const {
    if (ranked != other.ranked) return ranked;
    if (rank != other.rank) return rank < other.rank;
    if (impact != other.impact) return impact > other.impact;
    return createdAt > other.createdAt;
}

Key keyOf(const Recommendation& recommendation) {
    return {recommendation.ownerRank.has_value(), recommendation.ownerRank.value_or(0),
            ratingPosition(recommendation.userImpact), recommendation.createdAt};
}

bool comesFirst(const Recommendation& a, const Recommendation& b) { return keyOf(a) < keyOf(b); }

std::vector<Recommendation> sorted(std::vector<Recommendation> recommendations) {
    std::stable_sort(recommendations.begin(), recommendations.end(), comesFirst);
    return recommendations;
}

std::vector<Uuid> moving(const Uuid& moved, const Uuid& target, const std::vector<Uuid>& ids) {
    if (moved == target) return ids;
    auto contains = [&ids](const Uuid& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    if (!contains(moved) || !contains(target)) return ids;
    std::vector<Uuid> order;
    order.reserve(ids.size());
    for (const Uuid& id : ids) {
        if (id != moved) order.push_back(id);
    }
    order.insert(std::find(order.begin(), order.end(), target), moved);
    return order;
}

} // namespace PriorityOrder

// ---- JSON ----

constexpr std::tuple recommendationFields{
    json::field("id", &Recommendation::id),
    json::field("productID", &Recommendation::productID),
    json::field("runID", &Recommendation::runID),
    json::field("title", &Recommendation::title),
    json::field("kind", &Recommendation::kind),
    json::field("horizon", &Recommendation::horizon),
    json::field("origin", &Recommendation::origin),
    json::field("isSpeculative", &Recommendation::isSpeculative),
    json::field("goalLink", &Recommendation::goalLink),
    json::field("problem", &Recommendation::problem),
    json::field("proposedChange", &Recommendation::proposedChange),
    json::field("evidenceIDs", &Recommendation::evidenceIDs),
    json::field("userImpact", &Recommendation::userImpact),
    json::field("confidence", &Recommendation::confidence),
    json::field("effort", &Recommendation::effort),
    json::field("status", &Recommendation::status),
    json::field("createdAt", &Recommendation::createdAt),
    json::field("ownerRank", &Recommendation::ownerRank),
    json::field("parkedPriority", &Recommendation::parkedPriority),
    json::field("parkedNote", &Recommendation::parkedNote),
    json::field("parkedAt", &Recommendation::parkedAt),
    json::field("hasNewEvidence", &Recommendation::hasNewEvidence),
    json::field("briefLineageID", &Recommendation::briefLineageID),
    json::field("ownerIdea", &Recommendation::ownerIdea),
    json::field("ideaFit", &Recommendation::ideaFit),
    json::field("ideaRisk", &Recommendation::ideaRisk),
    json::field("ideaAssessment", &Recommendation::ideaAssessment),
    json::field("ideaRisks", &Recommendation::ideaRisks),
    json::field("declineReason", &Recommendation::declineReason),
    json::field("declineNote", &Recommendation::declineNote),
    json::field("declinedAt", &Recommendation::declinedAt),
    json::field("growthChannel", &Recommendation::growthChannel),
    json::field("cheapestTest", &Recommendation::cheapestTest),
    json::field("howToMeasure", &Recommendation::howToMeasure),
    json::field("improvesCapability", &Recommendation::improvesCapability),
    json::field("possiblyBuilt", &Recommendation::possiblyBuilt),
    json::field("ownerContext", &Recommendation::ownerContext),
    json::field("originalSuggestion", &Recommendation::originalSuggestion),
    json::field("adjustedAt", &Recommendation::adjustedAt),
    json::field("euMarket", &Recommendation::euMarket),
    json::field("externalID", &Recommendation::externalID),
    json::field("ownerIdeaByAI", &Recommendation::ownerIdeaByAI),
    json::field("ownerContextByAI", &Recommendation::ownerContextByAI),
};

Json encodeJson(const Recommendation& r) { return json::encodeFields(r, recommendationFields); }

Recommendation decodeJson(const Json& j, JsonTag<Recommendation>) {
    return json::decodeFields(j, recommendationFields);
}

} // namespace bw
