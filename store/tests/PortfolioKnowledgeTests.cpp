/*
 * Covers what the store knows about a product beyond its basic data: capabilities, the inventory
 * state and the notes on recommendations that may already be built. Each test starts with an
 * in-memory store and two products, so that a write for one can be shown to leave the other alone.
 * Replacing capabilities exchanges what was found in the project but holds on to the owner's
 * entries and the dismissed ones. Dismissing therefore shapes the next replacement, because a
 * flagged row goes on blocking its title while a deleted one frees it.
 */
#include "store/tests/PortfolioFixtures.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

using namespace testsupport;

class KnowledgeTest : public ::testing::Test {
protected:
    std::shared_ptr<PortfolioStore> store = PortfolioStore::inMemory();
    Product product = makeProduct("Trailmark");
    Product other = makeProduct("Pocket Ledger");

    // Both products are stored first because the capabilities, notes and inventory states in the
    // tests refer to them by ID.
    void SetUp() override { insertAll(*store, std::vector{product, other}); }

    // Keeps the order in which fetchCapabilities returns the rows. The expected lists depend on
    // it, which is why the tests give their capabilities rising times.
    std::vector<std::string> titlesOf(const Uuid& productID) {
        std::vector<std::string> titles;
        for (const auto& capability : store->fetchCapabilities()) {
            if (capability.productID == productID) titles.push_back(capability.title);
        }
        return titles;
    }
};

TEST_F(KnowledgeTest, ReplacementKeepsOwnerDismissedAndOtherProductsCapabilities) {
    // For this product only "Offline maps" is both found in the project and not dismissed, so it
    // is the one row that a replacement may remove.
    insertAll(*store, std::vector{
                          makeCapability(product.id, "Offline maps", CapabilitySource::project, false, t0),
                          makeCapability(product.id, "Dark mode", CapabilitySource::project, true, t0 + 1s),
                          makeCapability(product.id, "Trip sharing", CapabilitySource::owner, false, t0 + 2s),
                          makeCapability(other.id, "Budgets", CapabilitySource::project, false, t0 + 3s),
                      });

    // An empty list is a valid replacement: it clears the replaceable rows and adds nothing.
    store->replaceCapabilities(product.id, {});

    EXPECT_EQ(titlesOf(product.id), (std::vector<std::string>{"Dark mode", "Trip sharing"}));
    EXPECT_EQ(titlesOf(other.id), (std::vector<std::string>{"Budgets"}));
}

TEST_F(KnowledgeTest, ReplacementSkipsTitlesMatchingKeptCapabilities) {
    insertAll(*store, std::vector{
                          makeCapability(product.id, "Dark mode", CapabilitySource::project, true, t0),
                          makeCapability(product.id, "Trip sharing", CapabilitySource::owner, false, t0 + 1s),
                      });
    // Titles are matched by a key that ignores case, punctuation and outer spaces. "dark-MODE "
    // meets the dismissed "Dark mode" and "Trip Sharing!" meets the owner's "Trip sharing", so two
    // of the four are skipped.
    store->replaceCapabilities(product.id,
                               {makeCapability(product.id, "dark-MODE ", CapabilitySource::project, false, t0 + 2s),
                                makeCapability(product.id, "Trip Sharing!", CapabilitySource::project, false, t0 + 3s),
                                makeCapability(product.id, "Routes", CapabilitySource::project, false, t0 + 4s),
                                makeCapability(product.id, "routes", CapabilitySource::project, false, t0 + 5s)});
    // Two found capabilities with one key are both added: the set is not extended while inserting.
    EXPECT_EQ(titlesOf(product.id), (std::vector<std::string>{"Dark mode", "Trip sharing", "Routes", "routes"}));

    // Once the owner deletes their capability, the project's is added.
    const auto owner = store->fetchCapabilities()[1];
    // Index 1 is "Trip sharing", the second oldest row. As it belongs to the owner, dismissing it
    // deletes the row, and its title no longer blocks anything.
    store->dismissCapability(owner);
    // "Routes" and "routes" disappear here as well: they came from the project, were not dismissed
    // and are missing from the new list.
    store->replaceCapabilities(product.id,
                               {makeCapability(product.id, "Trip Sharing!", CapabilitySource::project, false, t0 + 6s)});
    EXPECT_EQ(titlesOf(product.id), (std::vector<std::string>{"Dark mode", "Trip Sharing!"}));
}

TEST_F(KnowledgeTest, FailedReplacementLeavesCapabilitiesAsTheyWere) {
    const auto existing = makeCapability(product.id, "Offline maps", CapabilitySource::project, false, t0);
    const auto clash = makeCapability(product.id, "Search", CapabilitySource::project, false, t0 + 1s);
    // Both rows are replaceable, so the replacement below would remove them if it went through.
    insertAll(*store, std::vector{existing, clash});
    auto duplicate = makeCapability(product.id, "Routes", CapabilitySource::project, false, t0 + 2s);
    auto again = duplicate;  // the same id twice: the second insert fails
    // The removal of the old rows and the first insert have to be undone together with the failed
    // second one. Without a single transaction around all of it, the product would be left with
    // "Routes" alone.
    EXPECT_THROW(store->replaceCapabilities(product.id, {duplicate, again}), DatabaseError);
    EXPECT_EQ(titlesOf(product.id), (std::vector<std::string>{"Offline maps", "Search"}));
}

TEST_F(KnowledgeTest, DismissDeletesOwnersAndFlagsProjectCapabilities) {
    const auto owner = makeCapability(product.id, "Trip sharing", CapabilitySource::owner);
    const auto found = makeCapability(product.id, "Offline maps", CapabilitySource::project);
    store->saveCapability(owner);
    store->saveCapability(found);

    store->dismissCapability(owner);
    store->dismissCapability(found);

    // An owner's capability is really deleted, so the fetch comes back empty. The project's keeps
    // its row and only gets the flag, or the next replacement would bring the title back.
    EXPECT_FALSE(fetch<ProductCapability>(*store, owner.id));
    auto dismissed = fetch<ProductCapability>(*store, found.id);
    ASSERT_TRUE(dismissed);
    EXPECT_TRUE(dismissed->isDismissed);

    // A project capability whose row is gone cannot be dismissed; an owner's is quietly passed over.
    EXPECT_THROW(store->dismissCapability(makeCapability(product.id, "Gone", CapabilitySource::project)), DatabaseError);
    EXPECT_NO_THROW(store->dismissCapability(makeCapability(product.id, "Gone", CapabilitySource::owner)));
}

TEST_F(KnowledgeTest, InventoryStateIsSavedOncePerProduct) {
    InventoryState state{.productID = product.id, .filePaths = {"PRODUCT.md"}, .fileUpdated = "2025-04-01",
                         .summary = "first", .knownGaps = {}, .improvements = {}, .skippedLines = 0,
                         .newerSourceFiles = 0, .syncedAt = t0};
    store->saveInventoryState(state);
    state.summary = "second";
    state.skippedLines = 3;
    // The second save has the same productID and so overwrites the first instead of adding a row.
    // Comparing the full list checks both the single row and the new values.
    store->saveInventoryState(state);
    EXPECT_EQ(store->fetchInventoryStates(), std::vector{state});
}

TEST_F(KnowledgeTest, PossiblyBuiltNotesAreSetAndCleared) {
    auto noted = makeRecommendation(product.id, "Noted");
    noted.possiblyBuilt = "old note";
    // Declined on purpose: a note is set whatever the recommendation's status.
    auto plain = makeRecommendation(product.id, "Plain", RecommendationStatus::declined);
    auto renamed = makeRecommendation(product.id, "Renamed");
    renamed.possiblyBuilt = "keep?";
    auto foreign = makeRecommendation(other.id, "Foreign");
    foreign.possiblyBuilt = "not this product";
    insertAll(*store, std::vector{noted, plain, renamed, foreign});

    // The map is the complete set of notes for this product, not a list of changes. IDs that
    // belong to another product or to no recommendation are passed over without an error.
    store->markPossiblyBuilt(product.id, {{plain.id, "Looks built in MapView"}, {renamed.id, "keep?"},
                                          {foreign.id, "ignored"}, {Uuid::random(), "nobody"}});
    // This recommendation is absent from the map, and that alone clears its old note.
    EXPECT_EQ(fetch<Recommendation>(*store, noted.id)->possiblyBuilt, std::nullopt);
    EXPECT_EQ(fetch<Recommendation>(*store, plain.id)->possiblyBuilt, "Looks built in MapView");
    EXPECT_EQ(fetch<Recommendation>(*store, renamed.id)->possiblyBuilt, "keep?");
    EXPECT_EQ(fetch<Recommendation>(*store, foreign.id)->possiblyBuilt, "not this product");

    // An empty map therefore clears every note of this product, and only the other product's
    // recommendation still has one.
    store->markPossiblyBuilt(product.id, {});
    for (const auto& r : store->fetchRecommendations()) {
        EXPECT_EQ(r.possiblyBuilt.has_value(), r.id == foreign.id) << r.title;
    }
}

} // namespace
} // namespace bw
