/*
 * Checks the experience reviewer against a store and screen files on disk, with scripted replies
 * in place of a live model. A typical case stores screens, scripts a reply and runs a review, then
 * compares the request sent, the review returned and what the store holds. The reviews of one test
 * share the store, the screen library and the script, so a later review sees what an earlier one
 * saved. The cases cover which screens are sent, how the reply is filtered, what fails and how
 * many reviews are kept.
 */
#include "base/JsonCoding.h"
#include "base/Text.h"
#include "core/ExperienceReview.h"
#include "evolution/ExperienceReviewer.h"
#include "evolution/RunError.h"
#include "evolution/tests/ResearchFixture.h"

namespace bw {
namespace {

using namespace testsupport;

const std::vector<std::uint8_t> pngBytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1};
const std::vector<std::uint8_t> jpegBytes = {0xFF, 0xD8, 0xFF, 0xE0, 2};

class ExperienceReviewerTest : public ResearchFixture {
protected:
    TemporaryFolder folder;
    ScreenLibrary library{folder.path()};
    int captured = 0;

    // A new reviewer for each call, yet all of them share the store, the library and the script,
    // so a review made by one counts for the next.
    ExperienceReviewer reviewer() {
        return ExperienceReviewer(
            storage, library,
            JobPerformer(storage, [this](AgentJobType) { return scripts.list({claudePlan}); }, env.engine()));
    }
    // A stored current screen of the fixture's surface; each one is captured a minute after the one before.
    ScreenCapture screen(ScreenSource source, bool withFile = true) {
        ScreenCapture capture;
        capture.id = Uuid::random();
        capture.productID = productID;
        capture.surfaceID = surfaceID;
        capture.source = source;
        capture.viewport = source == ScreenSource::owner ? std::nullopt : std::optional(CaptureViewport::phone);
        const auto& bytes = source == ScreenSource::owner ? pngBytes : jpegBytes;
        // Without a file the row still names one, under a path nothing was saved to, so the store
        // lists the screen but its image can't be read.
        capture.fileName = withFile ? library.save(bytes, productID, source == ScreenSource::owner ? "png" : "jpg")
                                    : productID.text() + "/missing.jpg";
        // The first screen gets the time a day ago plus one minute, the second plus two. The clock
        // value is read directly rather than through the engine's clock, so making a screen
        // doesn't move time on by step.
        capture.capturedAt = *env.now - 24h + std::chrono::minutes(++captured);
        store.insertScreenCaptures({capture});
        return capture;
    }
    // The texts go into the JSON unescaped, so they may hold no quotes or backslashes. Coordinates
    // come out with six decimals, 1.4 as 1.400000, and can lie outside 0 to 1 to try the clamping.
    static std::string finding(std::string_view screenID, std::string_view title = "Hidden button",
                               double x = 0.5, double y = 0.5, std::string_view severity = "moderate") {
        return R"({"title":")" + std::string(title) + R"(","detail":"","suggestion":"Show it.","severity":")" +
               std::string(severity) + R"(","screenID":")" + std::string(screenID) + R"(","x":)" + std::to_string(x) +
               R"(,"y":)" + std::to_string(y) + "}";
    }
    static std::string experienceReply(const std::vector<std::string>& findings) {
        return R"({"summary":"Works.","coverageNote":"","findings":[)" + text::join(findings, ",") + "]}";
    }
};

TEST(ExperienceContracts, SchemaListsTheSeverities) {
    EXPECT_NE(ExperienceReviewer::schema().find(R"("enum":["minor","moderate","severe"])"), std::string::npos);
    EXPECT_NO_THROW((void)json::parse(ExperienceReviewer::schema()));
    const auto lines = text::split(ExperienceReviewer::systemText(), '\n');
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_TRUE(lines[2].empty());
}

TEST_F(ExperienceReviewerTest, NoCurrentScreenMeansNoReviewAndNoJob) {
    EXPECT_EQ(reviewer().reviewExperience(entry(), std::nullopt), std::nullopt);
    EXPECT_TRUE(requests().empty());
}

TEST_F(ExperienceReviewerTest, OwnerScreensGoFirstAsPNGAndTheReplyIsPinnedToTheScreensSent) {
    std::vector<ScreenCapture> listing;
    for (int i = 0; i < 6; ++i)
        listing.push_back(screen(ScreenSource::storeListing));
    std::vector<ScreenCapture> owner;
    for (int i = 0; i < 3; ++i)
        owner.push_back(screen(ScreenSource::owner));
    // Only the first six findings are looked at. S9 was never sent, s1 doesn't match S1 by case,
    // and the fourth has no title, so those three fall away. Clamped, Kept and Sixth remain, and
    // the seventh is past the limit although it names a sent screen.
    ai().answers = {reply(experienceReply({
        finding("S9"), finding("s1"), finding("S2", "Clamped", 1.4, -0.2), finding("S1", ""),
        finding("S4", "Kept"), finding("S5", "Sixth"), finding("S6", "Seventh never counts"),
    }))};
    const Uuid run = store.startRun(productID, RunTrigger::manual, *env.now).id;

    const auto review = reviewer().reviewExperience(entry(), run);

    ASSERT_TRUE(review);
    ASSERT_EQ(requests().size(), 1u);
    const std::vector<AgentRequest> sent = requests();
    const AgentRequest& request = sent.front();
    // Nine screens are current, three from the owner and six from the listing, but eight go out;
    // the one left behind is listing[0], the oldest of the listing.
    ASSERT_EQ(request.images.size(), 8u);
    // Newest first within a source, as the store gives them; owner screens are PNG files and say so.
    const std::vector<Uuid> expected = {owner[2].id,   owner[1].id,   owner[0].id,   listing[5].id,
                                        listing[4].id, listing[3].id, listing[2].id, listing[1].id};
    EXPECT_EQ(review->screenIDs, expected);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(request.images[i], (AgentImage{pngBytes, "image/png"}));
    for (std::size_t i = 3; i < 8; ++i)
        EXPECT_EQ(request.images[i], (AgentImage{jpegBytes, "image/jpeg"}));
    EXPECT_NE(
        request.prompt.text().find("\n\nPlatform under review: iPhone\nJourney to review: First impression: "
                                   "understanding what this is and why to use it\n\nThe attached images are the "
                                   "screens below, in the same order.\n<screens>\nS1: Added by you\n\nS2: Added by "
                                   "you\n\nS3: Added by you\n\nS4: Store listing, phone layout\n\n"),
        std::string::npos);
    EXPECT_TRUE(request.prompt.text().ends_with("S8: Store listing, phone layout\n</screens>"));

    EXPECT_EQ(review->runID, run);
    EXPECT_EQ(review->surfaceID, surfaceID);
    ASSERT_EQ(review->findings.size(), 3u);
    EXPECT_EQ(review->findings[0].title, "Clamped");
    EXPECT_EQ(review->findings[0].screenID, owner[1].id);
    EXPECT_EQ(review->findings[0].x, 1);
    EXPECT_EQ(review->findings[0].y, 0);
    EXPECT_EQ(review->findings[1].screenID, listing[5].id);
    EXPECT_EQ(review->findings[2].title, "Sixth");
    EXPECT_EQ(store.fetchExperienceReviews(), std::vector<ExperienceReview>{*review});
}

TEST_F(ExperienceReviewerTest, ScreenLinesNameSourceViewportAddressTitleAndCutText) {
    ScreenCapture capture;
    capture.source = ScreenSource::crawl;
    capture.viewport = CaptureViewport::desktop;
    capture.pageURL = "https://example.com/";
    capture.pageTitle = "Home";
    capture.pageText = std::string(1300, 'a');
    EXPECT_EQ(ExperienceReviewer::screenLine("S1", capture),
              "S1: Captured page, desktop layout, https://example.com/, titled Home\nVisible text: " +
                  std::string(1200, 'a'));
}

TEST_F(ExperienceReviewerTest, UnreadableScreensAndBadSeveritiesFail) {
    // The only current screen has no file behind it. That is an error, unlike the empty result
    // given when there are no screens at all.
    screen(ScreenSource::storeListing, false);
    EXPECT_THROW((void)reviewer().reviewExperience(entry(), std::nullopt), ExperienceError);
    EXPECT_TRUE(requests().empty());

    screen(ScreenSource::storeListing);
    // The finding has a title, a sent label and coordinates in range, so the severity outside the
    // schema's list is what makes the reply unusable; no part of it is stored.
    ai().answers = {reply(experienceReply({finding("S1", "Bad", 0, 0, "critical")}))};
    EXPECT_THROW((void)reviewer().reviewExperience(entry(), std::nullopt), RunError);
    EXPECT_TRUE(store.fetchExperienceReviews().empty());
}

TEST_F(ExperienceReviewerTest, TheThirteenthReviewDropsTheOldestWithTheScreensOnlyItNamed) {
    // Every reading of the clock now moves it a second, which gives the reviews different times
    // and makes the oldest one definite.
    env.step = std::make_shared<std::chrono::milliseconds>(1000);
    const ScreenCapture first = screen(ScreenSource::storeListing);
    ai().answers = {reply(experienceReply({}))};
    const auto oldest = reviewer().reviewExperience(entry(), std::nullopt);
    ASSERT_TRUE(oldest);
    // A later capture makes the first screen non-current; the oldest review still holds it.
    ScreenCapture second = screen(ScreenSource::storeListing);
    second.id = Uuid::random();
    second.fileName = library.save(jpegBytes, productID, "jpg");
    store.replaceScreenCaptures(surfaceID, ScreenSource::storeListing, {second}, library);
    ASSERT_TRUE(library.imageData(first.fileName));

    // One review plus these eleven makes twelve, the most that are kept, so nothing has been
    // dropped yet.
    for (int i = 0; i < 11; ++i)
        ASSERT_TRUE(reviewer().reviewExperience(entry(), std::nullopt));
    ASSERT_EQ(store.fetchExperienceReviews().size(), 12u);
    ASSERT_TRUE(library.imageData(first.fileName));

    ASSERT_TRUE(reviewer().reviewExperience(entry(), std::nullopt));
    const auto kept = store.fetchExperienceReviews();
    EXPECT_EQ(kept.size(), 12u);
    EXPECT_TRUE(std::none_of(kept.begin(), kept.end(), [&](const auto& r) { return r.id == oldest->id; }));
    EXPECT_FALSE(library.imageData(first.fileName));
    // The row goes with the file, because no kept review names the first screen and it isn't
    // current any more.
    const auto screens = store.fetchScreenCaptures();
    EXPECT_TRUE(std::none_of(screens.begin(), screens.end(), [&](const auto& s) { return s.id == first.id; }));
}

} // namespace
} // namespace bw
