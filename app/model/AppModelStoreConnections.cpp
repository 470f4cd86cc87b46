// What a product's users tab reads, and the connections whose credentials the owner enters: App Store Connect
// (issuer id, key id and the .p8 key's text), Google Play and Search Console (each a service-account key
// file). A key is checked against its service before anything is kept; the key itself goes only to the
// keyring.

#include "app/model/AIServices.h"
#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "app/model/OperationFrame.h"
#include "app/model/Lookup.h"
#include "connectors/AppStoreConnectConnector.h"
#include "connectors/GooglePlayConnector.h"
#include "connectors/SearchConsoleConnector.h"
#include "core/ReviewSyncState.h"
#include "core/Theme.h"
#include "core/UserVoice.h"
#include "store/PortfolioStore.h"

#include <qcoro/qcorotask.h>

namespace bw {

namespace {

// The work the operations below hand to the workers (named functions: see onWorker).

void checkAppStoreConnectKey(const std::string& issuerID, const std::string& keyID, const std::string& privateKey,
                             const ConnectorEndpoints& endpoints) {
    const AppStoreConnectConnector connector(issuerID, keyID, privateKey, fetchHTTPData, endpoints);
    connector.testAppStoreConnectKey();
}

void checkGooglePlayKey(const std::string& serviceAccountJSON, const ConnectorEndpoints& endpoints) {
    const GooglePlayConnector connector(serviceAccountJSON, fetchHTTPData, endpoints);
    connector.testGooglePlayKey();
}

// Obtains a read-only Search Console token with the key file, and drops it.
void checkSearchConsoleKey(const std::string& serviceAccountJSON, const ConnectorEndpoints& endpoints) {
    const SearchConsoleConnector connector(serviceAccountJSON, fetchHTTPData, endpoints);
    connector.checkAccess();
}

void keepKey(const APIKeyStore& keys, const std::string& secret, const std::string& account) {
    keys.saveAPIKey(secret, account);
}

void forgetKey(const APIKeyStore& keys, const std::string& account) { keys.deleteAPIKey(account); }

void storeAppStoreConnectSettings(const std::shared_ptr<PortfolioStore>& store,
                                  const std::optional<AppStoreConnectSettings>& settings) {
    store->saveAppStoreConnectSettings(settings);
}

// Checks the key with the service, keeps it in the keyring and stores the ids beside it, in that order: a
// step that fails leaves the later ones undone.
void connectAppStoreConnectOnWorker(const std::string& issuerID, const std::string& keyID,
                                    const std::string& privateKey, const ConnectorEndpoints& endpoints,
                                    const APIKeyStore& keys, const std::shared_ptr<PortfolioStore>& store) {
    checkAppStoreConnectKey(issuerID, keyID, privateKey, endpoints);
    keepKey(keys, privateKey, AIServices::appStoreConnectAccount);
    AppStoreConnectSettings settings;
    settings.issuerID = issuerID;
    settings.keyID = keyID;
    storeAppStoreConnectSettings(store, settings);
}

// Checks a service-account key file with the service, then keeps it in the keyring under the account.
void keepServiceAccountOnWorker(void (*check)(const std::string&, const ConnectorEndpoints&),
                                const std::string& serviceAccountJSON, const ConnectorEndpoints& endpoints,
                                const APIKeyStore& keys, const std::string& account) {
    check(serviceAccountJSON, endpoints);
    keepKey(keys, serviceAccountJSON, account);
}

} // namespace

std::vector<UserTheme> AppModel::themesForProduct(const Uuid& productID) const {
    return ofProduct(themes(), productID);
}

std::vector<UserVoiceItem> AppModel::voiceItemsForProduct(const Uuid& productID) const {
    return ofProduct(voiceItems(), productID);
}

std::optional<SurfaceSyncState> AppModel::syncStateForSurface(const Uuid& surfaceID) const {
    return firstMatchingID(syncStates(), surfaceID, &SurfaceSyncState::surfaceID);
}

QCoro::Task<std::optional<std::string>> AppModel::connectAppStoreConnect(std::string issuerID, std::string keyID,
                                                                         std::string privateKey) {
    const ConnectorEndpoints endpoints = services().storeEndpoints();
    const APIKeyStore keys = services().keys;
    const std::shared_ptr<PortfolioStore> db = store();
    // The connectors and the keyring never put a key or token into their sentences.
    const Attempt<void> connected = co_await attemptedWork(*this, &connectAppStoreConnectOnWorker, issuerID, keyID,
                                                           privateKey, endpoints, keys, db);
    if (!connected.succeeded()) co_return connected.sentence();
    co_await reload();
    co_return std::nullopt;
}

QCoro::Task<void> AppModel::disconnectAppStoreConnect() {
    const APIKeyStore keys = services().keys;
    const std::string account = AIServices::appStoreConnectAccount;
    const bool forgotten = co_await routedWork(*this, &forgetKey, keys, account);
    if (forgotten) {
        const std::optional<AppStoreConnectSettings> none;
        const std::shared_ptr<PortfolioStore> db = store();
        co_await routedWork(*this, &storeAppStoreConnectSettings, db, none);
    }
    co_await reload();
}

QCoro::Task<std::optional<std::string>> AppModel::keepServiceAccount(std::string serviceAccountJSON,
                                                                     ServiceAccountCheck check, std::string account) {
    const ConnectorEndpoints endpoints = services().storeEndpoints();
    const APIKeyStore keys = services().keys;
    const Attempt<void> kept =
        co_await attemptedWork(*this, &keepServiceAccountOnWorker, check, serviceAccountJSON, endpoints, keys, account);
    if (!kept.succeeded()) co_return kept.sentence();
    co_await refreshStoreKeys();
    co_await reload();
    co_return std::nullopt;
}

QCoro::Task<void> AppModel::forgetServiceAccount(std::string account) {
    const APIKeyStore keys = services().keys;
    co_await routedWork(*this, &forgetKey, keys, account);
    co_await refreshStoreKeys();
    co_await reload();
}

QCoro::Task<std::optional<std::string>> AppModel::connectGooglePlay(std::string serviceAccountJSON) {
    return keepServiceAccount(std::move(serviceAccountJSON), &checkGooglePlayKey, AIServices::googlePlayAccount);
}

QCoro::Task<void> AppModel::disconnectGooglePlay() { return forgetServiceAccount(AIServices::googlePlayAccount); }

QCoro::Task<std::optional<std::string>> AppModel::connectSearchConsole(std::string serviceAccountJSON) {
    return keepServiceAccount(std::move(serviceAccountJSON), &checkSearchConsoleKey, AIServices::searchConsoleAccount);
}

QCoro::Task<void> AppModel::disconnectSearchConsole() { return forgetServiceAccount(AIServices::searchConsoleAccount); }

} // namespace bw
