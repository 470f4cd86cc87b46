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

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace bw {

class HttpSession;
struct ConnectorEndpoints;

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
};

} // namespace bw
