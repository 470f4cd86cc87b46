#pragma once

// What the research run asks of the engines it calls around its own AI jobs: keeping the product's outside
// data fresh (reviews, screens, metrics, releases, the capability inventory), the review themes, and the
// reviews of experience, storefront and growth. Each engine implements its interface; the run holds them as
// optional parts, and an absent part's step is skipped without a note (but the review themes job's).

#include "base/Date.h"
#include "core/ExperienceReview.h"
#include "core/PortfolioEntry.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace bw {

class JobPerformer;
class PortfolioStore;

// Store reviews of the product's surfaces into the database. Reports nothing: every surface keeps its own
// sync state.
class ReviewSyncing {
public:
    virtual ~ReviewSyncing() = default;
    virtual void sync(const PortfolioEntry& entry, std::stop_token stop) const = 0;
};

// Capture the product's pages and store screenshots. Reports nothing.
class ScreenCollecting {
public:
    virtual ~ScreenCollecting() = default;
    virtual void collectScreens(const PortfolioEntry& entry, std::stop_token stop) const = 0;
};

// Pull the product's daily metrics. Reports nothing.
class MeasurementSyncing {
public:
    virtual ~MeasurementSyncing() = default;
    virtual void syncMeasurements(const PortfolioEntry& entry, std::stop_token stop) const = 0;
};

// Record the product's releases (reports nothing), and measure the outcomes of shipped work (throws).
class RoadmapTracking {
public:
    virtual ~RoadmapTracking() = default;
    virtual void track(const PortfolioEntry& entry, std::stop_token stop) const = 0;
    virtual void measureOutcomes(Date now, std::stop_token stop) const = 0;
};

// Bring the product's capabilities and knowledge state in line with its PRODUCT.md files. Reports nothing;
// true when the capabilities changed.
class KnowledgeSyncing {
public:
    virtual ~KnowledgeSyncing() = default;
    virtual bool syncKnowledge(const PortfolioEntry& entry, Date now, std::stop_token stop) const = 0;
};

// Keep the product's competitor list, searched again when due.
class CompetitorFinding {
public:
    virtual ~CompetitorFinding() = default;
    virtual bool isDue(const PortfolioEntry& entry, Date now) const = 0;
    virtual void findCompetitors(const PortfolioEntry& entry, std::stop_token stop) const = 0;
};

// Review one journey over the product's captured screens, linked to the run; nothing when no review was made.
class ExperienceReviewing {
public:
    virtual ~ExperienceReviewing() = default;
    virtual std::optional<ExperienceReview>
    reviewExperience(const PortfolioEntry& entry, const std::optional<Uuid>& runID, std::stop_token stop) const = 0;
};

// Review the product's public listing when due; a StorefrontError means there is nothing to review.
class StorefrontReviewing {
public:
    virtual ~StorefrontReviewing() = default;
    virtual bool isDue(const PortfolioEntry& entry, Date now) const = 0;
    virtual void reviewStorefront(const PortfolioEntry& entry, std::stop_token stop) const = 0;
};

// Propose growth ideas when due.
class GrowthAdvising {
public:
    virtual ~GrowthAdvising() = default;
    virtual bool isDue(const PortfolioEntry& entry, Date now) const = 0;
    virtual void suggestGrowth(const PortfolioEntry& entry, std::stop_token stop) const = 0;
};

// The review themes job: groups the product's untriaged reviews into themes with the run's store and job
// performer; does nothing when there is no untriaged review. Throws the AI job's and the store's errors.
using ReviewThemes = std::function<void(const PortfolioEntry& entry, PortfolioStore& store,
                                        const JobPerformer& performer, std::stop_token stop)>;

// The research run's parts, each optional.
struct RunEngines {
    std::shared_ptr<const ReviewSyncing> reviewSync = nullptr;
    std::shared_ptr<const ScreenCollecting> capture = nullptr;
    // Built on the same store and job providers as the run, so its jobs are routed and recorded alike.
    std::shared_ptr<const ExperienceReviewing> reviewer = nullptr;
    std::shared_ptr<const CompetitorFinding> competitors = nullptr;
    std::shared_ptr<const RoadmapTracking> roadmap = nullptr;
    std::shared_ptr<const StorefrontReviewing> storefront = nullptr;
    std::shared_ptr<const GrowthAdvising> growth = nullptr;
    std::shared_ptr<const MeasurementSyncing> measurement = nullptr;
    std::shared_ptr<const KnowledgeSyncing> knowledge = nullptr;
    // The listen step always runs: ReviewSync::groupThemes when none is given here.
    ReviewThemes reviewThemes = nullptr;
};

} // namespace bw
