#include "core/Opportunity.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"
#include "base/Text.h"
#include "core/EUCompliancePack.h"
#include "core/Sentences.h"

#include <cstdint>
#include <cstdio>

namespace bw {

std::string_view storedValue(OpportunityKind kind) {
    switch (kind) {
    case OpportunityKind::expand: return "expand";
    case OpportunityKind::complementary: return "complementary";
    }
    return {};
}

std::optional<OpportunityKind> parseOpportunityKind(std::string_view text) {
    return parseStored<OpportunityKind>(text);
}

std::string title(OpportunityKind kind) {
    switch (kind) {
    case OpportunityKind::expand: return "Expand";
    case OpportunityKind::complementary: return "Complementary app";
    }
    return {};
}

std::string_view storedValue(OpportunityStatus status) {
    switch (status) {
    case OpportunityStatus::open: return "open";
    case OpportunityStatus::sentToProduct: return "sentToProduct";
    case OpportunityStatus::addedToPortfolio: return "addedToPortfolio";
    case OpportunityStatus::dismissed: return "dismissed";
    }
    return {};
}

std::optional<OpportunityStatus> parseOpportunityStatus(std::string_view text) {
    return parseStored<OpportunityStatus>(text);
}

std::string title(OpportunityStatus status) {
    switch (status) {
    case OpportunityStatus::open: return "Open";
    case OpportunityStatus::sentToProduct: return "Sent to a product";
    case OpportunityStatus::addedToPortfolio: return "Added to the portfolio";
    case OpportunityStatus::dismissed: return "Dismissed";
    }
    return {};
}

OpportunityBrief OpportunityBrief::make(std::string summary, std::string audience, std::string positioning,
                                        std::string differentiator, std::vector<std::string> firstVersion,
                                        std::vector<std::string> notInFirstVersion, std::string businessModel,
                                        std::vector<std::string> validationPlan, std::vector<std::string> risks,
                                        std::optional<std::vector<std::string>> euConsiderations) {
    OpportunityBrief brief;
    brief.summary = std::move(summary);
    brief.audience = std::move(audience);
    brief.positioning = std::move(positioning);
    brief.differentiator = std::move(differentiator);
    brief.firstVersion = std::move(firstVersion);
    brief.notInFirstVersion = std::move(notInFirstVersion);
    brief.businessModel = std::move(businessModel);
    brief.validationPlan = std::move(validationPlan);
    brief.risks = std::move(risks);
    brief.euConsiderations = std::move(euConsiderations);
    return brief;
}

constexpr std::tuple opportunityBriefFields{
    json::field("summary", &OpportunityBrief::summary),
    json::field("audience", &OpportunityBrief::audience),
    json::field("positioning", &OpportunityBrief::positioning),
    json::field("differentiator", &OpportunityBrief::differentiator),
    json::field("firstVersion", &OpportunityBrief::firstVersion),
    json::field("notInFirstVersion", &OpportunityBrief::notInFirstVersion),
    json::field("businessModel", &OpportunityBrief::businessModel),
    json::field("validationPlan", &OpportunityBrief::validationPlan),
    json::field("risks", &OpportunityBrief::risks),
    json::field("euConsiderations", &OpportunityBrief::euConsiderations),
    json::field("version", &OpportunityBrief::version),
    json::field("ownerNote", &OpportunityBrief::ownerNote),
    json::field("editedByOwner", &OpportunityBrief::editedByOwner),
    json::field("title", &OpportunityBrief::title),
    json::field("excerpts", &OpportunityBrief::excerpts),
    json::field("labelling", &OpportunityBrief::labelling),
};

Json encodeJson(const OpportunityBrief& b) { return json::encodeFields(b, opportunityBriefFields); }

OpportunityBrief decodeJson(const Json& json, JsonTag<OpportunityBrief>) {
    return json::decodeFields(json, opportunityBriefFields);
}

std::string Opportunity::titleForBrief(const OpportunityBrief& version) const {
    if (version.title) {
        std::string trimmed = text::trimWhitespaceAndNewlines(*version.title);
        if (!trimmed.empty()) return trimmed;
    }
    return title;
}

std::string Opportunity::displayTitle() const { return brief ? titleForBrief(*brief) : title; }

std::vector<OpportunityBrief> Opportunity::briefVersions() const {
    std::vector<OpportunityBrief> versions = earlierBriefs.value_or(std::vector<OpportunityBrief>{});
    if (brief) versions.push_back(*brief);
    return versions;
}

std::vector<std::string> Opportunity::ownerNotes() const {
    std::vector<std::string> notes;
    for (const auto& version : briefVersions()) {
        if (version.ownerNote && !version.ownerNote->empty()) notes.push_back(*version.ownerNote);
    }
    return notes;
}

std::string Opportunity::conceptKey() const { return "concept:" + id.text(); }

std::vector<EvidenceExcerpt> Opportunity::reviewExcerpts() const {
    std::vector<EvidenceExcerpt> excerpts;
    if (!reviewQuotes) return excerpts;
    for (const auto& quote : *reviewQuotes) {
        if (quote.text.empty()) continue;
        excerpts.push_back(reviewExcerpt(excerpts.size(), quote));
    }
    return excerpts;
}

EvidenceExcerpt Opportunity::reviewExcerpt(std::size_t position, const ReviewQuote& quote) {
    return EvidenceExcerpt::make("E" + std::to_string(position + 1), "quote:" + quote.app + ":" + textDigest(quote.text),
                                 UntrustedEvidence::Source::appStoreReview,
                                 quote.app + ", " + std::to_string(quote.rating) + " stars", quote.text);
}

std::string Opportunity::textDigest(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(hash));
    return buffer;
}

Opportunity Opportunity::revisingBrief(OpportunityBrief newBrief, std::optional<std::string> note,
                                       bool editedByOwner) const {
    Opportunity revised = *this;
    const std::int64_t previous = brief ? brief->versionNumber() : 0;
    newBrief.version = previous + 1;
    newBrief.ownerNote = std::move(note);
    newBrief.editedByOwner = editedByOwner ? std::optional<bool>(true) : std::nullopt;
    if (!newBrief.title) newBrief.title = brief ? brief->title : std::nullopt;
    if (brief) {
        auto earlier = earlierBriefs.value_or(std::vector<OpportunityBrief>{});
        earlier.push_back(*brief);
        revised.earlierBriefs = std::move(earlier);
    }
    revised.brief = std::move(newBrief);
    return revised;
}

std::optional<std::string> Opportunity::listSection(std::string_view heading, const std::vector<std::string>& items) {
    if (items.empty()) return std::nullopt;
    std::string section = "## " + std::string(heading) + "\n";
    for (const auto& item : items) section += "\n- " + item;
    return section;
}

std::optional<AIText> Opportunity::conceptBriefText() const {
    const std::optional<std::string> markdown = conceptBriefMarkdown();
    if (!markdown) return std::nullopt;
    return AIText::of(*markdown);
}

std::optional<std::string> Opportunity::conceptBriefMarkdown() const {
    if (!brief) return std::nullopt;
    const OpportunityBrief& b = *brief;
    const bool labelled = b.labelling == EvidenceLabelling::on;
    std::vector<std::string> blocks;
    const auto addList = [&](std::string_view heading, const std::vector<std::string>& items) {
        if (auto section = listSection(heading, items)) blocks.push_back(*section);
    };

    blocks.push_back("# " + displayTitle());
    if (labelled) blocks.emplace_back(UntrustedEvidence::codingAgentNote);
    blocks.push_back(b.summary);
    blocks.push_back("## Who it's for\n\n" + b.audience);
    blocks.push_back("## Positioning\n\n" + b.positioning);
    blocks.push_back("## What makes it different\n\n" + b.differentiator);
    addList("First version", b.firstVersion);
    addList("Not in the first version", b.notInFirstVersion);
    blocks.push_back("## Business model\n\n" + b.businessModel);
    blocks.push_back("## Cheapest test\n\n" + cheapestTest);
    addList("How to validate it", b.validationPlan);
    addList("Risks", b.risks);
    if (b.euConsiderations && !b.euConsiderations->empty()) {
        blocks.push_back(*listSection("EU considerations", *b.euConsiderations) + "\n\n_" +
                         std::string(EUCompliancePack::disclaimer) + "_");
    }
    if (labelled && b.excerpts && !b.excerpts->empty()) {
        blocks.push_back("## Evidence\n" + text::join(UntrustedEvidence::appendixLines(*b.excerpts), "\n"));
    }
    return text::join(blocks, "\n\n");
}

std::string Opportunity::summaryText() const {
    return Sentences::joined({title, proposal, "It's for " + whoItsFor, "The unmet need: " + unmetNeed,
                              "Cheapest test first: " + cheapestTest});
}

std::pair<GoalDraft, ProfileDraft> Opportunity::goalAndProfileDrafts() const {
    GoalDraft goal;
    ProfileDraft profile;
    if (!brief) {
        goal.purpose = proposal;
        goal.targetUsers = whoItsFor;
        return {goal, profile};
    }
    const OpportunityBrief& b = *brief;
    goal.purpose = b.summary;
    goal.targetUsers = b.audience;
    if (!b.validationPlan.empty()) goal.successLooksLike = "Validated by: " + text::join(b.validationPlan, "; ") + ".";
    if (!b.differentiator.empty()) goal.longTermDirection = "What makes it different: " + b.differentiator;
    std::vector<std::string> constraints;
    if (!b.notInFirstVersion.empty()) {
        constraints.push_back("Not in the first version: " + text::join(b.notInFirstVersion, "; ") + ".");
    }
    if (!b.businessModel.empty()) constraints.push_back("Business model: " + b.businessModel);
    if (!b.risks.empty()) constraints.push_back("Risks to respect: " + text::join(b.risks, "; ") + ".");
    if (b.euConsiderations && !b.euConsiderations->empty()) {
        constraints.push_back("EU considerations: " + text::join(*b.euConsiderations, "; ") + ".");
    }
    goal.constraints = text::join(constraints, "\n");
    profile.positioning = b.positioning;
    profile.features = b.firstVersion;
    return {goal, profile};
}

std::optional<Recommendation> Opportunity::buildRecommendation(const Uuid& productID, Date createdAt,
                                                               const Uuid& recommendationID) const {
    if (!brief) return std::nullopt;
    const OpportunityBrief& b = *brief;
    const std::string t = displayTitle();

    Opportunity plain = *this;
    plain.brief->excerpts = std::nullopt;
    plain.brief->labelling = std::nullopt;

    Recommendation r;
    r.id = recommendationID;
    r.productID = productID;
    r.runID = std::nullopt;
    r.title = "Build the first version of " + t;
    r.kind = RecommendationKind::newCapability;
    r.horizon = RecommendationHorizon::nextRelease;
    r.origin = RecommendationOrigin::ownerIdea;
    r.isSpeculative = false;
    r.goalLink = b.summary;
    r.problem = unmetNeed.empty() ? b.summary : unmetNeed;
    r.proposedChange = b.firstVersion.empty()
                           ? "Build the smallest first version of " + t + " worth releasing."
                           : "Build the first version of " + t + ": " + text::join(b.firstVersion, "; ") + ".";
    r.evidenceIDs = {};
    r.userImpact = RatingLevel::high;
    r.confidence = RatingLevel::medium;
    r.effort = effort;
    r.status = RecommendationStatus::proposed;
    r.createdAt = createdAt;
    r.hasNewEvidence = false;
    r.ownerIdea = "Start building " + t + " from its concept brief.";
    if (!b.notInFirstVersion.empty()) {
        r.ideaRisks = std::vector<std::string>{"Keep out of the first version: " + text::join(b.notInFirstVersion, "; ")};
    }
    r.ownerContext = "This is a new product with no code yet. Build it from this concept brief, which I've reviewed:\n\n" +
                     *plain.conceptBriefMarkdown();
    // Both carry the concept's title and the brief an AI wrote: they stay the AI's words in prompts.
    r.ownerIdeaByAI = true;
    r.ownerContextByAI = true;
    r.euMarket = euMarket;
    r.externalID = conceptKey();
    return r;
}

constexpr std::tuple opportunityFields{
    json::field("id", &Opportunity::id),
    json::field("explorationID", &Opportunity::explorationID),
    json::field("segmentID", &Opportunity::segmentID),
    json::field("kind", &Opportunity::kind),
    json::field("productID", &Opportunity::productID),
    json::field("title", &Opportunity::title),
    json::field("whoItsFor", &Opportunity::whoItsFor),
    json::field("unmetNeed", &Opportunity::unmetNeed),
    json::field("proposal", &Opportunity::proposal),
    json::field("competitors", &Opportunity::competitors),
    json::field("reuse", &Opportunity::reuse),
    json::field("demand", &Opportunity::demand),
    json::field("effort", &Opportunity::effort),
    json::field("risk", &Opportunity::risk),
    json::field("fit", &Opportunity::fit),
    json::field("cheapestTest", &Opportunity::cheapestTest),
    json::field("evidence", &Opportunity::evidence),
    json::field("status", &Opportunity::status),
    json::field("brief", &Opportunity::brief),
    json::field("createdAt", &Opportunity::createdAt),
    json::field("reviewQuotes", &Opportunity::reviewQuotes),
    json::field("sharedProductIDs", &Opportunity::sharedProductIDs),
    json::field("euMarket", &Opportunity::euMarket),
    json::field("earlierBriefs", &Opportunity::earlierBriefs),
    json::field("portfolioProductID", &Opportunity::portfolioProductID),
};

Json encodeJson(const Opportunity& o) { return json::encodeFields(o, opportunityFields); }

Opportunity decodeJson(const Json& json, JsonTag<Opportunity>) { return json::decodeFields(json, opportunityFields); }

} // namespace bw
