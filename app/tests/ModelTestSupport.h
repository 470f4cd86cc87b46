#pragma once

// The model over a real database in a private folder, with a settings file, an in-memory keyring, fixed
// time and scripted engines, so tests neither wait nor touch the user's files.

#include "agents/AgentProvider.h"
#include "app/model/AppEnvironment.h"
#include "app/model/AppModel.h"
#include "app/model/ModelEngines.h"
#include "base/Date.h"
#include "core/JobPreview.h"
#include "store/PortfolioStore.h"

#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace bw::testsupport {

inline const Date testNow = *parseDatabaseText("2026-03-04 10:30:00.000"); // a Wednesday

// A provider that answers nothing but its availability.
class StaticProvider final : public AgentProvider {
public:
    StaticProvider(AIConnection connection, ProviderAvailability availability)
        : connection_(std::move(connection)), availability_(std::move(availability)) {}
    const AIConnection& connection() const override { return connection_; }
    ProviderAvailability availability(std::stop_token = {}) const override { return availability_; }
    AgentResponse perform(const AgentRequest&, std::stop_token = {}) const override {
        throw AgentError::failed("Not in this test.");
    }

private:
    AIConnection connection_;
    ProviderAvailability availability_;
};

// Engines that answer as the test scripts them and note what they were asked. Called from worker threads.
class FakeEngines final : public ModelEngines {
public:
    explicit FakeEngines(EngineContext context) : context(std::move(context)) {}

    std::vector<std::shared_ptr<const AgentProvider>> routedProviders(AgentJobType jobType) override {
        std::lock_guard lock(mutex);
        routed.push_back(jobType);
        return providers;
    }
    JobPreview preview(AgentJobType jobType) override {
        std::lock_guard lock(mutex);
        previewed.push_back(jobType);
        return previewAnswer;
    }

    EngineContext context;
    std::mutex mutex;
    std::vector<AgentJobType> routed;
    std::vector<AgentJobType> previewed;
    std::vector<std::shared_ptr<const AgentProvider>> providers;
    JobPreview previewAnswer;
};

struct ModelHarness {
    QTemporaryDir folder;
    std::shared_ptr<PortfolioStore> store;
    std::shared_ptr<Date> clock = std::make_shared<Date>(testNow);
    std::shared_ptr<SecretStore> secrets = std::make_shared<InMemorySecretStore>();
    FakeEngines* engines = nullptr; // owned by the model
    std::unique_ptr<AppModel> model;

    enum class Database { inMemory, onDisk };
    // A database in memory, or a file in the private folder (opening a file runs every migration against
    // it, which takes a while under the sanitizers).
    explicit ModelHarness(Database database = Database::inMemory);
    ~ModelHarness();

    std::string path(const std::string& name) const;
    UserDefaults defaults() const;
    // The environment the model is built in: the harness's clock, settings, keyring and fake engines, UTC,
    // plan connections that report themselves ready.
    AppEnvironment environment();
    AppModel& makeModel();
    AppModel& makeModel(AppEnvironment environment);
};

template <class T>
T await(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}

} // namespace bw::testsupport
