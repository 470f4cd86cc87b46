// The experience tab's operations: capturing screens, reviewing a journey, adding the owner's screenshots
// (through the real screen collector, into the model's screen library) and removing screens.

#include "app/model/AIConsentNeeded.h"
#include "app/tests/BackgroundFixture.h"
#include "capture/WebPageCapturer.h"
#include "core/ExperienceReview.h"
#include "core/Product.h"
#include "core/ScreenCapture.h"
#include "evolution/ScreenCollector.h"
#include "store/ScreenLibrary.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>

namespace bw::testsupport {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Compared word for word with the model's errorMessage(). In the import cases it is only the
// heading: a blank line follows, then one "name: reason" line for each file that was left out.
constexpr const char* notImagesMessage = "Some of those files couldn't be read as images, so they weren't added.";
constexpr const char* noScreensMessage =
    "There are no screens to review yet. Capture this product's pages or add screenshots first.";

// No page is loaded in these tests.
class NoPages final : public PageCapturing {
public:
    // Throws so that an import that tried to load a page would fail instead of quietly passing.
    // The collector needs some page capturer to be built, but importing files must not use it.
    CapturedPage capture(const std::string&, CaptureViewport, std::stop_token) const override {
        throw std::runtime_error("No pages in this test.");
    }
};

// Each test gets a fresh harness, store and model with one product, Alpha. Helpers that write to
// harness.store go past the model, and several tests use that: a record the model can't find yet
// proves that no reload has happened.
struct ScreenOperations : ::testing::Test {
    ModelHarness harness;
    AppModel* model = nullptr;
    Uuid alpha;

    // The order matters. The product goes straight into the store, so the model knows Alpha only
    // after the reload, and surfaceOf(alpha) depends on that.
    void SetUp() override {
        acknowledge(harness);
        alpha = addProduct(*harness.store, "Alpha");
        model = &harness.makeModel();
        await(model->reload());
    }

    // Reads from the model, not the store, and takes the entry without checking it. A product
    // added during a test therefore needs a reload before its surface can be asked for.
    Surface surfaceOf(const Uuid& productID) { return model->entry(productID)->surfaces.front(); }

    // The unnamed stream is closed at the end of its statement, so the content is on disk before
    // the path is returned. Binary mode keeps the bytes exactly as given.
    std::string writeFile(const std::string& name, const std::string& content) {
        const std::string file = harness.path(name);
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }
    // The default width of 40 is what the import test later expects of each added screen, so
    // change both together. The save is checked with EXPECT because gtest's ASSERT macros can't be
    // used in a function that returns a value.
    std::string writePNG(const std::string& name, int width = 40, int height = 80) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        const std::string file = harness.path(name);
        EXPECT_TRUE(image.save(QString::fromStdString(file), "PNG"));
        return file;
    }

    // A stored screen of the product with a real file in the model's screen library.
    ScreenCapture storedScreen(const Uuid& productID, bool isCurrent, Date capturedAt) {
        // Writes the file and the row but leaves the model alone, so the screen stays unknown to
        // it until the next reload. The product must already be loaded, because surfaceOf asks the
        // model. The three bytes saved are no real picture; the tests using this helper check only
        // whether the file exists.
        ScreenCapture screen;
        screen.id = Uuid::random();
        screen.productID = productID;
        screen.surfaceID = surfaceOf(productID).id;
        screen.source = ScreenSource::owner;
        // The row keeps the name the library returns, and fileExists later resolves that same
        // name. Changing the name afterwards would break the tie between row and file.
        screen.fileName = model->library().save({1, 2, 3}, productID, "png", screen.id);
        screen.pixelWidth = 390;
        screen.pixelHeight = 844;
        screen.isCurrent = isCurrent;
        screen.capturedAt = capturedAt;
        harness.store->insertScreenCaptures({screen});
        return screen;
    }
    // Looks on disk, independent of the row and of what the model has loaded. The resolved path is
    // used without a check, so the name must be one the library can resolve.
    bool fileExists(const ScreenCapture& screen) { return fs::exists(*model->library().fileURL(screen.fileName)); }

    // Only builds the review; a caller that needs it stored must insert it. The screenIDs list is
    // what ties a review to screens, and the removal test relies on it to keep one of them.
    ExperienceReview reviewOf(const Uuid& productID, std::vector<Uuid> screenIDs) {
        return ExperienceReview{.id = Uuid::random(),
                                .productID = productID,
                                .surfaceID = surfaceOf(productID).id,
                                .runID = std::nullopt,
                                .journey = "Plan a hike",
                                .summary = "Clear enough.",
                                .coverageNote = "",
                                .screenIDs = std::move(screenIDs),
                                .findings = {},
                                .createdAt = testNow};
    }
};

// The owner's files go through the real collector: each image becomes a screen, and every file that is no
// usable picture is named with why it was left out; a file that can't be read is passed over without a word.
TEST_F(ScreenOperations, ChosenFilesBecomeScreensAndEachLeftOutFileIsNamed) {
    // The collector shares the harness's store and the model's own library, so imported rows and
    // files end up where the model and fileExists look. Both the page capturer and the fetch
    // function throw, which leaves reading the given images as the only route that can succeed.
    auto collector = std::make_shared<ScreenCollector>(
        harness.store, model->library(), std::make_shared<NoPages>(),
        [](const std::string&) -> std::string { throw std::runtime_error("No fetch in this test."); });
    // The lambda holds its own shared_ptr, so the collector lives as long as the script that calls
    // it.
    harness.engines->screenImport = [collector](const std::vector<std::vector<std::uint8_t>>& images,
                                                const Surface& surface) {
        return collector->importScreens(images, surface);
    };
    const std::string png = writePNG("shot.png");
    const std::string otherPNG = writePNG("other.png");
    const std::string text = writeFile("notes.txt", "Not a picture at all.");
    const std::string fake = writeFile("fake.png", "Only called a picture.");
    // One pixel over the limit of 7680, while the height of 10 is far below it, so the width alone
    // causes the refusal. It is a valid PNG, which sets it apart from the two files that can't be
    // read as images.
    const std::string huge = writePNG("huge.png", 7681, 10);
    // Only the path is made and no file is written there, so opening it must fail.
    const std::string missing = harness.path("gone.png");
    const std::string notImage = "This isn't an image the app can read.";

    // Reasons are expected in the order the files were chosen: notes.txt, fake.png, huge.png in
    // the third case. A missing file adds neither a screen nor a line, so {missing, text, png}
    // gives one screen and a message about notes.txt alone. It also comes first there, to show
    // that skipping it doesn't shift the names onto the wrong files.
    const struct {
        const char* name;
        std::vector<fs::path> files;
        std::size_t screensAdded;
        std::optional<std::string> message;
    } cases[] = {
        {"only images", {png, otherPNG}, 2, std::nullopt},
        {"one text file among images",
         {png, text, otherPNG},
         2,
         std::string(notImagesMessage) + "\n\nnotes.txt: " + notImage},
        {"only files it cannot take",
         {text, fake, huge},
         0,
         std::string(notImagesMessage) + "\n\nnotes.txt: " + notImage + "\nfake.png: " + notImage +
             "\nhuge.png: This image is wider or taller than 7680 pixels."},
        {"an unreadable file among images", {png, missing, otherPNG}, 2, std::nullopt},
        {"an unreadable file before a text file",
         {missing, text, png},
         1,
         std::string(notImagesMessage) + "\n\nnotes.txt: " + notImage},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // The model is shared by all cases. Without this, the message of the third case could
        // still be standing in the fourth, which expects none.
        model->setErrorMessage(std::nullopt);
        // A new product for each case starts its screen count at zero, so screensAdded can be
        // compared directly instead of with a count taken before.
        const Uuid productID = addProduct(*harness.store, item.name);
        await(model->reload());

        await(model->importScreenshots(surfaceOf(productID), item.files));
        const std::vector<ScreenCapture> screens = model->screensForProduct(productID);
        // The check is on the exact number, and ASSERT ends the whole test here, so later cases
        // don't run after a wrong count.
        ASSERT_EQ(screens.size(), item.screensAdded);
        for (const ScreenCapture& screen : screens) {
            EXPECT_EQ(screen.source, ScreenSource::owner);
            EXPECT_EQ(screen.surfaceID, surfaceOf(productID).id);
            // 40 is the default width in writePNG, so this also shows that the size was read from
            // the image itself.
            EXPECT_EQ(screen.pixelWidth, 40);
            EXPECT_TRUE(fileExists(screen));
        }
        EXPECT_EQ(model->errorMessage(), item.message);
    }
}

TEST_F(ScreenOperations, WithNothingReadableTheImportStopsWithoutAWord) {
    // A screen written behind the model's back shows whether the model reloaded.
    const ScreenCapture unseen = storedScreen(alpha, true, testNow);
    await(model->importScreenshots(surfaceOf(alpha), {harness.path("gone.png"), harness.path("")}));
    // The engines note each call by name. A count of zero shows that the import ended before it
    // reached them, which is why no screenImport script is needed here.
    EXPECT_EQ(countOf(harness.engines->noted(), "importScreenshots"), 0);
    // Still unknown to the model although its row is in the store, so no reload took place.
    EXPECT_FALSE(model->screenWithID(unseen.id));
    EXPECT_FALSE(model->errorMessage());
}

TEST_F(ScreenOperations, AFailedImportIsShownAndTheModelStillReloads) {
    harness.engines->screenImport = [](const std::vector<std::vector<std::uint8_t>>&, const Surface&) -> ScreenImport {
        throw ScreenLibraryError(ScreenLibraryErrorCase::write, "The screen image couldn't be saved.");
    };
    const ScreenCapture unseen = storedScreen(alpha, true, testNow);
    // The file has to be a real image. With nothing readable the import would stop before the
    // engines, as the test above shows, and the script would never throw.
    await(model->importScreenshots(surfaceOf(alpha), {writePNG("shot.png")}));
    EXPECT_EQ(model->errorMessage(), "The screen image couldn't be saved.");
    // The row was stored after the last reload, so finding it now proves that the model read the
    // store again despite the failure.
    EXPECT_TRUE(model->screenWithID(unseen.id));
}

// A screen a review looked at leaves the current screens but keeps its row and its file; one no review
// refers to goes, and older screens no longer current go with it.
TEST_F(ScreenOperations, RemovingAScreenKeepsWhatAReviewStillShows) {
    const ScreenCapture reviewed = storedScreen(alpha, true, testNow - 2h);
    const ScreenCapture plain = storedScreen(alpha, true, testNow - 1h);
    // The review names only the first screen. That reference is the one thing that makes its
    // removal differ from that of the plain screen.
    harness.store->insertExperienceReview(reviewOf(alpha, {reviewed.id}));
    const ScreenCapture replaced = storedScreen(alpha, false, testNow - 48h);
    await(model->reload());
    // Three screens are stored but one is not current, so the list holds two.
    ASSERT_EQ(model->screensForProduct(alpha).size(), 2u);

    await(model->removeScreen(reviewed.id));
    EXPECT_EQ(model->screensForProduct(alpha), std::vector<ScreenCapture>{plain});
    // Leaving the list and being deleted are different things: screensForProduct no longer returns
    // the screen, yet screenWithID still finds it with isCurrent turned off.
    ASSERT_TRUE(model->screenWithID(reviewed.id));
    EXPECT_FALSE(model->screenWithID(reviewed.id)->isCurrent);
    EXPECT_TRUE(fileExists(reviewed));
    // Removing one screen also clears out this other one, which was neither current nor named by a
    // review. Both its row and its file must go, or a file would be left that no row refers to.
    EXPECT_FALSE(model->screenWithID(replaced.id));
    EXPECT_FALSE(fileExists(replaced));

    await(model->removeScreen(plain.id));
    EXPECT_TRUE(model->screensForProduct(alpha).empty());
    EXPECT_FALSE(model->screenWithID(plain.id));
    EXPECT_FALSE(fileExists(plain));
    // The clean-up runs again with this second removal. The reviewed screen is no longer current
    // by now, so only the review's reference keeps its file.
    EXPECT_TRUE(fileExists(reviewed));

    // An id that names no screen changes nothing, and the model still reloads.
    const ScreenCapture unseen = storedScreen(alpha, true, testNow);
    // The id matches no row, so only the reload can be seen: the screen stored just before becomes
    // visible, and no message is set.
    await(model->removeScreen(Uuid::random()));
    EXPECT_TRUE(model->screenWithID(unseen.id));
    EXPECT_TRUE(fileExists(reviewed));
    EXPECT_FALSE(model->errorMessage());
}

TEST_F(ScreenOperations, AReviewsOutcomeIsRoutedAndTheProductIsFreeAgain) {
    // Each case states the message, the consent flag and whether a review was added. Where
    // "Earlier." is expected, the text set before the call must have survived, so missing consent
    // raises only the flag and success doesn't clear an older message. A known product with no
    // script ends in the message about having no screens.
    const struct {
        const char* name;
        bool knownProduct;
        std::function<std::optional<ExperienceReview>(const PortfolioEntry&)> script;
        std::optional<std::string> message;
        bool consent;
        bool stored;
    } cases[] = {
        {"nothing to review", true, nullptr, noScreensMessage, false, false},
        {"consent missing", true,
         [](const PortfolioEntry&) -> std::optional<ExperienceReview> { throw AIConsentNeeded(); }, "Earlier.", true,
         false},
        {"the job fails", true,
         [](const PortfolioEntry&) -> std::optional<ExperienceReview> {
             // The text given to the error is expected on screen unchanged, with nothing put
             // before or after it.
             throw AgentError::failed("The connection timed out.");
         },
         "The connection timed out.", false, false},
        {"a review", true,
         [this](const PortfolioEntry& entry) -> std::optional<ExperienceReview> {
             // The script stores the review before returning it, which lets the model's own count
             // for Alpha rise by one.
             ExperienceReview review = reviewOf(entry.id(), {});
             harness.store->insertExperienceReview(review);
             return review;
         },
         "Earlier.", false, true},
        {"a deleted product", false, nullptr, "That product no longer exists.", false, false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        model->setErrorMessage("Earlier.");
        model->setConsentRequested(false);
        harness.engines->experienceReview = item.script;
        // Alpha, its reviews and the noted calls carry over from case to case, so the checks
        // compare with counts taken just before the call. Fixed numbers would depend on the order
        // of the cases.
        const std::size_t reviewsBefore = model->experienceReviewsForProduct(alpha).size();
        const int callsBefore = countOf(harness.engines->noted(), "reviewExperience:Alpha");

        await(model->reviewExperience(item.knownProduct ? alpha : Uuid::random()));
        EXPECT_EQ(model->errorMessage(), item.message);
        EXPECT_EQ(model->consentRequested(), item.consent);
        EXPECT_EQ(model->experienceReviewsForProduct(alpha).size(), reviewsBefore + (item.stored ? 1 : 0));
        // A known product reaches the engines once even when the job then fails. The random id
        // must be turned down before that, so Alpha's count stays the same.
        EXPECT_EQ(countOf(harness.engines->noted(), "reviewExperience:Alpha"), callsBefore + (item.knownProduct ? 1 : 0));
        // Checked in every case, because a busy mark left behind by a thrown error would block the
        // next review of the product.
        EXPECT_TRUE(model->reviewingProducts().empty());
    }
}

// While Alpha's capture runs, a second capture of Alpha is refused at once; Beta's capture and a review of
// Alpha go ahead beside it. Each busy mark goes when its own work has ended.
TEST_F(ScreenOperations, OneCaptureAndOneReviewPerProductAtATime) {
    const Uuid beta = addProduct(*harness.store, "Beta");
    await(model->reload());
    std::promise<void> release;
    // A shared_future can be copied into the script and waited on more than once. After set_value,
    // later waits return at once.
    const std::shared_future<void> released = release.get_future().share();
    // Only Alpha's collecting is held up; other calls pass straight through. The wait blocks the
    // thread that makes the call, so that must not be the test's own thread, or
    // release.set_value() below would never be reached.
    harness.engines->hold = [released](const std::string& call) {
        if (call == "collectScreens:Alpha") released.wait();
    };
    harness.engines->experienceReview = [this](const PortfolioEntry& entry) -> std::optional<ExperienceReview> {
        return reviewOf(entry.id(), {});
    };

    // A QCoro task starts running as soon as it is called, so the busy mark is already set when
    // control comes back here. The task is kept and not awaited, because it can't end before the
    // release.
    QCoro::Task<void> first = model->captureScreens(alpha);
    EXPECT_TRUE(model->capturingProducts().contains(alpha));
    // This await can return only if the second request is refused without waiting for the first,
    // which is still held.
    await(model->captureScreens(alpha));
    await(model->captureScreens(beta));
    // Beta's mark has gone with its finished work, while Alpha's is still set for the capture that
    // is held.
    EXPECT_EQ(model->capturingProducts(), AppModel::IDSet{alpha});
    await(model->reviewExperience(alpha));
    EXPECT_FALSE(model->errorMessage());

    // Must come before the await of the first capture, which would otherwise wait forever.
    release.set_value();
    await(std::move(first));
    const std::vector<std::string> calls = harness.engines->noted();
    // Alpha's capture was asked for twice but reached the engines once, so the refused request
    // started no work.
    EXPECT_EQ(countOf(calls, "collectScreens:Alpha"), 1);
    EXPECT_EQ(countOf(calls, "collectScreens:Beta"), 1);
    EXPECT_EQ(countOf(calls, "reviewExperience:Alpha"), 1);
    EXPECT_TRUE(model->capturingProducts().empty());
    EXPECT_FALSE(model->errorMessage());
}

TEST_F(ScreenOperations, LookUpsKeepTheModelsOrderAndLeaveOutOldScreens) {
    const Uuid beta = addProduct(*harness.store, "Beta");
    await(model->reload());
    // Stored oldest first but expected newest first, so the order can't simply be that of
    // insertion.
    const ScreenCapture older = storedScreen(alpha, true, testNow - 2h);
    const ScreenCapture newer = storedScreen(alpha, true, testNow - 1h);
    // It has the latest time of Alpha's three screens, so it would head the list if screens no
    // longer current weren't left out. The lookup by id must still find it.
    const ScreenCapture notCurrent = storedScreen(alpha, false, testNow);
    storedScreen(beta, true, testNow);
    SurfaceCaptureState state{surfaceOf(alpha).id, alpha, testNow, "The page didn't load."};
    harness.store->saveCaptureState(state);
    await(model->reload());

    EXPECT_EQ(model->screensForProduct(alpha), (std::vector<ScreenCapture>{newer, older}));
    EXPECT_EQ(model->screenWithID(notCurrent.id), notCurrent);
    EXPECT_FALSE(model->screenWithID(Uuid::random()));
    EXPECT_EQ(model->captureStateForSurface(surfaceOf(alpha).id), state);
    // Beta was given a screen but no capture state, so the lookup has to come back empty and not
    // fall back on Alpha's state.
    EXPECT_FALSE(model->captureStateForSurface(surfaceOf(beta).id));
}

} // namespace
} // namespace bw::testsupport
