// PRODUCT.md read again where the owner asks for it, through the application's own engines: at the start, by
// the setup guide's "Check Again" and by the inventory panel's "Refresh". Each sees a file written into the
// project folder after the last read.

#include "app/kit/Palette.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/ProductTabSupport.h"
#include "app/tests/RequireChild.h"
#include "app/tests/ScreenTestSupport.h"
#include "app/views/product/InventoryPanel.h"
#include "app/views/product/ProductPage.h"
#include "app/views/setup/SetupViews.h"
#include "app/views/shell/MainWindow.h"
#include "core/CodeLocation.h"
#include "core/PortfolioEntry.h"
#include "core/ProductDraft.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace bw::testsupport {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The capabilities come last and the text ends in a newline, so a test can add one by appending a
// line. The two list items are the 2 that the tests count, and the "Last updated" date is what
// they expect back as fileUpdated.
const std::string twoCapabilities = "<!-- brackenwright-format: 1 -->\n# Product: Trailmark\n"
                                    "Last updated: 2026-03-01\n## What this app does\nMaps for hikers.\n"
                                    "## Capabilities\n"
                                    "- [built] Offline maps: Download regions.\n"
                                    "- [partial] Track recording: Records the route.\n";

// SetUp only stores the product and points a code location at an empty folder; each test chooses
// whether PRODUCT.md exists before it calls startApp. Until that call model and window are null.
// The window is declared after the harness, so it is destroyed first.
struct KnowledgeRefresh : ::testing::Test {
    ModelHarness harness;
    AppModel* model = nullptr;
    std::unique_ptr<MainWindow> window;
    Uuid productID;
    fs::path project;

    void SetUp() override {
        kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
        // A store surface only: its lookups meet the harness's closed port, so nothing leaves the computer.
        productID = harness.store->saveProduct(ProductDraft{"Trailmark", "Walks.", {{SurfaceKind::iPhone, "com.a"}}},
                                               std::nullopt, testNow);
        project = harness.path("project");
        fs::create_directories(project);
        CodeLocation location;
        location.id = Uuid::random();
        location.productID = productID;
        location.path = project.string();
        location.createdAt = testNow;
        harness.store->saveCodeLocations({location}, std::nullopt);
    }
    void TearDown() override {
        // A test that ends before startApp leaves the model null. Otherwise pending work is
        // settled here, while the window still exists, since members are destroyed only after
        // TearDown.
        if (model) settle(*model);
    }

    // Opening the stream truncates the file, so each call replaces the whole text. The temporary
    // stream closes at the end of the statement, so the text is written out before a test goes on
    // to start or click.
    void writeProductFile(const std::string& text) const { std::ofstream(project / "PRODUCT.md") << text; }

    // The model over the application's own engines, started as the application starts it.
    void startApp() {
        AppEnvironment environment = harness.environment();
        environment.engines = nullptr;
        model = &harness.makeModel(std::move(environment));
        window = std::make_unique<MainWindow>(*model);
        window->resize(1200, 900);
        window->show();
        // The window is already showing when the model starts. Waiting for the start and then
        // settling lets tests check results straight after startApp.
        await(model->start());
        settle(*model);
    }

    std::optional<PortfolioEntry> entry() const { return model->entry(productID); }
    // A missing entry counts as 0, so a failed read shows up as a wrong count.
    std::size_t capabilityCount() const { return entry() ? entry()->capabilities.size() : 0; }
    // Empty both when the product has no entry and when its entry has no knowledge yet.
    std::optional<Date> syncedAt() const {
        const auto found = entry();
        if (!found || !found->knowledge) return std::nullopt;
        return found->knowledge->syncedAt;
    }
};

TEST_F(KnowledgeRefresh, TheStartReadsTheFileWrittenSinceTheLastRun) {
    writeProductFile(twoCapabilities);
    startApp();
    EXPECT_EQ(capabilityCount(), 2u);
    // The clock has not moved, so the read at the start is stamped testNow.
    EXPECT_EQ(syncedAt(), testNow);
    ASSERT_TRUE(entry()->knowledge);
    EXPECT_EQ(entry()->knowledge->fileUpdated, "2026-03-01");
}

TEST_F(KnowledgeRefresh, TheSetupGuidesCheckAgainSeesANewFile) {
    startApp();
    model->setRoute(Route::setup());
    settle(*model);
    auto* guide = dynamic_cast<SetupGuideView*>(window->currentScreen());
    ASSERT_NE(guide, nullptr);
    SetupStepCard* code = guide->card(SetupStep::code);
    // Looks the labels up again on each call, so the wait below also sees labels created after the
    // click.
    const auto stepSays = [&](const QString& start) {
        for (const QLabel* label : code->findChildren<QLabel*>()) {
            if (label->text().startsWith(start)) return true;
        }
        return false;
    };
    // Pins down the state before the file exists, so the later "found" text can only come from
    // checking again.
    ASSERT_TRUE(stepSays(QStringLiteral("This folder has no PRODUCT.md yet.")));

    writeProductFile(twoCapabilities);
    *harness.clock = testNow + 1h;
    auto* again = code->findChild<QPushButton*>(QStringLiteral("checkCodeAgain"));
    ASSERT_NE(again, nullptr);
    // findChild also returns hidden buttons, so visibility is checked separately.
    ASSERT_TRUE(again->isVisible());
    QTest::mouseClick(again, Qt::LeftButton);
    // The result arrives through the event loop, which qWaitFor keeps running for up to 10
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stepSays(QStringLiteral("PRODUCT.md found.")); }, 10000));
    EXPECT_EQ(capabilityCount(), 2u);
    EXPECT_EQ(syncedAt(), testNow + 1h);
}

TEST_F(KnowledgeRefresh, TheInventorysRefreshSeesAnAddedCapability) {
    writeProductFile(twoCapabilities);
    startApp();
    auto* inventory = showProductTab<InventoryPanel>(*model, *window, productID, ProductTab::profile);
    ASSERT_NE(inventory, nullptr);
    auto* summary = requireChild<QLabel>(inventory, QStringLiteral("inventorySummary"));
    ASSERT_TRUE(summary->text().startsWith(QStringLiteral("2 capabilities from PRODUCT.md")))
        << summary->text().toStdString();

    // Rewrites the file with a third capability, taking the summary from 2 to 3.
    writeProductFile(twoCapabilities + "- [built] Trail search: Finds trails.\n");
    *harness.clock = testNow + 1h;
    auto* refresh = requireChild<QPushButton>(inventory, QStringLiteral("refreshKnowledge"));
    QTest::mouseClick(refresh, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return summary->text().startsWith(QStringLiteral("3 capabilities from PRODUCT.md")); }, 10000))
        << summary->text().toStdString();
    // The read at the start was stamped testNow, so the later hour shows that the refresh recorded
    // a new read.
    EXPECT_EQ(syncedAt(), testNow + 1h);
}

} // namespace
} // namespace bw::testsupport
