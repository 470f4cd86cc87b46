/*
 * Checks how the collector turns a product's surfaces into capture rows and image files. A fake
 * capturer stands in for the browser and a prefix table for other downloads, while the database,
 * temporary folder and capturer are shared by the collectors a test builds. Web surfaces go
 * through a pass of the capturer in batches, the iPhone surface through a store lookup and image
 * downloads, and the owner's pictures through `importScreens`. The tests then compare the rows,
 * each surface's state with its last error, and the files in the library, which have to agree
 * after success, failure or a stop.
 */
#include "capture/CaptureError.h"
#include "capture/WebPageCapturer.h"
#include "capture/tests/TestImages.h"
#include "evolution/ScreenCollector.h"
#include "evolution/tests/ResearchFixture.h"
#include "imaging/testing/HostileImages.h"

#include <fstream>
#include <set>
#include <utility>

#include <sys/stat.h>

namespace bw {
namespace {

using namespace testsupport;

// Pages by address; an address at a viewport in `failing` fails to load.
class FakeCapturer final : public PageCapturing {
public:
    // An address with no entry here still loads; its page just has no links.
    std::map<std::string, std::vector<std::string>> links;
    std::set<std::pair<std::string, CaptureViewport>> failing;
    // Runs once the call is recorded and before the failure check, so a test can act in the middle
    // of a capture, as the stop test does.
    std::function<void()> onCapture;
    // Mutable, like the counters below, because the interface's `capture` and `pass` are const.
    mutable std::vector<std::pair<std::string, CaptureViewport>> calls;

    CapturedPage capture(const std::string& address, CaptureViewport viewport, std::stop_token) const override {
        // Recorded first, so captures that fail count as calls too.
        calls.emplace_back(address, viewport);
        if (onCapture) onCapture();
        if (failing.contains({address, viewport})) throw CaptureError::couldNotLoad("Refused.");
        const bool phone = viewport == CaptureViewport::phone;
        // The text is longer than the 3,000 characters a row keeps, so the cut can be seen. The
        // last image byte is the running call count, which makes the bytes differ from one capture
        // to the next.
        return CapturedPage{
            .finalURL = address,
            .title = "Title of " + address,
            .text = std::string(5000, 'x'),
            .links = links.contains(address) ? links.at(address) : std::vector<std::string>{},
            .screen = EncodedScreen{{0xFF, 0xD8, 0xFF, static_cast<std::uint8_t>(calls.size())}, phone ? 390 : 1440,
                                    1200},
        };
    }

    // Passes: how many were opened, how many are open now, and the pass each capture went through (0 for none).
    mutable int passesOpened = 0;
    // Raised by a pass's constructor and lowered by its destructor, so it returns to 0 only when
    // every pass has been destroyed.
    mutable int passesOpen = 0;
    mutable std::vector<int> passOfCall;
    // The batches a pass was asked for; with `lastFirst`, a pass makes each batch's captures last to first.
    mutable std::vector<std::vector<CaptureRequest>> batches;
    bool lastFirst = false;

    // Passes are numbered from 1 and refer back to this object, so they must not outlive it. A
    // capture made on the fake directly adds to `calls` but not to `passOfCall`, and the
    // difference in length gives it away.
    std::unique_ptr<const PageCapturing> pass() const override {
        class Pass final : public PageCapturing {
        public:
            Pass(const FakeCapturer& owner, int number) : owner_(owner), number_(number) { ++owner_.passesOpen; }
            ~Pass() override { --owner_.passesOpen; }
            CapturedPage capture(const std::string& address, CaptureViewport viewport,
                                 std::stop_token stop) const override {
                owner_.passOfCall.push_back(number_);
                return owner_.capture(address, viewport, std::move(stop));
            }
            std::vector<CaptureOutcome> captureAll(const std::vector<CaptureRequest>& requests,
                                                   std::stop_token stop) const override {
                owner_.batches.push_back(requests);
                if (!owner_.lastFirst) return PageCapturing::captureAll(requests, std::move(stop));
                // Only the order of work is reversed. The outcomes are turned round again on
                // return, so outcome i still answers request i, which is what the caller relies
                // on.
                std::vector<CaptureRequest> reversed(requests.rbegin(), requests.rend());
                std::vector<CaptureOutcome> outcomes = PageCapturing::captureAll(reversed, std::move(stop));
                return {std::make_move_iterator(outcomes.rbegin()), std::make_move_iterator(outcomes.rend())};
            }

        private:
            const FakeCapturer& owner_;
            int number_;
        };
        return std::make_unique<Pass>(*this, ++passesOpened);
    }
};

class ScreenCollectorTest : public ResearchFixture {
protected:
    TemporaryFolder folder;
    // Must stay below `folder`: members are initialised in the order declared, and this one needs
    // the folder's path.
    ScreenLibrary library{folder.path()};
    // Shared with each collector, so a test can still read the recorded calls when the collector
    // is gone.
    std::shared_ptr<FakeCapturer> capturer = std::make_shared<FakeCapturer>();
    std::map<std::string, std::string> served; // by address prefix
    std::vector<std::string> fetched;

    ScreenCollector collector() {
        return ScreenCollector(
            storage, library, capturer,
            [this](const std::string& url) -> std::string {
                fetched.push_back(url);
                for (const auto& [prefix, body] : served) {
                    if (url.starts_with(prefix)) return body;
                }
                throw std::runtime_error("Not found.");
            },
            env.engine());
    }
    Surface addSurface(SurfaceKind kind, std::string identifier) {
        Surface surface;
        surface.id = Uuid::random();
        surface.productID = productID;
        surface.kind = kind;
        surface.identifier = std::move(identifier);
        surface.createdAt = *env.now;
        insert(std::vector<Surface>{surface});
        return surface;
    }
    // Includes captures that are no longer current, which the recapture test depends on.
    std::vector<ScreenCapture> capturesOf(const Uuid& surface) {
        std::vector<ScreenCapture> out;
        for (auto& capture : store.fetchScreenCaptures()) {
            if (capture.surfaceID == surface) out.push_back(std::move(capture));
        }
        return out;
    }
    // An empty result means that no state was written for the surface. That differs from a state
    // without `lastError`, which means it was handled and nothing went wrong.
    std::optional<SurfaceCaptureState> stateOf(const Uuid& surface) {
        for (auto& state : store.fetchCaptureStates()) {
            if (state.surfaceID == surface) return state;
        }
        return std::nullopt;
    }
    // Empties the whole table, the fixture's own surface included, so call it before `addSurface`.
    void clearSurfaces() {
        store.write([&](Connection& c) { c.execute("DELETE FROM surface"); });
    }
};

TEST_F(ScreenCollectorTest, AWebSurfaceYieldsEightCapturesInCaptureOrder) {
    clearSurfaces();
    // The blanks and the line break must be gone by the time the address is captured; the expected
    // calls below have the bare address.
    const Surface web = addSurface(SurfaceKind::website, "  https://example.com/ \n");
    capturer->links["https://example.com/"] = {"https://example.com/pricing", "https://example.com/about",
                                              "https://example.com/blog", "https://example.com/docs",
                                              "https://elsewhere.com/"};

    collector().collectScreens(entry());

    // The front page comes first because its links supply the other pages. It is taken at desktop
    // size first, the linked pages at phone size first. Only these four calls are compared by
    // order.
    const std::vector<std::pair<std::string, CaptureViewport>> expectedCalls = {
        {"https://example.com/", CaptureViewport::desktop},
        {"https://example.com/", CaptureViewport::phone},
        {"https://example.com/pricing", CaptureViewport::phone},
        {"https://example.com/pricing", CaptureViewport::desktop},
    };
    // The front page and three linked pages, at two viewports each, make eight, so not all five
    // links are followed.
    ASSERT_EQ(capturer->calls.size(), 8u);
    EXPECT_TRUE(std::equal(expectedCalls.begin(), expectedCalls.end(), capturer->calls.begin()));
    const auto captures = capturesOf(web.id);
    ASSERT_EQ(captures.size(), 8u);
    for (const ScreenCapture& capture : captures) {
        EXPECT_EQ(capture.source, ScreenSource::crawl);
        EXPECT_TRUE(capture.isCurrent);
        EXPECT_EQ(capture.pageText.size(), 3000u);
        EXPECT_TRUE(capture.fileName.ends_with(".jpg"));
        EXPECT_TRUE(library.imageData(capture.fileName));
        EXPECT_EQ(capture.pixelWidth, capture.viewport == CaptureViewport::phone ? 390 : 1440);
    }
    ASSERT_TRUE(stateOf(web.id));
    EXPECT_EQ(stateOf(web.id)->lastError, std::nullopt);
}

TEST_F(ScreenCollectorTest, ASurfacesPagesAreAskedInTwoBatchesAndKeptInTheOrderAsked) {
    clearSurfaces();
    const Surface web = addSurface(SurfaceKind::website, "https://example.com/");
    capturer->links["https://example.com/"] = {"https://example.com/pricing", "https://example.com/about",
                                              "https://example.com/blog"};
    capturer->failing = {{"https://example.com/about", CaptureViewport::phone}};
    // The pass makes each batch's captures last to first; the records keep the order asked all the same.
    capturer->lastFirst = true;

    collector().collectScreens(entry());

    using Batch = std::vector<CaptureRequest>;
    // Two batches are needed because the second can't be put together until the front page has
    // come back with its links.
    ASSERT_EQ(capturer->batches.size(), 2u);
    EXPECT_EQ(capturer->batches[0], (Batch{{"https://example.com/", CaptureViewport::desktop},
                                          {"https://example.com/", CaptureViewport::phone}}));
    EXPECT_EQ(capturer->batches[1], (Batch{{"https://example.com/pricing", CaptureViewport::phone},
                                          {"https://example.com/pricing", CaptureViewport::desktop},
                                          {"https://example.com/about", CaptureViewport::phone},
                                          {"https://example.com/about", CaptureViewport::desktop},
                                          {"https://example.com/blog", CaptureViewport::phone},
                                          {"https://example.com/blog", CaptureViewport::desktop}}));
    std::vector<ScreenCapture> captures = capturesOf(web.id);
    std::sort(captures.begin(), captures.end(),
              [](const ScreenCapture& a, const ScreenCapture& b) { return a.fileName < b.fileName; });
    // Files are named by new ids in the order the records are made: the order asked, less the failed one.
    std::vector<std::pair<std::string, CaptureViewport>> stored;
    // Reading the viewport without a check is sound here since crawled captures have one; the
    // owner's imported pictures don't.
    for (const ScreenCapture& capture : captures) stored.emplace_back(capture.pageURL, *capture.viewport);
    // Eight captures were asked for and one failed, which leaves seven. The page "about" keeps its
    // desktop capture although its phone one is lost.
    EXPECT_EQ(stored, (std::vector<std::pair<std::string, CaptureViewport>>{
                          {"https://example.com/", CaptureViewport::desktop},
                          {"https://example.com/", CaptureViewport::phone},
                          {"https://example.com/pricing", CaptureViewport::phone},
                          {"https://example.com/pricing", CaptureViewport::desktop},
                          {"https://example.com/about", CaptureViewport::desktop},
                          {"https://example.com/blog", CaptureViewport::phone},
                          {"https://example.com/blog", CaptureViewport::desktop}}));
    // A linked page that fails is left out quietly and is not reported as the surface's error.
    EXPECT_EQ(stateOf(web.id)->lastError, std::nullopt);
}

TEST_F(ScreenCollectorTest, ACollectionIsOnePassOfTheCapturerClosedWhenItEnds) {
    clearSurfaces();
    capturer->links["https://one.example"] = {"https://one.example/pricing"};
    addSurface(SurfaceKind::website, "https://one.example");
    addSurface(SurfaceKind::webApp, "https://two.example");
    // One surface fails on purpose, so the pass has to be closed after a failure as well as after
    // success.
    capturer->failing.insert({"https://two.example", CaptureViewport::desktop});
    collector().collectScreens(entry());

    EXPECT_EQ(capturer->passesOpened, 1);
    EXPECT_EQ(capturer->passesOpen, 0);
    ASSERT_EQ(capturer->passOfCall.size(), capturer->calls.size());
    EXPECT_EQ(capturer->passOfCall, std::vector<int>(capturer->calls.size(), 1));
    // The first surface gives four calls, two pages at two viewports, and the second at least its
    // failed desktop one. The exact number is left open.
    EXPECT_GE(capturer->calls.size(), 5u);
}

TEST_F(ScreenCollectorTest, FailuresStayWithTheirSurface) {
    clearSurfaces();
    const Surface android = addSurface(SurfaceKind::android, "com.example.app");
    const Surface emptyApp = addSurface(SurfaceKind::iPhone, "   ");
    const Surface badWeb = addSurface(SurfaceKind::website, "example.com");
    const Surface downWeb = addSurface(SurfaceKind::webApp, "https://down.example.com/");
    capturer->failing = {{"https://down.example.com/", CaptureViewport::desktop}};

    collector().collectScreens(entry());

    // An Android surface isn't collected at all, so it gets no state. The blank iPhone identifier
    // does get one, but without an error.
    EXPECT_FALSE(stateOf(android.id));
    ASSERT_TRUE(stateOf(emptyApp.id));
    EXPECT_EQ(stateOf(emptyApp.id)->lastError, std::nullopt);
    // The address has no scheme, and it is refused instead of having one added.
    EXPECT_EQ(stateOf(badWeb.id)->lastError, "This isn't a web address the app can open.");
    EXPECT_EQ(stateOf(downWeb.id)->lastError, "The page couldn't be loaded. Refused.");
    // Only the desktop capture was set to fail. Without the desktop front page nothing is kept for
    // the surface, not even a phone capture.
    EXPECT_TRUE(capturesOf(downWeb.id).empty());
    // Web surfaces don't use the fetcher, and a blank app identifier must not lead to a lookup.
    EXPECT_TRUE(fetched.empty());
}

TEST_F(ScreenCollectorTest, AFailedPhoneCaptureKeepsTheDesktopOne) {
    clearSurfaces();
    const Surface web = addSurface(SurfaceKind::webApp, "https://app.example.com/");
    capturer->failing = {{"https://app.example.com/", CaptureViewport::phone}};
    capturer->links["https://app.example.com/"] = {"https://app.example.com/pricing"};

    collector().collectScreens(entry());

    EXPECT_EQ(stateOf(web.id)->lastError, std::nullopt);
    const auto captures = capturesOf(web.id);
    // The front page's desktop capture plus both captures of the pricing page. Losing the phone
    // view, unlike losing the desktop one, neither stops the linked pages nor counts as an error.
    ASSERT_EQ(captures.size(), 3u);
    EXPECT_EQ(std::count_if(captures.begin(), captures.end(),
                            [](const ScreenCapture& c) { return c.pageURL == "https://app.example.com/"; }),
              1);
}

TEST_F(ScreenCollectorTest, ARecaptureKeepsReviewedScreensAndRemovesTheRestAfterItsWrite) {
    clearSurfaces();
    const Surface web = addSurface(SurfaceKind::website, "https://example.com/");
    collector().collectScreens(entry());
    const auto first = capturesOf(web.id);
    // With no links set, a collection is just the front page at two viewports.
    ASSERT_EQ(first.size(), 2u);
    ExperienceReview review;
    review.id = Uuid::random();
    review.productID = productID;
    review.surfaceID = web.id;
    // The review refers to the first capture alone, so the recapture may remove the second but
    // must keep this one.
    review.screenIDs = {first[0].id};
    review.createdAt = *env.now;
    store.insertExperienceReview(review);

    collector().collectScreens(entry());

    const auto after = capturesOf(web.id);
    // Two new captures and the reviewed old one. The old one stops being current but keeps its
    // image, so the review can still show what it was about.
    ASSERT_EQ(after.size(), 3u);
    for (const ScreenCapture& capture : after) {
        const bool old = capture.id == first[0].id;
        EXPECT_EQ(capture.isCurrent, !old);
        EXPECT_TRUE(library.imageData(capture.fileName));
    }
    // The old capture that no review refers to loses its file as well as its row.
    EXPECT_FALSE(library.imageData(first[1].fileName));
}

TEST_F(ScreenCollectorTest, AFailedWriteLeavesTheEarlierScreensAndTheirFiles) {
    clearSurfaces();
    const Surface web = addSurface(SurfaceKind::website, "https://example.com/");
    collector().collectScreens(entry());
    const auto first = capturesOf(web.id);
    ASSERT_EQ(first.size(), 2u);
    // The write now fails: its transaction rolls back, so nothing may be removed.
    store.write([&](Connection& c) {
        // Refuses each new capture row, while other tables can still be written.
        c.execute("CREATE TRIGGER refuse BEFORE INSERT ON screenCapture BEGIN SELECT RAISE(ABORT, 'no'); END");
    });

    collector().collectScreens(entry());

    // The error is there although the captures' transaction rolled back, so the state has to be
    // written apart from it.
    ASSERT_TRUE(stateOf(web.id)->lastError);
    // Whole records are compared, so the old captures must also still be marked current.
    EXPECT_EQ(capturesOf(web.id), first);
    for (const ScreenCapture& capture : first)
        EXPECT_TRUE(library.imageData(capture.fileName));
    // Counting files catches what the rows can't show: images of the failed attempt left behind
    // with no row. Only the first collection's two may remain.
    std::size_t files = 0;
    for (const auto& file : std::filesystem::recursive_directory_iterator(folder.path()))
        files += file.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2u);
}

TEST_F(ScreenCollectorTest, ListingScreenshotsBecomeTheSurfacesStoreScreens) {
    const std::string image = solidImage(600, 1300, "PNG");
    std::string urls;
    // Eight screenshots are listed so that the limit of six shows below.
    for (int i = 0; i < 8; ++i)
        urls += (i ? "," : "") + std::string("\"https://img.example.com/") + std::to_string(i) + ".png\"";
    served["https://itunes.apple.com/lookup"] = R"({"results":[{"screenshotUrls":[)" + urls + "]}]}";
    // One entry serves all the image addresses, as they share this prefix.
    served["https://img.example.com/"] = image;

    collector().collectScreens(entry());

    const auto captures = capturesOf(surfaceID);
    ASSERT_EQ(captures.size(), 6u);
    for (const ScreenCapture& capture : captures) {
        EXPECT_EQ(capture.source, ScreenSource::storeListing);
        EXPECT_EQ(capture.viewport, CaptureViewport::phone);
        // Store screenshots don't come from a web page, so there is no address to record.
        EXPECT_TRUE(capture.pageURL.empty());
        EXPECT_GT(capture.pixelWidth, 0);
    }
    // A later lookup without screenshots leaves them current.
    served["https://itunes.apple.com/lookup"] = R"({"results":[{"screenshotUrls":[]}]})";
    collector().collectScreens(entry());
    // An empty list is taken as nothing new, not as an order to remove the screens. The records
    // are the same ones, not fresh copies.
    EXPECT_EQ(capturesOf(surfaceID), captures);
    EXPECT_EQ(stateOf(surfaceID)->lastError, std::nullopt);
}

TEST_F(ScreenCollectorTest, AStopEndsTheWorkWithoutRecordingTheSurface) {
    clearSurfaces();
    const Surface web = addSurface(SurfaceKind::website, "https://example.com/");
    std::stop_source stop;
    // The stop is asked for inside the first capture. The fake ignores its token, so the batch
    // under way still finishes, which is why two calls are expected below. The collector must then
    // drop both results and not go on to a second batch.
    capturer->onCapture = [&] { stop.request_stop(); };
    collector().collectScreens(entry(), stop.get_token());
    EXPECT_TRUE(capturesOf(web.id).empty());
    // With no state written, the surface looks as if it had not been visited, not as if it had
    // failed.
    EXPECT_FALSE(stateOf(web.id));
    EXPECT_EQ(capturer->calls.size(), 2u);
}

TEST_F(ScreenCollectorTest, OwnerImagesAreStoredOpaqueAsPNGAndUnusableOnesSkipped) {
    QImage transparent(300, 650, QImage::Format_ARGB32);
    // Fully transparent, so any pixel of the stored picture shows what the transparency was
    // replaced with.
    transparent.fill(Qt::transparent);
    const std::string png = imageFile(transparent, "PNG");
    // At 80,000 pixels this has less area than the accepted 300 by 650 picture with its 195,000,
    // so it is the long side that makes it too large.
    const std::string tooWide = solidImage(8000, 10, "PNG");
    const auto bytes = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    const Surface surface = entry().surfaces.at(0);

    // A picture beyond the decoding budget: more than the free work, in a file of a few kilobytes.
    const std::string bomb = testsupport::hostile::png({3300, 3300, 1, 0, false, 0});

    // Each image left out is named by its place, with why.
    EXPECT_EQ(collector().importScreens({bytes(png), bytes(tooWide), bytes("not an image"), bytes(bomb)}, surface),
              (ScreenImport{.added = 1,
                            .skipped = {{.index = 1, .reason = SkippedImageReason::tooLarge},
                                        {.index = 2, .reason = SkippedImageReason::notAnImage},
                                        {.index = 3, .reason = SkippedImageReason::fileTooSmall}}}));

    const auto captures = capturesOf(surfaceID);
    // Three of the four pictures were refused, yet the good one is stored: a bad image doesn't
    // undo the rest of its import.
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_EQ(captures[0].source, ScreenSource::owner);
    EXPECT_EQ(captures[0].viewport, std::nullopt);
    EXPECT_TRUE(captures[0].fileName.ends_with(".png"));
    EXPECT_EQ(captures[0].pixelWidth, 300);
    EXPECT_EQ(captures[0].pixelHeight, 650);
    const QImage stored = decoded(*library.imageData(captures[0].fileName));
    EXPECT_EQ(stored.size(), QSize(300, 650));
    // The alpha channel has to be gone from the file itself, with white in place of the
    // transparent parts.
    EXPECT_FALSE(stored.hasAlphaChannel());
    EXPECT_EQ(stored.pixelColor(10, 10), QColor(Qt::white));

    // An import with nothing usable returns a count of 0 and leaves the earlier picture in place.
    EXPECT_EQ(collector().importScreens({bytes(tooWide)}, surface).added, 0u);
    EXPECT_EQ(capturesOf(surfaceID).size(), 1u);

    // An SVG (whatever it is called) that would draw a local file, or a FIFO that never answers, into itself.
    const std::filesystem::path fifo = folder.path() / "pipe.png";
    // Opening a FIFO for reading blocks until something writes to it, so following the reference
    // would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path local = folder.path() / "private.png";
    // The local file is a picture that was accepted above, so if the reference were followed there
    // would be something to draw.
    std::ofstream(local, std::ios::binary) << png;
    for (const std::filesystem::path& target : {local, fifo}) {
        const std::string svg =
            R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="300" )"
            R"(height="650"><image width="300" height="650" xlink:href=")" + target.string() + R"("/></svg>)";
        // The SVG is refused as a whole for either target, so no row is added, not even for a
        // blank picture.
        EXPECT_EQ(collector().importScreens({bytes(svg)}, surface).added, 0u) << target;
    }
    EXPECT_EQ(capturesOf(surfaceID).size(), 1u);
}

} // namespace
} // namespace bw
