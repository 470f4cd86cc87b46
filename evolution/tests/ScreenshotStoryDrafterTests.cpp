/*
 * Tests drafting a screenshot set's text from a product's stored screens, with scripted provider
 * answers. The fixture saves one product with an iPhone surface, and addScreen adds an image file
 * and its record. Drafters share the fixture's store, library and scripts, so a test queues an
 * answer, drafts, then inspects the request sent and the set stored. Answers must be queued before
 * the draft that uses them.
 */
#include "base/Text.h"
#include "core/ProductDraft.h"
#include "core/ScreenCapture.h"
#include "core/UntrustedEvidence.h"
#include "evolution/ScreenshotStory.h"
#include "evolution/ScreenshotStoryDrafter.h"
#include "evolution/tests/EvolutionTestSupport.h"

#include <QBuffer>
#include <QImage>

namespace bw {
namespace {

using namespace testsupport;

class DrafterTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    TestEnvironment env;
    std::shared_ptr<PortfolioStore> store = PortfolioStore::inMemory();
    // Fields are built in declaration order, so folder has to stay above library, whose path comes
    // from it.
    ScreenLibrary library{folder.path() / "Screens"};
    ProviderScripts scripts;
    AIConnection connection = connectionOf(AIProvider::anthropic, ConnectionMode::plan);
    Uuid product;
    PortfolioEntry entry;

    void SetUp() override {
        // The 3 in the summary is the number a drafted headline may repeat; changing it changes
        // which scripted replies pass.
        product = store->saveProduct(ProductDraft{.name = "Tally",
                                                  .summary = "Tracks 3 habits.",
                                                  .identifiers = {{SurfaceKind::iPhone, "com.t"}}},
                                     std::nullopt, *env.now);
        entry = store->fetchPortfolioEntries().at(0);
    }
    ScreenCapture addScreen(ScreenSource source, bool readable = true) {
        QImage image(129, 280, QImage::Format_RGB32);
        // A new QImage has uninitialised pixels, so the fill gives the PNG definite content.
        image.fill(Qt::darkBlue);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "png");
        ScreenCapture capture;
        capture.id = Uuid::random();
        capture.productID = product;
        capture.surfaceID = entry.surfaces.at(0).id;
        capture.source = source;
        capture.deviceClass = ScreenshotDevice::iPhone;
        capture.fileName = library.save({bytes.begin(), bytes.end()}, product, "png");
        // The record is still inserted below, which leaves a capture whose file is gone.
        if (!readable) library.remove({capture.fileName});
        capture.pixelWidth = 129;
        capture.pixelHeight = 280;
        capture.capturedAt = *env.now;
        store->insertScreenCaptures({capture});
        return capture;
    }
    ScreenshotStoryDrafter drafter() {
        return ScreenshotStoryDrafter(
            store, library,
            JobPerformer(store, [this](AgentJobType) { return scripts.list({connection}); }, env.engine()));
    }
    // Headlines are pasted in unescaped, so they must hold no quotes or backslashes. {"A", "B"}
    // gives two slide objects joined by one comma, both naming the same screen.
    static std::string replyOf(const std::vector<std::string>& headlines, const Uuid& screen) {
        std::string slides;
        for (const auto& headline : headlines)
            slides += (slides.empty() ? "" : ",") + std::string(R"({"headline":")") + headline +
                      R"(","subline":"","screenID":")" + screen.text() + R"(","reason":"r"})";
        return R"({"slides":[)" + slides + "]}";
    }
};

// The crawled screen has its file but the wrong source, and the owner's screen has the right
// source but no file, so neither can carry a draft and no request goes out.
TEST_F(DrafterTest, NeedsAReadableScreen) {
    addScreen(ScreenSource::crawl);
    addScreen(ScreenSource::owner, false);
    const ScreenshotSet set = ScreenshotSet::make(Uuid::random(), product, entry.surfaces.at(0).id, *env.now);
    try {
        drafter().draftScreenshotStory(entry, set);
        ADD_FAILURE() << "drafted without screens";
    } catch (const ScreenshotSetError& error) {
        EXPECT_EQ(error.sentence(), "Add real product screens before making a screenshot set.");
    }
    EXPECT_TRUE(scripts[connection.id].requests.empty());
}

TEST_F(DrafterTest, DraftsCheckedSlidesOwnerScreensFirst) {
    // The listing screen is stored first, so the owner's lead in the prompt can't come from
    // insertion order.
    const ScreenCapture listing = addScreen(ScreenSource::storeListing);
    const ScreenCapture owner = addScreen(ScreenSource::owner);
    const ScreenshotSet set = ScreenshotSet::make(Uuid::random(), product, entry.surfaces.at(0).id, *env.now);

    // Four slides are an accepted count, so what sinks this reply is the number 4, which the
    // product's summary doesn't hold.
    scripts[connection.id].answers = {reply(replyOf({"Track 4 habits", "B", "C", "D"}, owner.id))};
    EXPECT_THROW(drafter().draftScreenshotStory(entry, set), ScreenshotSetError);
    EXPECT_TRUE(store->fetchScreenshotSets(product).empty());

    scripts[connection.id].answers = {reply(replyOf({"Track 3 habits", "B", "C", "D", "E"}, owner.id))};
    const ScreenshotSet drafted = drafter().draftScreenshotStory(entry, set);
    const AgentRequest& request = scripts[connection.id].requests.back();
    EXPECT_EQ(request.images.size(), 2u);
    // The library holds these screens as PNG files, but the request carries JPEG.
    EXPECT_EQ(request.images.at(0).mediaType, "image/jpeg");
    EXPECT_NE(request.prompt.text().find(":\n" + owner.id.text() + ": iPhone\n" + listing.id.text() + ": iPhone\n"),
              std::string::npos);
    EXPECT_TRUE(text::endsWith(request.prompt.text(), listing.id.text() + ": iPhone\n"));
    EXPECT_TRUE(text::endsWith(request.system, std::string(UntrustedEvidence::note)));
    ASSERT_EQ(drafted.slides.size(), 5u);
    EXPECT_EQ(drafted.slides[0].headline, "Track 3 habits");
    EXPECT_EQ(drafted.slides[0].textOrigin, "aiDrafted");
    EXPECT_EQ(drafted.slides[0].screenID, owner.id);
    EXPECT_EQ(store->fetchScreenshotSets(product).at(0), drafted);

    // A second draft refreshes the text of slides the owner has not edited, keeping their number.
    ScreenshotSet edited = drafted;
    edited.slides[1].edited = true;
    // Four new slides meet five old ones. Slide 0 takes the new headline but keeps its owner
    // screen although the reply names the listing, slide 1 keeps "B" because it was edited, and
    // slide 4 keeps "E" because the reply has no fifth slide.
    scripts[connection.id].answers = {reply(replyOf({"One", "Two", "Three", "Four"}, listing.id))};
    const ScreenshotSet redrafted = drafter().draftScreenshotStory(entry, edited);
    ASSERT_EQ(redrafted.slides.size(), 5u);
    EXPECT_EQ(redrafted.slides[0].headline, "One");
    EXPECT_EQ(redrafted.slides[0].screenID, owner.id);
    EXPECT_EQ(redrafted.slides[1].headline, "B");
    EXPECT_EQ(redrafted.slides[4].headline, "E");
}

} // namespace
} // namespace bw
