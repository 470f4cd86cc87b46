// The providers of connections, the month of the usage figures, project folders and the choosers.

#include "agents/AgentProvider.h"
#include "app/model/AIServices.h"
#include "app/tests/ModelTestSupport.h"
#include "core/AIConnection.h"
#include "connectors/Connector.h"
#include "core/CodeLocation.h"
#include "core/ReviewSyncState.h"
#include "store/PortfolioStore.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace bw::testsupport {
namespace {

// Checks how saved settings and secrets decide which provider or connector is handed out, and how
// the month start, project folders and choosers are worked out. The provider and connector tests
// keep one services reference and ask again after each change to the harness's store or secrets.
// Their steps therefore build on each other, and reordering them changes what is proved. The
// chooser test works real Qt dialogs while the task waiting for the answer is still pending.
TEST(AIServices, ProvidersReadTheKeyOfTheirProviderUnlessOneIsGiven) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    const AIServices& services = model.services();

    // Gemini, DeepSeek and Kimi have no plan of their own: the API implementation whatever the mode.
    const AIConnection geminiPlan{"gemini.plan", AIProvider::gemini, ConnectionMode::plan, true, "", "", {}, {}, {}};
    EXPECT_EQ(services.provider(geminiPlan)->availability(), ProviderAvailability::unavailable("Add an API key"));
    harness.secrets->save(APIKeyStore::applicationService, "gemini", "gm-key");
    // The same connection is asked again after the save, so a key added later counts without a new
    // model or services object.
    EXPECT_EQ(services.provider(geminiPlan)->availability(), ProviderAvailability::ready("API key saved"));

    const AIConnection deepSeek = AIConnection::defaultConnection({AIProvider::deepSeek, ConnectionMode::apiKey});
    EXPECT_FALSE(services.provider(deepSeek)->availability().isReady());
    // The key passed in is used for this provider only; nothing is saved for DeepSeek, which is
    // why the line above is not ready.
    EXPECT_TRUE(services.provider(deepSeek, std::string("ds-key"))->availability().isReady());

    // Plan connections of Claude and OpenAI go to the command-line tools.
    const AIConnection claudePlan = AIConnection::defaultConnection({AIProvider::anthropic, ConnectionMode::plan});
    // No Anthropic key is saved in this test, so this answer cannot come from the key store.
    EXPECT_EQ(services.provider(claudePlan)->availability(), ProviderAvailability::ready("Signed in"));
}

TEST(AIServices, EachSurfaceReadsItsReviewsAndFiguresFromTheSourceTheOwnerSetUp) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    const AIServices& services = model.services();
    // A missing connector becomes nullopt, so "no source" can be compared in the same way as a
    // named source.
    const auto source = [&](SurfaceKind kind) -> std::optional<ReviewSource> {
        auto connector = services.reviewConnector(kind);
        if (!connector) return std::nullopt;
        return connector->source();
    };

    // Nothing saved: the public feed for the Apple stores, nothing for Google Play or the web, no figures.
    EXPECT_EQ(source(SurfaceKind::iPhone), ReviewSource::appStoreFeed);
    EXPECT_EQ(source(SurfaceKind::mac), ReviewSource::appStoreFeed);
    EXPECT_EQ(source(SurfaceKind::android), std::nullopt);
    EXPECT_EQ(source(SurfaceKind::webApp), std::nullopt);
    EXPECT_EQ(source(SurfaceKind::website), std::nullopt);
    EXPECT_EQ(services.metricConnector(SurfaceKind::iPhone), nullptr);

    // App Store Connect settings without their key still read the feed; with the key, App Store Connect.
    harness.store->saveAppStoreConnectSettings(AppStoreConnectSettings::make("issuer", "KEY123"));
    EXPECT_EQ(source(SurfaceKind::iPhone), ReviewSource::appStoreFeed);
    harness.secrets->save(APIKeyStore::applicationService, AIServices::appStoreConnectAccount, "private key text");
    EXPECT_EQ(source(SurfaceKind::iPhone), ReviewSource::appStoreConnect);
    EXPECT_EQ(source(SurfaceKind::mac), ReviewSource::appStoreConnect);
    EXPECT_NE(services.metricConnector(SurfaceKind::mac), nullptr);
    // App Store Connect serves the Apple surfaces only; its key must not bring figures to the
    // others.
    EXPECT_EQ(services.metricConnector(SurfaceKind::android), nullptr);
    EXPECT_EQ(services.metricConnector(SurfaceKind::website), nullptr);

    // Google Play only with a service-account key file it accepts.
    harness.secrets->save(APIKeyStore::applicationService, AIServices::googlePlayAccount, "not a key file");
    EXPECT_EQ(source(SurfaceKind::android), std::nullopt);
    // Replaces the rejected text under the same account. A JSON object with client_email and
    // private_key is enough to select the source, even though the key here is only placeholder
    // text.
    harness.secrets->save(APIKeyStore::applicationService, AIServices::googlePlayAccount,
                          R"({"client_email":"reader@example.iam","private_key":"text"})");
    EXPECT_EQ(source(SurfaceKind::android), ReviewSource::googlePlay);

    // Search Console figures for the web only, with a service-account key file it accepts.
    harness.secrets->save(APIKeyStore::applicationService, AIServices::searchConsoleAccount, "not a key file");
    // Google Play already has an accepted key file at this point, so null also shows that Search
    // Console does not borrow it from the other account.
    EXPECT_EQ(services.metricConnector(SurfaceKind::website), nullptr);
    harness.secrets->save(APIKeyStore::applicationService, AIServices::searchConsoleAccount,
                          R"({"client_email":"reader@example.iam","private_key":"text"})");
    EXPECT_NE(services.metricConnector(SurfaceKind::website), nullptr);
    EXPECT_NE(services.metricConnector(SurfaceKind::webApp), nullptr);
    // Both Google accounts now hold accepted files, yet Android still has no figures and the
    // website no reviews: each account serves one purpose.
    EXPECT_EQ(services.metricConnector(SurfaceKind::android), nullptr);
    EXPECT_EQ(source(SurfaceKind::website), std::nullopt);
}

TEST(AIServices, TheMonthStartsAtMidnightOfItsFirstDay) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    EXPECT_EQ(model.services().monthStart(testNow), *parseDatabaseText("2026-03-01 00:00:00.000"));
}

// Three cases in turn: no bookmark gives the path, a bookmark to an existing folder wins over the
// path, and a bookmark to a missing folder falls back to the path. The path itself is returned
// without having been created here.
TEST(AIServices, AProjectFolderResolvesFromItsBookmarkElseItsPath) {
    ModelHarness harness;
    const std::filesystem::path moved = harness.path("moved");
    // The folder has to exist for its bookmark to be followed; "gone" below is deliberately never
    // created.
    std::filesystem::create_directories(moved);
    CodeLocation location;
    location.path = "/home/owner/Trailmark";
    EXPECT_EQ(AIServices::resolveFolder(location), std::filesystem::path("/home/owner/Trailmark"));
    const std::string bookmark = moved.string();
    // The bookmark is held as raw bytes, here simply the characters of the folder's path without a
    // terminating zero.
    location.bookmark.assign(bookmark.begin(), bookmark.end());
    EXPECT_EQ(AIServices::resolveFolder(location), moved);
    const std::string gone = harness.path("gone");
    location.bookmark.assign(gone.begin(), gone.end());
    EXPECT_EQ(AIServices::resolveFolder(location), std::filesystem::path("/home/owner/Trailmark"));
}

// Finds the dialog among the application's top-level widgets, since the choosers return a task and
// not the dialog. The visibility check skips a closed dialog that still exists, which matters for
// the second lookup in the test below.
QFileDialog* openChooser() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        if (dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

TEST(AIServices, ChoosersAnswerWithoutBlockingAndCancelToNothing) {
    ModelHarness harness;
    const std::filesystem::path key = harness.path("AuthKey.p8");
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before the dialog is told to select it.
    std::ofstream(key) << "key";

    // A QCoro task starts running at once and hands back control when it first has to wait, so the
    // dialog is already open on the next line.
    QCoro::Task<std::optional<std::filesystem::path>> file =
        AIServices::chooseFile(nullptr, {"p8"}, QStringLiteral("Choose the key file"));
    QFileDialog* dialog = openChooser();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Choose the key file"));
    dialog->setDirectory(QString::fromStdString(harness.path("")));
    dialog->selectFile(QString::fromStdString(key.string()));
    // QFileDialog makes accept() protected while QDialog has it public. The call through the base
    // still reaches the file dialog's own override.
    static_cast<QDialog*>(dialog)->accept();
    // The task is move-only, so it is handed over to await, which returns once the accepted dialog
    // has delivered its path.
    EXPECT_EQ(await(std::move(file)), key);

    QCoro::Task<std::optional<std::filesystem::path>> folder =
        AIServices::chooseFolder(nullptr, QStringLiteral("Choose the project folder"));
    dialog = openChooser();
    ASSERT_NE(dialog, nullptr);
    // Cancelling has to finish the task with nullopt; a task left pending would keep its caller
    // waiting.
    dialog->reject();
    EXPECT_EQ(await(std::move(folder)), std::nullopt);
}

} // namespace
} // namespace bw::testsupport
