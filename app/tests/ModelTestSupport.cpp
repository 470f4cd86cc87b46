#include "app/tests/ModelTestSupport.h"

#include <QDir>

namespace bw::testsupport {

ModelHarness::ModelHarness(Database database) {
    store = database == Database::onDisk ? PortfolioStore::open(path("portfolio.sqlite")) : PortfolioStore::inMemory();
}

ModelHarness::~ModelHarness() { model.reset(); }

std::string ModelHarness::path(const std::string& name) const {
    return QDir(folder.path()).filePath(QString::fromStdString(name)).toStdString();
}

UserDefaults ModelHarness::defaults() const { return UserDefaults::atFile(path("settings.ini")); }

AppEnvironment ModelHarness::environment() {
    AppEnvironment environment;
    environment.clock = [clock = clock] { return *clock; };
    environment.calendar = Calendar::utc();
    environment.defaults = defaults();
    environment.secrets = secrets;
    environment.planProviders = [](const AIConnection& connection) -> std::shared_ptr<const AgentProvider> {
        return std::make_shared<StaticProvider>(connection, ProviderAvailability::ready("Signed in"));
    };
    environment.library = ScreenLibrary(path("Screens"));
    environment.engines = [this](const EngineContext& context) {
        auto fake = std::make_unique<FakeEngines>(context);
        engines = fake.get();
        return fake;
    };
    environment.homeFolder = path("home");
    return environment;
}

AppModel& ModelHarness::makeModel() { return makeModel(environment()); }

AppModel& ModelHarness::makeModel(AppEnvironment environment) {
    model = std::make_unique<AppModel>(store, std::move(environment));
    return *model;
}

} // namespace bw::testsupport
