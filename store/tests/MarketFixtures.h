/*
 * Builds ready-made records for tests, with random identifiers and filler values, so that a test
 * spells out just the fields it cares about. A child is made from its parent and copies the
 * parent's identifiers: a surface passes its product on to captures, reviews and voice items, a
 * segment its exploration to opportunities, and a job its connection to usage entries. Nothing
 * here touches a store, so the test has to insert the records itself, parents ahead of the
 * children that refer to them.
 */
#pragma once

// Records for the tests of the operations on screens, the Explorer, competitors, routing and user voice.

#include "core/AIConnection.h"
#include "core/BuildStandard.h"
#include "core/Competitor.h"
#include "core/EUCompliancePack.h"
#include "core/EUDesign.h"
#include "core/EUMarket.h"
#include "core/ExperienceReview.h"
#include "core/Exploration.h"
#include "core/GrowthMetrics.h"
#include "core/HandoffBuilder.h"
#include "core/Opportunity.h"
#include "core/PortfolioDigest.h"
#include "core/ReviewSyncState.h"
#include "core/RoutePlanner.h"
#include "core/RoutingSettings.h"
#include "core/ScreenCapture.h"
#include "core/ScreenshotRules.h"
#include "core/ScreenshotSet.h"
#include "core/StandardsCheck.h"
#include "core/StandardsReview.h"
#include "core/StorefrontReview.h"
#include "core/Theme.h"
#include "core/UsageLedger.h"
#include "core/UserVoice.h"
#include "core/WorkOutcome.h"
#include "store/tests/PortfolioFixtures.h"

#include <string>
#include <vector>

namespace bw::testsupport {

inline Surface makeSurface(const Uuid& productID, SurfaceKind kind = SurfaceKind::iPhone) {
    // Designated initialisers must follow the order in which the fields are declared, and fields
    // left out keep their defaults.
    return Surface{.id = Uuid::random(), .productID = productID, .kind = kind, .identifier = "id", .createdAt = t0};
}

inline ScreenCapture makeCapture(const Surface& surface, ScreenSource source = ScreenSource::crawl,
                                 bool isCurrent = true, Date capturedAt = t0) {
    ScreenCapture capture;
    capture.id = Uuid::random();
    capture.productID = surface.productID;
    capture.surfaceID = surface.id;
    capture.source = source;
    capture.pageURL = "https://trailmark.example";
    // The name joins the product's and the capture's identifiers, so it has to be built after the
    // id is set, and two captures of one surface get different names.
    capture.fileName = surface.productID.text() + "/" + capture.id.text() + ".png";
    capture.pixelWidth = 390;
    capture.pixelHeight = 844;
    capture.isCurrent = isCurrent;
    capture.capturedAt = capturedAt;
    return capture;
}

// The screen identifiers are taken as given; the caller must have stored those captures if the
// test depends on them.
inline ExperienceReview makeExperienceReview(const Surface& surface, std::vector<Uuid> screenIDs, Date createdAt) {
    ExperienceReview review;
    review.id = Uuid::random();
    review.productID = surface.productID;
    review.surfaceID = surface.id;
    review.journey = "Sign up";
    review.summary = "summary";
    review.screenIDs = std::move(screenIDs);
    review.createdAt = createdAt;
    return review;
}

inline Exploration makeExploration(Date createdAt = t0) {
    return Exploration{.id = Uuid::random(), .category = "Outdoors", .niche = "Hiking", .description = "",
                       .productIDs = {}, .isShared = false, .createdAt = createdAt};
}

// The rank has no default because the order in which segments are fetched depends on it.
inline MarketSegment makeSegment(const Uuid& explorationID, std::int64_t rank, std::string name = "Segment") {
    MarketSegment segment;
    segment.id = Uuid::random();
    segment.explorationID = explorationID;
    segment.name = std::move(name);
    segment.rank = rank;
    return segment;
}

// Taking the segment, and not two loose identifiers, keeps explorationID and segmentID in
// agreement.
inline Opportunity makeOpportunity(const MarketSegment& segment, Date createdAt = t0, bool withBrief = true) {
    Opportunity opportunity;
    opportunity.id = Uuid::random();
    opportunity.explorationID = segment.explorationID;
    opportunity.segmentID = segment.id;
    opportunity.title = "Trail journal";
    opportunity.unmetNeed = "Remember hikes";
    opportunity.createdAt = createdAt;
    // Without a brief the optional stays empty, which is the case where no concept recommendation
    // can be made.
    if (withBrief) {
        opportunity.brief = OpportunityBrief::make("A journal for hikes", "Hikers", "pos", "diff", {"Log a hike"}, {},
                                                   "Paid", {"Ask ten hikers"}, {}, std::nullopt);
    }
    return opportunity;
}

inline Competitor makeCompetitor(const Uuid& productID, std::string name, std::string url, CompetitorStatus status,
                                 std::int64_t rank, Date updatedAt = t0) {
    return Competitor{.id = Uuid::random(), .productID = productID, .name = std::move(name), .url = std::move(url),
                      .kind = CompetitorKind::direct, .summary = "summary", .whyItCompetes = "why",
                      .strengths = {}, .weaknesses = {}, .sources = {}, .status = status, .rank = rank,
                      .updatedAt = updatedAt};
}

inline UserVoiceItem makeVoiceItem(const Surface& surface, Date reviewedAt, std::string externalID = "") {
    UserVoiceItem item;
    item.id = Uuid::random();
    item.productID = surface.productID;
    item.surfaceID = surface.id;
    item.source = ReviewSource::appStoreFeed;
    // An item given no external identifier uses its own id as text, so several items made with the
    // default still differ. The id must be set before this line.
    item.externalID = externalID.empty() ? item.id.text() : std::move(externalID);
    item.rating = 4;
    item.title = "title";
    item.text = "text";
    item.reviewedAt = reviewedAt;
    return item;
}

// An empty productID makes a job that belongs to no product. The output and the error message stay
// empty whatever status is passed.
inline AgentJob makeJob(std::string connectionID, AgentJobType type, AgentJobStatus status, Date startedAt,
                        Date finishedAt, std::optional<Uuid> productID = std::nullopt) {
    return AgentJob{.id = Uuid::random(), .type = type, .productID = productID, .connectionID = std::move(connectionID),
                    .status = status, .outputJSON = std::nullopt, .errorMessage = std::nullopt,
                    .startedAt = startedAt, .finishedAt = finishedAt};
}

// The connection is copied from the job, so entry and job agree on it. An empty cost stays
// distinct from a cost of 0.
inline UsageEntry makeUsage(const AgentJob& job, std::int64_t inputTokens, std::int64_t outputTokens,
                            std::optional<double> costUSD, Date createdAt, std::string model = "model") {
    return UsageEntry{.id = Uuid::random(), .jobID = job.id, .connectionID = job.connectionID, .model = std::move(model),
                      .inputTokens = inputTokens, .outputTokens = outputTokens, .costUSD = costUSD,
                      .accuracy = UsageAccuracy::exact, .createdAt = createdAt};
}

// The names keep the order of the captures, so a test can check the order of a fetch by comparing
// two lists of strings.
inline std::vector<std::string> fileNamesOf(const std::vector<ScreenCapture>& captures) {
    std::vector<std::string> names;
    for (const auto& capture : captures) names.push_back(capture.fileName);
    return names;
}

} // namespace bw::testsupport
