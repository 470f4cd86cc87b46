// The data connections screen, the users tab and the store credential sheets on the offscreen platform:
// what each source card and app line says, the users tab's summary, sources and themes, and keys checked
// against App Store Connect and Google's token service on this computer before the keyring and the store keep
// them.

#include "agents/APIKeyStore.h"
#include "app/kit/Palette.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/ProductTabSupport.h"
#include "app/tests/RequireChild.h"
#include "app/tests/ScreenTestSupport.h"
#include "app/tests/ViewFixture.h"
#include "app/tests/ViewTestSupport.h"
#include "app/views/connections/ConnectionsView.h"
#include "app/views/connections/UsersTab.h"
#include "app/views/product/ProductPage.h"
#include "app/views/shell/MainWindow.h"
#include "app/views/shell/SheetHost.h"
#include "app/views/storefront/SearchConsoleSheet.h"
#include "base/testing/TemporaryFolder.h"
#include "connectors/Connector.h"
#include "core/ReviewSyncState.h"
#include "core/Theme.h"
#include "core/UserVoice.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/TestKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include <sys/stat.h>

namespace bw::testsupport::connection_view_tests {
namespace {

using namespace std::chrono_literals;

Surface surfaceOf(const Uuid& productID, SurfaceKind kind, std::string identifier = "com.example.app") {
    Surface surface;
    surface.id = Uuid::random();
    surface.productID = productID;
    surface.kind = kind;
    surface.identifier = std::move(identifier);
    surface.createdAt = testNow - 24h * 40;
    return surface;
}

PortfolioEntry entryWith(const std::string& name, std::vector<SurfaceKind> kinds) {
    PortfolioEntry entry;
    entry.product.id = Uuid::random();
    entry.product.name = name;
    entry.product.createdAt = testNow - 24h * 40;
    for (SurfaceKind kind : kinds) entry.surfaces.push_back(surfaceOf(entry.product.id, kind));
    return entry;
}

UserVoiceItem voiceItem(const PortfolioEntry& entry, std::size_t surface, std::optional<std::int64_t> rating,
                        std::optional<Uuid> themeID = std::nullopt, bool triaged = true, int daysAgo = 1) {
    UserVoiceItem item;
    item.id = Uuid::random();
    item.productID = entry.product.id;
    item.surfaceID = entry.surfaces.at(surface).id;
    item.rating = rating;
    item.text = "Review " + std::to_string(daysAgo);
    item.reviewedAt = testNow - 24h * daysAgo;
    item.themeID = themeID;
    if (triaged) item.triagedAt = testNow - 1h;
    return item;
}

UserTheme theme(const PortfolioEntry& entry, ThemeKind kind, std::string title, std::int64_t count,
                ThemeTrend trend = ThemeTrend::steady) {
    UserTheme made;
    made.id = Uuid::random();
    made.productID = entry.product.id;
    made.kind = kind;
    made.title = std::move(title);
    made.summary = "What " + made.title + " says.";
    made.itemCount = count;
    made.trend = trend;
    made.updatedAt = testNow;
    return made;
}

struct ConnectionsFixture {
    LoopbackServer server;
    ModelHarness harness;
    AppModel* model = nullptr;

    ConnectionsFixture() {
        kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
        AppEnvironment environment = harness.environment();
        ConnectorEndpoints endpoints;
        endpoints.appStoreConnect = server.baseUrl();
        endpoints.googleToken = server.url("/token");
        endpoints.androidPublisher = server.baseUrl();
        environment.storeAddresses = std::make_shared<const ConnectorEndpoints>(endpoints);
        model = &harness.makeModel(std::move(environment));
    }
    ~ConnectionsFixture() { drain(*model); }

    std::optional<std::string> saved(const std::string& account) const {
        return harness.secrets->read(APIKeyStore::applicationService, account);
    }
    std::string serviceAccount() const {
        return nlohmann::json{{"type", "service_account"},
                              {"client_email", "reader@example.iam.gserviceaccount.com"},
                              {"private_key", TestKey::rsa().privatePEM()},
                              {"token_uri", server.url("/token")}}
            .dump();
    }
};

std::filesystem::path writeFile(const std::filesystem::path& folder, const std::string& name, const std::string& text) {
    const std::filesystem::path file = folder / name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

// Chooses the key file as the file button does, and waits until the sheet has read it.
void choose(CredentialSheet* sheet, const std::filesystem::path& file) {
    sheet->useKeyFile(file);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->isReadingKeyFile(); }));
}

// ---------------------------------------------------------------------------------------------------------
// The connections screen

TEST(ConnectionsScreen, AWebOnlyPortfolioShowsTheThreeSourcesAndNoApps) {
    ConnectionsFixture fixture;
    fixture.model->setEntries({entryWith("Pages", {SurfaceKind::webApp, SurfaceKind::website})});
    ConnectionsView view(*fixture.model);
    drain(*fixture.model);

    EXPECT_EQ(view.appStoreCard()->statusLabel()->text(), QStringLiteral("Public reviews, US store"));
    EXPECT_EQ(view.appStoreCard()->actionButton()->text(), QStringLiteral("Add Key"));
    EXPECT_EQ(view.appStoreCard()->dot()->colour(), kit::Palette::positive());
    EXPECT_EQ(view.googlePlayCard()->statusLabel()->text(), QStringLiteral("Not connected"));
    EXPECT_EQ(view.googlePlayCard()->dot()->colour(), kit::Palette::attention());
    EXPECT_EQ(view.googlePlayCard()->actionButton()->text(), QStringLiteral("Connect"));
    EXPECT_EQ(view.searchConsoleCard()->statusLabel()->text(), QStringLiteral("Not connected"));
    EXPECT_FALSE(view.appsCaption()->isVisibleTo(&view));
    EXPECT_TRUE(view.appLines().empty());
}

TEST(ConnectionsScreen, EachStoreSurfaceHasItsLineWithItsFetchAndReviews) {
    ConnectionsFixture fixture;
    const PortfolioEntry entry = entryWith("Trailmark", {SurfaceKind::iPhone, SurfaceKind::website, SurfaceKind::mac,
                                                         SurfaceKind::android});
    fixture.model->setEntries({entry});
    SurfaceSyncState failed{entry.surfaces[2].id, entry.product.id, ReviewSource::appStoreFeed, testNow - 2h,
                            std::string("The App Store didn't answer.")};
    SurfaceSyncState fetched{entry.surfaces[3].id, entry.product.id, ReviewSource::googlePlay, testNow - 3h,
                             std::nullopt};
    fixture.model->setSyncStates({failed, fetched});
    fixture.model->setVoiceItems({voiceItem(entry, 3, 5), voiceItem(entry, 3, 4), voiceItem(entry, 0, 2)});
    ConnectionsView view(*fixture.model);
    drain(*fixture.model);

    ASSERT_EQ(view.appLines().size(), 3u); // the website has no line
    EXPECT_TRUE(view.appsCaption()->isVisibleTo(&view));
    struct Line {
        QString sync;
        QColor colour;
        QString count;
    };
    const Line expected[] = {
        {QStringLiteral("Not fetched yet"), kit::Palette::textTertiary(), QStringLiteral("1 reviews")},
        {QStringLiteral("The App Store didn't answer."), kit::Palette::attention(), QStringLiteral("0 reviews")},
        {QStringLiteral("Updated 3 hours ago"), kit::Palette::textTertiary(), QStringLiteral("2 reviews")},
    };
    for (std::size_t index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        const AppSurfaceLine* line = view.appLines()[index];
        EXPECT_EQ(line->nameLabel()->text(), QStringLiteral("Trailmark"));
        EXPECT_EQ(line->syncLabel()->text(), expected[index].sync);
        EXPECT_EQ(line->syncLabel()->palette().color(QPalette::WindowText), expected[index].colour);
        EXPECT_EQ(line->countLabel()->text(), expected[index].count);
    }

    // A reload keeps the lines; a fetch that failed turns its line amber in place.
    const AppSurfaceLine* first = view.appLines()[0];
    failed.surfaceID = entry.surfaces[0].id;
    fixture.model->setSyncStates({failed, fetched});
    EXPECT_EQ(view.appLines()[0], first);
    EXPECT_EQ(first->syncLabel()->text(), QStringLiteral("The App Store didn't answer."));
}

TEST(ConnectionsScreen, TheCardsOpenTheirSheets) {
    ConnectionsFixture fixture;
    MainWindow window(*fixture.model);
    window.resize(1280, 860);
    window.show();
    fixture.model->setRoute(Route::connections());
    QCoreApplication::processEvents();
    auto* view = dynamic_cast<ConnectionsView*>(window.currentScreen());
    ASSERT_NE(view, nullptr);
    const std::pair<SourceCard*, Editor::Kind> cards[] = {{view->appStoreCard(), Editor::Kind::appStoreConnect},
                                                          {view->googlePlayCard(), Editor::Kind::googlePlay},
                                                          {view->searchConsoleCard(), Editor::Kind::searchConsole}};
    for (const auto& [card, kind] : cards) {
        card->actionButton()->click();
        ASSERT_TRUE(fixture.model->editor());
        EXPECT_EQ(fixture.model->editor()->kind(), kind);
        ASSERT_NE(window.sheets().currentSheet(), nullptr);
        window.sheets().currentSheet()->reject();
        QCoreApplication::processEvents();
        EXPECT_FALSE(fixture.model->editor());
    }
}

// ---------------------------------------------------------------------------------------------------------
// The credential sheets

struct SheetFixture : ConnectionsFixture {
    TemporaryFolder files;
    std::unique_ptr<MainWindow> window;
    ConnectionsView* view = nullptr;

    SheetFixture() {
        fixture_entries();
        window = std::make_unique<MainWindow>(*model);
        window->resize(1280, 860);
        window->show();
        model->setRoute(Route::connections());
        QCoreApplication::processEvents();
        view = dynamic_cast<ConnectionsView*>(window->currentScreen());
    }
    void fixture_entries() {
        model->setEntries({entryWith("Trailmark", {SurfaceKind::iPhone, SurfaceKind::android})});
    }
    template <class Sheet>
    Sheet* open(Editor editor) {
        model->setEditor(std::move(editor));
        drain(*model);
        return dynamic_cast<Sheet*>(window->sheets().currentSheet());
    }
};

TEST(CredentialSheets, AnAcceptedAppStoreConnectKeyLeavesItsSettingsItsKeyAndTheCard) {
    SheetFixture fixture;
    fixture.server.on({"GET", "/v1/apps"}, {.status = 200, .body = R"({"data":[]})"});
    auto* sheet = fixture.open<AppStoreConnectSheet>(Editor::appStoreConnect());
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->removeButton()->isVisibleTo(sheet));
    EXPECT_EQ(sheet->fileButton()->text(), QStringLiteral("Choose .p8 File…"));

    const std::string pem = TestKey::ec("P-256").privatePEM();
    QTest::keyClicks(sheet->issuerField(), QStringLiteral("  69a6de70-03db  "));
    QTest::keyClicks(sheet->keyIDField(), QStringLiteral("2X9R4HXF34"));
    EXPECT_FALSE(sheet->connectButton()->isEnabled()); // no key file yet
    choose(sheet, writeFile(fixture.files.path(), "AuthKey_2X9R4HXF34.p8", pem));
    EXPECT_EQ(sheet->fileButton()->text(), QStringLiteral("AuthKey_2X9R4HXF34.p8"));
    ASSERT_TRUE(sheet->connectButton()->isEnabled());
    const QPointer<QDialog> guard(sheet);
    QTest::keyClick(sheet, Qt::Key_Return);
    drain(*fixture.model);

    EXPECT_TRUE(guard.isNull() || !guard->isVisible());
    EXPECT_EQ(fixture.saved("appStoreConnect"), pem);
    const auto settings = fixture.harness.store->fetchAppStoreConnectSettings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->issuerID, "69a6de70-03db");
    EXPECT_EQ(settings->keyID, "2X9R4HXF34");
    EXPECT_EQ(fixture.view->appStoreCard()->statusLabel()->text(), QStringLiteral("App Store Connect"));
    EXPECT_EQ(fixture.view->appStoreCard()->actionButton()->text(), QStringLiteral("Manage"));
    snapshot(QStringLiteral("connections-app-store"));

    // Opened again: the ids, no key text, Remove Key; removing turns the card back.
    sheet = fixture.open<AppStoreConnectSheet>(Editor::appStoreConnect());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->issuerField()->text(), QStringLiteral("69a6de70-03db"));
    EXPECT_FALSE(sheet->hasPrivateKey());
    EXPECT_FALSE(sheet->connectButton()->isEnabled());
    ASSERT_TRUE(sheet->removeButton()->isVisibleTo(sheet));
    sheet->removeButton()->click();
    drain(*fixture.model);
    EXPECT_EQ(fixture.saved("appStoreConnect"), std::nullopt);
    EXPECT_EQ(fixture.harness.store->fetchAppStoreConnectSettings(), std::nullopt);
    EXPECT_EQ(fixture.view->appStoreCard()->statusLabel()->text(), QStringLiteral("Public reviews, US store"));
    EXPECT_EQ(fixture.window->sheets().currentSheet(), nullptr);
}

TEST(CredentialSheets, ARefusedOrUnreadableKeyIsShownInTheSheetAndNothingIsKept) {
    struct Case {
        const char* name;
        int status;
        bool validKey;
        const char* sentence;
    };
    const Case cases[] = {
        {"rejected", 401, true, "App Store Connect rejected this key. Check the Issuer ID, Key ID and key file."},
        {"no permission", 403, true, "This App Store Connect key doesn't have permission to read reviews."},
        {"not a key", 200, false, "That file isn't a valid App Store Connect key (.p8)."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        SheetFixture fixture;
        fixture.server.on({"GET", "/v1/apps"}, {.status = test.status, .body = R"({"errors":[]})"});
        auto* sheet = fixture.open<AppStoreConnectSheet>(Editor::appStoreConnect());
        ASSERT_NE(sheet, nullptr);
        sheet->issuerField()->setText(QStringLiteral("issuer"));
        sheet->keyIDField()->setText(QStringLiteral("KEY"));
        const std::string key = test.validKey ? TestKey::ec().privatePEM() : std::string("not a key at all");
        choose(sheet, writeFile(fixture.files.path(), "AuthKey.p8", key));
        sheet->connectKey();
        EXPECT_TRUE(sheet->isSaving());
        drain(*fixture.model);

        EXPECT_EQ(fixture.window->sheets().currentSheet(), sheet);
        EXPECT_FALSE(sheet->isSaving());
        EXPECT_EQ(sheet->messageLabel()->text().toStdString(), test.sentence);
        EXPECT_TRUE(sheet->messageLabel()->isVisibleTo(sheet));
        EXPECT_FALSE(sheet->messageLabel()->text().contains(QStringLiteral("BEGIN")));
        EXPECT_EQ(fixture.saved("appStoreConnect"), std::nullopt);
        EXPECT_EQ(fixture.harness.store->fetchAppStoreConnectSettings(), std::nullopt);
        if (!test.validKey) {
            EXPECT_TRUE(fixture.server.requests().empty()); // refused before any request
        }
        if (std::string_view(test.name) == "rejected") snapshot(QStringLiteral("connections-app-store-rejected"));
    }
}

// A file that can't be a key says why, without a word of its content, and the file it replaced is gone: the
// button offers to choose again and Connect can't use the earlier file. A good file then takes the sentence
// away.
TEST(CredentialSheets, ARefusedKeyFileSaysWhyAndReplacesTheFileBefore) {
    SheetFixture fixture;
    const std::filesystem::path folder = fixture.files.path();
    const std::filesystem::path fifo = folder / "AuthKey.fifo.p8";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "folder.p8");
    struct Case {
        const char* name;
        std::filesystem::path file;
        const char* sentence;
    };
    const std::vector<Case> cases{
        {"too large", writeFile(folder, "large.p8", std::string(8 * 1024 * 1024, 'A')),
         "That file is too large to be a key file (more than 1 MB)."},
        {"not UTF-8", writeFile(folder, "latin.p8", "-----BEGIN PRIVATE KEY-----\nsecr\xe9t\n"),
         "That file isn't UTF-8 text, so it can't be a key file."},
        {"missing", folder / "missing.p8", "That file couldn't be read (No such file or directory)."},
        {"a FIFO", fifo, "That isn't a regular file, so it can't be a key file."},
        {"a folder", folder / "folder.p8", "That isn't a regular file, so it can't be a key file."},
    };
    const std::string pem = TestKey::ec("P-256").privatePEM();
    for (const bool appStore : {true, false}) {
        for (const Case& test : cases) {
            SCOPED_TRACE(std::string(appStore ? "App Store Connect, " : "Google Play, ") + test.name);
            CredentialSheet* sheet = appStore ? static_cast<CredentialSheet*>(
                                                    fixture.open<AppStoreConnectSheet>(Editor::appStoreConnect()))
                                              : fixture.open<GooglePlaySheet>(Editor::googlePlay());
            ASSERT_NE(sheet, nullptr);
            if (auto* connect = dynamic_cast<AppStoreConnectSheet*>(sheet)) {
                connect->issuerField()->setText(QStringLiteral("issuer"));
                connect->keyIDField()->setText(QStringLiteral("KEY"));
            }
            const QString title = sheet->fileButton()->text();
            choose(sheet, writeFile(folder, "earlier.key", appStore ? pem : fixture.serviceAccount()));
            ASSERT_EQ(sheet->fileButton()->text(), QStringLiteral("earlier.key"));
            ASSERT_TRUE(sheet->connectButton()->isEnabled());

            choose(sheet, test.file);
            EXPECT_EQ(sheet->fileButton()->text(), title);
            EXPECT_FALSE(sheet->connectButton()->isEnabled());
            EXPECT_TRUE(sheet->messageLabel()->isVisibleTo(sheet));
            EXPECT_EQ(sheet->messageLabel()->text().toStdString(), test.sentence);
            if (std::string_view(test.name) == "not UTF-8") snapshot(QStringLiteral("key-file-refused"));

            choose(sheet, writeFile(folder, "later.key", appStore ? pem : fixture.serviceAccount()));
            EXPECT_EQ(sheet->fileButton()->text(), QStringLiteral("later.key"));
            EXPECT_FALSE(sheet->messageLabel()->isVisibleTo(sheet));
            EXPECT_TRUE(sheet->connectButton()->isEnabled());
            sheet->reject();
            QCoreApplication::processEvents();
        }
    }
    EXPECT_TRUE(fixture.server.requests().empty());
}

TEST(CredentialSheets, GooglePlayAndSearchConsoleKeysAreCheckedKeptAndRemoved) {
    SheetFixture fixture;
    fixture.server.on({"POST", "/token"}, {.status = 200, .body = R"({"access_token":"ya29.token","expires_in":3600})"});
    const std::string keyFile = fixture.serviceAccount();
    // App Store Connect is connected already; the reloads after each connect bring it in.
    fixture.harness.store->saveAppStoreConnectSettings(AppStoreConnectSettings::make("69a6de70-03db", "2X9R4HXF34"));

    auto* play = fixture.open<GooglePlaySheet>(Editor::googlePlay());
    ASSERT_NE(play, nullptr);
    EXPECT_FALSE(play->removeButton()->isVisibleTo(play));
    choose(play, writeFile(fixture.files.path(), "service.json", keyFile));
    play->connectKey();
    drain(*fixture.model);
    EXPECT_EQ(fixture.saved("googlePlay"), keyFile);
    EXPECT_EQ(fixture.view->googlePlayCard()->statusLabel()->text(), QStringLiteral("Connected"));
    EXPECT_EQ(fixture.view->googlePlayCard()->actionButton()->text(), QStringLiteral("Manage"));
    EXPECT_EQ(fixture.view->googlePlayCard()->dot()->colour(), kit::Palette::positive());

    auto* console = fixture.open<SearchConsoleSheet>(Editor::searchConsole());
    ASSERT_NE(console, nullptr);
    choose(console, writeFile(fixture.files.path(), "console.json", keyFile));
    console->connectKey();
    drain(*fixture.model);
    EXPECT_EQ(fixture.saved("searchConsole"), keyFile);
    EXPECT_EQ(fixture.view->searchConsoleCard()->statusLabel()->text(), QStringLiteral("Connected"));
    EXPECT_EQ(fixture.view->appStoreCard()->statusLabel()->text(), QStringLiteral("App Store Connect"));
    snapshot(QStringLiteral("connections-both-stores"));

    play = fixture.open<GooglePlaySheet>(Editor::googlePlay());
    ASSERT_NE(play, nullptr);
    ASSERT_TRUE(play->removeButton()->isVisibleTo(play));
    play->removeButton()->click();
    drain(*fixture.model);
    EXPECT_EQ(fixture.saved("googlePlay"), std::nullopt);
    EXPECT_EQ(fixture.view->googlePlayCard()->statusLabel()->text(), QStringLiteral("Not connected"));
    EXPECT_EQ(fixture.view->googlePlayCard()->actionButton()->text(), QStringLiteral("Connect"));
    EXPECT_EQ(fixture.window->sheets().currentSheet(), nullptr);
}

TEST(CredentialSheets, AFileThatIsNoServiceAccountFailsBeforeAnyRequest) {
    SheetFixture fixture;
    auto* play = fixture.open<GooglePlaySheet>(Editor::googlePlay());
    ASSERT_NE(play, nullptr);
    choose(play, writeFile(fixture.files.path(), "other.json", R"({"name":"not a key"})"));
    ASSERT_TRUE(play->connectButton()->isEnabled());
    play->connectKey();
    drain(*fixture.model);
    EXPECT_EQ(play->messageLabel()->text(), QStringLiteral("That file isn't a Google service account key (.json)."));
    EXPECT_TRUE(fixture.server.requests().empty());
    snapshot(QStringLiteral("google-play-sheet"));
    // Another file keeps the sentence until the next Connect.
    choose(play, writeFile(fixture.files.path(), "again.json", R"({"still":"not"})"));
    EXPECT_TRUE(play->messageLabel()->isVisibleTo(play));
}

// ---------------------------------------------------------------------------------------------------------
// The users tab

TEST(UsersTabTexts, SummaryAndWaitingTexts) {
    const PortfolioEntry entry = entryWith("Trailmark", {SurfaceKind::iPhone});
    struct Case {
        const char* name;
        std::vector<std::optional<std::int64_t>> ratings;
        int waiting;
        std::optional<QString> average;
        QString count;
        std::optional<QString> waitingNote;
    };
    const Case cases[] = {
        {"three of five rated", {5, 4, 4, std::nullopt, std::nullopt}, 0, QStringLiteral("4.3 average"),
         QStringLiteral("across the 3 recent reviews collected here"), std::nullopt},
        {"one rated", {2}, 1, QStringLiteral("2.0 average"), QStringLiteral("across the 1 recent review collected here"),
         QStringLiteral("1 review will be grouped into themes on the next research run.")},
        {"none rated", {std::nullopt, std::nullopt}, 2, std::nullopt,
         QStringLiteral("across the 0 recent reviews collected here"),
         QStringLiteral("2 reviews will be grouped into themes on the next research run.")},
        {"out of range clamps", {9, 5}, 0, QStringLiteral("5.0 average"),
         QStringLiteral("across the 2 recent reviews collected here"), std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<UserVoiceItem> items;
        for (std::size_t index = 0; index < test.ratings.size(); ++index) {
            items.push_back(voiceItem(entry, 0, test.ratings[index], std::nullopt,
                                      static_cast<int>(index) >= test.waiting));
        }
        EXPECT_EQ(averageRatingText(items), test.average);
        EXPECT_EQ(ratedCountText(items), test.count);
        EXPECT_EQ(waitingText(items), test.waitingNote);
    }
}

TEST(UsersTabTexts, BarsDatesAndCounts) {
    EXPECT_EQ(themeBarShare(0, 0), 0.0);
    EXPECT_EQ(themeBarShare(1, 1), 1.0);
    EXPECT_EQ(themeBarShare(2, 8), 0.25);
    EXPECT_EQ(themeBarShare(3, 0), 1.0);
    const PortfolioEntry entry = entryWith("Trailmark", {SurfaceKind::iPhone});
    EXPECT_TRUE(reviewDateLine(voiceItem(entry, 0, std::nullopt)).startsWith(QLatin1Char(' ')));
    EXPECT_TRUE(reviewDateLine(voiceItem(entry, 0, 3)).startsWith(QStringLiteral("★★★ ")));
    EXPECT_TRUE(reviewDateLine(voiceItem(entry, 0, -2)).startsWith(QLatin1Char(' ')));
    EXPECT_EQ(themeCountText(theme(entry, ThemeKind::pain, "Sync", 12, ThemeTrend::growing)), QStringLiteral("12 ↗ Growing"));
    EXPECT_EQ(themeCountText(theme(entry, ThemeKind::pain, "Sync", 1, ThemeTrend::new_)), QStringLiteral("1 · New"));
}

using UsersFixture = ViewFixture;

TEST(UsersTabView, WebOnlyProductsHaveNoReviewSources) {
    UsersFixture fixture;
    const PortfolioEntry entry = entryWith("Pages", {SurfaceKind::webApp, SurfaceKind::website});
    fixture.model->setEntries({entry});
    UsersTab tab(*fixture.model, entry);
    EXPECT_TRUE(tab.noSourcesState()->isVisibleTo(&tab));
    EXPECT_FALSE(tab.content()->isVisibleTo(&tab));
}

TEST(UsersTabView, ANewProductOffersTheFetchAndSaysNothingIsFetched) {
    UsersFixture fixture;
    PortfolioEntry entry = entryWith("Trailmark", {SurfaceKind::iPhone, SurfaceKind::mac, SurfaceKind::website});
    entry.surfaces[1].identifier.clear();
    fixture.model->setEntries({entry});
    UsersTab tab(*fixture.model, entry);
    EXPECT_FALSE(tab.averageLabel()->isVisibleTo(&tab));
    EXPECT_TRUE(tab.fetchButton()->isVisibleTo(&tab));
    ASSERT_EQ(tab.sourceRows().size(), 2u);
    EXPECT_EQ(tab.sourceRows()[0]->statusLabel()->text(), QStringLiteral("Not fetched yet"));
    EXPECT_EQ(tab.sourceRows()[1]->statusLabel()->text(),
              QStringLiteral("Reviews come from the Mac App Store. Add a bundle ID if this app is listed there."));
    EXPECT_TRUE(tab.noReviewsState()->isVisibleTo(&tab));
    EXPECT_FALSE(tab.waitingLabel()->isVisibleTo(&tab));

    // While this product's reviews are fetched, the spinner stands in for the button.
    fixture.model->setSyncingProducts({entry.product.id});
    EXPECT_FALSE(tab.fetchButton()->isVisibleTo(&tab));
    EXPECT_TRUE(tab.fetchSpinner()->isVisibleTo(&tab));
}

TEST(UsersTabView, SourceRowsTellEachFetch) {
    UsersFixture fixture;
    const PortfolioEntry entry =
        entryWith("Trailmark", {SurfaceKind::iPhone, SurfaceKind::android, SurfaceKind::mac, SurfaceKind::iPhone});
    fixture.model->setEntries({entry});
    const std::string failure = "Reviews couldn't be fetched.";
    fixture.model->setSyncStates({
        {entry.surfaces[0].id, entry.product.id, ReviewSource::appStoreFeed, testNow - 2h, failure},
        {entry.surfaces[1].id, entry.product.id, ReviewSource::googlePlay, testNow - 2h, failure},
        {entry.surfaces[2].id, entry.product.id, std::nullopt, testNow - 2h, failure},
        {entry.surfaces[3].id, entry.product.id, std::nullopt, testNow - 26h, std::nullopt},
    });
    UsersTab tab(*fixture.model, entry);
    struct Row {
        QString text;
        QColor colour;
        bool connections;
    };
    const Row expected[] = {
        {kit::qs(failure), kit::Palette::attention(), false},
        {kit::qs(failure), kit::Palette::attention(), true},
        {kit::qs(failure), kit::Palette::textTertiary(), true},
        {QStringLiteral("Reviews · updated yesterday"), kit::Palette::textTertiary(), false},
    };
    ASSERT_EQ(tab.sourceRows().size(), 4u);
    for (std::size_t index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        const ReviewSourceRow* row = tab.sourceRows()[index];
        EXPECT_EQ(row->statusLabel()->text(), expected[index].text);
        EXPECT_EQ(row->statusLabel()->palette().color(QPalette::WindowText), expected[index].colour);
        EXPECT_EQ(row->connectionsButton()->isVisibleTo(&tab), expected[index].connections);
    }
    tab.sourceRows()[1]->connectionsButton()->click();
    EXPECT_EQ(fixture.model->route(), Route::connections());
}

TEST(UsersTabView, ThemesShowTheirSizeAndOpenOntoTheirNewestReviews) {
    UsersFixture fixture;
    const PortfolioEntry entry = entryWith("Trailmark", {SurfaceKind::iPhone});
    fixture.model->setEntries({entry});
    const UserTheme sync = theme(entry, ThemeKind::pain, "Sync loses routes", 8, ThemeTrend::growing);
    const UserTheme maps = theme(entry, ThemeKind::praise, "Offline maps", 2, ThemeTrend::shrinking);
    std::vector<UserVoiceItem> items;
    for (int day = 1; day <= 10; ++day) items.push_back(voiceItem(entry, 0, 5 - day % 5, sync.id, true, day));
    items.push_back(voiceItem(entry, 0, 4, std::nullopt, false, 11));
    fixture.model->setThemes({sync, maps});
    fixture.model->setVoiceItems(items);
    UsersTab tab(*fixture.model, entry);
    tab.resize(900, 1200);

    EXPECT_FALSE(tab.noReviewsState()->isVisibleTo(&tab));
    EXPECT_EQ(tab.waitingLabel()->text(), QStringLiteral("1 review will be grouped into themes on the next research run."));
    ASSERT_EQ(tab.themeCards().size(), 2u);
    ThemeCard* first = tab.themeCards()[0];
    EXPECT_EQ(first->kindTag()->text(), QStringLiteral("Pain"));
    EXPECT_EQ(first->kindTag()->spec().foreground, kit::Palette::danger());
    EXPECT_EQ(first->titleLabel()->text(), QStringLiteral("Sync loses routes"));
    EXPECT_EQ(first->countLabel()->text(), QStringLiteral("8 ↗ Growing"));
    EXPECT_EQ(first->bar()->share(), 1.0);
    EXPECT_EQ(tab.themeCards()[1]->bar()->share(), 0.25);
    EXPECT_EQ(tab.themeCards()[1]->kindTag()->text(), QStringLiteral("Praise"));
    EXPECT_FALSE(first->details()->isVisibleTo(first));

    first->header()->click();
    EXPECT_TRUE(first->details()->isVisibleTo(first));
    EXPECT_EQ(first->summaryLabel()->text(), QStringLiteral("What Sync loses routes says."));
    ASSERT_EQ(first->reviewRows().size(), 6u);
    EXPECT_EQ(first->reviewRows()[0]->textLabel()->text(), QStringLiteral("Review 1"));
    EXPECT_EQ(first->reviewRows()[5]->textLabel()->text(), QStringLiteral("Review 6"));
    // The second theme has no loaded reviews: opened, it shows its summary alone.
    tab.themeCards()[1]->header()->click();
    EXPECT_TRUE(tab.themeCards()[1]->reviewRows().empty());

    // A reload keeps the cards and what is open.
    fixture.model->setVoiceItems(std::vector<UserVoiceItem>(items.begin() + 1, items.end()));
    EXPECT_EQ(tab.themeCards()[0], first);
    EXPECT_TRUE(first->details()->isVisibleTo(first));
    EXPECT_EQ(first->reviewRows()[0]->textLabel()->text(), QStringLiteral("Review 2"));
    first->header()->click();
    EXPECT_FALSE(first->details()->isVisibleTo(first));
    EXPECT_FALSE(tab.expanded().contains(sync.id));
}

TEST(UsersTabView, TheProductPageShowsTheUsersTab) {
    UsersFixture fixture;
    const Uuid productID = fixture.harness.store->saveProduct(
        ProductDraft{"Trailmark", "Hikes", {{SurfaceKind::iPhone, "com.example.trail"}, {SurfaceKind::android, "a.b"}}},
        std::nullopt, testNow - 24h * 30);
    await(fixture.model->reload());
    const PortfolioEntry entry = *fixture.model->entry(productID);
    const UserTheme sync = theme(entry, ThemeKind::pain, "Sync loses routes on the way down", 8, ThemeTrend::growing);
    const UserTheme praise = theme(entry, ThemeKind::praise, "Offline maps work in the hills", 5, ThemeTrend::steady);
    const UserTheme wish = theme(entry, ThemeKind::request, "Share a route with friends", 2, ThemeTrend::new_);
    std::vector<UserVoiceItem> items;
    for (int day = 1; day <= 8; ++day) {
        UserVoiceItem item = voiceItem(entry, day % 2, 1 + day % 5, sync.id, true, day);
        item.text = "The app lost my route again when I came down from the ridge. Day " + std::to_string(day) + ".";
        items.push_back(item);
    }
    items.push_back(voiceItem(entry, 0, 5, std::nullopt, false, 9));
    fixture.model->setThemes({sync, praise, wish});
    fixture.model->setVoiceItems(items);
    fixture.model->setSyncStates(
        {{entry.surfaces[0].id, productID, ReviewSource::appStoreFeed, testNow - 3h, std::nullopt},
         {entry.surfaces[1].id, productID, std::nullopt, testNow - 3h,
          std::string("Connect Google Play to fetch Android reviews.")}});
    MainWindow window(*fixture.model);
    window.resize(1280, 900);
    window.show();
    auto* tab = showProductTab<UsersTab>(*fixture.model, window, productID, ProductTab::users);
    ASSERT_NE(tab, nullptr);
    ASSERT_EQ(tab->themeCards().size(), 3u);
    tab->themeCards()[0]->header()->click();
    snapshot(QStringLiteral("users-tab"));
}

} // namespace
} // namespace bw::testsupport::connection_view_tests
