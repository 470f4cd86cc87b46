// Reloading the model's tables from the store. Nothing is patched by hand: after a change the model
// re-reads, and a table whose content did not change notifies nobody.

#include "app/model/AIServices.h"
#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "core/StoredRecords.h"
#include "store/PortfolioStore.h"

#include <qcoro/qcorotask.h>

namespace bw {

namespace {

// The limits are the only bounds the loaders put on what is held in memory.
constexpr std::int64_t recentRunsLimit = 200;
constexpr std::int64_t voiceItemsLimit = 5000;
constexpr std::int64_t digestsLimit = 20;
constexpr std::int64_t recentJobsLimit = 12;

} // namespace

QCoro::Task<void> AppModel::reload() {
    std::exception_ptr failure;
    try {
        co_await loadTables();
    } catch (...) {
        failure = std::current_exception();
    }
    routeError(failure);
    setHasLoaded(true);
}

// One read at a time, in this order; each result is assigned before the next read starts.
QCoro::Task<void> AppModel::loadTables() {
    QThreadPool* pool = workers();
    const std::shared_ptr<PortfolioStore> db = store();
    auto entries = co_await onWorker(pool, &PortfolioStore::fetchPortfolioEntries, db);
    setEntries(std::move(entries));
    auto recommendations = co_await onWorker(pool, &PortfolioStore::fetchRecommendations, db);
    setRecommendations(std::move(recommendations));
    auto findings = co_await onWorker(pool, &PortfolioStore::fetchFindings, db);
    setFindings(std::move(findings));
    auto runs = co_await onWorker(pool, &PortfolioStore::fetchRecentRuns, db, recentRunsLimit);
    setRuns(std::move(runs));
    auto briefs = co_await onWorker(pool, &PortfolioStore::fetchBriefs, db);
    setBriefs(std::move(briefs));
    auto reExplorations = co_await onWorker(pool, &PortfolioStore::fetchReExplorations, db);
    setReExplorations(std::move(reExplorations));
    auto themes = co_await onWorker(pool, &PortfolioStore::fetchThemes, db);
    setThemes(std::move(themes));
    auto voiceItems = co_await onWorker(pool, &PortfolioStore::fetchVoiceItems, db, voiceItemsLimit);
    setVoiceItems(std::move(voiceItems));
    auto syncStates = co_await onWorker(pool, &PortfolioStore::fetchSurfaceSyncStates, db);
    setSyncStates(std::move(syncStates));
    auto appStoreConnectSettings = co_await onWorker(pool, &PortfolioStore::fetchAppStoreConnectSettings, db);
    setAppStoreConnectSettings(std::move(appStoreConnectSettings));
    auto screens = co_await onWorker(pool, &PortfolioStore::fetchScreenCaptures, db);
    setScreens(std::move(screens));
    auto captureStates = co_await onWorker(pool, &PortfolioStore::fetchCaptureStates, db);
    setCaptureStates(std::move(captureStates));
    auto reviews = co_await onWorker(pool, &PortfolioStore::fetchExperienceReviews, db);
    setReviews(std::move(reviews));
    auto digests = co_await onWorker(pool, &PortfolioStore::fetchDigests, db, digestsLimit);
    setDigests(std::move(digests));
    auto digestSchedule = co_await onWorker(pool, &PortfolioStore::fetchDigestSchedule, db);
    setDigestSchedule(std::move(digestSchedule));
    auto competitors = co_await onWorker(pool, &PortfolioStore::fetchCompetitors, db);
    setCompetitors(std::move(competitors));
    auto releases = co_await onWorker(pool, &PortfolioStore::fetchReleases, db);
    setReleases(std::move(releases));
    auto roadmapItems = co_await onWorker(pool, &PortfolioStore::fetchRoadmapItems, db);
    setRoadmapItems(std::move(roadmapItems));
    auto outcomes = co_await onWorker(pool, &PortfolioStore::fetchOutcomes, db);
    setOutcomes(std::move(outcomes));
    auto builderProfile = co_await onWorker(pool, &PortfolioStore::fetchBuilderProfile, db);
    setBuilderProfile(std::move(builderProfile));
    auto buildStandards = co_await onWorker(pool, &PortfolioStore::fetchBuildStandards, db);
    setBuildStandards(std::move(buildStandards));
    auto euPackSetting = co_await onWorker(pool, &PortfolioStore::fetchStandardsPack, db);
    setEuPackSetting(std::move(euPackSetting));
    auto standardsReviews = co_await onWorker(pool, &PortfolioStore::fetchStandardsReviews, db);
    setStandardsReviews(std::move(standardsReviews));
    auto standardsChecks = co_await onWorker(pool, &PortfolioStore::fetchStandardsChecks, db);
    setStandardsChecks(std::move(standardsChecks));
    auto explorations = co_await onWorker(pool, &PortfolioStore::fetchExplorations, db);
    setExplorations(std::move(explorations));
    auto segments = co_await onWorker(pool, &PortfolioStore::fetchSegments, db);
    setSegments(std::move(segments));
    auto opportunities = co_await onWorker(pool, &PortfolioStore::fetchOpportunities, db);
    setOpportunities(std::move(opportunities));
    auto handoffs = co_await onWorker(pool, &PortfolioStore::fetchHandoffs, db);
    setHandoffs(std::move(handoffs));
    auto storefrontReviews = co_await onWorker(pool, &PortfolioStore::fetchStorefrontReviews, db);
    setStorefrontReviews(std::move(storefrontReviews));
    auto metrics = co_await onWorker(pool, &PortfolioStore::fetchMetricDays, db);
    setMetrics(std::move(metrics));
    auto metricStates = co_await onWorker(pool, &PortfolioStore::fetchMetricSyncStates, db);
    setMetricStates(std::move(metricStates));
    pruneSelection();
}

QCoro::Task<void> AppModel::loadConnectionState() {
    QThreadPool* pool = workers();
    const std::shared_ptr<PortfolioStore> db = store();
    const Date since = services().monthStart(now());
    auto connections = co_await onWorker(pool, &PortfolioStore::fetchConnections, db);
    setConnections(std::move(connections));
    auto usage = co_await onWorker(pool, &PortfolioStore::fetchUsageByConnection, db, since);
    setUsage(std::move(usage));
    auto recentJobs = co_await onWorker(pool, &PortfolioStore::fetchRecentJobs, db, recentJobsLimit);
    setRecentJobs(std::move(recentJobs));
    auto routingSettings = co_await onWorker(pool, &PortfolioStore::fetchRoutingSettings, db);
    setRoutingSettings(std::move(routingSettings));
    auto jobRoutes = co_await onWorker(pool, &PortfolioStore::fetchJobRoutes, db);
    setJobRoutes(std::move(jobRoutes));
    auto limits = co_await onWorker(pool, &PortfolioStore::fetchConnectionLimits, db);
    setLimits(std::move(limits));
}

} // namespace bw
