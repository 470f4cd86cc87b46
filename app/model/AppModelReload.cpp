// Reloading the model's tables from the store. Nothing is patched by hand: after a change the model
// re-reads, and a table whose content did not change notifies nobody. The store counts the writes to each
// of its tables (its change generations, kept by any connection that writes, the inbox import of another
// process included); a reload first reads those counts and then re-reads only the tables whose count moved
// since the model last read them. Recommendations, the one table that grows with the history, are re-read
// row by row when only a few of them changed; of them and of the findings the model holds what the screens
// show (AppModelHistory.cpp).

#include "app/model/AIServices.h"
#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "app/model/OperationFrame.h"
#include "core/Recommendation.h"
#include "core/StoredRecords.h"
#include "store/PortfolioStore.h"

#include <qcoro/qcorotask.h>

#include <initializer_list>
#include <string_view>

namespace bw {

namespace {

// The limits are the only bounds the loaders put on what is held in memory.
constexpr std::int64_t recentRunsLimit = 200;
constexpr std::int64_t voiceItemsLimit = 5000;
constexpr std::int64_t digestsLimit = 20;
constexpr std::int64_t recentJobsLimit = 12;

using Tables = std::initializer_list<std::string_view>;

std::int64_t parkedCount(const std::shared_ptr<PortfolioStore>& db) {
    std::int64_t sum = 0;
    for (const auto& [productID, count] : db->countRecommendationsByProduct(RecommendationStatus::parked)) sum += count;
    return sum;
}

// The tables the portfolio entries are read from, but for the two their counts come from.
const Tables entryRecordTables{"product",           "surface",        "productGoal", "productProfile", "codeLocation",
                               "productCapability", "inventoryState", "runSchedule", "productRun"};
const Tables entryCountTables{"recommendation", "roadmapItem"};

// The mark of a property: the sum of its tables' generations. Generations only grow, so the sum moves
// exactly when one of them does. A table the store does not know (never the case once it is open) counts
// as changing every time, so the property is read every time rather than never.
std::optional<std::int64_t> markOf(const ChangeGenerations& generations, Tables tables) {
    std::int64_t sum = 0;
    for (std::string_view table : tables) {
        auto found = generations.find(table);
        if (found == generations.end()) return std::nullopt;
        sum += found->second;
    }
    return sum;
}

} // namespace

QCoro::Task<void> AppModel::reload() {
    co_await routed(*this, &AppModel::loadTables, this);
    // A start's first load settles what a first launch decides (the guide, or the portfolio with the guide
    // hidden) before anyone hears the model has loaded, so nothing shows that this takes away again.
    if (hasStarted() && !hasLoaded()) routeFirstLaunch();
    setHasLoaded(true);
}

bool AppModel::isStale(std::string_view property, const std::optional<std::int64_t>& mark) const {
    if (!mark) return true;
    auto found = readMarks_.find(property);
    return found == readMarks_.end() || found->second != *mark;
}

void AppModel::noteRead(std::string_view property, const std::optional<std::int64_t>& mark) {
    if (mark) {
        readMarks_.insert_or_assign(std::string(property), *mark);
    } else {
        readMarks_.erase(std::string(property));
    }
}

void AppModel::forgetRead(std::string_view property) {
    if (readMarks_.empty()) return;
    // A property's marks are its name, or its name and a part ("entries.counts").
    auto at = readMarks_.lower_bound(property);
    while (at != readMarks_.end() && at->first.starts_with(property) &&
           (at->first.size() == property.size() || at->first[property.size()] == '.')) {
        at = readMarks_.erase(at);
    }
}

// One read at a time, in this order; each result is assigned before the next read starts. A table whose
// generation did not move since it was last read is not read.
QCoro::Task<void> AppModel::loadTables() {
    QThreadPool* pool = workers();
    const std::shared_ptr<PortfolioStore> db = store();
    const ChangeGenerations generations =
        co_await onWorker(pool, &PortfolioStore::fetchChangeGenerations, db);
    const auto mark = [&generations](Tables tables) { return markOf(generations, tables); };

    const auto entryRecordsMark = mark(entryRecordTables);
    const auto entryCountsMark = mark(entryCountTables);
    const auto briefCountsMark = mark({"roadmapItem"});
    bool waitingFromHeld = false;
    if (isStale("entries.records", entryRecordsMark)) {
        auto entries = co_await onWorker(pool, &PortfolioStore::fetchPortfolioEntries, db);
        // The first read: the entries with the counts the sidebar shows, before the long read of the
        // recommendations themselves (whose waiting counts the entries carry).
        if (!hasReadRecommendations()) {
            const std::int64_t parked = co_await onWorker(pool, &parkedCount, db);
            parkedBeforeRead_ = parked;
        }
        setEntries(std::move(entries));
        noteRead("entries.records", entryRecordsMark);
        noteRead("entries.counts", entryCountsMark);
        noteRead("entries.briefCounts", briefCountsMark);
    } else if (isStale("entries.counts", entryCountsMark)) {
        if (isStale("entries.briefCounts", briefCountsMark)) {
            // Only the counts can differ: read them alone.
            auto counts = co_await onWorker(pool, &PortfolioStore::fetchPortfolioEntryCounts, db);
            applyEntryCounts(counts);
            noteRead("entries.counts", entryCountsMark);
            noteRead("entries.briefCounts", briefCountsMark);
        } else {
            // Only the recommendations moved: the waiting counts follow from them once they are loaded.
            waitingFromHeld = true;
        }
    }

    // Recommendations and findings: what the screens show of them, with their counts (AppModelHistory.cpp).
    const auto recommendationsMark = mark({"recommendation"});
    bool citesOtherEvidence = false;
    if (isStale("recommendations", recommendationsMark)) {
        citesOtherEvidence = co_await loadRecommendations(recommendationsMark);
    }
    if (waitingFromHeld) {
        applyWaitingCounts();
        noteRead("entries.counts", entryCountsMark);
    }
    const auto findingsMark = mark({"finding"});
    const bool findingsStale = isStale("findings", findingsMark);
    if (findingsStale || citesOtherEvidence) co_await loadFindings(findingsMark, findingsStale);
    const auto runsMark = mark({"productRun"});
    if (isStale("runs", runsMark)) {
        auto runs = co_await onWorker(pool, &PortfolioStore::fetchRecentRuns, db, recentRunsLimit);
        setRuns(std::move(runs));
        noteRead("runs", runsMark);
    }
    const auto briefsMark = mark({"designBrief"});
    if (isStale("briefs", briefsMark)) {
        auto briefs = co_await onWorker(pool, static_cast<std::vector<DesignBrief> (PortfolioStore::*)()>(&PortfolioStore::fetchBriefs), db);
        setBriefs(std::move(briefs));
        noteRead("briefs", briefsMark);
    }
    const auto reExplorationsMark = mark({"reExploration"});
    if (isStale("reExplorations", reExplorationsMark)) {
        auto reExplorations = co_await onWorker(pool, &PortfolioStore::fetchReExplorations, db);
        setReExplorations(std::move(reExplorations));
        noteRead("reExplorations", reExplorationsMark);
    }
    const auto themesMark = mark({"userTheme"});
    if (isStale("themes", themesMark)) {
        auto themes = co_await onWorker(pool, static_cast<std::vector<UserTheme> (PortfolioStore::*)()>(&PortfolioStore::fetchThemes), db);
        setThemes(std::move(themes));
        noteRead("themes", themesMark);
    }
    const auto voiceItemsMark = mark({"userVoiceItem"});
    if (isStale("voiceItems", voiceItemsMark)) {
        auto voiceItems = co_await onWorker(pool, static_cast<std::vector<UserVoiceItem> (PortfolioStore::*)(std::int64_t)>(&PortfolioStore::fetchVoiceItems), db, voiceItemsLimit);
        setVoiceItems(std::move(voiceItems));
        noteRead("voiceItems", voiceItemsMark);
    }
    const auto syncStatesMark = mark({"surfaceSyncState"});
    if (isStale("syncStates", syncStatesMark)) {
        auto syncStates = co_await onWorker(pool, &PortfolioStore::fetchSurfaceSyncStates, db);
        setSyncStates(std::move(syncStates));
        noteRead("syncStates", syncStatesMark);
    }
    const auto appStoreConnectSettingsMark = mark({"appStoreConnectSettings"});
    if (isStale("appStoreConnectSettings", appStoreConnectSettingsMark)) {
        auto appStoreConnectSettings = co_await onWorker(pool, &PortfolioStore::fetchAppStoreConnectSettings, db);
        setAppStoreConnectSettings(std::move(appStoreConnectSettings));
        noteRead("appStoreConnectSettings", appStoreConnectSettingsMark);
    }
    const auto screensMark = mark({"screenCapture"});
    if (isStale("screens", screensMark)) {
        auto screens = co_await onWorker(pool, static_cast<std::vector<ScreenCapture> (PortfolioStore::*)()>(&PortfolioStore::fetchScreenCaptures), db);
        setScreens(std::move(screens));
        noteRead("screens", screensMark);
    }
    const auto captureStatesMark = mark({"surfaceCaptureState"});
    if (isStale("captureStates", captureStatesMark)) {
        auto captureStates = co_await onWorker(pool, &PortfolioStore::fetchCaptureStates, db);
        setCaptureStates(std::move(captureStates));
        noteRead("captureStates", captureStatesMark);
    }
    const auto reviewsMark = mark({"experienceReview"});
    if (isStale("reviews", reviewsMark)) {
        auto reviews = co_await onWorker(pool, static_cast<std::vector<ExperienceReview> (PortfolioStore::*)()>(&PortfolioStore::fetchExperienceReviews), db);
        setReviews(std::move(reviews));
        noteRead("reviews", reviewsMark);
    }
    const auto digestsMark = mark({"portfolioDigest"});
    if (isStale("digests", digestsMark)) {
        auto digests = co_await onWorker(pool, &PortfolioStore::fetchDigests, db, digestsLimit);
        setDigests(std::move(digests));
        noteRead("digests", digestsMark);
    }
    const auto digestScheduleMark = mark({"digestSchedule"});
    if (isStale("digestSchedule", digestScheduleMark)) {
        auto digestSchedule = co_await onWorker(pool, &PortfolioStore::fetchDigestSchedule, db);
        setDigestSchedule(std::move(digestSchedule));
        noteRead("digestSchedule", digestScheduleMark);
    }
    const auto competitorsMark = mark({"competitor"});
    if (isStale("competitors", competitorsMark)) {
        auto competitors = co_await onWorker(pool, static_cast<std::vector<Competitor> (PortfolioStore::*)()>(&PortfolioStore::fetchCompetitors), db);
        setCompetitors(std::move(competitors));
        noteRead("competitors", competitorsMark);
    }
    const auto releasesMark = mark({"release"});
    if (isStale("releases", releasesMark)) {
        auto releases = co_await onWorker(pool, static_cast<std::vector<Release> (PortfolioStore::*)()>(&PortfolioStore::fetchReleases), db);
        setReleases(std::move(releases));
        noteRead("releases", releasesMark);
    }
    const auto roadmapItemsMark = mark({"roadmapItem"});
    if (isStale("roadmapItems", roadmapItemsMark)) {
        auto roadmapItems = co_await onWorker(pool, &PortfolioStore::fetchRoadmapItems, db);
        setRoadmapItems(std::move(roadmapItems));
        noteRead("roadmapItems", roadmapItemsMark);
    }
    const auto outcomesMark = mark({"workOutcome"});
    if (isStale("outcomes", outcomesMark)) {
        auto outcomes = co_await onWorker(pool, static_cast<std::vector<WorkOutcome> (PortfolioStore::*)()>(&PortfolioStore::fetchOutcomes), db);
        setOutcomes(std::move(outcomes));
        noteRead("outcomes", outcomesMark);
    }
    const auto builderProfileMark = mark({"builderProfile"});
    if (isStale("builderProfile", builderProfileMark)) {
        auto builderProfile = co_await onWorker(pool, &PortfolioStore::fetchBuilderProfile, db);
        setBuilderProfile(std::move(builderProfile));
        noteRead("builderProfile", builderProfileMark);
    }
    const auto buildStandardsMark = mark({"buildStandard"});
    if (isStale("buildStandards", buildStandardsMark)) {
        auto buildStandards = co_await onWorker(pool, &PortfolioStore::fetchBuildStandards, db);
        setBuildStandards(std::move(buildStandards));
        noteRead("buildStandards", buildStandardsMark);
    }
    const auto euPackSettingMark = mark({"standardsPack"});
    if (isStale("euPackSetting", euPackSettingMark)) {
        auto euPackSetting = co_await onWorker(pool, &PortfolioStore::fetchStandardsPack, db);
        setEuPackSetting(std::move(euPackSetting));
        noteRead("euPackSetting", euPackSettingMark);
    }
    const auto standardsReviewsMark = mark({"standardsReview"});
    if (isStale("standardsReviews", standardsReviewsMark)) {
        auto standardsReviews = co_await onWorker(pool, &PortfolioStore::fetchStandardsReviews, db);
        setStandardsReviews(std::move(standardsReviews));
        noteRead("standardsReviews", standardsReviewsMark);
    }
    const auto standardsChecksMark = mark({"standardsCheck"});
    if (isStale("standardsChecks", standardsChecksMark)) {
        auto standardsChecks = co_await onWorker(pool, &PortfolioStore::fetchStandardsChecks, db);
        setStandardsChecks(std::move(standardsChecks));
        noteRead("standardsChecks", standardsChecksMark);
    }
    const auto explorationsMark = mark({"exploration"});
    if (isStale("explorations", explorationsMark)) {
        auto explorations = co_await onWorker(pool, &PortfolioStore::fetchExplorations, db);
        setExplorations(std::move(explorations));
        noteRead("explorations", explorationsMark);
    }
    const auto segmentsMark = mark({"marketSegment"});
    if (isStale("segments", segmentsMark)) {
        auto segments = co_await onWorker(pool, &PortfolioStore::fetchSegments, db);
        setSegments(std::move(segments));
        noteRead("segments", segmentsMark);
    }
    const auto opportunitiesMark = mark({"opportunity"});
    if (isStale("opportunities", opportunitiesMark)) {
        auto opportunities = co_await onWorker(pool, &PortfolioStore::fetchOpportunities, db);
        setOpportunities(std::move(opportunities));
        noteRead("opportunities", opportunitiesMark);
    }
    const auto handoffsMark = mark({"briefHandoff"});
    if (isStale("handoffs", handoffsMark)) {
        auto handoffs = co_await onWorker(pool, &PortfolioStore::fetchHandoffs, db);
        setHandoffs(std::move(handoffs));
        noteRead("handoffs", handoffsMark);
    }
    const auto storefrontReviewsMark = mark({"storefrontReview"});
    if (isStale("storefrontReviews", storefrontReviewsMark)) {
        auto storefrontReviews = co_await onWorker(pool, static_cast<std::vector<StorefrontReview> (PortfolioStore::*)()>(&PortfolioStore::fetchStorefrontReviews), db);
        setStorefrontReviews(std::move(storefrontReviews));
        noteRead("storefrontReviews", storefrontReviewsMark);
    }
    const auto metricsMark = mark({"metricDay"});
    if (isStale("metrics", metricsMark)) {
        auto metrics = co_await onWorker(pool, static_cast<std::vector<MetricDay> (PortfolioStore::*)()>(&PortfolioStore::fetchMetricDays), db);
        setMetrics(std::move(metrics));
        noteRead("metrics", metricsMark);
    }
    const auto metricStatesMark = mark({"metricSyncState"});
    if (isStale("metricStates", metricStatesMark)) {
        auto metricStates = co_await onWorker(pool, &PortfolioStore::fetchMetricSyncStates, db);
        setMetricStates(std::move(metricStates));
        noteRead("metricStates", metricStatesMark);
    }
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
