// Drafting a screenshot set through the application's own engines: the job waits for the owner's consent
// like every other AI job, and a product without a readable screen is told what to add.

#include "agents/APIKeyStore.h"
#include "app/tests/BackgroundFixture.h"
#include "core/AIConnection.h"
#include "core/ScreenCapture.h"
#include "core/ScreenshotSet.h"
#include "platform/testing/LoopbackServer.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

namespace bw::testsupport {
namespace {

// Encodes the picture in memory. The buffer must be open for writing before the save, and it
// writes into the byte array, which is then copied into the returned vector.
std::vector<std::uint8_t> pngBytes(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return {bytes.begin(), bytes.end()};
}

// The loopback server takes the place of the OpenAI address, so its list of requests shows whether
// the application's own engines sent anything.
struct ScreenshotDraftRouting : ::testing::Test {
    ModelHarness harness{ModelHarness::Database::onDisk};
    LoopbackServer openAI;
    Uuid productID;
    Uuid surfaceID;

    // Stores a key and an enabled connection, so a draft isn't held up for lack of either. What
    // each test leaves out, consent or a screen, is then the reason for its result.
    void SetUp() override {
        harness.secrets->save(APIKeyStore::applicationService, "openAI", "sk-oai-test");
        AIConnection connection = AIConnection::defaultConnection({AIProvider::openAI, ConnectionMode::apiKey});
        connection.isEnabled = true;
        harness.store->saveConnection(connection);
        productID = addProduct(*harness.store, "Trailmark");
        surfaceID = harness.store->fetchPortfolioEntries().at(0).surfaces.at(0).id;
    }

    AppModel& makeModel() {
        AppEnvironment environment = harness.environment();
        environment.engines = nullptr; // the application's own
        // Has to be set before the model is made, so that the engines it creates call the local
        // server and not the real service.
        environment.addresses.openAI = openAI.baseUrl();
        AppModel& model = harness.makeModel(std::move(environment));
        await(model.reload());
        return model;
    }

    // An image the owner added, saved in the model's screen library.
    void addOwnerScreen(const AppModel& model) {
        ScreenCapture screen;
        screen.id = Uuid::random();
        screen.productID = productID;
        screen.surfaceID = surfaceID;
        screen.source = ScreenSource::owner;
        // Real PNG bytes are needed, since a screen counts here only if it can be read. The row
        // repeats the picture's size of 60 by 130.
        screen.fileName = model.library().save(pngBytes(60, 130), productID, "png", screen.id);
        screen.pixelWidth = 60;
        screen.pixelHeight = 130;
        screen.capturedAt = testNow;
        harness.store->insertScreenCaptures({screen});
    }

    ScreenshotSet newSet() const { return ScreenshotSet::make(Uuid::random(), productID, surfaceID, testNow); }
};

TEST_F(ScreenshotDraftRouting, NothingIsSentBeforeTheOwnerHasReadWhatLeavesTheComputer) {
    AppModel& model = makeModel();
    // With a screen in place, the missing consent is the only thing left to stop the draft.
    addOwnerScreen(model);

    const std::optional<ScreenshotSet> drafted = await(model.draftScreenshotStory(productID, newSet()));

    EXPECT_EQ(drafted, std::nullopt);
    // Missing consent shows up as a request to the owner and not as an error, so the message stays
    // empty.
    EXPECT_TRUE(model.consentRequested());
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    // Checked at the server, which would have recorded a request even if its answer had been
    // thrown away.
    EXPECT_TRUE(openAI.requests().empty());
    EXPECT_TRUE(harness.store->fetchScreenshotSets(productID).empty());
}

TEST_F(ScreenshotDraftRouting, AProductWithoutARealScreenIsToldToAddOne) {
    // Consent is given before the model is made, so this draft gets past the check that stops the
    // test above and reaches the one for screens.
    acknowledge(harness);
    AppModel& model = makeModel();

    const std::optional<ScreenshotSet> drafted = await(model.draftScreenshotStory(productID, newSet()));

    EXPECT_EQ(drafted, std::nullopt);
    EXPECT_EQ(model.errorMessage(), "Add real product screens before making a screenshot set.");
    // The lack of screens is found before anything goes out, so no request is spent on a draft
    // that can't be made.
    EXPECT_TRUE(openAI.requests().empty());
}

} // namespace
} // namespace bw::testsupport
