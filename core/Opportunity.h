#pragma once

#include "base/Date.h"
#include "base/Enum.h"
#include "base/Json.h"
#include "base/Uuid.h"
#include "core/EUMarket.h"
#include "core/Exploration.h"
#include "core/Product.h"
#include "core/ProductProfile.h"
#include "core/Recommendation.h"
#include "core/RecommendationVocabulary.h"
#include "core/UntrustedEvidence.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bw {

// Whether an opportunity moves an existing product or is a new app.
enum class OpportunityKind { expand, complementary };

template <>
inline constexpr std::array allCases<OpportunityKind> = {OpportunityKind::expand, OpportunityKind::complementary};

std::string_view storedValue(OpportunityKind kind);
std::optional<OpportunityKind> parseOpportunityKind(std::string_view text);
std::string title(OpportunityKind kind);

// Where an opportunity stands with the owner.
enum class OpportunityStatus { open, sentToProduct, addedToPortfolio, dismissed };

template <>
inline constexpr std::array allCases<OpportunityStatus> = {OpportunityStatus::open, OpportunityStatus::sentToProduct,
                                                           OpportunityStatus::addedToPortfolio,
                                                           OpportunityStatus::dismissed};

std::string_view storedValue(OpportunityStatus status);
std::optional<OpportunityStatus> parseOpportunityStatus(std::string_view text);
std::string title(OpportunityStatus status);

// One version of an opportunity's concept brief.
struct OpportunityBrief {
    std::string summary;
    std::string audience;
    std::string positioning;
    std::string differentiator;
    std::vector<std::string> firstVersion;
    std::vector<std::string> notInFirstVersion;
    std::string businessModel;
    // Cheapest test first.
    std::vector<std::string> validationPlan;
    std::vector<std::string> risks;
    // Present only when written for a concept offered in the EU or not decided yet.
    std::optional<std::vector<std::string>> euConsiderations;
    // Absent in older briefs, which count as version 1.
    std::optional<std::int64_t> version;
    // The owner's instructions that produced this version.
    std::optional<std::string> ownerNote;
    // true when the owner edited this version by hand; never false.
    std::optional<bool> editedByOwner;
    // The concept's name when the owner renamed it; carried forward to later versions.
    std::optional<std::string> title;
    std::optional<std::vector<EvidenceExcerpt>> excerpts;
    std::optional<EvidenceLabelling> labelling;

    bool operator==(const OpportunityBrief&) const = default;

    // A brief of the ten content fields; version, note, edit flag, title, excerpts and labelling unset.
    static OpportunityBrief make(std::string summary, std::string audience, std::string positioning,
                                 std::string differentiator, std::vector<std::string> firstVersion,
                                 std::vector<std::string> notInFirstVersion, std::string businessModel,
                                 std::vector<std::string> validationPlan, std::vector<std::string> risks,
                                 std::optional<std::vector<std::string>> euConsiderations);

    std::int64_t versionNumber() const { return version.value_or(1); }
};

Json encodeJson(const OpportunityBrief& brief);
OpportunityBrief decodeJson(const Json& json, JsonTag<OpportunityBrief>);

// A concept found in a segment (or across the portfolio), with its versioned concept brief.
struct Opportunity {
    Uuid id;
    Uuid explorationID;
    Uuid segmentID;
    OpportunityKind kind = OpportunityKind::complementary;
    // For expand: the owner's product that would move into the segment.
    std::optional<Uuid> productID;
    std::string title;
    std::string whoItsFor;
    std::string unmetNeed;
    std::string proposal;
    std::vector<std::string> competitors;
    std::string reuse;
    RatingLevel demand = RatingLevel::medium;
    RatingLevel effort = RatingLevel::medium;
    RatingLevel risk = RatingLevel::medium;
    RatingLevel fit = RatingLevel::medium;
    std::string cheapestTest;
    std::vector<EvidenceSource> evidence;
    OpportunityStatus status = OpportunityStatus::open;
    // The current brief.
    std::optional<OpportunityBrief> brief;
    Date createdAt;
    std::optional<std::vector<ReviewQuote>> reviewQuotes;
    // For an opportunity found across the portfolio: every product involved.
    std::optional<std::vector<Uuid>> sharedProductIDs;
    std::optional<EUMarket> euMarket;
    // Superseded briefs, oldest first.
    std::optional<std::vector<OpportunityBrief>> earlierBriefs;
    // The portfolio product made from it.
    std::optional<Uuid> portfolioProductID;

    bool operator==(const Opportunity&) const = default;

    // The renamed title of the current brief when it is not blank (trimmed), else the stored title.
    std::string displayTitle() const;
    // The same rule for one brief version.
    std::string titleForBrief(const OpportunityBrief& version) const;
    // Every brief version, oldest first, the current one last.
    std::vector<OpportunityBrief> briefVersions() const;
    // The non-empty owner notes of the brief versions, oldest first.
    std::vector<std::string> ownerNotes() const;
    // "concept:" and the id: the external id of the recommendation made from this opportunity.
    std::string conceptKey() const;

    // The supporting review quotes with text, as numbered outside-text excerpts ("E1", "E2", ...).
    std::vector<EvidenceExcerpt> reviewExcerpts() const;
    static EvidenceExcerpt reviewExcerpt(std::size_t position, const ReviewQuote& quote);
    // 64-bit FNV-1a of the UTF-8 bytes, in lower-case hexadecimal.
    static std::string textDigest(std::string_view text);

    // A copy with `newBrief` installed as the next version: the version number one above the current brief's,
    // the note set as given, the edit flag true or unset, the previous title carried over when the new brief
    // has none, and the current brief moved to the earlier briefs.
    Opportunity revisingBrief(OpportunityBrief newBrief, std::optional<std::string> note, bool editedByOwner) const;

    // The current brief as a Markdown document; nothing without a brief.
    std::optional<std::string> conceptBriefMarkdown() const;
    // The same as prompts take it when the brief is revised: an AI wrote it.
    std::optional<AIText> conceptBriefText() const;
    // "## <heading>", a blank line and one bullet per item; nothing for an empty list.
    static std::optional<std::string> listSection(std::string_view heading, const std::vector<std::string>& items);
    // One paragraph for the idea sheet when the opportunity is sent to a product.
    std::string summaryText() const;
    // Seeds for the goal and profile of the product made from this opportunity.
    std::pair<GoalDraft, ProfileDraft> goalAndProfileDrafts() const;
    // The first recommendation of the product made from this opportunity; nothing without a brief.
    std::optional<Recommendation> buildRecommendation(const Uuid& productID, Date createdAt,
                                                      const Uuid& recommendationID) const;
};

Json encodeJson(const Opportunity& opportunity);
Opportunity decodeJson(const Json& json, JsonTag<Opportunity>);

} // namespace bw
