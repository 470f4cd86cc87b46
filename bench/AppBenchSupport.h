#pragma once

// What the application's benchmarks set up the same way: the application object, a model's surroundings in
// a temporary folder, a store there with a model over it, and fixtures made once per shape and shared by the
// benchmarks that ask for that shape. Set-up only: nothing here is timed.

#include "app/kit/Palette.h"
#include "app/model/AppEnvironment.h"
#include "app/model/AppModel.h"
#include "app/tests/PortfolioRecords.h"
#include "connectors/Connector.h"
#include "platform/SecretStore.h"
#include "store/PortfolioStore.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>

#include <unistd.h>

namespace bw::benchsupport {

// A year of history for one product: with 200 products, 50,000 recommendations and 5,000 user-voice items.
inline constexpr testsupport::PortfolioShape yearOfHistory{
    .runs = 12, .findings = 60, .recommendations = 250, .briefs = 2, .themes = 4, .voiceItems = 25,
    .competitors = 3, .experienceReviews = 1};

// Where a benchmark's windows go: always offscreen, or on the platform QT_QPA_PLATFORM names (offscreen
// when it names none).
enum class Platform { offscreen, fromEnvironment };

// The program's one application object, made on the first call and kept for the program's life: a
// QCoreApplication, or a QApplication (or a subclass of it) on the platform asked for, with the kit's look.
// `name` is the program's name.
template <class Application = QApplication>
Application& application(const char* name, Platform platform = Platform::offscreen) {
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(name), nullptr};
    static Application* made = [platform] {
        if constexpr (std::is_base_of_v<QApplication, Application>) {
            if (platform == Platform::offscreen || qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
                qputenv("QT_QPA_PLATFORM", "offscreen");
            }
            auto* app = new Application(argc, argv);
            kit::installLook(*app);
            return app;
        } else {
            return new Application(argc, argv);
        }
    }();
    return *made;
}

// A model's surroundings in `folder`: its settings file, an in-memory secret store and its screen folder.
inline AppEnvironment environmentIn(const QString& folder) {
    AppEnvironment environment;
    environment.defaults = UserDefaults::atFile(QDir(folder).filePath(QStringLiteral("settings.ini")).toStdString());
    environment.secrets = std::make_shared<InMemorySecretStore>();
    environment.library = ScreenLibrary(QDir(folder).filePath(QStringLiteral("Screens")).toStdString());
    return environment;
}

// The same with the store services' addresses at a closed port, so the model's store refreshes fail at once.
inline AppEnvironment offlineEnvironmentIn(const QString& folder) {
    AppEnvironment environment = environmentIn(folder);
    const std::string closed = "http://127.0.0.1:9";
    environment.storeAddresses = std::make_shared<const ConnectorEndpoints>(
        ConnectorEndpoints{closed, closed, closed, closed, closed + "/token", closed, closed});
    return environment;
}

// A new store in a temporary folder of its own, and the model a benchmark makes over it.
struct TemporaryPortfolio {
    QTemporaryDir folder;
    std::shared_ptr<PortfolioStore> store;
    std::unique_ptr<AppModel> model;

    // A path in the folder.
    std::string path(const QString& name) const { return folder.filePath(name).toStdString(); }
    // The store file "portfolio.sqlite" in the folder, opened.
    void openStore() { store = PortfolioStore::open(path(QStringLiteral("portfolio.sqlite"))); }
    // A model over the store in `environment`, its first reload done.
    AppModel& loadModel(AppEnvironment environment) {
        model = std::make_unique<AppModel>(store, std::move(environment));
        QCoro::waitFor(model->reload());
        return *model;
    }
};

// The fixture made from `key`, made on the first call for that key and kept for the program's life.
template <class Fixture, class... Key>
Fixture& sharedFixture(Key... key) {
    static std::map<std::tuple<Key...>, std::unique_ptr<Fixture>> made;
    auto& one = made[std::tuple<Key...>(key...)];
    if (!one) one = std::make_unique<Fixture>(key...);
    return *one;
}

// The process's resident memory now.
inline std::size_t residentBytes() {
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Starts the kernel's count of the process's peak resident memory (VmHWM) anew from what is resident now.
inline void restartResidentPeak() {
    if (FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
}

// The process's peak resident memory since the count last started.
inline std::size_t residentPeak() {
    std::size_t peak = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            unsigned long kilobytes = 0;
            if (std::sscanf(line, "VmHWM: %lu kB", &kilobytes) == 1) {
                peak = static_cast<std::size_t>(kilobytes) * 1024;
                break;
            }
        }
        std::fclose(status);
    }
    return peak;
}

} // namespace bw::benchsupport
