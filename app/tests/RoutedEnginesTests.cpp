// The application's own engines: a research run the model queues goes through the consent gate, the owner's
// connection (an AI service on loopback) and the product runner, and its outcome reaches the owner.

#include "agents/APIKeyStore.h"
#include "app/tests/BackgroundFixture.h"
#include "app/tests/OpenAIReplies.h"
#include "core/AIConnection.h"
#include "platform/testing/LoopbackServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace bw::testsupport {
namespace {

using ::testing::ElementsAre;

// One line on purpose: openAIReply escapes only quotes and backslashes, so a raw line break in
// here would make the reply's JSON invalid.
const std::string goalFindings =
    R"({"findings":[{"title":"Trail alerts","summary":"Parks publish closures.","sources":[{"title":"Parks","url":"https://parks.example","isOfficial":true}]}]})";
const std::string marketFindings =
    R"({"findings":[{"title":"Store rules","summary":"New privacy labels.","sources":[{"title":"Store","url":"https://developer.example","isOfficial":true}]}]})";

// One entry of the proposal's recommendations array. Both arguments are pasted in unescaped, so
// neither may hold a quote or a backslash; `evidence` becomes the single element of evidenceIDs.
std::string proposalItem(const std::string& title, const std::string& evidence) {
    return R"({"title":")" + title +
           R"(","kind":"newCapability","horizon":"nextRelease","origin":"goalLedResearch","isSpeculative":false,)"
           R"("goalLink":"Keeps hikers safe.","problem":"Closures surprise hikers.","proposedChange":"Alert them.",)"
           R"("evidenceIDs":[")" +
           evidence + R"("],"userImpact":"high","confidence":"medium","effort":"low","improvesCapability":""})";
}

// googletest builds a new fixture for each test, so no test sees another's records or requests.
// Members are destroyed in reverse order, so the server goes before the harness.
struct RoutedEngines : ::testing::Test {
    ModelHarness harness{ModelHarness::Database::onDisk};
    LoopbackServer openAI;
    Uuid productID;

    // Stores the key, the enabled connection and the product, but no consent: a test that wants
    // its run to reach the service calls acknowledge itself.
    void SetUp() override {
        harness.secrets->save(APIKeyStore::applicationService, "openAI", "sk-oai-test");
        AIConnection connection = AIConnection::defaultConnection({AIProvider::openAI, ConnectionMode::apiKey});
        connection.isEnabled = true;
        harness.store->saveConnection(connection);
        productID = addProduct(*harness.store, "Trailmark", {.confirmedSchedule = false});
    }

    // Call it once the store holds what the test needs. The loopback address is set before the
    // environment is moved into the model, and the awaited reload comes before any run is queued.
    AppModel& makeModel() {
        AppEnvironment environment = harness.environment();
        environment.engines = nullptr; // the application's own
        environment.addresses.openAI = openAI.baseUrl();
        AppModel& model = harness.makeModel(std::move(environment));
        await(model.reload());
        return model;
    }
};

TEST_F(RoutedEngines, AQueuedRunGoesThroughTheConnectionToNewRecommendations) {
    acknowledge(harness);
    const std::string proposal = R"({"summary":"Alerts stood out.","recommendations":[)" +
                                 proposalItem("Closure alerts", "F1") + "," + proposalItem("Privacy label", "F2") +
                                 "]}";
    // Replies are matched to requests by order alone: goal findings, market findings, then the
    // proposal that cites F1 and F2. A change in the order of the runner's calls needs the same
    // change here.
    openAI.onSequence({"POST", "/v1/responses"}, {{.status = 200, .body = openAIReply(goalFindings)},
                                                  {.status = 200, .body = openAIReply(marketFindings)},
                                                  {.status = 200, .body = openAIReply(proposal)}});
    AppModel& model = makeModel();

    model.queueRun(productID, RunTrigger::manual);
    // The run continues after queueRun returns, so the checks below mean something only once the
    // queue is idle.
    ASSERT_TRUE(settle([&] { return !model.isProcessingQueue(); }));

    // The message is dereferenced only when the check fails, which is when there is one.
    EXPECT_FALSE(model.errorMessage()) << *model.errorMessage();
    EXPECT_THAT(harness.notifier->posted,
                ElementsAre(std::pair<std::string, std::string>("Trailmark", "2 new recommendations to review.")));
    // One product run makes three calls, so the usage checked below counts 3 where runs() holds 1.
    EXPECT_EQ(openAI.requests().size(), 3u);
    ASSERT_EQ(model.runs().size(), 1u);
    EXPECT_EQ(model.runs().front().status, RunStatus::succeeded);
    EXPECT_EQ(model.recommendationsForProduct(productID).size(), 2u);
    // The run's usage is in the connection state the model reloaded after it.
    EXPECT_EQ(model.usage().at("openAI.apiKey").runs, 3);
}

// Same setup without the acknowledge call: the run must end with an error and a notice, and the
// server must see no request.
TEST_F(RoutedEngines, WithoutTheOwnersConsentNothingLeaves) {
    AppModel& model = makeModel();
    model.queueRun(productID, RunTrigger::manual);
    ASSERT_TRUE(settle([&] { return !model.isProcessingQueue(); }));
    EXPECT_TRUE(openAI.requests().empty());
    EXPECT_TRUE(model.errorMessage());
    // Asserted, not expected, because front() on an empty list is undefined.
    ASSERT_EQ(harness.notifier->posted.size(), 1u);
    EXPECT_TRUE(harness.notifier->posted.front().second.starts_with("Research didn't finish. "));
}

} // namespace
} // namespace bw::testsupport
