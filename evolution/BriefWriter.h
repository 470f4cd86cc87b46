#pragma once

// Turns the recommendations an owner chose for one product into a new version of a design brief: gathers
// the material from the store and the project folders, asks the AI once for the brief, settles the reply,
// attaches the evidence the recommendations rest on and saves the version.

#include "base/Error.h"
#include "base/Uuid.h"
#include "context/ProductContextBuilder.h"
#include "core/BriefContent.h"
#include "core/BuildStandard.h"
#include "core/Competitor.h"
#include "core/DesignBrief.h"
#include "core/EUCompliancePack.h"
#include "core/ExperienceReview.h"
#include "core/Finding.h"
#include "core/JobPreview.h"
#include "core/PortfolioEntry.h"
#include "core/Prompt.h"
#include "core/Recommendation.h"
#include "core/Theme.h"
#include "core/UntrustedEvidence.h"
#include "evolution/JobPerformer.h"
#include "evolution/ProductPrompt.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

class PortfolioStore;

// Why a brief could not be started; raised before anything is read.
class BriefError : public Error {
public:
    enum class Kind { nothingSelected, multipleProducts };

    static BriefError nothingSelected() { return BriefError(Kind::nothingSelected); }
    static BriefError multipleProducts() { return BriefError(Kind::multipleProducts); }

    Kind kind() const { return kind_; }
    static std::string sentenceFor(Kind kind);

private:
    explicit BriefError(Kind kind) : Error(sentenceFor(kind)), kind_(kind) {}
    Kind kind_;
};

// What one brief is written from. The lists of findings, themes and reviews are those the application has
// loaded, of any product.
struct BriefRequest {
    PortfolioEntry entry;
    std::vector<Recommendation> recommendations; // in the owner's order
    std::vector<Finding> findings;
    std::vector<UserTheme> themes;
    std::vector<ExperienceReview> reviews;
    std::vector<std::filesystem::path> folders; // the product's project folders, readable
    std::optional<Uuid> lineageID;              // the brief being rewritten; none for a first brief
    std::optional<std::string> guidance;
    std::vector<BriefAnswer> answers;
    std::map<std::string, bool> excerptDecisions; // by excerpt key: true keeps it, false leaves it out
};

class BriefWriter {
public:
    using Progress = std::function<void(BriefStep)>;

    // Throws std::invalid_argument without a store.
    BriefWriter(std::shared_ptr<PortfolioStore> store, JobPerformer performer, ProductContextBuilder contextBuilder);

    // Writes and saves a new version of the brief. Throws BriefError for an empty or mixed selection,
    // RunError::unusableResponse for a reply that can't be used, EngineStopped when `stop` is requested
    // before the brief is saved, and the store's, providers' and performer's errors unchanged. Nothing is
    // saved unless the whole brief is.
    DesignBrief writeBrief(const BriefRequest& request, const Progress& progress = {}, std::stop_token stop = {}) const;

    // The outside excerpts a brief for these recommendations would quote, numbered and flagged, without the
    // owner's decisions. Reads competitors and review texts from the store and changes nothing.
    std::vector<EvidenceExcerpt> evidenceExcerpts(const PortfolioEntry& entry,
                                                  const std::vector<Recommendation>& recommendations,
                                                  const std::vector<Finding>& findings,
                                                  const std::vector<UserTheme>& themes,
                                                  const std::vector<ExperienceReview>& reviews) const;

    // Prompt material; pure.

    // "## Where existing capabilities live" with a line per capability that has evidence, or "".
    static Prompt capabilitiesSection(const std::vector<ProductCapability>& capabilities);
    // The <competitors> section of the competitors shown, or "" for none.
    static Prompt competitorsSection(const std::vector<Competitor>& competitors);
    // Cited competitors first, then the lower rank.
    static bool competitorOrder(const Competitor& first, const Competitor& second, const std::set<Uuid>& cited);
    // The competitors a brief shows: the product's, not dismissed, in competitorOrder, at most five.
    static std::vector<Competitor> shownCompetitors(const std::vector<Competitor>& competitors, const Uuid& productID,
                                                    const std::set<Uuid>& cited);
    static Prompt recommendationText(std::size_t position, const Recommendation& recommendation);
    // What goes inside <product_material>: the product's summary, where its capabilities live, the competitors
    // shown and the material read from its pages, listings and project folders (outside text, cleaned whole).
    static Prompt materialText(const PortfolioEntry& entry, const std::vector<Competitor>& competitors,
                               const OutsideText& productMaterial);
    static Prompt briefPrompt(const Prompt& material, const std::vector<Recommendation>& recommendations,
                              const std::optional<std::string>& guidance, const std::vector<BriefAnswer>& answers,
                              const std::vector<BuildStandard>& standards,
                              const std::optional<StandardsPackSetting>& packSetting);
    // The fenced <outside_evidence> block of the excerpts not left out, or "" when none is quoted.
    static Prompt outsideEvidenceBlock(const std::vector<EvidenceExcerpt>& excerpts);
    static std::optional<BriefEvidence> briefEvidence(const Uuid& id, const std::vector<Finding>& findings,
                                                      const std::vector<UserTheme>& themes,
                                                      const std::vector<Competitor>& shownCompetitors,
                                                      const std::vector<ExperienceReview>& reviews);

    // The job contract.

    static constexpr std::string_view schemaName = "design_brief";
    static constexpr std::size_t openQuestionLimit = 5;
    static constexpr std::size_t answeredOpenQuestionLimit = 3;
    static constexpr std::size_t competitorLimit = 5;

    // Built on first use and kept for the life of the process.
    static const std::string& systemText();
    static const std::string& outsideEvidenceNote();
    static const std::string& designBriefSchema();
    // The schema with the EU design as its first required member and first property.
    static std::string euDesignBriefSchema();
    // The reply settled into a brief's content: the EU design and its required questions kept only when the
    // EU design applies, no override, answered and repeated open questions dropped and the rest capped.
    static BriefContent finishContent(BriefContent content, const std::vector<BriefAnswer>& answers, bool euApplies);

private:
    std::shared_ptr<PortfolioStore> store_;
    JobPerformer performer_;
    ProductContextBuilder contextBuilder_;
};

} // namespace bw
