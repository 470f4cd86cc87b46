// The digest screen's operations: writing a digest now (once at a time, the weekly one included), counting
// the researched products, and saving the weekly schedule.

#include "app/model/AIConsentNeeded.h"
#include "app/tests/BackgroundFixture.h"
#include "core/PortfolioDigest.h"
#include "core/ProductRun.h"
#include "evolution/DigestWriter.h"
#include "evolution/JobPerformer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

namespace bw::testsupport {
namespace {

using namespace std::chrono_literals;

constexpr const char* notEnoughMessage = "The digest compares products, so at least two need a finished research run.";

void addRun(PortfolioStore& store, const Uuid& productID, RunStatus status, Date startedAt) {
    ProductRun run = store.startRun(productID, RunTrigger::manual, startedAt);
    run.status = status;
    if (status != RunStatus::running) run.finishedAt = startedAt + 5min;
    store.updateRun(run);
}

struct DigestOperations : ::testing::Test {
    ModelHarness harness;
    AppModel* model = nullptr;

    void SetUp() override {
        acknowledge(harness);
        model = &harness.makeModel();
        await(model->reload());
    }

    // A digest the writer stores, as the real one does.
    std::function<PortfolioDigest()> storingDigest(std::string headline) {
        return [this, headline = std::move(headline)] {
            PortfolioDigest digest;
            digest.id = Uuid::random();
            digest.headline = headline;
            digest.createdAt = testNow;
            harness.store->insertDigest(digest);
            return digest;
        };
    }
};

// While one digest is written, a second request returns at once and the weekly check leaves it alone.
TEST_F(DigestOperations, OneDigestIsWrittenAtATime) {
    addProduct(*harness.store, "Alpha", {.succeededRunAt = testNow - 48h});
    addProduct(*harness.store, "Beta", {.succeededRunAt = testNow - 48h});
    harness.store->saveDigestSchedule(DigestSchedule::make(4, 9, true, testNow - 24h * 14));
    await(model->reload());
    harness.engines->digest = storingDigest("Focus on Alpha.");
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    harness.engines->hold = [released](const std::string& call) {
        if (call == "writeDigest") released.wait();
    };

    QCoro::Task<void> first = model->writeDigest();
    EXPECT_TRUE(model->isWritingDigest());
    await(model->writeDigest());
    *harness.clock = testNow + 24h; // the weekly slot has passed
    await(model->checkDigestDue());
    EXPECT_TRUE(model->isWritingDigest());

    release.set_value();
    await(std::move(first));
    EXPECT_EQ(countOf(harness.engines->noted(), "writeDigest"), 1);
    EXPECT_FALSE(model->isWritingDigest());
    ASSERT_EQ(model->digests().size(), 1u);
    EXPECT_EQ(model->digests().front().headline, "Focus on Alpha.");
    EXPECT_FALSE(model->errorMessage());
    EXPECT_TRUE(harness.notifier->posted.empty()); // only the weekly digest is announced
}

// Failures reach the owner and never leave the flag on; the real writer refuses a portfolio with one
// researched product before any job is sent.
TEST_F(DigestOperations, FailuresAreRoutedAndTheFlagIsCleared) {
    const Uuid alpha = addProduct(*harness.store, "Alpha", {.succeededRunAt = testNow - 48h});
    addProduct(*harness.store, "Beta");
    std::shared_ptr<int> jobsAsked = std::make_shared<int>(0);
    const JobPerformer performer(harness.store, [jobsAsked](AgentJobType) {
        ++*jobsAsked;
        return AgentProviderList{};
    });
    const DigestWriter writer(harness.store, performer);

    const struct {
        const char* name;
        std::function<PortfolioDigest()> script;
        std::optional<std::string> message;
        bool consent;
    } cases[] = {
        {"one researched product", [writer] { return writer.writeDigest(); }, notEnoughMessage, false},
        {"consent missing", []() -> PortfolioDigest { throw AIConsentNeeded(); }, "Earlier.", true},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        model->setErrorMessage("Earlier.");
        model->setConsentRequested(false);
        harness.engines->digest = item.script;
        addRun(*harness.store, alpha, RunStatus::failed, testNow - 1h); // seen only after a reload

        await(model->writeDigest());
        EXPECT_EQ(model->errorMessage(), item.message);
        EXPECT_EQ(model->consentRequested(), item.consent);
        EXPECT_FALSE(model->isWritingDigest());
        EXPECT_EQ(model->runs().front().status, RunStatus::failed);
    }
    EXPECT_EQ(*jobsAsked, 0);
    EXPECT_TRUE(model->digests().empty());

    // A retry right away proceeds.
    harness.engines->digest = storingDigest("Now with two.");
    await(model->writeDigest());
    EXPECT_EQ(model->digests().size(), 1u);
}

// Distinct products with a succeeded run among the 200 most recent runs.
TEST_F(DigestOperations, ResearchedProductsCountEachProductOnceAmongRecentRuns) {
    const Uuid alpha = addProduct(*harness.store, "Alpha");
    const Uuid beta = addProduct(*harness.store, "Beta");
    const Uuid gamma = addProduct(*harness.store, "Gamma");
    const Uuid delta = addProduct(*harness.store, "Delta");
    addRun(*harness.store, alpha, RunStatus::succeeded, testNow - 300h);
    for (const RunStatus status : {RunStatus::failed, RunStatus::interrupted, RunStatus::running}) {
        addRun(*harness.store, gamma, status, testNow - 10h);
    }
    addRun(*harness.store, beta, RunStatus::succeeded, testNow - 9h);
    addRun(*harness.store, beta, RunStatus::succeeded, testNow - 8h);
    await(model->reload());
    EXPECT_EQ(model->researchedProductCount(), 2);

    // Alpha's only success falls out of the 200 most recent runs.
    for (int index = 0; index < 196; ++index) addRun(*harness.store, delta, RunStatus::failed, testNow - 200h + index * 1min);
    await(model->reload());
    ASSERT_EQ(model->runs().size(), 200u);
    EXPECT_EQ(model->researchedProductCount(), 1);
}

TEST_F(DigestOperations, SavingTheScheduleStoresItAndShowsWhatIsStored) {
    const DigestSchedule schedule = DigestSchedule::make(6, 17, true, testNow);
    ASSERT_NE(harness.store->fetchDigestSchedule(), schedule); // no row yet
    await(model->saveDigestSchedule(schedule));
    EXPECT_EQ(harness.store->fetchDigestSchedule(), schedule);
    EXPECT_EQ(model->digestSchedule(), schedule);
    EXPECT_FALSE(model->errorMessage());
}

} // namespace
} // namespace bw::testsupport
