#pragma once

// Ways to bring more of the right people to one product on little time and money: one AI job with web search,
// whose ideas become proposed growth recommendations, each backed by a growth finding.

#include "base/Json.h"
#include "core/Finding.h"
#include "core/GrowthChannel.h"
#include "core/GrowthMetrics.h"
#include "core/Prompt.h"
#include "core/Recommendation.h"
#include "evolution/JobPerformer.h"
#include "evolution/RunEngines.h"

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

struct BuilderProfile;
struct Competitor;
struct StorefrontReview;

// The growth job's reply; every key is required.
struct GrowthOutput {
    struct Item {
        GrowthChannel channel = GrowthChannel::communities;
        std::string title;
        std::string problem;
        std::string proposedChange;
        std::string goalLink;
        RecommendationHorizon horizon = RecommendationHorizon::quickWin;
        RatingLevel userImpact = RatingLevel::medium;
        RatingLevel confidence = RatingLevel::medium;
        RatingLevel effort = RatingLevel::medium;
        bool isSpeculative = false;
        std::string cheapestTest;
        std::string howToMeasure;
        std::vector<FindingSource> sources;

        bool operator==(const Item&) const = default;
    };
    std::vector<Item> ideas;

    bool operator==(const GrowthOutput&) const = default;
};

Json encodeJson(const GrowthOutput::Item& item);
GrowthOutput::Item decodeJson(const Json& json, JsonTag<GrowthOutput::Item>);
Json encodeJson(const GrowthOutput& output);
GrowthOutput decodeJson(const Json& json, JsonTag<GrowthOutput>);

class GrowthAdvisor final : public GrowthAdvising {
public:
    // Throws std::invalid_argument without a store.
    GrowthAdvisor(std::shared_ptr<PortfolioStore> store, JobPerformer performer);

    // Never asked, or the last successful growth job is 30 days old. Throws the store's errors.
    bool isDue(const PortfolioEntry& entry, Date now) const override;
    // Asks for ideas and saves the kept ones (findings first, then recommendations); returns the new
    // recommendations in reply order. Throws RunError unusableResponse for a reply that doesn't decode,
    // EngineStopped when stopped before saving, and the performer's and store's errors unchanged.
    std::vector<Recommendation> proposeGrowth(const PortfolioEntry& entry, std::stop_token stop = {}) const;
    void suggestGrowth(const PortfolioEntry& entry, std::stop_token stop = {}) const override;

    static constexpr std::size_t ideasKept = 5;
    static constexpr std::string_view schemaName = "growth_ideas";
    static const std::string& systemText();
    static std::string schema();
    static std::string metricLine(const MetricTrend& trend);
    // `recommendations` are the product's, newest first; `competitors` the names of its competitors that
    // are not dismissed, by rank.
    static Prompt growthPrompt(const PortfolioEntry& entry, const std::optional<BuilderProfile>& builder,
                               const std::vector<std::string>& competitors,
                               const std::optional<StorefrontReview>& latestStorefront,
                               const std::vector<MetricTrend>& trends,
                               const std::vector<Recommendation>& recommendations);

private:
    std::shared_ptr<PortfolioStore> store_;
    JobPerformer performer_;
};

} // namespace bw
