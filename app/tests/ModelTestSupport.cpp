/*
 * Assembles the environment a test's model runs in. Settings, screens, home and an on-disk
 * database lie in the temporary folder, while the clock, secrets and notifier are shared with the
 * harness. The `engines` and `scheduler` pointers stay null until the factories given to the model
 * are called.
 */
#include "app/tests/ModelTestSupport.h"

#include "app/desktop/AppInfo.h"
#include "connectors/Connector.h"

#include <QDir>

namespace bw::testsupport {

ModelHarness::ModelHarness(Database database) {
    store = database == Database::onDisk ? PortfolioStore::open(path("portfolio.sqlite")) : PortfolioStore::inMemory();
}

// The model goes first, while the folder and the harness its factories captured are still alive.
ModelHarness::~ModelHarness() { model.reset(); }

std::string ModelHarness::path(const std::string& name) const {
    return QDir(folder.path()).filePath(QString::fromStdString(name)).toStdString();
}

UserDefaults ModelHarness::defaults() const { return UserDefaults::atFile(path("settings.ini")); }

AppEnvironment ModelHarness::environment() {
    AppEnvironment environment;
    environment.facts = applicationFacts();
    // Copies the shared pointer, not the time, so a test that assigns to `*clock` moves the
    // model's time too.
    environment.clock = [clock = clock] { return *clock; };
    environment.calendar = Calendar::utc();
    environment.defaults = defaults();
    environment.secrets = secrets;
    environment.planProviders = [](const AIConnection& connection) -> std::shared_ptr<const AgentProvider> {
        return std::make_shared<StaticProvider>(connection, ProviderAvailability::ready("Signed in"));
    };
    environment.library = ScreenLibrary(path("Screens"));
    // No test reaches the real store services: their requests meet a closed port on this computer.
    const std::string closed = "http://127.0.0.1:9";
    environment.storeAddresses = std::make_shared<const ConnectorEndpoints>(
        ConnectorEndpoints{closed, closed, closed, closed, closed + "/token", closed, closed});
    environment.engines = [this](const EngineContext& context) {
        auto fake = std::make_unique<FakeEngines>(context);
        // Kept before ownership passes on; a later call points it at the newer engines.
        engines = fake.get();
        return fake;
    };
    environment.homeFolder = path("home");
    environment.passScheduler = [this](QObject*) {
        auto manual = std::make_unique<ManualPassScheduler>();
        scheduler = manual.get();
        // Noted among the engine calls, so a test can check what came before scheduling; skipped
        // if no engines exist yet.
        if (engines) engines->note("schedule");
        return manual;
    };
    environment.notifier = notifier;
    return environment;
}

AppModel& ModelHarness::makeModel() { return makeModel(environment()); }

AppModel& ModelHarness::makeModel(AppEnvironment environment) {
    // On a second call the new model is built before the old one is destroyed, so both briefly
    // share the store.
    model = std::make_unique<AppModel>(store, std::move(environment));
    return *model;
}

} // namespace bw::testsupport
