// The review and metric sources of a surface, from the store credentials the owner saved.

#include "app/model/AIServices.h"
#include "app/model/StoreFetch.h"
#include "connectors/AppStoreConnectConnector.h"
#include "connectors/AppStoreFeedConnector.h"
#include "connectors/GooglePlayConnector.h"
#include "connectors/SearchConsoleConnector.h"
#include "core/ReviewSyncState.h"
#include "store/PortfolioStore.h"

#include <exception>

namespace bw {

namespace {

// The public feed is read five pages deep.
constexpr int feedPages = 5;

// Gives null when there is no store, the settings can't be read or are absent, or no key is saved.
// Settings come first, so the keyring is not asked without them. Callers decide what null means:
// reviews fall back to the public feed, metrics have no source.
std::shared_ptr<const AppStoreConnectConnector> appStoreConnect(const AIServices& services) {
    std::optional<AppStoreConnectSettings> settings;
    try {
        if (services.store) settings = services.store->fetchAppStoreConnectSettings();
    } catch (const std::exception&) {
        return nullptr;
    }
    if (!settings) return nullptr;
    auto key = services.keys.readAPIKey(AIServices::appStoreConnectAccount);
    if (!key) return nullptr;
    return std::make_shared<AppStoreConnectConnector>(settings->issuerID, settings->keyID, std::move(*key),
                                                      fetchHTTPData, services.storeEndpoints());
}

} // namespace

ConnectorEndpoints AIServices::storeEndpoints() const {
    return storeAddresses ? *storeAddresses : ConnectorEndpoints{};
}

std::shared_ptr<const ReviewConnector> AIServices::reviewConnector(SurfaceKind kind) const {
    switch (kind) {
    case SurfaceKind::iPhone:
    case SurfaceKind::mac:
        // Saved credentials win; otherwise the public feed serves, so these two kinds get a
        // connector even with nothing saved.
        if (auto connector = appStoreConnect(*this)) return connector;
        return std::make_shared<AppStoreFeedConnector>(ReviewSource::appStoreFeed, fetchHTTPData, feedPages,
                                                       storeEndpoints());
    case SurfaceKind::android: {
        auto keyFile = keys.readAPIKey(googlePlayAccount);
        if (!keyFile) return nullptr;
        // The constructor throws on a key file it refuses; that ends as null, the same answer as
        // no saved key.
        try {
            return std::make_shared<GooglePlayConnector>(*keyFile, fetchHTTPData, storeEndpoints());
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    case SurfaceKind::webApp:
    case SurfaceKind::website:
        return nullptr;
    }
    // Each case above returns, so this is reached only by a value outside the listed kinds.
    return nullptr;
}

// Apple surfaces have no fallback here, unlike reviewConnector: without App Store Connect the
// result is null. Web apps and websites use the Search Console key, and Android has no metric
// source.
std::shared_ptr<const MetricConnector> AIServices::metricConnector(SurfaceKind kind) const {
    switch (kind) {
    case SurfaceKind::iPhone:
    case SurfaceKind::mac:
        return appStoreConnect(*this);
    case SurfaceKind::android:
        return nullptr;
    case SurfaceKind::webApp:
    case SurfaceKind::website: {
        auto keyFile = keys.readAPIKey(searchConsoleAccount);
        if (!keyFile) return nullptr;
        try {
            return std::make_shared<SearchConsoleConnector>(*keyFile, fetchHTTPData, storeEndpoints());
        } catch (const std::exception&) {
            return nullptr; // a key file that does not parse
        }
    }
    }
    return nullptr;
}

std::function<std::string(const std::string& url)> AIServices::storeFetch() const {
    // Without store addresses, nullopt keeps the standard fetcher as it is. With them, a URL that
    // starts with the public lookup address has everything up to its "?" replaced by the given
    // base plus "/lookup?", its query kept; other URLs go through unchanged.
    return storeLookupFetch(storeAddresses ? std::optional(storeAddresses->storeLookup) : std::nullopt);
}

} // namespace bw
