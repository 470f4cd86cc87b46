/*
 * Holds the observed state of the application model and the services it works with, builds both in
 * the constructor and winds them down in the destructor. Plain properties go through macro-made
 * setters that note the change and emit a signal, while entries, briefs, recommendations, icons
 * and busy sets have hand-written paths that keep derived data in step. Recommendations and their
 * index are replaced together. The products they touch gather in waitingTouched_ until the waiting
 * counts on the entries are brought up to date. Caches such as entryPlaces_ and roadmapListing_
 * are dropped on a change. Failures end up in routeError, which turns them into a consent request,
 * silence or an error message.
 */
#include "app/model/AppModel.h"

#include "agents-cli/PlanProviders.h"
#include "agents/AgentProvider.h"
#include "app/model/AIConsentNeeded.h"
#include "app/model/AIServices.h"
#include "app/model/AppEnvironment.h"
#include "app/model/BackgroundWork.h"
#include "app/model/Editor.h"
#include "app/model/HeldRecommendations.h"
#include "app/model/EngineCall.h"
#include "app/model/ModelEngines.h"
#include "app/model/OperationFrame.h"
#include "app/model/PendingWork.h"
#include "app/model/UserDefaults.h"
#include "core/AgentJob.h"
#include "core/BuildStandard.h"
#include "core/Competitor.h"
#include "core/DesignBrief.h"
#include "core/EUCompliancePack.h"
#include "core/ExperienceReview.h"
#include "core/Exploration.h"
#include "core/Finding.h"
#include "core/GrowthMetrics.h"
#include "core/HandoffBuilder.h"
#include "core/JobPreview.h"
#include "core/Opportunity.h"
#include "core/PortfolioDigest.h"
#include "core/PortfolioEntry.h"
#include "core/ProductRun.h"
#include "core/ReExploration.h"
#include "core/Recommendation.h"
#include "core/ReviewSyncState.h"
#include "core/Roadmap.h"
#include "core/RoutingSettings.h"
#include "core/ScreenCapture.h"
#include "core/StandardsCheck.h"
#include "core/StandardsReview.h"
#include "core/StorefrontReview.h"
#include "core/Theme.h"
#include "core/UsageLedger.h"
#include "core/UserVoice.h"
#include "core/WorkOutcome.h"
#include "platform/HttpSession.h"
#include "store/PortfolioStore.h"
#include "store/RecommendationOrder.h"
#include "store/ScreenLibrary.h"

#include <QImage>
#include <QThreadPool>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <iterator>
#include <set>
#include <utility>

namespace bw {

// The values behind the getters. The property macros reach a field by the property's own name, so
// renaming a field here means renaming the property and its signal too.
struct AppModel::State {
    std::vector<PortfolioEntry> entries{};
    Route route{};
    std::optional<SurfaceKind> platformFilter{};
    PortfolioLayout layout{PortfolioLayout::grid};
    std::optional<Editor> editor{};
    std::optional<PortfolioEntry> pendingDeletion{};
    std::optional<std::string> errorMessage{};
    std::optional<std::string> notice{};
    // A title is present from the start, so setNotice on its own shows under "Draft saved" unless
    // showNotice or setNoticeTitle has put another there.
    std::string noticeTitle{"Draft saved"};
    std::optional<PortfolioEntry> pendingDraft{};
    JobPreview jobPreview{};
    bool hasLoaded{false};
    // Filled from the defaults when the model is built. The consent gate reads the defaults and
    // not this field, so setting this alone does not open the gate.
    bool setupAcknowledged{false};
    bool setupHidden{false};
    bool consentRequested{false};
    std::vector<AIConnection> connections{};
    AvailabilityMap availability{};
    UsageMap usage{};
    std::vector<AgentJob> recentJobs{};
    // One of the busy sets: ids with an operation under way. These sets are changed one id at a
    // time through insertBusyID and clearBusyID, which find the field by its BusySet value.
    IDSet draftingProducts{};
    std::vector<Recommendation> recommendations{};
    // The index over recommendations, holding positions-by-date, products and proposed counts for
    // lookups. It must be changed in the same step as the list, since lookups in the list rely on
    // it.
    HeldRecommendations heldRecommendations{};
    std::vector<Finding> findings{};
    std::vector<ProductRun> runs{};
    std::vector<Uuid> queuedRuns{};
    std::optional<Recommendation> selectedRecommendation{};
    // Held whole and never changed in place: a page showing a brief holds it (and so the list) while the list
    // is replaced, and a brief an AI wrote may hold megabytes of text that a copy would have to fault in.
    std::shared_ptr<const std::vector<DesignBrief>> briefs = std::make_shared<const std::vector<DesignBrief>>();
    std::vector<ReExploration> reExplorations{};
    // Ids of recommendations; pruneSelection drops those the index no longer knows.
    IDSet selection{};
    std::optional<PendingBrief> pendingBrief{};
    std::optional<EvidenceCheck> pendingEvidenceCheck{};
    bool isWritingBrief{false};
    std::optional<BriefProgress> briefProgress{};
    IDSet reExploring{};
    std::vector<UserTheme> themes{};
    std::vector<UserVoiceItem> voiceItems{};
    std::vector<SurfaceSyncState> syncStates{};
    std::optional<AppStoreConnectSettings> appStoreConnectSettings{};
    IDSet syncingProducts{};
    std::vector<ScreenCapture> screens{};
    std::vector<SurfaceCaptureState> captureStates{};
    std::vector<ExperienceReview> reviews{};
    IDSet capturingProducts{};
    IDSet reviewingProducts{};
    std::vector<PortfolioDigest> digests{};
    DigestSchedule digestSchedule{};
    bool isWritingDigest{false};
    RoutingSettings routingSettings{};
    std::vector<JobRoute> jobRoutes{};
    std::vector<ConnectionLimit> limits{};
    std::vector<Competitor> competitors{};
    IDSet findingCompetitors{};
    std::vector<Release> releases{};
    std::vector<RoadmapItem> roadmapItems{};
    std::vector<WorkOutcome> outcomes{};
    IconMap icons{};
    std::optional<BuilderProfile> builderProfile{};
    std::vector<BuildStandard> buildStandards{};
    StandardsPackSetting euPackSetting{};
    std::optional<PendingMarketQuestion> pendingMarket{};
    std::vector<StandardsReview> standardsReviews{};
    std::vector<StandardsCheck> standardsChecks{};
    IDSet checkingStandards{};
    std::optional<StandardsBatch> standardsBatch{};
    AttemptDates lastStandardsAttempt{};
    std::vector<Exploration> explorations{};
    std::vector<MarketSegment> segments{};
    std::vector<Opportunity> opportunities{};
    IDSet mappingExplorations{};
    IDSet researchingExplorations{};
    ResearchProgressMap researchProgress{};
    IDSet briefingOpportunities{};
    bool isLookingAcross{false};
    std::vector<BriefHandoff> handoffs{};
    std::vector<StorefrontReview> storefrontReviews{};
    IDSet reviewingStorefront{};
    std::vector<MetricDay> metrics{};
    std::vector<MetricSyncState> metricStates{};
    IDSet findingGrowth{};
    std::optional<Date> lastDigestAttempt{};
    IconAttemptMap iconAttempts{};
    TriggerMap queuedTriggers{};
    bool isProcessingQueue{false};
    bool hasStarted{false};
    ProviderSet savedKeys{};
    AccountSet savedStoreKeys{};
};

// What the model works with, as opposed to what it shows. Fields are destroyed in reverse order of
// declaration, so the workers go first and the store, which the others may still use, goes last.
// The constructor fills the fields by position, so a field added or moved here must be matched
// there.
struct AppModel::Services {
    std::shared_ptr<PortfolioStore> store;
    Clock clock;
    UserDefaults defaults;
    std::string homeFolder;
    ApplicationFacts facts;
    AIServices services;
    ScreenLibrary library;
    std::unique_ptr<ModelEngines> engines;
    std::shared_ptr<Notifier> notifier;
    std::function<std::unique_ptr<PassScheduler>(QObject*)> makeScheduler;
    // Null until installPassScheduler makes it with makeScheduler, so passScheduler() can return
    // null before that.
    std::unique_ptr<PassScheduler> scheduler;
    // Asked to stop when the model goes, so a research run under way ends where it stands.
    std::stop_source stop;
    // Declared last, so it is destroyed first: work still running finishes before what it uses goes.
    std::unique_ptr<WorkerPool> workers;
};

namespace {

// The given library, else the default one, else a new private folder in the temporary directory. When not
// even that can be made, a folder that cannot exist: saving a screen then fails with its error, and the
// model is still built.
ScreenLibrary chooseLibrary(const std::optional<ScreenLibrary>& given) {
    // A library that was passed in is used as it is, with neither the default nor the fallback
    // tried.
    if (given) return *given;
    try {
        return ScreenLibrary::defaultLibrary();
    } catch (const ScreenLibraryError&) {
    }
    // Only a ScreenLibraryError leads on to the next choice. Any other exception leaves this
    // function and so the model's constructor.
    try {
        return ScreenLibrary::fallbackLibrary();
    } catch (const ScreenLibraryError&) {
        return ScreenLibrary(std::filesystem::path("/nonexistent/BrackenwrightScreens"));
    }
}

// An explicit folder wins over the environment. With neither a given folder nor HOME the result is
// an empty string, which callers of homeFolder() must expect.
std::string homeFolderOf(const std::string& given) {
    if (!given.empty()) return given;
    const char* home = std::getenv("HOME");
    // getenv returns null for a variable that is not set, and a std::string may not be built from
    // null.
    return home ? std::string(home) : std::string();
}

// Assigns when the value differs; true when it did.
template <class T>
bool assignIfChanged(T& current, T&& value) {
    // Both parameters deduce the same T, so passing a named variable without std::move does not
    // compile. When the values are equal the new one is left unmoved and the caller sends no
    // signal.
    if (current == value) return false;
    current = std::move(value);
    return true;
}

} // namespace

// A default AppEnvironment leaves the optional parts unset, and the main constructor then picks
// its own for those it checks, such as the transport, the engines and the notifier.
AppModel::AppModel(std::shared_ptr<PortfolioStore> store, QObject* parent)
    : AppModel(std::move(store), AppEnvironment{}, parent) {}

AppModel::AppModel(std::shared_ptr<PortfolioStore> store, AppEnvironment environment, QObject* parent)
    : QObject(parent), state_(std::make_unique<State>()) {
    // The roadmap's listing is made from these lists: it is dropped before anyone else hears of a change to them.
    for (auto signal : {&AppModel::briefsChanged, &AppModel::roadmapItemsChanged, &AppModel::recommendationsChanged,
                        &AppModel::entriesChanged}) {
        // Qt runs directly connected slots in the order they were connected. Connecting here,
        // before outside code can hold the model, makes the cache empty by the time a later slot
        // asks for the listing.
        connect(this, signal, this, [this] { roadmapListing_.reset(); });
    }
    for (auto signal : {&AppModel::briefsChanged, &AppModel::roadmapItemsChanged}) {
        // The lanes depend on fewer lists than the listing does, so a change of entries or
        // recommendations leaves them standing.
        connect(this, signal, this, [this] { roadmapLanes_.reset(); });
    }
    // The places of each lineage's roadmap item, outcome and handoffs likewise, with theirs.
    for (auto signal : {&AppModel::roadmapItemsChanged, &AppModel::outcomesChanged, &AppModel::handoffsChanged}) {
        // This clears on three signals, so one change can make the places be worked out again even
        // when only one of the three lists moved.
        connect(this, signal, this, [this] { lineagePlaces_.reset(); });
    }
    // Written straight into the state and not through the setters: nobody can be connected yet, so
    // there is no one to notify.
    state_->setupAcknowledged = environment.defaults.boolValue(DefaultsKey::setupAcknowledged);
    state_->setupHidden = environment.defaults.boolValue(DefaultsKey::setupHidden);

    // Copied into both the factory and the services below, so it must not be moved into the first
    // of them.
    const APIKeyStore keys{environment.keyService, environment.secrets};
    std::shared_ptr<HttpSession> transport = environment.transport ? environment.transport : defaultHttpSession();
    PlanProviderMaker planProviders = environment.planProviders ? environment.planProviders : planProviderMaker();
    // Shared and const, so holders of the factory use one and the same object and cannot alter it.
    auto factory = std::make_shared<const ProviderFactory>(keys, std::move(transport), std::move(planProviders),
                                                           environment.addresses);
    AIServices services{store, keys, std::move(factory), environment.calendar, environment.storeAddresses};

    ScreenLibrary library = chooseLibrary(environment.library);
    const UserDefaults defaults = environment.defaults;
    // Built before services and library are moved into Services further down; after those moves it
    // would be handed emptied values. The check captures its own copy of the defaults because
    // environment ends with the constructor. It reads the flag at each call, so the engines refuse
    // work until setup is acknowledged and need no rebuilding afterwards.
    EngineContext context{store, services, library, [defaults] {
                              if (!defaults.boolValue(DefaultsKey::setupAcknowledged)) throw AIConsentNeeded();
                          }};
    // Assigned as a copy, since environment.clock is still needed for the model itself and is
    // moved from only when Services is built.
    context.clock = environment.clock;
    // A maker in the environment replaces the routed engines entirely, but receives the same
    // context and with it the same consent check.
    std::unique_ptr<ModelEngines> engines =
        environment.engines ? environment.engines(context) : makeRoutedEngines(context);
    std::shared_ptr<Notifier> notifier = environment.notifier ? environment.notifier : makeLogNotifier();
    auto makeScheduler = environment.passScheduler ? std::move(environment.passScheduler)
                                                   : std::function<std::unique_ptr<PassScheduler>(QObject*)>(
                                                         &makeTimerPassScheduler);

    auto workers = std::make_unique<WorkerPool>();
    // The pool gets at least one thread: a setting of 0 or -2 becomes 1, while 4 stays 4.
    workers->setMaxThreadCount(std::max(1, environment.workerThreads));

    // The values follow the order of the fields in Services. The nullptr stands for the scheduler,
    // which is made later by installPassScheduler. The store is moved only here, after the
    // services and the context above have taken theirs.
    services_ = std::unique_ptr<Services>(new Services{std::move(store), std::move(environment.clock), defaults,
                                                       homeFolderOf(environment.homeFolder), std::move(environment.facts),
                                                       std::move(services), std::move(library), std::move(engines),
                                                       std::move(notifier),
                                                       std::move(makeScheduler), nullptr, std::stop_source(),
                                                       std::move(workers)});
}

AppModel::~AppModel() {
    // Work already handed to the workers finishes before the store and the engines go; a research run
    // under way is asked to end where it stands. Operations still waiting for work are then resumed and run
    // to their end while the model is whole, any further work refused.
    services_->stop.request_stop();
    // The stop request has to come before this. Closing waits for running work, and a long
    // research run that had not been told to stop would hold up the destructor for its full
    // length. Both happen in the destructor's body, while the members are still alive.
    services_->workers->close();
}

// ---------------------------------------------------------------------------------------------------------
// Observed state.

// The getter and setter of each observed property: BW_OBSERVED notifies only on a change, BW_OBSERVED_ALWAYS
// on every assignment.
// A value assigned from outside the reload is replaced by the store's at the next reload, so the setter
// forgets the generation the property was read at (the reload notes it again after assigning).
#define BW_OBSERVED(Type, name, setter)                                                                        \
    auto AppModel::name() const -> const Type& { return state_->name; }                                       \
    void AppModel::setter(Type value) {                                                                       \
        forgetRead(#name);                                                                                    \
        if (assignIfChanged(state_->name, std::move(value))) emit name##Changed();                            \
    }

// Here an equal value is announced too, so the type needs no comparison. A slot that assigns the
// property again from its own change signal would therefore go round without end, where
// BW_OBSERVED stops at the first equal value. In both macros the property's name is passed on as
// text, for example "editor", and the hand-written setters must spell theirs out the same way.
#define BW_OBSERVED_ALWAYS(Type, name, setter)                                                                 \
    auto AppModel::name() const -> const Type& { return state_->name; }                                       \
    void AppModel::setter(Type value) {                                                                       \
        forgetRead(#name);                                                                                    \
        state_->name = std::move(value);                                                                      \
        emit name##Changed();                                                                                 \
    }

// The reference is to the live list, so it shows later changes and elements found through it go
// stale once setEntries replaces the list.
const std::vector<PortfolioEntry>& AppModel::entries() const { return state_->entries; }
// Works out which entries differ so that listeners can update only those. With A, B, C held, a new
// list A, B, C whose B has changed reports just B; the order B, A, C differs at the first position
// and reports the whole list. An equal list ends here without a signal, though the read generation
// is forgotten all the same.
void AppModel::setEntries(std::vector<PortfolioEntry> value) {
    forgetRead("entries");
    std::vector<PortfolioEntry>& held = state_->entries;
    EntriesChange change;
    // Lists of different length are not compared entry by entry: positions no longer match, so the
    // change goes out as it was built, with no entries named.
    if (value.size() == held.size()) {
        change.wholeList = false;
        for (std::size_t at = 0; at < value.size(); ++at) {
            // Position matters as well as content. Naming single entries would tell listeners
            // nothing about a reordering, so the first id out of place turns the change into a
            // whole-list one and discards the names gathered so far.
            if (value[at].id() != held[at].id()) {
                change.wholeList = true;
                change.changed.clear();
                break;
            }
            if (!(value[at] == held[at])) change.changed.push_back(value[at].id());
        }
        if (!change.wholeList && change.changed.empty()) return;
    }
    held = std::move(value);
    // Dropped before the signals go out, because a slot may call findEntry and would otherwise get
    // positions from the old list.
    entryPlaces_.reset();
    // The counts came with the entries.
    waitingTouched_ = RecommendationsChange{.wholeList = false, .products = {}};
    notifyEntriesChanged(change);
}

// Two signals for one change: the plain one for those who only need to know, then one with the
// details. The roadmap listing hangs on the first, so it is already dropped when slots of the
// second run.
void AppModel::notifyEntriesChanged(const EntriesChange& change) {
    emit entriesChanged();
    emit entriesChangedIn(change);
}

// Looks an entry up by product id through a map of positions, built at the first call after the
// list was replaced and reused until the next replacement. The count methods change entries in
// place without moving them, so the map stays right. The result is null for an unknown product,
// and otherwise points into the list and must not be kept past setEntries.
const PortfolioEntry* AppModel::findEntry(const Uuid& productID) const {
    const std::vector<PortfolioEntry>& held = state_->entries;
    if (!entryPlaces_) {
        entryPlaces_.emplace();
        entryPlaces_->reserve(held.size());
        for (std::size_t at = 0; at < held.size(); ++at) entryPlaces_->emplace(held[at].id(), at);
    }
    const auto found = entryPlaces_->find(productID);
    return found == entryPlaces_->end() ? nullptr : &held[found->second];
}

// The ids are in the order of the list, not sorted by id, so they are searched one by one.
bool EntriesChange::concerns(const Uuid& productID) const {
    return wholeList || std::find(changed.begin(), changed.end(), productID) != changed.end();
}

// Relies on products being sorted by id. Whoever fills a change must keep that order, or a product
// that is there may be missed.
bool RecommendationsChange::concerns(const Uuid& productID) const {
    return wholeList || std::binary_search(products.begin(), products.end(), productID);
}

// Afterwards this change covers both. A whole-list change swallows named products, and the names
// are cleared because they add nothing. Otherwise the two sorted lists are joined without repeats:
// A, C with B, C gives A, B, C, still sorted as concerns() and the next merge need.
void RecommendationsChange::merge(const RecommendationsChange& other) {
    if (wholeList || other.wholeList) {
        wholeList = true;
        products.clear();
        return;
    }
    std::vector<Uuid> both;
    both.reserve(products.size() + other.products.size());
    std::set_union(products.begin(), products.end(), other.products.begin(), other.products.end(),
                   std::back_inserter(both));
    products = std::move(both);
}

// The change is added to waitingTouched_ before the signals, so a slot that calls
// applyWaitingCounts straight away already finds these products there.
void AppModel::notifyRecommendationsChanged(const RecommendationsChange& change) {
    waitingTouched_.merge(change);
    emit recommendationsChanged();
    emit recommendationsChangedIn(change);
}

// Each line needs a State field and a signal of matching name, and BW_OBSERVED also needs a type
// that can be compared. A template type with a comma in it would be split into two macro
// arguments, so such a type has to be passed under an alias.
BW_OBSERVED(Route, route, setRoute)
BW_OBSERVED(std::optional<SurfaceKind>, platformFilter, setPlatformFilter)
BW_OBSERVED(PortfolioLayout, layout, setLayout)
BW_OBSERVED_ALWAYS(std::optional<Editor>, editor, setEditor)
BW_OBSERVED(std::optional<PortfolioEntry>, pendingDeletion, setPendingDeletion)
BW_OBSERVED(std::optional<std::string>, errorMessage, setErrorMessage)
BW_OBSERVED(std::optional<std::string>, notice, setNotice)
BW_OBSERVED(std::string, noticeTitle, setNoticeTitle)
BW_OBSERVED(std::optional<PortfolioEntry>, pendingDraft, setPendingDraft)
BW_OBSERVED(JobPreview, jobPreview, setJobPreview)
BW_OBSERVED(bool, hasLoaded, setHasLoaded)
BW_OBSERVED(bool, setupAcknowledged, setSetupAcknowledged)
BW_OBSERVED(bool, setupHidden, setSetupHidden)
BW_OBSERVED(bool, consentRequested, setConsentRequested)
BW_OBSERVED(std::vector<AIConnection>, connections, setConnections)
BW_OBSERVED(AvailabilityMap, availability, setAvailability)
BW_OBSERVED(UsageMap, usage, setUsage)
BW_OBSERVED(std::vector<AgentJob>, recentJobs, setRecentJobs)
BW_OBSERVED(IDSet, draftingProducts, setDraftingProducts)
BW_OBSERVED(std::vector<Finding>, findings, setFindings)
BW_OBSERVED(std::vector<ProductRun>, runs, setRuns)
BW_OBSERVED(std::vector<Uuid>, queuedRuns, setQueuedRuns)
BW_OBSERVED(std::optional<Recommendation>, selectedRecommendation, setSelectedRecommendation)
BW_OBSERVED(std::vector<ReExploration>, reExplorations, setReExplorations)
BW_OBSERVED(IDSet, selection, setSelection)
BW_OBSERVED_ALWAYS(std::optional<PendingBrief>, pendingBrief, setPendingBrief)
BW_OBSERVED_ALWAYS(std::optional<EvidenceCheck>, pendingEvidenceCheck, setPendingEvidenceCheck)
BW_OBSERVED(bool, isWritingBrief, setIsWritingBrief)
BW_OBSERVED(std::optional<BriefProgress>, briefProgress, setBriefProgress)
BW_OBSERVED(IDSet, reExploring, setReExploring)
BW_OBSERVED(std::vector<UserTheme>, themes, setThemes)
BW_OBSERVED(std::vector<UserVoiceItem>, voiceItems, setVoiceItems)

const std::vector<DesignBrief>& AppModel::briefs() const { return *state_->briefs; }

// Puts a new list in place of the old one and leaves the old untouched, so a holder of a brief
// from sharedBrief keeps reading what it had. The cached count is dropped before the signal so
// that slots do not see the old one.
void AppModel::setBriefs(std::vector<DesignBrief> value) {
    forgetRead("briefs");
    if (*state_->briefs == value) return;
    state_->briefs = std::make_shared<const std::vector<DesignBrief>>(std::move(value));
    latestBriefCount_.reset();
    emit briefsChanged();
}

// Returns a brief that stays alive for as long as the caller holds it. One that lies in the
// current list is not copied: the pointer shares ownership of the whole list while pointing at
// that one element. A brief from anywhere else, even an equal one or one from an earlier list, is
// copied.
std::shared_ptr<const DesignBrief> AppModel::sharedBrief(const DesignBrief& brief) const {
    const std::vector<DesignBrief>& held = *state_->briefs;
    if (!held.empty() && &brief >= held.data() && &brief < held.data() + held.size())
        return std::shared_ptr<const DesignBrief>(state_->briefs, &brief);
    return std::make_shared<const DesignBrief>(brief);
}
BW_OBSERVED(std::vector<SurfaceSyncState>, syncStates, setSyncStates)
BW_OBSERVED(std::optional<AppStoreConnectSettings>, appStoreConnectSettings, setAppStoreConnectSettings)
BW_OBSERVED(IDSet, syncingProducts, setSyncingProducts)
BW_OBSERVED(std::vector<ScreenCapture>, screens, setScreens)
BW_OBSERVED(std::vector<SurfaceCaptureState>, captureStates, setCaptureStates)
BW_OBSERVED(std::vector<ExperienceReview>, reviews, setReviews)
BW_OBSERVED(IDSet, capturingProducts, setCapturingProducts)
BW_OBSERVED(IDSet, reviewingProducts, setReviewingProducts)
BW_OBSERVED(std::vector<PortfolioDigest>, digests, setDigests)
BW_OBSERVED(DigestSchedule, digestSchedule, setDigestSchedule)
BW_OBSERVED(bool, isWritingDigest, setIsWritingDigest)
BW_OBSERVED(RoutingSettings, routingSettings, setRoutingSettings)
BW_OBSERVED(std::vector<JobRoute>, jobRoutes, setJobRoutes)
BW_OBSERVED(std::vector<ConnectionLimit>, limits, setLimits)
BW_OBSERVED(std::vector<Competitor>, competitors, setCompetitors)
BW_OBSERVED(IDSet, findingCompetitors, setFindingCompetitors)
BW_OBSERVED(std::vector<Release>, releases, setReleases)
BW_OBSERVED(std::vector<RoadmapItem>, roadmapItems, setRoadmapItems)
BW_OBSERVED(std::vector<WorkOutcome>, outcomes, setOutcomes)
BW_OBSERVED(IconMap, icons, setIcons)
BW_OBSERVED(std::optional<BuilderProfile>, builderProfile, setBuilderProfile)
BW_OBSERVED(std::vector<BuildStandard>, buildStandards, setBuildStandards)
BW_OBSERVED(StandardsPackSetting, euPackSetting, setEuPackSetting)
BW_OBSERVED_ALWAYS(std::optional<PendingMarketQuestion>, pendingMarket, setPendingMarket)
BW_OBSERVED(std::vector<StandardsReview>, standardsReviews, setStandardsReviews)
BW_OBSERVED(std::vector<StandardsCheck>, standardsChecks, setStandardsChecks)
BW_OBSERVED(IDSet, checkingStandards, setCheckingStandards)
BW_OBSERVED_ALWAYS(std::optional<StandardsBatch>, standardsBatch, setStandardsBatch)
BW_OBSERVED(AttemptDates, lastStandardsAttempt, setLastStandardsAttempt)
BW_OBSERVED(std::vector<Exploration>, explorations, setExplorations)
BW_OBSERVED(std::vector<MarketSegment>, segments, setSegments)
BW_OBSERVED(std::vector<Opportunity>, opportunities, setOpportunities)
BW_OBSERVED(IDSet, mappingExplorations, setMappingExplorations)
BW_OBSERVED(IDSet, researchingExplorations, setResearchingExplorations)
BW_OBSERVED_ALWAYS(ResearchProgressMap, researchProgress, setResearchProgress)
BW_OBSERVED(IDSet, briefingOpportunities, setBriefingOpportunities)
BW_OBSERVED(bool, isLookingAcross, setIsLookingAcross)
BW_OBSERVED(std::vector<BriefHandoff>, handoffs, setHandoffs)
BW_OBSERVED(std::vector<StorefrontReview>, storefrontReviews, setStorefrontReviews)
BW_OBSERVED(IDSet, reviewingStorefront, setReviewingStorefront)
BW_OBSERVED(std::vector<MetricDay>, metrics, setMetrics)
BW_OBSERVED(std::vector<MetricSyncState>, metricStates, setMetricStates)
BW_OBSERVED(IDSet, findingGrowth, setFindingGrowth)
BW_OBSERVED(std::optional<Date>, lastDigestAttempt, setLastDigestAttempt)
BW_OBSERVED_ALWAYS(IconAttemptMap, iconAttempts, setIconAttempts)
BW_OBSERVED(TriggerMap, queuedTriggers, setQueuedTriggers)
BW_OBSERVED(bool, isProcessingQueue, setIsProcessingQueue)
BW_OBSERVED(bool, hasStarted, setHasStarted)
BW_OBSERVED(ProviderSet, savedKeys, setSavedKeys)
BW_OBSERVED(AccountSet, savedStoreKeys, setSavedStoreKeys)

#undef BW_OBSERVED
#undef BW_OBSERVED_ALWAYS

// The recommendations are observed as the others are, with their index kept alongside.
const std::vector<Recommendation>& AppModel::recommendations() const { return state_->recommendations; }

// The entry for a whole new list. The index is built from the value before it is moved away, and
// an equal list that has already been read costs no new index. Unlike replaceRecommendations, this
// forgets what the list was read at.
void AppModel::setRecommendations(std::vector<Recommendation> value) {
    forgetRead("recommendations");
    if (state_->recommendations == value && heldIndex().isRead()) return;
    HeldRecommendations index(value);
    replaceRecommendations(std::move(value), std::move(index));
}

// Takes a list with an index already made for it, and returns whether it was put in place. The
// index must describe exactly this list, as nothing here checks the two against each other.
bool AppModel::replaceRecommendations(std::vector<Recommendation> value, HeldRecommendations index) {
    // The first list is taken even when empty: it ends the wait for the recommendations to be read.
    if (state_->recommendations == value && heldIndex().isRead()) return false;
    state_->recommendations = std::move(value);
    state_->heldRecommendations = std::move(index);
    // Raised once for each change of the list, before the signals, so a slot comparing revisions
    // already sees the new number.
    ++recommendationsRevision_;
    notifyRecommendationsChanged(RecommendationsChange{});
    return true;
}

const HeldRecommendations& AppModel::heldIndex() const { return state_->heldRecommendations; }

// Maps a BusySet value to its field. It can hand out a changeable reference from a const method
// because the state lies behind a pointer; busySet passes it on as const. A new BusySet value
// needs a case both here and in emitBusyChanged.
AppModel::IDSet& AppModel::busyMember(BusySet set) const {
    switch (set) {
    case BusySet::draftingProducts: return state_->draftingProducts;
    case BusySet::syncingProducts: return state_->syncingProducts;
    case BusySet::capturingProducts: return state_->capturingProducts;
    case BusySet::reviewingProducts: return state_->reviewingProducts;
    case BusySet::findingCompetitors: return state_->findingCompetitors;
    case BusySet::checkingStandards: return state_->checkingStandards;
    case BusySet::mappingExplorations: return state_->mappingExplorations;
    case BusySet::researchingExplorations: return state_->researchingExplorations;
    case BusySet::briefingOpportunities: return state_->briefingOpportunities;
    case BusySet::reviewingStorefront: return state_->reviewingStorefront;
    case BusySet::findingGrowth: return state_->findingGrowth;
    case BusySet::reExploring: return state_->reExploring;
    }
    // Reached only with a value outside the listed cases; a reference has to be returned on that
    // path as well.
    return state_->draftingProducts;
}

const AppModel::IDSet& AppModel::busySet(BusySet set) const { return busyMember(set); }

// Applies a partial set of icons: products that are not named keep theirs. A null image removes
// the product's icon, a new or different image is stored, and removing what is not there or
// storing an equal image counts as no change. However many icons change, one signal goes out at
// the end.
void AppModel::updateIcons(IconMap changes) {
    IconMap& held = state_->icons;
    bool changed = false;
    for (auto& [productID, image] : changes) {
        const auto found = held.find(productID);
        if (image.isNull()) {
            if (found == held.end()) continue;
            held.erase(found);
        } else if (found == held.end()) {
            held.emplace(productID, std::move(image));
        } else if (found->second != image) {
            found->second = std::move(image);
        } else {
            continue;
        }
        changed = true;
    }
    if (changed) emit iconsChanged();
}

// Adds or overwrites the named attempts and keeps the rest. The signal goes out even when the new
// attempts equal the old, as with the property's setter.
void AppModel::updateIconAttempts(IconAttemptMap changes) {
    IconAttemptMap& held = state_->iconAttempts;
    for (auto& [productID, attempt] : changes) held.insert_or_assign(productID, std::move(attempt));
    emit iconAttemptsChanged();
}

// Changes the one id in place without copying the set. The signal goes out even if the id was
// already there.
void AppModel::insertBusyID(BusySet set, const Uuid& id) {
    busyMember(set).insert(id);
    emitBusyChanged(set);
}

// Clearing an id that is not in the set does no harm, but still emits.
void AppModel::clearBusyID(BusySet set, const Uuid& id) {
    busyMember(set).erase(id);
    emitBusyChanged(set);
}

void AppModel::emitBusyChanged(BusySet set) {
    switch (set) {
    case BusySet::draftingProducts: emit draftingProductsChanged(); return;
    case BusySet::syncingProducts: emit syncingProductsChanged(); return;
    case BusySet::capturingProducts: emit capturingProductsChanged(); return;
    case BusySet::reviewingProducts: emit reviewingProductsChanged(); return;
    case BusySet::findingCompetitors: emit findingCompetitorsChanged(); return;
    case BusySet::checkingStandards: emit checkingStandardsChanged(); return;
    case BusySet::mappingExplorations: emit mappingExplorationsChanged(); return;
    case BusySet::researchingExplorations: emit researchingExplorationsChanged(); return;
    case BusySet::briefingOpportunities: emit briefingOpportunitiesChanged(); return;
    case BusySet::reviewingStorefront: emit reviewingStorefrontChanged(); return;
    case BusySet::findingGrowth: emit findingGrowthChanged(); return;
    case BusySet::reExploring: emit reExploringChanged(); return;
    }
}

// To be called once the recommendations have changed, since it asks their index. The signal goes
// out only if an id was dropped: with ids 1, 2 and 3 selected and 2 gone, 1 and 3 stay and one
// signal is sent.
void AppModel::pruneSelection() {
    IDSet& selection = state_->selection;
    // The selection is a handful of ids; the recommendations may be the whole history.
    const auto dropped =
        std::erase_if(selection, [&](const Uuid& id) { return !state_->heldRecommendations.find(id); });
    if (dropped > 0) emit selectionChanged();
}

// Brings the held list in line with the store row by row. Say X, Y, Z are named as changed: X is
// stored with its old creation date and is overwritten in place, Y is stored with a new date and
// is taken out and put back at its new place, and Z is no longer stored and just leaves. The
// result says whether the list changed; countsMoved alone can cause a signal but still returns
// false.
bool AppModel::applyRecommendationChanges(const RecommendationChanges& changes,
                                          const RecommendationsChange& countsMoved) {
    std::vector<Recommendation>& held = state_->recommendations;
    HeldRecommendations& index = state_->heldRecommendations;
    bool changed = false;
    // Points into changes.rows, so the rows are copied only when they are actually placed in the
    // list.
    std::map<Uuid, const Recommendation*> stored;
    for (const Recommendation& row : changes.rows) stored.emplace(row.id, &row);
    // The products of the rows that joined, changed or left.
    std::set<Uuid> touched;

    // Each changed row is found through the index. One still stored whose place (its creation date, with its
    // id) is unchanged is replaced where it stands; the others leave and, when still stored, come back at
    // their place below.
    std::set<Uuid> placed;
    for (const Uuid& id : changes.changedIDs) {
        const HeldRecommendations::Place* place = index.find(id);
        // An id not held yet belongs to a new row, or to one that came and went in between. The
        // second loop takes in the new ones.
        if (!place) continue;
        const std::size_t at = HeldRecommendations::locate(held, id, *place);
        auto found = stored.find(id);
        if (found != stored.end() && found->second->createdAt == place->createdAt) {
            placed.insert(id);
            if (!(held[at] == *found->second)) {
                // The row may have moved to another product, so the old and the new product are
                // both noted. The old one is read from the index entry before index.add changes
                // the index.
                touched.insert(place->productID);
                touched.insert(found->second->productID);
                held[at] = *found->second;
                // The index has to be told even though the position is the same, because the
                // product or other indexed details may differ.
                index.add(held, at);
                changed = true;
            }
            continue;
        }
        // Noted before index.remove, as place was obtained from the index. If the row comes back
        // under another product, the second loop notes that one.
        touched.insert(place->productID);
        if (at < held.size()) held.erase(held.begin() + static_cast<std::ptrdiff_t>(at));
        // List and index are changed together at every step, because the next turn of the loop
        // locates its row through both.
        index.remove(id, at);
        changed = true;
    }
    // In the order the store reads them, ties included.
    for (const Recommendation& row : changes.rows) {
        // Skips rows already overwritten above and rows that are held but were not named as
        // changed. What remains are new rows and those taken out because their date moved.
        if (placed.contains(row.id) || index.find(row.id)) continue;
        // Worked out against the list as it stands now, including rows inserted in earlier turns,
        // so the position holds only until the next insertion.
        const std::size_t at = HeldRecommendations::placeFor(held, row);
        held.insert(held.begin() + static_cast<std::ptrdiff_t>(at), row);
        index.add(held, at);
        touched.insert(row.productID);
        changed = true;
    }
    // Moved counts alone leave the revision as it is, since the list itself is the same.
    if (changed) ++recommendationsRevision_;
    // A set hands its ids out in sorted order, which is what merging with countsMoved requires.
    if (changed || !countsMoved.products.empty()) {
        RecommendationsChange change{.wholeList = false, .products = std::vector<Uuid>(touched.begin(), touched.end())};
        change.merge(countsMoved);
        notifyRecommendationsChanged(change);
    }
    return changed;
}

// Sets both counts on every entry from the given map. An entry with 3 waiting and 1 brief that is
// given 3 and 2 is updated and named in the change; one given 3 and 1 is left out.
void AppModel::applyEntryCounts(const std::map<Uuid, EntryCounts>& counts) {
    // Changed in place rather than through setEntries, which would forget what the entries were read at.
    EntriesChange change{.wholeList = false, .changed = {}};
    for (PortfolioEntry& entry : state_->entries) {
        auto found = counts.find(entry.product.id);
        // A product missing from the map gets default counts, so an old count does not linger when
        // a product has nothing left to count.
        const EntryCounts count = found == counts.end() ? EntryCounts{} : found->second;
        if (entry.waitingRecommendations == count.waitingRecommendations &&
            entry.briefsInProgress == count.briefsInProgress)
            continue;
        entry.waitingRecommendations = count.waitingRecommendations;
        entry.briefsInProgress = count.briefsInProgress;
        change.changed.push_back(entry.id());
    }
    // Every waiting count has just been set, so nothing is left over for applyWaitingCounts. This
    // is done before the signal, so that products touched by a slot are kept for the next round.
    waitingTouched_ = RecommendationsChange{.wholeList = false, .products = {}};
    if (!change.changed.empty()) notifyEntriesChanged(change);
}

// Brings the waiting counts in line with the held recommendations, but only for products touched
// since the counts were last settled. The counts of briefs in progress are not touched.
void AppModel::applyWaitingCounts() {
    EntriesChange change{.wholeList = false, .changed = {}};
    // Taken and emptied in one step before any signal goes out, so a change made by a slot starts
    // a fresh record and is not wiped by this run.
    const RecommendationsChange touched = std::exchange(waitingTouched_, RecommendationsChange{.wholeList = false, .products = {}});
    // An entry whose count is already right is not named, so a touched product does not by itself
    // lead to a signal.
    const auto apply = [&](PortfolioEntry& entry) {
        const std::int64_t waiting = state_->heldRecommendations.proposed(entry.product.id);
        if (entry.waitingRecommendations == waiting) return;
        entry.waitingRecommendations = waiting;
        change.changed.push_back(entry.id());
    };
    if (touched.wholeList) {
        for (PortfolioEntry& entry : state_->entries) apply(entry);
    } else {
        // Named in the list's order, as a change of the entries names them.
        std::vector<std::size_t> places;
        // A touched product without an entry is skipped. findEntry gives a const pointer, so its
        // distance from the start of the list is used to reach the changeable entry.
        for (const Uuid& productID : touched.products) {
            if (const PortfolioEntry* found = findEntry(productID))
                places.push_back(static_cast<std::size_t>(found - state_->entries.data()));
        }
        // The products come sorted by id, the entries stand in their own order. If the lookups
        // give places 4 and 0, sorting makes the change name entry 0 first and then entry 4.
        std::sort(places.begin(), places.end());
        for (const std::size_t at : places) apply(state_->entries[at]);
    }
    if (!change.changed.empty()) notifyEntriesChanged(change);
}

// ---------------------------------------------------------------------------------------------------------
// Services.

const std::shared_ptr<PortfolioStore>& AppModel::store() const { return services_->store; }
const AIServices& AppModel::services() const { return services_->services; }
const ScreenLibrary& AppModel::library() const { return services_->library; }
const UserDefaults& AppModel::defaults() const { return services_->defaults; }
// The reference is good for as long as the model lives, as is that of notifier(); the model keeps
// ownership.
ModelEngines& AppModel::engines() const { return *services_->engines; }
QThreadPool* AppModel::workers() const { return services_->workers.get(); }
Date AppModel::now() const { return services_->clock(); }
// Work that runs long should check this token: the destructor sets it before it waits for the
// workers.
std::stop_token AppModel::stopToken() const { return services_->stop.get_token(); }
Notifier& AppModel::notifier() const { return *services_->notifier; }
PassScheduler* AppModel::passScheduler() const { return services_->scheduler.get(); }

// The first call makes the scheduler and hands it the work. Later calls do nothing, and the work
// they bring is dropped, so there is never a second scheduler running passes for one model.
void AppModel::installPassScheduler(std::function<void(std::function<void()>)> work) {
    if (services_->scheduler) return;
    services_->scheduler = services_->makeScheduler(this);
    services_->scheduler->schedule(std::move(work));
}
const std::string& AppModel::homeFolder() const { return services_->homeFolder; }

const ApplicationFacts& AppModel::applicationFacts() const { return services_->facts; }

// ---------------------------------------------------------------------------------------------------------
// The error path, notices and the consent gate.

std::string failureSentence(const std::exception_ptr& failure) {
    // The pointer must hold an exception, because rethrowing a null one is undefined. Unlike
    // routeError, this has no check for null.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Something unexpected went wrong.";
    }
}

// The place where a failure becomes something visible. A null pointer means there was no failure
// and is ignored. The specific types are caught first: a handler placed after std::exception would
// never see a type derived from it.
void AppModel::routeError(std::exception_ptr error) {
    if (!error) return;
    try {
        std::rethrow_exception(error);
    } catch (const AIConsentNeeded&) {
        setConsentRequested(true);
    } catch (const OperationCancelled&) {
        // The model is going; there is no one to tell.
    } catch (const std::exception& failure) {
        // An equal message that is still held sends no signal, so the same failure twice in a row
        // is announced once unless the message is cleared in between.
        setErrorMessage(std::string(failure.what()));
    } catch (...) {
        setErrorMessage(std::string("Something unexpected went wrong."));
    }
}

// The title is set first, because a slot on the notice's signal may read the title and would
// otherwise pair the new text with the old one.
void AppModel::showNotice(std::string title, std::string text) {
    setNoticeTitle(std::move(title));
    setNotice(std::move(text));
}

// Reads the stored setting at every call, so an acknowledgement written to the defaults takes
// effect at once. It throws rather than returning false, and routeError turns that exception into
// a request for consent.
void AppModel::requireConsent() const {
    if (!services_->defaults.boolValue(DefaultsKey::setupAcknowledged)) throw AIConsentNeeded();
}

// Consent is checked before the engines are asked, so without it the caller gets AIConsentNeeded
// and no list at all, not an empty one.
std::vector<std::shared_ptr<const AgentProvider>> AppModel::jobProviders(AgentJobType jobType) const {
    requireConsent();
    return services_->engines->routedProviders(jobType);
}

} // namespace bw
