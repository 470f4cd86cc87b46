#pragma once

// The Explorer: places products in a market niche, maps the niche into segments, researches the segments the
// owner starred for opportunities (reading rivals' low-rated reviews first), looks across the whole portfolio
// for opportunities that connect products, and writes and revises an opportunity's concept brief. Every entry
// point performs one AI job and writes nothing before its reply is decoded and checked.

#include "base/Error.h"
#include "core/BuildStandard.h"
#include "core/EUCompliancePack.h"
#include "core/Exploration.h"
#include "core/Opportunity.h"
#include "core/PortfolioEntry.h"
#include "core/Prompt.h"
#include "core/Theme.h"
#include "evolution/JobPerformer.h"
#include "evolution/SegmentResearchStage.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace bw {

class CompetitorReviewMiner;
struct MinedReview;
class PortfolioStore;

class ExplorerError : public Error {
public:
    enum class Kind { nothingFound, notEnoughProducts };

    static ExplorerError nothingFound() { return ExplorerError(Kind::nothingFound); }
    static ExplorerError notEnoughProducts() { return ExplorerError(Kind::notEnoughProducts); }

    Kind kind() const { return kind_; }
    static std::string sentenceFor(Kind kind);

    bool operator==(const ExplorerError& other) const { return kind_ == other.kind_; }

private:
    explicit ExplorerError(Kind kind) : Error(sentenceFor(kind)), kind_(kind) {}
    Kind kind_;
};

// The reply of the niche job.
struct NicheOutput {
    std::string category;
    std::string niche;
    std::string description;

    bool operator==(const NicheOutput&) const = default;
};

// The reply of the segment job.
struct SegmentOutput {
    struct Item {
        std::string name;
        std::string audience;
        std::string jobToBeDone;
        std::vector<std::string> whoServesIt;
        RatingLevel demand = RatingLevel::medium;
        std::string demandReason;
        RatingLevel crowding = RatingLevel::medium;
        bool isOwnerPresent = false;
        std::vector<EvidenceSource> sources;

        bool operator==(const Item&) const = default;
    };
    std::vector<Item> segments;

    bool operator==(const SegmentOutput&) const = default;
};

// The reply of the segment research job.
struct OpportunityOutput {
    struct Item {
        OpportunityKind kind = OpportunityKind::complementary;
        std::string productID; // a product label such as "P1", or empty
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
        std::optional<std::vector<std::string>> reviewIDs; // review labels such as "R3"; absent is none

        bool operator==(const Item&) const = default;
    };
    std::vector<Item> opportunities;

    bool operator==(const OpportunityOutput&) const = default;
};

// The reply of the job that looks across the portfolio.
struct SharedOutput {
    struct Item {
        OpportunityKind kind = OpportunityKind::complementary;
        std::vector<std::string> productIDs; // product labels
        std::string title;
        std::string whoItsFor;
        std::string unmetNeed;
        std::string proposal;
        std::string reuse;
        RatingLevel demand = RatingLevel::medium;
        RatingLevel effort = RatingLevel::medium;
        RatingLevel risk = RatingLevel::medium;
        RatingLevel fit = RatingLevel::medium;
        std::string cheapestTest;

        bool operator==(const Item&) const = default;
    };
    std::vector<Item> opportunities;

    bool operator==(const SharedOutput&) const = default;
};

// The reply of the concept brief job: the brief's content fields only.
struct ConceptBriefOutput {
    OpportunityBrief brief;

    bool operator==(const ConceptBriefOutput&) const = default;
};

Json encodeJson(const NicheOutput& output);
NicheOutput decodeJson(const Json& json, JsonTag<NicheOutput>);
Json encodeJson(const SegmentOutput::Item& item);
SegmentOutput::Item decodeJson(const Json& json, JsonTag<SegmentOutput::Item>);
Json encodeJson(const SegmentOutput& output);
SegmentOutput decodeJson(const Json& json, JsonTag<SegmentOutput>);
Json encodeJson(const OpportunityOutput::Item& item);
OpportunityOutput::Item decodeJson(const Json& json, JsonTag<OpportunityOutput::Item>);
Json encodeJson(const OpportunityOutput& output);
OpportunityOutput decodeJson(const Json& json, JsonTag<OpportunityOutput>);
Json encodeJson(const SharedOutput::Item& item);
SharedOutput::Item decodeJson(const Json& json, JsonTag<SharedOutput::Item>);
Json encodeJson(const SharedOutput& output);
SharedOutput decodeJson(const Json& json, JsonTag<SharedOutput>);
Json encodeJson(const ConceptBriefOutput& output);
ConceptBriefOutput decodeJson(const Json& json, JsonTag<ConceptBriefOutput>);

class ExplorerEngine {
public:
    using ResearchStage = SegmentResearchStage;
    // Called on the engine's thread with each stage a segment research enters; the research goes on when it
    // returns.
    using StageCallback = std::function<void(ResearchStage)>;
    // An excerpt's key to whether the owner kept it; a key not in the map is kept.
    using EvidenceChoices = std::map<std::string, bool>;

    // Without a miner, segment research reads no reviews. Throws std::invalid_argument without a store.
    ExplorerEngine(std::shared_ptr<PortfolioStore> store, JobPerformer performer,
                   std::shared_ptr<const CompetitorReviewMiner> miner = nullptr);

    // Every entry point throws the store's, the miner's and the performer's errors unchanged (among them
    // RunError::unusableResponse for a reply that can't be used), and EngineStopped when stopped before its
    // save; nothing is saved then.

    // A category, niche and description for the chosen products (or the owner's typed text alone).
    NicheDraft placeNiche(const std::vector<PortfolioEntry>& entries, std::string_view ownerText,
                          std::stop_token stop = {}) const;
    // The niche's segments, most promising first, saved in place of the exploration's earlier ones. Throws
    // ExplorerError::nothingFound when no segment is usable.
    std::vector<MarketSegment> mapSegments(const Exploration& exploration, std::stop_token stop = {}) const;
    // The segment's new opportunities, saved with the segment's research marks in one store operation.
    std::vector<Opportunity> researchSegment(const MarketSegment& segment, const Exploration& exploration,
                                             const StageCallback& onStage, std::stop_token stop = {}) const;
    // A new shared exploration with its one "Shared" segment and the opportunities found, saved together in
    // one store operation. Throws ExplorerError::notEnoughProducts with fewer than two real products.
    Exploration lookAcrossPortfolio(std::stop_token stop = {}) const;
    // The opportunity with a new current concept brief, saved.
    Opportunity writeOpportunityBrief(const Opportunity& opportunity, const Exploration& exploration,
                                      const EvidenceChoices& choices, std::stop_token stop = {}) const;
    Opportunity reviseOpportunityBrief(const Opportunity& opportunity, const Exploration& exploration,
                                       std::string_view changeText, const EvidenceChoices& choices,
                                       std::stop_token stop = {}) const;
    // The new brief; `changeText` (already trimmed) is absent when writing the first version.
    OpportunityBrief conceptBrief(const Opportunity& opportunity, const Exploration& exploration,
                                  const std::optional<std::string>& changeText, const EvidenceChoices& choices,
                                  std::stop_token stop = {}) const;

    // Limits the system texts announce and the reply walks enforce.
    static constexpr std::size_t segmentLimit = 8;
    static constexpr std::size_t opportunityLimit = 4;
    static constexpr std::size_t sharedLimit = 5;
    static constexpr std::size_t reviewLimit = 60;
    static constexpr std::size_t quoteLimit = 4;
    static constexpr std::size_t quoteLength = 240;
    static constexpr std::size_t capabilityLimit = 15;
    static constexpr std::size_t featureLimit = 8;
    static constexpr std::size_t themeLimit = 3;
    static constexpr std::size_t plannedLimit = 4;

    static constexpr std::string_view nicheSchemaName = "niche";
    static constexpr std::string_view segmentSchemaName = "market_segments";
    static constexpr std::string_view opportunitySchemaName = "opportunities";
    static constexpr std::string_view sharedSchemaName = "shared_opportunities";
    static constexpr std::string_view briefSchemaName = "opportunity_brief";

    // Prompt material shared by the jobs.
    // A product on one line: the owner's description of it, kept inside its section, and the titles of what
    // it already does, which its project's files gave, as outside text.
    static Prompt productLine(const PortfolioEntry& entry);
    static Prompt productLines(const std::vector<PortfolioEntry>& entries);
    static std::vector<EvidenceSource> webSources(const std::vector<EvidenceSource>& sources);
    static const std::string& webSearchRule();
    static std::string builderText(const std::optional<BuilderProfile>& profile);
    static std::string ratingSchema();
    static std::string sourcesSchema();
    static std::string opportunityKindSchema();

    // The jobs' fixed texts, built on first use.
    static const std::string& nicheSystemText();
    static const std::string& nicheSchema();
    static const std::string& segmentSystemText();
    static const std::string& segmentSchema();
    static const std::string& opportunitySystemText();
    static const std::string& opportunitySchema();
    static const std::string& sharedSystemText();
    static const std::string& sharedSchema();
    static const std::string& briefSystemText();
    static const std::string& briefRevisionLines();
    static const std::string& briefSchema();
    static std::string euBriefSchema();

    static Prompt nichePrompt(const std::vector<PortfolioEntry>& entries, const std::string& trimmedText);
    static Prompt segmentPrompt(const Exploration& exploration, const std::vector<PortfolioEntry>& owners);
    // The prompt of one segment's research: the segment, the owner's direction, the builder, the owner's
    // products (labelled), the whole portfolio, the titles already considered and the rivals' reviews.
    static Prompt segmentResearchPrompt(const MarketSegment& segment, const Exploration& exploration,
                                        const std::string& builder, const std::vector<PortfolioEntry>& owners,
                                        const std::vector<PortfolioEntry>& entries,
                                        const std::vector<std::string>& considered,
                                        const std::vector<MinedReview>& reviews);
    // The prompt of a concept brief: the opportunity, rivals' users' complaints (as evidence blocks of the
    // given excerpts while outside text is labelled, else on one line), when revising (`changeText` present)
    // the current brief and the owner's changes, the builder, the owner's standards and, when it applies, the
    // EU pack.
    static Prompt conceptBriefPrompt(const Opportunity& opportunity, const Exploration& exploration,
                                     const std::optional<std::string>& changeText, bool labelled,
                                     const std::vector<EvidenceExcerpt>& excerpts, const std::string& builder,
                                     const std::vector<BuildStandard>& standards,
                                     const std::optional<StandardsPackSetting>& euPack);
    // The prompt of the look across the portfolio: the builder, the products (labelled P1 upward) with their
    // research (its themes and plans, by product id), the segments the owner starred and the titles of the
    // opportunities already considered.
    static Prompt sharedPrompt(const std::string& builder, const std::vector<PortfolioEntry>& products,
                               const std::unordered_map<Uuid, std::vector<UserTheme>>& themesByProduct,
                               const std::unordered_map<Uuid, std::vector<Recommendation>>& plansByProduct,
                               const std::vector<std::string>& starred, const std::vector<std::string>& considered);
    // The research text of one labelled product, from the store's themes and recommendations (in the store's
    // order; rows of other products are passed over).
    static Prompt productResearchText(const std::string& label, const PortfolioEntry& entry,
                                      const std::vector<UserTheme>& themes,
                                      const std::vector<Recommendation>& recommendations);

private:
    // The entries of the exploration's products, in portfolio order.
    static std::vector<PortfolioEntry> ownersProducts(const std::vector<PortfolioEntry>& entries,
                                                      const Exploration& exploration);

    std::shared_ptr<PortfolioStore> store_;
    JobPerformer performer_;
    std::shared_ptr<const CompetitorReviewMiner> miner_;
};

} // namespace bw
