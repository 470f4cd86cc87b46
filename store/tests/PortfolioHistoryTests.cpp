#include "store/RecommendationOrder.h"
#include "store/tests/PortfolioFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace bw {
namespace {

using namespace testsupport;
using std::chrono::minutes;

std::vector<std::string> titlesOf(const std::vector<Recommendation>& items) {
    std::vector<std::string> titles;
    for (const Recommendation& item : items) titles.push_back(item.title);
    return titles;
}

std::vector<std::string> titlesOf(const std::vector<Finding>& items) {
    std::vector<std::string> titles;
    for (const Finding& item : items) titles.push_back(item.title);
    return titles;
}

// A store in a file of its own, so that the indexes made after the migrations are there as in use.
class HistoryTest : public ::testing::Test {
protected:
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("bw-history-" + Uuid::random().text());
    std::shared_ptr<PortfolioStore> store;
    Product trail = makeProduct("Trailmark");
    Product tide = makeProduct("Tidewise");

    void SetUp() override {
        std::filesystem::create_directories(folder);
        store = PortfolioStore::open((folder / "portfolio.sqlite").string());
        insertOne(*store, trail);
        insertOne(*store, tide);
    }
    void TearDown() override {
        store.reset();
        std::filesystem::remove_all(folder);
    }

    Recommendation add(RecommendationStatus status, std::string title, Date createdAt,
                       std::optional<Date> declinedAt = std::nullopt) {
        Recommendation r = makeRecommendation(trail.id, std::move(title), status, createdAt);
        r.declinedAt = declinedAt;
        insertOne(*store, r);
        return r;
    }
};

TEST_F(HistoryTest, DeclinedRecommendationsArePagedInTheLogsOrderAndCounted) {
    // Declined at d2 > d1, one undated, two on the same date (newest created first).
    add(RecommendationStatus::declined, "d1", t0, t0 + minutes(10));
    add(RecommendationStatus::declined, "undated", t0 + minutes(5));
    add(RecommendationStatus::declined, "d2", t0 + minutes(1), t0 + minutes(20));
    add(RecommendationStatus::declined, "same older", t0 + minutes(2), t0 + minutes(15));
    add(RecommendationStatus::declined, "same newer", t0 + minutes(3), t0 + minutes(15));
    add(RecommendationStatus::proposed, "open", t0 + minutes(9));

    const std::vector<std::string> whole{"d2", "same newer", "same older", "d1", "undated"};
    struct Case {
        std::int64_t offset;
        std::int64_t limit;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {0, 100, whole},
        {0, 2, {"d2", "same newer"}},
        {2, 2, {"same older", "d1"}},
        {4, 2, {"undated"}},
        {5, 2, {}},
        {0, 0, {}},
        {-3, 1, {"d2"}},
        {0, -1, {}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(titlesOf(store->fetchDeclinedRecommendations(test.offset, test.limit)), test.expected)
            << test.offset << "+" << test.limit;
    }
    EXPECT_EQ(store->countRecommendations(RecommendationStatus::declined), 5);
    EXPECT_EQ(store->countRecommendations(RecommendationStatus::proposed), 1);
    EXPECT_EQ(store->countRecommendations(RecommendationStatus::parked), 0);
    Recommendation tideDeclined = makeRecommendation(tide.id, "tide", RecommendationStatus::declined, t0);
    insertOne(*store, tideDeclined);
    EXPECT_EQ(store->countRecommendationsByProduct(RecommendationStatus::declined),
              (std::map<Uuid, std::int64_t>{{trail.id, 5}, {tide.id, 1}}));
    EXPECT_EQ(store->countRecommendationsByProduct(RecommendationStatus::proposed),
              (std::map<Uuid, std::int64_t>{{trail.id, 1}}));
    EXPECT_TRUE(store->countRecommendationsByProduct(RecommendationStatus::parked).empty());
}

TEST_F(HistoryTest, OpenRecommendationsHoldEveryUndeclinedOneAndTheNewestDeclined) {
    add(RecommendationStatus::proposed, "proposed", t0 + minutes(1));
    add(RecommendationStatus::parked, "parked", t0 + minutes(2));
    add(RecommendationStatus::accepted, "accepted", t0 + minutes(3));
    add(RecommendationStatus::declined, "declined long ago", t0 + minutes(4), t0 + minutes(5));
    add(RecommendationStatus::declined, "declined lately", t0, t0 + minutes(50));
    add(RecommendationStatus::declined, "declined undated", t0 + minutes(6));

    // Newest created first, as the whole table is read.
    EXPECT_EQ(titlesOf(store->fetchOpenRecommendations(0)), (std::vector<std::string>{"accepted", "parked", "proposed"}));
    EXPECT_EQ(titlesOf(store->fetchOpenRecommendations(1)),
              (std::vector<std::string>{"accepted", "parked", "proposed", "declined lately"}));
    EXPECT_EQ(titlesOf(store->fetchOpenRecommendations(2)),
              (std::vector<std::string>{"declined long ago", "accepted", "parked", "proposed", "declined lately"}));
    EXPECT_EQ(store->fetchOpenRecommendations(10).size(), 6U);
    EXPECT_EQ(store->fetchOpenRecommendations(-1).size(), 3U);
}

TEST_F(HistoryTest, RecentFindingsAreEachProductsNewestAndTheCitedOnes) {
    std::vector<Finding> trailFindings;
    for (int index = 0; index < 5; ++index) {
        Finding finding = makeFinding(trail.id, t0 + minutes(index));
        finding.title = "trail " + std::to_string(index);
        trailFindings.push_back(finding);
    }
    Finding tideFinding = makeFinding(tide.id, t0 + minutes(2));
    tideFinding.title = "tide";
    store->insertFindings(trailFindings);
    store->insertFindings({tideFinding});

    EXPECT_EQ(titlesOf(store->fetchRecentFindings(2, {})), (std::vector<std::string>{"trail 4", "trail 3", "tide"}));
    // An old cited finding comes in at its place; a cited id without a finding and a repeat change nothing.
    EXPECT_EQ(titlesOf(store->fetchRecentFindings(
                  2, {trailFindings[1].id, Uuid::random(), trailFindings[4].id, trailFindings[1].id})),
              (std::vector<std::string>{"trail 4", "trail 3", "tide", "trail 1"}));
    EXPECT_TRUE(store->fetchRecentFindings(0, {}).empty());

    // Many cited ids are read in several statements.
    std::vector<Uuid> many(1000, Uuid::random());
    many.push_back(trailFindings[0].id);
    for (int index = 0; index < 900; ++index) many.push_back(Uuid::random());
    EXPECT_EQ(titlesOf(store->fetchRecentFindings(0, many)), (std::vector<std::string>{"trail 0"}));

    EXPECT_EQ(titlesOf(store->fetchFindings(trail.id, 1, 2)), (std::vector<std::string>{"trail 3", "trail 2"}));
    EXPECT_EQ(titlesOf(store->fetchFindings(trail.id, 4, 10)), (std::vector<std::string>{"trail 0"}));
    EXPECT_TRUE(store->fetchFindings(trail.id, 5, 10).empty());
    EXPECT_EQ(titlesOf(store->fetchFindings(tide.id, 0, 10)), (std::vector<std::string>{"tide"}));
    const std::map<Uuid, std::int64_t> counts = store->countFindingsByProduct();
    EXPECT_EQ(counts, (std::map<Uuid, std::int64_t>{{trail.id, 5}, {tide.id, 1}}));
}

// Stored in no particular order, with most rows created at the same moment as others: the recent read holds
// exactly each product's newest (created last, then the greater id) and the cited ones, newest first.
TEST_F(HistoryTest, RecentFindingsFollowTheNewestFirstOrderWhateverTheyWereStoredIn) {
    std::mt19937 random(20261228);
    std::vector<Finding> every;
    for (int index = 0; index < 80; ++index) {
        Finding finding = makeFinding(random() % 2 == 0 ? trail.id : tide.id,
                                      t0 + minutes(static_cast<int>(random() % 5)));
        finding.title = "f" + std::to_string(index);
        every.push_back(finding);
    }
    std::shuffle(every.begin(), every.end(), random);
    for (const Finding& finding : every) store->insertFindings({finding});

    const auto newestFirst = [](const Finding& a, const Finding& b) {
        return a.createdAt != b.createdAt ? a.createdAt > b.createdAt : b.id < a.id;
    };
    std::vector<Finding> sorted = every;
    std::sort(sorted.begin(), sorted.end(), newestFirst);
    for (std::int64_t perProduct : {1, 3, 7, 100}) {
        std::map<Uuid, std::int64_t> taken;
        std::vector<Finding> expected;
        std::vector<Uuid> cited;
        for (const Finding& finding : sorted) {
            if (taken[finding.productID]++ < perProduct) {
                expected.push_back(finding);
            } else if (cited.size() < 2) {
                cited.push_back(finding.id);
                expected.push_back(finding);
            }
        }
        std::sort(expected.begin(), expected.end(), newestFirst);
        EXPECT_EQ(titlesOf(store->fetchRecentFindings(perProduct, cited)), titlesOf(expected)) << perProduct;
    }
}

// Each product's newest recommendations of the statuses asked for are the ones the whole table's read gives
// first for that product, in the same order, rows created at the same moment and rows whose status changed
// after they were stored included.
TEST_F(HistoryTest, NewestRecommendationsOfEachProductFollowTheWholeTablesOrder) {
    const std::vector<std::tuple<const Product*, RecommendationStatus, std::string, int>> rows{
        {&trail, RecommendationStatus::proposed, "t same 1", 30}, {&tide, RecommendationStatus::proposed, "w a", 30},
        {&trail, RecommendationStatus::accepted, "t same 2", 30}, {&trail, RecommendationStatus::declined, "t no", 40},
        {&trail, RecommendationStatus::parked, "t parked", 35},   {&tide, RecommendationStatus::accepted, "w b", 10},
        {&trail, RecommendationStatus::proposed, "t newest", 50}, {&trail, RecommendationStatus::accepted, "t old", 5},
        {&trail, RecommendationStatus::proposed, "t same 3", 30}, {&tide, RecommendationStatus::declined, "w no", 60},
    };
    // Ids that fall as the rows are stored: rows created at the same moment come in the order stored.
    std::vector<Recommendation> stored;
    for (const auto& [product, status, title, minute] : rows) {
        stored.push_back(makeRecommendation(product->id, title, status, t0 + minutes(minute)));
        Uuid::Bytes bytes{};
        bytes[0] = static_cast<std::uint8_t>(255 - stored.size());
        stored.back().id = Uuid(bytes);
        insertOne(*store, stored.back());
    }
    // Accepted after it was stored: its place among equal creation times stays where it was stored.
    store->acceptRecommendations({stored[0].id});

    const std::vector<Recommendation> whole = store->fetchRecommendations();
    const auto expected = [&](const std::vector<RecommendationStatus>& statuses, std::size_t perProduct) {
        std::map<Uuid, std::size_t> taken;
        std::vector<std::string> titles;
        for (const Recommendation& r : whole) {
            if (std::find(statuses.begin(), statuses.end(), r.status) == statuses.end()) continue;
            if (taken[r.productID]++ < perProduct) titles.push_back(r.title);
        }
        return titles;
    };
    const std::vector<RecommendationStatus> plans{RecommendationStatus::proposed, RecommendationStatus::accepted};
    for (std::size_t perProduct : {1u, 2u, 3u, 4u, 10u}) {
        EXPECT_EQ(titlesOf(store->fetchNewestRecommendations(plans, static_cast<std::int64_t>(perProduct))),
                  expected(plans, perProduct))
            << perProduct;
    }
    EXPECT_EQ(titlesOf(store->fetchNewestRecommendations(plans, 3)),
              (std::vector<std::string>{"t newest", "t same 1", "w a", "t same 2", "w b"}));
    EXPECT_EQ(titlesOf(store->fetchNewestRecommendations({RecommendationStatus::declined}, 1)),
              (std::vector<std::string>{"w no", "t no"}));
    EXPECT_TRUE(store->fetchNewestRecommendations(plans, 0).empty());
    EXPECT_TRUE(store->fetchNewestRecommendations({}, 4).empty());
}

// The store's reads and the comparators the model holds its lists in are one order: rows created or declined
// at the same moment, and rows without a decline date, come where the comparator puts them, page by page.
TEST_F(HistoryTest, TheStoresReadsFollowTheRecommendationOrdersTiesIncluded) {
    std::mt19937 random(20261217);
    std::vector<Recommendation> every;
    for (int index = 0; index < 60; ++index) {
        const auto pick = [&](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };
        const RecommendationStatus status = pick(3) == 0 ? RecommendationStatus::proposed : RecommendationStatus::declined;
        // Few distinct moments, so that most rows tie with others on them.
        std::optional<Date> declinedAt;
        if (status == RecommendationStatus::declined && pick(4) != 0) declinedAt = t0 + minutes(pick(3));
        every.push_back(add(status, "r" + std::to_string(index), t0 + minutes(pick(4)), declinedAt));
    }
    const RecommendationOrder& newest = RecommendationOrder::newestFirst();
    const RecommendationOrder& declinedFirst = RecommendationOrder::declinedFirst();
    std::vector<Recommendation> expected = every;
    std::sort(expected.begin(), expected.end(), newest);
    EXPECT_EQ(titlesOf(store->fetchRecommendations()), titlesOf(expected));

    std::vector<Recommendation> declined;
    for (const Recommendation& r : every) {
        if (r.status == RecommendationStatus::declined) declined.push_back(r);
    }
    std::sort(declined.begin(), declined.end(), declinedFirst);
    std::vector<Recommendation> paged;
    for (std::int64_t offset = 0; offset < static_cast<std::int64_t>(declined.size()); offset += 7) {
        for (Recommendation& r : store->fetchDeclinedRecommendations(offset, 7)) paged.push_back(std::move(r));
    }
    EXPECT_EQ(titlesOf(paged), titlesOf(declined));

    // The open read: the undeclined ones with the head of the declined order, in the newest-first order.
    for (std::size_t held : {0U, 1U, 9U, 25U}) {
        std::vector<Recommendation> open;
        for (const Recommendation& r : every) {
            if (r.status != RecommendationStatus::declined) open.push_back(r);
        }
        open.insert(open.end(), declined.begin(), declined.begin() + static_cast<std::ptrdiff_t>(std::min(held, declined.size())));
        std::sort(open.begin(), open.end(), newest);
        EXPECT_EQ(titlesOf(store->fetchOpenRecommendations(static_cast<std::int64_t>(held))), titlesOf(open)) << held;
    }
}

} // namespace
} // namespace bw
