#pragma once

// Works on one idea together with the owner: sharpens the owner's own idea, or rewrites a proposed
// recommendation to follow the owner's notes, and gives a candid assessment. Both jobs show the same
// labelled evidence and share one reply; nothing is saved, the suggestion goes back to the owner.

#include "core/ExperienceReview.h"
#include "core/Finding.h"
#include "core/PortfolioEntry.h"
#include "core/Prompt.h"
#include "core/Recommendation.h"
#include "core/Theme.h"
#include "evolution/JobPerformer.h"

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bw {

class PortfolioStore;

// A product's evidence under the labels the prompts show (F1, U1, E1 ...), and the titles already listed.
struct IdeaMaterial {
    std::vector<std::pair<std::string, Finding>> labelledFindings;                     // at most 12
    std::vector<std::pair<std::string, UserTheme>> labelledThemes;                     // at most 8
    std::vector<std::pair<std::string, ExperienceFinding>> labelledExperienceFindings; // the latest review's
    std::vector<std::string> alreadyListed; // other recommendations' titles, then capabilities' titles
    std::vector<std::string> competitorNames;

    bool operator==(const IdeaMaterial&) const = default;
};

// The reply of both jobs; every key is required.
struct IdeaOutput {
    std::string title;
    RecommendationKind kind = RecommendationKind::newCapability;
    RecommendationHorizon horizon = RecommendationHorizon::nextRelease;
    bool isSpeculative = false;
    std::string goalLink;
    std::string problem;
    std::string proposedChange;
    std::vector<std::string> evidenceIDs; // evidence labels
    RatingLevel userImpact = RatingLevel::medium;
    RatingLevel confidence = RatingLevel::medium;
    RatingLevel effort = RatingLevel::medium;
    RatingLevel fit = RatingLevel::medium;
    RatingLevel risk = RatingLevel::medium;
    std::string assessment;
    std::vector<std::string> risks;
    std::string overlapsWith;

    bool operator==(const IdeaOutput&) const = default;
};

Json encodeJson(const IdeaOutput& output);
IdeaOutput decodeJson(const Json& json, JsonTag<IdeaOutput>);

class IdeaRefiner {
public:
    // Throws std::invalid_argument without a store.
    IdeaRefiner(std::shared_ptr<PortfolioStore> store, JobPerformer performer);

    // The owner's idea (and reason, possibly empty) sharpened and assessed. Throws
    // RunError::unusableResponse for a reply that can't be used, and the store's and performer's errors.
    RefinedIdea refineIdea(const PortfolioEntry& entry, const std::string& idea, const std::string& why,
                           std::stop_token stop = {}) const;
    // The recommendation, as the owner's draft shows it, rewritten to follow the notes.
    RefinedIdea reviseRecommendation(const PortfolioEntry& entry, const Recommendation& recommendation,
                                     const RefinedIdea& draft, const std::string& notes,
                                     std::stop_token stop = {}) const;

    // The product's material, leaving out one recommendation's title.
    IdeaMaterial gatherMaterial(const PortfolioEntry& entry, const std::optional<Uuid>& leftOut) const;

    static constexpr std::string_view refineSchemaName = "refined_idea";
    static constexpr std::string_view reviseSchemaName = "revised_recommendation";
    static constexpr std::size_t findingLimit = 12;
    static constexpr std::size_t themeLimit = 8;
    static constexpr std::size_t riskLimit = 4;

    static const std::string& refineSystemText();
    static const std::string& reviseSystemText();
    static Prompt refinePrompt(const PortfolioEntry& entry, const IdeaMaterial& material, const std::string& idea,
                               const std::string& why);
    static Prompt revisePrompt(const PortfolioEntry& entry, const IdeaMaterial& material, const RefinedIdea& draft,
                               const std::vector<std::string>& citedLabels, const OwnerOrAIText& notes);
    static std::string ideaSchema();

    static std::optional<std::string> citedLabels(const Uuid& id, const IdeaMaterial& material);
    static std::optional<Uuid> evidenceID(std::string_view label, const IdeaMaterial& material);
    static RefinedIdea refinedIdea(const IdeaOutput& output, const IdeaMaterial& material);

private:
    // The job of either kind, its prompt still to be written.
    static AgentRequest ideaRequest(const std::string& system, std::string_view schemaName);
    RefinedIdea perform(const PortfolioEntry& entry, const IdeaMaterial& material, const AgentRequest& request,
                        std::stop_token stop) const;

    std::shared_ptr<PortfolioStore> store_;
    JobPerformer performer_;
};

} // namespace bw
