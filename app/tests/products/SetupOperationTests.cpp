// The setup guide and consent operations, and App Store links in product drafts resolved against a
// loopback store lookup.

#include "app/model/AIConsentNeeded.h"
#include "app/model/AppStoreLinks.h"
#include "app/model/UserDefaults.h"
#include "app/tests/ModelTestSupport.h"
#include "connectors/AppStoreLinkResolver.h"
#include "core/AIConnection.h"
#include "core/CodeLocation.h"
#include "core/PortfolioEntry.h"
#include "core/ProductDraft.h"
#include "platform/testing/LoopbackServer.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace bw::testsupport {
namespace {

namespace fs = std::filesystem;

// Drives AppModel and the App Store link resolver through their public calls, then checks what is
// left in the saved defaults, on disk, on the clipboard and in the draft. The model tests take a
// model from a ModelHarness and pass asynchronous calls to await before they assert. The link
// tests run against a loopback server that stands in for the store lookup. Resolving edits the
// draft in place and returns either nullopt or the sentence to show, so those tests check both the
// answer and the draft.
std::string readAll(const fs::path& file) {
    // Binary mode keeps line endings as they are, so the comparison is byte for byte. A file that
    // is missing reads as an empty string, not as an error.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads the guide text compiled into the program as a Qt resource. EXPECT is used because ASSERT
// can't return from a function that has a result; if opening fails, the text comes back empty.
std::string setupResourceText() {
    QFile resource(QStringLiteral(":/setup/BRACKENWRIGHT_SETUP.md"));
    EXPECT_TRUE(resource.open(QIODevice::ReadOnly));
    return resource.readAll().toStdString();
}

// Builds a location with a fresh id and just a path. The path is passed on as text, so a trailing
// slash given by a caller reaches the model.
CodeLocation locationAt(const fs::path& folder) {
    CodeLocation location;
    location.id = Uuid::random();
    location.path = folder.string();
    return location;
}

TEST(SetupGuide, AcknowledgingIsRememberedAndAnnouncedOnce) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    // The spy has to be connected before the first call, or the one expected signal would be
    // missed.
    QSignalSpy changes(&model, &AppModel::setupAcknowledgedChanged);
    EXPECT_THROW(model.requireConsent(), AIConsentNeeded);

    model.acknowledgeSetup();
    // The second call changes nothing, so it must not announce again: two calls, one signal.
    model.acknowledgeSetup();
    EXPECT_TRUE(model.setupAcknowledged());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(harness.defaults().boolValue(DefaultsKey::setupAcknowledged));
    EXPECT_NO_THROW(model.requireConsent());
}

// Hiding navigates only when the guide is the current route; from another route the user stays
// put.
TEST(SetupGuide, HidingLeavesTheGuideForTheOverviewOnly) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    model.setRoute(Route::setup());
    model.hideSetupGuide(true);
    EXPECT_EQ(model.route(), Route::overview());
    EXPECT_TRUE(model.setupHidden());
    EXPECT_TRUE(harness.defaults().boolValue(DefaultsKey::setupHidden));

    model.setRoute(Route::decisions());
    model.hideSetupGuide(true);
    EXPECT_EQ(model.route(), Route::decisions());
    // Showing the guide again clears the saved flag but doesn't navigate to it.
    model.hideSetupGuide(false);
    EXPECT_EQ(model.route(), Route::decisions());
    EXPECT_FALSE(harness.defaults().boolValue(DefaultsKey::setupHidden));
}

TEST(SetupGuide, TheGuideFollowsTheEarliestRealProduct) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    // The samples are 48 hours older than the two saved products. If they counted, one of them
    // would be the earliest and the test would fail.
    harness.store->addSampleProducts(testNow - std::chrono::hours(48));
    // Zeta is saved before Alpha with the same time, so an answer based on insertion order would
    // give Zeta.
    harness.store->saveProduct(ProductDraft{"Zeta", "", {{SurfaceKind::iPhone, "z"}}}, std::nullopt, testNow);
    harness.store->saveProduct(ProductDraft{"Alpha", "", {{SurfaceKind::iPhone, "a"}}}, std::nullopt, testNow);
    // The products are in the store already, but the model answers from the entries it has loaded,
    // so there is none until the refresh.
    EXPECT_EQ(model.setupProduct(), std::nullopt);
    await(model.refreshEntries());
    ASSERT_TRUE(model.setupProduct());
    EXPECT_EQ(model.setupProduct()->product.name, "Alpha"); // same moment: the first by name
}

TEST(SetupGuide, OfferedFromTheFirstLoadUntilHiddenOrDone) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    EXPECT_FALSE(model.showsSetupGuide()); // not loaded yet
    model.setRoute(Route::setup());
    EXPECT_TRUE(model.showsSetupGuide()); // on screen
    // Leaving the setup route first makes the next answer depend on the load and not on the guide
    // being on screen.
    model.setRoute(Route::overview());
    await(model.reload());
    EXPECT_TRUE(model.showsSetupGuide());
    model.hideSetupGuide(true);
    EXPECT_FALSE(model.showsSetupGuide());
}

TEST(SetupGuide, OnlyASwitchedOnReadyConnectionCounts) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    AIConnection connection = AIConnection::defaultConnection({AIProvider::anthropic, ConnectionMode::plan});
    connection.isEnabled = false;
    model.setConnections({connection});
    model.setAvailability({{connection.id, ProviderAvailability::ready("Signed in")}});
    EXPECT_FALSE(model.hasReadyAI());
    // This changes only the local copy, so the connection is handed to the model again. The ready
    // answer given while it was off still stands and now counts.
    connection.isEnabled = true;
    model.setConnections({connection});
    EXPECT_TRUE(model.hasReadyAI());
    model.setAvailability({{connection.id, ProviderAvailability::unavailable("Sign in")}});
    EXPECT_FALSE(model.hasReadyAI());
}

TEST(SetupGuide, ReadinessIsKnownOnceTheConnectionsAnsweredAndStaysKnown) {
    ModelHarness harness;
    AppEnvironment environment = harness.environment();
    // Plan connections are made to answer "unavailable", which shows that knowing the readiness
    // and being ready are separate: the answer is known, and it is no.
    environment.planProviders = [](const AIConnection& connection) {
        return std::make_shared<StaticProvider>(connection, ProviderAvailability::unavailable("Not signed in"));
    };
    AppModel& model = harness.makeModel(std::move(environment));
    await(model.reload());
    EXPECT_FALSE(model.knowsAIReadiness()); // nothing asked yet
    await(model.reloadConnections());
    EXPECT_TRUE(model.knowsAIReadiness());
    EXPECT_FALSE(model.hasReadyAI());
    // A connection switched on later holds nothing up while it is asked.
    std::vector<AIConnection> connections = model.connections();
    AIConnection key = AIConnection::defaultConnection({AIProvider::openAI, ConnectionMode::apiKey});
    // An id of its own keeps this connection from picking up an answer already held for a default
    // one.
    key.id = "added";
    key.isEnabled = true;
    connections.push_back(key);
    model.setConnections(connections);
    EXPECT_TRUE(model.knowsAIReadiness());

    // A ready answer settles it at once, whoever else has yet to answer.
    AppModel& fresh = harness.makeModel();
    // The only connection is switched on and unanswered, so nothing is known until its ready
    // answer is set below.
    fresh.setConnections({key});
    EXPECT_FALSE(fresh.knowsAIReadiness());
    fresh.setAvailability({{key.id, ProviderAvailability::ready("Key saved")}});
    EXPECT_TRUE(fresh.knowsAIReadiness());
}

TEST(SetupFile, IsCopiedOnceAndThePromptGoesToTheClipboard) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    const fs::path project = harness.path("project");
    fs::create_directories(project);

    const std::optional<std::string> prompt = model.addSetupFile(locationAt(project));
    EXPECT_EQ(prompt, "Follow BRACKENWRIGHT_SETUP.md in this folder.");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), *prompt);
    EXPECT_EQ(readAll(project / "BRACKENWRIGHT_SETUP.md"), setupResourceText());
    // Guards the comparison above: a missing file and an unreadable resource would both read as
    // empty and so match.
    EXPECT_FALSE(setupResourceText().empty());

    // A file already there is neither replaced nor compared.
    std::ofstream(project / "BRACKENWRIGHT_SETUP.md", std::ios::trunc) << "the owner's own";
    // Different text is put on the clipboard so that the later check proves the second call copied
    // the prompt again.
    QGuiApplication::clipboard()->setText(QStringLiteral("other"));
    // The trailing slash must not change the outcome: the existing file is found, and the same
    // prompt comes back as success.
    EXPECT_EQ(model.addSetupFile(locationAt(project.string() + "/")), prompt);
    EXPECT_EQ(readAll(project / "BRACKENWRIGHT_SETUP.md"), "the owner's own");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), *prompt);
    EXPECT_EQ(model.errorMessage(), std::nullopt);
}

TEST(SetupFile, NeverWritesThroughALinkNorIntoAMissingFolder) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    const fs::path project = harness.path("project");
    fs::create_directories(project);
    const fs::path elsewhere = harness.path("elsewhere.md");
    fs::create_symlink(elsewhere, project / "BRACKENWRIGHT_SETUP.md"); // leads nowhere yet
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));

    // The link's target doesn't exist, so a check that follows links would see a free name and
    // writing would create elsewhere.md. The call must fail on the link itself.
    EXPECT_EQ(model.addSetupFile(locationAt(project)), std::nullopt);
    EXPECT_EQ(model.errorMessage(), "The setup file couldn't be added. File exists");
    // exists follows the link and is_symlink doesn't, so the pair shows that the target was not
    // created and the link was not replaced.
    EXPECT_FALSE(fs::exists(elsewhere));
    EXPECT_TRUE(fs::is_symlink(project / "BRACKENWRIGHT_SETUP.md"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

    // The project folder itself is absent; the call reports the system's reason instead of
    // returning a prompt.
    EXPECT_EQ(model.addSetupFile(locationAt(harness.path("missing"))), std::nullopt);
    EXPECT_EQ(model.errorMessage(), "The setup file couldn't be added. No such file or directory");
}

// A loopback lookup that knows two apps by track id and no others.
struct LookupFixture {
    // Members are destroyed in reverse order, so the pool goes first and waits for its threads
    // while the server and the addresses still exist.
    LoopbackServer server;
    ConnectorEndpoints endpoints;
    QThreadPool pool;

    // The entry without a query answers other ids, such as 999, with an empty result list. That is
    // a successful reply that names no app.
    LookupFixture() {
        server.on({"GET", "/lookup", "id=111&country=us"},
                  {.body = R"({"results":[{"bundleId":"com.example.trail","trackName":"Trail"}]})"});
        server.on({"GET", "/lookup", "id=222"}, {.body = R"({"results":[{"bundleId":"com.example.trail.mac"}]})"});
        server.on({"GET", "/lookup"}, {.body = R"({"resultCount":0,"results":[]})"});
        endpoints.storeLookup = server.baseUrl();
    }

    // Changes the caller's draft and returns nullopt on success or the sentence to show. The
    // resolver is local, so await must finish the work before this returns.
    std::optional<std::string> resolve(ProductDraft& draft) {
        const AppStoreLinkResolver resolver(fetchHTTPData, endpoints);
        return await(resolveAppStoreLinks(draft, resolver, &pool));
    }
};

// The "us" in this path becomes the country in the lookup, giving "id=111&country=us". The Mac
// link has no country part, so it asks for "id=222" alone.
constexpr const char* iPhoneLink = "https://apps.apple.com/us/app/trail/id111";
constexpr const char* macLink = "https://apps.apple.com/app/trail-for-mac/id222";
constexpr const char* strayLink = "https://apps.apple.com/app/nothing/id999";

TEST(AppStoreLinks, LinksOfBothKindsBecomeBundleIDsIPhoneFirst) {
    LookupFixture fixture;
    ProductDraft draft{"My Trail", "Walks.", {{SurfaceKind::iPhone, iPhoneLink}, {SurfaceKind::mac, macLink}}};
    EXPECT_EQ(fixture.resolve(draft), std::nullopt);
    ProductDraft resolved{"My Trail", "Walks.", {}};
    resolved.identifiers = {{SurfaceKind::iPhone, "com.example.trail"}, {SurfaceKind::mac, "com.example.trail.mac"}};
    EXPECT_EQ(draft, resolved);
    const auto requests = fixture.server.requests();
    // The size is asserted before indexing. The order of the two requests shows that the iPhone
    // link is looked up first.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].query, "id=111&country=us");
    EXPECT_EQ(requests[1].query, "id=222");
}

TEST(AppStoreLinks, WhatIsNoAppStoreLinkStaysAndIsNotLookedUp) {
    LookupFixture fixture;
    ProductDraft empty;
    EXPECT_EQ(fixture.resolve(empty), std::nullopt);
    // The iPhone entry is a bundle ID already, and the other three hold a working App Store link
    // on surfaces where links are not resolved. All four must stay as typed.
    ProductDraft draft{"Trail", "", {{SurfaceKind::iPhone, "com.example.trail"},
                                     {SurfaceKind::android, iPhoneLink},
                                     {SurfaceKind::webApp, iPhoneLink},
                                     {SurfaceKind::website, iPhoneLink}}};
    const ProductDraft before = draft;
    EXPECT_EQ(fixture.resolve(draft), std::nullopt);
    EXPECT_EQ(draft, before);
    EXPECT_TRUE(fixture.server.requests().empty());
}

TEST(AppStoreLinks, AFailureEndsTheWalkKeepingWhatWasResolved) {
    const std::string ledNowhere =
        "That App Store link didn't lead to an app. Check the link, or enter the bundle ID instead.";
    {
        // The iPhone link resolves to its bundle ID before id 999 finds nothing, so the draft ends
        // up half resolved and keeps the stray link for the user to correct.
        LookupFixture fixture;
        ProductDraft draft{"Trail", "", {{SurfaceKind::iPhone, iPhoneLink}, {SurfaceKind::mac, strayLink}}};
        EXPECT_EQ(fixture.resolve(draft), ledNowhere);
        EXPECT_EQ(draft.identifiers.at(SurfaceKind::iPhone), "com.example.trail");
        EXPECT_EQ(draft.identifiers.at(SurfaceKind::mac), strayLink);
    }
    {
        // A new fixture starts with no recorded requests, so the count below belongs to this draft
        // alone. The stray link now comes first and stops the walk after one lookup.
        LookupFixture fixture;
        ProductDraft draft{"Trail", "", {{SurfaceKind::iPhone, strayLink}, {SurfaceKind::mac, macLink}}};
        EXPECT_EQ(fixture.resolve(draft), ledNowhere);
        EXPECT_EQ(draft.identifiers.at(SurfaceKind::mac), macLink);
        EXPECT_EQ(fixture.server.requests().size(), 1u); // the Mac link was not looked up
    }
}

TEST(AppStoreLinks, AClosedPortGivesTheUnreachableSentence) {
    std::string closed;
    {
        LoopbackServer gone;
        // The address is copied out before the server is destroyed at the end of this block, which
        // leaves a port with nothing listening on it.
        closed = gone.baseUrl();
    }
    QThreadPool pool;
    ConnectorEndpoints endpoints;
    endpoints.storeLookup = closed;
    const AppStoreLinkResolver resolver(fetchHTTPData, endpoints);
    ProductDraft draft{"Trail", "", {{SurfaceKind::iPhone, iPhoneLink}}};
    // A failed connection gets a different sentence from a lookup that finds no app, and the link
    // stays in the draft.
    EXPECT_EQ(await(resolveAppStoreLinks(draft, resolver, &pool)),
              "Couldn't reach the App Store to read that link. Check your connection, or enter the bundle ID instead.");
    EXPECT_EQ(draft.identifiers.at(SurfaceKind::iPhone), iPhoneLink);
}

} // namespace
} // namespace bw::testsupport
