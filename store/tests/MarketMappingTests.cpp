/*
 * Checks that records survive the way into their database rows and back. A helper inserts a
 * record, reads it, changes it, updates the row and reads it again; the first test sends the
 * market and experience records through it within one write, parents ahead of children. Raw
 * columns are then read to pin down how empty lists, missing values and nested records are stored.
 * A second test checks that a review holding an infinite number is refused and leaves no row.
 */
#include "store/tests/MarketFixtures.h"

#include <gtest/gtest.h>

#include <limits>

namespace bw::market_mapping_tests {
namespace {

using namespace testsupport;

// The key is passed separately because some records are found by surfaceID and not by an id of
// their own. The change must leave the key alone, since the second fetch looks the row up by the
// same value.
template <class T, class Key, class Change>
void roundTrip(Connection& c, const T& record, const Key& key, Change change, const char* name) {
    records::insert(c, record);
    EXPECT_EQ(records::fetchByKey<T>(c, key), record) << name;
    T changed = record;
    change(changed);
    records::update(c, changed);
    EXPECT_EQ(records::fetchByKey<T>(c, key), changed) << name << " (changed)";
}

TEST(MarketMapping, EveryMarketAndExperienceRecordRoundTripsThroughItsRow) {
    auto store = PortfolioStore::inMemory();
    const Product product = makeProduct("Trailmark");
    const Surface surface = makeSurface(product.id);
    const EvidenceSource source{"Listing", "https://apps.example/1", EvidenceKind::listing};
    store->write([&](Connection& c) {
        // Product and surface go in first, because the records below carry their identifiers.
        records::insert(c, product);
        records::insert(c, surface);

        auto day = MetricDay::make(product.id, surface.id, MetricKind::searchClicks, "2025-04-01", 12.5);
        roundTrip(c, day, day.id, [](MetricDay& d) { d.value = 3; }, "MetricDay");
        MetricSyncState metricSync{surface.id, product.id, t0, std::string("denied")};
        // The error starts out set and is cleared, while SurfaceCaptureState below goes the other
        // way, so both directions between a text and a missing value are covered.
        roundTrip(c, metricSync, metricSync.surfaceID, [](MetricSyncState& s) { s.lastError.reset(); },
                  "MetricSyncState");
        StorefrontReview storefront{Uuid::random(), product.id, surface.id, "sum", {"clear"},
                                    {StorefrontFinding{Uuid::random(), StorefrontArea::callToAction,
                                                       ExperienceSeverity::severe, "issue", "why", "cur", "sug"}},
                                    {"Rival"}, t0};
        roundTrip(c, storefront, storefront.id, [](StorefrontReview& r) { r.findings.clear(); }, "StorefrontReview");

        ScreenCapture capture = makeCapture(surface);
        capture.deviceClass = ScreenshotDevice::androidTV;
        capture.viewport = CaptureViewport::desktop;
        // Clearing the device class leaves the NULL that the raw query at the end looks for.
        roundTrip(c, capture, capture.id, [](ScreenCapture& x) { x.deviceClass.reset(); x.isCurrent = false; },
                  "ScreenCapture");
        SurfaceCaptureState captureState{surface.id, product.id, t0, std::nullopt};
        roundTrip(c, captureState, captureState.surfaceID,
                  [](SurfaceCaptureState& s) { s.lastError = "blocked"; }, "SurfaceCaptureState");
        ExperienceReview review = makeExperienceReview(surface, {capture.id}, t0);
        // The finding refers to the capture stored above and gives its position as fractions,
        // which must come back exactly.
        review.findings = {ExperienceFinding::make(Uuid::random(), "t", "d", "s", ExperienceSeverity::moderate,
                                                   capture.id, 0.25, 0.75)};
        roundTrip(c, review, review.id, [](ExperienceReview& r) { r.screenIDs.clear(); }, "ExperienceReview");

        PortfolioDigest digest{Uuid::random(), "Headline",
                               {DigestFocus{product.id, "Trailmark", "why", "next"}},
                               {DigestSharedIdea{"idea", "detail", {product.id}, {"Trailmark"}}}, t0};
        roundTrip(c, digest, digest.id, [](PortfolioDigest& d) { d.sharedIdeas.clear(); }, "PortfolioDigest");
        auto schedule = DigestSchedule::make(4, 9, true, t0);
        roundTrip(c, schedule, schedule.id, [](DigestSchedule& s) { s.confirmedAt.reset(); }, "DigestSchedule");
        auto builder = BuilderProfile::make(false, {SurfaceKind::mac, SurfaceKind::iPhone}, true, false, "notes");
        // Removing every platform leaves an empty list, which is stored differently from a missing
        // value.
        roundTrip(c, builder, builder.id, [](BuilderProfile& b) { b.platforms.clear(); }, "BuilderProfile");

        Exploration exploration = makeExploration();
        exploration.productIDs = {product.id};
        exploration.isShared = true;
        roundTrip(c, exploration, exploration.id, [](Exploration& e) { e.productIDs.clear(); }, "Exploration");
        MarketSegment segment = makeSegment(exploration.id, 2);
        segment.whoServesIt = {"Rival"};
        segment.sources = {source};
        segment.researchedAt = t0;
        segment.reviewsRead = 40;
        // An empty list is present and the change then removes it, so the mapping has to tell "no
        // apps" from "not set".
        segment.reviewApps = std::vector<std::string>{};
        segment.ownerDirection = "families";
        roundTrip(c, segment, segment.id, [](MarketSegment& s) { s.reviewApps.reset(); s.researchedAt.reset(); },
                  "MarketSegment");
        Opportunity opportunity = makeOpportunity(segment);
        opportunity.productID = product.id;
        opportunity.evidence = {source};
        opportunity.reviewQuotes = std::vector<ReviewQuote>{ReviewQuote{"Rival", 2, "crashes"}};
        opportunity.sharedProductIDs = std::vector<Uuid>{product.id};
        opportunity.euMarket = EUMarket::yes;
        opportunity.earlierBriefs = std::vector<OpportunityBrief>{*opportunity.brief};
        opportunity.portfolioProductID = product.id;
        // Both the single brief and the list of earlier ones become missing, while the review
        // quotes stay for the raw check below.
        roundTrip(c, opportunity, opportunity.id, [](Opportunity& o) { o.brief.reset(); o.earlierBriefs.reset(); },
                  "Opportunity");
    });
    store->read([&](Connection& c) {
        // The two tables are joined without a condition, which gives one row here because they
        // hold one row each.
        auto row = c.queryOne("SELECT platforms, deviceClass FROM builderProfile, screenCapture");
        EXPECT_EQ(std::get<std::string>((*row)[0]), "[]");
        EXPECT_TRUE(std::holds_alternative<std::nullptr_t>((*row)[1]));
        auto opportunity = c.queryOne("SELECT brief, earlierBriefs, reviewQuotes FROM opportunity");
        EXPECT_TRUE(std::holds_alternative<std::nullptr_t>((*opportunity)[0]));
        EXPECT_TRUE(std::holds_alternative<std::nullptr_t>((*opportunity)[1]));
        // The text is compared exactly, so another order of keys or an added space would fail.
        EXPECT_EQ(std::get<std::string>((*opportunity)[2]), R"([{"app":"Rival","rating":2,"text":"crashes"}])");
    });
}

TEST(MarketMapping, AReviewWithAFindingOffTheNumberLineWritesNothing) {
    auto store = PortfolioStore::inMemory();
    const Product product = makeProduct("Trailmark");
    const Surface surface = makeSurface(product.id);
    insertOne(*store, product);
    insertOne(*store, surface);
    ExperienceReview review = makeExperienceReview(surface, {}, t0);
    ExperienceFinding finding;
    finding.id = Uuid::random();
    // The bad number sits inside a finding and not in a field of the review itself, so the insert
    // must refuse the review for the sake of a nested value.
    finding.x = std::numeric_limits<double>::infinity();
    review.findings = {finding};
    EXPECT_THROW(store->insertExperienceReview(review), DatabaseError);
    EXPECT_EQ(rowCount(*store, "experienceReview"), 0);
}

} // namespace
} // namespace bw::market_mapping_tests
