/*
 * These tests pin the sample portfolio's contents and prove that it fits the database schema. The
 * first two read SampleData directly, one for names, order and goal texts and one for the form of
 * the web addresses. The last writes the samples into an in-memory store, product first and then
 * its surfaces and goal, and counts the rows that come back.
 */
#include "core/Product.h"
#include "core/SurfaceKind.h"
#include "store/ModelMapping.h"
#include "store/PortfolioStore.h"
#include "store/SampleData.h"
#include "store/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace bw {
namespace {

TEST(SampleData, FourSamplesInOrderWithTheirTextsAsGiven) {
    const auto& samples = SampleData::samples();
    ASSERT_EQ(samples.size(), 4u);
    EXPECT_EQ(samples[0].name, "Trailmark");
    EXPECT_EQ(samples[1].name, "Pocket Ledger");
    EXPECT_EQ(samples[2].name, "Studio Hours");
    EXPECT_EQ(samples[3].name, "Harborlight");
    // The first two surfaces of this sample share one identifier on purpose of the check, so
    // identifiers are not unique across surfaces.
    EXPECT_EQ(samples[0].surfaces[0].second, samples[0].surfaces[1].second);
    ASSERT_EQ(samples[1].surfaces.size(), 3u);
    EXPECT_EQ(samples[1].surfaces[2].first, SurfaceKind::webApp);
    EXPECT_FALSE(samples[1].goal);
    EXPECT_FALSE(samples[3].goal);
    // Stops the test before the goals below are dereferenced.
    ASSERT_TRUE(samples[0].goal && samples[2].goal);
    EXPECT_EQ(samples[0].goal->purpose, "Help weekend hikers feel confident leaving cell coverage.");
    EXPECT_EQ(samples[0].goal->successLooksLike, "Hikers plan, save and finish routes without help");
    EXPECT_EQ(samples[2].goal->targetUsers, "Independent photographers and music teachers");
    // An unstated constraint is an empty text, not a missing value.
    EXPECT_EQ(samples[0].goal->constraints, "");
    EXPECT_EQ(samples[2].goal->constraints, "");
}

TEST(SampleData, WebAddressesAreDistinctSecureAndOnReservedDomains) {
    std::set<std::string> addresses;
    for (const auto& sample : SampleData::samples()) {
        for (const auto& [kind, identifier] : sample.surfaces) {
            // Other kinds of surface hold identifiers that are not tested as web addresses.
            if (kind != SurfaceKind::webApp && kind != SurfaceKind::website) continue;
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            EXPECT_EQ(identifier.rfind("https://", 0), 0u) << identifier;
            const bool reserved = identifier.find(".example.com") != std::string::npos ||
                                  identifier.find(".example.org") != std::string::npos ||
                                  identifier.find(".example.net") != std::string::npos;
            EXPECT_TRUE(reserved) << identifier;
            addresses.insert(identifier);
        }
    }
    // The set keeps equal addresses once, so four is the number of different ones.
    EXPECT_EQ(addresses.size(), 4u);
    EXPECT_NE(SampleData::samples()[3].surfaces[0].second.find(".example.org"), std::string::npos);
}

TEST(SampleData, TheSamplePortfolioLoadsIntoTheStore) {
    auto store = PortfolioStore::inMemory();
    const Date now = *parseDatabaseText("2024-03-05 14:07:09.250");
    // One write covers the whole portfolio. Within it a product comes before the surfaces and goal
    // that carry its id.
    store->write([&](Connection& c) {
        for (const auto& sample : SampleData::samples()) {
            Product product{Uuid::random(), sample.name, sample.summary, true, now, std::nullopt};
            records::insert(c, product);
            for (const auto& [kind, identifier] : sample.surfaces) {
                records::insert(c, Surface{Uuid::random(), product.id, kind, identifier, now});
            }
            if (sample.goal) {
                // The goals are stored with a confirmation date, which the last count below relies
                // on.
                records::insert(c, ProductGoal::make(Uuid::random(), product.id, 1, *sample.goal, now, now));
            }
        }
    });
    store->read([](Connection& c) {
        EXPECT_EQ(records::fetchAll<Product>(c, "WHERE isSample = ?", {toSql(true)}).size(), 4u);
        // Eight surfaces over the four samples, and below two goals, from the first and third
        // samples.
        EXPECT_EQ(records::fetchAll<Surface>(c).size(), 8u);
        EXPECT_EQ(records::fetchAll<ProductGoal>(c, "WHERE confirmedAt IS NOT NULL").size(), 2u);
    });
}

} // namespace
} // namespace bw
