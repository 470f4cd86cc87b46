#pragma once

// Everything the model takes from its surroundings, so tests can put their own in: the clock and calendar,
// the settings file, the keyring, the HTTP transport and service addresses of the AI providers, the plan
// providers, the screen library, the engines and the home folder. A default-made environment is the
// application's own.

#include "agents/APITransport.h"
#include "agents/ProviderFactory.h"
#include "app/model/BackgroundWork.h"
#include "app/model/ModelEngines.h"
#include "app/model/UserDefaults.h"
#include "base/Date.h"
#include "platform/SecretStore.h"
#include "store/ScreenLibrary.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bw {

class HttpSession;
struct ConnectorEndpoints;

// What the application knows about itself and this computer, for the support report, feedback and the
// support sheets. The desktop layer knows them and fills them in (applicationFacts() in desktop/AppInfo.h);
// left empty, the report says "?" where a version would be and lists no crash reports, and feedback names no
// place to go.
struct ApplicationFacts {
    std::optional<std::string> version; // "0.1.0"
    std::optional<std::string> build;   // the build number, when the build gave one
    std::optional<std::string> commit;  // "1a2b3c4", when built from a git checkout
    std::string system;    // "Debian GNU/Linux 12 (bookworm)"
    std::string processor; // "AMD Ryzen 7 5800X 8-Core Processor"
    // The names of the newest crash reports, newest first, at most `count`; read when a report is written.
    std::function<std::vector<std::string>(std::size_t count)> recentCrashReports;
    // The feedback endpoint the build names, "https://<host>/api/feedback.php"; none: feedback by mail only.
    std::optional<std::string> feedbackEndpoint;
    // The e-mail address that receives feedback and support report drafts; empty when the build names none.
    std::string supportAddress;
    // The folder the crash reports are written to; empty: none.
    std::filesystem::path crashReportFolder;

    // "0.1.0 (42, 1a2b3c4)": the version ("?" when the build gave none), then the build number and the commit
    // in brackets, each only when known.
    std::string versionText() const;
};

// The names of the newest crash report files in the folder whose names begin with "Brackenwright", newest
// modification first, at most `count`; none when the folder can't be read.
std::vector<std::string> recentCrashReports(const std::filesystem::path& folder, std::size_t count);
// How many of the newest crash reports a support report carries.
constexpr std::size_t crashReportLimit = 3;

struct AppEnvironment {
    Clock clock = systemClock();
    Calendar calendar = Calendar::local();
    UserDefaults defaults = UserDefaults::standard();
    std::shared_ptr<SecretStore> secrets = std::make_shared<KeyringSecretStore>();
    // The keyring service of the AI keys and store credentials.
    std::string keyService = APIKeyStore::applicationService;
    // Transport of the AI providers; none: the process-wide HTTP session.
    std::shared_ptr<HttpSession> transport;
    APIBaseAddresses addresses;
    // Addresses of the store services (reviews, lookups, store figures); none: their own.
    std::shared_ptr<const ConnectorEndpoints> storeAddresses;
    // Providers of the plan connections; none: the command-line tools.
    PlanProviderMaker planProviders;
    // None: the default screen library, else a private folder in the temporary directory.
    std::optional<ScreenLibrary> library;
    // None: the application's engines (jobs routed over the owner's connections, research runs).
    EngineMaker engines;
    // Where the coding-agent tools are looked for; empty: $HOME.
    std::string homeFolder;
    // Worker threads for the store and the engines.
    int workerThreads = 4;
    // The scheduler of the background pass, made with the model as owner; none: a 15-minute timer.
    std::function<std::unique_ptr<PassScheduler>(QObject* owner)> passScheduler;
    // Where run and digest notices go; none: the log.
    std::shared_ptr<Notifier> notifier;
    // What the support report tells about the application and this computer.
    ApplicationFacts facts;
};

} // namespace bw
