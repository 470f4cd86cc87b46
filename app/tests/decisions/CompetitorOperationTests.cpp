// A product's competitors from the model: the active list's order and the dismissed list, the owner's status
// changes, and adding a competitor by hand with its checks of name, website and duplicates.

#include "app/tests/BackgroundFixture.h"
#include "base/Text.h"
#include "core/Competitor.h"
#include "core/PortfolioEntry.h"

#include <algorithm>
#include <tuple>

#include <gtest/gtest.h>

namespace bw::testsupport {
namespace {

// Seeds competitors for two products, calls the model, then compares the model's lists with what
// the store holds. Records built here are either handed straight to the model or saved to the
// store, and a saved one needs a reload before the model lists it. Each built record has a
// non-empty summary, which the add test relies on to tell a competitor added through the model
// from a seeded one.
Competitor competitorOf(const Uuid& productID, std::string name, std::string url, CompetitorStatus status,
                        std::int64_t rank) {
    Competitor competitor;
    competitor.id = Uuid::random();
    competitor.productID = productID;
    competitor.name = std::move(name);
    competitor.url = std::move(url);
    competitor.status = status;
    competitor.rank = rank;
    competitor.summary = "Plans hikes.";
    competitor.updatedAt = testNow;
    return competitor;
}

std::vector<std::string> namesOf(const std::vector<Competitor>& competitors) {
    std::vector<std::string> names;
    for (const Competitor& competitor : competitors) names.push_back(competitor.name);
    return names;
}

// GoogleTest builds a new fixture for each test, so nothing carries over between tests. Whatever a
// table row stores does stay for the rows after it.
struct CompetitorsTab : ::testing::Test {
    ModelHarness harness;
    AppModel* model = nullptr;
    Uuid alpha;
    Uuid beta;

    void SetUp() override {
        model = &harness.makeModel();
        alpha = addProduct(*harness.store, "Alpha");
        beta = addProduct(*harness.store, "Beta");
        await(model->reload());
    }

    // Reads the store rather than the model, so a change that only reached the model's memory
    // would not pass as saved.
    std::vector<Competitor> storedOf(const Uuid& productID) {
        std::vector<Competitor> found;
        for (const Competitor& competitor : harness.store->fetchCompetitors()) {
            if (competitor.productID == productID) found.push_back(competitor);
        }
        return found;
    }
};

// Confirmed competitors come before suggested ones, and rank orders each group. In the first row
// the lowest rank, 0, still comes last because it is only suggested: confirmed 1, confirmed 3,
// suggested 0. In the second row two suggestions share rank 2 and stay in the order they were
// given.
TEST_F(CompetitorsTab, TheActiveListPutsConfirmedOnesFirstThenRanksAndKeepsTies) {
    using enum CompetitorStatus;
    struct Listed {
        const char* name;
        CompetitorStatus status;
        std::int64_t rank;
        bool otherProduct = false;
    };
    const struct {
        const char* name;
        std::vector<Listed> listed; // in the model's order
        std::vector<std::string> active;
        std::vector<std::string> dismissed;
    } cases[] = {
        {"confirmed before a lower-ranked suggestion",
         {{"rank 3", confirmed, 3}, {"rank 1", confirmed, 1}, {"rank 0", suggested, 0}},
         {"rank 1", "rank 3", "rank 0"},
         {}},
        {"equal ranks keep the model's order",
         {{"first", suggested, 2}, {"second", suggested, 2}, {"lower", suggested, 1}, {"kept", confirmed, 2}},
         {"kept", "lower", "first", "second"},
         {}},
        {"dismissed ones and other products' are left out",
         {{"ruled out", dismissed, 0}, {"elsewhere", confirmed, 0, true}, {"suggested", suggested, 5}},
         {"suggested"},
         {"ruled out"}},
        {"the dismissed list keeps the model's order",
         {{"late", dismissed, 9}, {"early", dismissed, 1}, {"elsewhere", dismissed, 0, true}},
         {},
         {"late", "early"}},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        std::vector<Competitor> all;
        for (const Listed& listed : item.listed) {
            all.push_back(competitorOf(listed.otherProduct ? beta : alpha, listed.name, "", listed.status, listed.rank));
        }
        // Sets the list directly, without store or reload, so the model's order is exactly the
        // order written in the row.
        model->setCompetitors(all);
        EXPECT_EQ(namesOf(model->activeCompetitors(alpha)), item.active);
        EXPECT_EQ(namesOf(model->dismissedCompetitors(alpha)), item.dismissed);
    }
}

// The first row has a blank name and a blank website and expects the name message, which pins the
// name check ahead of the website check. Names match regardless of case, spaces and punctuation,
// so trail-mate! equals Trail Mate. Websites match by host: the Peakly row is refused although
// scheme, www, letter case and path all differ. Either match is enough.
TEST_F(CompetitorsTab, AddingChecksTheNameThenTheWebsiteThenDuplicates) {
    struct Existing {
        const char* name;
        const char* url;
        CompetitorStatus status = CompetitorStatus::suggested;
        bool otherProduct = false;
    };
    const struct {
        const char* name;
        const char* typedName;
        const char* typedWebsite;
        std::vector<Existing> existing;
        // Empty means the add is accepted; otherwise it is the exact message returned, and
        // storedURL is not looked at.
        std::optional<std::string> answer;
        const char* storedURL = "";
    } cases[] = {
        {"a name of spaces, no website", " \n ", "", {}, "Enter a name."},
        {"no website", "Trailmate", "  ", {}, "Enter this competitor's website."},
        {"another scheme", "Trailmate", "ftp://trailmate.com", {}, "Enter this competitor's website."},
        {"no host", "Trailmate", "https://", {}, "Enter this competitor's website."},
        {"a bare host gets https", " Trailmate\n", "Trailmate.com/Pricing", {}, std::nullopt,
         "https://Trailmate.com/Pricing"},
        {"a web scheme is kept", "Trailmate", "http://trailmate.com", {}, std::nullopt, "http://trailmate.com"},
        {"a name differing in case and punctuation",
         "trail-mate!",
         "https://new.example",
         {{"Trail Mate", "https://trailmate.com"}},
         "That competitor is already listed."},
        {"a dismissed one on the same host",
         "Peaks",
         "http://WWW.peakly.app/about",
         {{"Peakly", "https://peakly.app", CompetitorStatus::dismissed}},
         "That competitor is already listed."},
        {"a name without letters never matches by name",
         "!!!",
         "https://new.example",
         {{"???", "https://old.example"}},
         std::nullopt,
         "https://new.example"},
        {"a name without letters still matches by host",
         "!!!",
         "https://old.example/x",
         {{"???", "https://old.example"}},
         "That competitor is already listed."},
        {"another product's competitor doesn't count",
         "Trailmate",
         "https://trailmate.com",
         {{"Trailmate", "https://trailmate.com", CompetitorStatus::confirmed, true}},
         std::nullopt,
         "https://trailmate.com"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // Each row gets its own pair of products, so a Trailmate stored by one row is no duplicate
        // for the next.
        const Uuid product = addProduct(*harness.store, item.name);
        const Uuid other = addProduct(*harness.store, std::string(item.name) + " (other)");
        for (const Existing& existing : item.existing) {
            harness.store->saveCompetitor(competitorOf(existing.otherProduct ? other : product, existing.name,
                                                       existing.url, existing.status, 0));
        }
        await(model->reload());
        const std::size_t before = storedOf(product).size();

        EXPECT_EQ(await(model->addCompetitor(item.typedName, item.typedWebsite, product)), item.answer);
        EXPECT_EQ(model->errorMessage(), std::nullopt);
        const std::vector<Competitor> stored = storedOf(product);
        // A refused add must leave nothing behind, and the checks below need a new record, so the
        // row ends here.
        if (item.answer) {
            EXPECT_EQ(stored.size(), before);
            continue;
        }
        ASSERT_EQ(stored.size(), before + 1);
        // Seeded records have a summary, so an empty one singles out the new competitor wherever
        // the store lists it. Requiring confirmed here also checks the status it was given.
        const auto added = std::find_if(stored.begin(), stored.end(), [](const Competitor& competitor) {
            return competitor.status == CompetitorStatus::confirmed && competitor.summary.empty();
        });
        // Stops the whole test, not just the row, because the lines below dereference the
        // iterator.
        ASSERT_NE(added, stored.end());
        EXPECT_EQ(added->name, text::trimWhitespaceAndNewlines(item.typedName));
        EXPECT_EQ(added->url, item.storedURL);
        EXPECT_EQ(added->kind, CompetitorKind::direct);
        EXPECT_TRUE(added->whyItCompetes.empty() && added->strengths.empty() && added->weaknesses.empty() &&
                    added->sources.empty());
        EXPECT_EQ(added->updatedAt, testNow);
        const std::vector<Competitor> shown = model->activeCompetitors(product); // reloaded
        EXPECT_TRUE(std::find(shown.begin(), shown.end(), *added) != shown.end());
    }
}

// The new rank equals the number of active competitors: two confirmed and two suggested give 4.
// Counting the dismissed one would give 5, and the highest active rank plus one would give 8. Five
// is confirmed, so it sorts among the confirmed ranks 0, 4, 7 and lands between One and Two.
TEST_F(CompetitorsTab, ANewCompetitorIsRankedAfterTheActiveOnes) {
    using enum CompetitorStatus;
    // The braced list needs a single element type, so the tuples must all deduce to the same three
    // types; a 64-bit rank in just one of them would not compile.
    for (const auto& [name, status, rank] : {std::tuple{"One", confirmed, 0}, std::tuple{"Two", confirmed, 7},
                                            std::tuple{"Three", suggested, 1}, std::tuple{"Four", suggested, 2},
                                            std::tuple{"Ruled out", dismissed, 3}}) {
        harness.store->saveCompetitor(competitorOf(alpha, name, "", status, rank));
    }
    await(model->reload());

    EXPECT_EQ(await(model->addCompetitor("Five", "five.example", alpha)), std::nullopt);
    const std::vector<Competitor> active = model->activeCompetitors(alpha);
    ASSERT_EQ(active.size(), 5u);
    EXPECT_EQ(namesOf(active), (std::vector<std::string>{"One", "Five", "Two", "Three", "Four"}));
    EXPECT_EQ(active[1].rank, 4);
}

// An unknown id is ignored without an error message, and the competitor that does exist keeps its
// dismissed status.
TEST_F(CompetitorsTab, StatusChangesAreStoredAndAGoneCompetitorIsLeftAlone) {
    const Competitor kept = competitorOf(alpha, "Trailmate", "https://trailmate.com", CompetitorStatus::suggested, 0);
    harness.store->saveCompetitor(kept);
    await(model->reload());

    await(model->setCompetitorStatus(CompetitorStatus::dismissed, kept.id));
    EXPECT_TRUE(model->activeCompetitors(alpha).empty());
    EXPECT_EQ(namesOf(model->dismissedCompetitors(alpha)), std::vector<std::string>{"Trailmate"});
    EXPECT_EQ(storedOf(alpha).front().status, CompetitorStatus::dismissed);

    await(model->setCompetitorStatus(CompetitorStatus::confirmed, Uuid::random()));
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(storedOf(alpha).front().status, CompetitorStatus::dismissed);
}

// The sheet's checks passed but the store refused: the failure goes to the error alert, not to the sheet.
TEST_F(CompetitorsTab, AStoreFailureOfAnAddIsShownAsAnErrorAndTheModelReloads) {
    harness.store->deleteProduct(beta); // the model still lists it
    // The empty answer is the same one a successful add gives, so the error message is what tells
    // the two apart.
    EXPECT_EQ(await(model->addCompetitor("Trailmate", "trailmate.com", beta)), std::nullopt);
    EXPECT_TRUE(model->errorMessage().has_value());
    // Beta was deleted from the store alone, so its absence here shows that the model reloaded
    // after the failure.
    EXPECT_EQ(model->entry(beta), std::nullopt);
    EXPECT_TRUE(storedOf(beta).empty());
}

} // namespace
} // namespace bw::testsupport
