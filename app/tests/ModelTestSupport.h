#pragma once

// The model over a real database in a private folder, with a settings file, an in-memory keyring, fixed
// time and scripted engines, so tests neither wait nor touch the user's files.

#include "agents/AgentProvider.h"
#include "app/model/AppEnvironment.h"
#include "app/model/AppModel.h"
#include "app/model/ModelEngines.h"
#include "base/Date.h"
#include "app/model/BackgroundWork.h"
#include "core/JobPreview.h"
#include "core/PortfolioDigest.h"
#include "core/PortfolioEntry.h"
#include "core/ExperienceReview.h"
#include "core/ProductRun.h"
#include "core/HandoffBuilder.h"
#include "core/StandardsCheck.h"
#include "core/StandardsReview.h"
#include "core/ProductDraft.h"
#include "core/StoredRecords.h"
#include "store/PortfolioStore.h"

#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace bw::testsupport {

// How often `call` appears in a list of recorded calls.
inline int countOf(const std::vector<std::string>& calls, const std::string& call) {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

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
class FakeEngines : public UnavailableEngines {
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

    // The research run and the periodic work: each call is noted in `calls` ("name" or "name:product").
    ProductRun runProduct(const PortfolioEntry& entry, RunTrigger trigger, const std::function<void()>& changed,
                          std::stop_token) override {
        note("run:" + entry.product.name);
        if (!run) throw AgentError::failed("No run in this test.");
        return run(entry, trigger, changed);
    }
    std::optional<Date> limitedUntil() override {
        note("limitedUntil");
        if (limitedFails) throw AgentError::failed("The ledger is unreadable.");
        return limited;
    }
    void syncKnowledge(const PortfolioEntry& entry, Date, std::stop_token) override {
        note("syncKnowledge:" + entry.product.name);
    }
    void syncReviews(const PortfolioEntry& entry, std::stop_token) override {
        note("syncReviews:" + entry.product.name);
        if (reviewSync) reviewSync(entry);
    }
    void syncMeasurements(const PortfolioEntry& entry, std::stop_token) override {
        note("syncMeasurements:" + entry.product.name);
    }
    void refreshRoadmap(const PortfolioEntry& entry, Date, std::stop_token) override {
        note("refreshRoadmap:" + entry.product.name);
    }
    bool hasNewResearch(std::optional<Date>) override {
        note("hasNewResearch");
        return newResearch;
    }
    PortfolioDigest writeDigest(std::stop_token) override {
        note("writeDigest");
        if (!digest) throw AgentError::failed("No digest in this test.");
        return digest();
    }
    void researchSegment(const MarketSegment& segment, const Uuid&,
                         const std::function<void(SegmentResearchStage)>& stage, std::stop_token) override {
        if (research) research(segment, stage);
    }
    std::optional<std::vector<std::uint8_t>> findIcon(const PortfolioEntry& entry, std::stop_token) override {
        note("findIcon:" + entry.product.name);
        if (icon) return icon(entry);
        return std::nullopt;
    }

    // Handoffs, standards reviews and checks: noted as "pollHandoffs", "pollReviews", "sendHandoff",
    // "sendStandardsReview", "checkStandards:product" and "measureOutcomes"; scripted below.
    std::vector<BriefHandoff> sendHandoff(const DesignBrief& brief,
                                          const std::vector<CodeLocation>& locations) override {
        note("sendHandoff");
        if (!handoffSend) throw AgentError::failed("No handoff in this test.");
        return handoffSend(brief, locations);
    }
    bool checkHandoffCompletions(Date now) override {
        note("pollHandoffs");
        return handoffPoll ? handoffPoll(now) : false;
    }
    std::vector<StandardsReview> sendStandardsReview(const Uuid& productID, const std::string& productName,
                                                     const std::vector<CodeLocation>& locations,
                                                     Date sentAt) override {
        note("sendStandardsReview");
        if (!reviewSend) throw AgentError::failed("No review in this test.");
        return reviewSend(productID, productName, locations, sentAt);
    }
    bool checkReviewCompletions(Date now) override {
        note("pollReviews");
        return reviewPoll ? reviewPoll(now) : false;
    }
    StandardsCheck checkStandards(const PortfolioEntry& entry, const std::vector<std::filesystem::path>& folders,
                                  Date now, std::stop_token) override {
        note("checkStandards:" + entry.product.name);
        if (standards) return standards(entry, folders, now);
        return StandardsCheck{Uuid::random(), entry.id(), {}, {}, now};
    }
    void measureOutcomes(Date now) override {
        note("measureOutcomes");
        if (measureFails) throw AgentError::failed("The outcomes couldn't be measured.");
        if (measure) measure(now);
    }

    // Storefront, growth and competitors: noted as "collectScreens:product", "reviewStorefront:product",
    // "suggestGrowth:product" and "findCompetitors:product", then handed to `productWork` (which may throw).
    void collectScreens(const PortfolioEntry& entry, std::stop_token) override {
        productJob("collectScreens:" + entry.product.name, entry);
    }
    void reviewStorefront(const PortfolioEntry& entry, std::stop_token) override {
        productJob("reviewStorefront:" + entry.product.name, entry);
    }
    void suggestGrowth(const PortfolioEntry& entry, std::stop_token) override {
        productJob("suggestGrowth:" + entry.product.name, entry);
    }
    void findCompetitors(const PortfolioEntry& entry, std::stop_token) override {
        productJob("findCompetitors:" + entry.product.name, entry);
    }
    void productJob(const std::string& call, const PortfolioEntry& entry) {
        note(call);
        std::function<void(const std::string&, const PortfolioEntry&)> work;
        {
            std::lock_guard lock(mutex);
            work = productWork;
        }
        if (work) work(call, entry);
    }

    // Screens and experience reviews: noted as "importScreenshots" and "reviewExperience:product"; scripted
    // below (no import script throws, no review script finds nothing).
    ScreenImport importScreenshots(const std::vector<std::vector<std::uint8_t>>& images,
                                   const Surface& surface) override {
        note("importScreenshots");
        if (!screenImport) throw AgentError::failed("No screenshots in this test.");
        return screenImport(images, surface);
    }
    std::optional<ExperienceReview> reviewExperience(const PortfolioEntry& entry, std::stop_token) override {
        note("reviewExperience:" + entry.product.name);
        if (experienceReview) return experienceReview(entry);
        return std::nullopt;
    }

    void note(std::string call) {
        std::function<void(const std::string&)> holding;
        {
            std::lock_guard lock(mutex);
            calls.push_back(call);
            holding = hold;
        }
        if (holding) holding(call);
    }
    std::vector<std::string> noted() {
        std::lock_guard lock(mutex);
        return calls;
    }

    EngineContext context;
    std::mutex mutex;
    std::vector<AgentJobType> routed;
    std::vector<AgentJobType> previewed;
    std::vector<std::shared_ptr<const AgentProvider>> providers;
    JobPreview previewAnswer;
    std::vector<std::string> calls;
    // Called on the worker thread after each noted call; a test holds a call there until it lets it go.
    std::function<void(const std::string& call)> hold;
    // Scripts; a missing one throws (run, digest) or answers nothing.
    std::function<ProductRun(const PortfolioEntry&, RunTrigger, const std::function<void()>&)> run;
    std::optional<Date> limited;
    bool limitedFails = false;
    // What the review sync does besides noting its call (on a worker).
    std::function<void(const PortfolioEntry&)> reviewSync;
    bool newResearch = true;
    std::function<PortfolioDigest()> digest;
    std::function<StandardsCheck(const PortfolioEntry&, const std::vector<std::filesystem::path>&, Date)> standards;
    std::function<std::vector<BriefHandoff>(const DesignBrief&, const std::vector<CodeLocation>&)> handoffSend;
    std::function<bool(Date)> handoffPoll;
    std::function<std::vector<StandardsReview>(const Uuid&, const std::string&, const std::vector<CodeLocation>&,
                                               Date)>
        reviewSend;
    std::function<bool(Date)> reviewPoll;
    bool measureFails = false;
    // Measures the due outcomes (a real tracker, say); nothing is measured without it.
    std::function<void(Date)> measure;
    std::function<void(const MarketSegment&, const std::function<void(SegmentResearchStage)>&)> research;
    std::function<std::optional<std::vector<std::uint8_t>>(const PortfolioEntry&)> icon;
    std::function<void(const std::string& call, const PortfolioEntry&)> productWork;
    std::function<ScreenImport(const std::vector<std::vector<std::uint8_t>>&, const Surface&)> screenImport;
    std::function<std::optional<ExperienceReview>(const PortfolioEntry&)> experienceReview;
};

// A scheduler fired by hand: `fire` runs one pass; `finished` tells whether the last pass reported its end.
class ManualPassScheduler final : public PassScheduler {
public:
    void schedule(Work given) override {
        ++scheduled;
        work = std::move(given);
    }
    void fire() {
        finished = false;
        work([this] { finished = true; });
    }

    int scheduled = 0;
    bool finished = false;
    Work work;
};

// Notices outside the window, as posted.
class RecordingNotifier final : public Notifier {
public:
    void post(const std::string& title, const std::string& body) override { posted.emplace_back(title, body); }
    std::vector<std::pair<std::string, std::string>> posted;
};

struct ModelHarness {
    QTemporaryDir folder;
    std::shared_ptr<PortfolioStore> store;
    std::shared_ptr<Date> clock = std::make_shared<Date>(testNow);
    std::shared_ptr<SecretStore> secrets = std::make_shared<InMemorySecretStore>();
    FakeEngines* engines = nullptr; // owned by the model
    ManualPassScheduler* scheduler = nullptr; // owned by the model, made at its start
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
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

namespace detail {

// Awaits the task and keeps its result or what it threw, so that the waiting loop always ends.
template <class T>
QCoro::Task<void> keepOutcome(QCoro::Task<T> task, std::optional<T>* value, std::exception_ptr* failure) {
    try {
        T result = co_await std::move(task);
        value->emplace(std::move(result));
    } catch (...) {
        *failure = std::current_exception();
    }
}

inline QCoro::Task<void> keepOutcome(QCoro::Task<void> task, std::exception_ptr* failure) {
    try {
        co_await std::move(task);
    } catch (...) {
        *failure = std::current_exception();
    }
}

} // namespace detail

// Runs the event loop until the task ends; answers its result or throws what it threw.
template <class T>
T await(QCoro::Task<T>&& task) {
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor(detail::keepOutcome(std::move(task), &failure));
        if (failure) std::rethrow_exception(failure);
    } else {
        std::optional<T> value;
        QCoro::waitFor(detail::keepOutcome(std::move(task), &value, &failure));
        if (failure) std::rethrow_exception(failure);
        return std::move(*value);
    }
}

} // namespace bw::testsupport
