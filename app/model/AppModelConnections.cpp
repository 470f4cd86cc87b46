// The operations behind the AI connections screen and the consent gate: the connection state with each
// connection's live availability, saving and removing keys, limits, the routing strategy and pinned
// routes, the acknowledgement rule and where a job would go.

#include "agents/AgentProvider.h"
#include "app/model/AIServices.h"
#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "app/model/OperationFrame.h"
#include "app/model/ModelEngines.h"
#include "app/model/PendingWork.h"
#include "core/JobPreview.h"
#include "core/PortfolioEntry.h"
#include "core/RoutingSettings.h"
#include "store/PortfolioStore.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

namespace {

// The work the operations below hand to the workers (named functions: see onWorker).
ProviderAvailability availabilityOf(const AIServices& services, const AIConnection& connection) {
    return services.provider(connection)->availability();
}

void saveKey(const APIKeyStore& keys, const std::string& secret, const std::string& account) {
    keys.saveAPIKey(secret, account);
}

void deleteKey(const APIKeyStore& keys, const std::string& account) { keys.deleteAPIKey(account); }

void saveStrategy(const std::shared_ptr<PortfolioStore>& store, RoutingStrategy strategy) {
    store->saveRoutingSettings(RoutingSettings{1, strategy});
}

JobPreview previewOf(ModelEngines* engines, AgentJobType jobType) { return engines->preview(jobType); }

} // namespace

QCoro::Task<void> AppModel::reloadConnections() {
    co_await routed(*this, &AppModel::loadConnectionState, this);
    co_await refreshSavedKeys();

    // Every connection is asked at once, each answer stored as it arrives: a tool that is slow to answer holds
    // up only its own row.
    const std::vector<AIConnection> current = connections();
    const AIServices aiServices = services();
    if (current.empty() && !aiReadinessKnown_) {
        // Nothing to ask: no connection is ready.
        aiReadinessKnown_ = true;
        emit availabilityChanged();
    }
    availabilityChecksPending_ += current.size();
    std::vector<QCoro::Task<void>> checks;
    checks.reserve(current.size());
    for (const AIConnection& connection : current) checks.push_back(checkAvailability(connection, aiServices));
    for (const QCoro::Task<void>& check : checks) co_await check;
}

QCoro::Task<void> AppModel::checkAvailability(AIConnection connection, AIServices aiServices) {
    // Each check counts as answered when it ends, with or without an answer: the readiness waits for no more.
    const auto answered = [this] {
        const bool wasKnown = knowsAIReadiness();
        if (--availabilityChecksPending_ == 0) aiReadinessKnown_ = true;
        return !wasKnown && knowsAIReadiness();
    };
    std::optional<ProviderAvailability> answer;
    try {
        answer = co_await onWorker(workers(), &availabilityOf, aiServices, connection);
    } catch (...) {
        if (answered()) emit availabilityChanged();
        throw;
    }
    const bool settled = answered();
    AvailabilityMap updated = availability();
    updated[connection.id] = std::move(*answer);
    // The observers hear of the answer with the readiness it settled.
    if (settled && updated == availability()) emit availabilityChanged();
    setAvailability(std::move(updated));
}

bool AppModel::knowsAIReadiness() const { return aiReadinessKnown_ || hasReadyAI(); }

std::optional<ConnectionLimit> AppModel::activeLimit(std::string_view connectionID) const {
    const Date moment = now();
    for (const ConnectionLimit& limit : limits()) {
        if (limit.connectionID == connectionID && limit.availableAfter > moment) return limit;
    }
    return std::nullopt;
}

QCoro::Task<void> AppModel::clearConnectionLimit(std::string connectionID) {
    const std::shared_ptr<PortfolioStore> db = store();
    co_await routedWork(*this, &PortfolioStore::clearConnectionLimit, db, connectionID);
    co_await reloadConnections();
}

QCoro::Task<bool> AppModel::saveConnection(AIConnection connection, std::optional<std::string> key) {
    if (key) {
        const APIKeyStore keys = services().keys;
        const std::string account(storedValue(connection.provider));
        const std::string secret = *key;
        const bool kept = co_await routedWork(*this, &saveKey, keys, secret, account);
        if (!kept) co_return false;
    }
    const std::shared_ptr<PortfolioStore> db = store();
    const bool saved = co_await routedWork(*this, &PortfolioStore::saveConnection, db, connection);
    if (!saved) co_return false;
    co_await reloadConnections();
    co_return true;
}

QCoro::Task<void> AppModel::removeAPIKey(AIConnection connection) {
    const APIKeyStore keys = services().keys;
    const std::string account(storedValue(connection.provider));
    co_await routedWork(*this, &deleteKey, keys, account);
    co_await reloadConnections();
}

QCoro::Task<void> AppModel::setRoutingStrategy(RoutingStrategy strategy) {
    const std::shared_ptr<PortfolioStore> db = store();
    co_await routedWork(*this, &saveStrategy, db, strategy);
    co_await reloadConnections();
}

QCoro::Task<void> AppModel::setJobRoute(std::optional<JobRoute> route, AgentJobType jobType) {
    const std::shared_ptr<PortfolioStore> db = store();
    co_await routedWork(*this, &PortfolioStore::setJobRoute, db, route, jobType);
    co_await reloadConnections();
}

bool AppModel::requireAcknowledgement() {
    if (!setupAcknowledged()) setConsentRequested(true);
    return setupAcknowledged();
}

// The preview never fails: a routing problem is its problem text.
QCoro::Task<void> AppModel::refreshJobPreview(PortfolioEntry entry) {
    ModelEngines* routes = &engines();
    const AgentJobType jobType = AgentJobType::draftGoalAndProfile;
    JobPreview preview = co_await onWorker(workers(), &previewOf, routes, jobType);
    setJobPreview(std::move(preview));
    setPendingDraft(std::move(entry));
}

QCoro::Task<JobPreview> AppModel::previewJob(AgentJobType jobType) {
    ModelEngines* routes = &engines();
    JobPreview preview = co_await onWorker(workers(), &previewOf, routes, jobType);
    co_return preview;
}

QCoro::Task<void> AppModel::previewBrief(PendingBrief pending) {
    ModelEngines* routes = &engines();
    const AgentJobType jobType = AgentJobType::writeDesignBrief;
    JobPreview preview = co_await onWorker(workers(), &previewOf, routes, jobType);
    setJobPreview(std::move(preview));
    setPendingBrief(std::move(pending));
}

} // namespace bw
