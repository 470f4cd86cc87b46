#pragma once

// Records for the model's tests and benchmarks, written straight into a store: a product with its
// surfaces, and what research, decisions, briefs and user voice leave behind for it.

#include "base/Date.h"
#include "core/Competitor.h"
#include "core/DesignBrief.h"
#include "core/ExperienceReview.h"
#include "core/Finding.h"
#include "core/PortfolioEntry.h"
#include "core/ProductDraft.h"
#include "core/ProductRun.h"
#include "core/Roadmap.h"
#include "core/Recommendation.h"
#include "core/Theme.h"
#include "core/UserVoice.h"
#include "store/ModelMapping.h"
#include "store/PortfolioStore.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace bw::testsupport {

// How much of each kind one product gets.
struct PortfolioShape {
    int runs = 4;
    int findings = 8;
    int recommendations = 10;
    int briefs = 2;
    int themes = 4;
    int voiceItems = 40;
    int competitors = 3;
    int experienceReviews = 1;
    // How the recommendations were decided: the oldest `declined` were declined, the next `parked` parked,
    // and each brief takes up the next `recommendationsPerBrief` of them (accepted); the first
    // `shippedBriefs` briefs have shipped. The rest await a decision.
    int declined = 0;
    int parked = 0;
    int recommendationsPerBrief = 1;
    int shippedBriefs = 0;
};

// A year of history per product with every recommendation still awaiting a decision, and the same year
// decided as a year of decisions leaves it: the portfolios the reload and first-read benchmarks measure.
constexpr PortfolioShape yearAwaitingDecisions{
    .runs = 12, .findings = 60, .recommendations = 250, .briefs = 2, .themes = 4, .voiceItems = 25,
    .competitors = 3, .experienceReviews = 1};
constexpr PortfolioShape yearOfDecisions{
    .runs = 12, .findings = 60, .recommendations = 250, .briefs = 2, .themes = 4, .voiceItems = 25,
    .competitors = 3, .experienceReviews = 1, .declined = 200, .parked = 10, .recommendationsPerBrief = 10,
    .shippedBriefs = 1};

inline Recommendation sampleRecommendation(const Uuid& productID, std::string title, Date createdAt) {
    Recommendation recommendation;
    recommendation.id = Uuid::random();
    recommendation.productID = productID;
    recommendation.title = std::move(title);
    recommendation.goalLink = "Helps hikers plan offline";
    recommendation.problem = "Maps fail without a signal";
    recommendation.proposedChange = "Keep the planned route's maps on the device";
    recommendation.createdAt = createdAt;
    return recommendation;
}

inline Finding sampleFinding(const Uuid& productID, std::string title, Date createdAt) {
    return Finding{.id = Uuid::random(),
                   .runID = std::nullopt,
                   .productID = productID,
                   .kind = FindingKind::market,
                   .title = std::move(title),
                   .summary = "Rivals added offline packs this month.",
                   .sources = {FindingSource{"Release notes", "https://example.com/notes", std::nullopt}},
                   .createdAt = createdAt};
}

// A product named `name` with an iPhone and an Android surface and the records the shape asks for; returns
// its id. Every date lies before `now`.
inline Uuid addProductWithRecords(PortfolioStore& store, const std::string& name, Date now,
                                  const PortfolioShape& shape = {}) {
    using std::chrono::minutes;
    const ProductDraft draft{name, "A product of the test portfolio",
                             {{SurfaceKind::iPhone, "123"}, {SurfaceKind::android, "a.b"}}};
    const Uuid productID = store.saveProduct(draft, std::nullopt, now - std::chrono::hours(24 * 30));
    // The product's own entry only: reading every product's entry for each new one made a portfolio of
    // hundreds of products quadratic to write.
    std::vector<Uuid> surfaces;
    if (const std::optional<PortfolioEntry> entry = store.fetchPortfolioEntry(productID)) {
        for (const Surface& surface : entry->surfaces) surfaces.push_back(surface.id);
    }

    std::vector<ProductRun> runs;
    for (int index = 0; index < shape.runs; ++index) {
        ProductRun run = ProductRun::started(Uuid::random(), productID, RunTrigger::scheduled, now - minutes(600 - index));
        run.status = RunStatus::succeeded;
        run.finishedAt = run.startedAt + minutes(5);
        run.summary = "Two new recommendations.";
        runs.push_back(std::move(run));
    }

    std::vector<Finding> findings;
    for (int index = 0; index < shape.findings; ++index) {
        findings.push_back(sampleFinding(productID, "Finding " + std::to_string(index), now - minutes(500 - index)));
    }

    std::vector<Recommendation> recommendations;
    for (int index = 0; index < shape.recommendations; ++index) {
        Recommendation recommendation =
            sampleRecommendation(productID, "Recommendation " + std::to_string(index), now - minutes(400 - index));
        if (!findings.empty()) {
            // A history of decisions cites the findings of its own time; otherwise they are taken in turn.
            const std::size_t cited =
                shape.declined > 0
                    ? static_cast<std::size_t>(index) * findings.size() / static_cast<std::size_t>(shape.recommendations)
                    : static_cast<std::size_t>(index) % findings.size();
            recommendation.evidenceIDs = {findings[cited].id};
        }
        if (index < shape.declined) {
            recommendation.status = RecommendationStatus::declined;
            recommendation.declineReason = DeclineReason::notDoing;
            recommendation.declinedAt = recommendation.createdAt + minutes(1);
        } else if (index < shape.declined + shape.parked) {
            recommendation.status = RecommendationStatus::parked;
            recommendation.parkedPriority = RatingLevel::medium;
            recommendation.parkedAt = recommendation.createdAt + minutes(1);
        }
        recommendations.push_back(std::move(recommendation));
    }
    // The finished runs, the findings and the recommendations in one transaction (the rows the store's
    // startRun, updateRun, insertFindings and insertRecommendations write).
    store.write([&](Connection& c) {
        for (const ProductRun& run : runs) records::insert(c, run);
        for (const Finding& finding : findings) records::insert(c, finding);
        for (const Recommendation& recommendation : recommendations) records::insert(c, recommendation);
    });
    const std::size_t firstUndecided = static_cast<std::size_t>(std::max(0, shape.declined + shape.parked));

    for (int index = 0; index < shape.briefs; ++index) {
        DesignBrief brief;
        brief.id = Uuid::random();
        brief.lineageID = Uuid::random();
        brief.version = 1;
        brief.productID = productID;
        brief.productName = name;
        const std::size_t perBrief = static_cast<std::size_t>(std::max(1, shape.recommendationsPerBrief));
        for (std::size_t taken = 0; taken < perBrief; ++taken) {
            const std::size_t at = firstUndecided + static_cast<std::size_t>(index) * perBrief + taken;
            if (at >= recommendations.size()) break;
            brief.recommendationIDs.push_back(recommendations[at].id);
            brief.recommendationTitles.push_back(recommendations[at].title);
        }
        brief.content.title = "Brief " + std::to_string(index);
        brief.createdAt = now - minutes(300 - index);
        store.saveBrief(brief);
        if (index < shape.shippedBriefs) {
            store.setRoadmapStage(WorkStage::shipped, brief.lineageID, productID, now - minutes(250 - index),
                                  std::nullopt, now - minutes(250 - index));
        }
    }

    store.write([&](Connection& c) {
        std::vector<Uuid> themes;
        for (int index = 0; index < shape.themes; ++index) {
            const UserTheme theme{Uuid::random(), productID, ThemeKind::pain, "Theme " + std::to_string(index),
                                  "People ask for offline maps.", 3 + index, ThemeTrend::growing, now - minutes(200)};
            records::insert(c, theme);
            themes.push_back(theme.id);
        }
        for (int index = 0; index < shape.voiceItems && !surfaces.empty(); ++index) {
            UserVoiceItem item;
            item.id = Uuid::random();
            item.productID = productID;
            item.surfaceID = surfaces[static_cast<std::size_t>(index) % surfaces.size()];
            item.externalID = "review-" + std::to_string(index);
            item.rating = 1 + index % 5;
            item.title = "Review " + std::to_string(index);
            item.text = "The maps vanish when I lose signal on the trail.";
            item.reviewedAt = now - minutes(1000 + index);
            if (!themes.empty()) item.themeID = themes[static_cast<std::size_t>(index) % themes.size()];
            records::insert(c, item);
        }
        for (int index = 0; index < shape.competitors; ++index) {
            Competitor competitor;
            competitor.id = Uuid::random();
            competitor.productID = productID;
            competitor.name = "Rival " + std::to_string(index);
            competitor.summary = "A trail app.";
            competitor.strengths = {"Offline packs"};
            competitor.weaknesses = {"Dated design"};
            competitor.rank = index;
            records::insert(c, competitor);
        }
        for (int index = 0; index < shape.experienceReviews && !surfaces.empty(); ++index) {
            ExperienceReview review;
            review.id = Uuid::random();
            review.productID = productID;
            review.surfaceID = surfaces.front();
            review.journey = "Onboarding";
            review.summary = "Clear, one confusing step.";
            for (int finding = 0; finding < 3; ++finding) {
                ExperienceFinding item;
                item.id = Uuid::random();
                item.title = "Step " + std::to_string(finding);
                item.detail = "The button label is vague.";
                item.severity = ExperienceSeverity::moderate;
                review.findings.push_back(item);
            }
            review.createdAt = now - minutes(100);
            records::insert(c, review);
        }
    });
    return productID;
}

// While it lives, the store's connection does not wait for the disk at each commit: for writing a large
// fixture, whose many small transactions would otherwise each wait for the disk's flush. The rows written
// are the same; the connection's own setting comes back when it ends.
class UnflushedFixtureWrites {
public:
    explicit UnflushedFixtureWrites(PortfolioStore& store) : store_(store) {
        store_.database().exclusive([&](Connection& c) {
            if (const std::optional<Row> row = c.queryOne("PRAGMA synchronous")) {
                if (const auto* level = std::get_if<std::int64_t>(&(*row)[0])) synchronous_ = *level;
            }
            c.query("PRAGMA synchronous = OFF");
        });
    }
    ~UnflushedFixtureWrites() {
        try {
            store_.database().exclusive(
                [&](Connection& c) { c.query("PRAGMA synchronous = " + std::to_string(synchronous_)); });
        } catch (...) {
            // The store is being torn down with its fixture.
        }
    }
    UnflushedFixtureWrites(const UnflushedFixtureWrites&) = delete;
    UnflushedFixtureWrites& operator=(const UnflushedFixtureWrites&) = delete;

private:
    PortfolioStore& store_;
    std::int64_t synchronous_ = 2; // SQLite's default, FULL
};

// `count` products named "Product 0", "Product 1", ... as addProductWithRecords writes them, one after
// another, without waiting for the disk at each commit.
inline void addProductsWithRecords(PortfolioStore& store, int count, Date now, const PortfolioShape& shape) {
    const UnflushedFixtureWrites unflushed(store);
    for (int index = 0; index < count; ++index) {
        addProductWithRecords(store, "Product " + std::to_string(index), now, shape);
    }
}

} // namespace bw::testsupport
