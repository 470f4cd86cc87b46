// The keyring reads, model lists and connection tests the connection screens start. Each runs on a worker
// thread; a connection test hands its progress to the GUI thread as it goes.

#include "agents/AgentProvider.h"
#include "agents/ConnectionTester.h"
#include "app/model/AIServices.h"
#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "core/AIConnection.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

namespace bw {

namespace {

AppModel::ProviderSet keysSaved(const APIKeyStore& keys) {
    AppModel::ProviderSet saved;
    for (AIProvider provider : allCases<AIProvider>) {
        if (keys.readAPIKey(std::string(storedValue(provider)))) saved.insert(provider);
    }
    return saved;
}

AppModel::AccountSet storeKeysSaved(const APIKeyStore& keys) {
    AppModel::AccountSet saved;
    for (const char* account : {AIServices::googlePlayAccount, AIServices::searchConsoleAccount}) {
        if (keys.readAPIKey(account)) saved.insert(account);
    }
    return saved;
}

std::vector<ModelOption> modelsOf(const AIServices& services, const AIConnection& connection, std::stop_token stop) {
    try {
        return services.provider(connection)->models(stop);
    } catch (...) {
        return {}; // a provider that cannot list offers nothing to choose from
    }
}

// Where a test's progress goes: the receiver's callbacks, run on the model's (GUI) thread while it exists.
struct TestRelay {
    QObject* model = nullptr;
    QPointer<QObject> receiver;
    std::function<void(std::string)> onStart;
    std::function<void(ConnectionCheck)> onResult;
};

void runConnectionTest(const AIServices& services, const AIConnection& connection,
                       const std::optional<std::string>& key, double timeLimitSeconds,
                       const std::shared_ptr<TestRelay>& relay, const std::stop_token& stop,
                       const std::stop_token& modelStop) {
    std::stop_source either;
    const std::stop_callback onStop(stop, [&either] { either.request_stop(); });
    const std::stop_callback onModelStop(modelStop, [&either] { either.request_stop(); });
    const std::shared_ptr<const AgentProvider> provider = services.provider(connection, key);
    ConnectionTester::check(
        *provider,
        [&relay](const std::string& label) {
            QMetaObject::invokeMethod(
                relay->model,
                [relay, label] {
                    if (relay->receiver) relay->onStart(label);
                },
                Qt::QueuedConnection);
        },
        [&relay](const ConnectionCheck& result) {
            QMetaObject::invokeMethod(
                relay->model,
                [relay, result] {
                    if (relay->receiver) relay->onResult(result);
                },
                Qt::QueuedConnection);
        },
        timeLimitSeconds, either.get_token());
}

} // namespace

QCoro::Task<void> AppModel::refreshSavedKeys() {
    const APIKeyStore keys = services().keys;
    ProviderSet saved;
    try {
        saved = co_await onWorker(workers(), &keysSaved, keys);
    } catch (...) {
        saved.clear(); // readAPIKey never fails; nothing else here does
    }
    setSavedKeys(std::move(saved));
}

QCoro::Task<void> AppModel::refreshStoreKeys() {
    const APIKeyStore keys = services().keys;
    AccountSet saved;
    try {
        saved = co_await onWorker(workers(), &storeKeysSaved, keys);
    } catch (...) {
        saved.clear(); // a model that is going reads nothing
    }
    setSavedStoreKeys(std::move(saved));
}

QCoro::Task<std::vector<ModelOption>> AppModel::connectionModels(AIConnection connection) {
    const AIServices aiServices = services();
    const std::stop_token stop = stopToken();
    std::vector<ModelOption> models = co_await onWorker(workers(), &modelsOf, aiServices, connection, stop);
    co_return models;
}

QCoro::Task<void> AppModel::testConnection(AIConnection connection, std::optional<std::string> key,
                                           double timeLimitSeconds, QObject* receiver,
                                           std::function<void(std::string)> onStart,
                                           std::function<void(ConnectionCheck)> onResult, std::stop_token stop) {
    auto relay = std::make_shared<TestRelay>();
    relay->model = this;
    relay->receiver = receiver;
    relay->onStart = std::move(onStart);
    relay->onResult = std::move(onResult);
    const AIServices aiServices = services();
    const std::stop_token modelStop = stopToken();
    try {
        co_await onWorker(workers(), &runConnectionTest, aiServices, connection, key, timeLimitSeconds, relay, stop,
                          modelStop);
    } catch (...) {
        // The tester reports every failure as a check; only building the provider could throw, and it doesn't.
    }
}

} // namespace bw
