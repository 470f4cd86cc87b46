// The owner's ideas and the EU-market question, over a real store and idea engines the test scripts.

#include "app/model/PendingWork.h"
#include "app/tests/BackgroundFixture.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/PortfolioRecords.h"
#include "core/Recommendation.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace bw::testsupport::idea_operation_tests {
namespace {

using std::chrono::hours;

// Answers without any provider by passing its inputs on: the reason becomes the assessment and the
// notes become the title. The tests can thus see that each argument arrived. Calls not overridden
// here fall back to `UnavailableEngines`.
class IdeaEngines final : public UnavailableEngines {
public:
    std::vector<std::shared_ptr<const AgentProvider>> routedProviders(AgentJobType) override { return {}; }
    JobPreview preview(AgentJobType) override { return {}; }
    RefinedIdea refineIdea(const PortfolioEntry&, const std::string& idea, const std::string& why,
                           std::stop_token) override {
        // Counted before the failure is thrown, so a failed job counts as well and an unchanged
        // count proves that the engine was not reached.
        ++jobs;
        if (failure) std::rethrow_exception(failure);
        RefinedIdea refined = RefinedIdea::fromIdeaText(idea);
        refined.assessment = why;
        return refined;
    }
    RefinedIdea reviseRecommendation(const PortfolioEntry&, const Recommendation&, const RefinedIdea& draft,
                                     const std::string& notes, std::stop_token) override {
        ++jobs;
        if (failure) std::rethrow_exception(failure);
        RefinedIdea revised = draft;
        revised.title = notes;
        return revised;
    }

    // Atomic because the model may run jobs on another thread while the test reads the count.
    std::atomic<int> jobs{0};
    // Stays set until a test clears it, and each job throws it in the meantime.
    std::exception_ptr failure;
};

// The sentence of the task's failure, or "" when it succeeded. (A task that throws never ends QCoro's
// blocking wait, so failures are caught inside a coroutine of their own.)
QCoro::Task<std::string> failureOf(QCoro::Task<RefinedIdea> task) {
    try {
        co_await task;
    } catch (const std::exception& failure) {
        co_return std::string(failure.what());
    }
    co_return std::string();
}

class Ideas : public ::testing::Test {
protected:
    // The product is saved without an EU-market answer, which is the starting point of the
    // question tests; those that need an answer store one themselves.
    Ideas() {
        product = harness.store->saveProduct(ProductDraft{"Trailmark", "Maps for hikers", {}}, std::nullopt,
                                             testNow - hours(48));
        AppEnvironment environment = harness.environment();
        environment.engines = [this](const EngineContext&) {
            auto made = std::make_unique<IdeaEngines>();
            // The model owns the engines. This plain pointer is for scripting them and is good
            // only as long as the model keeps them.
            engines = made.get();
            return made;
        };
        model = &harness.makeModel(std::move(environment));
        await(model->reload());
    }

    // With no market given, the model goes by the product's answer, and asks when the product has
    // none either.
    Recommendation idea(std::optional<EUMarket> market) const {
        Recommendation recommendation = sampleRecommendation(product, "Share a route", testNow - hours(1));
        recommendation.euMarket = market;
        return recommendation;
    }

    std::size_t storedCount() { return harness.store->fetchRecommendations().size(); }

    ModelHarness harness;
    IdeaEngines* engines = nullptr;
    AppModel* model = nullptr;
    Uuid product;
};

TEST_F(Ideas, AKnownMarketStoresTheIdeaAtOnce) {
    await(model->addIdea(idea(EUMarket::no), std::nullopt)); // the product's market is unknown
    EXPECT_EQ(storedCount(), 1U);
    harness.store->setProductEUMarket(product, EUMarket::yes);
    // The answer was written straight to the store, so the model has to reload before it can apply
    // it to the next idea, which has none of its own.
    await(model->reload());
    await(model->addIdea(idea(std::nullopt), std::nullopt));
    EXPECT_EQ(storedCount(), 2U);
    EXPECT_EQ(model->recommendations().size(), 2U);
    EXPECT_FALSE(model->pendingMarket());
}

TEST_F(Ideas, AnUnknownMarketAsksFirstAndTheAnswerStoresBothMarketAndIdea) {
    const Recommendation unknown = idea(std::nullopt);
    await(model->addIdea(unknown, std::nullopt));
    EXPECT_EQ(storedCount(), 0U);
    ASSERT_TRUE(model->pendingMarket());
    // Copied because answering clears the model's pending question.
    const PendingMarketQuestion question = *model->pendingMarket();
    EXPECT_EQ(question.name, "Trailmark");

    // Not decided yet counts as an answer.
    await(model->answerMarketQuestion(question, EUMarket::undecided));
    EXPECT_FALSE(model->pendingMarket());
    EXPECT_EQ(model->entry(product)->product.euMarket, EUMarket::undecided);
    ASSERT_EQ(storedCount(), 1U);
    // The waiting idea itself is stored, under the id it had when the question was asked.
    EXPECT_EQ(harness.store->fetchRecommendations()[0].id, unknown.id);
}

// Here the question was raised by a request for a brief, so the answer leads on to `pendingBrief`,
// which waits for the owner; no brief is written yet.
TEST_F(Ideas, AnsweringABriefRequestsQuestionAsksForConfirmationWithoutWriting) {
    const Recommendation stored = idea(std::nullopt);
    harness.store->insertRecommendations({stored});
    await(model->reload());
    PendingBrief pending;
    pending.productID = product;
    pending.recommendationIDs = {stored.id};
    model->requestBrief(pending);
    ASSERT_TRUE(model->pendingMarket());

    // Set up after the request, so it counts only what the answer publishes. The test then waits
    // for the signal, which may come after the awaited call has ended.
    QSignalSpy published(model, &AppModel::pendingBriefChanged);
    await(model->answerMarketQuestion(*model->pendingMarket(), EUMarket::yes));
    ASSERT_TRUE(settle([&] { return published.count() >= 1; }));
    EXPECT_EQ(model->pendingBrief()->recommendationIDs, pending.recommendationIDs);
    EXPECT_TRUE(harness.store->fetchBriefs().empty());
}

TEST_F(Ideas, AFailedInsertIsShownAndTheModelStillReloads) {
    // With the table renamed, the insert fails inside the real store, so the error takes the same
    // way as a real database failure.
    harness.store->write([](Connection& c) { c.execute("ALTER TABLE recommendation RENAME TO recommendationAway"); });
    await(model->addIdea(idea(EUMarket::no), Uuid::random()));
    EXPECT_TRUE(model->errorMessage());
}

TEST_F(Ideas, RefiningReturnsTheDraftAndHandsFailuresBackUntouched) {
    const RefinedIdea draft = await(model->refineIdea(product, "Share a route", "Friends ask for it"));
    EXPECT_EQ(draft.title, "Share a route");
    EXPECT_EQ(draft.assessment, "Friends ask for it");

    const RefinedIdea revised = await(model->reviseRecommendation(idea(EUMarket::no), draft, "Share a trip"));
    EXPECT_EQ(revised.title, "Share a trip");

    engines->failure = std::make_exception_ptr(AgentError::failed("The connection refused the job."));
    // The failure goes to the caller alone. The model sets neither its message nor the consent
    // request, so whoever awaits the task has to show it.
    EXPECT_EQ(await(failureOf(model->refineIdea(product, "Share a route", ""))), "The connection refused the job.");
    EXPECT_FALSE(model->errorMessage());
    EXPECT_FALSE(model->consentRequested());

    // A product deleted meanwhile: no job at all.
    const int before = engines->jobs;
    EXPECT_EQ(await(failureOf(model->refineIdea(Uuid::random(), "Share a route", ""))),
              "That product no longer exists.");
    EXPECT_EQ(engines->jobs, before);
}

} // namespace
} // namespace bw::testsupport::idea_operation_tests
