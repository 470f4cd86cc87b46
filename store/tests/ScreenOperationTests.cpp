/*
 * Exercises how the store replaces, removes and prunes screen captures, which reviews keep alive,
 * and how it saves capture states and screenshot sets. Each test gets its own in-memory store from
 * the fixture, which first inserts two products and three surfaces for the captures and reviews to
 * point at. A test then makes one or more store calls and re-reads the rows, because a screen can
 * end in two ways: retired, with its row kept and isCurrent false, or deleted. Calls that prune
 * return the file names of the deleted rows, and these are compared too. Failing calls are
 * followed by checks that nothing of them remains.
 */
#include "store/tests/MarketFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace bw {
namespace {

using namespace testsupport;

// The members are initialised in the order they are declared, so product and other must stay above
// the surfaces that take their ids. GoogleTest builds a new fixture object for each test, so rows
// never carry over from one test to the next.
class ScreenOperationsTest : public ::testing::Test {
protected:
    std::shared_ptr<PortfolioStore> store = PortfolioStore::inMemory();
    Product product = makeProduct("Trailmark");
    Product other = makeProduct("Pocket Ledger");
    Surface phone = makeSurface(product.id, SurfaceKind::iPhone);
    Surface web = makeSurface(product.id, SurfaceKind::website);
    Surface otherPhone = makeSurface(other.id, SurfaceKind::iPhone);

    void SetUp() override {
        // Surfaces refer to their product by id, so the products go in first.
        insertAll(*store, std::vector{product, other});
        insertAll(*store, std::vector{phone, web, otherPhone});
    }

    // Reads the row again by id instead of trusting the local copy. An empty result means the row
    // was deleted; a result with isCurrent false means it was only retired.
    std::optional<ScreenCapture> stored(const ScreenCapture& capture) { return fetch<ScreenCapture>(*store, capture.id); }
};

TEST_F(ScreenOperationsTest, ReplacementRetiresOnlyTheSurfacesCurrentScreensOfThatSource) {
    const auto oldCrawl = makeCapture(phone, ScreenSource::crawl);
    const auto listing = makeCapture(phone, ScreenSource::storeListing);
    // This capture and the next are stored as already retired, which makes them candidates for
    // pruning. They differ in that one belongs to the same product as phone and the other does
    // not.
    const auto otherSurfaceOld = makeCapture(web, ScreenSource::crawl, false);
    const auto otherProductOld = makeCapture(otherPhone, ScreenSource::crawl, false);
    insertAll(*store, std::vector{oldCrawl, listing, otherSurfaceOld, otherProductOld});

    const auto fresh = makeCapture(phone, ScreenSource::crawl);
    const auto deleted = store->replaceScreenCaptures(phone.id, ScreenSource::crawl, {fresh});

    // The old crawl screen and the other surface's stale one go (the whole product is pruned); the listing
    // screen stays current and the other product is not touched.
    std::vector<std::string> expected = {oldCrawl.fileName, otherSurfaceOld.fileName};
    // Both lists are sorted before the comparison, so the test does not depend on the order in
    // which the store reports the deleted files.
    auto sorted = deleted;
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
    EXPECT_FALSE(stored(oldCrawl));
    EXPECT_TRUE(stored(listing)->isCurrent);
    EXPECT_TRUE(stored(fresh)->isCurrent);
    EXPECT_TRUE(stored(otherProductOld));
}

TEST_F(ScreenOperationsTest, AnEmptyReplacementRetiresTheScreensButPrunesNothing) {
    const auto current = makeCapture(phone, ScreenSource::crawl);
    insertOne(*store, current);
    // No file name comes back because no row is deleted. With a new screen in the list, the same
    // old crawl screen would be retired and then pruned in the same call, as the test above shows.
    EXPECT_TRUE(store->replaceScreenCaptures(phone.id, ScreenSource::crawl, {}).empty());
    ASSERT_TRUE(stored(current));
    EXPECT_FALSE(stored(current)->isCurrent);
}

TEST_F(ScreenOperationsTest, ScreensAReviewLooksAtOutliveTheirReplacement) {
    // The short form of makeCapture has to give a current crawl screen here, since the replacement
    // below names that source and must retire both.
    const auto reviewed = makeCapture(phone);
    const auto unreviewed = makeCapture(phone);
    insertAll(*store, std::vector{reviewed, unreviewed});
    // The review has to be stored before the replacement, because pruning looks at the reviews
    // present at that moment. Both screens are retired by the call, but only the one without a
    // review is deleted and reported.
    store->insertExperienceReview(makeExperienceReview(phone, {reviewed.id}, t0));

    EXPECT_EQ(store->replaceScreenCaptures(phone.id, ScreenSource::crawl, {makeCapture(phone)}),
              std::vector<std::string>{unreviewed.fileName});
    // An assertion stops the test here if the row is gone, so the next line never dereferences an
    // empty optional.
    ASSERT_TRUE(stored(reviewed));
    EXPECT_FALSE(stored(reviewed)->isCurrent);
}

TEST_F(ScreenOperationsTest, RemovingAScreenDeletesItUnlessAReviewLooksAtIt) {
    const auto plain = makeCapture(phone);
    const auto reviewed = makeCapture(phone);
    insertAll(*store, std::vector{plain, reviewed});
    store->insertExperienceReview(makeExperienceReview(phone, {reviewed.id}, t0));

    EXPECT_EQ(store->removeScreenCapture(plain.id), std::vector<std::string>{plain.fileName});
    EXPECT_FALSE(stored(plain));
    // The empty result means that nothing was deleted. Removal still has an effect on a reviewed
    // screen: it is retired, as the check of isCurrent below confirms.
    EXPECT_TRUE(store->removeScreenCapture(reviewed.id).empty());
    ASSERT_TRUE(stored(reviewed));
    EXPECT_FALSE(stored(reviewed)->isCurrent);
    // An id with no row is accepted: the call returns an empty list and does not throw.
    EXPECT_TRUE(store->removeScreenCapture(Uuid::random()).empty());
}

TEST_F(ScreenOperationsTest, AProductKeepsItsTwelveNewestReviewsAndTheScreensOnlyTheyLookAt) {
    // The screen is already retired, so the review inserted next is the only thing that keeps it
    // from being pruned.
    const auto oldScreen = makeCapture(phone, ScreenSource::crawl, false);
    insertOne(*store, oldScreen);
    const auto oldest = makeExperienceReview(phone, {oldScreen.id}, t0);
    store->insertExperienceReview(oldest);
    // The loop adds eleven reviews, at t0 + 1h to t0 + 11h. With the oldest at t0 that makes
    // exactly twelve, so the limit is reached but not passed and the oldest is still there.
    for (int i = 1; i < 12; ++i) store->insertExperienceReview(makeExperienceReview(phone, {}, t0 + i * 1h));
    EXPECT_TRUE(fetch<ExperienceReview>(*store, oldest.id));

    // The thirteenth pushes out the oldest, and with it the stale screen only it looked at.
    const auto deleted = store->insertExperienceReview(makeExperienceReview(phone, {}, t0 + 12h));
    EXPECT_EQ(deleted, std::vector<std::string>{oldScreen.fileName});
    EXPECT_FALSE(fetch<ExperienceReview>(*store, oldest.id));
    // Thirteen reviews were inserted and one was pushed out, which leaves twelve, from t0 + 1h to
    // t0 + 12h.
    EXPECT_EQ(rowCount(*store, "experienceReview"), 12);

    // A review older than the twelve kept is gone again in the same call.
    const auto late = makeExperienceReview(phone, {}, t0 - 24h);
    store->insertExperienceReview(late);
    EXPECT_FALSE(fetch<ExperienceReview>(*store, late.id));
    // Another product's reviews do not count.
    store->insertExperienceReview(makeExperienceReview(otherPhone, {}, t0 - 48h));
    // Twelve for the first product and one for the other. The new one is the oldest in the table,
    // so a limit across products would have dropped it.
    EXPECT_EQ(rowCount(*store, "experienceReview"), 13);
}

TEST_F(ScreenOperationsTest, ReadsIncludeRetiredScreensNewestFirst) {
    // The times are inserted as t0, t0 + 2h, t0 + 1h, so neither insertion order nor its reverse
    // would pass for newest first. The captures also cover two surfaces and two sources, since the
    // fetch takes no filter.
    insertAll(*store, std::vector{makeCapture(phone, ScreenSource::crawl, false, t0),
                                  makeCapture(phone, ScreenSource::crawl, true, t0 + 2h),
                                  makeCapture(web, ScreenSource::owner, true, t0 + 1h)});
    const auto captures = store->fetchScreenCaptures();
    ASSERT_EQ(captures.size(), 3u);
    EXPECT_EQ(captures[0].capturedAt, t0 + 2h);
    EXPECT_EQ(captures[2].capturedAt, t0);
    EXPECT_FALSE(captures[2].isCurrent);
}

TEST_F(ScreenOperationsTest, AFailedInsertLeavesNoneOfTheCallsScreens) {
    const auto first = makeCapture(phone);
    // The same capture appears twice, so the second insert repeats an id and fails after the first
    // has gone in. The count of zero shows that the first was undone as well.
    EXPECT_THROW(store->insertScreenCaptures({first, first}), DatabaseError);
    EXPECT_EQ(rowCount(*store, "screenCapture"), 0);
}

TEST_F(ScreenOperationsTest, CaptureStatesAreOnePerSurface) {
    store->saveCaptureState({phone.id, product.id, t0, std::string("timed out")});
    // The second save for the same surface overwrites the whole state: the later time replaces t0,
    // and the missing text clears "timed out" instead of leaving it behind.
    store->saveCaptureState({phone.id, product.id, t0 + 1h, std::nullopt});
    EXPECT_EQ(store->fetchCaptureStates(),
              (std::vector<SurfaceCaptureState>{{phone.id, product.id, t0 + 1h, std::nullopt}}));
}

// Files of pruned rows are removed once the write has committed, and never when it rolls back.
TEST_F(ScreenOperationsTest, TheLibraryLosesThePrunedFilesOnlyAfterTheCommit) {
    TemporaryFolder folder;
    const ScreenLibrary library(folder.path());
    auto stale = makeCapture(phone, ScreenSource::crawl, false);
    // The library chooses the file name when it saves the bytes. It must be put into the capture
    // before the insert, because the store finds the files to delete through the names in its
    // rows.
    stale.fileName = library.save({1, 2, 3}, product.id, "png");
    auto current = makeCapture(phone);
    current.fileName = library.save({4}, product.id, "png");
    insertAll(*store, std::vector{stale, current});

    // The second capture repeats an id, so the whole replacement rolls back: both files stay.
    const auto fresh = makeCapture(phone);
    EXPECT_THROW(store->replaceScreenCaptures(phone.id, ScreenSource::crawl, {fresh, fresh}, library), DatabaseError);
    EXPECT_TRUE(library.imageData(stale.fileName));
    EXPECT_TRUE(library.imageData(current.fileName));
    EXPECT_TRUE(stored(current)->isCurrent);

    // Two names come back although one screen was removed. The failed replacement left the stale
    // screen in place, and removing the current one prunes the product's retired screens along
    // with it.
    EXPECT_EQ(store->removeScreenCapture(current.id, library).size(), 2u);
    EXPECT_FALSE(library.imageData(stale.fileName));
    EXPECT_FALSE(library.imageData(current.fileName));
}

TEST_F(ScreenOperationsTest, ScreenshotSetsAreStoredAsOneDocumentEach) {
    auto first = ScreenshotSet::make(Uuid::random(), product.id, phone.id, t0);
    auto second = ScreenshotSet::make(Uuid::random(), product.id, phone.id, t0 + 1h);
    // It shares t0 with the first set but belongs to another surface, which gives the ordering
    // check below a tie to settle.
    auto sameTime = ScreenshotSet::make(Uuid::random(), product.id, web.id, t0);
    store->saveScreenshotSet(first);
    store->saveScreenshotSet(second);
    store->saveScreenshotSet(sameTime);
    // Saving a set under an id that is already stored replaces its document, so the row count
    // stays at three and the fetch returns the set with its new slide.
    first.slides = {ScreenshotSlide::make(Uuid::random(), "Plan hikes", "", Uuid::random(), "opening")};
    store->saveScreenshotSet(first);
    EXPECT_EQ(rowCount(*store, "screenshotSet"), 3);

    const auto sets = store->fetchScreenshotSets(product.id);
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[0], second);
    // Equal creation times keep the database's order (first was inserted before sameTime).
    EXPECT_EQ(sets[1], first);
    EXPECT_EQ(sets[2], sameTime);

    // A set moved to another product stays under the first one.
    auto moved = second;
    moved.productID = other.id;
    store->saveScreenshotSet(moved);
    EXPECT_TRUE(store->fetchScreenshotSets(other.id).empty());
    // The set is still found through the product it was first saved under, yet the document that
    // comes back carries the new productID, as it equals moved. It stays at index 0 because its
    // creation time is unchanged.
    EXPECT_EQ(store->fetchScreenshotSets(product.id)[0], moved);

    // Deleting the product deletes its sets.
    store->write([&](Connection& c) { records::deleteByKey<Product>(c, product.id); });
    EXPECT_TRUE(store->fetchScreenshotSets(product.id).empty());
}

TEST_F(ScreenOperationsTest, OneUnreadableScreenshotSetFailsTheFetch) {
    // A readable set is stored next to the broken one, so the throw below shows that the fetch
    // does not skip the bad row and return the rest.
    store->saveScreenshotSet(ScreenshotSet::make(Uuid::random(), product.id, phone.id, t0));
    store->write([&](Connection& c) {
        // Plain SQL is used to get around saveScreenshotSet, which writes complete documents. The
        // payload here is an empty JSON object with none of a set's fields.
        c.execute("INSERT INTO screenshotSet (id, productID, payload) VALUES (?, ?, ?)",
                  {toSql(Uuid::random()), toSql(product.id), Blob{'{', '}'}});
    });
    EXPECT_THROW(store->fetchScreenshotSets(product.id), DatabaseError);
}

TEST_F(ScreenOperationsTest, TheDeviceClassOfAScreenIsItsStoredValue) {
    const auto capture = makeCapture(phone);
    insertOne(*store, capture);
    store->setScreenDeviceClass(capture.id, ScreenshotDevice::androidTV);
    // An unknown id changes nothing and raises no error.
    store->setScreenDeviceClass(Uuid::random(), ScreenshotDevice::iPad);
    EXPECT_EQ(stored(capture)->deviceClass, ScreenshotDevice::androidTV);
    // Querying the column directly pins the text stored for the enum value, which the typed read
    // above would not notice if writing and reading changed together.
    EXPECT_EQ(count(store->database(), "SELECT COUNT(*) FROM screenCapture WHERE deviceClass = 'androidTV'"), 1);
}

} // namespace
} // namespace bw
