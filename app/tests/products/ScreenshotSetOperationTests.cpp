// Screenshot sets: saving the set the workspace edits, telling which store device a screen shows, and the AI
// draft of a set's slides, over a real store and a drafter the test scripts.

#include "app/model/AIConsentNeeded.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/PortfolioRecords.h"
#include "core/AIConnection.h"
#include "core/ScreenCapture.h"
#include "core/ScreenshotRules.h"
#include "core/ScreenshotSet.h"
#include "evolution/ScreenshotStory.h"
#include "store/StoreError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace bw::testsupport {
namespace {

using std::chrono::hours;

// A drafter that, like the application's, saves the drafted set through the store before it answers; a test
// can make it fail, or delete the product while the job runs.
class StoryEngines final : public UnavailableEngines {
public:
    explicit StoryEngines(std::shared_ptr<PortfolioStore> store) : store(std::move(store)) {}

    std::vector<std::shared_ptr<const AgentProvider>> routedProviders(AgentJobType) override { return {}; }
    JobPreview preview(AgentJobType) override { return {}; }

    // The order of steps decides what the tests see. The job is counted first, so a failing one
    // still counts as 1; the failure comes before any write; and the deletion comes before the
    // save, so the save meets a product that is already gone.
    ScreenshotSet draftScreenshotStory(const PortfolioEntry& entry, const ScreenshotSet& set,
                                       std::stop_token) override {
        ++jobs;
        draftedFor = entry.id();
        // An empty exception_ptr tests as false, so by default the draft goes on. A set one is
        // thrown again with its original type, which is what the model's routing goes by.
        if (failure) std::rethrow_exception(failure);
        if (deleteProductMeanwhile) store->deleteProduct(entry.id());
        ScreenshotSet drafted = set;
        ScreenshotSlide slide = ScreenshotSlide::make(Uuid::random(), "Plan offline", "", Uuid::random(), "Core job");
        slide.textOrigin = "aiDrafted";
        drafted.slides = {slide};
        store->saveScreenshotSet(drafted);
        return drafted;
    }

    std::shared_ptr<PortfolioStore> store;
    std::atomic<int> jobs{0};
    Uuid draftedFor;
    std::exception_ptr failure;
    bool deleteProductMeanwhile = false;
};

// The engines are made by a factory that the model's environment carries, so the drafter works on
// the store from the engine context. The tests keep a plain pointer to it in order to script it
// and read its counts.
class ScreenshotSets : public ::testing::Test {
protected:
    ScreenshotSets() {
        product = harness.store->saveProduct(ProductDraft{"Trailmark", "Maps for hikers", {{SurfaceKind::iPhone, "1"}}},
                                             std::nullopt, testNow - hours(48));
        surface = harness.store->fetchPortfolioEntries().at(0).surfaces.at(0).id;
        AppEnvironment environment = harness.environment();
        environment.engines = [this](const EngineContext& context) {
            auto made = std::make_unique<StoryEngines>(context.store);
            // Ownership leaves with the returned unique_ptr. This pointer is only borrowed and
            // stays valid as long as the new owner keeps the engines.
            engines = made.get();
            return made;
        };
        model = &harness.makeModel(std::move(environment));
        await(model->reload());
    }

    ScreenshotSet newSet() const { return ScreenshotSet::make(Uuid::random(), product, surface, testNow); }

    // Stores a row without an image file, since the device check needs only the pixel sizes. The
    // model isn't told, and deviceClass is left unset so that a later value must come from the
    // call under test.
    ScreenCapture addScreen(std::int64_t width, std::int64_t height) {
        ScreenCapture screen;
        screen.id = Uuid::random();
        screen.productID = product;
        screen.surfaceID = surface;
        screen.source = ScreenSource::owner;
        screen.fileName = product.text() + "/" + screen.id.text() + ".png";
        screen.pixelWidth = width;
        screen.pixelHeight = height;
        screen.capturedAt = testNow;
        harness.store->insertScreenCaptures({screen});
        return screen;
    }

    // Reads the store and not the model, so it shows what was really written. An empty result
    // normally means that no device is set; a missing screen gives the same value, so it is
    // reported as a failure as well.
    std::optional<ScreenshotDevice> storedDevice(const Uuid& screenID) {
        for (const ScreenCapture& screen : harness.store->fetchScreenCaptures()) {
            if (screen.id == screenID) return screen.deviceClass;
        }
        ADD_FAILURE() << "the screen is gone";
        return std::nullopt;
    }

    // A change behind the model's back: the model shows it only once it reloads.
    void changeBehindTheModel() {
        // A recommendation is used because nothing else in these tests creates one. Seeing it in
        // the model can then only mean that a reload happened.
        harness.store->insertRecommendations({sampleRecommendation(product, "Share a route", testNow - hours(1))});
    }
    // Tells something only after changeBehindTheModel(), and only if the model had no
    // recommendations before. A test that loops must therefore clear them between cases.
    bool reloaded() const { return !model->recommendations().empty(); }

    ModelHarness harness;
    StoryEngines* engines = nullptr;
    AppModel* model = nullptr;
    Uuid product;
    Uuid surface;
};

TEST_F(ScreenshotSets, SavingTheSameSetTwiceKeepsOneRowWithTheLaterPayloadAndReloadsNothing) {
    ScreenshotSet set = newSet();
    await(model->saveScreenshotSet(set));
    set.slides = {ScreenshotSlide::make(Uuid::random(), "Plan offline", "Maps without a signal", Uuid::random(), "")};
    set.edited = true;
    // Placed between the two saves, so the final check speaks about the second save alone.
    changeBehindTheModel();

    await(model->saveScreenshotSet(set));

    const std::vector<ScreenshotSet> stored = harness.store->fetchScreenshotSets(product);
    ASSERT_EQ(stored.size(), 1U);
    // The id is unchanged, so the second save replaces the first row. Comparing the whole set
    // shows that the later slides and the edited flag both arrived.
    EXPECT_EQ(stored[0], set);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_FALSE(reloaded());
}

TEST_F(ScreenshotSets, ASaveAfterTheProductWasDeletedIsShownAndWritesNothing) {
    const ScreenshotSet set = newSet();
    ASSERT_TRUE(harness.store->deleteProduct(product)); // the set went with it

    await(model->saveScreenshotSet(set));

    // Only the presence of a message is checked, not its words. The consent flag must stay off,
    // since a failed save has nothing to do with AI.
    EXPECT_TRUE(model->errorMessage());
    EXPECT_FALSE(model->consentRequested());
    EXPECT_TRUE(harness.store->fetchScreenshotSets(product).empty());
    EXPECT_EQ(model->entries().size(), 1U); // nothing was reloaded
}

TEST_F(ScreenshotSets, AScreenTakesADeviceOnlyWhenItsShapeFits) {
    const std::string noPixels = "The image has no pixels.";
    // A square of 1000 by 1000 is refused for iPhone, whose store size of 1290 by 2796 has a ratio
    // of about 0.46, but accepted for the foldable. A zero on either side gives the message about
    // pixels, not the one about shape. The last three sizes are accepted with no message.
    const struct {
        std::int64_t width;
        std::int64_t height;
        ScreenshotDevice device;
        std::optional<std::string> refusal;
    } cases[] = {
        {1290, 2796, ScreenshotDevice::iPhone, std::nullopt}, // a store size
        {2796, 1290, ScreenshotDevice::iPhone, std::nullopt}, // the same, turned
        {1000, 1000, ScreenshotDevice::iPhone, "This image's shape doesn't match iPhone. Add a real iPhone screen."},
        {0, 2796, ScreenshotDevice::iPhone, noPixels},
        {1290, 0, ScreenshotDevice::mac, noPixels},
        {1000, 1000, ScreenshotDevice::foldable, std::nullopt},
        {1900, 1000, ScreenshotDevice::mac, std::nullopt}, // scaled, and the scaling note is not shown
        {1000, 1900, ScreenshotDevice::tablet, std::nullopt},
        {1520, 1000, ScreenshotDevice::iPad, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + title(c.device));
        model->setErrorMessage(std::nullopt);
        // Stored after the last reload, so the model doesn't know this screen yet. The call gets
        // the record itself and needn't look it up.
        const ScreenCapture screen = addScreen(c.width, c.height);
        changeBehindTheModel();

        await(model->setScreenDeviceClass(screen, c.device));

        EXPECT_EQ(model->errorMessage(), c.refusal);
        if (c.refusal) {
            EXPECT_EQ(storedDevice(screen.id), std::nullopt);
            // A refusal writes nothing and reloads nothing, so the screen added just now is still
            // missing from the model.
            EXPECT_FALSE(std::ranges::any_of(model->screens(), [&](const auto& s) { return s.id == screen.id; }));
        } else {
            EXPECT_EQ(storedDevice(screen.id), c.device);
            // After an accepted device the screen must be in the model as well as in the store,
            // with the same value in both.
            const auto shown = std::ranges::find(model->screens(), screen.id, &ScreenCapture::id);
            ASSERT_NE(shown, model->screens().end());
            EXPECT_EQ(shown->deviceClass, c.device);
        }
        // One line covers both outcomes: the model reloads exactly when the device was accepted.
        EXPECT_EQ(reloaded(), !c.refusal);
        // The next case starts from a model that has not seen the store's changes.
        harness.store->write([](Connection& db) { db.execute("DELETE FROM recommendation"); });
        await(model->reload());
    }
}

TEST_F(ScreenshotSets, AFailedDeviceWriteIsShownAndTheModelStillReloads) {
    const ScreenCapture screen = addScreen(1290, 2796);
    // The trigger makes SQLite abort each UPDATE of the table, while reads still work. The size
    // fits iPhone, so the shape check passes and the failure comes from the write itself.
    harness.store->write([](Connection& db) {
        db.execute("CREATE TRIGGER screenLocked BEFORE UPDATE ON screenCapture BEGIN SELECT RAISE(ABORT, 'locked'); END");
    });
    changeBehindTheModel();

    await(model->setScreenDeviceClass(screen, ScreenshotDevice::iPhone));

    EXPECT_TRUE(model->errorMessage());
    EXPECT_EQ(storedDevice(screen.id), std::nullopt);
    // Here a failed write differs from a refused shape: the refusal leaves the model as it was,
    // whereas an attempted write is followed by a reload even when it fails.
    EXPECT_TRUE(reloaded());
}

TEST_F(ScreenshotSets, ADraftReturnsTheStoredSetAndReadsOnlyTheConnectionStateAgain) {
    // Makes the later count meaningful: the connections can only have been filled by the draft.
    ASSERT_TRUE(model->connections().empty());
    const ScreenshotSet set = newSet();
    changeBehindTheModel();

    const std::optional<ScreenshotSet> drafted = await(model->draftScreenshotStory(product, set));

    ASSERT_TRUE(drafted);
    EXPECT_EQ(engines->draftedFor, product);
    // The drafter fills the set it was given and keeps its id, so the result is the same set with
    // slides and not a second one.
    EXPECT_EQ(drafted->id, set.id);
    ASSERT_EQ(drafted->slides.size(), 1U);
    EXPECT_EQ(drafted->slides[0].headline, "Plan offline");
    EXPECT_EQ(harness.store->fetchScreenshotSets(product), std::vector<ScreenshotSet>{*drafted});
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    // One connection is expected for each built-in key. Together with the next check this shows
    // that the connection state was read again but the rest of the store was not.
    EXPECT_EQ(model->connections().size(), ConnectionKey::builtIn().size());
    EXPECT_FALSE(reloaded());
}

TEST_F(ScreenshotSets, AFailedDraftIsRoutedReturnsNoneAndStillReadsTheConnectionState) {
    const std::string noScreens = "Add real product screens before making a screenshot set.";
    const std::string shown = "An earlier problem.";
    // Missing consent leaves the earlier message standing and raises the flag; the drafter's own
    // error replaces the message. For a deleted product the drafter isn't called at all, so jobs
    // stays 0. That case must come last, because it removes the fixture's only product for good.
    const struct {
        const char* name;
        std::exception_ptr failure;
        bool productGone;
        std::optional<std::string> message;
        bool consent;
        int jobs;
    } cases[] = {
        {"consent", std::make_exception_ptr(AIConsentNeeded()), false, shown, true, 1},
        {"drafter", std::make_exception_ptr(ScreenshotSetError::problem(noScreens)), false, noScreens, false, 1},
        {"deleted product", nullptr, true, StoreError::productNotFound().what(), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.productGone) {
            ASSERT_TRUE(harness.store->deleteProduct(product));
            // The reload makes the model forget the product, so the draft is stopped before the
            // engines. Deletion during the job is a different path, tested below.
            await(model->reload());
        }
        engines->jobs = 0;
        engines->failure = c.failure;
        model->setErrorMessage(shown);
        model->setConsentRequested(false);
        model->setConnections({}); // filled again only when the connection state is read

        const std::optional<ScreenshotSet> drafted = await(model->draftScreenshotStory(product, newSet()));

        EXPECT_EQ(drafted, std::nullopt);
        EXPECT_EQ(model->errorMessage(), c.message);
        EXPECT_EQ(model->consentRequested(), c.consent);
        EXPECT_EQ(engines->jobs, c.jobs);
        // Holds for the deleted product too, so the connection state is read even when no job was
        // started.
        EXPECT_EQ(model->connections().size(), ConnectionKey::builtIn().size());
        EXPECT_TRUE(harness.store->fetchScreenshotSets(product).empty());
    }
}

TEST_F(ScreenshotSets, AProductDeletedWhileItsSetIsDraftedIsNotBroughtBack) {
    // The model still knows the product when the draft starts, so the job runs. The drafter then
    // deletes the product and tries to save the set.
    engines->deleteProductMeanwhile = true;

    const std::optional<ScreenshotSet> drafted = await(model->draftScreenshotStory(product, newSet()));

    EXPECT_EQ(drafted, std::nullopt);
    EXPECT_TRUE(model->errorMessage());
    EXPECT_TRUE(harness.store->fetchScreenshotSets(product).empty());
    // Saving the late draft must not create the product again, so the store has to stay empty of
    // both the set and the product.
    EXPECT_TRUE(harness.store->fetchPortfolioEntries().empty());
}

} // namespace
} // namespace bw::testsupport
